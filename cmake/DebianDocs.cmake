# Run by CPack after staging the install tree: for the Debian package alone,
# the files Debian requires in /usr/share/doc/ostrivane: copyright (the
# licence in Debian's machine-readable form) and changelog.gz (this version's
# entry in Debian's changelog format, pointing at CHANGELOG.md beside it).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_OSTRIVANE_DOCDIR}")
if(NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "no documentation folder ${doc} in the staged tree")
endif()

# Debian calls the MIT licence's text "Expat"; each line of it is indented by
# one space, an empty line written as " .".
file(STRINGS "${CPACK_OSTRIVANE_SOURCE_DIR}/LICENSE" licence)
list(FILTER licence EXCLUDE REGEX "^MIT License$|^Copyright ")
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n\nFiles: *\n"
  "Copyright: 2026 ${CPACK_PACKAGE_VENDOR}\nLicense: Expat\n")
set(leading TRUE)
foreach(line IN LISTS licence)
  if(line STREQUAL "" AND leading)
    continue()
  endif()
  set(leading FALSE)
  if(line STREQUAL "")
    list(APPEND copyright " .\n")
  else()
    list(APPEND copyright " ${line}\n")
  endif()
endforeach()
string(JOIN "" copyright ${copyright})
file(WRITE "${doc}/copyright" "${copyright}")

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}; CHANGELOG.md in this folder lists the changes.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
