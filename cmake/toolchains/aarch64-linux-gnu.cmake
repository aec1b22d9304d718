# Cross-compiles for 64-bit ARM Linux (Debian package g++-aarch64-linux-gnu);
# tests run under qemu-aarch64 (Debian qemu-user). Use with
# -DCMAKE_TOOLCHAIN_FILE or the linux-aarch64 preset.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OSTRIVANE_CROSS_TRIPLET aarch64-linux-gnu)
set(OSTRIVANE_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
