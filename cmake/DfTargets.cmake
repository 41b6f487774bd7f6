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
    # Test code is mostly calls and checks: optimising it harder buys nothing and costs a quarter of
    # its compile time. What it tests (the libraries) and the benchmarks stay at the build's level.
    if(ARGV1 STREQUAL "TEST")
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_FOREACH)
    # Shipped code says which encoding each literal has; tests may use plain literals.
    if(NOT ARGV1 STREQUAL "TEST")
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
    endif()
endfunction()

# Two precompiled headers serve the whole build, one for shipped code and one for tests, each
# built once by a small host that compiles with exactly the flags of its users. A GCC header of
# these few Qt headers is over 100 MB and costs seconds to load in every translation unit, so it
# stays small: one per target cost more to build than it saved, and a larger one (JSON, QCoro)
# cost more to load than it saved in parsing. -Winvalid-pch (an error here) catches a user whose
# flags drift from its host's instead of silently parsing the headers again.
set(DF_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
    <QtCore/QPointer> <QtCore/QTimer> <memory> <string> <vector> <functional>)

function(_df_pch_host name)
    set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header its users share.\n")
    add_library(${name} OBJECT ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE Qt6::Core ${ARGN})
endfunction()

# Called once the packages are found.
function(df_add_precompiled_headers)
    _df_pch_host(df_pch)
    _df_common(df_pch)
    target_precompile_headers(df_pch PRIVATE ${DF_PCH_HEADERS})
    if(DF_BUILD_TESTS)
        _df_pch_host(df_pch_tests GTest::gtest GTest::gmock)
        _df_common(df_pch_tests TEST)
        target_precompile_headers(df_pch_tests PRIVATE
            ${DF_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)
    endif()
endfunction()

# Compiles a target's sources in batches of DF_UNITY_BATCH, each batch one translation unit: a
# name local to one source (an anonymous namespace's helper) must not be used by another source
# of the same target.
function(_df_unity target)
    if(DF_UNITY_BATCH GREATER 1)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${DF_UNITY_BATCH})
        # GCC takes an included source for a header and warns when a type local to that source is
        # the base of another type the source defines (a test's fixture and its tests).
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

function(_df_pch target)
    if(ARGV1 STREQUAL "TEST")
        target_precompile_headers(${target} REUSE_FROM df_pch_tests)
    else()
        target_precompile_headers(${target} REUSE_FROM df_pch)
    endif()
    # The moc collection is often empty; loading the header there costs more than it saves.
    set_source_files_properties(
        ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# No compile definition carries a path of this checkout: ccache hashes the command line, so it
# would make a clone in another folder miss. Paths come from df::paths (testkit/paths/).

# df_add_library(NAME [SHARED|STATIC] [UNITY] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#                [INCLUDE_DIR dir] [OUTPUT_DIR dir])
# UNITY compiles the sources in batches, as the tests are: for libraries of many sources over the
# same heavy headers. The drawing libraries stay one source a unit, so their code and its speed do
# not hang on which sources share a batch.
function(df_add_library name)
    cmake_parse_arguments(A "SHARED;STATIC;UNITY" "INCLUDE_DIR;OUTPUT_DIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    set(kind STATIC)
    if(A_SHARED)
        set(kind SHARED)
    endif()
    add_library(${name} ${kind} ${A_SOURCES})
    _df_common(${name})
    _df_pch(${name})
    if(A_UNITY)
        _df_unity(${name})
    endif()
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

# df_add_test_library(NAME SOURCES ... [LIBS ...]): support code that several test executables
# share, compiled once as test code.
function(df_add_test_library name)
    if(NOT DF_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    add_library(${name} STATIC ${A_SOURCES})
    _df_common(${name} TEST)
    _df_pch(${name} TEST)
    target_link_libraries(${name} PUBLIC df_testkit ${A_LIBS})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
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
    _df_pch(${name} TEST)
    target_link_libraries(${name} PRIVATE df_testkit ${A_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    # Test sources share most of their headers and templates, so compiling them in batches costs
    # a third of compiling them one by one.
    _df_unity(${name})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    # Properties whose values are lists do not survive gtest_discover_tests' argument passing, so
    # they are set by a script that runs after the discovered tests are defined.
    set(environment "QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
    set(serial FALSE)
    set(timeout 300)
    if(DF_SANITIZE)
        set(timeout 900)
    endif()
    if(A_SERIAL)
        set(serial TRUE)
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(GENERATE OUTPUT "${script}" CONTENT "if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES
    LABELS [==[${A_LABELS}]==]
    ENVIRONMENT [==[${environment}]==]
    RUN_SERIAL ${serial}
    TIMEOUT ${timeout})
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    set_property(TARGET ${name} PROPERTY DF_TEST_LABELS "${A_LABELS}")
endfunction()

# df_label_tests(NAME MATCHING regex LABELS ...)
# Adds labels to those tests of NAME (made by df_add_test) whose names match, over the labels of
# the executable: a few tests of a folder's executable belong to a label of their own too.
function(df_label_tests name)
    cmake_parse_arguments(A "" "MATCHING" "LABELS" ${ARGN})
    _df_refuse_unparsed(${name} ${A_UNPARSED_ARGUMENTS})
    if(NOT TARGET ${name})
        return()
    endif()
    get_target_property(own ${name} DF_TEST_LABELS)
    string(MD5 key "${A_MATCHING}")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels_${key}.cmake")
    file(GENERATE OUTPUT "${script}" CONTENT "foreach(test IN LISTS ${name}_TESTS)
  if(test MATCHES [==[${A_MATCHING}]==])
    set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${own};${A_LABELS}]==])
  endif()
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
