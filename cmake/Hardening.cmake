# Hardening, on by default: the tool reads untrusted CSV, and the libraries
# run inside hosts that expect the protections their platform's builders
# give. None of it touches floating point: the conformance vectors and the
# determinism check hold every result bit to the unhardened build's, and
# docs/performance.md gives the benchmark before and after.
#
# ELF (Linux): stack canaries in functions with arrays or address-taken
# locals, glibc's checked string and memory functions where the compiler
# knows the sizes, the relocations read-only after loading with every
# symbol bound at load time (full RELRO), CET's indirect-branch markers and
# shadow-stack compatibility on x86, and a position-independent tool.
# PE (Windows): a relocatable image (ASLR) with a non-executable stack and
# heap, 64-bit ASLR on x64; on 32-bit x86 the images say they hold no
# exception handler (see below).
option(OSTRIVANE_HARDENING "Build with stack protection, fortified libc calls, full RELRO, CET and ASLR" ON)
if(NOT OSTRIVANE_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

if(WIN32)
  # GNU ld sets both by default since binutils 2.36; asked for here so that
  # an older linker gives the same image.
  add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(LINKER:--high-entropy-va)
  else()
    # A SafeSEH table lists the exception handlers an image may install, so
    # that Windows runs no other. GNU ld cannot write one (it has no
    # /SAFESEH), and lld-link would refuse GCC's objects, which lack the
    # marker. The DLLs install no handler at all: they are built without C++
    # exceptions, libgcc unwinds with DWARF tables rather than SEH, and the
    # test reads the code for any frame pushed on fs:0. So the images carry
    # IMAGE_DLLCHARACTERISTICS_NO_SEH instead, under which Windows runs no
    # handler from them, the same protection as an empty table.
    add_link_options(LINKER:--no-seh)
  endif()
  return()
endif()

# -fstack-protector-strong guards the functions a plain -fstack-protector
# leaves out (arrays of any size, locals whose address is taken) at a
# compare per call; none is in the per-sample loops. On x86 glibc keeps the
# canary in the thread's control block; on ARM it is the dynamic loader's
# variable __stack_chk_guard, which adds ld-linux to the libraries' NEEDED
# list: the loader is in every process already, so the export checks accept
# it beside libc and libm. AddressSanitizer builds go without it: it checks
# the stack more closely itself, and GCC 12 with both misaligns the
# 64-byte-aligned working state in the sanitizer's frames for
# detect_stack_use_after_return.
check_cxx_compiler_flag(-fstack-protector-strong OSTRIVANE_HAS_STACK_PROTECTOR_STRONG)
if(OSTRIVANE_HAS_STACK_PROTECTOR_STRONG AND
   NOT "${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=[^ ]*address")
  add_compile_options(-fstack-protector-strong)
endif()
# Level 3 where glibc and the compiler support it (glibc 2.34, GCC 12,
# clang 9), which glibc lowers to 2 otherwise. Fortifying needs the
# optimiser, so debug builds go without rather than warn; any level given
# by the environment's flags is replaced, not redefined.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
# CET: an endbr landing pad at every function that may be reached
# indirectly, and code fit for a shadow stack. The linker marks the output
# only when every input is marked; Debian 12's glibc start files (crti.o,
# Scrt1.o) and glibc itself are not, so there the mark is dropped, and it
# is not forced with -z ibt, which would be false for crti.o's _init.
check_cxx_compiler_flag(-fcf-protection=full OSTRIVANE_HAS_CF_PROTECTION)
if(OSTRIVANE_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection=full)
endif()
check_linker_flag(CXX "LINKER:-z,relro,-z,now" OSTRIVANE_LINKER_FULL_RELRO)
if(OSTRIVANE_LINKER_FULL_RELRO)
  add_link_options(LINKER:-z,relro,-z,now)
endif()
# Executables are linked as PIE when CMAKE_POSITION_INDEPENDENT_CODE is on
# (set in CMakeLists.txt) and the toolchain can.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
