# The part of the MinGW-w64 toolchain files that does not depend on the
# target: compilers, search paths and the emulator that runs test programs.
# Expects OSTRIVANE_MINGW_TRIPLET.

# The win32 thread model comes first: the posix one makes C++ programs
# depend on libwinpthread-1.dll, and a DLL that hosts drop next to their own
# executable must need nothing but Windows system DLLs.
find_program(CMAKE_C_COMPILER
  NAMES ${OSTRIVANE_MINGW_TRIPLET}-gcc-win32 ${OSTRIVANE_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER
  NAMES ${OSTRIVANE_MINGW_TRIPLET}-g++-win32 ${OSTRIVANE_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OSTRIVANE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OSTRIVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here run under Wine when it is installed.
find_program(OSTRIVANE_WINE NAMES wine)
if(OSTRIVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTRIVANE_WINE})
endif()
