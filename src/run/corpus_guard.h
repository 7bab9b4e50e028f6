// Outputs that would replace a corpus: a forgotten option value (-s corpus.conllu) must not cost
// the corpus. Only regular files are looked at; reading a terminal or a FIFO could block.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/same_file_check.h"

namespace dgx {

enum class CorpusKind { none, compressed, count_file, conllu, six_column };

// What the first bytes of a file say it holds: compressed data or a count file by their
// signature, else a corpus when the first line that is neither empty nor a '#' comment (after a
// UTF-8 byte order mark) is a CoNLL-U word line (ten TAB-separated fields, the first a word ID,
// a range or a decimal ID) or a six-column word line (six blank-separated fields, the first and
// fifth whole numbers) that is not five TAB-separated fields, as the output datafile's member
// lines are (a lemma may hold a blank).
CorpusKind corpus_kind(std::string_view head);

// The fatal message for the first output that names an existing regular file holding a corpus
// (a count file may be replaced by --save-counts alone); nothing when none does.
std::optional<std::string> corpus_problem(const std::vector<NamedFile>& outputs);

}  // namespace dgx
