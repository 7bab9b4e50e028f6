// What the word buffer reads sentences from: one reader per datafile format.
#pragma once

#include <cstddef>
#include <deque>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/config.h"
#include "read/sentence_details.h"
#include "read/word.h"

namespace dgx {

// The bytes both readers ask of their stream at a time.
inline constexpr std::size_t reader_block_size = std::size_t{1} << 16;

class SentenceReader {
public:
    virtual ~SentenceReader() = default;

    // Appends whole sentences to the back of words until the request is met or the input ends:
    // count sentences, or (in word mode) at least count words. True when a sentence was added;
    // sentence_lengths then holds the length of each one added.
    virtual bool next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) = 0;

    // True once the reader has hit the end of its input (the buffer stops reading ahead then).
    virtual bool eof() const = 0;

    std::vector<unsigned long> sentence_lengths;
    // Once keep_details() was called: the details of each sentence added, beside sentence_lengths.
    std::vector<SentenceDetails> sentence_details;
    // Asks the reader to keep every sentence's details (forms, CoNLL-U comments, number); call
    // before the first sentence is read.
    virtual void keep_details() {}
    // A line that is not empty has been read (whether or not it made a word).
    bool content_seen = false;

    // For a reader of a piece of a datafile that begins after line lines and sentences ended
    // sentences (dropped ones too); call before the first sentence is read. Warnings then name
    // the datafile's lines; sentence numbers are counted from the piece's start.
    virtual void start_at(unsigned long lines) = 0;
    // Lines read so far, counted as warnings name them.
    virtual unsigned long lines() const = 0;
    // Sentences ended so far, dropped ones too (what a sentence's number counts).
    virtual unsigned long sentences_ended() const = 0;
    // True when the input ended where a sentence could begin: after a blank line, with no field
    // or sentence under way, so that reading the bytes after it on their own reads them alike.
    virtual bool ended_between_sentences() const = 0;
    // Blocks asked of the input so far, whatever they gave: the input's position and state move
    // only with them.
    unsigned long block_reads = 0;
};

// A stream buffer whose input can stop early because the stored data is damaged (a corrupt or
// truncated compressed file): it then reports the end of input and says why here.
class DamageReport {
public:
    virtual ~DamageReport() = default;
    // Empty while the input is whole.
    virtual const std::string& damage() const = 0;
};

// True when the input behind buf ended through damage; readers then drop the sentence it cut.
inline bool damaged(const std::streambuf* buf) {
    const auto* report = dynamic_cast<const DamageReport*>(buf);
    return report != nullptr && !report->damage().empty();
}

}  // namespace dgx
