// The counting settings a count file was made with, read from its header alone, so that the file
// can be merged without the settings being given again.
#pragma once

#include <string>

#include "cli/config.h"

namespace dgx {

// The counting part the count file at path carries. Throws Failure naming the file when it cannot
// be read, is no count file, or was written by another format or program version.
CountingConfig saved_counting(const std::string& path);

}  // namespace dgx
