# The layers, as a table: each folder of the product and the folders its files
# may include. The floors run one way, from the ground up:
#   core (the ground) < timeline < sequence < output < sound < synth < display < app, plot < programs
# Every product file is checked: an include of a project header outside its
# folder's row fails, and so does a file in a folder the table does not know.
# The graph of the includes found is printed.
# Run with -DSOURCE_DIR=<the project's root>.

set(LAYER_FOLDERS core timeline sequence output sound synth display app plot programs)
set(MAY_INCLUDE_core     core)
set(MAY_INCLUDE_timeline core timeline)
set(MAY_INCLUDE_sequence core timeline sequence)
# The encoder in output/ borrows the one resampler of sound/, which needs only the core.
set(MAY_INCLUDE_output   core output sound/resample.h)
set(MAY_INCLUDE_sound    core sound)
set(MAY_INCLUDE_synth    core timeline output sound synth)
set(MAY_INCLUDE_display  core timeline sequence output sound synth display)
set(MAY_INCLUDE_app      core timeline sequence output sound synth display app)
set(MAY_INCLUDE_plot     core timeline sequence display plot app/entry.h)
set(MAY_INCLUDE_programs app/entry.h plot/entry.h)

# The code a parallel render's workers run (the synthesis, and the FLAC frames
# of a task encoded into memory): it computes and nothing else, so
# it must not even see the fatal path, the output, the display or the
# application (an exit from a worker would skip the stop steps).
set(WORKER_FILES synth/block.cpp synth/noise.cpp synth/white_noise.cpp synth/brown_noise.cpp synth/bell.cpp
  synth/vector_path.cpp output/flac_frames_sndfile.cpp output/flac_frames_nosndfile.cpp)
set(WORKER_MAY_INCLUDE core/records.h core/settings.h synth/block.h synth/state.h synth/noise.h
  synth/white_noise.h synth/brown_noise.h synth/bell.h synth/sine_table.h synth/vector_path.h output/flac_frames.h)

# The ground of the outputs: the descriptor, the byte count, the -o file and
# the raw write loop, under every kind of output and the dispatch that drives
# them. It may include only the core and the block's sizing.
set(OUTPUT_GROUND_FILES output/destination.h output/destination.cpp)
set(OUTPUT_GROUND_MAY_INCLUDE core output/destination.h output/block_size.h)

set(FAULTS "")
set(OUTPUT_MODULE_EDGES "")
set(EDGES "")
set(checked 0)
foreach(folder IN LISTS LAYER_FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h.in)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]*" target "${header}")
      list(FIND LAYER_FOLDERS "${target}" known)
      if(known EQUAL -1)
        continue()  # not a header of the product
      endif()
      list(APPEND EDGES "${folder} -> ${target}")
      set(allowed FALSE)
      foreach(entry IN LISTS MAY_INCLUDE_${folder})
        if(entry STREQUAL target OR entry STREQUAL header)
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        string(APPEND FAULTS "  ${file} includes ${header}, which ${folder}/ may not\n")
      endif()
      list(FIND OUTPUT_GROUND_FILES "${file}" ground)
      if(NOT ground EQUAL -1)
        set(ground_allowed FALSE)
        foreach(entry IN LISTS OUTPUT_GROUND_MAY_INCLUDE)
          if(entry STREQUAL target OR entry STREQUAL header)
            set(ground_allowed TRUE)
          endif()
        endforeach()
        if(NOT ground_allowed)
          string(APPEND FAULTS "  ${file} includes ${header}: the ground of the outputs may include only ${OUTPUT_GROUND_MAY_INCLUDE}\n")
        endif()
      endif()
      # Within output/, by module (a header and its sources), for the check that
      # no include runs back up.
      if(folder STREQUAL "output" AND target STREQUAL "output")
        string(REGEX REPLACE "^output/([a-z_]*).*$" "\\1" from "${file}")
        string(REGEX REPLACE "^output/([a-z_]*).*$" "\\1" to "${header}")
        if(NOT from STREQUAL to)
          list(APPEND OUTPUT_MODULE_EDGES "${from}>${to}")
        endif()
      endif()
      list(FIND WORKER_FILES "${file}" worker)
      if(NOT worker EQUAL -1)
        set(worker_allowed FALSE)
        foreach(entry IN LISTS WORKER_MAY_INCLUDE)
          if(entry STREQUAL header)
            set(worker_allowed TRUE)
          endif()
        endforeach()
        if(NOT worker_allowed)
          string(APPEND FAULTS "  ${file} includes ${header}: a worker's code may include only ${WORKER_MAY_INCLUDE}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# No file of output/ includes one whose module includes it back: the kinds of
# output and what they share run one way, down to the ground.
list(REMOVE_DUPLICATES OUTPUT_MODULE_EDGES)
foreach(edge IN LISTS OUTPUT_MODULE_EDGES)
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  list(FIND OUTPUT_MODULE_EDGES "${to}>${from}" back)
  if(NOT back EQUAL -1 AND from STRLESS to)
    string(APPEND FAULTS "  output/${from} and output/${to} include each other\n")
  endif()
endforeach()

# Every product file lives in a folder of the table.
file(GLOB_RECURSE all_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file IN LISTS all_sources)
  string(REGEX MATCH "^[^/]*" top "${file}")
  if(top MATCHES "^(tests|fuzz|bench|build.*|\\..*)$")
    continue()
  endif()
  list(FIND LAYER_FOLDERS "${top}" known)
  if(known EQUAL -1)
    string(APPEND FAULTS "  ${file} is in ${top}/, a folder the table of layers does not know\n")
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}")
endif()
list(REMOVE_DUPLICATES EDGES)
list(SORT EDGES)
set(GRAPH "")
foreach(edge IN LISTS EDGES)
  string(REGEX MATCH "^([^ ]*) -> (.*)$" _ "${edge}")
  if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    string(APPEND GRAPH "  ${edge}\n")
  endif()
endforeach()
message(STATUS "The folders' includes:\n${GRAPH}")
if(FAULTS)
  message(FATAL_ERROR "Includes outside the table of layers:\n${FAULTS}")
endif()
message(STATUS "${checked} product files include only what their layer may")
