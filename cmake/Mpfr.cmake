# MPFR (Debian libmpfr-dev), which the tests' oracle takes its correctly
# rounded sines, cosines, exponentials and cubes from: sets
# OSTRIVANE_MPFR_FOUND and, when found, the interface target ostrivane_mpfr.
if(NOT TARGET ostrivane_mpfr)
  find_path(OSTRIVANE_MPFR_INCLUDE mpfr.h)
  find_library(OSTRIVANE_MPFR_LIBRARY mpfr)
  find_library(OSTRIVANE_GMP_LIBRARY gmp)
  if(OSTRIVANE_MPFR_INCLUDE AND OSTRIVANE_MPFR_LIBRARY AND OSTRIVANE_GMP_LIBRARY)
    add_library(ostrivane_mpfr INTERFACE)
    target_include_directories(ostrivane_mpfr INTERFACE ${OSTRIVANE_MPFR_INCLUDE})
    target_link_libraries(ostrivane_mpfr INTERFACE ${OSTRIVANE_MPFR_LIBRARY} ${OSTRIVANE_GMP_LIBRARY})
  endif()
endif()
if(TARGET ostrivane_mpfr)
  set(OSTRIVANE_MPFR_FOUND TRUE)
else()
  set(OSTRIVANE_MPFR_FOUND FALSE)
endif()
