# The Linux archives that scripts/release.sh makes with CPack from the
# install rules: a tarball of the install tree and a Debian package. The
# Windows zip and the wheel are put together by scripts/release.sh itself.
set(CPACK_PACKAGE_NAME ostrivane)
set(CPACK_PACKAGE_VENDOR "the Ostrivane developers")
set(CPACK_PACKAGE_CONTACT "the Ostrivane developers <developers@ostrivane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dominant cycle period of a series, sample by sample")
# Debian's control file shows the lines as they are, each under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Ostrivane estimates, for every sample of a float series, the period in"
  "samples of the strongest cycle between 8 and 48 samples long, with results"
  "that are the same bits on every platform and build."
  "."
  "The package holds the C library libostrivane (one call for a whole series),"
  "the resumable estimator libostrivane_stream (samples given as they arrive),"
  "their headers, CMake and pkg-config files, and the command-line tool"
  "ostrivane, which adds the estimate to the rows of a CSV file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" OSTRIVANE_PLATFORM)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${OSTRIVANE_PLATFORM})
# The tarball unpacks into one folder of that name, holding bin/, include/,
# lib/ and share/.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies as dpkg-shlibdeps finds them (cmake/DebianDepends.cmake). A
# shlibs file, so that packages built against this one depend on this
# version or a later one, and the ldconfig trigger for the libraries' links
# and cache.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)
set(CPACK_OSTRIVANE_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_OSTRIVANE_ELF_FILES
  ${PROJECT_BINARY_DIR}/libostrivane.so.${PROJECT_VERSION}
  ${PROJECT_BINARY_DIR}/libostrivane_stream.so.${PROJECT_VERSION}
  ${PROJECT_BINARY_DIR}/cli/ostrivane)
set(debian_control ${PROJECT_BINARY_DIR}/debian-control)
file(WRITE ${debian_control}/shlibs
  "libostrivane ${PROJECT_VERSION_MAJOR} ostrivane (>= ${PROJECT_VERSION})\n"
  "libostrivane_stream ${PROJECT_VERSION_MAJOR} ostrivane (>= ${PROJECT_VERSION})\n")
file(WRITE ${debian_control}/triggers "activate-noawait ldconfig\n")
# The symbols file (deb-symbols(5)), read from the export lists, so that
# dpkg-shlibdeps gives a package built against these libraries the oldest
# version that has every symbol it uses. Each version node lists the release
# that first shipped it, and keeps it: a node added later gets its own entry
# here. The version node's own symbol is listed too, as dpkg-gensymbols
# writes it.
set(OSTRIVANE_NODE_SINCE_OSTRIVANE_1.0 1.1.0)
set(OSTRIVANE_NODE_SINCE_OSTRIVANE_STREAM_1.0 1.1.0)
set(OSTRIVANE_NODE_SINCE_OSTRIVANE_STREAM_1.1 1.2.0)
set(symbols "")
foreach(entry "libostrivane:exports" "libostrivane_stream:stream_exports")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 library)
  list(GET entry 1 map)
  file(READ ${PROJECT_SOURCE_DIR}/src/platform/${map}.map script)
  # Comments out, then one or more "NODE { global: name; ... [local: *;] }
  # [PARENT];", the first with the local: that hides the rest.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" script "${script}")
  # The semicolons would cut CMake's lists; the names need none.
  string(REPLACE ";" " " script "${script}")
  string(REGEX MATCHALL "[A-Z0-9_.]+[ \n]*{[^}]*}" nodes "${script}")
  if(NOT nodes OR NOT script MATCHES "^[ \n]*[A-Z0-9_.]+[ \n]*{[ \n]*global:[^}]*local:")
    message(FATAL_ERROR "src/platform/${map}.map: not version nodes with global:, the first with local:")
  endif()
  string(APPEND symbols "${library}.so.${PROJECT_VERSION_MAJOR} ostrivane #MINVER#\n"
    "* Build-Depends-Package: ostrivane\n")
  foreach(block IN LISTS nodes)
    if(NOT block MATCHES "^([A-Z0-9_.]+)[ \n]*{[ \n]*global:([^}]*)")
      message(FATAL_ERROR "src/platform/${map}.map: a version node without global:")
    endif()
    set(node ${CMAKE_MATCH_1})
    string(REGEX REPLACE "local:.*" "" listed "${CMAKE_MATCH_2}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${listed}")
    if(NOT DEFINED OSTRIVANE_NODE_SINCE_${node})
      message(FATAL_ERROR "cmake/Packaging.cmake: no first release for the version node ${node}")
    endif()
    set(since ${OSTRIVANE_NODE_SINCE_${node}})
    string(APPEND symbols " ${node}@${node} ${since}\n")
    list(SORT names)
    foreach(name IN LISTS names)
      string(APPEND symbols " ${name}@${node} ${since}\n")
    endforeach()
  endforeach()
endforeach()
file(WRITE ${debian_control}/symbols "${symbols}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/platform/exports.map ${PROJECT_SOURCE_DIR}/src/platform/stream_exports.map)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_control}/shlibs ${debian_control}/symbols
  ${debian_control}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Before packing: the Debian package's copyright and changelog files, then
# every entry given the release's time and fixed permissions.
set(CPACK_PRE_BUILD_SCRIPTS
  ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake
  ${PROJECT_SOURCE_DIR}/cmake/NormaliseStagedFiles.cmake)
set(CPACK_OSTRIVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_OSTRIVANE_DOCDIR ${CMAKE_INSTALL_DOCDIR})

include(CPack)
