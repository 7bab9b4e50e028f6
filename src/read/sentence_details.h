// What an example sentence shows beyond its words: kept by a reader only when asked to.
#pragma once

#include <cstdint>
#include <string>

namespace dgx {

struct SentenceDetails {
    // The sentence's number in its datafile, from 1, counting every sentence (dropped ones too).
    std::uint32_t number = 0;
    // The words' forms, each followed by a line feed (no form holds one).
    std::string forms;
    // CoNLL-U's "# sent_id =" and "# text =" values; has_text tells an empty text from none.
    std::string sent_id;
    std::string text;
    bool has_text = false;
};

}  // namespace dgx
