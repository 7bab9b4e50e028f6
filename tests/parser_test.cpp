/*
 * Checks how the sentence reader turns whitespace-separated word lines into Word entries, sentence
 * lengths and warnings on stderr. Expected results come from a table of inputs, small generated
 * datafiles, a reference parser fed the same random or failing input, and a plain line count over
 * corpus files. Words are rendered to strings through a string store that the tests share, so
 * tests keep their distinct tags few or fill the store in a child process. Warnings are compared
 * as exact text, so stderr has to be captured before the parser reads.
 */
#include "read/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "read/dependencies.h"
#include "support/capture_stderr.h"
#include "support/failing_streambuf.h"
#include "support/reference_parser.h"
#include "support/test_strings.h"

namespace {

using dgx::ContextWindow;
using dgx::Parser;
using dgx::Word;

// The read options of a run with this tag mask (none: -m not given).
dgx::ReadOptions masked(const char* mask) {
    // A null mask leaves the option at its default, which is not the same setting as an empty
    // mask. The tests use both, and both give empty tags.
    dgx::ReadOptions options;
    if (mask != nullptr) options.morphologic_tag_mask = mask;
    return options;
}

// A string buffer that hands out at most a few bytes per block read, so every token of the input
// crosses block boundaries of the parser's reader.
class DribbleBuf : public std::stringbuf {
public:
    // chunk has to be at least 1, because a block read that returns 0 looks like the end of the
    // input.
    DribbleBuf(const std::string& text, std::streamsize chunk) : std::stringbuf(text, std::ios::in), _chunk(chunk) {}

protected:
    // Limits block reads alone; single-character calls still see the whole buffer. A short count
    // does not mean the end here: with chunk 3, an input of 7 bytes arrives as 3, 3 and 1 bytes,
    // and then 0.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        return std::stringbuf::xsgetn(s, std::min(n, _chunk));
    }

private:
    std::streamsize _chunk;
};

// Gives order/parent lemma/tag label, for example "2/1 b/N Atr". Lemma and tag are ids looked up
// in the shared store, so the word must come from a parser that was given the same store.
std::string render(const Word& w) {
    return std::to_string(w.order) + "/" + std::to_string(w.parent) + " " + dgx_test::strings().lemmas.get(w.lemma) +
           "/" + dgx_test::strings().tags.get(w.tag) + " " + dgx::dependency2cstring(w.dependency);
}

// An empty queue gives an empty string, which is what a table row without surviving words expects.
std::string render(const std::deque<Word>& words) {
    std::string out;
    for (const Word& w : words) out += (out.empty() ? "" : "; ") + render(w);
    return out;
}

struct Parsed {
    // Sentence boundaries do not show in this text; they can be told only from lengths.
    std::string words;
    std::vector<unsigned long> lengths;  // of every call, one after another
    std::string warnings;
};

// Reads the whole input one sentence per call.
Parsed parse_all(std::istream& in, const dgx::ReadOptions& options) {
    // Has to exist before the first read, as the parser prints warnings while it reads.
    dgx_test::CaptureStderr err;
    Parser parser(in, dgx_test::strings(), options);
    std::deque<Word> words;
    Parsed result;
    // next appends to words but sets sentence_lengths anew on each call. The lengths are therefore
    // collected inside the loop, while the words can be rendered once after it.
    while (parser.next(1, ContextWindow::sentences, words)) {
        // A request for one sentence that succeeds reports one length, even if faulty sentences
        // were skipped on the way. EXPECT is used because ASSERT works only in functions returning
        // void.
        EXPECT_EQ(parser.sentence_lengths.size(), 1u);
        result.lengths.insert(result.lengths.end(), parser.sentence_lengths.begin(), parser.sentence_lengths.end());
    }
    // The call that found nothing must not leave the lengths of the call before it.
    EXPECT_TRUE(parser.sentence_lengths.empty());
    EXPECT_TRUE(parser.eof());
    EXPECT_FALSE(parser.next(1, ContextWindow::sentences, words));  // stays at the end
    result.words = render(words);
    result.warnings = err.text();
    return result;
}

// The helpers below rebuild whole messages with their line feed, so a row can join several with +
// in the order they are printed. A change of wording in the parser has to be repeated here.
std::string warning(const std::string& text) { return "WARNING: " + text + "\n"; }
// Expected when an order or parent cannot be read as a number: letters, a sign without digits, or
// a value above 32 bits.
std::string format_at(unsigned line) {
    return warning("Incorrect input format detected at line " + std::to_string(line) +
                   ". Skipping current sentence...");
}
// expected is the number of words already read in the sentence plus 1: after words 1 and 2, an
// order of 4 gives got 4, expected 3.
std::string mismatch_at(unsigned line, unsigned long got, unsigned long expected) {
    return warning("Word order mismatch detected at line " + std::to_string(line) + ". Got word ordered as " +
                   std::to_string(got) + ", while expecting " + std::to_string(expected) +
                   ". Skipping current sentence...");
}
// Drops just the unfinished line; complete words before it still form a sentence. This also takes
// precedence over the number format: 99999999999 cut off by the end of the input is reported as
// incomplete, not as ill-formed.
std::string incomplete_at(unsigned line) {
    return warning("Incomplete word line at the end of input at line " + std::to_string(line) + ". Skipping it...");
}
std::string parent_at(unsigned line, unsigned long parent, unsigned long length) {
    return warning("Parent order out of range detected in sentence ending at line " + std::to_string(line) +
                   ". Got parent ordered as " + std::to_string(parent) + ", while sentence has only " +
                   std::to_string(length) + " words. Skipping current sentence...");
}

struct Case {
    const char* name;
    // A std::string and not a C string, because some inputs contain NUL bytes.
    std::string input;
    // A * keeps the tag character at its position and a - hides it. The result is as long as the
    // mask: ABCDE under -*-* becomes -B-D, and A under **--- is padded to A----. Null means that
    // no mask is set.
    const char* mask;
    // Lemmas are shown cut at the first of _ ^ ; : or ', so a'b:c becomes a and ^x becomes empty,
    // while - and ` stay inside the lemma. A label that is not recognised shows as Undef; case
    // matters, so atr is one of these.
    std::string words;
    // Holds kept sentences only; a dropped sentence leaves no entry, not even a 0.
    std::vector<unsigned long> lengths;
    std::string warnings;
};

std::vector<Case> cases() {
    const std::string x250k(250000, 'x');
    // If the line feed behind this run were swallowed with it, the skip would go on to the next
    // empty line and the word a would be missing from the result.
    const std::string x100001(100001, 'x');
    // The length limit applies after the lemma is cut: with _x appended the field has 65537
    // characters, but the 65535 that remain are accepted.
    const std::string l65535(65535, 'm');
    // One character over the limit. As a plain lemma it drops the sentence; behind "ab" and a NUL
    // byte it passes, because only ab is stored.
    const std::string l65536(65536, 'l');
    // Built with a count, since a literal holding just a NUL would convert to an empty string. A
    // label of Atr with this byte behind it no longer equals Atr and becomes Undef.
    const std::string nul(1, '\0');
    return {
        {"two sentences",
         "1 Pes pes NN 2 Sb\n2 štěká štěkat VB 0 Pred\n\n1 Ano ano TT 0 ExD\n\n",
         "*",
         "1/2 pes/N Sb; 2/0 štěkat/V Pred; 1/0 ano/T ExD",
         {2, 1},
         ""},
        {"no empty line and no line feed at the end",
         "1 a a N 0 Pred\n\n1 b b V 0 Pred",
         "*",
         "1/0 a/N Pred; 1/0 b/V Pred",
         {1, 1},
         ""},
        {"empty input", "", "*", "", {}, ""},
        {"only empty lines", "\n\n\n", "*", "", {}, ""},
        {"empty lines before, between and after",
         "\n\n1 a a N 0 Pred\n\n\n\n1 b b N 0 Pred\n\n\n",
         "*",
         "1/0 a/N Pred; 1/0 b/N Pred",
         {1, 1},
         ""},
        {"tabs and runs of blanks", "1\ta\t a \tN\t\t0\tAtr\n", "*", "1/0 a/N Atr", {1}, ""},
        {"signs and leading zeros",
         "+1 a a N 0 Pred\n02 b b N -0 Atr\n-4294967293 c c N +1 Atr\n\n",
         "*",
         "1/0 a/N Pred; 2/0 b/N Atr; 3/1 c/N Atr",
         {3},
         ""},
        // the skip counts the rest of the faulty line as a line of its own
        {"parent is a letter",
         "1 a a N 0 Pred\n2 b b N x Atr\n3 c c N 1 Atr\n\n2 d d N 0 Pred\n\n1 e e N 0 Pred\n",
         "*",
         "1/0 e/N Pred",
         {1},
         format_at(2) + mismatch_at(6, 2, 1)},
        {"numbered 1, 2, 4",
         "1 a a N 0 Pred\n2 b b N 1 Atr\n4 c c N 1 Atr\n5 d d N 1 Atr\n\n1 e e N 0 Pred\n",
         "*",
         "1/0 e/N Pred",
         {1},
         mismatch_at(3, 4, 3)},
        {"first word numbered 2", "2 a a N 0 Pred\n\n1 b b N 0 Pred\n", "*", "1/0 b/N Pred", {1}, mismatch_at(1, 2, 1)},
        {"largest 32-bit order", "4294967295 a a N 0 Pred\n", "*", "", {}, mismatch_at(1, 4294967295UL, 1)},
        {"order above 32 bits", "4294967296 a a N 0 Pred\n\n1 b b N 0 Pred\n", "*", "1/0 b/N Pred", {1}, format_at(1)},
        {"order with letters behind the digits",
         "1x a a N 0 Pred\n\n1 b b N 0 Pred\n\n2 c c N 0 Pred\n",
         "*",
         "1/0 b/N Pred",
         {1},
         format_at(1) + mismatch_at(6, 2, 1)},
        {"sign without digits", "- a a N 0 Pred\n\n1 b b N 0 Pred\n", "*", "1/0 b/N Pred", {1}, format_at(1)},
        {"blank after the sixth field",
         "1 a a N 0 Pred \n2 b b N 1 Atr\n\n1 c c N 0 Pred\n",
         "*",
         "1/0 a/N Pred; 1/0 c/N Pred",
         {1, 1},
         mismatch_at(3, 2, 1)},
        {"line of blanks between sentences",
         "1 a a N 0 Pred\n  \n1 b b N 0 Pred\n\n1 c c N 0 Pred\n",
         "*",
         "1/0 c/N Pred",
         {1},
         mismatch_at(2, 1, 2)},
        {"five fields on a line",
         "1 a a N 0\n2 b b N 1 Atr\n\n1 c c N 0 Pred\n",
         "*",
         "1/0 c/N Pred",
         {1},
         format_at(2)},
        {"carriage returns", "1 a a N 0 Pred\r\n2 b b N 1 Atr\r\n\r\n", "*", "1/0 a/N Pred", {1}, mismatch_at(3, 2, 1)},
        {"input ends inside a word line", "1 a a N 0 Pred\n2 b b", "*", "1/0 a/N Pred", {1}, incomplete_at(2)},
        {"input ends after the order of a new sentence",
         "1 a a N 0 Pred\n\n1",
         "*",
         "1/0 a/N Pred",
         {1},
         incomplete_at(3)},
        {"input ends inside a number above 32 bits",
         "1 a a N 0 Pred\n99999999999",
         "*",
         "1/0 a/N Pred",
         {1},
         incomplete_at(2)},
        {"input ends inside a word line spread over lines",
         "1 a a N 0 Pred\n2 b\n\n\n",
         "*",
         "1/0 a/N Pred",
         {1},
         incomplete_at(2)},
        {"blanks at the end of the input", "1 a a N 0 Pred\n \t \n  ", "*", "1/0 a/N Pred", {1}, ""},
        {"parent beyond the sentence",
         "1 a a N 0 Pred\n2 b b N 3 Atr\n\n1 c c N 0 Pred\n",
         "*",
         "1/0 c/N Pred",
         {1},
         parent_at(3, 3, 2)},
        {"parent beyond the last sentence",
         "1 a a N 0 Pred\n\n1 b b N 2 Pred",
         "*",
         "1/0 a/N Pred",
         {1},
         parent_at(3, 2, 1)},
        {"parent -1", "1 a a N -1 Pred\n\n1 b b N 1 Pred\n", "*", "1/1 b/N Pred", {1}, parent_at(2, 4294967295UL, 1)},
        {"lemma cut and tag mask",
         "1 x abc_^(x) ABCDEFG 0 Atr\n2 x abc;G A 1 Atr\n3 x _ AB 1 Atr\n4 x abc-1 ABCDE 1 Atr\n5 x a'b:c X 1 Atr\n"
         "6 x ^x XY 1 Atr\n7 x a:b BBBBB 1 Atr\n8 x tři`3 C 1 Atr\n",
         "**---",
         "1/0 abc/AB--- Atr; 2/1 abc/A---- Atr; 3/1 /AB--- Atr; 4/1 abc-1/AB--- Atr; 5/1 a/X---- Atr; "
         "6/1 /XY--- Atr; 7/1 a/BB--- Atr; 8/1 tři`3/C---- Atr",
         {8},
         ""},
        {"mask with inner positions", "1 a a ABCDE 0 Atr\n", "-*-*", "1/0 a/-B-D Atr", {1}, ""},
        {"no mask", "1 a a NNFS1 0 Pred\n", nullptr, "1/0 a/ Pred", {1}, ""},
        {"empty mask", "1 a a NNFS1 0 Pred\n", "", "1/0 a/ Pred", {1}, ""},
        {"labels",
         "1 a a N 0 Head\n2 a a N 1 Undef\n3 a a N 1 atr\n4 a a N 1 Sb_Co\n5 a a N 1 AuxP_Pa\n",
         "*",
         "1/0 a/N Head; 2/1 a/N Undef; 3/1 a/N Undef; 4/1 a/N Sb_Co; 5/1 a/N AuxP_Pa",
         {5},
         ""},
        // 100000 characters per discard: a long skipped line counts as several
        {"long line in a skipped sentence",
         "2 a a N 0 Pred\n" + x250k + "\n\n1 a a N 0 Pred\n3 b b N 1 Atr\n",
         "*",
         "",
         {},
         mismatch_at(1, 2, 1) + mismatch_at(7, 3, 2)},
        // a line feed right behind a full run stays, reads as an empty line and ends the skip
        {"line feed right after 100000 skipped characters",
         "2 a a N 0 Pred\n" + x100001 + "\n1 a a N 0 Pred\n\n1 b b N 0 Pred\n",
         "*",
         "1/0 a/N Pred; 1/0 b/N Pred",
         {1, 1},
         mismatch_at(1, 2, 1)},
        {"longest lemma", "1 a " + l65535 + "_x N 0 Pred\n", "*", "1/0 " + l65535 + "/N Pred", {1}, ""},
        // the stores take C strings: a NUL byte ends the stored lemma or tag, the label stays whole
        {"NUL bytes inside fields",
         "1 f a" + nul + "b T" + nul + "U 0 Atr\n2 f ab" + nul + l65536 + " V 1 Atr" + nul + "\n",
         "***",
         "1/0 a/T Atr; 2/1 ab/V-- Undef",
         {2},
         ""},
        {"lemma too long",
         "1 a a N 0 Pred\n2 b " + l65536 + " N 1 Atr\n3 c c N 1 Atr\n\n1 d d N 0 Pred\n",
         "*",
         "1/0 d/N Pred",
         {1},
         warning("String too long at line 2. Skipping current sentence...")},
    };
}

TEST(Parser, Cases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const dgx::ReadOptions options = masked(c.mask);
        // Whole blocks, and blocks of a byte or three so that every token straddles a block end.
        for (std::streamsize chunk : {std::streamsize(1) << 20, std::streamsize(1), std::streamsize(3)}) {
            // The expected result is the same for the three block sizes, so a failure that shows
            // only with chunk 1 or 3 points at the handling of block ends.
            SCOPED_TRACE(chunk);
            // Built anew for each chunk size, because a read uses the buffer up.
            DribbleBuf buf(c.input, chunk);
            std::istream in(&buf);
            Parsed p = parse_all(in, options);
            EXPECT_EQ(p.words, c.words);
            EXPECT_EQ(p.lengths, c.lengths);
            EXPECT_EQ(p.warnings, c.warnings);
        }
    }
}

// An empty element gives an empty line and so ends a sentence.
std::string lines(const std::vector<std::string>& words_per_sentence_lines) {
    std::string s;
    for (const auto& l : words_per_sentence_lines) s += l + "\n";
    return s;
}

// A datafile of sentences with the given lengths; lemma "s<sentence>w<word>".
std::string datafile(const std::vector<unsigned>& lengths) {
    // The parent of a word is the word before it, 0 for the first, so parents stay in range.
    // datafile({2}) gives "1 f s1w1 N 0 Atr", "2 f s1w2 N 1 Atr" and an empty line. Sentence
    // numbers start at 1 again in every call.
    std::string s;
    for (unsigned i = 0; i < lengths.size(); ++i) {
        for (unsigned w = 1; w <= lengths[i]; ++w)
            s += std::to_string(w) + " f s" + std::to_string(i + 1) + "w" + std::to_string(w) + " N " +
                 std::to_string(w - 1) + " Atr\n";
        s += "\n";
    }
    return s;
}

TEST(Parser, SentencesModeStopsAfterCountSentences) {
    const dgx::ReadOptions options = masked("*");
    std::istringstream in(datafile({2, 1, 3}) + lines({"2 bad bad N 0 Atr", ""}) + datafile({1}));
    dgx_test::CaptureStderr err;
    Parser parser(in, dgx_test::strings(), options);
    std::deque<Word> words;
    ASSERT_TRUE(parser.next(1, ContextWindow::sentences, words));
    EXPECT_EQ(parser.sentence_lengths, (std::vector<unsigned long>{2}));
    EXPECT_EQ(words.size(), 2u);
    // a dropped sentence does not count towards the request
    ASSERT_TRUE(parser.next(3, ContextWindow::sentences, words));
    EXPECT_EQ(parser.sentence_lengths, (std::vector<unsigned long>{1, 3, 1}));
    // The queue still holds the 2 words of the first call, followed by 1 + 3 + 1 new ones.
    EXPECT_EQ(words.size(), 7u);
    EXPECT_EQ(render(words.back()), "1/0 s1w1/N Atr");
    EXPECT_EQ(err.take(), mismatch_at(10, 2, 1));
    EXPECT_FALSE(parser.eof());  // stopped right after the empty line
    // The end is noticed only by a call that tries to read past the last sentence.
    EXPECT_FALSE(parser.next(1, ContextWindow::sentences, words));
    EXPECT_TRUE(parser.sentence_lengths.empty());
    EXPECT_TRUE(parser.eof());
    EXPECT_TRUE(in.eof());
}

TEST(Parser, WordsModeStopsAtTheSentenceThatReachesCount) {
    const dgx::ReadOptions options = masked("*");
    std::istringstream in(datafile({3, 4, 2, 1}));
    Parser parser(in, dgx_test::strings(), options);
    std::deque<Word> words;
    ASSERT_TRUE(parser.next(5, ContextWindow::words, words));
    // 3 words are fewer than 5, so the next sentence is read too, and in full: a sentence is not
    // split to match the count.
    EXPECT_EQ(parser.sentence_lengths, (std::vector<unsigned long>{3, 4}));
    EXPECT_EQ(words.size(), 7u);
    ASSERT_TRUE(parser.next(3, ContextWindow::words, words));
    // 2 + 1 reaches the requested 3 exactly, which is enough to stop.
    EXPECT_EQ(parser.sentence_lengths, (std::vector<unsigned long>{2, 1}));
    ASSERT_FALSE(parser.next(1, ContextWindow::words, words));
    EXPECT_EQ(words.size(), 10u);
}

TEST(Parser, DroppedSentenceLeavesEarlierWordsInTheQueue) {
    const dgx::ReadOptions options = masked("*");
    // The fault comes in the third word, when two words of the sentence have already been read.
    // Neither of them may remain in the queue.
    std::istringstream in(lines({"1 a a N 0 Pred", "2 b b N 1 Atr", "3 c c N x Atr", "", "1 d d N 0 Pred"}));
    dgx_test::CaptureStderr err;
    Parser parser(in, dgx_test::strings(), options);
    std::deque<Word> words;
    // Stands for a word kept from an earlier call. It is recognised by its order 9 and is not
    // rendered, so its lemma and tag ids need not exist in the store.
    Word earlier{0, 0, 9, 9, 0};
    words.push_back(earlier);
    ASSERT_TRUE(parser.next(1, ContextWindow::sentences, words));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words.front().order, 9);
    EXPECT_EQ(render(words.back()), "1/0 d/N Pred");
    EXPECT_EQ(err.text(), format_at(3));
}

TEST(Parser, SentenceOfMaximumLengthAndOneWordMore) {
    const dgx::ReadOptions options = masked("*");
    std::string longest;
    // Ends without an empty line, so the tests below can either close the sentence or add one word
    // too many.
    for (unsigned w = 1; w <= 65535; ++w) longest += std::to_string(w) + " f l N 0 Atr\n";
    {
        std::istringstream in(longest + "\n1 f l N 0 Atr\n");
        Parsed p = parse_all(in, options);
        EXPECT_EQ(p.lengths, (std::vector<unsigned long>{65535, 1}));
        EXPECT_EQ(p.warnings, "");
    }
    // the overflow check comes before the order check: an order of 1 gets the same warning
    for (const char* order : {"65536", "1"}) {
        std::istringstream in(longest + order + " f l N 0 Atr\n\n1 f l N 0 Atr\n");
        Parsed p = parse_all(in, options);
        EXPECT_EQ(p.lengths, (std::vector<unsigned long>{1}));
        // The order reported is the position the word would take, 65536, also for the input line
        // that says 1.
        EXPECT_EQ(p.warnings, warning("Word order overflow detected at line 65536. Got word ordered as 65536, while "
                                      "maximum allowed value for word order is 65535. Skipping current sentence..."));
    }
}

TEST(Parser, FailedStreamReadsNothing) {
    // Opening fails, so the stream is already in its fail state when the parser gets it.
    std::ifstream missing("/nonexistent/datafile.dep");
    Parser parser(missing, dgx_test::strings(), masked(nullptr));
    std::deque<Word> words;
    EXPECT_FALSE(parser.next(1, ContextWindow::sentences, words));
    EXPECT_TRUE(words.empty());
}

TEST(ParserDeathTest, TagStoreOverflowReachesTheCaller) {
    // In a child process: the test program's shared tag store is not usable after it overflowed.
    auto overflow = [] {
        const dgx::ReadOptions options = masked("***");
        std::string input;
        for (unsigned i = 0; i < 300; ++i) {
            // The first two letters count in base 20, which keeps the 300 tags distinct, up to TOA
            // for i = 299. The mask *** keeps all three letters; a shorter one would merge tags
            // and might not fill the store.
            std::string tag{char('A' + i % 20), char('A' + i / 20 % 20), char('A' + i / 400)};
            input += "1 f l " + tag + " 0 Atr\n\n";
        }
        std::istringstream in(input);
        Parser parser(in, dgx_test::strings(), options);
        std::deque<Word> words;
        try {
            while (parser.next(1, ContextWindow::sentences, words)) {
            }
        } catch (const dgx::index_overflow&) {
            // The exit code carries the outcome out of the child: 3 if the exception arrived with
            // 255 tags stored, 4 if it arrived at another size, 5 if the whole input was read
            // without it.
            std::exit(dgx_test::strings().tags.size() == 255 ? 3 : 4);
        }
        std::exit(5);
    };
    EXPECT_EXIT(overflow(), ::testing::ExitedWithCode(3), "");
}

// ---- The parser against formatted extraction from a real stream ----

// Corpus-like text with every kind of fault the reader has to get right.
std::string random_input(std::mt19937& rng) {
    // Draws take rng() modulo the size instead of a standard distribution, whose results may
    // differ between library implementations.
    auto pick = [&](std::initializer_list<const char*> options) {
        return std::string(options.begin()[rng() % options.size()]);
    };
    auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
    std::string s;
    // Order of the last word line in the current sentence. Only an empty line resets it; lines of
    // blanks or long runs leave the numbering going.
    unsigned k = 0;
    const unsigned lines = static_cast<unsigned>(rng() % 25);
    for (unsigned l = 0; l < lines; ++l) {
        const unsigned kind = static_cast<unsigned>(rng() % 100);
        // On average 12 of 100 lines are empty, 4 hold only whitespace, 2 are long runs and the
        // other 82 are word lines.
        if (kind < 12) {
            s += "\n";
            k = 0;
            continue;
        }
        if (kind < 16) {
            s += pick({" ", "\t", " \t ", "\r", "\v", "\f"}) + "\n";
            continue;
        }
        if (kind < 18) {
            // Lengths around one and two discards of 100000 characters, where a line feed may be
            // left behind by the skip.
            static const unsigned long sizes[] = {99999, 100000, 100001, 100002, 200003};
            s += std::string(sizes[rng() % 5], 'x') + "\n";
            continue;
        }
        ++k;
        // A braced list is evaluated left to right, so the random draws happen in a fixed order.
        // Some of the odd orders are still valid numbers: -4294967295 wraps around to 1 and fits
        // the first word of a sentence.
        std::vector<std::string> fields = {
            chance(85) ? std::to_string(k)
                       : pick({"1", "+1", "-1", "01", "-0", "0", "4294967295", "4294967296", "-4294967295",
                               "99999999999999999999", "x", "1x", "-", "+", "3", "2a"}),
            pick({"Pes", "a", "word-form", "ž"}),
            pick({"pes", "a_b", "_", "x:y", "q;r", "s^(t)", "u'v", "abc-1", "tři`3", "ŽŽ"}),
            pick({"NNFS1", "VB", "A", "Z:", "NN"}),
            chance(85) ? std::to_string(rng() % (k + 1))
                       : pick({"0", "-1", "+0", "65536", "x", "4294967296", "7", "1.5"}),
            pick({"Atr", "Sb", "Pred", "AuxP_Co", "Head", "Undef", "atr", "Sb_Co_Ap", "Zzz"}),
        };
        // With a field missing, the reader takes the next one from the following line, so the
        // fault may show up later than where it was made.
        if (chance(5)) fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(rng() % fields.size()));
        if (chance(3)) fields.push_back("extra");
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? pick({" ", "\t", "  ", " \t"}) : "") + fields[i];
        if (chance(5)) line += pick({" ", "\r", "\t"});
        if (chance(3)) line = pick({" ", "\t"}) + line;
        s += line + "\n";
    }
    // Removes the last line feed, so that the input may end right behind a label.
    if (!s.empty() && chance(40)) s.pop_back();
    // Most of these tails are word lines cut off at different fields.
    if (chance(10)) s += pick({" ", "\n ", "\t\n", "1", "1 a", "7 a b c 0"});
    return s;
}

TEST(Parser, BehavesLikeFormattedStreamExtraction) {
    // The fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
    std::mt19937 rng(20240611);
    const char* masks[] = {nullptr, "", "*", "*-", "-*-", "***"};
    for (unsigned round = 0; round < 600; ++round) {
        std::string input = random_input(rng);
        const char* mask = masks[rng() % 6];
        const dgx::ReadOptions options = masked(mask);
        // Every third round reads whole blocks; the others get 1 to 5 bytes at a time.
        std::streamsize chunk = round % 3 == 0 ? (std::streamsize(1) << 20) : std::streamsize(1 + rng() % 5);
        SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(chunk) + ", input:\n" +
                     (input.size() < 2000 ? input : input.substr(0, 2000) + "..."));

        std::istringstream ref_in(input);
        dgx_test::ReferenceParser ref(ref_in, {.mask = mask});
        std::vector<std::string> ref_words;
        DribbleBuf buf(input, chunk);
        std::istream in(&buf);
        Parser parser(in, dgx_test::strings(), options);
        std::deque<Word> words;

        dgx_test::CaptureStderr err;
        // The limit keeps the loop finite if the end is never reported; normally the break below
        // leaves it.
        for (unsigned call = 0; call < 60; ++call) {
            unsigned long count = 1 + rng() % 3;
            auto mode = rng() % 2 ? ContextWindow::words : ContextWindow::sentences;
            std::string ref_warnings;
            bool expected = ref.next(count, mode, ref_words, ref_warnings);
            // Both parsers are compared after every call, so the first difference stops the test
            // and shows its call number. This also checks where each call stops, which a
            // comparison at the end would miss.
            ASSERT_EQ(parser.next(count, mode, words), expected) << "call " << call;
            ASSERT_EQ(parser.sentence_lengths, ref.lengths) << "call " << call;
            ASSERT_EQ(err.take(), ref_warnings) << "call " << call;
            ASSERT_EQ(parser.eof(), ref.eof()) << "call " << call;
            std::vector<std::string> got;
            // Neither queue is emptied between calls, so this also checks that words from earlier
            // calls stay as they were.
            for (const Word& w : words) got.push_back(render(w));
            ASSERT_EQ(got, ref_words) << "call " << call;
            if (!expected && ref.eof()) break;
        }
    }
}

// A read error inside a field fails that extraction: the line is reported as ill-formed, never
// taken with the field cut short (a label cut by the error once left a parent out of range
// reported instead).
TEST(Parser, ReadErrorAtAnyByteBehavesLikeStreamExtraction) {
    // In the first input the 0xff bytes follow the digit 7 directly: the number ends there and the
    // bytes start the label. The last input has a parent of several digits, so an error can fall
    // in the middle of the number.
    const std::string inputs[] = {
        "1 x x N 0 Pred\n2 y yObj V 7\xff\xff\xff\xff\xff\xff\n1 p p N 0 Atr\n\n1 z z N 0 Atr\n",
        "1 a a NN 0 Pred\n2 bb bb VB 1 Obj\n3 c c A 2 Atr\n\n1 d d NN 0 Sb\n",
        "1 a a NN 12345 Pred\n",
    };
    for (const std::string& input : inputs)
        for (std::size_t fail_at = 0; fail_at <= input.size(); ++fail_at) {
            // The last value of fail_at equals the size, which puts the error where the end of the
            // input would be.
            SCOPED_TRACE("read error at byte " + std::to_string(fail_at) + " of:\n" + input);
            dgx_test::FailingStreamBuf ref_buf(input, fail_at);
            std::istream ref_in(&ref_buf);
            dgx_test::ReferenceParser ref(ref_in, {.mask = nullptr});
            std::vector<std::string> ref_words;
            // One string for all calls, compared with the complete captured text after both
            // parsers have finished.
            std::string ref_warnings;
            while (ref.next(1, ContextWindow::sentences, ref_words, ref_warnings)) {
            }

            dgx_test::FailingStreamBuf buf(input, fail_at);
            std::istream in(&buf);
            dgx_test::CaptureStderr err;
            Parser parser(in, dgx_test::strings(), masked(nullptr));
            std::deque<Word> words;
            while (parser.next(1, ContextWindow::sentences, words)) {
            }
            EXPECT_EQ(err.text(), ref_warnings);
            std::vector<std::string> got;
            for (const Word& w : words) got.push_back(render(w));
            EXPECT_EQ(got, ref_words);
            // The parser has to leave the stream with the same record of a read error as plain
            // extraction does.
            EXPECT_EQ(in.bad(), ref_in.bad());
        }
}

// ---- Real corpus ----

// corpus: a folder with list.txt and its datafiles
void expect_datafiles_parse_without_warnings(const std::filesystem::path& corpus) {
    namespace fs = std::filesystem;
    // A failed ASSERT leaves only this function, which is enough because the tests below do
    // nothing after calling it.
    ASSERT_TRUE(fs::exists(corpus / "list.txt")) << "no corpus at " << corpus;
    const dgx::ReadOptions options =
        masked("**");  // few distinct tags: the test program's tag store is shared with other tests
    std::ifstream list(corpus / "list.txt");
    std::string name;
    unsigned files = 0;
    while (std::getline(list, name)) {
        if (name.empty()) continue;
        SCOPED_TRACE(name);
        ++files;
        // Words and sentences counted straight from the lines: a word per non-empty line.
        std::ifstream count_in(corpus / name, std::ios::binary);
        std::string line;
        unsigned long words_expected = 0, sentences_expected = 0;
        // True between the first word line of a sentence and the next empty line, so runs of empty
        // lines do not count as extra sentences.
        bool inside = false;
        while (std::getline(count_in, line)) {
            if (line.empty()) {
                inside = false;
                continue;
            }
            ++words_expected;
            if (!inside) ++sentences_expected;
            inside = true;
        }

        std::ifstream in(corpus / name, std::ios::binary);
        ASSERT_TRUE(in) << "cannot open";
        dgx_test::CaptureStderr err;
        Parser parser(in, dgx_test::strings(), options);
        std::deque<Word> words;
        unsigned long sentences = 0, total = 0;
        while (parser.next(1, ContextWindow::sentences, words)) {
            for (unsigned long n : parser.sentence_lengths) {
                ++sentences;
                total += n;
                // Holds only because words is cleared after each sentence; the index i below
                // relies on that as well.
                ASSERT_EQ(words.size(), n);
                for (unsigned long i = 0; i < n; ++i) ASSERT_EQ(words[i].order, i + 1);
            }
            words.clear();
        }
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(sentences, sentences_expected);
        EXPECT_EQ(total, words_expected);
        EXPECT_TRUE(in.eof());
    }
    // An empty list would otherwise pass without a single file being read.
    EXPECT_GT(files, 0u);
}

TEST(Parser, TreebankDatafilesParseWithoutWarnings) {
    expect_datafiles_parse_without_warnings(std::filesystem::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank");
}

// The larger corpus (see CMakeLists.txt for when this is built)
#ifdef DEPGRAM_SHARED_DIR
TEST(Parser, CorpusDatafilesParseWithoutWarnings) {
    expect_datafiles_parse_without_warnings(std::filesystem::path(DEPGRAM_SHARED_DIR) / "corpus");
}
#endif

}  // namespace
