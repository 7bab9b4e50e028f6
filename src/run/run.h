// One whole run over a checked configuration: start-up, the datafiles, the output files.
#pragma once

#include "cli/config.h"

namespace dgx {

// Runs start-up checks, reads the datafile list, creates every output file, counts every
// datafile and writes the output files. False after the fatal message of whatever ended the run
// (output files created so far stay behind, empty); true after a complete run.
bool run(Settings settings);

}  // namespace dgx
