# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64). Use it as
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix-threads flavour of the compiler is preferred: its libstdc++ has
# std::thread, which the tests use. Everything is linked statically (see the
# WIN32 part of the top-level CMakeLists.txt), so the programs and the DLL
# need no MinGW runtime DLL at run time.
#
# Test programs run under Wine: CMAKE_CROSSCOMPILING_EMULATOR points at
# cmake/wine-run.sh, which keeps a private Wine prefix in the build tree and
# silences Wine's own diagnostics, so `ctest` works as in a native build.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(INKBAND_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${INKBAND_MINGW_TRIPLE}-gcc-posix ${INKBAND_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${INKBAND_MINGW_TRIPLE}-g++-posix ${INKBAND_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${INKBAND_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${INKBAND_MINGW_TRIPLE}-objdump)
find_program(CMAKE_DLLTOOL NAMES ${INKBAND_MINGW_TRIPLE}-dlltool)

# Headers, libraries and CMake packages come from the MinGW sysroot only, so
# nothing built for the host (GTest, ...) is picked up by mistake.
set(CMAKE_FIND_ROOT_PATH /usr/${INKBAND_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Run Windows programs under Wine with a prefix inside the build tree.
set(INKBAND_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
    "Wine prefix in which the cross-built test programs run")
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${INKBAND_WINEPREFIX}")
