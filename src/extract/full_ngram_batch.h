// Full N-grams packed and judged by the N-gram filter, waiting to be counted (counting full
// N-grams only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/extractor.h"
#include "read/datafile_stats.h"
#include "store/member_list.h"
#include "store/ngram_store.h"

namespace dgx {

// The full N-grams of one or more sentences. Those of one sentence are counted together, their
// lookups started before any is counted so that their cache misses overlap.
class FullNGramBatch {
public:
    // Packs the N-gram of the members behind the others, with the N-gram filter's verdict, which
    // it returns.
    bool add(const MemberList& members, const ExtractionTarget& target, ExtractionScratch& scratch);
    // The same with the layout, the N-gram filter and the tags it reads given apart (a reader
    // of its own strings).
    bool add(const MemberList& members, const NGramLayout& layout, MultiRulesFilter& filter, const TagStore& tags,
             ExtractionScratch& scratch);
    // Packs a copy of a record of the layout's full type with its verdict; the copy is returned.
    NGram& append(const NGram& record, bool accepted, const NGramLayout& layout);
    // Record k of those added since the batch was emptied, to be changed in place, whether it
    // passed the filter, and how many were added.
    NGram& packed(std::size_t k, const NGramLayout& layout) {
        return *reinterpret_cast<NGram*>(_space.data() + k * layout.record_space());
    }
    bool passed(std::size_t k) const { return _accepted[k] != 0; }
    std::size_t size() const { return _count; }
    // The record added last (until the next add).
    const NGram& last(const NGramLayout& layout) const {
        return *reinterpret_cast<const NGram*>(_space.data() + (_count - 1) * layout.record_space());
    }
    // Ends the sentence whose N-grams were added last.
    void end_sentence() { _ends.push_back(_count); }
    // Forgets the N-grams added after the last ended sentence.
    void drop_unfinished() { _count = _ends.empty() ? 0 : _ends.back(); }

    // Counts every N-gram added, in the order added, as one sentence, and empties the batch.
    void store(NGramStore& store, DataFileStats& stats);
    // Counts the ended sentences in order and empties the batch; done() after each sentence.
    template <typename Done>
    void store_sentences(NGramStore& store, DataFileStats& stats, Done&& done) {
        std::size_t begin = 0;
        for (const std::size_t end : _ends) {
            _store(store, stats, begin, end);
            begin = end;
            done();
        }
        clear();
    }

    void clear() {
        _count = 0;
        _ends.clear();
    }
    // The bytes of the records packed so far.
    std::size_t bytes(const NGramLayout& layout) const { return _count * layout.record_space(); }
    std::size_t sentences() const { return _ends.size(); }

private:
    void _store(NGramStore& store, DataFileStats& stats, std::size_t begin, std::size_t end);

    std::vector<char> _space;
    std::vector<char> _accepted;
    std::size_t _count = 0;
    // the end of each sentence's N-grams
    std::vector<std::size_t> _ends;
    // the digests of the N-grams being counted
    std::vector<std::uint64_t> _digests;
};

}  // namespace dgx
