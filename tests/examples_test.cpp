// Example sentences (--examples): checked against every occurrence of each row found here
// directly in the CoNLL-U text, and the same whichever way the corpus is read or counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

// Checks the example sentences depgram writes by working them out a second time, directly from the
// corpus text. The parametrised tests parse a CoNLL-U file into sentences, and the first of them
// groups the word pairs by the table row they belong to, ranks the sentences of each row and
// builds the expected context line. It then walks the program's table and examples file side by
// side, so both the choice of sentences and their order are tested. Other tests compare whole
// outputs across ways of reading the corpus, or use tiny inputs for numbering, option values and
// count file settings. Runs share a temporary directory within a test, so a later run can
// overwrite or reuse an earlier run's files.
struct Word {
    std::string form, lemma, upos, deprel;
    // The number of the parent word, counted from 1; 0 marks the root, so test for 0 before using
    // head - 1 as an index.
    std::size_t head;
};
struct Sentence {
    std::size_t number;  // from 1, every sentence of the file
    std::string sent_id, text;
    std::vector<Word> words;  // word i + 1 at index i
};

// Every sentence of a well-formed CoNLL-U text, with its comments.
std::vector<Sentence> read_conllu(const std::string& content) {
    std::vector<Sentence> sentences;
    Sentence current;
    std::istringstream in(content);
    std::string line;
    // Closes a sentence at an empty line or at the end of the text. A block without words gets no
    // number, and its comments stay in current until later ones overwrite them or a sentence with
    // words takes them along.
    auto end = [&] {
        if (current.words.empty()) return;
        // Set before the push, so the size still counts only the earlier sentences: the first
        // sentence gets 0 + 1 = 1.
        current.number = sentences.size() + 1;
        sentences.push_back(current);
        current = Sentence();
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            end();
            continue;
        }
        // rfind with position 0 is a prefix test. 12 is the length of the marker, as 9 is for the
        // text line below, so the rest of the line is kept exactly, double blanks included.
        if (line.rfind("# sent_id = ", 0) == 0) current.sent_id = line.substr(12);
        if (line.rfind("# text = ", 0) == 0) current.text = line.substr(9);
        if (line[0] == '#') continue;
        const std::vector<std::string> f = dgx_test::split(line, '\t');
        // Only plain word lines count. Multiword ranges such as 1-2 and empty nodes such as 8.1
        // have a non-digit in their ID; letting them in would shift the words after them away from
        // index ID - 1.
        if (f.size() != 10 || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
        // A lemma of _ is replaced by the form, and the row keys are built from that value. stoul
        // throws on a head that is not a number, which fails the test instead of passing over the
        // line.
        current.words.push_back({f[1], f[2] == "_" ? f[1] : f[2], f[3], f[7], std::stoul(f[6])});
    }
    // The last sentence may lack the empty line after it; if it had one, current is empty and this
    // does nothing.
    end();
    return sentences;
}

// A TSV text whose fields may be quoted CSV-style; one vector per line.
std::vector<std::vector<std::string>> read_tsv(const std::string& text) {
    // Starts with one row holding one empty field, so rows.back().back() exists from the first
    // character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Fetched anew for each character, because adding a field or a row may move the strings
        // and leave an old reference dangling.
        std::string& field = rows.back().back();
        // A quote opens a quoted field only where the field is still empty; later in a field it is
        // an ordinary character. Inside quotes, tabs and newlines are data, and a doubled quote
        // stands for one: "a ""b""" is read as a "b".
        if (c == '"' && field.empty()) {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (text[i] == '"') {
                    // Leaves i on the closing quote, which the outer loop's ++i then steps over.
                    break;
                } else {
                    field += text[i];
                }
            }
        } else if (c == '\t') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    // A final newline has already opened another row with a single empty field; it is dropped
    // here, so the row count equals the line count. An empty text gives no rows at all.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

// Strips the subtype: obl:tmod becomes obl. Without a colon find returns npos, and substr keeps
// the whole label.
std::string base(const std::string& deprel) { return deprel.substr(0, deprel.find(':')); }

// A pair row's members as the table spells them: lemma, tag, parent, relation of each.
using Members = std::vector<std::string>;
struct Occurrence {
    std::size_t sentence;
    std::size_t first, second;  // word numbers in member order (sentence order)
};

// Every occurrence of every pair (punctuation left out, as the runs below leave it out).
std::map<Members, std::vector<Occurrence>> pair_occurrences(const std::vector<Sentence>& sentences) {
    std::map<Members, std::vector<Occurrence>> found;
    for (const Sentence& s : sentences)
        for (std::size_t d = 1; d <= s.words.size(); ++d) {
            const Word& dep = s.words[d - 1];
            const std::size_t h = dep.head;
            // The root test must come first: with h == 0 the index h - 1 would wrap around. A pair
            // is dropped when either of its words is punctuation, not only the dependent.
            if (h == 0 || base(dep.deprel) == "punct" || base(s.words[h - 1].deprel) == "punct") continue;
            const std::size_t first = std::min(h, d), second = std::max(h, d);
            const bool head_first = h < d;
            const Word& a = s.words[first - 1];
            const Word& b = s.words[second - 1];
            // The parent field is 0 for the head member and otherwise the member number of its
            // parent. In "writes poems" the head comes first: write, its tag, 0, Head, then poem,
            // its tag, 1, obj. In "She writes" it comes second, so she gets parent 2 and write
            // gets 0.
            const Members key = {a.lemma, a.upos, head_first ? "0" : "2", head_first ? "Head" : dep.deprel,
                                 b.lemma, b.upos, head_first ? "1" : "0", head_first ? dep.deprel : "Head"};
            found[key].push_back({s.number, first, second});
        }
    return found;
}

// The example rule: 6 to 25 words first, then shorter first, then earlier.
std::tuple<bool, std::size_t, std::size_t> rank_of(const Sentence& s) {
    const std::size_t words = s.words.size();
    // false sorts before true, hence the negation. Sentences of 26, 5, 25 and 6 words come out as
    // 6, 25, 5, 26. The sentence number is unique in the file, so no two sentences tie and the
    // order does not depend on the sort.
    return {!(words >= 6 && words <= 25), words, s.number};
}

// Returns the stretch from the first to the second member and fills left and right with up to
// eight words on each side.
std::string kwic_of(const Sentence& s, std::size_t first, std::size_t second, std::string& left, std::string& right) {
    auto join = [&](std::size_t from, std::size_t to) {  // words from..to - 1, from 1
        std::string out;
        for (std::size_t k = from; k < to; ++k) out.append(k == from ? "" : " ").append(s.words[k - 1].form);
        return out;
    };
    // The test keeps the unsigned subtraction from wrapping. For first = 10 the left side is words
    // 2 to 9; for first = 4 it is words 1 to 3, and for first = 1 it is empty.
    left = join(first > 8 ? first - 8 : 1, first);
    // The end is exclusive, hence the + 1. When the second member is the last word, both bounds
    // are equal and the right side is empty.
    right = join(second + 1, std::min(s.words.size(), second + 8) + 1);
    std::string middle;
    for (std::size_t k = first; k <= second; ++k) {
        // Just the two members get brackets; words between them are shown plain, as in "[[reads]]
        // a [[book]]".
        const bool member = k == first || k == second;
        middle.append(k == first ? "" : " ").append(member ? "[[" : "").append(s.words[k - 1].form);
        middle.append(member ? "]]" : "");
    }
    return middle;
}

// These options have to agree with pair_occurrences: upos tags and no punctuation. Changing one
// without the other makes the row lookups fail.
const std::vector<std::string> pair_run = {"-n", "2", "--tag=upos", "--skip-rel=punct", "--sort=freq", "--top=60"};

// Takes the first list by value, so shared lists such as pair_run stay unchanged.
std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The parameter is the path of a CoNLL-U file; each test below runs once for every file given at
// the end.
class ExamplesOfRows : public ::testing::TestWithParam<std::string> {};

// Each row's examples are the best K of all its occurrences, at their positions, with the
// sentence's number, id, text and KWIC line, in the table's row order.
TEST_P(ExamplesOfRows, AreTheBestOccurrences) {
    if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
    const std::vector<Sentence> sentences = read_conllu(dgx_test::read_file(GetParam()));
    // Built once, without filters. The --rel and --lemma cases choose which rows are shown, and a
    // shown row is still expected to draw on all its occurrences.
    const auto occurrences = pair_occurrences(sentences);
    TempDir dir;
    struct Case {
        std::vector<std::string> options;
        std::size_t per_row;
    };
    // per_row is the K the options should lead to; the cases without --examples-per-row expect the
    // default of 3.
    const Case cases[] = {
        {{}, 3},
        {{"--examples-per-row=1"}, 1},
        {{"--examples-per-row=7", "--rel=obj,nsubj"}, 7},
        {{"--lemma=the,have"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const auto r = dgx_test::run_depgram(
            with(with(pair_run, c.options), {"--tsv=table.tsv", "--examples=examples.tsv", GetParam()}), dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto table = read_tsv(dir.read("table.tsv"));
        const auto examples = read_tsv(dir.read("examples.tsv"));
        // The header and at least ten rows, so that the loop below cannot pass by having almost
        // nothing to compare.
        ASSERT_GE(table.size(), 11u);
        ASSERT_FALSE(examples.empty());
        const std::vector<std::string> header = {
            "rank",   "lemma1", "tag1",     "parent1",  "rel1",    "lemma2", "tag2",      "parent2", "rel2",
            "datafile", "sentence", "sent_id", "text", "positions", "left", "kwic", "right"};
        EXPECT_EQ(examples[0], header);

        // The next unread line of the examples, after the header. It advances across all table
        // rows, so a missing, extra or misplaced example shows up here or in the size check after
        // the loop.
        std::size_t at = 1;
        for (std::size_t rank = 1; rank < table.size(); ++rank) {
            // Four columns for each of the two members; the table's columns from index 8 on are
            // not compared.
            const Members members(table[rank].begin(), table[rank].begin() + 8);
            SCOPED_TRACE(::testing::PrintToString(members));
            const auto found = occurrences.find(members);
            ASSERT_NE(found, occurrences.end());
            // one per sentence, ranked by the rule, the best K
            std::map<std::size_t, std::set<std::pair<std::size_t, std::size_t>>> by_sentence;
            // A pair can occur several times in one sentence, yet the sentence gives one example.
            // All its places are kept, and any of them is accepted when the positions are checked.
            for (const Occurrence& o : found->second) by_sentence[o.sentence].insert({o.first, o.second});
            std::vector<const Sentence*> best;
            for (const auto& entry : by_sentence) best.push_back(&sentences[entry.first - 1]);
            std::sort(best.begin(), best.end(),
                      [](const Sentence* a, const Sentence* b) { return rank_of(*a) < rank_of(*b); });
            // Guarded because resize on a shorter list would fill it up with null pointers, which
            // the loop below would dereference.
            if (best.size() > c.per_row) best.resize(c.per_row);
            for (const Sentence* s : best) {
                ASSERT_LT(at, examples.size());
                const std::vector<std::string>& row = examples[at++];
                ASSERT_EQ(row.size(), header.size());
                EXPECT_EQ(row[0], std::to_string(rank));
                EXPECT_EQ(Members(row.begin() + 1, row.begin() + 9), members);
                EXPECT_EQ(row[9], GetParam());
                EXPECT_EQ(row[10], std::to_string(s->number));
                EXPECT_EQ(row[11], s->sent_id);
                EXPECT_EQ(row[12], s->text);
                const std::vector<std::string> positions = dgx_test::split(row[13], ',');
                ASSERT_EQ(positions.size(), 2u);
                const std::pair<std::size_t, std::size_t> place{std::stoul(positions[0]), std::stoul(positions[1])};
                EXPECT_EQ(by_sentence[s->number].count(place), 1u) << row[13] << " in sentence " << s->number;
                std::string left, right;
                // Must run before the next two checks, since this call fills left and right. The
                // context is built from the positions the program reported, after these were
                // checked against the sentence.
                EXPECT_EQ(row[15], kwic_of(*s, place.first, place.second, left, right));
                EXPECT_EQ(row[14], left);
                EXPECT_EQ(row[16], right);
            }
        }
        EXPECT_EQ(at, examples.size());
    }
}

// Of any size: each example's words are the row's members (lemma, tag, and its parent member
// by the relation), and contexts (which count every type while reading) give the same file.
TEST_P(ExamplesOfRows, TriplesAtTheirPositions) {
    if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
    const std::vector<Sentence> sentences = read_conllu(dgx_test::read_file(GetParam()));
    TempDir dir;
    const std::vector<std::string> run = {"-n",          "3",         "--tag=upos", "--skip-rel=punct",
                                          "--sort=freq", "--top=100", "--examples=examples.tsv"};
    auto r = dgx_test::run_depgram(with(run, {GetParam()}), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string examples = dir.read("examples.tsv");
    const auto rows = read_tsv(examples);
    // The header plus at least a hundred examples.
    ASSERT_GT(rows.size(), 100u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        // The rank, three members of four columns each, and eight columns about the sentence: 1 +
        // 12 + 8 = 21. The sentence number is therefore at index 14 and the positions at 17.
        ASSERT_EQ(row.size(), 21u);
        const Sentence& s = sentences.at(std::stoul(row[14]) - 1);
        const std::vector<std::string> positions = dgx_test::split(row[17], ',');
        ASSERT_EQ(positions.size(), 3u);
        std::vector<std::size_t> at;
        for (const std::string& p : positions) at.push_back(std::stoul(p));
        EXPECT_TRUE(at[0] < at[1] && at[1] < at[2]) << row[17] << ": members in sentence order";
        for (std::size_t k = 0; k < 3; ++k) {
            // Member k has its columns from 1 + 4 * k on, so the third member's lemma, tag, parent
            // and relation are at 9 to 12.
            const Word& w = s.words.at(at[k] - 1);
            EXPECT_EQ(w.lemma, row[1 + 4 * k]);
            EXPECT_EQ(w.upos, row[2 + 4 * k]);
            const std::size_t parent = std::stoul(row[3 + 4 * k]);
            if (parent == 0) {
                EXPECT_EQ(row[4 + 4 * k], "Head");
                EXPECT_TRUE(std::find(at.begin(), at.end(), w.head) == at.end()) << "the head's head is no member";
            } else {
                // parent is a member number, which at turns into a word number. With positions
                // 4,7,9 and parent 2 the word's head must be word 7.
                EXPECT_EQ(w.head, at.at(parent - 1)) << "in sentence " << s.number << " at " << row[17];
                EXPECT_EQ(w.deprel, row[4 + 4 * k]);
            }
        }
    }
    // This run overwrites examples.tsv; the first run's text was read into examples beforehand.
    r = dgx_test::run_depgram(with(run, {"-c", "contexts.txt", GetParam()}), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("examples.tsv"), examples);
}

// Named, piped, compressed, in shards merged from count files, on any number of threads: the
// same examples (only the datafile's name can differ).
TEST_P(ExamplesOfRows, SameHoweverTheCorpusIsRead) {
    if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
    TempDir dir;
    const std::string content = dgx_test::read_file(GetParam());
    dir.write("corpus.conllu", content);
    // Each call overwrites the same examples.tsv and returns its text. The status is checked with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    auto examples = [&](const std::vector<std::string>& options, const fs::path& input = "/dev/null") {
        const auto r = dgx_test::run_depgram(with(with(pair_run, {"--examples=examples.tsv"}), options), dir.path(), input);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir.read("examples.tsv");
    };
    auto without_datafile = [](const std::string& text) {
        std::string out;
        for (std::vector<std::string> row : read_tsv(text)) {
            // Index 9 is the datafile column of a pair row, after the rank and eight member
            // columns. The loop variable is a copy, so erasing from it is harmless.
            row.erase(row.begin() + 9);
            for (const std::string& field : row) out.append(field).append("\t");
            out.append("\n");
        }
        return out;
    };
    const std::string named = examples({"corpus.conllu"});
    ASSERT_GT(std::count(named.begin(), named.end(), '\n'), 60);
    EXPECT_EQ(without_datafile(examples({"-"}, dir / "corpus.conllu")), without_datafile(named));
#if DGX_COMPRESSION
    ASSERT_EQ(std::system(("gzip -c " + (dir / "corpus.conllu").string() + " > " + (dir / "corpus.conllu.gz").string())
                              .c_str()),
              0);
    EXPECT_EQ(without_datafile(examples({"corpus.conllu.gz"})), without_datafile(named));
#endif
    // The input name is the same as in the first run, so here the whole text must match, datafile
    // column included.
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=3", "--threads=4"})
        EXPECT_EQ(examples({threads, "corpus.conllu"}), named) << threads;

    // three shards cut at sentence ends: counted whole, and counted apart and merged (count files
    // are the 64-bit build's)
    if (!dgx::count_files_supported) return;
    std::vector<std::string> blocks;
    for (std::size_t from = 0; from < content.size();) {
        std::size_t end = content.find("\n\n", from);
        // The cut falls after the empty line, so every block keeps its own separator and the
        // blocks joined in order give the content back byte for byte.
        end = end == std::string::npos ? content.size() : end + 2;
        blocks.push_back(content.substr(from, end - from));
        from = end;
    }
    std::vector<std::string> shards, counts;
    for (std::size_t s = 0; s < 3; ++s) {
        std::string text;
        // Integer bounds that leave neither gap nor overlap, since one shard's end is the next
        // one's start: ten blocks are split into 0 to 2, 3 to 5 and 6 to 9.
        for (std::size_t b = s * blocks.size() / 3; b < (s + 1) * blocks.size() / 3; ++b) text += blocks[b];
        shards.push_back("shard" + std::to_string(s) + ".conllu");
        counts.push_back("shard" + std::to_string(s) + ".counts");
        dir.write(shards.back(), text);
        // --examples is given so that the count file carries examples; without it the merge under
        // --examples would be refused. part.tsv itself is not compared.
        const auto r = dgx_test::run_depgram(
            with(pair_run, {"--examples=part.tsv", "--save-counts=" + counts.back(), shards.back()}), dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The reference is a run over the shards themselves and not the earlier one over
    // corpus.conllu, because the rows name their datafile.
    const std::string whole = examples(shards);
    EXPECT_EQ(examples(counts), whole);
    EXPECT_EQ(examples(with(counts, {"--threads=3"})), whole);
}

// A sentence's number counts the dropped sentences before it; without "# text =" the text is
// the forms joined by spaces, and the sentence has no id.
TEST(Examples, SentencesNumberedWithDroppedOnes) {
    TempDir dir;
    struct Case {
        std::string name, content, sent_id, text;
    };
    // In both inputs the second sentence is dropped, the first time for a word number that jumps
    // from 1 to 3, the second time for two words that are each other's head. The comment block
    // without words takes no number, so the wanted sentence is number 3 in both.
    const Case cases[] = {
        {"six.dep",
         "1\tHe\the\tP\t2\tSb\n2\treads\tread\tV\t0\tPred\n\n"
         "1\tIt\tit\tP\t2\tSb\n3\tgoes\tgo\tV\t0\tPred\n\n"
         "1\tShe\tshe\tP\t2\tSb\n2\twrites\twrite\tV\t0\tPred\n3\tpoems\tpoem\tN\t2\tObj\n\n",
         "", "She writes poems"},
        {"ud.conllu",
         "# sent_id = a\n# text = He reads.\n1\tHe\the\tPRON\tP\t_\t2\tnsubj\t_\t_\n"
         "2\treads\tread\tVERB\tV\t_\t0\troot\t_\t_\n\n"
         "# sent_id = b\n1\tIt\tit\tPRON\tP\t_\t2\tnsubj\t_\t_\n2\tloops\tloop\tVERB\tV\t_\t1\troot\t_\t_\n\n"
         "# comment of no sentence\n\n"
         "# sent_id = c\n# text = She writes  poems\n1\tShe\tshe\tPRON\tP\t_\t2\tnsubj\t_\t_\n"
         "2\twrites\twrite\tVERB\tV\t_\t0\troot\t_\t_\n3\tpoems\tpoem\tNOUN\tN\t_\t2\tobj\t_\t_\n\n",
         "c", "She writes  poems"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.content);
        const auto r = dgx_test::run_depgram({"-n", "2", "--lemma=poem", "--examples=e.tsv", c.name}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = read_tsv(dir.read("e.tsv"));
        // --lemma=poem leaves a single pair, write with poem, so there is the header and one
        // example.
        ASSERT_EQ(rows.size(), 2u);
        const std::vector<std::string> expected = {c.name,  "3",   c.sent_id, c.text,
                                                   "2,3",   "She", "[[writes]] [[poems]]", ""};
        EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 9, rows[1].end()), expected);
        EXPECT_EQ(rows[1][0], "1");
        EXPECT_EQ(rows[1][1], "write");
        EXPECT_EQ(rows[1][5], "poem");
    }
}

// The option's values, the examples as the only output, and its place among the outputs.
TEST(Examples, Options) {
    TempDir dir;
    dir.write("a.dep", dgx_test::read_file(fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "e2e" / "a.dep"));
    const std::string refused = "a whole number from 1 to 100 expected)!";
    // 0 and 101 lie just outside the allowed range; the others are no number, empty, negative or
    // far too large.
    for (const char* value : {"0", "101", "abc", "", "-3", "1000"}) {
        SCOPED_TRACE(value);
        const auto r = dgx_test::run_depgram(
            {"-n", "2", "--examples=e.tsv", std::string("--examples-per-row=") + value, "a.dep"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Invalid number of examples per row for --examples-per-row: \"" + std::string(value) +
                             "\" (" + refused),
                  std::string::npos)
            << r.err;
    }
    // no other output is needed, and 100 is allowed
    auto r = dgx_test::run_depgram({"-n", "2", "--examples=e.tsv", "--examples-per-row=100", "a.dep"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = read_tsv(dir.read("e.tsv"));
    // he-read occurs in both sentences (the shorter second one first), read-book in the first; the
    // rows come in the walk's order, which differs between the builds' stores
    ASSERT_EQ(rows.size(), 4u);
    std::map<std::string, std::string> sentences;
    // Joins the sentence numbers of each pair in the order they appear: 21 means sentence 2 came
    // before sentence 1. Keying by pair makes the check independent of the order of the rows.
    for (std::size_t i = 1; i < rows.size(); ++i) sentences[rows[i][1] + "-" + rows[i][5]] += rows[i][10];
    EXPECT_EQ(sentences, (std::map<std::string, std::string>{{"he-read", "21"}, {"read-book", "1"}}));

    r = dgx_test::run_depgram({"-n", "2", "--tsv=t.tsv", "--examples-per-row=2", "a.dep"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Option --examples-per-row has no effect without --examples or --html."), std::string::npos)
        << r.err;
    // the page shows examples too: K counts there
    r = dgx_test::run_depgram({"-n", "2", "--html=p.html", "--examples-per-row=2", "a.dep"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // Two outputs naming one file end the run with an error that mentions --examples.
    r = dgx_test::run_depgram({"-n", "2", "--tsv=t.tsv", "--examples=t.tsv", "a.dep"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--examples"), std::string::npos) << r.err;
}

// A count file keeps what was tracked; merging it under other example settings is refused.
// Count files are the 64-bit build's.
#if UINTPTR_MAX > 0xFFFFFFFFu
TEST(Examples, CountFilesRefuseOtherSettings) {
    TempDir dir;
    dir.write("a.dep", dgx_test::read_file(fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "e2e" / "a.dep"));
    const std::vector<std::string> plain = {"-n", "2", "--save-counts=plain.counts", "a.dep"};
    ASSERT_EQ(dgx_test::run_depgram(plain, dir.path()).status, 0);
    // Counted with the default of three examples per row. Its e.tsv is also the reference for the
    // merge at the end, so the cases in between write to m.tsv.
    ASSERT_EQ(dgx_test::run_depgram({"-n", "2", "--examples=e.tsv", "--save-counts=k3.counts", "a.dep"}, dir.path())
                  .status,
              0);
    // without --examples a count file is what it always was
    ASSERT_EQ(dgx_test::run_depgram({"-n", "2", "--save-counts=again.counts", "a.dep"}, dir.path()).status, 0);
    EXPECT_EQ(dir.read("plain.counts"), dir.read("again.counts"));
    struct Case {
        std::vector<std::string> options;
        std::string why;
    };
    const std::string examples = "the examples kept while counting (--examples, --examples-per-row) differs";
    // The cases change one setting each: another K, no examples wanted, a file counted without
    // them, and a --lemma or --rel that was not in force while counting.
    const Case cases[] = {
        {{"--examples=m.tsv", "--examples-per-row=2", "k3.counts"}, examples},
        {{"--tsv=m.tsv", "k3.counts"}, examples},
        {{"--examples=m.tsv", "plain.counts"}, examples},
        {{"--examples=m.tsv", "--lemma=read", "k3.counts"}, "the rows whose examples are kept (--lemma while counting)"},
        {{"--examples=m.tsv", "--rel=Sb", "k3.counts"}, "the rows whose examples are kept (--rel while counting)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const auto r = dgx_test::run_depgram(with({"-n", "2"}, c.options), dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("counted with other settings: " + c.why), std::string::npos) << r.err;
    }
    // With the settings used for counting, the file is accepted and the merge yields the same
    // examples as the run that read the datafile.
    const auto r = dgx_test::run_depgram({"-n", "2", "--examples=m.tsv", "k3.counts"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("m.tsv"), dir.read("e.tsv"));
}
#endif

// One instance of each ExamplesOfRows test per file. The naming function is needed because test
// names may hold only letters, digits and underscores, which a path does not satisfy.
INSTANTIATE_TEST_SUITE_P(Files, ExamplesOfRows, ::testing::ValuesIn(dgx_test::english_conllu_files()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return dgx_test::test_name_of_file(param.param);
                         });

}  // namespace
