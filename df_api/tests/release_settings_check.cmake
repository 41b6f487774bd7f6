# Configures the project as a release with several sites, support addresses, service addresses
# and keys: the local stand-in's and the placeholders stop the configure with their sentence,
# naming the setting; real ones pass.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<dir> -DGENERATOR=<generator> -DCXX=<compiler>
#         -P release_settings_check.cmake
foreach(required SOURCE_DIR WORK_DIR GENERATOR CXX)
    if(NOT ${required})
        message(FATAL_ERROR "release_settings_check.cmake needs -D${required}=…")
    endif()
endforeach()

# A release's settings that pass; each case changes some of them.
set(real
    DF_SITE_HOST=dovelfennet.app
    DF_SUPPORT_ADDRESS=help@dovelfennet.app
    DF_BACKEND_URL=https://api.dovelfennet.app
    DF_ASSISTANT_URL=https://assistant.dovelfennet.app
    DF_PUBLISHABLE_KEY=pk_live_dovelfennet
    DF_OPENAI_HOST=https://api.openai.com
    DF_ANTHROPIC_HOST=https://api.anthropic.com
    DF_GEMINI_HOST=https://generativelanguage.googleapis.com)
set(on_machine "not a host on this machine")
set(placeholder_site "DF_SITE_HOST, not a placeholder")
set(placeholder_support "DF_SUPPORT_ADDRESS, not a placeholder")
set(backend_on_machine "DF_BACKEND_URL, not a host on this machine")
set(assistant_on_machine "DF_ASSISTANT_URL, not a host on this machine")
set(machine_or_ip "not a host on this machine or an IP address")
# settings changed, joined by "&" ("~NAME" leaves NAME at its default) | a regular expression
# matching the error, or "ok"
set(cases
    "DF_SITE_HOST=127.0.0.1:54321|DF_SITE_HOST, ${on_machine}"
    "DF_SITE_HOST=127.4.5.6|DF_SITE_HOST, ${on_machine}"
    "DF_SITE_HOST=LocalHost:8080|DF_SITE_HOST, ${on_machine}"
    "DF_SITE_HOST=[::1]:54321|DF_SITE_HOST, ${on_machine}"
    "DF_SITE_HOST=updates.dovel.example|${placeholder_site}"
    "DF_SITE_HOST=www.example.com|${placeholder_site}"
    "DF_SITE_HOST=site.test|${placeholder_site}"
    "DF_SUPPORT_ADDRESS=support@example.com|${placeholder_support}"
    "DF_SUPPORT_ADDRESS=help@mail.example.org|${placeholder_support}"
    # The stand-in's addresses and key, as a local build has them.
    "DF_BACKEND_URL=http://127.0.0.1:54321|${backend_on_machine}"
    "DF_ASSISTANT_URL=http://127.0.0.1:54321|${assistant_on_machine}"
    "DF_PUBLISHABLE_KEY=df-local-publishable-key|DF_PUBLISHABLE_KEY, not the local stand-in's"
    "DF_BACKEND_URL=https://localhost:54321/|${backend_on_machine}"
    "DF_BACKEND_URL=https://user@[::1]:443|${backend_on_machine}"
    "DF_ASSISTANT_URL=https://127.0.0.2|${assistant_on_machine}"
    "DF_BACKEND_URL=http://api.dovelfennet.app|an https address in DF_BACKEND_URL"
    "DF_ASSISTANT_URL=http://assistant.dovelfennet.app|an https address in DF_ASSISTANT_URL"
    "DF_BACKEND_URL=https://api.example.com|DF_BACKEND_URL, not a placeholder"
    # This machine and addresses by number, however they are written, in every address.
    "DF_SITE_HOST=127.1|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SITE_HOST=2130706433:80|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SITE_HOST=0|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SITE_HOST=127.0.0.1.|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SITE_HOST=localhost.localdomain|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SITE_HOST=10.0.0.5|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SITE_HOST=[::]:8080|DF_SITE_HOST, ${machine_or_ip}"
    "DF_SUPPORT_ADDRESS=help@127.0.0.1|DF_SUPPORT_ADDRESS, ${machine_or_ip}"
    "DF_SUPPORT_ADDRESS=help@localhost.localdomain|DF_SUPPORT_ADDRESS, ${machine_or_ip}"
    "DF_BACKEND_URL=https://0x7f000001|DF_BACKEND_URL, ${machine_or_ip}"
    "DF_BACKEND_URL=https://0177.0.0.1:443/|DF_BACKEND_URL, ${machine_or_ip}"
    "DF_BACKEND_URL=https://[0:0:0:0:0:0:0:1]|DF_BACKEND_URL, ${machine_or_ip}"
    "DF_ASSISTANT_URL=https://[::ffff:127.0.0.1]|DF_ASSISTANT_URL, ${machine_or_ip}"
    "DF_ASSISTANT_URL=https://localhost.|DF_ASSISTANT_URL, ${machine_or_ip}"
    "DF_BACKEND_URL=https://10.0.0.5|DF_BACKEND_URL, ${machine_or_ip}"
    "DF_PUBLISHABLE_KEY=your-publishable-key|DF_PUBLISHABLE_KEY, not the local stand-in's or a placeholder"
    "DF_PUBLISHABLE_KEY=<publishable key>|DF_PUBLISHABLE_KEY, not the local stand-in's or a placeholder"
    "DF_PUBLISHABLE_KEY=CHANGEME|DF_PUBLISHABLE_KEY, not the local stand-in's or a placeholder"
    # The AI services people send their own keys to, at their default and near it.
    "~DF_OPENAI_HOST&~DF_ANTHROPIC_HOST&~DF_GEMINI_HOST|DF_OPENAI_HOST, ${machine_or_ip}.*DF_ANTHROPIC_HOST, ${machine_or_ip}.*DF_GEMINI_HOST, ${machine_or_ip}"
    "~DF_ANTHROPIC_HOST|an https address in DF_ANTHROPIC_HOST"
    "DF_OPENAI_HOST=http://api.openai.com|DF_OPENAI_HOST must be an https address"
    "DF_GEMINI_HOST=https://127.1|DF_GEMINI_HOST, ${machine_or_ip}"
    "DF_GEMINI_HOST=https://gemini.example.com|DF_GEMINI_HOST, not a placeholder"
    "ok"
    "DF_SITE_HOST=example.community&DF_SUPPORT_ADDRESS=help@localhost.team&DF_BACKEND_URL=https://db.example.community:8443/base&DF_ASSISTANT_URL=https://ai.dovelfennet.app/v1|ok")

set(failed)
set(index 0)
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(LENGTH fields field_count)
    set(changes)
    if(field_count EQUAL 2)
        list(GET fields 0 changed)
        string(REPLACE "&" ";" changes "${changed}")
    endif()
    list(GET fields -1 expected)
    # The real settings with the case's changes over them.
    set(definitions)
    foreach(setting IN LISTS real)
        string(REGEX REPLACE "=.*$" "" name "${setting}")
        foreach(change IN LISTS changes)
            if(change MATCHES "^${name}=")
                set(setting "${change}")
            elseif(change STREQUAL "~${name}")
                set(setting)
            endif()
        endforeach()
        if(setting)
            list(APPEND definitions "-D${setting}")
        endif()
    endforeach()
    set(label "${changes}")
    if(NOT label)
        set(label "the real settings")
    endif()
    math(EXPR index "${index} + 1")
    set(build ${WORK_DIR}/case-${index})
    file(REMOVE_RECURSE ${build})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX}
            -DDF_RELEASE=ON ${definitions}
            -DDF_BUILD_TESTS=OFF -DDF_BUILD_BENCHMARKS=OFF
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    # CMake wraps its error lines.
    string(REGEX REPLACE "[ \t\r\n]+" " " said "${output}")
    if(expected STREQUAL "ok")
        if(NOT result EQUAL 0)
            list(APPEND failed "${label}: refused, expected to pass:\n${output}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failed "${label}: passed, expected \"${expected}\"")
    elseif(NOT said MATCHES "${expected}")
        list(APPEND failed "${label}: expected \"${expected}\" in:\n${output}")
    endif()
    file(REMOVE_RECURSE ${build})
endforeach()
if(failed)
    string(REPLACE ";" "\n" failed "${failed}")
    message(FATAL_ERROR "Release settings:\n${failed}")
endif()
list(LENGTH cases count)
message(STATUS "Release settings: ${count} configures as expected")
