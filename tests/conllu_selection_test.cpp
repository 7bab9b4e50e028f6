// Selection of the written rows and words left out while reading, on real CoNLL-U, against counts
// made here directly over the file: the pairs are its dependency edges, the N-grams of three
// words its chains and sibling pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/blocks_util.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

// One syntactic word of a sentence. The head is the 1-based position of its parent as in the file,
// so the parent is at index head - 1, and 0 marks the root.
struct Word {
    std::string lemma, upos, deprel;
    std::size_t head;
};
using Sentence = std::vector<Word>;  // word i + 1 at index i

// Splits the text into sentences of plain words, independently of the program under test. The
// vector starts with one open sentence, words go to the last one, and an empty line opens the
// next.
std::vector<Sentence> read_conllu(const std::string& text) {
    std::vector<Sentence> sentences(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            // Several empty lines in a row open no further sentence, because the last one is still
            // empty.
            if (!sentences.back().empty()) sentences.emplace_back();
            continue;
        }
        if (line[0] == '#') continue;
        const std::vector<std::string> f = dgx_test::split(line, '\t');
        // Ranges such as 1-2 and empty nodes such as 8.1 have a non-digit in their ID. Keeping
        // them would shift the indices, and head - 1 would no longer find the parent.
        if (f.size() != 10 || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
        // A lemma of "_" gives way to the word form.
        sentences.back().push_back({f[2] == "_" ? f[1] : f[2], f[3], f[7], std::stoul(f[6])});
    }
    // A text that ends with an empty line leaves an open sentence without words; it is dropped
    // here.
    if (sentences.back().empty()) sentences.pop_back();
    return sentences;
}

// Cuts a subtype: nmod:poss gives nmod. Without a colon find returns npos, and substr then keeps
// the whole relation.
std::string base(const std::string& deprel) { return deprel.substr(0, deprel.find(':')); }

// The tag as -m with this many '*' leaves it: cut or padded with '-'.
std::string masked(const std::string& tag, std::size_t width) {
    // With width 2 PUNCT becomes PU; with width 5 DET becomes DET--.
    std::string result = tag.substr(0, width);
    result.resize(width, '-');
    return result;
}

// A pair row's members "lemma tag parent rel" in sentence order, as the table writes them with
// --relations=base, and its frequency.
using PairCounts = std::map<std::string, std::size_t>;

// Visits each word as a dependent, so an edge is counted once. A skipped word at either end drops
// the edge, and selected then judges it by the unmasked tags and full relations.
PairCounts count_pairs(const std::vector<Sentence>& sentences, std::size_t width,
                       const std::function<bool(const Word&)>& skipped,
                       const std::function<bool(const Word& head, const Word& dep)>& selected) {
    PairCounts counts;
    for (const Sentence& s : sentences)
        for (std::size_t d = 1; d <= s.size(); ++d) {
            const std::size_t h = s[d - 1].head;
            // The root has no edge, and head - 1 would wrap around below.
            if (h == 0) continue;
            const Word& head = s[h - 1];
            const Word& dep = s[d - 1];
            if (skipped(head) || skipped(dep) || !selected(head, dep)) continue;
            const std::string head_member = head.lemma + "\t" + masked(head.upos, width) + "\t0\tHead";
            const std::string dep_member =
                dep.lemma + "\t" + masked(dep.upos, width) + "\t" + (h < d ? "1" : "2") + "\t" + base(dep.deprel);
            // The word that comes first in the sentence is the first member, and the dependent's
            // parent field gives the head's place in the pair. With the head at position 2 and the
            // dependent at 5 the head leads and the parent is 1; with the dependent at 1 it leads
            // and its parent is 2.
            ++counts[h < d ? head_member + "\t" + dep_member : dep_member + "\t" + head_member];
        }
    return counts;
}

// Connected N-grams of three words that avoid skipped words: chains and pairs of siblings.
std::size_t count_triples(const std::vector<Sentence>& sentences, const std::function<bool(const Word&)>& skipped) {
    // Three connected words of a tree have one topmost word, which has either two of them as
    // children or one child and one grandchild. Counting both shapes at each word v therefore
    // finds each triple exactly once.
    std::size_t total = 0;
    for (const Sentence& s : sentences) {
        std::vector<std::vector<std::size_t>> children(s.size() + 1);
        // An edge that touches a skipped word is not entered, so no triple can run through such a
        // word.
        for (std::size_t d = 1; d <= s.size(); ++d)
            if (s[d - 1].head != 0 && !skipped(s[d - 1]) && !skipped(s[s[d - 1].head - 1]))
                children[s[d - 1].head].push_back(d);
        for (std::size_t v = 1; v <= s.size(); ++v) {
            const std::size_t k = children[v].size();
            // Choices of two siblings: 3 children give 3 pairs. With no children the product is 0
            // even though k - 1 wraps around.
            total += k * (k - 1) / 2;
            // Chains from v through child c to each child of c.
            for (std::size_t c : children[v]) total += children[c].size();
        }
    }
    return total;
}

// A written table split into fields, with its columns looked up by header name.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::size_t column(const std::string& name) const {
        const auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(it, header.end()) << name;
        return static_cast<std::size_t>(it - header.begin());
    }
};

Table parse_table(const std::string& text) {
    Table table;
    for (const std::string& line : dgx_test::lines_of(text)) {
        if (table.header.empty())
            table.header = dgx_test::table_fields(line);
        else
            table.rows.push_back(dgx_test::table_fields(line));
    }
    return table;
}

// Member columns of a pair row and its frequency.
PairCounts pairs_of(const Table& table) {
    PairCounts counts;
    const std::size_t freq = table.column("freq");
    for (const auto& row : table.rows) {
        std::string key;
        // The first eight columns are four for each member, joined by TABs into the same key that
        // count_pairs builds.
        for (std::size_t i = 0; i < 8; ++i) key += (i ? "\t" : "") + row[i];
        // A repeated key makes emplace fail, so a pair split over two rows is reported instead of
        // one count hiding the other.
        EXPECT_TRUE(counts.emplace(key, std::stoul(row[freq])).second) << "row twice: " << key;
    }
    return counts;
}

// A copy of one corpus file in a temporary directory, where the runs also write, together with the
// sentences read from the source for the expected counts.
struct Corpus {
    TempDir dir;
    std::vector<Sentence> sentences;

    explicit Corpus(const fs::path& source) {
        fs::copy_file(source, dir / "corpus.conllu");
        sentences = read_conllu(dgx_test::read_file(source));
    }
    // The table of a run over the file; the statistics go to stats.txt.
    Table table(std::vector<std::string> options) {
        // Each run writes the same two files again, so stat() speaks of the latest call to
        // table().
        options.insert(options.end(), {"--tsv=table.tsv", "-s", "stats.txt", "corpus.conllu"});
        const auto result = dgx_test::run_depgram(options, dir.path());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return parse_table(dir.read("table.tsv"));
    }
    // Finds the value after "name: " at the start of a line, or gives an empty string if no line
    // has that name.
    std::string stat(const std::string& name) {
        std::istringstream in(dir.read("stats.txt"));
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
        return "";
    }
};

class ConlluSelection : public ::testing::TestWithParam<std::string> {};

// The everyday question: the verbs' objects, punctuation left out.
TEST_P(ConlluSelection, VerbObjectPairs) {
    if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
    Corpus run(GetParam());
    // Five places hold the longest universal tags, such as PUNCT and PROPN, so the mask pads tags
    // but cuts none of them.
    const std::vector<std::string> common = {"-n", "2", "--tag=upos", "-m", "*****", "--skip-rel=punct"};
    auto with = [&](std::vector<std::string> options) {
        options.insert(options.begin(), common.begin(), common.end());
        return options;
    };
    const Table table = run.table(with({"--head-tag=VERB", "--rel=obj", "--dep-tag=NOUN,PROPN", "--sort=logdice"}));
    auto punct = [](const Word& w) { return base(w.deprel) == "punct"; };
    auto verb_object = [](const Word& head, const Word& dep) {
        return head.upos == "VERB" && base(dep.deprel) == "obj" && (dep.upos == "NOUN" || dep.upos == "PROPN");
    };
    const PairCounts expected = count_pairs(run.sentences, 5, punct, verb_object);
    // Two empty tables would also be equal, so the file must offer enough pairs. The check of the
    // top five rows below needs at least five as well.
    ASSERT_GT(expected.size(), 10u);
    EXPECT_EQ(pairs_of(table), expected);

    // every row's cells add up to all edges without a punctuation word, as without selection
    std::size_t edges = 0;
    // The selection accepts everything here, which leaves the punctuation filter alone to decide
    // the total.
    for (const auto& [key, count] : count_pairs(run.sentences, 5, punct, [](const Word&, const Word&) { return true; }))
        edges += count;
    for (const auto& row : table.rows) {
        std::size_t cells = 0;
        // The four cells of a pair's contingency table split all counted edges by whether each
        // member matches. A total taken over the selected edges alone would be smaller and change
        // the measures.
        for (const char* cell : {"o_--", "o_-2", "o_1-", "o_12"}) cells += std::stoul(row[table.column(cell)]);
        ASSERT_EQ(cells, edges);
    }

    // the rows are those of the whole table, measures included
    const Table whole = run.table(with({"--sort=logdice"}));
    // Filtering the unselected table keeps its row order, so the comparison covers the sorting as
    // well as the text of every field.
    std::vector<std::vector<std::string>> chosen;
    for (const auto& row : whole.rows) {
        const std::string key = row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] + "\t" + row[4] + "\t" + row[5] +
                                "\t" + row[6] + "\t" + row[7];
        if (expected.count(key)) chosen.push_back(row);
    }
    EXPECT_EQ(table.rows, chosen);
    // --top ranks what is selected
    const Table top =
        run.table(with({"--head-tag=VERB", "--rel=obj", "--dep-tag=NOUN,PROPN", "--sort=logdice", "--top=5"}));
    EXPECT_EQ(top.rows, std::vector<std::vector<std::string>>(table.rows.begin(), table.rows.begin() + 5));
}

TEST_P(ConlluSelection, SkippedWordsJoinNoNGram) {
    if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
    Corpus run(GetParam());
    // A run without skipping gives the word count that the later runs must repeat.
    run.table({"-n", "2"});
    const std::string words = run.stat("# of words");
    struct Case {
        std::vector<std::string> options;
        std::size_t width;
        std::function<bool(const Word&)> skipped;
    };
    // Each predicate states in code what its options should leave out, and width is the number of
    // '*' in effect. In the last case P-N-T has to match PUNCT.
    const Case cases[] = {
        {{"--skip-tag=PUNCT,DET"}, 5, [](const Word& w) { return w.upos == "PUNCT" || w.upos == "DET"; }},
        // the tag as read, before -m cuts it
        {{"-m", "**", "--skip-tag=PUNCT"}, 2, [](const Word& w) { return w.upos == "PUNCT"; }},
        {{"--skip-rel=case,nmod", "--skip-tag=P-N-T"},
         5,
         [](const Word& w) { return w.upos == "PUNCT" || base(w.deprel) == "case" || base(w.deprel) == "nmod"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> options = {"-n", "2", "--tag=upos", "--relations=base"};
        // The case of width 2 brings its own -m among its options.
        if (c.width == 5) options.insert(options.end(), {"-m", "*****"});
        options.insert(options.end(), c.options.begin(), c.options.end());
        const PairCounts expected =
            count_pairs(run.sentences, c.width, c.skipped, [](const Word&, const Word&) { return true; });
        EXPECT_EQ(pairs_of(run.table(options)), expected);
        // skipped words stay words of their sentences
        EXPECT_EQ(run.stat("# of words"), words);

        // Element 1 is the value of -n, so the same options now extract N-grams of three words.
        options[1] = "3";
        run.table(options);
        EXPECT_EQ(run.stat("# of 3-grams extracted"), std::to_string(count_triples(run.sentences, c.skipped)));
    }
}

// Runs both tests once for each file in the list, with test names made from the file names.
INSTANTIATE_TEST_SUITE_P(Files, ConlluSelection, ::testing::ValuesIn(dgx_test::english_conllu_files()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return dgx_test::test_name_of_file(param.param);
                         });

}  // namespace
