# The part of the Linux cross toolchain files that does not depend on the
# target: compilers, search paths and the emulator that runs test programs.
# Expects OSTRIVANE_CROSS_TRIPLET.
find_program(CMAKE_C_COMPILER NAMES ${OSTRIVANE_CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OSTRIVANE_CROSS_TRIPLET}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${OSTRIVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here run under QEMU's user-mode emulation when it is
# installed, with the target's C library from the cross toolchain's tree.
find_program(OSTRIVANE_QEMU NAMES ${OSTRIVANE_QEMU_NAME})
if(OSTRIVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTRIVANE_QEMU} -L /usr/${OSTRIVANE_CROSS_TRIPLET})
endif()
