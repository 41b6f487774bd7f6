# Configures the project as a release with several sites and support addresses: the local
# stand-in's site and the placeholders stop the configure with their sentence, real ones pass.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<dir> -DGENERATOR=<generator> -DCXX=<compiler>
#         -P release_settings_check.cmake
foreach(required SOURCE_DIR WORK_DIR GENERATOR CXX)
    if(NOT ${required})
        message(FATAL_ERROR "release_settings_check.cmake needs -D${required}=…")
    endif()
endforeach()

set(on_machine "not a host on this machine")
set(placeholder_site "DF_SITE_HOST, not a placeholder")
set(placeholder_support "DF_SUPPORT_ADDRESS, not a placeholder")
# site | support address | a piece of the error, or "ok"
set(cases
    "127.0.0.1:54321|help@dovelfennet.app|${on_machine}"
    "127.4.5.6|help@dovelfennet.app|${on_machine}"
    "LocalHost:8080|help@dovelfennet.app|${on_machine}"
    "[::1]:54321|help@dovelfennet.app|${on_machine}"
    "updates.dovel.example|help@dovelfennet.app|${placeholder_site}"
    "www.example.com|help@dovelfennet.app|${placeholder_site}"
    "site.test|help@dovelfennet.app|${placeholder_site}"
    "dovelfennet.app|support@example.com|${placeholder_support}"
    "dovelfennet.app|help@mail.example.org|${placeholder_support}"
    "dovelfennet.app|help@dovelfennet.app|ok"
    "example.community|help@localhost.team|ok")

set(failed)
set(index 0)
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 site)
    list(GET fields 1 support)
    list(GET fields 2 expected)
    math(EXPR index "${index} + 1")
    set(build ${WORK_DIR}/case-${index})
    file(REMOVE_RECURSE ${build})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX}
            -DDF_RELEASE=ON -DDF_SITE_HOST=${site} -DDF_SUPPORT_ADDRESS=${support}
            -DDF_BUILD_TESTS=OFF -DDF_BUILD_BENCHMARKS=OFF
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    # CMake wraps its error lines.
    string(REGEX REPLACE "[ \t\r\n]+" " " said "${output}")
    if(expected STREQUAL "ok")
        if(NOT result EQUAL 0)
            list(APPEND failed "${site} / ${support}: refused, expected to pass:\n${output}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failed "${site} / ${support}: passed, expected \"${expected}\"")
    elseif(NOT said MATCHES "${expected}")
        list(APPEND failed "${site} / ${support}: expected \"${expected}\" in:\n${output}")
    endif()
    file(REMOVE_RECURSE ${build})
endforeach()
if(failed)
    string(REPLACE ";" "\n" failed "${failed}")
    message(FATAL_ERROR "Release settings:\n${failed}")
endif()
list(LENGTH cases count)
message(STATUS "Release settings: ${count} configures as expected")
