# MPFR (Debian libmpfr-dev), which the tests' oracle takes its correctly
# rounded sines, cosines, exponentials and cubes from: an interface target
# ostrivane_mpfr, or a configure error that says what to install.
if(NOT TARGET ostrivane_mpfr)
  find_path(OSTRIVANE_MPFR_INCLUDE mpfr.h)
  find_library(OSTRIVANE_MPFR_LIBRARY mpfr)
  find_library(OSTRIVANE_GMP_LIBRARY gmp)
  if(NOT OSTRIVANE_MPFR_INCLUDE OR NOT OSTRIVANE_MPFR_LIBRARY OR NOT OSTRIVANE_GMP_LIBRARY)
    message(FATAL_ERROR "the tests' oracle needs MPFR (apt-get install libmpfr-dev); "
                        "configure with -DBUILD_TESTING=OFF to build without the tests")
  endif()
  add_library(ostrivane_mpfr INTERFACE)
  target_include_directories(ostrivane_mpfr INTERFACE ${OSTRIVANE_MPFR_INCLUDE})
  target_link_libraries(ostrivane_mpfr INTERFACE ${OSTRIVANE_MPFR_LIBRARY} ${OSTRIVANE_GMP_LIBRARY})
endif()
