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
    // Packs a record counted times elsewhere (a count file's), with its filter verdict.
    void add_counted(const NGram& record, bool accepted, std::uint64_t times, const NGramLayout& layout);
    // The record added last (until the next add).
    const NGram& last(const NGramLayout& layout) const {
        return *reinterpret_cast<const NGram*>(_space.data() + (_count - 1) * layout.record_space());
    }
    // Ends the sentence whose N-grams were added last.
    void end_sentence() { _ends.push_back(_count); }
    // Forgets the N-grams added after the last ended sentence.
    void drop_unfinished() {
        _count = _ends.empty() ? 0 : _ends.back();
        if (_times.size() > _count) _times.resize(_count);
    }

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
        _times.clear();
    }
    // The records of the ended sentences, record k, its verdict, and the occurrences it stands for.
    std::size_t records() const { return _ends.empty() ? 0 : _ends.back(); }
    const NGram* record(std::size_t k, const NGramLayout& layout) const {
        return reinterpret_cast<const NGram*>(_space.data() + k * layout.record_space());
    }
    bool accepted(std::size_t k) const { return _accepted[k] != 0; }
    std::uint64_t times(std::size_t k) const { return k < _times.size() ? _times[k] : 1; }
    // Whether the records are occurrences counted once each (not records counted elsewhere).
    bool occurrences() const { return _times.empty(); }
    // The end of each ended sentence's records.
    const std::vector<std::size_t>& ends() const { return _ends; }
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
    // with add_counted, the occurrences of each record
    std::vector<std::uint64_t> _times;
    // the digests of the N-grams being counted
    std::vector<std::uint64_t> _digests;
};

}  // namespace dgx
