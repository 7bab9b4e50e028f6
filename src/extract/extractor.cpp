#include "extract/extractor.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/progress.hpp>
#include <deque>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "cli/notifier.h"
#include "extract/bar_step.h"
#include "extract/canonical_order.h"
#include "extract/chunk_extraction.h"
#include "extract/counting_thread.h"
#include "extract/full_ngram_batch.h"
#include "extract/ordered_counting_thread.h"
#include "read/dependencies.h"
#include "util/cancel.h"

namespace dgx {

void _build_tree(const Buffer::Range& range, NTreeNodes& nodes) {
    bool skipping = false;
    for (auto word = range.first; word != range.second; ++word) {
        nodes.push_back(NTreeNode{word->order, word->parent, {}});
        skipping |= word->skipped;
    }
    if (skipping) {
        // a skipped word is in no N-gram, so neither it nor the words below it hang anywhere: the
        // words below are connected to those above only through it
        for (std::size_t i = nodes.size() - 1; i >= 1; --i) {
            const std::size_t parent = nodes[i].parent;
            const bool cut =
                parent != 0 && parent < nodes.size() && range.first[static_cast<std::ptrdiff_t>(parent - 1)].skipped;
            if (cut || range.first[static_cast<std::ptrdiff_t>(i - 1)].skipped) nodes[i].parent = 0;
        }
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const std::size_t parent = nodes[i].parent;
        if (parent < nodes.size()) nodes[parent].children.insert(i);
    }
}

Buffer::const_iterator _extract_ngram(Buffer::const_iterator first, const Subtree& orders, MemberList& members) {
    Buffer::const_iterator head = first;
    for (const std::size_t order : orders) {
        const Buffer::const_iterator word = first + static_cast<std::ptrdiff_t>(order - 1);
        // n is at most 7: a linear scan of the sorted orders beats a binary search
        unsigned char parent = 0;
        for (std::size_t j = 0; j < orders.size(); ++j)
            if (orders[j] == word->parent) {
                parent = static_cast<unsigned char>(j + 1);
                break;
            }
        if (parent == 0) head = word;
        members.emplace_back(parent, word);
    }
    return head;
}

const std::vector<std::string>& _filter_tags(const MemberList& members, std::uint8_t type, const TagStore& tag_store,
                                             std::vector<std::string>& tags) {
    const std::size_t n = members.size();
    if (tags.size() != n) tags.assign(n, std::string());
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t bit = n - 1 - k;
        if ((static_cast<unsigned>(type) >> bit) & 1u)
            tags[bit].assign(tag_store.get(members[k].second->tag));
        else
            tags[bit].clear();
    }
    return tags;
}

NGram* _store_ngram(const MemberList& members, std::uint8_t type, const ExtractionTarget& target,
                    ExtractionScratch& scratch) {
    NGramStore& store = target.ngrams;
    const NGramLayout& layout = store.layout();
    MultiRulesFilter& filter = target.morphologic_filter;
    if (type != 0 && filter.is_on()) {
        // only the full N-gram counts towards the rule statistics
        if (!filter.match(_filter_tags(members, type, target.strings.tags, scratch.filter_tags),
                          type == layout.full_type))
            return nullptr;
    }
    if (scratch.record.size() < layout.record_space()) scratch.record.resize(layout.record_space());
    const auto [stored, inserted] = store.insert(new (scratch.record.data()) NGram(members, type, layout));
    if (!inserted) store.inc(*stored);
    return stored;
}

void _context_window(const MemberList& members, const Buffer::Range& range, const ExtractionTarget& target,
                     ContextWindowWords& window, std::string& tag) {
    if (!window.taken || window.range != range) {
        UniRulesFilter& filter = target.context_filter;
        const bool filtering = filter.is_on();
        window.parts.clear();
        window.part_of_word.clear();
        for (auto word = range.first; word != range.second; ++word) {
            std::int32_t index = -1;
            if (!word->skipped) {
                if (filtering) tag.assign(target.strings.tags.get(word->tag));
                if (!filtering || filter.match(tag, false)) {
                    index = static_cast<std::int32_t>(window.parts.size());
                    window.parts.push_back(PartOfContext(target.ngrams.context_word(*word), false));
                }
            }
            window.part_of_word.push_back(index);
        }
        window.range = range;
        window.taken = true;
    }
    // members are told apart by their place in the buffer, not by what they hold
    const std::size_t n = members.size();
    const auto words = static_cast<std::ptrdiff_t>(window.part_of_word.size());
    window.member_bits.assign(window.parts.size(), 0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::ptrdiff_t offset = members[k].second - range.first;
        if (offset < 0 || offset >= words) continue;
        const std::int32_t index = window.part_of_word[static_cast<std::size_t>(offset)];
        if (index >= 0)
            window.member_bits[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(1u << (n - 1 - k));
    }
}

void _store_wide_context(NGramStore& store, NGram* gram, const ContextWindowWords& window,
                         std::vector<PartOfContext>& parts) {
    const std::uint8_t type = gram->type();
    // every word written, the kept ones advancing the end: no branch on what the type selects
    const std::size_t words = window.parts.size();
    if (parts.size() < words) parts.resize(words);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < words; ++i) {
        parts[kept] = window.parts[i];
        kept += (type & window.member_bits[i]) == 0;
    }
    store.add_to_context(*gram, std::span<const PartOfContext>(parts.data(), kept));
}

namespace {

// Starts loading the store slots, then the likely records, of every type of one extracted
// N-gram before any of them is looked up: the lookups are independent, so their cache misses
// overlap instead of following one another.
void _warm_lookups(const MemberList& members, const NGramStore& store, ExtractionScratch& scratch) {
    if constexpr (!NGramStore::warms_lookups) return;
    const NGramLayout& layout = store.layout();
    const unsigned full = layout.full_type;
    if (store._tables.size() <= full) return;
    const std::size_t size = layout.record_space();
    std::vector<char>& space = scratch.records;
    std::vector<std::uint64_t>& digests = scratch.digests;
    if (space.size() < (full + 1) * size) space.resize((full + 1) * size);
    if (digests.size() < full + 1) digests.resize(full + 1);
    for (unsigned t = 1; t <= full; ++t) {
        const NGram* token = new (space.data() + t * size) NGram(members, static_cast<std::uint8_t>(t), layout);
        digests[t] = store.digest(token);
        store.prefetch_slot(static_cast<std::uint8_t>(t), digests[t]);
    }
    for (unsigned t = 1; t <= full; ++t) store.prefetch_record(static_cast<std::uint8_t>(t), digests[t]);
}

}  // namespace

void _offer_example(const MemberList& members, const NGram* record, const ExtractionTarget& target,
                    ExtractionScratch& scratch) {
    if (record == nullptr) {
        const NGramLayout& layout = target.ngrams.layout();
        if (scratch.example_record.size() < layout.record_space()) scratch.example_record.resize(layout.record_space());
        // the record the store counts, so that the positions follow its member order
        record = new (scratch.example_record.data()) NGram(members, layout.full_type, layout);
    }
    if (target.example_selection != nullptr && !target.example_selection->accepts(*record)) return;
    scratch.positions.resize(members.size());
    for (std::size_t k = 0; k < members.size(); ++k) scratch.positions[k] = members[k].second->order;
    target.examples->offer(*record, scratch.positions.data());
}

bool _store_raw_ngram(const MemberList& members, const Buffer& buffer, DataFileStats& stats,
                      Buffer::const_iterator head, const ExtractionTarget& target, ContextWindow::Mode mode,
                      ExtractionScratch& scratch) {
    NGramStore& store = target.ngrams;
    const NGramLayout& layout = store.layout();
    const unsigned full = layout.full_type;
    const bool tracing = layout.context_tracing;
    if (store.counts_full_only() && !tracing) {
        // one count per extraction: the sub-N-grams are derived from the full N-grams later
        FullNGramBatch single;
        const bool accepted = single.add(members, target, scratch);
        single.store(target.ngrams, stats);
        return accepted;
    }
    _warm_lookups(members, store, scratch);
    // the stored N-grams of the types from 1 up, which get context words once all are counted
    std::vector<NGram*>& traced = scratch.traced;
    traced.clear();
    bool accepted = false;
    for (unsigned t = 0; t <= full; ++t) {
        NGram* gram = _store_ngram(members, static_cast<std::uint8_t>(t), target, scratch);
        if (t == full) {
            ++stats.extracted;
            if (gram == nullptr) {
                ++stats.filtered;
                continue;
            }
            ++stats.passed;
            accepted = true;
        } else if (gram == nullptr) {
            continue;
        }
        if (tracing && t != 0) traced.push_back(gram);
    }
    if (traced.empty()) return accepted;

    ContextWindowWords& window = scratch.window;
    const Buffer::Range range = mode == ContextWindow::words ? buffer.context_range(head, head) : buffer.range();
    _context_window(members, range, target, window, scratch.tag);
    // The lists lie far apart in memory: the loads of all of them, then of the slots the words
    // go to, are started before the first word is counted, so that their misses overlap.
    for (const NGram* gram : traced) gram->prefetch_context_list(layout);
    for (const NGram* gram : traced) gram->prefetch_context(layout, window.parts);
    for (NGram* gram : traced) {
        _store_wide_context(store, gram, window, scratch.parts);
        if (gram->type() == full) {
            // the words right next to the N-gram, inside its own sentence, passing over skipped ones
            const Buffer::Range sentence = buffer.current();
            // the members' span in the sentence, whatever their order
            Buffer::const_iterator leftmost = members.front().second;
            Buffer::const_iterator rightmost = members.back().second;
            for (const auto& member : members) {
                if (member.second < leftmost) leftmost = member.second;
                if (rightmost < member.second) rightmost = member.second;
            }
            Buffer::const_iterator before = leftmost;
            do {
                if (before == sentence.first) break;
                --before;
            } while (before->skipped);
            Buffer::const_iterator after = std::next(rightmost);
            while (after != sentence.second && after->skipped) ++after;
            if (before != leftmost && !before->skipped)
                store.add_to_context(*gram, PartOfContext(store.context_word(*before), true));
            if (after != sentence.second) store.add_to_context(*gram, PartOfContext(store.context_word(*after), true));
        }
    }
    return accepted;
}

std::size_t extract(std::istream& datafile, DataFileStats& stats, const ExtractionTarget& target,
                    const ContextWindow& window, const ReadOptions& read) {
    StreamInput input(datafile, DatafileFormat::dep, read);
    return extract(input, stats, target, window);
}

namespace {

// Starts the counting thread, or none when the system has no thread to give: counting on the
// caller's thread gives the same counts.
void _start_counting_thread(std::optional<OrderedCountingThread>& counting, NGramStore& store) {
    try {
        counting.emplace(store);
    } catch (const std::system_error&) {
        counting.reset();
    }
}

// Under a tight limit on the address space (ulimit -v) what each reading thread reserves (its
// stack, its allocator's arena, its chunks in flight) could end a run that one reader finishes:
// reading then stays on one thread.
bool _address_space_limited(unsigned threads) {
    constexpr rlim_t per_thread = rlim_t{256} << 20;
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           limit.rlim_cur / per_thread < threads;
}

}  // namespace

bool reads_in_chunks(const ExtractionTarget& target, unsigned threads) {
    // counting full N-grams alone, chunks are read on threads of their own (not in the build of
    // the 32-bit store, which keeps reading on one thread)
    const bool batched = target.ngrams.counts_full_only() && !target.ngrams.layout().context_tracing;
    return batched && threads > 1 && chunked_reading && !_address_space_limited(threads);
}

std::size_t extract(DatafileInput& input, DataFileStats& stats, const ExtractionTarget& target,
                    const ContextWindow& window, unsigned threads) {
    // a datafile read ahead was started then
    const std::optional<std::streamoff> started =
        target.read_ahead != nullptr ? target.read_ahead->started(input) : std::nullopt;
    const std::streamoff size = started ? *started : input.start(target.strings);
    // standard input has no size to show a bar for, and that is no fault
    std::optional<boost::progress_display> bar;
    if (size >= 0 || input.sized())
        bar.emplace(size < 0 ? 0UL : static_cast<unsigned long>(size), notifier::progress.stream(), "", "", "");
    bool bar_on = size >= 0;
    if (!bar_on && input.sized())
        notifier::error.warning("Progress bar initialization failed! Going on without progress bar display...");

    const NGramLayout& layout = target.ngrams.layout();
    NTreeNodes nodes(1, NTreeNode{0, 0, {}});
    SubtreeMap result;
    MemberList members;
    members.reserve(layout.n);

    const bool batched = target.ngrams.counts_full_only() && !layout.context_tracing;
    if (reads_in_chunks(target, threads)) return extract_in_chunks(input, stats, target, threads, bar, bar_on);

    ExampleTracker* examples = target.examples != nullptr && target.examples->on() ? target.examples : nullptr;
    if (examples != nullptr) input.reader().keep_details();
    Buffer buffer(input.reader(), window.mode, window.radius);
    if (buffer.empty()) return 0;

    FullNGramBatch batch;
    // with more threads, the full N-grams are counted by the run's counter, or else on a thread
    // of their own, while reading goes on
    std::optional<OrderedCountingThread> own_counting;
    BatchCounter* counting = nullptr;
    if (batched && target.counting != nullptr) {
        counting = target.counting;
    } else if (batched && threads > 1) {
        _start_counting_thread(own_counting, target.ngrams);
        if (own_counting) counting = &*own_counting;
    }
    const std::size_t counted_before = counting != nullptr ? counting->counted() : 0;
    // the bar steps of the sentences read but not yet counted, and the number shown
    std::deque<BarStep> steps;
    std::size_t shown = 0;
    auto show_counted = [&] {
        for (const std::size_t counted = counting->counted() - counted_before; shown < counted; ++shown) {
            show_bar_step(steps.front(), bar);
            steps.pop_front();
        }
    };
    // counts what was handed over; the worker's failure, if any, is the one to report
    auto drain = [&] {
        const std::exception_ptr failure = counting->drain(stats);
        show_counted();
        if (failure) std::rethrow_exception(failure);
    };
    ExtractionScratch scratch;
    const std::size_t n = std::max<std::size_t>(layout.n, 2);
    SumDecompositions decompositions(n - 1, 2 * n);
    const bool tree_order = target.order == MemberOrder::tree;
    CanonicalOrder canonical(target.strings);
    std::streamoff previous = 0;
    std::size_t sentences_read = 0;
    try {
        do {
            // a request to stop is seen within a few thousand sentences
            if ((++sentences_read & 1023) == 0) check_cancel();
            const Buffer::Range sentence = buffer.current();
            _build_tree(sentence, nodes);
            extract_subtrees(nodes, layout.n, result, decompositions);
            if (tree_order) canonical.start_sentence(sentence);
            if (examples != nullptr)
                examples->begin_sentence(*buffer.current_details(),
                                         static_cast<std::uint32_t>(sentence.second - sentence.first));
            if (batched) {
                FullNGramBatch& filling = counting ? counting->filling() : batch;
                for (const auto& entry : result) {
                    _extract_ngram(sentence.first, entry.second, members);
                    if (tree_order) canonical.apply(members);
                    const bool accepted = filling.add(members, target, scratch);
                    if (examples != nullptr && accepted)
                        _offer_example(members, &filling.last(layout), target, scratch);
                    members.clear();
                }
                if (!counting) {
                    filling.store(target.ngrams, stats);
                } else {
                    filling.end_sentence();
                    if (!counting->hand_over()) break;
                }
            } else {
                for (const auto& entry : result) {
                    const Buffer::const_iterator head = _extract_ngram(sentence.first, entry.second, members);
                    if (tree_order) canonical.apply(members);
                    const bool accepted = _store_raw_ngram(members, buffer, stats, head, target, window.mode, scratch);
                    if (examples != nullptr && accepted) _offer_example(members, nullptr, target, scratch);
                    members.clear();
                }
            }

            if (examples != nullptr) examples->end_sentence();

            BarStep step;
            if (bar_on) {
                if (input.at_end()) {
                    step.kind = BarStep::complete;
                    bar_on = false;
                } else {
                    const std::streamoff position = input.position();
                    if (position < 0) {
                        if (counting)
                            step.kind = BarStep::failed;
                        else
                            notifier::progress.info("\n");
                        notifier::error.warning("Progress bar update failed! Stopping progress bar display...");
                        bar_on = false;
                    } else if (position > previous) {
                        step = {BarStep::advance, static_cast<unsigned long>(position - previous)};
                        previous = position;
                    }
                }
            }
            if (counting) {
                steps.push_back(step);
                show_counted();
            } else {
                show_bar_step(step, bar);
            }

            nodes.resize(1);
            nodes[0].children.clear();
            result.clear();
            scratch.window.forget();
        } while (buffer.next());
    } catch (...) {
        // what was read before the failure is counted first, as on one thread
        if (counting) drain();
        throw;
    }
    if (counting) drain();

    const DataFileStats& read = buffer.stats();
    stats.words += read.words;
    stats.sentences += read.sentences;
    stats.extracted += read.extracted;
    stats.passed += read.passed;
    stats.filtered += read.filtered;
    return input.bytes();
}

}  // namespace dgx
