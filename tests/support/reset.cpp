/*
 * Runs the reset of each module in turn and clears the sequence file's variables in place. A
 * process-wide variable left out here would carry its value from one test into the next.
 */
#include "tests/support/reset.h"

#include "app/options.h"
#include "core/bed_files.h"
#include "core/standard_fds.h"
#include "core/timeofday.h"
#include "display/progress.h"
#include "display/status.h"
#include "display/terminal.h"
#include "output/sink.h"
#include "output/wav_header.h"
#include "sequence/line_reader.h"
#include "sequence/name_def.h"
#include "sequence/source.h"
#include "sequence/time_line.h"
#include "synth/bed_block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "synth/state.h"
#include "synth/volume.h"

namespace pelorin {

void resetState() {
  resetOptions();
  resetOutput();
  resetWavHeader();
  resetStandardFds();
  seq_file = SeqFile{};
  seq_folder.clear();
  resetBedFiles();
  resetBeds();
  resetLineReader();
  resetNameDefs();
  resetTimeLines();
  resetSynthState();
  resetVolume();
  // A caller that renders afterwards builds the table again with init_sin_table.
  resetSineTable();
  resetStatus();
  resetTerminal();
  resetProgress();
  resetTimeOfDay();
}

}  // namespace pelorin
