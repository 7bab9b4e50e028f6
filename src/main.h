// Program entry and the single way out after a fatal error.
#pragma once

namespace dgx {

// Writes the termination notice to standard output and ends the process with status 1 through
// exit, so process-wide objects are finalised and the run timer still reports.
[[noreturn]] void exit_failure();

}  // namespace dgx
