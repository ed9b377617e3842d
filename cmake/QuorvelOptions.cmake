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

# quorvel_add_test(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(quorvel_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_test_support GTest::gtest quorvel_options)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVEL_RESOURCES=${CMAKE_CURRENT_BINARY_DIR}/no-resources"
        ENVIRONMENT_MODIFICATION "REPLICATE_API_KEY=unset:;REPLICATE_API_BASE_URL=unset:;SUPABASE_URL=unset:;SUPABASE_ANON_KEY=unset:;SUPABASE_STORAGE_BUCKET=unset:"
        TIMEOUT 600)
endfunction()
