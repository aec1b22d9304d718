# Compiler settings every target of the project shares. Results must be the
# same bits whatever the compiler or optimisation level, so floating-point
# contraction is off, fast-math never on, and 32-bit x86 uses SSE2 for doubles
# instead of the x87 unit (whose extended precision and host-set control word
# would change results).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math)
  # 32-bit x86 only: 32-bit ARM has no x87 and no such options. A 32-bit
  # target reporting a 64-bit x86 host processor (gcc -m32) is x86 too.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86)$" OR
     (CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"))
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()

function(ostrivane_strict_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wshadow -Wconversion -Wdouble-promotion -pedantic)
  endif()
endfunction()

# Release builds (scripts/release.sh) must give the same bytes wherever the
# tree and the build directory are: no path of either in any file, and no
# link time in the DLLs' headers.
option(OSTRIVANE_REPRODUCIBLE "Build files that do not depend on where or when they were built" OFF)
if(OSTRIVANE_REPRODUCIBLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  if(WIN32)
    add_link_options(LINKER:--no-insert-timestamp)
  endif()
endif()
