// Writing a count file, streamed from the run's state (nothing is copied first).
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/counting_description.h"
#include "run/count_file.h"
#include "util/checked_stream.h"

namespace dgx {

namespace {

// Serializes a run's counting state into one byte sequence whose layout is simply the order of the
// writer calls. save_counts emits the format header, the settings description, the string stores,
// the statistics and then the N-gram records up to an end marker; it hands over to _examples last,
// and only when example tracking is on. All helpers share one CheckedWriter, so moving, adding or
// dropping a call changes the format for whatever reads it back. Lemma and tag fields change width
// with the member layout.
void _filter_counts(CheckedWriter& out, const Filter::Stats& stats) {
    // No length goes out here. The only count is the number of rules save_counts writes once, so
    // each list needs one entry per rule.
    for (const unsigned long count : stats.rule_counts) out.varint(count);
}

// The example candidates: the datafiles, the sentences they point to, and each tracked N-gram's
// members with its candidates in rank order.
void _examples(CheckedWriter& out, const ExampleTracker& tracker) {
    out.varint(tracker.datafiles());
    for (std::uint32_t d = 0; d < tracker.datafiles(); ++d) out.text(tracker.datafile(d));
    // the sentences in use, numbered in the order first met below
    std::unordered_map<std::uint32_t, std::uint32_t> numbers;
    std::vector<std::uint32_t> order;
    // emplace succeeds only for a sentence not met before, and its number is taken before the
    // push, so it equals the sentence's place in order. Candidates in sentences 7, 3, 7 give 7
    // number 0, 3 number 1, and order {7, 3}.
    tracker.for_each([&](std::string_view, std::span<const ExampleTracker::Candidate> candidates) {
        for (const ExampleTracker::Candidate& candidate : candidates)
            if (numbers.emplace(candidate.sentence, static_cast<std::uint32_t>(order.size())).second)
                order.push_back(candidate.sentence);
    });
    out.varint(tracker.next_ordinal());
    out.varint(order.size());
    for (const std::uint32_t index : order) {
        const ExampleTracker::Sentence& sentence = tracker.sentence(index);
        out.varint(sentence.datafile);
        out.varint(sentence.number);
        out.varint(sentence.ordinal);
        out.varint(sentence.words);
        out.text(sentence.details.forms);
        out.text(sentence.details.sent_id);
        out.u8(sentence.details.has_text ? 1 : 0);
        out.text(sentence.details.text);
    }
    out.varint(tracker.tracked());
    // This second walk meets the same candidates as the first, so numbers.at finds each sentence;
    // the tracker must not change in between.
    tracker.for_each([&](std::string_view key, std::span<const ExampleTracker::Candidate> candidates) {
        // the members as the records spell them, in either layout
        const std::size_t size = tracker.member_size();
        for (std::size_t k = 0; k < key.size() / size; ++k) {
            // Zeroed first because a narrow key fills only the leading bytes. Copying also avoids
            // reading a member in place from key bytes that may not be aligned for it.
            NGram::WideMember member{};
            std::memcpy(&member, key.data() + k * size, size);
            if (size == NGramLayout::wide_member_size) {
                // The high part goes above the low 24 bits: lemma_high 1 with low lemma 5 gives
                // 16777221.
                out.u32(member.low.lemma() | static_cast<std::uint32_t>(member.lemma_high) << 24);
                out.u16(static_cast<std::uint16_t>(member.low.tag() | member.tag_high << 8));
            } else {
                out.u32(member.low.tagged_lemma.value);
            }
            out.u8(member.low.parent_position);
            out.u8(member.low.dependency_code);
        }
        out.varint(candidates.size());
        for (const ExampleTracker::Candidate& candidate : candidates) {
            out.varint(numbers.at(candidate.sentence));
            // The positions carry no length of their own; there are n of them for each candidate.
            for (std::size_t k = 0; k < tracker.n(); ++k) out.varint(candidate.positions[k]);
        }
    });
}

}  // namespace

bool save_counts(std::ostream& stream, const Settings& settings, const RunState& run) {
    CheckedWriter out(stream);
    out.bytes(count_file::magic, sizeof count_file::magic);
    out.u32(count_file::format_version);
    out.text(DEPGRAM_VERSION);
    out.text(describe_counting(settings.counting));

    // the string stores in first-seen order: indices in the records refer to them
    out.varint(run.strings.lemmas.size());
    // The index is not written: a string's place in the list is its index, so the loop must start
    // at 0 and skip nothing.
    for (unsigned long i = 0; i < run.strings.lemmas.size(); ++i)
        out.text(run.strings.lemmas.view(static_cast<unsigned int>(i)));
    out.varint(run.strings.tags.size());
    for (unsigned long i = 0; i < run.strings.tags.size(); ++i)
        out.text(run.strings.tags.view(static_cast<std::uint16_t>(i)));

    out.varint(run.ngrams.frequency(*run.ngrams.header()));
    out.varint(run.overall_stats.size());
    for (const NamedDataFileStats& stats : run.overall_stats) {
        out.text(stats.name);
        for (const std::size_t value : {stats.words, stats.sentences, stats.extracted, stats.passed, stats.filtered})
            out.varint(value);
    }
    const MultiRulesFilter& filter = run.morphologic_filter;
    out.varint(filter.rules.size());
    _filter_counts(out, filter.run_stats);
    out.varint(run.morphologic_filter_file_stats.size());
    for (const auto& [path, stats] : run.morphologic_filter_file_stats) {
        out.text(path);
        _filter_counts(out, stats);
    }

    const NGramStore& store = run.ngrams;
    const NGramLayout& layout = store.layout();
    const bool tracing = layout.context_tracing;
    std::vector<PartOfContext> parts;
    store.for_each_record([&](const NGram& record, bool accepted) {
        // Type and rejection share one byte, so the flag must not overlap the type bits, and no
        // such byte may equal the end marker.
        out.u8(static_cast<std::uint8_t>(record.type() | (accepted ? 0 : count_file::rejected_flag)));
        for (std::size_t k = 0; k < record.members_count(); ++k) {
            const NGram::Member& member = record.member(k, layout);
            if (layout.wide) {
                out.u32(record.lemma(k, layout));
                out.u16(record.tag(k, layout));
            } else {
                out.u32(member.tagged_lemma.value);
            }
            out.u8(member.parent_position);
            out.u8(member.dependency_code);
        }
        out.varint(store.frequency(record));
        // Leaves only the callback: without context tracing a record ends at its frequency.
        if (!tracing) return;
        store.context_by_last_change(record, parts);
        out.varint(parts.size());
        for (const PartOfContext& part : parts) {
            if (layout.wide) {
                out.u32(store.context_words().lemma(part.tagged_lemma));
                out.u16(store.context_words().tag(part.tagged_lemma));
            } else {
                out.u32(part.tagged_lemma.value);
            }
            // The lowest bit holds narrow and the rest the count: 5 becomes 11 when narrow, 10
            // otherwise. Widening to 64 bits first keeps the shift from losing a 32-bit count's
            // top bit.
            out.varint((std::uint64_t{part.count()} << 1) | (part.narrow() ? 1u : 0u));
        }
    });
    // The number of records is not written ahead of them, so this byte is what ends the list.
    out.u8(count_file::end_of_records);
    if (run.examples.on()) _examples(out, run.examples);
    out.finish();
    // Asked after finish, so that a failure there counts too.
    return out.good();
}

}  // namespace dgx
