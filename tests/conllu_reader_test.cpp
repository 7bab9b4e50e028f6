/*
 * Feeds CoNLL-U text to ConlluReader and compares the words, sentence lengths and warnings that
 * come out with literal expectations. The usual path is to build word lines with w(), pass them to
 * read_all() and compare the Read it returns, in which render() has turned the words into text.
 * Lemmas and tags are looked up in one shared string store, so words must be rendered before
 * fresh_strings() is called again. Later tests set the reader beside Parser and pin the codes that
 * relation labels map to.
 */
#include "read/conllu_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "read/buffer.h"
#include "read/dependencies.h"
#include "read/parser.h"
#include "read/ud_relations.h"
#include "support/capture_stderr.h"
#include "support/failing_streambuf.h"
#include "support/test_strings.h"

namespace {

using dgx::ConlluReader;
using dgx::ContextWindow;
using dgx::Word;

// A word line: ID FORM LEMMA UPOS XPOS FEATS HEAD DEPREL DEPS MISC.
std::string w(const std::string& id, const std::string& form, const std::string& lemma, const std::string& upos,
              const std::string& xpos, const std::string& head, const std::string& deprel) {
    // FEATS, DEPS and MISC are fixed at "_". The newline ends the word line alone; the blank line
    // that ends a sentence is left to the caller.
    return id + "\t" + form + "\t" + lemma + "\t" + upos + "\t" + xpos + "\t_\t" + head + "\t" + deprel + "\t_\t_\n";
}

// Gives "order/parent lemma/tag dependency" for each word, joined by "; ", as in "1/2 dog/N nsubj;
// 2/0 bark/V root". Sentences are not set apart, which is why tests compare the lengths too. A
// word read without a mask shows an empty tag, as in "a/ root".
std::string render(const std::deque<Word>& words) {
    std::string out;
    for (const Word& x : words)
        out += (out.empty() ? "" : "; ") + std::to_string(x.order) + "/" + std::to_string(x.parent) + " " +
               dgx_test::strings().lemmas.get(x.lemma) + "/" + dgx_test::strings().tags.get(x.tag) + " " +
               dgx::dependency2cstring(x.dependency);
    return out;
}

// What one reading left behind, held as plain text and numbers so that it outlives a reset of the
// string store. A dropped sentence adds nothing to words or lengths and shows up in warnings.
struct Read {
    std::string words;
    std::vector<unsigned long> lengths;
    std::string warnings;
};

// Reads the whole input one sentence per call; relation warnings are remembered in warned.
Read read_all(std::istream& in, const dgx::ReadOptions& options, dgx::RelationWarnings& warned) {
    // Capturing starts before the reader is built and lasts until the text is taken, so everything
    // the reader prints falls inside it.
    dgx_test::CaptureStderr err;
    ConlluReader reader(in, dgx_test::strings(), options, warned);
    std::deque<Word> words;
    Read r;
    // Each call adds its words to the end of the deque, while sentence_lengths covers that call
    // alone and has to be collected here.
    while (reader.next(1, ContextWindow::sentences, words))
        r.lengths.insert(r.lengths.end(), reader.sentence_lengths.begin(), reader.sentence_lengths.end());
    // This holds after a read error as well as at a normal end, since the read error test passes
    // through here too.
    EXPECT_TRUE(reader.eof());
    // Asking again at the end must fail again. Rendering comes afterwards, so words added by this
    // extra call would spoil the comparison.
    EXPECT_FALSE(reader.next(1, ContextWindow::sentences, words));
    r.words = render(words);
    r.warnings = err.text();
    return r;
}

// The same with options of their own and warnings of a run of this input alone.
Read read_all(std::istream& in, const dgx::ReadOptions& options = {}) {
    dgx::RelationWarnings warned;
    return read_all(in, options, warned);
}

std::string warning(const std::string& text) { return "WARNING: " + text + "\n"; }
// For faults found in a single word line; the line named is the faulty one itself.
std::string skipping(const std::string& what, unsigned line) {
    return warning(what + " detected at line " + std::to_string(line) + ". Skipping current sentence...");
}

std::string columns_at(unsigned line, unsigned got) {
    return warning("Wrong number of columns detected at line " + std::to_string(line) + ". Got " + std::to_string(got) +
                   ", while expecting 10. Skipping current sentence...");
}

// The string store is shared between tests, so it is reset on both sides: a test neither meets
// strings left by an earlier one nor leaves its own behind.
class ConlluReaderTest : public ::testing::Test {
protected:
    void SetUp() override { dgx_test::fresh_strings(); }
    void TearDown() override { dgx_test::fresh_strings(); }
};

// One input with all that reading it should give. A null mask means that no mask is set, which is
// different from an empty one.
struct Case {
    const char* name;
    std::string input;
    const char* mask;
    dgx::TagColumn tag;
    std::string words;
    std::vector<unsigned long> lengths;
    std::string warnings;
};

TEST_F(ConlluReaderTest, EdgeCases) {
    const std::string dog =
        w("1", "Dogs", "dog", "NOUN", "NNS", "2", "nsubj") + w("2", "bark", "bark", "VERB", "VBP", "0", "root");
    const std::string dog_words = "1/2 dog/N nsubj; 2/0 bark/V root";
    const std::string yes = w("1", "Yes", "yes", "INTJ", "UH", "0", "root");
    // Every "\n" becomes "\r\n", comment and blank line included, so a stray "\r" would show up in
    // a column or keep the blank line from ending the sentence.
    const std::string crlf = [&] {
        std::string t = "# c\n" + dog + "\n";
        std::string out;
        for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }();
    const std::vector<Case> cases = {
        {"comments between and inside sentences",
         "# sent_id = 1\n# text = Dogs bark\n" + w("1", "Dogs", "dog", "NOUN", "NNS", "2", "nsubj") + "# inside\n" +
             w("2", "bark", "bark", "VERB", "VBP", "0", "root") + "\n# between\n\n" + yes + "\n",
         "*",
         dgx::TagColumn::xpos,
         dog_words + "; 1/0 yes/U root",
         {2, 1},
         ""},
        {"multiword token ranges and empty nodes are no words",
         w("1-2", "Don't", "_", "_", "_", "_", "_") + w("1", "Do", "do", "AUX", "VBP", "3", "aux") +
             w("2", "n't", "not", "PART", "RB", "3", "advmod") + w("3", "go", "go", "VERB", "VB", "0", "root") +
             w("3.1", "go", "go", "VERB", "VB", "_", "_") + w("4", "'s", "'s", "PART", "POS", "3", "case") + "\n",
         "*",
         dgx::TagColumn::xpos,
         "1/3 do/V aux; 2/3 not/R advmod; 3/0 go/V root; 4/3 's/P case",
         {4},
         ""},
        {"a missing final blank line",
         dog + "\n" + yes,
         "*",
         dgx::TagColumn::xpos,
         dog_words + "; 1/0 yes/U root",
         {2, 1},
         ""},
        {"a wrong column count drops the sentence up to its blank line",
         dog + "\n1\tYes\tyes\tINTJ\tUH\t_\t0\troot\t_\n2\tno\tno\tINTJ\tUH\t_\t1\tdiscourse\t_\t_\n\n" + yes + "\n",
         "*",
         dgx::TagColumn::xpos,
         dog_words + "; 1/0 yes/U root",
         {2, 1},
         columns_at(4, 9)},
        {"eleven columns",
         w("1", "a", "a", "X", "X", "0", "root") + "\n" + "1\ta\ta\tX\tX\t_\t0\troot\t_\t_\textra\n\n" + yes,
         "*",
         dgx::TagColumn::xpos,
         "1/0 a/X root; 1/0 yes/U root",
         {1, 1},
         columns_at(3, 11)},
        {"a HEAD beyond the sentence",
         w("1", "a", "a", "X", "X", "3", "dep") + w("2", "b", "b", "X", "X", "0", "root") + "\n" + yes + "\n",
         "*",
         dgx::TagColumn::xpos,
         "1/0 yes/U root",
         {1},
         warning("Parent order out of range detected in sentence ending at line 3. Got parent ordered as 3, while "
                 "sentence has only 2 words. Skipping current sentence...")},
        {"CRLF line ends", crlf, "*", dgx::TagColumn::xpos, dog_words, {2}, ""},
        {"a UTF-8 byte order mark at the start",
         "\xEF\xBB\xBF" + dog + "\n",
         "*",
         dgx::TagColumn::xpos,
         dog_words,
         {2},
         ""},
        {"a byte order mark on the first word line",
         "\xEF\xBB\xBF# c\n" + dog + "\n",
         "*",
         dgx::TagColumn::xpos,
         dog_words,
         {2},
         ""},
        {"a non-numeric ID",
         w("x", "a", "a", "X", "X", "0", "root") + "\n" + yes + "\n",
         "*",
         dgx::TagColumn::xpos,
         "1/0 yes/U root",
         {1},
         skipping("Incorrect word ID", 1)},
        {"a non-numeric HEAD",
         w("1", "a", "a", "X", "X", "_", "root") + "\n" + yes + "\n",
         "*",
         dgx::TagColumn::xpos,
         "1/0 yes/U root",
         {1},
         skipping("Incorrect HEAD", 1)},
        {"IDs out of sequence",
         w("1", "a", "a", "X", "X", "0", "root") + w("3", "b", "b", "X", "X", "1", "dep") + "\n" + yes,
         "*",
         dgx::TagColumn::xpos,
         "1/0 yes/U root",
         {1},
         warning("Word order mismatch detected at line 2. Got word ordered as 3, while expecting 2. Skipping current "
                 "sentence...")},
        {"a malformed sentence's comments and lines are skipped with it",
         w("2", "a", "a", "X", "X", "0", "root") + "# c\n" + w("x", "b", "b", "X", "X", "1", "dep") + "\n" + yes,
         "*",
         dgx::TagColumn::xpos,
         "1/0 yes/U root",
         {1},
         warning("Word order mismatch detected at line 1. Got word ordered as 2, while expecting 1. Skipping current "
                 "sentence...")},
        {"a lemma of _ beside a form takes the form; both _ stay _",
         w("1", "Dogs", "_", "NOUN", "NNS", "0", "root") + w("2", "_", "_", "X", "X", "1", "dep") + "\n",
         "*",
         dgx::TagColumn::xpos,
         "1/0 Dogs/N root; 2/1 _/X dep",
         {2},
         ""},
        {"lemmas are taken whole",
         w("1", "a", "na-1_^(x)", "X", "X", "0", "root") + w("2", "b", "in ter", "X", "X", "1", "dep") + "\n",
         "*",
         dgx::TagColumn::xpos,
         "1/0 na-1_^(x)/X root; 2/1 in ter/X dep",
         {2},
         ""},
        {"XPOS, UPOS where XPOS is _",
         w("1", "a", "a", "NOUN", "NN", "0", "root") + w("2", "b", "b", "VERB", "_", "1", "dep") + "\n",
         "**",
         dgx::TagColumn::xpos,
         "1/0 a/NN root; 2/1 b/VE dep",
         {2},
         ""},
        {"UPOS when asked for",
         w("1", "a", "a", "NOUN", "NN", "0", "root") + "\n",
         "**-*",
         dgx::TagColumn::upos,
         "1/0 a/NO-N root",
         {1},
         ""},
        {"no mask: no tag",
         w("1", "a", "a", "NOUN", "NN", "0", "root") + "\n",
         nullptr,
         dgx::TagColumn::xpos,
         "1/0 a/ root",
         {1},
         ""},
        {"blank lines of blanks end sentences too; runs of them end nothing more",
         dog + " \t\n\n\n" + yes + "\n",
         "*",
         dgx::TagColumn::xpos,
         dog_words + "; 1/0 yes/U root",
         {2, 1},
         ""},
        {"comments only", "# a\n# b\n", "*", dgx::TagColumn::xpos, "", {}, ""},
        {"an empty input", "", "*", dgx::TagColumn::xpos, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture resets the store once per test, but these cases share one test and each
        // needs its own reset.
        dgx_test::fresh_strings();
        dgx::ReadOptions options;
        // The mask is laid over the tag from its first character: NNS under "*" gives N, and NOUN
        // under "**-*" gives NO-N, the "-" hiding the third letter. With no mask set the tag stays
        // empty.
        if (c.mask != nullptr) options.morphologic_tag_mask = c.mask;
        options.tag_column = c.tag;
        std::istringstream in(c.input);
        const Read r = read_all(in, options);
        EXPECT_EQ(r.words, c.words);
        EXPECT_EQ(r.lengths, c.lengths);
        EXPECT_EQ(r.warnings, c.warnings);
    }
}

// Heads that do not form one tree drop their sentence, named by the line that ends it; the
// sentences around it are read.
TEST_F(ConlluReaderTest, HeadsMustFormOneTree) {
    // Form and lemma are made distinct by the number, and the relation follows the head, so the
    // head numbers are the one thing that varies.
    auto word = [](unsigned id, unsigned head) {
        const std::string n = std::to_string(id);
        return w(n, "f" + n, "l" + n, "X", "X", std::to_string(head), head == 0 ? "root" : "dep");
    };
    // The head of word i + 1 is heads[i]: {2, 0, 2} hangs words 1 and 3 on word 2, which is the
    // root. The added newline closes the sentence.
    auto sentence = [&](std::vector<unsigned> heads) {
        std::string text;
        for (unsigned i = 0; i < heads.size(); ++i) text += word(i + 1, heads[i]);
        return text + "\n";
    };
    auto dropped = [](const std::string& what, unsigned line) {
        return warning(what + " detected in sentence ending at line " + std::to_string(line) +
                       ". Skipping current sentence...");
    };
    const std::string good = sentence({0});
    const struct {
        const char* name;
        std::vector<unsigned> heads;
        // after the one-word sentence, the sentence under test ends at line 3 + its length
        std::string warnings;
    } cases[] = {
        {"a tree", {2, 0, 2}, ""},
        {"a chain", {0, 1, 2}, ""},
        {"a word its own head", {0, 2, 1}, dropped("Word that is its own head", 6)},
        {"no root", {2, 3, 1}, dropped("No root", 6)},
        {"two roots", {0, 1, 0}, dropped("More than one root", 6)},
        {"a cycle beside the root", {0, 3, 2}, dropped("Heads forming a cycle", 6)},
        {"a longer cycle beside a rooted branch", {0, 1, 4, 5, 3}, dropped("Heads forming a cycle", 8)},
        // a head past the sentence is told as it always was
        {"a head out of range",
         {0, 4, 2},
         warning("Parent order out of range detected in sentence ending at line 6. Got parent ordered as 4, while "
                 "sentence has only 3 words. Skipping current sentence...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dgx_test::fresh_strings();
        // Good sentences on both sides show that a drop neither harms what was read before nor
        // swallows what follows.
        std::istringstream in(good + sentence(c.heads) + good);
        const Read r = read_all(in);
        EXPECT_EQ(r.warnings, c.warnings);
        // A tree leaves three lengths, with its own in the middle; a dropped sentence leaves just
        // the two neighbours.
        const std::vector<unsigned long> kept = {1, c.heads.size(), 1}, left = {1, 1};
        EXPECT_EQ(r.lengths, c.warnings.empty() ? kept : left);
    }
}

TEST_F(ConlluReaderTest, BlockBoundariesAndLongLinesChangeNothing) {
    // one sentence far longer than a read block, with a line near the longest lemma a store takes
    std::string text;
    // Word 1 is the root and the others hang on it, which keeps the heads valid at this length.
    // The lemmas repeat in a cycle of seven, l0 to l6.
    for (int i = 1; i <= 3000; ++i)
        text += w(std::to_string(i), "f", std::string("l").append(std::to_string(i % 7)), "X", "X", i == 1 ? "0" : "1",
                  "dep");
    // The long line closes the big sentence as word 3001. The last sentence has no blank line
    // after it, so it must be completed by the end of input.
    text +=
        w("3001", "f", std::string(60000, 'm'), "X", "X", "1", "dep") + "\n" + w("1", "a", "a", "X", "X", "0", "root");
    std::istringstream whole(text);
    const Read expected = read_all(whole);
    // Both sentences must have been accepted here; otherwise two equally short results could agree
    // and prove nothing.
    ASSERT_EQ(expected.lengths, (std::vector<unsigned long>{3001, 1}));
    // The expected words are already text, so the store can be reset for the second reading.
    dgx_test::fresh_strings();
    // The same bytes come through a different stream buffer, and the results must not depend on
    // how the input arrives.
    dgx_test::FailingStreamBuf dribble(text, text.size());
    std::istream in(&dribble);
    const Read r = read_all(in);
    EXPECT_EQ(r.words, expected.words);
    EXPECT_EQ(r.lengths, expected.lengths);
}

TEST_F(ConlluReaderTest, ReadErrorDropsTheSentenceItCuts) {
    const std::string text = w("1", "a", "a", "X", "X", "0", "root") + "\n" + w("1", "b", "b", "X", "X", "0", "root") +
                             w("2", "c", "c", "X", "X", "1", "dep");
    // the error comes inside the second sentence, after its first line
    dgx_test::FailingStreamBuf failing(text, text.find("2\tc"));
    std::istream in(&failing);
    const Read r = read_all(in);
    EXPECT_EQ(r.words, "1/0 a/ root");
    EXPECT_EQ(r.lengths, std::vector<unsigned long>{1});
    EXPECT_EQ(r.warnings, warning("Read error after line 3. Skipping the rest of the datafile..."));
    // The stream's bad state must survive the reading, so that a caller can tell a failed input
    // from one that simply ended.
    EXPECT_TRUE(in.bad());
}

TEST_F(ConlluReaderTest, WordModeRequestsAndTheBuffer) {
    // Four sentences of two words each, eight words in all, with a different first lemma in each.
    std::string text;
    for (int k = 1; k <= 4; ++k)
        text += w("1", "a", std::string("a").append(std::to_string(k)), "X", "X", "0", "root") +
                w("2", "b", "b", "X", "X", "1", "dep") + "\n";
    std::istringstream in(text);
    dgx::RelationWarnings warned;
    ConlluReader reader(in, dgx_test::strings(), {}, warned);
    std::deque<Word> words;
    // A request counted in words is still met with whole sentences: one sentence gives 2 words,
    // fewer than 3, so a second is read and 4 words come back.
    ASSERT_TRUE(reader.next(3, ContextWindow::words, words));
    EXPECT_EQ(reader.sentence_lengths, (std::vector<unsigned long>{2, 2}));
    // The first reader has already taken input from its stream, so the buffer gets a reader with a
    // stream of its own.
    std::istringstream again(text);
    ConlluReader second(again, dgx_test::strings(), {}, warned);
    dgx::Buffer buffer(second, ContextWindow::sentences, 1);
    // The count starts at 1 because the buffer stands on the first sentence once it is built;
    // next() then succeeds three times to reach 4.
    unsigned sentences = 1;
    while (buffer.next()) ++sentences;
    EXPECT_EQ(sentences, 4u);
    EXPECT_EQ(buffer.stats().words, 8u);
}

TEST_F(ConlluReaderTest, RelationsKeepTheirIdentity) {
    dgx_test::CaptureStderr err;
    // One label of each kind: a universal relation, a known subtype, an unknown subtype of a known
    // relation, an analytical function and an unknown label. The second sentence repeats nmod:foo
    // and weird to show that a repeat is still folded but not warned about again.
    const std::string text = w("1", "a", "a", "X", "X", "0", "root") + w("2", "b", "b", "X", "X", "1", "nmod:poss") +
                             w("3", "c", "c", "X", "X", "1", "nmod:foo") + w("4", "d", "d", "X", "X", "1", "obl:arg") +
                             w("5", "e", "e", "X", "X", "1", "Atr") + w("6", "f", "f", "X", "X", "1", "weird") + "\n" +
                             w("1", "a", "a", "X", "X", "0", "root") + w("2", "b", "b", "X", "X", "1", "nmod:foo") +
                             w("3", "c", "c", "X", "X", "1", "weird") + "\n";
    const Read subtypes = [&] {
        std::istringstream in(text);
        return read_all(in);
    }();
    EXPECT_EQ(subtypes.words,
              "1/0 a/ root; 2/1 b/ nmod:poss; 3/1 c/ nmod; 4/1 d/ obl:arg; 5/1 e/ Atr; 6/1 f/ Undef; 1/0 a/ root; 2/1 "
              "b/ nmod; 3/1 c/ Undef");
    // one warning per label and run
    EXPECT_EQ(subtypes.warnings,
              warning("Relation subtype nmod:foo is not among the known subtypes. Counting it as nmod...") +
                  warning("Unknown relation weird. Counting it as Undef..."));
    // The second reading starts from an empty store and, through read_all(), from an empty memory
    // of warnings, so weird is reported again.
    dgx_test::fresh_strings();
    dgx::ReadOptions base_only;
    // With base relations asked for, nmod:poss and obl:arg lose their subtypes as well. Cutting
    // nmod:foo to nmod is then what was requested and brings no warning, while weird still has no
    // base to fall back on.
    base_only.relation_set = dgx::RelationSet::base;
    std::istringstream in(text);
    const Read base = read_all(in, base_only);
    EXPECT_EQ(base.words,
              "1/0 a/ root; 2/1 b/ nmod; 3/1 c/ nmod; 4/1 d/ obl; 5/1 e/ Atr; 6/1 f/ Undef; 1/0 a/ root; 2/1 b/ nmod; "
              "3/1 c/ Undef");
    EXPECT_EQ(base.warnings, warning("Unknown relation weird. Counting it as Undef..."));
}

// A run warns once per label over all its datafiles: the readers of one run share the memory of
// what was warned about, and another run starts with none.
TEST_F(ConlluReaderTest, RelationWarningsOncePerRunOverItsDatafiles) {
    const std::string first =
        w("1", "a", "a", "X", "X", "0", "root") + w("2", "b", "b", "X", "X", "1", "nmod:foo") + "\n";
    // The labels stand in the opposite order from the one in which the run meets them, weird
    // before nmod:foo, so the order of the warnings can be checked too.
    const std::string second = w("1", "a", "a", "X", "X", "0", "root") + w("2", "b", "b", "X", "X", "1", "weird") +
                               w("3", "c", "c", "X", "X", "1", "nmod:foo") + "\n";
    const std::string foo =
        warning("Relation subtype nmod:foo is not among the known subtypes. Counting it as nmod...");
    const std::string weird = warning("Unknown relation weird. Counting it as Undef...");
    dgx::RelationWarnings run;
    // b and c hold the same text, because a stream that has been read to its end cannot serve a
    // second reading.
    std::istringstream a(first), b(second), c(second);
    EXPECT_EQ(read_all(a, {}, run).warnings, foo);
    // The label nmod:foo was already reported for the first datafile, so weird alone is new here.
    EXPECT_EQ(read_all(b, {}, run).warnings, weird);
    dgx::RelationWarnings next_run;
    // With a fresh memory the same text gives both warnings, in the order in which the labels
    // appear.
    EXPECT_EQ(read_all(c, {}, next_run).warnings, weird + foo);
}

// The checks on a word once its fields are read are the same for both formats: the same
// sentence in either gives the same words and the same warnings.
TEST_F(ConlluReaderTest, BothFormatsCheckWordsAlike) {
    // The fields that both formats share, kept as strings so that they go into the input exactly
    // as written.
    struct Word6 {
        std::string order, lemma, tag, parent;
    };
    struct Sentence {
        const char* what;
        bool warns;
        std::vector<Word6> words;
    };
    // Longer than the 60000 characters that another test expects to be accepted, so this one must
    // be refused.
    const std::string long_lemma(70000, 'x');
    const Sentence cases[] = {
        {"order mismatch", true, {{"1", "a", "NN", "0"}, {"3", "b", "VB", "1"}}},
        {"parent out of range", true, {{"1", "a", "NN", "0"}, {"2", "b", "VB", "5"}}},
        {"lemma too long", true, {{"1", "a", "NN", "0"}, {"2", long_lemma, "VB", "1"}}},
        {"masked tag kept", false, {{"1", "a", "NNS", "2"}, {"2", "b", "V", "0"}}},
    };
    dgx::ReadOptions options;
    options.morphologic_tag_mask = "*-*";
    for (const Sentence& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dep, conllu;
        for (const Word6& x : c.words) {
            // The same word in both formats. In CoNLL-U the tag goes into XPOS and UPOS holds a
            // fixed X, so reading the wrong column would give different tags. The relation Atr is
            // known to both formats.
            dep += x.order + " f " + x.lemma + " " + x.tag + " " + x.parent + " Atr\n";
            conllu += w(x.order, "f", x.lemma, "X", x.tag, x.parent, "Atr");
        }
        // A sound sentence follows the one under test, to show that both readers pick up again
        // after a drop. It starts with the blank line that closes the sentence before it.
        const std::string tail = "\n" + w("1", "z", "z", "X", "Z", "0", "Atr") + "\n";
        dep += "\n1 z z Z 0 Atr\n\n";
        conllu += tail;
        dgx_test::fresh_strings();
        std::istringstream conllu_in(conllu);
        const Read from_conllu = read_all(conllu_in, options);
        // Set up after the CoNLL-U reading is done, so it holds the warnings of Parser alone.
        dgx_test::CaptureStderr err;
        std::istringstream dep_in(dep);
        dgx::Parser parser(dep_in, dgx_test::strings(), options);
        std::deque<Word> words;
        std::vector<unsigned long> lengths;
        // The same loop as in read_all(), one sentence per call, so that the lengths are gathered
        // alike.
        while (parser.next(1, ContextWindow::sentences, words))
            lengths.insert(lengths.end(), parser.sentence_lengths.begin(), parser.sentence_lengths.end());
        EXPECT_EQ(render(words), from_conllu.words);
        EXPECT_EQ(lengths, from_conllu.lengths);
        // Line numbers in the warnings agree as well, because both inputs use one line per word
        // and the same blank lines.
        EXPECT_EQ(err.text(), from_conllu.warnings);
        // Two readers that both stay silent would pass the comparison above, so the presence of a
        // warning is checked by itself.
        EXPECT_EQ(from_conllu.warnings.empty(), !c.warns);
        // Guards against both readers dropping everything. The one-letter tag Z under "*-*" begins
        // with Z-, so the "-" is written even past the end of the tag.
        EXPECT_NE(from_conllu.words.find("z/Z-"), std::string::npos);
    }
}

// Needs no fixture, as relation names and codes do not go through the string store.
TEST(UdRelations, FixedCodesAfterTheTable) {
    namespace ud = dgx::ud;
    // each list in byte order, so lookups may search it; the codes are pinned
    EXPECT_TRUE(std::is_sorted(ud::names, ud::names + ud::universal_count,
                               [](const char* a, const char* b) { return std::string(a) < b; }));
    // The subtypes form a second sorted run after the universal relations and are checked apart,
    // since the array as a whole need not be sorted. Turning one side into std::string makes "<"
    // compare the text and not the pointers.
    EXPECT_TRUE(std::is_sorted(ud::names + ud::universal_count, ud::names + ud::count,
                               [](const char* a, const char* b) { return std::string(a) < b; }));
    // A code is first_code plus the position of its name, so putting a name into a list shifts the
    // codes after it and fails here. The subtypes follow on directly: xcomp has 154 and acl:relcl
    // 155.
    const std::pair<const char*, unsigned> pinned[] = {{"acl", 118},     {"nsubj", 144},        {"root", 152},
                                                       {"xcomp", 154},   {"acl:relcl", 155},    {"nmod:poss", 179},
                                                       {"obl:arg", 186}, {"obl:unmarked", 189}, {"compound:prt", 163}};
    for (const auto& [name, code] : pinned) {
        SCOPED_TRACE(name);
        const ud::Relation r = ud::relation(name, false);
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.match, ud::Match::exact);
    }
    // Goes there and back for each name: the label gives the code for its position, and that code
    // gives the same label again.
    for (std::size_t i = 0; i < ud::count; ++i) {
        const ud::Relation r = ud::relation(ud::names[i], false);
        EXPECT_EQ(r.code, ud::first_code + i);
        EXPECT_STREQ(dgx::dependency2cstring(r.code), ud::names[i]);
    }
    struct Fold {
        const char* label;
        bool base_only;
        const char* name;
        ud::Match match;
    };
    // The part before the colon decides: nmod:x and even nmod: fall back to nmod, while x:nmod has
    // no known base. Falling back counts as folded when subtypes are wanted and as exact when base
    // relations were asked for. Case matters, so NSUBJ is unknown. The label Undef is itself a
    // known name and matches exactly, unlike a label that ends up as Undef because nothing
    // matched.
    const Fold folds[] = {
        {"nmod:poss", true, "nmod", ud::Match::exact}, {"nmod:x", false, "nmod", ud::Match::folded},
        {"nmod:x", true, "nmod", ud::Match::exact},    {"nmod:", false, "nmod", ud::Match::folded},
        {"NSUBJ", false, "Undef", ud::Match::unknown}, {"x:nmod", false, "Undef", ud::Match::unknown},
        {"", false, "Undef", ud::Match::unknown},      {"Pred_Co", false, "Pred_Co", ud::Match::exact},
        {"Undef", false, "Undef", ud::Match::exact},   {"Head", false, "Head", ud::Match::exact},
    };
    for (const Fold& f : folds) {
        SCOPED_TRACE(f.label);
        const ud::Relation r = ud::relation(f.label, f.base_only);
        EXPECT_STREQ(dgx::dependency2cstring(r.code), f.name);
        EXPECT_EQ(r.match, f.match);
    }
    // the analytical-function table keeps its codes, and a lower-case UD label stays Undef there
    std::string nsubj = "nsubj";
    // Both ways of passing the label must agree. The result 117 lies just below acl at 118, so it
    // cannot be taken for a universal relation.
    EXPECT_EQ(dgx::string2dependency(nsubj), 117);
    EXPECT_EQ(dgx::string2dependency(nsubj.data(), nsubj.size()), 117);
}

}  // namespace
