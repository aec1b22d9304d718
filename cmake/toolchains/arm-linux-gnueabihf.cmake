# Cross-compiles for 32-bit ARM Linux with hardware floating point (Debian
# package g++-arm-linux-gnueabihf, ARMv7 with VFPv3); tests run under
# qemu-arm (Debian qemu-user). Use with -DCMAKE_TOOLCHAIN_FILE or the
# linux-armhf preset.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(OSTRIVANE_CROSS_TRIPLET arm-linux-gnueabihf)
set(OSTRIVANE_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
# GCC notes on every std::vector of records that their passing "changed in
# GCC 7.1": it concerns mixing objects built before and after GCC 7, which
# no build here does, and it buried the build's real warnings.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
