# One wrapper per kind of target. Each refuses arguments it does not know, so a typo fails the
# configure step instead of silently dropping a source or a library.

# GCC 12 reports false "maybe uninitialized" positives inside std::variant and std::optional.
set(DF_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-maybe-uninitialized)

function(_df_refuse_unparsed name)
    if(ARGN)
        message(FATAL_ERROR "${name}: unknown arguments: ${ARGN}")
    endif()
endfunction()

function(_df_common target)
    target_compile_options(${target} PRIVATE ${DF_WARNINGS})
    target_compile_definitions(${target} PRIVATE
        QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_FOREACH)
    # Shipped code says which encoding each literal has; tests may use plain literals.
    if(NOT ARGV1 STREQUAL "TEST")
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
    endif()
endfunction()

# Qt headers are the bulk of every translation unit: one precompiled header per target.
function(_df_pch target)
    target_precompile_headers(${target} PRIVATE
        <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
        <QtCore/QPointer> <QtCore/QTimer> <memory> <string> <vector> <functional>)
endfunction()

# df_add_library(NAME [SHARED|STATIC] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#                [INCLUDE_DIR dir] [OUTPUT_DIR dir])
function(df_add_library name)
    cmake_parse_arguments(A "SHARED;STATIC" "INCLUDE_DIR;OUTPUT_DIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    set(kind STATIC)
    if(A_SHARED)
        set(kind SHARED)
    endif()
    add_library(${name} ${kind} ${A_SOURCES})
    _df_common(${name})
    _df_pch(${name})
    if(A_INCLUDE_DIR)
        target_include_directories(${name} PUBLIC ${A_INCLUDE_DIR})
    else()
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
    if(A_SHARED)
        # A symbol missing from a shared library fails the build, not the program's start.
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
        set_target_properties(${name} PROPERTIES
            CXX_VISIBILITY_PRESET default
            LIBRARY_OUTPUT_DIRECTORY ${DF_BUNDLE_DIR}
            BUILD_RPATH "\$ORIGIN")
    endif()
    if(A_OUTPUT_DIR)
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIR})
    endif()
endfunction()

# df_add_plugin(NAME SOURCES ... [LIBS ...]): a native module the program registers.
function(df_add_plugin name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    df_add_library(${name} SHARED SOURCES ${A_SOURCES} PUBLIC_LIBS df_engine PRIVATE_LIBS ${A_LIBS})
endfunction()

# df_add_executable(NAME SOURCES ... [LIBS ...] [OUTPUT_DIR dir])
function(df_add_executable name)
    cmake_parse_arguments(A "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    add_executable(${name} ${A_SOURCES})
    _df_common(${name})
    _df_pch(${name})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    if(A_OUTPUT_DIR)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${A_OUTPUT_DIR})
    endif()
endfunction()

# df_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [SERIAL])
# One executable per folder; every GoogleTest case becomes a CTest test.
function(df_add_test name)
    if(NOT DF_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "SERIAL" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    add_executable(${name} ${A_SOURCES})
    _df_common(${name} TEST)
    _df_pch(${name})
    target_link_libraries(${name} PRIVATE df_testkit ${A_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    # Properties whose values are lists do not survive gtest_discover_tests' argument passing, so
    # they are set by a script that runs after the discovered tests are defined.
    set(environment "QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
    set(serial FALSE)
    if(A_SERIAL)
        set(serial TRUE)
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(GENERATE OUTPUT "${script}" CONTENT "if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES
    LABELS [==[${A_LABELS}]==]
    ENVIRONMENT [==[${environment}]==]
    RUN_SERIAL ${serial}
    TIMEOUT 300)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
