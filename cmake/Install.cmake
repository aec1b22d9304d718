# What cmake --install puts where: the two libraries (on Linux with their
# SONAME and development links, on Windows the DLLs and their import
# libraries), the public headers, the command-line tool and its manual page
# (cli/CMakeLists.txt), a CMake package and pkg-config files, and the
# licence. Every path inside an installed file is relative to where that file
# lies, so the tree works wherever it is unpacked.
include(CMakePackageConfigHelpers)

# Users link Ostrivane::ostrivane and Ostrivane::stream.
set_target_properties(ostrivane_stream PROPERTIES EXPORT_NAME stream)
install(TARGETS ostrivane ostrivane_stream EXPORT OstrivaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
  include/ostrivane.h
  ${PROJECT_BINARY_DIR}/include/ostrivane_version.h
  include/ostrivane_stream.h
  include/ostrivane_stream.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(OSTRIVANE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ostrivane)
install(EXPORT OstrivaneTargets NAMESPACE Ostrivane:: DESTINATION ${OSTRIVANE_CONFIG_DIR})
configure_package_config_file(cmake/OstrivaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OstrivaneConfig.cmake
  INSTALL_DESTINATION ${OSTRIVANE_CONFIG_DIR})
# A program written for 1.x builds against any later 1.y; the major version
# changes only with the ABI, as the SONAME does.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OstrivaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OstrivaneConfig.cmake
  ${PROJECT_BINARY_DIR}/OstrivaneConfigVersion.cmake
  DESTINATION ${OSTRIVANE_CONFIG_DIR})

# pkg-config finds the tree from the .pc file's own place (${pcfiledir}),
# which keeps an unpacked archive usable wherever it lies. The path from
# there to the prefix follows the library directory (lib, or a multiarch
# lib/x86_64-linux-gnu).
file(RELATIVE_PATH OSTRIVANE_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" OSTRIVANE_PC_TO_PREFIX "${OSTRIVANE_PC_TO_PREFIX}")
foreach(pc ostrivane ostrivane-stream)
  if(pc STREQUAL ostrivane)
    set(target ostrivane)
  else()
    set(target ostrivane_stream)
  endif()
  # The name -l takes: the DLLs' import libraries keep the DLLs' names.
  get_target_property(OSTRIVANE_PC_LIBRARY ${target} OUTPUT_NAME)
  if(NOT OSTRIVANE_PC_LIBRARY)
    set(OSTRIVANE_PC_LIBRARY ${target})
  endif()
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The Windows zip (scripts/release.sh) has its own layout: x86/ and x64/,
# each holding the DLLs and import libraries flat, with include/ beside
# them. Its CMake package and .pc files, for that layout, are written here
# into zip-package/, not installed.
function(ostrivane_zip_package)
  set(zip ${PROJECT_BINARY_DIR}/zip-package)
  configure_file(cmake/OstrivaneZipConfig.cmake.in ${zip}/cmake/OstrivaneConfig.cmake @ONLY)
  configure_file(${PROJECT_BINARY_DIR}/OstrivaneConfigVersion.cmake ${zip}/cmake/OstrivaneConfigVersion.cmake COPYONLY)
  # The .pc files lie in x86/pkgconfig/: the libraries one folder up, the
  # headers two.
  set(OSTRIVANE_PC_TO_PREFIX ..)
  set(CMAKE_INSTALL_INCLUDEDIR ../include)
  set(CMAKE_INSTALL_LIBDIR .)
  foreach(pc ostrivane:Ostrivane ostrivane-stream:OstrivaneStream)
    string(REPLACE ":" ";" pc "${pc}")
    list(GET pc 1 OSTRIVANE_PC_LIBRARY)
    list(GET pc 0 pc)
    configure_file(cmake/${pc}.pc.in ${zip}/pkgconfig/${pc}.pc @ONLY)
  endforeach()
endfunction()
if(WIN32)
  ostrivane_zip_package()
endif()

install(FILES LICENSE CHANGELOG.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(cmake/Packaging.cmake)
