# The Windows runner's own sources, shared by the native build (CMakeLists.txt) and the MinGW
# cross build (cross/CMakeLists.txt).
set(DF_RUNNER_WINDOWS_SOURCES
    capture_channel.cpp
    capture_channel.h
    host_window.cpp
    host_window.h
    main.cpp
    register_plugins.cpp
    register_plugins.h
    resource.h
    runner.rc
    utils.cpp
    utils.h
    win32_window.cpp
    win32_window.h)
list(TRANSFORM DF_RUNNER_WINDOWS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
# The plugin modules the Linux program registers too.
list(APPEND DF_RUNNER_WINDOWS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../plugin_modules.h)
