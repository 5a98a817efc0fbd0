# Run by CPack on the staged files of the Debian package, before it is built:
# what Debian asks of a package and a plain install does not need. Manual
# pages and the changelog are compressed with `gzip -9n`, which stores no
# name or time stamp, so the same tree gives the same bytes.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

function(gzip_in_place path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${path} failed: ${status}")
  endif()
endfunction()

# The programs are stripped already; the compiler's notes go too.
file(GLOB programs "${root}/bin/*")
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_PELORIN_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed: ${status}")
  endif()
endforeach()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  gzip_in_place("${page}")
endforeach()

# Copied, not installed: CPack runs this script with DESTDIR set. The modes
# are set here so that the builder's umask does not reach the package.
file(MAKE_DIRECTORY "${doc}")
file(CHMOD "${root}/share/doc" "${doc}"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${CPACK_PELORIN_DEBIAN_DIR}/copyright" "${CPACK_PELORIN_DEBIAN_DIR}/changelog" DESTINATION "${doc}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A package that is its own upstream keeps its changelog as changelog.gz.
gzip_in_place("${doc}/changelog")
