// Whole runs on what a word's strings become: whole tags from --tag without -m, no tags with
// --tag=none, word forms with --form and folded case with --lower, against runs with a mask and
// against counts made here straight from the datafiles.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_util.h"
#include "util/case_fold.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::run_depgram;
using dgx_test::TempDir;

const fs::path data = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data";
const fs::path treebank = data / "treebank";

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    return fields;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every output file of a run in dir (names "out", "stats", "fstats", "ctx").
std::map<std::string, std::string> outputs(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const char* name : {"out", "stats", "fstats", "ctx"})
        if (dir.exists(name)) files[name] = dir.read(name);
    return files;
}

TEST(TagsForms, WholeTagsAreWhatAMaskOverEveryPositionGives) {
    // 251 distinct tags in the two slices, every one 15 characters long, so 15 stars keep each
    // whole and pad none
    const std::vector<std::string> datafiles = {(treebank / "cac-test-1-150.dep").string(),
                                                (treebank / "cltt-train-1-100.dep").string()};
    for (const std::string& file : datafiles) {
        for (const std::string& line : dgx_test::lines_of(dgx_test::read_file(file))) {
            if (!line.empty()) {
                ASSERT_EQ(split(line, '\t').at(3).size(), 15u) << file << ": " << line;
            }
        }
    }
    TempDir rules;
    // adjective and noun, verb and noun in either order; verb, noun and adjective (patterns run
    // from the last word back); context words: nouns
    rules.write("2.txt", "N- A-\nN V\nV N\n");
    rules.write("3.txt", "N V A\nA N V\n");
    rules.write("context.txt", "N\n");
    for (const char* n : {"2", "3"}) {
        const std::vector<std::string> common =
            with({"-n", n, "-f", (rules / (std::string(n) + ".txt")).string(), "-fs", "fstats", "-cf",
                  (rules / "context.txt").string(), "-s", "stats", "-o", "out", "-c", "ctx"},
                 datafiles);
        TempDir masked, whole;
        const auto m = run_depgram(with(common, {"-m", "***************"}), masked.path());
        const auto t = run_depgram(with(common, {"--tag=xpos"}), whole.path());
        ASSERT_EQ(m.status, 0) << m.err;
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(outputs(whole), outputs(masked)) << "n " << n;
        // whole tags, and the rules in force: no preposition is a member
        EXPECT_NE(whole.read("out").find("\tVB-S---3P-AA---\t"), std::string::npos) << "n " << n;
        EXPECT_EQ(whole.read("out").find("\tRR--"), std::string::npos) << "n " << n;
    }
}

TEST(TagsForms, TagNoneCountsAsWithoutTags) {
    TempDir rules;
    rules.write("rules.txt", "N V\n");
    const std::string rule_file = (rules / "rules.txt").string();
    const std::vector<std::string> common = {"-i", (treebank / "list.txt").string(),
                                             "-d", treebank.string() + "/",
                                             "-n", "2",
                                             "-s", "stats",
                                             "-o", "out",
                                             "-c", "ctx"};
    TempDir plain;
    const auto p = run_depgram(common, plain.path());
    ASSERT_EQ(p.status, 0) << p.err;
    struct Case {
        std::vector<std::string> args;
        std::string warnings;
    };
    const Case cases[] = {
        {{"--tag=none"}, ""},
        {{"--tag=upos", "--tag", "none"}, ""},
        {{"--tag=none", "-m", "****"}, "WARNING: Option -m has no effect with --tag=none. Ignored...\n"},
        {{"--tag=none", "-f", rule_file},
         "WARNING: Tags are not read (--tag=none). Morphologic filter will not be applied...\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto r = run_depgram(with(common, c.args), dir.path());
        EXPECT_EQ(r.status, 0) << c.args.back();
        EXPECT_EQ(r.err, c.warnings) << c.args.back();
        EXPECT_EQ(outputs(dir), outputs(plain)) << c.args.back();
    }
}

// Folds as far as the slices need, by a table of its own: ASCII and the Czech capitals.
std::string lower_czech(const std::string& text) {
    static const std::vector<std::pair<std::string, std::string>> capitals = {
        {"Á", "á"}, {"Č", "č"}, {"Ď", "ď"}, {"É", "é"}, {"Ě", "ě"}, {"Í", "í"}, {"Ň", "ň"}, {"Ó", "ó"},
        {"Ř", "ř"}, {"Š", "š"}, {"Ť", "ť"}, {"Ú", "ú"}, {"Ů", "ů"}, {"Ý", "ý"}, {"Ž", "ž"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool found = false;
        for (const auto& [upper, lower] : capitals)
            if (text.compare(i, upper.size(), upper) == 0) {
                out += lower;
                i += upper.size();
                found = true;
                break;
            }
        if (found) continue;
        const char c = text[i++];
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// (first word, its tag, its parent, second word, its tag, its parent) of a pair in sentence order
using PairKey = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

// Pairs of word forms (an edge each) counted straight from a datafile: six whitespace-separated
// columns, or CoNLL-U with the UPOS column.
std::map<PairKey, unsigned long> count_form_pairs(const std::string& text, bool conllu, bool lower) {
    struct W {
        std::string form, tag;
        unsigned long head;
    };
    std::map<PairKey, unsigned long> counts;
    std::vector<W> sentence;
    auto flush = [&] {
        for (std::size_t i = 0; i < sentence.size(); ++i) {
            const unsigned long head = sentence[i].head;
            if (head == 0) continue;
            const W& d = sentence[i];
            const W& h = sentence[head - 1];
            if (i + 1 < head)
                ++counts[{d.form, d.tag, "2", h.form, h.tag, "0"}];
            else
                ++counts[{h.form, h.tag, "0", d.form, d.tag, "1"}];
        }
        sentence.clear();
    };
    for (const std::string& line : dgx_test::lines_of(text)) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (conllu && line[0] == '#') continue;
        std::vector<std::string> f;
        if (conllu) {
            f = split(line, '\t');
            if (f.at(0).find_first_not_of("0123456789") != std::string::npos) continue;  // ranges, empty nodes
            f = {f.at(0), f.at(1), f.at(2), f.at(3), f.at(6), f.at(7)};
        } else {
            std::istringstream in(line);
            for (std::string field; in >> field;) f.push_back(field);
        }
        EXPECT_EQ(f.size(), 6u) << line;
        sentence.push_back({lower ? lower_czech(f.at(1)) : f.at(1), f.at(3), std::stoul(f.at(4))});
    }
    flush();
    return counts;
}

// The pairs of a table of -n 2 with their frequencies, summed over relations.
std::map<PairKey, unsigned long> table_pairs(const std::string& table) {
    std::map<PairKey, unsigned long> counts;
    const std::vector<std::string> rows = dgx_test::lines_of(table);
    EXPECT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = dgx_test::table_fields(rows[i]);
        counts[{f.at(0), f.at(1), f.at(2), f.at(4), f.at(5), f.at(6)}] += std::stoul(f.at(8));
    }
    return counts;
}

TEST(TagsForms, FormsAreCountedAsTheDatafilesHaveThem) {
    struct Case {
        fs::path datafile;
        bool conllu;
        std::vector<std::string> args;
        bool lower;
    };
    // legal text: forms such as "§_18_odst._3_zákona" and ";" that a lemma would lose to its cut
    const fs::path cltt = treebank / "cltt-train-1-100.dep";
    const fs::path ewt = data / "conllu" / "en_ewt-dev-41-80.conllu";
    const Case cases[] = {
        {cltt, false, {"--form", "--tag=xpos"}, false},
        {cltt, false, {"--tag=xpos", "--form", "--lower"}, true},
        {ewt, true, {"--form", "--tag=upos"}, false},
        {ewt, true, {"--form", "--lower", "--tag=upos"}, true},
    };
    for (const Case& c : cases) {
        if (c.lower && !dgx::case_folding_available()) continue;
        const std::string trace = c.datafile.filename().string() + (c.lower ? " --lower" : "");
        TempDir dir;
        const auto r = run_depgram(with({"-n", "2", "--tsv=t.tsv", c.datafile.string()}, c.args), dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << trace;
        EXPECT_EQ(table_pairs(dir.read("t.tsv")), count_form_pairs(dgx_test::read_file(c.datafile), c.conllu, c.lower))
            << trace;
    }
}

}  // namespace
