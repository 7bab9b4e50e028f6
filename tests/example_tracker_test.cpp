// The example tracker's choice (rank, one per sentence, the best K) and the KWIC line made
// from what it keeps.
#include "store/example_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/ngram_test_util.h"
#include "write/examples_writer.h"

namespace {

using dgx::ExampleTracker;

// The ordinal orders sentences as the corpus does: datafile, then number.
ExampleTracker::Candidate candidate(std::uint32_t datafile, std::uint32_t number, std::uint16_t words) {
    // With these numbers, (1, 9) gets ordinal 1009 and (0, 1) gets 1, so the datafile outweighs
    // the sentence number as long as numbers stay below 1000.
    return {datafile * 1000 + number, 0, words, {}};
}

// In most pairs a weaker criterion favours the loser, so a pair passes only if the criteria are
// applied in the right order. For example, 6 words in sentence (1, 9) must beat 5 words in (0, 1),
// although the latter is both shorter and earlier. The pairs 25/26 and 6/5 fix the two ends of the
// good range.
TEST(ExampleTracker, RanksGoodLengthThenShorterThenEarlier) {
    struct Case {
        ExampleTracker::Candidate before, after;
    };
    const Case cases[] = {
        {candidate(1, 9, 25), candidate(0, 1, 26)},  // good length first
        {candidate(1, 9, 6), candidate(0, 1, 5)},
        {candidate(0, 1, 5), candidate(0, 1, 26)},  // among the others too, shorter first
        {candidate(0, 9, 7), candidate(0, 1, 8)},   // shorter first
        {candidate(0, 9, 7), candidate(1, 1, 7)},   // earlier datafile
        {candidate(2, 3, 7), candidate(2, 4, 7)},   // earlier sentence
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ExampleTracker::ranks_before(c.before, c.after)) << c.before.words << " " << c.after.words;
        // The ranking must be strict in one direction; an order that answered true both ways would
        // pass the first check alone.
        EXPECT_FALSE(ExampleTracker::ranks_before(c.after, c.before));
    }
}

// Sentences of the given lengths, numbered from 1, each offering the N-gram at (1, 2) and,
// when twice is set, again at (2, 3).
std::vector<std::uint32_t> kept(const std::vector<std::uint32_t>& lengths, unsigned per_row, bool twice,
                                std::size_t* sentences_kept = nullptr) {
    const dgx::NGramLayout layout(2, false);
    ExampleTracker tracker(2, per_row);
    tracker.add_datafile("f");
    std::vector<char> space(layout.record_space());
    const dgx::NGram::Member members[2] = {};
    // The record is built in place inside space, whose size comes from the layout, so space has to
    // outlive each use of the record.
    const dgx::NGram* record = new (space.data()) dgx::NGram(layout.full_type, members, layout);
    dgx::SentenceDetails details;
    for (std::uint32_t s = 0; s < lengths.size(); ++s) {
        details.number = s + 1;
        // The forms are filler: only their count matters here, and it matches the word count given
        // to begin_sentence.
        details.forms.assign(lengths[s], 'w');
        tracker.begin_sentence(details, lengths[s]);
        const std::uint16_t first[2] = {1, 2}, second[2] = {2, 3};
        tracker.offer(*record, first);
        // The same N-gram in the same sentence must neither add a second candidate nor replace the
        // positions of the first, which the check for position 1 below confirms.
        if (twice) tracker.offer(*record, second);
        tracker.end_sentence();
    }
    std::vector<std::uint32_t> numbers;
    // The numbers are collected in the order best returns them, so callers compare the ranking as
    // well as the selection.
    for (const ExampleTracker::Candidate& c : tracker.best(*record)) {
        const ExampleTracker::Sentence& sentence = tracker.sentence(c.sentence);
        numbers.push_back(sentence.number);
        EXPECT_EQ(c.positions[0], 1u) << "the first occurrence in a sentence stays";
        EXPECT_EQ(sentence.details.number, sentence.number);
        EXPECT_EQ(c.ordinal, sentence.ordinal);
        EXPECT_EQ(c.words, sentence.words);
    }
    if (sentences_kept != nullptr) *sentences_kept = tracker.sentences_kept();
    return numbers;
}

// For lengths 30, 10, 4, 12, 10 the good ones are sentences 2, 5 and 4: the two of 10 words come
// first, the earlier one leading, then the one of 12. Sentences 3 (4 words) and 1 (30 words)
// follow only when K leaves room. With 3, 40, 5 none is good, so the shorter two win.
TEST(ExampleTracker, KeepsTheBestOnePerSentence) {
    struct Case {
        std::vector<std::uint32_t> lengths;
        unsigned per_row;
        std::vector<std::uint32_t> numbers;
    };
    const Case cases[] = {
        {{30, 10, 4, 12, 10}, 2, {2, 5}},
        {{30, 10, 4, 12, 10}, 3, {2, 5, 4}},
        {{30, 10, 4, 12, 10}, 10, {2, 5, 4, 3, 1}},
        {{3, 40, 5}, 2, {1, 3}},
        {{8}, 1, {1}},
    };
    for (const Case& c : cases)
        for (const bool twice : {false, true}) {
            std::size_t sentences = 0;
            // The expected numbers are the same for both values of twice, since repeats within a
            // sentence must not change the result.
            EXPECT_EQ(kept(c.lengths, c.per_row, twice, &sentences), c.numbers);
            // a sentence no candidate points to is given up
            EXPECT_EQ(sentences, c.numbers.size());
        }
}

// Many N-grams over sentences of scattered lengths, offered in every order the lists can change
// in (after the last, before it, into a full list, twice in a sentence), against the best K
// taken from all occurrences sorted by the rule.
TEST(ExampleTracker, KeepsTheBestKOfEveryNGramAsASortOfAllOccurrences) {
    const dgx::NGramLayout layout(2, false);
    for (const unsigned per_row : {1u, 2u, 3u, 7u}) {
        ExampleTracker tracker(2, per_row);
        tracker.add_datafile("f");
        constexpr unsigned ngrams = 5;
        std::vector<std::vector<char>> spaces(ngrams, std::vector<char>(layout.record_space()));
        std::vector<const dgx::NGram*> records;
        for (unsigned g = 0; g < ngrams; ++g) {
            dgx::NGram::Member members[2] = {};
            // A different dependency code per record makes these five distinct N-grams; otherwise
            // their members would be identical.
            members[0].dependency_code = static_cast<std::uint8_t>(g + 1);
            records.push_back(new (spaces[g].data()) dgx::NGram(layout.full_type, members, layout));
        }
        // per N-gram: (words, sentence number) of every sentence offering it
        std::vector<std::set<std::pair<std::uint32_t, std::uint32_t>>> occurrences(ngrams);
        // The fixed seed is set anew for each K, so every run is repeatable and each K sees the
        // same sentences and offers.
        std::uint32_t state = 12345;
        auto next = [&](std::uint32_t below) {
            state = state * 1103515245u + 12345u;
            // The high bits are used because the low bits of a generator modulo 2^32 repeat after
            // short periods.
            return (state >> 16) % below;
        };
        dgx::SentenceDetails details;
        for (std::uint32_t s = 1; s <= 400; ++s) {
            // Lengths run from 1 to 40, so they fall on both sides of the good range.
            const std::uint32_t words = 1 + next(40);
            details.number = s;
            details.forms.assign(words, 'w');
            tracker.begin_sentence(details, words);
            // Each sentence makes zero to three offers, and g may come up again, which gives the
            // repeated offer within one sentence.
            for (unsigned k = next(4); k-- > 0;) {
                const unsigned g = next(ngrams);
                const std::uint16_t positions[2] = {static_cast<std::uint16_t>(k + 1), 1};
                tracker.offer(*records[g], positions);
                // The set keeps one entry for a repeated offer, matching the rule of one candidate
                // per sentence.
                occurrences[g].insert({words, s});
            }
            tracker.end_sentence();
        }
        std::set<std::uint32_t> chosen_sentences;
        for (unsigned g = 0; g < ngrams; ++g) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> all(occurrences[g].begin(), occurrences[g].end());
            // The rule is written out here independently of ranks_before, so a mistake there
            // cannot also slip into the expected result.
            const auto good = [](std::uint32_t words) { return words >= 6 && words <= 25; };
            std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
                if (good(a.first) != good(b.first)) return good(a.first);
                // Pairs compare by words and then by sentence number, which is shorter first, then
                // earlier.
                return a < b;
            });
            std::vector<std::uint32_t> expected;
            for (std::size_t i = 0; i < all.size() && i < per_row; ++i) expected.push_back(all[i].second);
            std::vector<std::uint32_t> got;
            for (const ExampleTracker::Candidate& c : tracker.best(*records[g])) {
                got.push_back(tracker.sentence(c.sentence).number);
                // Several N-grams may choose the same sentence, so the set counts it once; the
                // tracker's total must equal this union, not the sum of the list lengths.
                chosen_sentences.insert(c.sentence);
            }
            EXPECT_EQ(got, expected) << "K " << per_row << ", N-gram " << g;
        }
        EXPECT_EQ(tracker.sentences_kept(), chosen_sentences.size()) << "K " << per_row;
        // the count files' view lists the same candidates in the same order
        std::map<std::string, unsigned> by_key;
        // Keys are copied into strings to map each one back to its record, as for_each hands out
        // only the key.
        for (unsigned g = 0; g < ngrams; ++g) by_key[std::string(tracker.key_of(*records[g]))] = g;
        std::size_t visited = 0;
        tracker.for_each([&](std::string_view key, std::span<const ExampleTracker::Candidate> candidates) {
            // A failed ASSERT leaves only this lambda, not the test, and the visit then goes
            // uncounted.
            ASSERT_EQ(by_key.count(std::string(key)), 1u);
            const std::vector<ExampleTracker::Candidate> best = tracker.best(*records[by_key[std::string(key)]]);
            ASSERT_EQ(candidates.size(), best.size());
            for (std::size_t i = 0; i < best.size(); ++i) EXPECT_EQ(candidates[i].ordinal, best[i].ordinal);
            ++visited;
        });
        EXPECT_EQ(visited, tracker.tracked());
    }
}

// Builds a sentence of the words w1, w2 and so on, so expected text shows positions directly. The
// strings are static and all in place before forms is filled, so they do not move and they outlast
// the return; the next call clears them, so use one Example before making another.
dgx::Example example(std::size_t words, std::vector<std::uint16_t> positions) {
    dgx::Example e;
    static std::vector<std::string> names;
    names.clear();
    for (std::size_t k = 1; k <= words; ++k) names.push_back(std::string("w").append(std::to_string(k)));
    for (const std::string& name : names) e.forms.push_back(name);
    e.positions = std::move(positions);
    return e;
}

// Positions count from 1. With 20 words and positions 10 and 12, the span is w10 to w12, with w11
// inside it unmarked, and the sides are w2 to w9 and w13 to w20. Positions given out of order
// yield the same line, and a side is cut short or empty at the sentence's edge.
TEST(Kwic, SpanMarkedWithEightWordsEitherSide) {
    struct Case {
        std::size_t words;
        std::vector<std::uint16_t> positions;
        std::string left, kwic, right;
    };
    const Case cases[] = {
        {20, {10, 12}, "w2 w3 w4 w5 w6 w7 w8 w9", "[[w10]] w11 [[w12]]", "w13 w14 w15 w16 w17 w18 w19 w20"},
        {20, {12, 10}, "w2 w3 w4 w5 w6 w7 w8 w9", "[[w10]] w11 [[w12]]", "w13 w14 w15 w16 w17 w18 w19 w20"},
        {3, {1, 3}, "", "[[w1]] w2 [[w3]]", ""},
        {22, {3, 1, 2}, "", "[[w1]] [[w2]] [[w3]]", "w4 w5 w6 w7 w8 w9 w10 w11"},
        {12, {12, 11}, "w3 w4 w5 w6 w7 w8 w9 w10", "[[w11]] [[w12]]", ""},
    };
    for (const Case& c : cases) {
        const dgx::KwicLine line = dgx::kwic_of(example(c.words, c.positions));
        EXPECT_EQ(line.left, c.left);
        EXPECT_EQ(line.kwic, c.kwic);
        EXPECT_EQ(line.right, c.right);
    }
}

}  // namespace
