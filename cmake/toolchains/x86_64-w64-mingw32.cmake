# Cross-compiles for 64-bit x86 Windows with MinGW-w64 (Debian package
# g++-mingw-w64-x86-64). Use with -DCMAKE_TOOLCHAIN_FILE or the windows-x64
# preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(OSTRIVANE_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
