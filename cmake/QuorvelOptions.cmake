# One INTERFACE target carries the compile options every target of the project shares.
add_library(quorvel_options INTERFACE)
# Aggregates with default member values are meant to be initialised in part.
target_compile_options(quorvel_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
    target_compile_options(quorvel_options INTERFACE -Werror)
endif()
target_compile_definitions(quorvel_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QUORVEL_VERSION="${PROJECT_VERSION}")

if(QUORVEL_SANITIZE STREQUAL "address")
    target_compile_options(quorvel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    # GCC's flow analysis at -O1 with the sanitizers' checks inlined reports moves of
    # std::optional members as reads of uninitialised memory; the warning stays on in the
    # optimised build, where it is reliable.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(quorvel_options INTERFACE -Wno-maybe-uninitialized)
    endif()
    target_link_options(quorvel_options INTERFACE -fsanitize=address,undefined)
elseif(QUORVEL_SANITIZE STREQUAL "fuzzer")
    # Coverage for libFuzzer in every library; only the fuzz targets link its main.
    target_compile_options(quorvel_options INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
    target_link_options(quorvel_options INTERFACE -fsanitize=address)
elseif(QUORVEL_SANITIZE STREQUAL "thread")
    target_compile_options(quorvel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(quorvel_options INTERFACE -fsanitize=thread)
endif()

# quorvel_test_properties(test): what every test of the project runs with: offscreen widgets, no
# resources of a developer's, and none of a developer's service configuration.
function(quorvel_test_properties test)
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVEL_RESOURCES=${CMAKE_CURRENT_BINARY_DIR}/no-resources"
        ENVIRONMENT_MODIFICATION "REPLICATE_API_KEY=unset:;REPLICATE_API_BASE_URL=unset:;SUPABASE_URL=unset:;SUPABASE_ANON_KEY=unset:;SUPABASE_STORAGE_BUCKET=unset:"
        TIMEOUT 600)
endfunction()

# quorvel_add_test(name SOURCES ... LIBS ... [ARGS ...]): one GoogleTest executable registered
# with CTest, run with ARGS. A test takes up the one precompiled set of the tests (see
# tests/support), except one that links QtTest: QtTest defines its folder's paths for every
# file, and with precompiled headers ccache keys the files on those definitions, so another
# clone would build them again.
function(quorvel_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ARGS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_test_support GTest::gtest quorvel_options)
    if(QUORVEL_PCH AND NOT "Qt6::Test" IN_LIST T_LIBS)
        target_precompile_headers(${name} REUSE_FROM quorvel_test_pch)
    endif()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
    quorvel_test_properties(${name})
endfunction()

# Precompiled headers: the Qt and standard headers nearly every file includes are parsed once
# for the whole build instead of once per file, about a sixth of a cold build's compile time.
# Two sets, each built once in a target of its own and taken up by the libraries of its kind:
# QtCore for the libraries below the screens, the widgets for the screens and the application.
# (A file built with more Qt modules' definitions than its set takes it up too: the sets' headers
# do not read those definitions.) ccache keeps caching with them when its sloppiness allows for
# them (the Makefile sets it).
option(QUORVEL_PCH "Precompile the headers most files include" ON)
set(QUORVEL_PCH_CORE
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl>
    <QUuid> <QVariant> <algorithm> <atomic> <chrono> <functional> <memory> <mutex> <optional>
    <stop_token> <thread> <vector>)
set(QUORVEL_PCH_WIDGETS ${QUORVEL_PCH_CORE}
    <QApplication> <QColor> <QFont> <QFontMetricsF> <QImage> <QKeyEvent> <QPainter>
    <QPainterPath> <QPixmap> <QWidget>)
if(QUORVEL_PCH)
    add_library(quorvel_pch_core OBJECT ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cpp)
    target_link_libraries(quorvel_pch_core PRIVATE Qt6::Core quorvel_options)
    target_precompile_headers(quorvel_pch_core PRIVATE ${QUORVEL_PCH_CORE})
    if(TARGET Qt6::Widgets)
        add_library(quorvel_pch_widgets OBJECT ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cpp)
        target_link_libraries(quorvel_pch_widgets PRIVATE Qt6::Widgets Qt6::Gui quorvel_options)
        target_precompile_headers(quorvel_pch_widgets PRIVATE ${QUORVEL_PCH_WIDGETS})
    endif()
endif()

# quorvel_precompile(target core|widgets): the target's files start from that set. Files that
# are built with options of their own (see GaussianBlur.cpp) skip it.
function(quorvel_precompile target kind)
    if(QUORVEL_PCH)
        target_precompile_headers(${target} REUSE_FROM quorvel_pch_${kind})
    endif()
endfunction()
