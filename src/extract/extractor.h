// The extraction pass over one datafile: every connected subtree of n words of every sentence
// becomes an N-gram that is counted in the store together with all its sub-N-grams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "cli/config.h"
#include "extract/ntree.h"
#include "filter/filter.h"
#include "read/buffer.h"
#include "read/datafile_input.h"
#include "rate/tracked_selection.h"
#include "read/string_stores.h"
#include "store/example_tracker.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

class ChunkReadAhead;
class CountingThread;

// What the pass reads and counts into.
struct ExtractionTarget {
    StringStores& strings;
    NGramStore& ngrams;
    MultiRulesFilter& morphologic_filter;
    UniRulesFilter& context_filter;
    // --order: members in sentence order or in the canonical order from the head
    MemberOrder order = MemberOrder::sentence;
    // With --examples: where the occurrences of the full N-grams go, and which ones are tracked.
    ExampleTracker* examples = nullptr;
    TrackedSelection* example_selection = nullptr;
    // With more threads: what counts the full N-grams of the whole run, when they are counted alone.
    CountingThread* counting = nullptr;
    // With datafiles read in chunks: where the next datafiles are opened and read ahead.
    ChunkReadAhead* read_ahead = nullptr;
};

// The context window around an extracted N-gram, as the context filter lets it through: the
// wide entry of each word and the type bit of the member it is (0 for a word that is no member).
struct ContextWindowWords {
    std::vector<PartOfContext> parts;
    std::vector<std::uint8_t> member_bits;

    // The range the parts were taken from, kept while the buffer holds still: the N-grams of a
    // sentence share their window (or, in a window of words, the N-grams of one head). For each
    // word of the range, the index of its part, or -1 for a word that is no context word.
    Buffer::Range range{};
    bool taken = false;
    std::vector<std::int32_t> part_of_word;

    // To be called when the buffer moves on, which leaves range pointing nowhere.
    void forget() { taken = false; }
};

// The space one pass works in, reused from N-gram to N-gram so that counting allocates nothing
// once it has grown; one per pass.
struct ExtractionScratch {
    // The N-gram filter's tag list (see _filter_tags).
    std::vector<std::string> filter_tags;
    // A context word's tag for the context filter.
    std::string tag;
    // One record of the store's layout, the N-gram being counted.
    std::vector<char> record;
    // The records of every type of one N-gram and their digests, for warming their lookups.
    std::vector<char> records;
    std::vector<std::uint64_t> digests;
    // The stored N-grams of one extraction that get context words.
    std::vector<NGram*> traced;
    ContextWindowWords window;
    // The wide context words of one record.
    std::vector<PartOfContext> parts;
    // The full record of an occurrence offered as an example, and its members' word numbers.
    std::vector<char> example_record;
    std::vector<std::uint16_t> positions;
};

// Runs the pass over an open datafile and adds to the counters in stats. n and whether contexts
// are traced come from the store's layout, the context window around each N-gram from window.
// Returns the datafile's size in bytes as stored (for standard input: the bytes read), or 0 when
// its size cannot be measured or it holds no sentence. Exhausted memory and a full string store
// leave as exceptions. With threads above 1, the full N-grams of a run that counts them alone
// are counted on a second thread while reading goes on; the store and stats end up the same.
std::size_t extract(DatafileInput& input, DataFileStats& stats, const ExtractionTarget& target,
                    const ContextWindow& window, unsigned threads = 1);
// Whether extract() reads the target's datafiles in chunks on threads threads.
bool reads_in_chunks(const ExtractionTarget& target, unsigned threads);
// The same over a plain six-column datafile, read with the given options.
std::size_t extract(std::istream& datafile, DataFileStats& stats, const ExtractionTarget& target,
                    const ContextWindow& window, const ReadOptions& read);

// Appends one node per word of the sentence to nodes (which hold the root alone) and fills the
// children sets. A parent order beyond the sentence hangs its word nowhere.
void _build_tree(const Buffer::Range& range, NTreeNodes& nodes);

// Fills the empty member list from the ascending word orders of one subtree of the sentence that
// begins at first; returns the head word (the member whose parent is not a member).
Buffer::const_iterator _extract_ngram(Buffer::const_iterator first, const Subtree& orders, MemberList& members);

// Counts the N-gram of the member list under every type, type 0 first and the full type last,
// with the extracted/passed/filtered counters for the full type and, when contexts are traced,
// the context words of every stored N-gram within the window's mode.
// Returns whether the full N-gram passed the N-gram filter.
bool _store_raw_ngram(const MemberList& members, const Buffer& buffer, DataFileStats& stats,
                      Buffer::const_iterator head, const ExtractionTarget& target, ContextWindow::Mode mode,
                      ExtractionScratch& scratch);

// Offers the occurrence of the full N-gram of the member list to the example tracker, when the
// selection tracks it.
// record is the full N-gram's record when one is at hand (else it is built here).
void _offer_example(const MemberList& members, const NGram* record, const ExtractionTarget& target,
                    ExtractionScratch& scratch);

// Inserts or counts the sub-N-gram of the given type; null when the N-gram filter rejects it.
NGram* _store_ngram(const MemberList& members, std::uint8_t type, const ExtractionTarget& target,
                    ExtractionScratch& scratch);

// The tag list the N-gram filter sees for a type: element b holds the tag of the member with type
// bit b (element 0 the last word), or the empty string for a member the type leaves out. Made in
// tags, which is returned.
const std::vector<std::string>& _filter_tags(const MemberList& members, std::uint8_t type, const TagStore& tag_store,
                                             std::vector<std::string>& tags);

// Fills window with the words of range that the context filter accepts, in order, and marks the
// members among them. Taken once per extracted N-gram and read for each of its stored types; the
// words themselves are taken again only for another range, or after window.forget().
void _context_window(const MemberList& members, const Buffer::Range& range, const ExtractionTarget& target,
                     ContextWindowWords& window, std::string& tag);

// Records every word of window that is not a member selected by gram's type as a wide context
// word of gram; parts is the space for them.
void _store_wide_context(NGramStore& store, NGram* gram, const ContextWindowWords& window,
                         std::vector<PartOfContext>& parts);

}  // namespace dgx
