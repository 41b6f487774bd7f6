# Compiles the Windows installer's sources on Linux with MinGW (syntax only, warnings as errors),
# against this machine's Qt, QCoro and libarchive headers as system headers.
#   cmake -DCXX=<mingw g++> -DSOURCES=<a|b> -DINCLUDES=<a|b> -DSYSTEM_INCLUDES=<a|b>
#         -DARCHIVE_HEADERS=<a|b> -DWORK_DIR=<dir> -P windows_check.cmake
foreach(required CXX SOURCES INCLUDES SYSTEM_INCLUDES ARCHIVE_HEADERS WORK_DIR)
    if(NOT ${required})
        message(FATAL_ERROR "windows_check.cmake needs -D${required}=…")
    endif()
endforeach()
foreach(list SOURCES INCLUDES SYSTEM_INCLUDES ARCHIVE_HEADERS)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

# libarchive's headers lie among the host's C headers, which MinGW must not see.
set(archive_dir ${WORK_DIR}/archive)
file(MAKE_DIRECTORY ${archive_dir})
file(COPY ${ARCHIVE_HEADERS} DESTINATION ${archive_dir})

set(flags -std=c++20 -fsyntax-only -DUNICODE -D_UNICODE -DQT_NO_KEYWORDS -DQT_NO_FOREACH
    -DQT_NO_CAST_FROM_ASCII -Wall -Wextra -Werror -Wno-missing-field-initializers
    -Wno-maybe-uninitialized)
foreach(dir IN LISTS INCLUDES)
    list(APPEND flags -I${dir})
endforeach()
foreach(dir IN LISTS SYSTEM_INCLUDES archive_dir)
    list(APPEND flags -isystem ${dir})
endforeach()

set(failed)
foreach(source IN LISTS SOURCES)
    execute_process(COMMAND ${CXX} ${flags} ${source} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(APPEND failed ${source})
    endif()
endforeach()
list(LENGTH SOURCES count)
if(failed)
    string(REPLACE ";" "\n  " failed "${failed}")
    message(FATAL_ERROR "Windows installer: does not compile:\n  ${failed}")
endif()
message(STATUS "Windows installer: ${count} sources compile")
