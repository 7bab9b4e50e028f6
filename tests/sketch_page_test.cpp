// The pages of --html built from a run: an ordinary table's rows in table order with their
// examples, and a sketch's tables with their titles, counts and examples.
#include "write/sketch_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path fixture = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "conllu" / "en_ewt-dev-41-80.conllu";

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The text between <tag ...> and </tag> of every element of that tag, in order.
std::vector<std::string> elements(const std::string& html, const std::string& tag) {
    std::vector<std::string> found;
    const std::regex element("<" + tag + "(?: [^>]*)?>([\\s\\S]*?)</" + tag + ">");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

TEST(TablePage, RankedRowsInTableOrderWithTheirExamples) {
    dgx_test::TempDir dir;
    fs::copy_file(fixture, dir.path() / "corpus.conllu");
    const auto result = dgx_test::run_depgram({"-n", "2", "--tag=upos", "--order=tree", "--lemma=make,have,say",
                                               "--sort=freq", "--top=6", "--tsv=t.tsv", "--examples=ex.tsv",
                                               "--html=page.html", "corpus.conllu"},
                                              dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> table = dgx_test::lines_of(dir.read("t.tsv"));
    ASSERT_EQ(table.size(), 7u);
    std::map<std::string, std::size_t> examples_per_rank;
    for (const std::string& line : dgx_test::lines_of(dir.read("ex.tsv"))) ++examples_per_rank[fields(line)[0]];

    const std::string html = dir.read("page.html");
    // titled by what it lists
    EXPECT_EQ(elements(html, "title"), std::vector<std::string>{"Dependency 2-grams"});
    EXPECT_EQ(elements(html, "h1"), std::vector<std::string>{"Dependency 2-grams"});
    const std::vector<std::string> rows = elements(html, "tr");
    // the header row, then per table row its own row and, when it has examples, theirs
    std::size_t at = 1;
    for (std::size_t rank = 1; rank < table.size(); ++rank) {
        const std::vector<std::string> row = fields(table[rank]);
        ASSERT_LT(at, rows.size());
        const std::vector<std::string> cells = elements(rows[at++], "td");
        ASSERT_EQ(cells.size(), 3u) << rows[at - 1];
        EXPECT_EQ(cells[0], std::to_string(rank));
        // members: the head's lemma/tag, then rel, parent and lemma/tag of the other
        EXPECT_EQ(cells[1], row[0] + "/" + row[1] + "  " + row[7] + "\xE2\x86\x90" + row[6] + " " + row[4] + "/" + row[5]);
        EXPECT_EQ(cells[2], row[8]);
        const std::size_t wanted = examples_per_rank[std::to_string(rank)];
        ASSERT_GT(wanted, 0u);
        ASSERT_LT(at, rows.size());
        const std::vector<std::string> details = elements(rows[at++], "details");
        ASSERT_EQ(details.size(), 1u);
        EXPECT_EQ(elements(details[0], "li").size(), wanted) << rank;
        for (const std::string& li : elements(details[0], "li")) EXPECT_EQ(elements(li, "mark").size(), 2u) << li;
    }
    EXPECT_EQ(at, rows.size());
}

// Counts on the page read as words do: one pair, two pairs.
TEST(SketchPage, CountsSayPairOrPairs) {
    dgx_test::TempDir dir;
    fs::copy_file(fixture, dir.path() / "corpus.conllu");
    const auto result =
        dgx_test::run_depgram({"--sketch=make", "--tag=upos", "--html=page.html", "corpus.conllu"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string html = dir.read("page.html");
    // make has relations with one pair and with more in the fixture
    EXPECT_NE(html.find(", 1 pair<"), std::string::npos);
    EXPECT_NE(html.find(", 3 pairs<"), std::string::npos);
    EXPECT_FALSE(std::regex_search(html, std::regex("[^0-9]1 pairs")));
    EXPECT_NE(html.find("921 words in 40 sentences, 881 pairs"), std::string::npos);
}

}  // namespace
