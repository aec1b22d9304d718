# Cross-compiles for 32-bit x86 Windows with MinGW-w64 (Debian package
# g++-mingw-w64-i686). Use with -DCMAKE_TOOLCHAIN_FILE or the windows-x86
# preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OSTRIVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Doubles are computed in SSE2 registers, never on the x87 stack: x87
# extended precision would change results, and its precision follows a
# control word that the host process sets.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
