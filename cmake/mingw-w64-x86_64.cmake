# Cross-builds Ferrow for 64-bit Windows with the distribution's mingw-w64 (the POSIX thread model),
# and runs the Windows test programs under Wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FERROW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FERROW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FERROW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FERROW_MINGW_TRIPLET}-windres)

# Headers and libraries come from the Windows sysroot only; programs (gzip, the compilers) from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FERROW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One ferrow.exe with nothing beside it: the C++ runtime, libgcc and winpthread are linked in, so
# the program imports system DLLs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the cross-built test programs through Wine (WINEPREFIX chooses its prefix).
find_program(FERROW_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(FERROW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FERROW_WINE})
endif()
