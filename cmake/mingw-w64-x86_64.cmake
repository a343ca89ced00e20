# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, the -posix flavour (its C++
# library has std::thread and the other threading parts the command uses). scripts/build-windows
# passes this file and DSVALCPY_WINDOWS_DEPS, the folder where it put what Debian has no mingw
# package of: SQLite built from its amalgamation, GoogleTest built from the sources libgtest-dev
# ships, and copies of the header-only libraries' own include folders (so that none of the
# host's other headers can be found).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries only from the cross compiler's own folder and the dependency folder;
# programs (cmake's helpers, the test scripts' tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${DSVALCPY_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under wine, with a wine prefix of the build's own.
find_program(DSVALCPY_WINE NAMES wine wine64)
if(DSVALCPY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DSVALCPY_WINE})
endif()
