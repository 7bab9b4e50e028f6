// The table output: header, row text, ranking, --top and the checks of --sort and --top.
#include "write/table_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dgx {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct Row {
    std::string lemma1, tag1;
    unsigned parent1;
    std::string lemma2;
    unsigned parent2;
    std::uint64_t frequency;
    double key;  // the value of every measure
};

// Pairs: one row per entry, every measure set to the entry's key, cells derived from it.
std::string table(const std::vector<Row>& rows, std::optional<std::size_t> sort, std::optional<std::size_t> top,
                  std::size_t precision = 6) {
    std::ostringstream out;
    {
        TableWriter writer(out, 2, sort, top, precision);
        for (const Row& r : rows) {
            const std::vector<TableMember> members{{r.lemma1, r.tag1, r.parent1, "Atr"},
                                                   {r.lemma2, "NN", r.parent2, "Head"}};
            writer.add(members, r.frequency, {100, 1, 2, r.frequency},
                       std::vector<double>(table_measure_names(2).size(), r.key));
        }
        writer.finish();
    }
    return out.str();
}

std::vector<std::string> lemmas_in_order(const std::string& text) {
    std::vector<std::string> lemmas;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) lemmas.push_back(line.substr(0, line.find('\t')));
    return lemmas;
}

TEST(TableWriter, HeaderNamesMembersCellsAndMeasures) {
    std::ostringstream pairs, triples;
    { TableWriter(pairs, 2, std::nullopt, std::nullopt, 10).finish(); }
    { TableWriter(triples, 3, std::nullopt, std::nullopt, 10).finish(); }
    EXPECT_EQ(pairs.str(),
              "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tfreq\to_--\to_-2\to_1-\to_12\t"
              "chi2\tll\tg2\tpmi\tphi\tt\tz\tdice\tlogdice\tmi3\tstudent_t\tpoisson_stirling\tjaccard\tmi_like\n");
    EXPECT_EQ(triples.str(),
              "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tlemma3\ttag3\tparent3\trel3\tfreq\t"
              "o_---\to_--3\to_-2-\to_-23\to_1--\to_1-3\to_12-\to_123\tchi2\tll\tg2\t"
              "student_t\tpoisson_stirling\tjaccard\tmi_like\tpmi\n");
}

TEST(TableWriter, RowTextKeepsEmptyFieldsAndSpellsSpecialValuesPlainly) {
    std::ostringstream out;
    {
        TableWriter writer(out, 3, std::nullopt, std::nullopt, 4);
        writer.add({{"\"a#", "", 0, "Head"}, {"b", "NN", 1, "Atr"}, {"", "V", 1, "Obj"}}, 7, {1, 2, 3, 4, 5, 6, 7, 8},
                   {-nan, inf, 0.123456});
        writer.add({{"x", "y", 2, "Sb"}, {"z", "w", 0, "Head"}, {"q", "r", 2, "Adv"}}, 1, {0, 0, 0, 0, 0, 0, 0, 1},
                   {nan, -inf, 12345678.0});
    }  // the destructor writes what finish() would
    const std::string text = out.str();
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "\"a#\t\t0\tHead\tb\tNN\t1\tAtr\t\tV\t1\tObj\t7\t1\t2\t3\t4\t5\t6\t7\t8\tnan\tinf\t0.1235\n"
              "x\ty\t2\tSb\tz\tw\t0\tHead\tq\tr\t2\tAdv\t1\t0\t0\t0\t0\t0\t0\t0\t1\tnan\t-inf\t1.235e+07\n");
}

TEST(TableWriter, RankingIsDescendingWithNanLastThenFrequencyThenMembers) {
    const std::vector<Row> rows = {
        {"nan", "A", 2, "x", 0, 9, nan},  {"low", "A", 2, "x", 0, 1, 1.0},   {"inf", "A", 2, "x", 0, 1, inf},
        {"f2", "A", 2, "x", 0, 2, 3.0},   {"f5", "A", 2, "x", 0, 5, 3.0},    {"m", "B", 2, "x", 0, 2, 3.0},
        {"m", "A", 10, "x", 0, 2, 3.0},   {"m", "A", 9, "x", 0, 2, 3.0},     {"m", "A", 9, "w", 0, 2, 3.0},
        {"neg", "A", 2, "x", 0, 1, -inf}, {"nan2", "A", 2, "x", 0, 1, -nan},
    };
    // ties: f5 by frequency; then f2 < m by lemma bytes; the three "m A" by parent as a number
    // (9 before 10), the two with parent 9 by the second member's lemma
    const std::vector<std::string> ranked = {"inf", "f5", "f2", "m", "m", "m", "m", "low", "neg", "nan", "nan2"};
    EXPECT_EQ(lemmas_in_order(table(rows, 0, std::nullopt)), ranked);
    std::istringstream lines(table(rows, 0, std::nullopt));
    std::string line;
    std::vector<std::string> m_rows;  // lemma1 to lemma2 of the "m" rows
    while (std::getline(lines, line)) {
        if (line.rfind("m\t", 0) != 0) continue;
        std::size_t end = 0;
        for (int field = 0; field < 5; ++field) end = line.find('\t', end) + 1;
        m_rows.push_back(line.substr(0, end - 1));
    }
    EXPECT_EQ(m_rows,
              (std::vector<std::string>{"m\tA\t9\tAtr\tw", "m\tA\t9\tAtr\tx", "m\tA\t10\tAtr\tx", "m\tB\t2\tAtr\tx"}));

    // --top keeps the first rows of the same ranking, whatever K
    for (std::size_t k = 0; k <= rows.size() + 1; ++k) {
        const std::vector<std::string> expected(ranked.begin(),
                                                ranked.begin() + static_cast<long>(std::min(k, ranked.size())));
        EXPECT_EQ(lemmas_in_order(table(rows, 0, k)), expected) << k;
    }
}

TEST(TableWriter, FrequencyRanksDescendingWhateverTheMeasures) {
    const std::uint64_t p53 = std::uint64_t(1) << 53;
    const std::vector<Row> rows = {
        {"b", "A", 2, "x", 0, 3, 9.0},
        {"one", "A", 2, "x", 0, 1, 100.0},
        {"a", "A", 2, "x", 0, 3, -1.0},
        {"ten", "A", 2, "x", 0, 10, nan},
        // equal as doubles: the exact frequency decides before the members
        {"y", "A", 2, "x", 0, p53, 0.0},
        {"z", "A", 2, "x", 0, p53 + 1, 0.0},
    };
    const std::vector<std::string> ranked = {"z", "y", "ten", "a", "b", "one"};
    EXPECT_EQ(lemmas_in_order(table(rows, sort_by_frequency, std::nullopt)), ranked);
    EXPECT_EQ(lemmas_in_order(table(rows, sort_by_frequency, 3)), (std::vector<std::string>{"z", "y", "ten"}));
}

TEST(TableWriter, TopKeepsTheFirstRowsOfALongRankingAndOfTheWalk) {
    // a long input in a scrambled order, with many equal keys, against a full sort
    std::vector<Row> rows;
    for (unsigned i = 0; i < 500; ++i) {
        const unsigned scrambled = (i * 7919u) % 500u;
        std::string lemma = "l";  // appended: g++ 12 warns falsely on "l" + std::to_string
        lemma += std::to_string(scrambled);
        rows.push_back({lemma, "T", 2, "x", 0, scrambled % 7, static_cast<double>(scrambled % 13)});
    }
    const std::vector<std::string> all = lemmas_in_order(table(rows, 0, std::nullopt));
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t k : {1u, 2u, 37u, 499u, 500u, 1000u}) {
        const std::vector<std::string> expected(all.begin(),
                                                all.begin() + static_cast<long>(std::min<std::size_t>(k, all.size())));
        EXPECT_EQ(lemmas_in_order(table(rows, 0, k)), expected) << k;
    }
    // without --sort, --top cuts the walk's order
    const std::vector<std::string> walk = lemmas_in_order(table(rows, std::nullopt, 3));
    EXPECT_EQ(walk, (std::vector<std::string>{"l0", "l419", "l338"}));
}

TEST(TableOptions, SortNamesAMeasureOfThisNAndTopAWholeNumber) {
    struct Case {
        unsigned n;
        const char* sort;
        const char* top;
        std::optional<std::size_t> column;
        std::optional<std::size_t> rows;
        const char* error;
    };
    const std::string pairs =
        "Measures available for n = 2: freq, chi2, ll, g2, pmi, phi, t, z, dice, logdice, mi3, student_t, "
        "poisson_stirling, jaccard, mi_like.";
    const std::string triples =
        "Measures available for n = 3: freq, chi2, ll, g2, student_t, poisson_stirling, jaccard, mi_like, pmi.";
    const Case cases[] = {
        {2, nullptr, nullptr, std::nullopt, std::nullopt, nullptr},
        {2, "chi2", nullptr, 0, std::nullopt, nullptr},
        {2, "mi3", "10", 9, 10, nullptr},
        {3, "g2", "0", 2, 0, nullptr},
        {7, "ll", "4294967295", 1, 4294967295u, nullptr},
        // NLTK's measures: after the pairs' own ones, and PMI last for larger N-grams
        {2, "student_t", nullptr, 10, std::nullopt, nullptr},
        {2, "mi_like", nullptr, 13, std::nullopt, nullptr},
        {2, "pmi", nullptr, 3, std::nullopt, nullptr},
        {3, "student_t", nullptr, 3, std::nullopt, nullptr},
        {4, "jaccard", nullptr, 5, std::nullopt, nullptr},
        {3, "pmi", nullptr, 7, std::nullopt, nullptr},
        {7, "pmi", nullptr, 7, std::nullopt, nullptr},
        {2, "freq", nullptr, sort_by_frequency, std::nullopt, nullptr},
        {5, "freq", "3", sort_by_frequency, 3, nullptr},
        {2, "Freq", nullptr, std::nullopt, std::nullopt, "Unknown measure for --sort: \"Freq\"! @2"},
        {3, "t", nullptr, std::nullopt, std::nullopt, "Measure t of --sort is computed for pairs (n = 2) only! @3"},
        {2, "LL", nullptr, std::nullopt, std::nullopt, "Unknown measure for --sort: \"LL\"! @2"},
        {3, "", nullptr, std::nullopt, std::nullopt, "Unknown measure for --sort: \"\"! @3"},
        {3, "logdice", nullptr, std::nullopt, std::nullopt,
         "Measure logdice of --sort is computed for pairs (n = 2) only! @3"},
        {2, nullptr, "-1", std::nullopt, std::nullopt,
         "Invalid number of rows for --top: \"-1\" (a whole number from 0 expected)!"},
        {2, nullptr, "", std::nullopt, std::nullopt,
         "Invalid number of rows for --top: \"\" (a whole number from 0 expected)!"},
        {2, nullptr, "5x", std::nullopt, std::nullopt,
         "Invalid number of rows for --top: \"5x\" (a whole number from 0 expected)!"},
        {2, nullptr, "99999999999999999999999", std::nullopt, std::nullopt,
         "Invalid number of rows for --top: \"99999999999999999999999\" (a whole number from 0 expected)!"},
    };
    for (const Case& c : cases) {
        std::optional<std::size_t> column, rows;
        const std::optional<std::string> error = check_table_options(c.n, c.sort, c.top, column, rows);
        const std::string what = std::string(c.sort ? c.sort : "-") + " " + (c.top ? c.top : "-");
        if (c.error == nullptr) {
            EXPECT_FALSE(error.has_value()) << what << ": " << error.value_or("");
            EXPECT_EQ(column, c.column) << what;
            EXPECT_EQ(rows, c.rows) << what;
        } else {
            std::string expected = c.error;
            if (auto at = expected.find('@'); at != std::string::npos)
                expected.replace(at, 2, expected[at + 1] == '2' ? pairs : triples);
            EXPECT_EQ(error.value_or("(none)"), expected) << what;
        }
    }
}

}  // namespace
}  // namespace dgx
