// The members of one extracted N-gram.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "read/word.h"

namespace dgx {

// The words of one extracted N-gram in member order (sentence order, or with --order=tree the
// canonical order from the head): (1-based position of the parent among these members or 0 for
// the head, the word in the buffer).
using MemberList = std::vector<std::pair<unsigned char, std::deque<Word>::const_iterator>>;

}  // namespace dgx
