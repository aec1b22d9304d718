# CPack's per-generator settings (CPACK_PROJECT_CONFIG_FILE). For the Debian
# package: the dependencies, as dpkg-shlibdeps finds them for the libraries
# and the tool. CPack could run it itself, but then it also adds maintainer
# scripts that call ldconfig (the package's trigger does that), and a
# package with a postrm script stays in dpkg's database after dpkg -r.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(work "${CPACK_OSTRIVANE_BINARY_DIR}/debian-shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(
  COMMAND dpkg-shlibdeps -O --ignore-missing-info "-l${CPACK_OSTRIVANE_BINARY_DIR}"
          ${CPACK_OSTRIVANE_ELF_FILES}
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE substitutions
  ERROR_VARIABLE messages
  RESULT_VARIABLE failed)
if(failed OR NOT substitutions MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${messages}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
