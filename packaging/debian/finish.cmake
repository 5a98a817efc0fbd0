# Run by CPack on the staged files of the Debian package, before it is built:
# what Debian asks of a package and a plain install does not need. Manual
# pages and the changelog are compressed with `gzip -9n`, which stores no
# name or time stamp, so the same tree gives the same bytes.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# Runs a command on the staged files; the package is not built if it fails.
function(run_or_fail)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${status}")
  endif()
endfunction()

# The programs are stripped already; the compiler's notes go too.
file(GLOB programs "${root}/bin/*")
foreach(program ${programs})
  run_or_fail("${CPACK_PELORIN_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
endforeach()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  run_or_fail(gzip -9nf "${page}")
endforeach()

# Copied, not installed: CPack runs this script with DESTDIR set.
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_PELORIN_DEBIAN_DIR}/copyright" "${CPACK_PELORIN_DEBIAN_DIR}/changelog" DESTINATION "${doc}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A package that is its own upstream keeps its changelog as changelog.gz.
run_or_fail(gzip -9nf "${doc}/changelog")

# Folders are created through the builder's umask; a package's are 0755.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
set(folders "${root}")
foreach(entry ${entries})
  if(IS_DIRECTORY "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
