# df_write_runner_version(PATH VERSION [BUILD_ID]): writes the header runner.rc takes the program's
# version from. VERSION is x.y.z or x.y.z.build (the project's version, its fourth part the build
# number); BUILD_ID, when given, is the text after "+" instead (the one data/version carries, such
# as "35" or "local"). The product version reads "x.y.z+build", which the updater relies on; the
# numeric version fields take the build id's number, or 0 when it has none.
# A header rather than definitions: windres loses the quotes of a string definition.
function(df_write_runner_version path version)
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
        message(FATAL_ERROR "The program's version must be x.y.z or x.y.z.build, not '${version}'")
    endif()
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    set(patch ${CMAKE_MATCH_3})
    set(build 0)
    if(CMAKE_MATCH_5)
        set(build ${CMAKE_MATCH_5})
    endif()
    set(build_text ${build})
    if(ARGC GREATER 2 AND NOT "${ARGV2}" STREQUAL "")
        if(NOT ARGV2 MATCHES "^[A-Za-z0-9.-]+$")
            message(FATAL_ERROR "The build id must be letters, digits, '.' and '-', not '${ARGV2}'")
        endif()
        set(build_text ${ARGV2})
        set(build 0)
        if(ARGV2 MATCHES "^[0-9]+$" AND ARGV2 LESS_EQUAL 65535)
            set(build ${ARGV2})
        endif()
    endif()
    file(CONFIGURE OUTPUT ${path} CONTENT [[
#pragma once
#define DF_VERSION_MAJOR @major@
#define DF_VERSION_MINOR @minor@
#define DF_VERSION_PATCH @patch@
#define DF_VERSION_BUILD @build@
#define DF_VERSION_STRING "@major@.@minor@.@patch@+@build_text@"
]] @ONLY)
endfunction()
