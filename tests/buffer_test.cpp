/*
 * Feeds small in-memory datafiles through a Parser into a Buffer and steps over the sentences with
 * next(), comparing the current sentence, the window kept around it and the words around a match
 * with expected values. Each generated lemma carries its sentence and word number, so a range of
 * words can be turned back into the sentences it covers. The early tests use windows worked out by
 * hand; the last one recomputes the window bounds from the sentence lengths alone and compares
 * them over random files.
 */
#include "read/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture_stderr.h"
#include "support/test_strings.h"

namespace {

using dgx::Buffer;
using dgx::ContextWindow;
using dgx::Parser;

// A datafile of sentences with the given lengths; word w of sentence s has the lemma "s.w".
std::string datafile(const std::vector<unsigned>& lengths) {
    std::string s;
    for (unsigned i = 0; i < lengths.size(); ++i) {
        // The lengths {2, 1} give the lemmas 1.1 and 1.2, an empty line, 2.1 and another empty
        // line; word positions restart at 1 in each sentence.
        for (unsigned w = 1; w <= lengths[i]; ++w)
            s += std::to_string(w) + " f " + std::to_string(i + 1) + "." + std::to_string(w) + " N 0 Atr\n";
        s += "\n";
    }
    return s;
}

// std::stoul stops at the dot, so "12.3" gives 12. A lemma that does not start with a number, like
// the "x" used further down, would make it throw.
unsigned sentence_of(const dgx::Word& w) {
    return static_cast<unsigned>(std::stoul(dgx_test::strings().lemmas.get(w.lemma)));
}

// The sentence numbers that a range covers, each once, in order; "3.1 3.2 4.1" gives {3, 4}.
std::vector<unsigned> sentences_in(Buffer::Range r) {
    std::vector<unsigned> out;
    // Only neighbours are compared, so two adjacent sentences with the same number would merge
    // into one entry.
    for (auto it = r.first; it != r.second; ++it)
        if (out.empty() || out.back() != sentence_of(*it)) out.push_back(sentence_of(*it));
    return out;
}

std::string lemmas_in(Buffer::Range r) {
    std::string out;
    for (auto it = r.first; it != r.second; ++it) {
        if (!out.empty()) out += ' ';
        out += dgx_test::strings().lemmas.get(it->lemma);
    }
    return out;
}

// Both ends are included: span(4, 5) is {4, 5}, and a first above last gives an empty vector.
std::vector<unsigned> span(unsigned first, unsigned last) {
    std::vector<unsigned> v;
    for (unsigned i = first; i <= last; ++i) v.push_back(i);
    return v;
}

TEST(Buffer, EmptyDatafile) {
    // Empty lines alone make no sentence, so both texts must behave alike.
    for (const char* text : {"", "\n\n\n"}) {
        std::istringstream in(text);
        Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
        Buffer buffer(parser, ContextWindow::sentences, 2);
        EXPECT_TRUE(buffer.empty());
        EXPECT_FALSE(buffer.next());
        EXPECT_EQ(buffer.stats().words, 0u);
        EXPECT_EQ(buffer.stats().sentences, 0u);
    }
}

TEST(Buffer, OneSentence) {
    for (auto mode : {ContextWindow::sentences, ContextWindow::words}) {
        std::istringstream in(datafile({3}));
        Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
        Buffer buffer(parser, mode, 1);
        ASSERT_FALSE(buffer.empty());
        EXPECT_EQ(lemmas_in(buffer.current()), "1.1 1.2 1.3");
        EXPECT_FALSE(buffer.next());
        EXPECT_EQ(buffer.stats().words, 3u);
        EXPECT_EQ(buffer.stats().sentences, 1u);
    }
}

TEST(Buffer, SentencesRadiusTwoOverFiveSentences) {
    std::istringstream in(datafile({2, 1, 3, 1, 2}));
    Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
    Buffer buffer(parser, ContextWindow::sentences, 2);
    // With radius 2 the window runs from the current sentence to two after it and holds none
    // before it; from sentence 4 on, the end of the file cuts it short.
    const std::vector<std::vector<unsigned>> windows = {span(1, 3), span(2, 4), span(3, 5), span(4, 5), span(5, 5)};
    for (unsigned i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        // Construction already makes the first sentence current, so next() is called only from the
        // second one on.
        if (i > 0) {
            ASSERT_TRUE(buffer.next());
        }
        EXPECT_EQ(sentences_in(buffer.current()), std::vector<unsigned>{i + 1});
        EXPECT_EQ(sentences_in(buffer.range()), windows[i]);
    }
    EXPECT_FALSE(buffer.next());
    EXPECT_EQ(buffer.stats().words, 9u);
    EXPECT_EQ(buffer.stats().sentences, 5u);
    EXPECT_EQ(buffer.stats().extracted + buffer.stats().passed + buffer.stats().filtered, 0u);
}

// Without the first sentence exactly 3 words would remain before the current one, not more.
TEST(Buffer, WordsWindowKeepsTheFrontSentenceUntilMoreThanRadiusRemain) {
    std::istringstream in(datafile({1, 3, 2, 1}));
    Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
    Buffer buffer(parser, ContextWindow::words, 3);
    ASSERT_TRUE(buffer.next());
    ASSERT_TRUE(buffer.next());
    EXPECT_EQ(lemmas_in(buffer.current()), "3.1 3.2");
    // Sentence 4 is in the window because its single word is still below the radius of 3, and the
    // file ends there.
    EXPECT_EQ(sentences_in(buffer.range()), span(1, 4));
    ASSERT_TRUE(buffer.next());  // sentences 2 and 3 hold 5 words: the first one goes
    // Sentence 2 stays, since without it only the 2 words of sentence 3 would precede the current
    // one.
    EXPECT_EQ(sentences_in(buffer.range()), span(2, 4));
}

TEST(Buffer, ContextRangeIsCutAtBothEnds) {
    std::istringstream in(datafile({3, 2}));
    Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
    Buffer buffer(parser, ContextWindow::words, 5);
    auto first = buffer.current().first;
    EXPECT_EQ(lemmas_in(buffer.context_range(first, first)), "1.1 1.2 1.3 2.1 2.2");
    // The arguments are the first and last word of the match, both inclusive: here 1.2 and 1.3,
    // not an iterator past the end.
    EXPECT_EQ(lemmas_in(buffer.context_range(first + 1, first + 2)), "1.1 1.2 1.3 2.1 2.2");
    ASSERT_TRUE(buffer.next());
    auto last = buffer.current().second - 1;
    EXPECT_EQ(lemmas_in(buffer.context_range(last, last)), "1.1 1.2 1.3 2.1 2.2");
}

TEST(Buffer, ContextRangeTakesRadiusWordsEachSide) {
    std::istringstream in(datafile({4, 4, 4}));
    Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
    Buffer buffer(parser, ContextWindow::words, 2);
    ASSERT_TRUE(buffer.next());
    auto current = buffer.current();
    EXPECT_EQ(lemmas_in(current), "2.1 2.2 2.3 2.4");
    EXPECT_EQ(lemmas_in(buffer.context_range(current.first, current.first)), "1.3 1.4 2.1 2.2 2.3");
    // The radius counts from the outer words of the match: two words before 2.2 and two after 2.3,
    // crossing sentence borders on both sides.
    EXPECT_EQ(lemmas_in(buffer.context_range(current.first + 1, current.first + 2)), "1.4 2.1 2.2 2.3 2.4 3.1");
    EXPECT_EQ(lemmas_in(buffer.context_range(current.second - 1, current.second - 1)), "2.2 2.3 2.4 3.1 3.2");
}

TEST(Buffer, DroppedSentencesAreNotCounted) {
    // The middle sentence jumps from position 1 to 3, which gets it dropped with a message on
    // standard error.
    std::istringstream in(datafile({2}) + "1 f x N 0 Atr\n3 f x N 0 Atr\n\n" + datafile({1}));
    // The capture starts before the parser and the buffer exist, because the bad sentence is read
    // past before the first call of next().
    dgx_test::CaptureStderr err;
    Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
    Buffer buffer(parser, ContextWindow::sentences, 1);
    // Lemmas are compared here because the second piece of the datafile numbers its sentence 1
    // again, which sentences_in could not tell apart.
    EXPECT_EQ(lemmas_in(buffer.range()), "1.1 1.2 1.1");
    EXPECT_TRUE(buffer.next());
    EXPECT_FALSE(buffer.next());
    EXPECT_EQ(buffer.stats().words, 3u);
    EXPECT_EQ(buffer.stats().sentences, 2u);
    EXPECT_NE(err.text(), "");
}

// Every window of random datafiles against the window rules written out directly:
// sentences mode holds the current sentence and the radius sentences after it; words mode
// keeps a front sentence until without it more than radius words would stay before the
// current one, and reads ahead until radius words follow the current one.
TEST(Buffer, WindowsFollowTheRules) {
    // The fixed seed repeats the same rounds in every run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    for (unsigned round = 0; round < 400; ++round) {
        // Zero to nine sentences of one to five words; zero covers the empty file.
        std::vector<unsigned> lengths(rng() % 10);
        for (auto& l : lengths) l = static_cast<unsigned>(1 + rng() % 5);
        auto mode = round % 2 ? ContextWindow::words : ContextWindow::sentences;
        unsigned long radius = rng() % 6;
        const unsigned n = static_cast<unsigned>(lengths.size());
        SCOPED_TRACE("round " + std::to_string(round) + " radius " + std::to_string(radius));

        auto words = [&](unsigned from, unsigned to) {  // sentences from..to, 1-based, inclusive
            unsigned long sum = 0;
            // A range with from above to sums to 0. The search for the front relies on this to
            // stop at the sentence before the current one.
            for (unsigned i = from; i <= to && i <= n; ++i) sum += lengths[i - 1];
            return sum;
        };

        std::istringstream in(datafile(lengths));
        Parser parser(in, dgx_test::strings(), dgx::ReadOptions{});
        Buffer buffer(parser, mode, radius);
        ASSERT_EQ(buffer.empty(), n == 0);
        if (n == 0) continue;
        // Lives outside the loop because the end of the window carries over from one sentence to
        // the next.
        unsigned back = 0;
        for (unsigned cur = 1; cur <= n; ++cur) {
            SCOPED_TRACE("current " + std::to_string(cur));
            if (cur > 1) {
                ASSERT_TRUE(buffer.next());
            }
            unsigned front;
            if (mode == ContextWindow::sentences) {
                front = cur;
                back = static_cast<unsigned>(std::min<unsigned long>(n, cur + radius));
            } else {
                // Even radius 0 keeps one earlier sentence: at sentence 3 the front moves from 1
                // to 2, then stops because no words lie between 2 and 3.
                front = 1;
                while (words(front + 1, cur - 1) > radius) ++front;
                // For lengths {2, 1, 3}, radius 2 and sentence 1, sentence 2 adds only 1 word, so
                // sentence 3 is taken too.
                unsigned ahead = cur;
                while (ahead < n && words(cur + 1, ahead) < radius) ++ahead;
                back = std::max(back, ahead);
            }
            ASSERT_EQ(sentences_in(buffer.current()), std::vector<unsigned>{cur});
            ASSERT_EQ(sentences_in(buffer.range()), span(front, back));
        }
        EXPECT_FALSE(buffer.next());
        EXPECT_EQ(buffer.stats().sentences, n);
        EXPECT_EQ(buffer.stats().words, words(1, n));
    }
}

}  // namespace
