# Compiles the Windows runner on Linux: every source with MinGW (syntax only, warnings as errors)
# and, when WINDRES is given, the resource script. Fails when any of them does not compile.
#   cmake -DCXX=<mingw g++> -DENGINE_INCLUDE=<dir> -DWORK_DIR=<dir> -DVERSION=<x.y.z[.build]>
#         [-DWINDRES=<mingw windres>] -P check_compiles.cmake
foreach(required CXX ENGINE_INCLUDE WORK_DIR VERSION)
    if(NOT ${required})
        message(FATAL_ERROR "check_compiles.cmake needs -D${required}=…")
    endif()
endforeach()

set(here ${CMAKE_CURRENT_LIST_DIR})
file(GLOB sources ${here}/*.cpp)
if(NOT sources)
    message(FATAL_ERROR "No sources found in ${here}")
endif()

set(failed)
foreach(source IN LISTS sources)
    execute_process(
        COMMAND ${CXX} -std=c++20 -fsyntax-only -DUNICODE -D_UNICODE -Wall -Wextra -Werror
                -I${ENGINE_INCLUDE} ${source}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(APPEND failed ${source})
    endif()
endforeach()

if(WINDRES)
    include(${here}/runner_version.cmake)
    file(MAKE_DIRECTORY ${WORK_DIR})
    df_write_runner_version(${WORK_DIR}/runner_version.h ${VERSION})
    execute_process(
        COMMAND ${WINDRES} -I${here} -I${WORK_DIR} ${here}/runner.rc -O coff
                -o ${WORK_DIR}/runner.res.o
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(APPEND failed ${here}/runner.rc)
    endif()
endif()

list(LENGTH sources count)
if(failed)
    string(REPLACE ";" "\n  " failed "${failed}")
    message(FATAL_ERROR "Windows runner: does not compile:\n  ${failed}")
endif()
message(STATUS "Windows runner: ${count} sources compile")
