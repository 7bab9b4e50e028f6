// Real CoNLL-U read directly against a six-column conversion of the same file made here: every
// distinct lemma renamed to a name the six-column reader keeps whole, every distinct relation to
// a label of the analytical-function table, the tag taken from XPOS (UPOS where it is "_") or
// UPOS. Both runs must give the same N-gram blocks once the names are mapped back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "read/dependencies.h"
#include "support/blocks_util.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

// The converted text together with the maps from the invented names back to the original ones,
// which blocks() needs to undo the renaming in the output.
struct Conversion {
    std::string dep;
    std::map<std::string, std::string> lemma_back;
    std::map<std::string, std::string> label_back;
};

// std::getline yields no field after a final tab, so an empty last column is added by hand: "a\t"
// gives two fields. An empty line gives none.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    return fields;
}

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

Conversion convert(const std::string& conllu, bool upos) {
    // "Head" is left out because blocks() takes it as the mark of a member without a relation of
    // its own and does not map it back; "Undef" is not handed out either.
    std::vector<std::string> labels;
    for (std::size_t code = 0; code < dgx::dependency::count; ++code) {
        const std::string label = dgx::dependency2cstring(static_cast<unsigned char>(code));
        if (label != "Head" && label != "Undef") labels.push_back(label);
    }
    Conversion c;
    std::map<std::string, std::string> lemma_to, label_to;
    std::istringstream in(conllu);
    std::string line;
    // Set once the current sentence has a word, so that repeated blank lines or a block of
    // comments alone add no empty sentence.
    bool words = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (words) c.dep += "\n";
            words = false;
            continue;
        }
        if (line[0] == '#') continue;
        const std::vector<std::string> f = split_tabs(line);
        EXPECT_EQ(f.size(), 10u) << line;
        if (f.size() != 10 || !all_digits(f[0])) continue;  // ranges and empty nodes
        // The form stands in for a missing lemma. Where both are "_", the word itself is an
        // underscore and keeps it as its lemma.
        const std::string lemma = f[2] == "_" && f[1] != "_" ? f[1] : f[2];
        const std::string tag = upos || f[4] == "_" ? f[3] : f[4];
        // The size is read before the insertion, so new lemmas become w0, w1, w2 and so on. For a
        // known lemma emplace() changes nothing and returns the entry with its earlier name.
        auto [l, new_lemma] = lemma_to.emplace(lemma, "w" + std::to_string(lemma_to.size()));
        if (new_lemma) c.lemma_back[l->second] = lemma;
        auto [r, new_label] = label_to.emplace(f[7], "");
        if (new_label) {
            EXPECT_LT(label_to.size(), labels.size()) << "more relations than labels";
            // The relation is already in the map here, hence the - 1: the first one takes
            // labels[0]. at() throws if the labels run out.
            r->second = labels.at(label_to.size() - 1);
            c.label_back[r->second] = f[7];
        }
        // Word number and head are copied unchanged, so both files describe the same trees. The
        // form is a constant.
        c.dep += f[0] + "\tf\t" + l->second + "\t" + tag + "\t" + f[6] + "\t" + r->second + "\n";
        words = true;
    }
    // Ends a last sentence that no blank line followed.
    if (words) c.dep += "\n";
    return c;
}

// Output blocks of an n-gram run, sorted, with the member lines' lemma and label mapped back.
std::vector<std::string> blocks(const std::string& output, unsigned n, const Conversion* names) {
    // Blocks are sorted at the end, so the two runs may write them in different orders. Without
    // names they are taken as they stand.
    std::vector<std::string> result;
    for (const std::string& block : dgx_test::line_runs(output)) {
        if (names == nullptr) {
            result.push_back(block);
            continue;
        }
        std::string mapped;
        unsigned k = 0;
        for (const std::string& line : dgx_test::lines_of(block)) {
            std::vector<std::string> f = split_tabs(line);
            // Only the first n lines of a block are members; k advances on every line, and later
            // lines pass through unchanged even if they have five fields.
            if (k++ < n && f.size() == 5) {
                // at() throws on a name that the conversion never gave out.
                f[1] = names->lemma_back.at(f[1]);
                if (f[4] != "Head") f[4] = names->label_back.at(f[4]);
                mapped += f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\n";
            } else {
                mapped += line + "\n";
            }
        }
        result.push_back(mapped);
    }
    return dgx_test::sorted(result);
}

class ConlluTreebank : public ::testing::TestWithParam<std::string> {};

TEST_P(ConlluTreebank, SameNGramsAsASixColumnConversion) {
    const fs::path source = GetParam();
    ASSERT_TRUE(fs::exists(source)) << source;
    const std::string conllu = dgx_test::read_file(source);
    struct Run {
        unsigned n;
        std::vector<std::string> options;
        // Must agree with --tag=upos in the options, since it chooses the tag column that
        // convert() writes.
        bool upos;
    };
    const Run runs[] = {
        {2, {}, false},
        {2, {"-m", "**"}, false},
        {3, {}, false},
        {3, {"-m", "**", "--tag=upos"}, true},
    };
    TempDir dir;
    fs::copy_file(source, dir / "corpus.conllu");
    for (const Run& run : runs) {
        SCOPED_TRACE("n=" + std::to_string(run.n) + (run.options.empty() ? "" : " " + run.options[1]));
        // Made anew for each run because the tags depend on it; corpus.dep is overwritten.
        const Conversion conversion = convert(conllu, run.upos);
        dir.write("corpus.dep", conversion.dep);
        std::vector<std::string> args = {"-n", std::to_string(run.n), "-o", "direct.txt"};
        args.insert(args.end(), run.options.begin(), run.options.end());
        args.push_back("corpus.conllu");
        const auto direct = dgx_test::run_depgram(args, dir.path());
        ASSERT_EQ(direct.status, 0) << direct.err;
        EXPECT_EQ(direct.err, "");
        // Index 3 is the output name and the last argument the input. Only these two change, so
        // both runs get the same options; anything added to the arguments must keep these places.
        args[3] = "converted.txt";
        args.back() = "corpus.dep";
        const auto converted = dgx_test::run_depgram(args, dir.path());
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.err, "");
        const auto expected = blocks(dir.read("converted.txt"), run.n, &conversion);
        // Keeps two nearly empty outputs from passing as equal.
        ASSERT_GT(expected.size(), 100u);
        EXPECT_EQ(blocks(dir.read("direct.txt"), run.n, nullptr), expected);
    }
}

// Unlike a missing file in a skipping test, a listed path that does not exist fails here.
std::vector<std::string> files() {
    std::vector<std::string> result = {
        (fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "conllu" / "en_ewt-dev-41-80.conllu").string()};
#ifdef DEPGRAM_SHARED_DIR
    for (const char* name : {"cs_cac-ud-dev.conllu", "cs_cltt-ud-dev.conllu", "en_ewt-ud-dev.conllu"})
        result.push_back((fs::path(DEPGRAM_SHARED_DIR) / "corpus" / "conllu" / name).string());
#endif
    return result;
}

INSTANTIATE_TEST_SUITE_P(Files, ConlluTreebank, ::testing::ValuesIn(files()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return dgx_test::test_name_of_file(param.param);
                         });

}  // namespace
