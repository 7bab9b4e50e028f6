// One whole run over a checked configuration: start-up, the datafiles, the output files.
#pragma once

#include "cli/config.h"

namespace dgx {

// Runs start-up checks, reads the datafile list, creates every output file, counts every
// datafile and writes the output files. Whatever ends the run throws Failure, which the caller
// reports (output files created so far stay behind, empty); the process and other runs stay
// usable after it.
void run(Settings settings);

}  // namespace dgx
