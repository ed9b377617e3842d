# The Debian package: `make package` runs cpack in the build folder and writes
# quorvel_<version>_amd64.deb with the three programs, their resources, the desktop entry,
# icon and metainfo, the manual pages, the bash completion and the Debian documents.
# Installing the default component only keeps a developer's own configuration out of it.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(QUORVEL_GZIP gzip REQUIRED)

set(QUORVEL_PACKAGING_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(QUORVEL_PACKAGING_BINARY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${QUORVEL_PACKAGING_BINARY})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quorvel developers <developers@quorvel.org>")

# The manual pages: the window's is written by hand; the two tools' pages are made from their
# own --help texts, so they cannot drift apart. Debian keeps them compressed (gzip -9n: no
# name or time stamp, so the same sources give the same bytes).
configure_file(${QUORVEL_PACKAGING_SOURCE}/quorvel.1.in ${QUORVEL_PACKAGING_BINARY}/quorvel.1
               @ONLY)
set(quorvel_manual_pages)
foreach(program quorvel quorvel-cli quorvel-devserver)
    set(page ${QUORVEL_PACKAGING_BINARY}/${program}.1)
    if(program STREQUAL "quorvel-cli")
        add_custom_command(
            OUTPUT ${page}
            COMMAND Python3::Interpreter ${QUORVEL_PACKAGING_SOURCE}/manpage.py
                    --program $<TARGET_FILE:quorvel-cli> --name quorvel-cli
                    --summary "the command-line companion of Quorvel"
                    --version ${PROJECT_VERSION} --date ${QUORVEL_RELEASE_DATE} --commands
                    --extra ${QUORVEL_PACKAGING_SOURCE}/quorvel-cli.1.extra --output ${page}
            DEPENDS quorvel-cli ${QUORVEL_PACKAGING_SOURCE}/manpage.py
                    ${QUORVEL_PACKAGING_SOURCE}/quorvel-cli.1.extra
            VERBATIM)
    elseif(program STREQUAL "quorvel-devserver")
        add_custom_command(
            OUTPUT ${page}
            COMMAND Python3::Interpreter ${QUORVEL_PACKAGING_SOURCE}/manpage.py
                    --program $<TARGET_FILE:quorvel-devserver> --name quorvel-devserver
                    --summary "local stand-ins for the hosted services Quorvel uses"
                    --version ${PROJECT_VERSION} --date ${QUORVEL_RELEASE_DATE}
                    --extra ${QUORVEL_PACKAGING_SOURCE}/quorvel-devserver.1.extra
                    --output ${page}
            DEPENDS quorvel-devserver ${QUORVEL_PACKAGING_SOURCE}/manpage.py
                    ${QUORVEL_PACKAGING_SOURCE}/quorvel-devserver.1.extra
            VERBATIM)
    endif()
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${QUORVEL_GZIP} -9n -c ${page} > ${page}.gz
        DEPENDS ${page})
    list(APPEND quorvel_manual_pages ${page}.gz)
endforeach()

# The Debian changelog of this native package, dated by the release date.
execute_process(COMMAND date -u -R -d "${QUORVEL_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE QUORVEL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${QUORVEL_PACKAGING_SOURCE}/changelog.in ${QUORVEL_PACKAGING_BINARY}/changelog
               @ONLY)
add_custom_command(
    OUTPUT ${QUORVEL_PACKAGING_BINARY}/changelog.gz
    COMMAND ${QUORVEL_GZIP} -9n -c ${QUORVEL_PACKAGING_BINARY}/changelog
            > ${QUORVEL_PACKAGING_BINARY}/changelog.gz
    DEPENDS ${QUORVEL_PACKAGING_BINARY}/changelog)

add_custom_target(quorvel_package_files ALL
                  DEPENDS ${quorvel_manual_pages} ${QUORVEL_PACKAGING_BINARY}/changelog.gz)

install(FILES ${quorvel_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVEL_PACKAGING_SOURCE}/quorvel-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvel-cli)
install(FILES ${QUORVEL_PACKAGING_SOURCE}/copyright ${QUORVEL_PACKAGING_BINARY}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Quorvel;Unspecified;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVEL_HOMEPAGE})
# Depends: the libraries the programs link, found by dpkg-shlibdeps. Qt's platform and media
# plugins come with those libraries' packages; Inter is the face the screens fall back to,
# the Wayland plugin draws natively on a Wayland desktop, and the hosted services are reached
# over TLS.
# libcurl is loaded when the first request is sent, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, fonts-inter, qt6-wayland")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "make short sounds from a description and split them into parts")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorvel makes short pieces of audio from a written description. Describe a
sound in at most 100 characters, pick a tempo (60-200 BPM), optionally one of
24 keys, and which parts to keep: vocals, drums, bass and other. A hosted
text-to-audio model generates the sound, a hosted stem-separation model splits
it, and each chosen part is trimmed of its silence and kept in your library,
where it can be played, exported, dragged out and deleted.
.
The package holds the window (quorvel), the command-line companion
(quorvel-cli) and a local development server that stands in for both hosted
services (quorvel-devserver), for trying Quorvel offline.")
include(CPack)
