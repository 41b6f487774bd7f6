# The checks a release build makes of the addresses and key it is configured with. A build for
# people to install must talk to real services over https: a host on this machine, an address
# by number (which names no one's service and can be this machine written another way), or a
# placeholder would send their passwords, tokens and keys to whatever answers there.

# The names kept for examples and tests (example.com, *.example, *.test, *.invalid, …).
set(DF_PLACEHOLDER_DOMAIN
    "(^|\\.)(example\\.(com|net|org)|example|test|invalid|localhost|local|localdomain)$")
# Names this machine answers to, besides its own name.
set(DF_THIS_MACHINE_NAME "(^|\\.)(localhost|localdomain)$|^ip6-(localhost|loopback)$")
cmake_host_system_information(RESULT DF_BUILD_HOST_NAMES QUERY HOSTNAME FQDN)

# Sets `out` to what is wrong with `host` (no scheme, user or port) for a release, or to "".
function(df_release_host_problem host out_name)
    string(TOLOWER "${host}" name)
    # "127.0.0.1." and "localhost." are the same hosts.
    string(REGEX REPLACE "\\.+$" "" name "${name}")
    set(problem "")
    # A last label of digits (or 0x and hex digits) makes the whole an IPv4 address in one of its
    # spellings (127.1, 2130706433, 0x7f000001, 0177.0.0.1); brackets hold an IPv6 one.
    if(name STREQUAL "" OR name MATCHES "^\\[" OR name MATCHES "(^|\\.)(0x[0-9a-f]*|[0-9]+)$"
       OR name MATCHES "${DF_THIS_MACHINE_NAME}")
        set(problem "a host on this machine or an IP address")
    else()
        foreach(own IN LISTS DF_BUILD_HOST_NAMES)
            string(TOLOWER "${own}" own)
            if(NOT own STREQUAL "" AND name STREQUAL own)
                set(problem "a host on this machine or an IP address")
            endif()
        endforeach()
        if(NOT problem AND name MATCHES "${DF_PLACEHOLDER_DOMAIN}")
            set(problem "a placeholder")
        endif()
    endif()
    set(${out_name} "${problem}" PARENT_SCOPE)
endfunction()

# Appends to the list named `list_name` what is wrong with the service address in `setting` for
# a release: it must be https on a real host.
function(df_release_service_problems setting list_name)
    set(found ${${list_name}})
    set(address "${${setting}}")
    string(TOLOWER "${address}" lowered)
    # The host alone: no scheme, user, port, path or query.
    string(REGEX REPLACE "^[a-z][a-z0-9+.-]*://([^/?#]*).*$" "\\1" host "${lowered}")
    string(REGEX REPLACE "^.*@" "" host "${host}")
    string(REGEX REPLACE ":[0-9]*$" "" host "${host}")
    if(NOT lowered MATCHES "^https://[^/?#]")
        list(APPEND found "DF_RELEASE=ON needs an https address in ${setting}, not \"${address}\"")
    endif()
    df_release_host_problem("${host}" problem)
    if(problem)
        list(APPEND found
            "DF_RELEASE=ON needs the real service in ${setting}, not ${problem}: \"${address}\"")
    endif()
    set(${list_name} "${found}" PARENT_SCOPE)
endfunction()

# Stops the configure naming every problem found, one a line.
function(df_release_stop_on problems)
    if(problems)
        string(REPLACE ";" "\n" said "${problems}")
        message(FATAL_ERROR "${said}")
    endif()
endfunction()
