# Fails when a subsystem, or the ground they share in core/, includes a header
# of the application: the option scan, the generation loop and its parallel
# render, the stop signals, or the entry point.
# Run with -DSOURCE_DIR=<the project's root>.
set(APPLICATION_HEADERS core/loop.h core/render.h core/options.h core/signals.h core/entry.h)
set(APPLICATION_FILES core/loop.cpp core/render.cpp core/options.cpp core/signals.cpp core/entry.cpp)

file(GLOB_RECURSE LOWER_FILES RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/core/*.cpp
  ${SOURCE_DIR}/sequence/*.h ${SOURCE_DIR}/sequence/*.cpp
  ${SOURCE_DIR}/timeline/*.h ${SOURCE_DIR}/timeline/*.cpp
  ${SOURCE_DIR}/synth/*.h ${SOURCE_DIR}/synth/*.cpp
  ${SOURCE_DIR}/output/*.h ${SOURCE_DIR}/output/*.cpp
  ${SOURCE_DIR}/display/*.h ${SOURCE_DIR}/display/*.cpp)
list(REMOVE_ITEM LOWER_FILES ${APPLICATION_HEADERS} ${APPLICATION_FILES})

set(FAULTS "")
foreach(file IN LISTS LOWER_FILES)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    foreach(header IN LISTS APPLICATION_HEADERS)
      if(line MATCHES "\"${header}\"")
        string(APPEND FAULTS "  ${file} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH LOWER_FILES checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}")
endif()
if(FAULTS)
  message(FATAL_ERROR "A lower layer includes the application:\n${FAULTS}")
endif()
message(STATUS "${checked} files of the lower layers include no application header")
