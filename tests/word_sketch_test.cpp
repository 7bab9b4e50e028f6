// The word sketch (--sketch) over real CoNLL-U against pairs counted here over the file, its
// order, --top, -tf and --sketch-tag, the sketch's start-up checks, and the measures' formulas.
#include "rate/word_sketch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

// A (lemma, UPOS tag) of the file.
using WordKey = std::pair<std::string, std::string>;

// Every head-dependent pair of the file: word lines only (no ranges, no empty nodes), lemma "_"
// read as the form, the whole relation label.
struct Pair {
    WordKey head, dependent;
    std::string relation;
};

std::vector<Pair> read_pairs(const std::string& text) {
    std::vector<Pair> pairs;
    std::vector<std::vector<std::string>> sentence;
    auto flush = [&] {
        for (const auto& word : sentence) {
            const std::size_t head = std::stoul(word[6]);
            if (head == 0) continue;
            const auto& parent = sentence.at(head - 1);
            auto key = [](const std::vector<std::string>& w) { return WordKey{w[2] == "_" ? w[1] : w[2], w[3]}; };
            pairs.push_back({key(parent), key(word), word[7]});
        }
        sentence.clear();
    };
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        const std::vector<std::string> f = dgx_test::split(line, '\t');
        if (f.size() != 10 || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
        sentence.push_back(f);
    }
    flush();
    return pairs;
}

struct Row {
    std::string relation, direction, collocate, collocate_tag;
    std::size_t freq = 0, relation_freq = 0, collocate_freq = 0;
    double logdice = 0;
};
using RowKey = std::tuple<std::string, std::string, std::string, std::string>;

// The sketch of lemma (tag: any when empty) counted over the pairs, as docs/measures.md defines it.
std::map<RowKey, Row> expected_sketch(const std::vector<Pair>& pairs, const std::string& lemma, const std::string& tag) {
    std::map<WordKey, std::size_t> word_pairs;
    std::map<std::pair<std::string, std::string>, std::size_t> relation_pairs;
    std::map<RowKey, Row> rows;
    auto is_lemma = [&](const WordKey& w) { return w.first == lemma && (tag.empty() || w.second == tag); };
    for (const Pair& p : pairs) {
        ++word_pairs[p.head];
        if (p.dependent != p.head) ++word_pairs[p.dependent];
        if (is_lemma(p.head)) {
            ++relation_pairs[{p.relation, "dependent"}];
            ++rows[{p.relation, "dependent", p.dependent.first, p.dependent.second}].freq;
        }
        if (is_lemma(p.dependent)) {
            ++relation_pairs[{p.relation, "head"}];
            ++rows[{p.relation, "head", p.head.first, p.head.second}].freq;
        }
    }
    for (auto& [key, row] : rows) {
        std::tie(row.relation, row.direction, row.collocate, row.collocate_tag) = key;
        row.relation_freq = relation_pairs[{row.relation, row.direction}];
        row.collocate_freq = word_pairs[{row.collocate, row.collocate_tag}];
        row.logdice = 14 + std::log2(2.0 * static_cast<double>(row.freq) /
                                     static_cast<double>(row.relation_freq + row.collocate_freq));
    }
    return rows;
}

// A table line's fields, CSV-style quotes undone (a quoted field holds a quote, TAB, CR or LF).
std::vector<std::string> table_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<Row> parse_sketch(const std::string& text) {
    std::vector<Row> rows;
    const std::vector<std::string> lines = dgx_test::lines_of(text);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0],
              "relation\tdirection\tcollocate\tcollocate_tag\tfreq\trelation_freq\tcollocate_freq\tlogdice\tmi\tmi3\tt");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = table_fields(lines[i]);
        EXPECT_EQ(f.size(), 11u) << lines[i];
        if (f.size() != 11) continue;
        rows.push_back({f[0], f[1], f[2], f[3], std::stoul(f[4]), std::stoul(f[5]), std::stoul(f[6]), std::stod(f[7])});
    }
    return rows;
}

class Sketch : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
        fs::copy_file(GetParam(), dir.path() / "corpus.conllu");
        pairs = read_pairs(dgx_test::read_file(GetParam()));
    }
    std::vector<Row> sketch(std::vector<std::string> options, const std::string& warnings = "") {
        options.insert(options.end(), {"--tag=upos", "--tsv=sketch.tsv", "corpus.conllu"});
        const auto result = dgx_test::run_depgram(options, dir.path());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, warnings);
        return parse_sketch(dir.read("sketch.tsv"));
    }

    TempDir dir;
    std::vector<Pair> pairs;
};

// Every row of the expected sketch is in the table with the same counts and logDice, and no other.
void expect_rows(const std::vector<Row>& rows, const std::map<RowKey, Row>& expected, std::size_t min_freq = 0) {
    std::set<RowKey> seen;
    std::size_t wanted = 0;
    for (const auto& [key, row] : expected) wanted += row.freq >= min_freq;
    EXPECT_EQ(rows.size(), wanted);
    for (const Row& row : rows) {
        const RowKey key{row.relation, row.direction, row.collocate, row.collocate_tag};
        EXPECT_TRUE(seen.insert(key).second) << row.relation << " " << row.collocate;
        const auto it = expected.find(key);
        ASSERT_NE(it, expected.end()) << row.relation << " " << row.direction << " " << row.collocate;
        EXPECT_GE(row.freq, min_freq);
        EXPECT_EQ(row.freq, it->second.freq) << row.relation << " " << row.collocate;
        EXPECT_EQ(row.relation_freq, it->second.relation_freq) << row.relation << " " << row.direction;
        EXPECT_EQ(row.collocate_freq, it->second.collocate_freq) << row.collocate << " " << row.collocate_tag;
        EXPECT_NEAR(row.logdice, it->second.logdice, 1e-8) << row.relation << " " << row.collocate;
    }
}

// Groups are contiguous, by relation_freq (largest first), within a group by logDice then freq.
void expect_order(const std::vector<Row>& rows) {
    std::set<std::pair<std::string, std::string>> done;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto group = std::make_pair(rows[i].relation, rows[i].direction);
        if (i == 0 || group != std::make_pair(rows[i - 1].relation, rows[i - 1].direction)) {
            EXPECT_TRUE(done.insert(group).second) << "group " << group.first << " " << group.second << " split";
            if (i > 0) {
                EXPECT_GE(rows[i - 1].relation_freq, rows[i].relation_freq);
            }
            continue;
        }
        const Row& a = rows[i - 1];
        const Row& b = rows[i];
        EXPECT_TRUE(a.logdice > b.logdice || (a.logdice == b.logdice && a.freq >= b.freq))
            << a.collocate << " before " << b.collocate;
    }
}

TEST_P(Sketch, EveryRelationAndDirectionAgainstPairsCountedHere) {
    const std::vector<Row> rows = sketch({"--sketch=make", "--top=1000000"});
    const auto expected = expected_sketch(pairs, "make", "");
    ASSERT_FALSE(expected.empty());
    expect_rows(rows, expected);
    expect_order(rows);
    // both directions occur for a verb
    std::set<std::string> directions;
    for (const Row& row : rows) directions.insert(row.direction);
    EXPECT_EQ(directions, (std::set<std::string>{"dependent", "head"}));
}

TEST_P(Sketch, TopPerRelationAndMinimumFrequency) {
    const auto expected = expected_sketch(pairs, "make", "");
    // --top=1: the first row of each relation and direction, which is its best by logDice
    const std::vector<Row> all = sketch({"--sketch=make", "--top=1000000"});
    const std::vector<Row> top = sketch({"--sketch=make", "--top=1"});
    std::map<std::pair<std::string, std::string>, const Row*> first;
    for (const Row& row : all) first.emplace(std::make_pair(row.relation, row.direction), &row);
    ASSERT_EQ(top.size(), first.size());
    for (const Row& row : top) {
        const Row* best = first.at({row.relation, row.direction});
        EXPECT_EQ(row.collocate, best->collocate);
        EXPECT_EQ(row.collocate_tag, best->collocate_tag);
    }
    // -tf drops rows but leaves relation_freq and collocate_freq as they were
    const std::vector<Row> frequent = sketch({"--sketch=make", "--top=1000000", "-tf", "2"});
    expect_rows(frequent, expected, 2);
}

// --rel chooses the pairs that make rows; relation_freq and collocate_freq stay those of every pair.
TEST_P(Sketch, SelectionNarrowsTheRowsNotTheCounts) {
    std::map<RowKey, Row> expected = expected_sketch(pairs, "make", "");
    std::erase_if(expected, [](const auto& entry) { return entry.second.relation != "obj"; });
    ASSERT_FALSE(expected.empty());
    expect_rows(sketch({"--sketch=make", "--rel=obj", "--top=1000000"}), expected);
}

TEST_P(Sketch, OneTagOfTheLemma) {
    const std::vector<Row> rows = sketch({"--sketch=make", "--sketch-tag=VERB", "--top=1000000"});
    expect_rows(rows, expected_sketch(pairs, "make", "VERB"));
    // a tag the lemma never has gives an empty sketch, and says so
    EXPECT_TRUE(sketch({"--sketch=make", "--sketch-tag=NOUN-NOT-A-TAG"},
                       "WARNING: Lemma \"make\" of --sketch has no counted pair with the tag \"NOUN-NOT-A-TAG\" of "
                       "--sketch-tag (its tags include VERB).\n")
                    .empty());
}

// The sentences of a CoNLL-U file in order, each as its word lines' fields (ranges and empty
// nodes left out), with its sent_id.
struct FileSentence {
    std::string sent_id;
    std::vector<std::vector<std::string>> words;
};

std::vector<FileSentence> read_sentences(const std::string& text) {
    std::vector<FileSentence> sentences(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!sentences.back().words.empty()) sentences.emplace_back();
            continue;
        }
        if (line.rfind("# sent_id = ", 0) == 0) sentences.back().sent_id = line.substr(12);
        if (line[0] == '#') continue;
        const std::vector<std::string> f = dgx_test::split(line, '\t');
        if (f.size() == 10 && f[0].find_first_not_of("0123456789") == std::string::npos) sentences.back().words.push_back(f);
    }
    if (sentences.back().words.empty()) sentences.pop_back();
    return sentences;
}

// Every example of the sketch's examples file is a real occurrence of its row (the lemma and the
// collocate at the positions given, the one depending on the other by the relation), and a row
// has as many as there are sentences with such a pair, up to K.
TEST_P(Sketch, ExamplesAreOccurrencesOfTheirRows) {
    const std::vector<Row> rows = sketch({"--sketch=make", "--top=1000000", "--examples=examples.tsv",
                                          "--examples-per-row=2"});
    const std::vector<FileSentence> sentences = read_sentences(dgx_test::read_file(GetParam()));
    const std::vector<std::string> lines = dgx_test::lines_of(dir.read("examples.tsv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "rank\trelation\tdirection\tcollocate\tcollocate_tag\tdatafile\tsentence\tsent_id\ttext\t"
                        "positions\tleft\tkwic\tright");
    auto lemma_of = [](const std::vector<std::string>& w) { return w[2] == "_" ? w[1] : w[2]; };
    std::map<std::size_t, std::size_t> per_rank;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = table_fields(lines[i]);
        ASSERT_EQ(f.size(), 13u) << lines[i];
        const std::size_t rank = std::stoul(f[0]);
        ASSERT_GE(rank, 1u);
        ASSERT_LE(rank, rows.size());
        const Row& row = rows[rank - 1];
        EXPECT_EQ(f[1], row.relation);
        EXPECT_EQ(f[2], row.direction);
        EXPECT_EQ(f[3], row.collocate);
        ++per_rank[rank];
        const FileSentence& sentence = sentences.at(std::stoul(f[6]) - 1);
        EXPECT_EQ(f[7], sentence.sent_id);
        const std::vector<std::string> positions = dgx_test::split(f[9], ',');
        ASSERT_EQ(positions.size(), 2u);
        // member 1 is the head, member 2 its dependent
        const auto& head = sentence.words.at(std::stoul(positions[0]) - 1);
        const auto& dependent = sentence.words.at(std::stoul(positions[1]) - 1);
        EXPECT_EQ(dependent[6], positions[0]) << lines[i];
        EXPECT_EQ(dependent[7], row.relation) << lines[i];
        const bool lemma_heads = row.direction == "dependent";
        EXPECT_EQ(lemma_of(lemma_heads ? head : dependent), "make") << lines[i];
        EXPECT_EQ(lemma_of(lemma_heads ? dependent : head), row.collocate) << lines[i];
        EXPECT_EQ((lemma_heads ? dependent : head)[3], row.collocate_tag) << lines[i];
    }
    // the sentences holding each row's pair, counted here
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::size_t holding = 0;
        for (const FileSentence& sentence : sentences) {
            bool found = false;
            for (const auto& word : sentence.words) {
                if (word[6] == "0" || word[7] != row.relation) continue;
                const auto& head = sentence.words.at(std::stoul(word[6]) - 1);
                const bool lemma_heads = row.direction == "dependent";
                const auto& lemma = lemma_heads ? head : word;
                const auto& collocate = lemma_heads ? word : head;
                found = found || (lemma_of(lemma) == "make" && lemma_of(collocate) == row.collocate &&
                                  collocate[3] == row.collocate_tag);
            }
            holding += found;
        }
        EXPECT_EQ(per_rank[r + 1], std::min<std::size_t>(holding, 2)) << row.relation << " " << row.collocate;
    }
}

// --lower folds the sketch's lemma as it folds the counted ones, in the rows and in the examples
// (in the builds with case folding).
#ifdef DGX_CASE_FOLDING
TEST_P(Sketch, LowerFoldsTheLemmaToo) {
    std::string first;
    for (const char* lemma : {"--sketch=make", "--sketch=MAKE", "--sketch=Make"}) {
        const auto result = dgx_test::run_depgram(
            {lemma, "--lower", "--tag=upos", "--tsv=sketch.tsv", "--examples=ex.tsv", "corpus.conllu"}, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = dir.read("sketch.tsv") + dir.read("ex.tsv");
        EXPECT_GT(dgx_test::lines_of(dir.read("ex.tsv")).size(), 1u) << lemma;
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << lemma;
    }
}
#endif

// The table, the examples and the page are the same bytes for every thread count.
TEST_P(Sketch, SameOutputsOnOneToFourThreads) {
    std::string first;
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=4"}) {
        const auto result = dgx_test::run_depgram({"--sketch=make", "--tag=upos", "--tsv=sketch.tsv", "--examples=ex.tsv",
                                                   "--html=page.html", threads, "corpus.conllu"},
                                                  dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = dir.read("sketch.tsv") + dir.read("ex.tsv") + dir.read("page.html");
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << threads;
    }
    EXPECT_EQ(first.find("threads"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, Sketch, ::testing::ValuesIn(dgx_test::english_conllu_files()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return dgx_test::test_name_of_file(param.param);
                         });

// A sketch is of pairs in tree order: n and the order follow from --sketch, another is refused.
TEST(SketchStartUp, NAndOrderAndSortChecked) {
    TempDir dir;
    dir.write("a.conllu", "1\tI\tI\tPRON\t_\t_\t2\tnsubj\t_\t_\n2\tmake\tmake\tVERB\t_\t_\t0\troot\t_\t_\n\n");
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string message;
    } cases[] = {
        {{"--sketch=make"}, 0, ""},
        {{"--sketch=make", "-n", "2", "--order=tree"}, 0, ""},
        {{"--sketch=make", "-n", "3"}, 1, "A word sketch (--sketch) is made of pairs: -n must be 2!"},
        {{"--sketch=make", "--order=sentence"},
         1,
         "A word sketch (--sketch) counts in tree order: --order=sentence cannot go with it!"},
        {{"--sketch=make", "--sort=chi2"}, 1, "Unknown measure for --sort: \"chi2\"!"},
        {{"--sketch=make", "--sort=mi3"}, 0, ""},
        {{"--sketch="}, 1, "Unknown value '' of option --sketch!"},
        {{"--sketch=take"}, 0, "Lemma \"take\" of --sketch is in no counted pair (did you mean \"make\"?)."},
        {{"-n", "2", "--sketch-tag=VERB"}, 0, "Option --sketch-tag has no effect without --sketch."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--tsv=out.tsv", "a.conllu"});
        const auto result = dgx_test::run_depgram(args, dir.path());
        std::string shown;
        for (const std::string& a : c.options) shown += a + " ";
        EXPECT_EQ(result.status, c.status) << shown << result.err;
        if (!c.message.empty()) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << result.err;
        } else {
            EXPECT_EQ(result.err, "") << shown;
        }
    }
}

// A row that sums two tags of the lemma takes the best examples of both, by the examples' rule:
// sentences of 6 to 25 words first, shorter first, then earlier.
TEST(SketchExamples, BestOfEveryTagOfTheLemma) {
    TempDir dir;
    // "play game" as VERB and as NOUN (whatever a parser would say), in sentences of 8, 7, 6, 3 words
    auto sentence = [](const std::string& id, const std::string& tag, std::size_t words) {
        std::string text = "# sent_id = " + id + "\n1\tplay\tplay\t" + tag + "\t_\t_\t0\troot\t_\t_\n" +
                           "2\tgame\tgame\tNOUN\t_\t_\t1\tobj\t_\t_\n";
        for (std::size_t k = 3; k <= words; ++k)
            text += std::to_string(k) + "\tx\tx\tX\t_\t_\t1\tdep\t_\t_\n";
        return text + "\n";
    };
    dir.write("a.conllu", sentence("verb-8", "VERB", 8) + sentence("noun-7", "NOUN", 7) +
                              sentence("verb-6", "VERB", 6) + sentence("noun-3", "NOUN", 3));
    const auto result = dgx_test::run_depgram({"--sketch=play", "--tag=upos", "--rel=obj", "--examples-per-row=2",
                                               "--examples=ex.tsv", "--tsv=t.tsv", "a.conllu"},
                                              dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> table = dgx_test::lines_of(dir.read("t.tsv"));
    ASSERT_EQ(table.size(), 2u);
    const std::vector<std::string> row = table_fields(table[1]);
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 5),
              (std::vector<std::string>{"obj", "dependent", "game", "NOUN", "4"}));
    std::vector<std::string> ids;
    for (const std::string& line : dgx_test::lines_of(dir.read("ex.tsv"))) ids.push_back(table_fields(line).at(7));
    EXPECT_EQ(ids, (std::vector<std::string>{"sent_id", "verb-6", "noun-7"}));
}

// --html is an output of its own, and like every output it may not overwrite an input.
TEST(SketchStartUp, PageIsAnOutput) {
    TempDir dir;
    dir.write("a.conllu", "1\tI\tI\tPRON\t_\t_\t2\tnsubj\t_\t_\n2\tmake\tmake\tVERB\t_\t_\t0\troot\t_\t_\n\n");
    const std::string datafile = dir.read("a.conllu");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-n", "2", "--html=table.html", "a.conllu"},
          std::vector<std::string>{"--sketch=make", "--html=sketch.html", "a.conllu"}}) {
        const auto result = dgx_test::run_depgram(args, dir.path());
        EXPECT_EQ(result.status, 0) << args[1] << result.err;
        EXPECT_EQ(result.err, "");
    }
    EXPECT_NE(dir.read("table.html").find("<mark>I</mark> <mark>make</mark>"), std::string::npos);
    EXPECT_NE(dir.read("sketch.html").find("subjects of <em>make</em>"), std::string::npos);
    const auto over = dgx_test::run_depgram({"--sketch=make", "--html=a.conllu", "a.conllu"}, dir.path());
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("The output file of option --html is a datafile: a.conllu!"), std::string::npos) << over.err;
    EXPECT_EQ(dir.read("a.conllu"), datafile);
}

// The measures by their definitions, on figures worked out by hand.
TEST(SketchMeasures, Definitions) {
    // f = 4, f_x = 8, f_y = 8, N = 64: 2f/(f_x+f_y) = 1/2, f·N/(f_x·f_y) = 4, f_x·f_y/N = 1
    const dgx::SketchMeasures m = dgx::sketch_measures(4, 8, 8, 64);
    EXPECT_DOUBLE_EQ(m.logdice, 13.0);
    EXPECT_DOUBLE_EQ(m.mi, 2.0);
    EXPECT_DOUBLE_EQ(m.mi3, 6.0);  // log2(64·64/64)
    EXPECT_DOUBLE_EQ(m.t, 1.5);    // (4 - 1) / 2
    // a collocate only ever seen with the lemma, as often as the lemma's relation: logDice 14
    EXPECT_DOUBLE_EQ(dgx::sketch_measures(5, 5, 5, 100).logdice, 14.0);
}

}  // namespace
