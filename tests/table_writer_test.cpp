// The table output: header, row text, ranking, --top and the checks of --sort and --top.
#include "write/table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rate/evaluation.h"
#include "read/dependencies.h"
#include "read/string_stores.h"
#include "read/ud_relations.h"
#include "support/ngram_test_util.h"
#include "support/test_util.h"

namespace dgx {
namespace {

// Feeds rows to TableWriter over a string stream and compares the text it writes with literal
// lines or with an order worked out here. Small cases go through table(), which passes hand-made
// pairs to add(). Larger ones come from WalkFixture, which builds N-grams and hands them to row(),
// or sends some back through add() as fields read from an unranked table. reference_ranking()
// sorts those same fields on its own, so the writer's ranking is checked against a second
// implementation. A stream is read only after finish() or the writer's destructor has run. The
// last test calls check_table_options() directly, without a writer.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// What is not a field here is fixed by table(): the relations are Atr and Head and the second tag
// is NN. Ties in the tests can therefore be broken only by the lemmas, the first tag and the
// parents.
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
        // The inner block ends the writer's life before the stream is read. finish() is called and
        // the destructor runs after it, so the callers' exact comparisons also show that the rows
        // are not written twice.
        TableWriter writer(out, 2, sort, top, precision);
        for (const Row& r : rows) {
            const std::vector<TableMember> members{{r.lemma1, r.tag1, r.parent1, "Atr"},
                                                   {r.lemma2, "NN", r.parent2, "Head"}};
            // The number of measure values is taken from table_measure_names(2), so each row fills
            // the header's columns even when the list of measures changes.
            writer.add(members, r.frequency, {100, 1, 2, r.frequency},
                       std::vector<double>(table_measure_names(2).size(), r.key));
        }
        writer.finish();
    }
    return out.str();
}

// Returns the first field as it stands in the text, quotes included, so a lemma a" comes back as
// "a""". It splits at plain line ends and tabs, so it suits only lemmas that contain neither.
std::vector<std::string> lemmas_in_order(const std::string& text) {
    std::vector<std::string> lemmas;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) lemmas.push_back(line.substr(0, line.find('\t')));
    return lemmas;
}

// With no row added, finish() alone has to write the header. A cell's name spells its index in
// binary with the first member as the highest bit: for triples, index 5 is 101 and is named o_1-3.
TEST(TableWriter, HeaderNamesMembersCellsAndMeasures) {
    std::ostringstream pairs, triples;
    { TableWriter(pairs, 2, std::nullopt, std::nullopt, 10).finish(); }
    { TableWriter(triples, 3, std::nullopt, std::nullopt, 10).finish(); }
    // After the four cells come the measures in column order, which is also the numbering that the
    // sort argument uses: chi2 is 0 and mi_like is 13.
    EXPECT_EQ(pairs.str(),
              "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tfreq\to_--\to_-2\to_1-\to_12\t"
              "chi2\tll\tg2\tpmi\tphi\tt\tz\tdice\tlogdice\tmi3\tstudent_t\tpoisson_stirling\tjaccard\tmi_like\n");
    // Triples have no phi, t or z, and pmi, dice, logdice and mi3 stand at the end. The same
    // measure can thus have another column number than for pairs: pmi is 3 there and 7 here.
    EXPECT_EQ(triples.str(),
              "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tlemma3\ttag3\tparent3\trel3\tfreq\t"
              "o_---\to_--3\to_-2-\to_-23\to_1--\to_1-3\to_12-\to_123\tchi2\tll\tg2\t"
              "student_t\tpoisson_stirling\tjaccard\tmi_like\tpmi\tdice\tlogdice\tmi3\n");
}

TEST(TableWriter, RowTextKeepsEmptyFieldsAndSpellsSpecialValuesPlainly) {
    std::ostringstream out;
    {
        // Precision 4 means significant digits, not decimals: 0.123456 becomes 0.1235 and 12345678
        // becomes 1.235e+07.
        TableWriter writer(out, 3, std::nullopt, std::nullopt, 4);
        // Three measure values are given although the header for triples names eleven; the
        // expected row simply ends after them. The negated NaN must appear as nan without a sign,
        // while minus infinity keeps its sign in the next row.
        writer.add({{"\"a#", "", 0, "Head"}, {"b", "NN", 1, "Atr"}, {"", "V", 1, "Obj"}}, 7, {1, 2, 3, 4, 5, 6, 7, 8},
                   {-nan, inf, 0.123456});
        writer.add({{"x", "y", 2, "Sb"}, {"z", "w", 0, "Head"}, {"q", "r", 2, "Adv"}}, 1, {0, 0, 0, 0, 0, 0, 0, 1},
                   {nan, -inf, 12345678.0});
    }  // the destructor writes what finish() would
    const std::string text = out.str();
    // Cuts off the header, which ends at the first line feed.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "\"\"\"a#\"\t\t0\tHead\tb\tNN\t1\tAtr\t\tV\t1\tObj\t7\t1\t2\t3\t4\t5\t6\t7\t8\tnan\tinf\t0.1235\n"
              "x\ty\t2\tSb\tz\tw\t0\tHead\tq\tr\t2\tAdv\t1\t0\t0\t0\t0\t0\t0\t0\t1\tnan\t-inf\t1.235e+07\n");
}

TEST(TableWriter, QuotesFieldsWithQuotesTabsAndLineEndsAndRanksThemByTheirOwnBytes) {
    struct Case {
        std::string field, written;
    };
    // every string field of a member; a quote inside a field is doubled
    const Case cases[] = {
        {"\"", "\"\"\"\""},
        {"\"start", "\"\"\"start\""},
        {"end\"", "\"end\"\"\""},
        {"a\tb", "\"a\tb\""},
        {"cr\r", "\"cr\r\""},
        {"l\nf", "\"l\nf\""},
        {"'\v\f ", "'\v\f "},
        {"NA", "NA"},
        {"", ""},
    };
    std::string measures;
    for (std::size_t i = 0; i < table_measure_names(2).size(); ++i) measures += "\t1.5";
    for (const Case& c : cases) {
        // Puts the field in turn into the lemma, the tag and the relation of the first member
        // while the other two keep harmless values, so a failure points to one place.
        for (int place = 0; place < 3; ++place) {
            const std::string lemma = place == 0 ? c.field : "x", tag = place == 1 ? c.field : "T",
                              relation = place == 2 ? c.field : "Atr";
            const std::string l = place == 0 ? c.written : "x", t = place == 1 ? c.written : "T",
                              r = place == 2 ? c.written : "Atr";
            // The unranked and the ranked way are both run, because a ranked row has to be kept
            // until the later rows are known and its quoting must survive that.
            for (std::optional<std::size_t> sort : {std::optional<std::size_t>{}, std::optional<std::size_t>{0}}) {
                std::ostringstream out;
                {
                    TableWriter writer(out, 2, sort, std::nullopt, 6);
                    writer.add({{lemma, tag, 0, relation}, {"y", "U", 1, "Obj"}}, 2, {9, 1, 1, 2},
                               std::vector<double>(table_measure_names(2).size(), 1.5));
                }
                // The first line feed in the text is the header's, even when the field under test
                // contains one itself, so the comparison still covers the whole row.
                const std::string text = out.str();
                EXPECT_EQ(text.substr(text.find('\n') + 1),
                          l + "\t" + t + "\t0\t" + r + "\ty\tU\t1\tObj\t2\t9\t1\t1\t2" + measures + "\n")
                    << c.field << " at " << place << (sort ? " ranked" : "");
            }
        }
    }
    // ties rank by the fields' own bytes: a, then a! (0x21), then a" (0x22), although the quoted
    // a" starts with a quote
    const std::vector<Row> rows = {
        {"a", "A", 2, "x", 0, 1, 1.0}, {"a\"", "A", 2, "x", 0, 1, 1.0}, {"a!", "A", 2, "x", 0, 1, 1.0}};
    // Ranking by the written form would put the third lemma first, since its opening quote (0x22)
    // sorts before the letter a (0x61).
    EXPECT_EQ(lemmas_in_order(table(rows, 0, std::nullopt)), (std::vector<std::string>{"a", "a!", "\"a\"\"\""}));
    // With room for two rows, the lemma with the quote must be the one dropped, although it was
    // added before a!.
    EXPECT_EQ(lemmas_in_order(table(rows, 0, 2)), (std::vector<std::string>{"a", "a!"}));
}

TEST(TableWriter, RankingIsDescendingWithNanLastThenFrequencyThenMembers) {
    // The keys cover NaN of both signs, both infinities and a block of ties at 3.0. The row nan
    // has the highest frequency, 9, and still belongs below neg, because frequency counts only
    // between equal keys; between the two NaN rows it does decide, 9 before 1.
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
    // The lemma alone cannot tell the four m rows apart, so their leading fields are compared as
    // well.
    std::istringstream lines(table(rows, 0, std::nullopt));
    std::string line;
    std::vector<std::string> m_rows;  // lemma1 to lemma2 of the "m" rows
    while (std::getline(lines, line)) {
        // A match at position 0 is a test for a prefix; the tab in it keeps out longer lemmas that
        // begin with m. The header is skipped by the same test.
        if (line.rfind("m\t", 0) != 0) continue;
        std::size_t end = 0;
        // After five rounds end stands just past the fifth tab, so the cut below, one character
        // shorter, keeps five fields without the closing tab.
        for (int field = 0; field < 5; ++field) end = line.find('\t', end) + 1;
        m_rows.push_back(line.substr(0, end - 1));
    }
    EXPECT_EQ(m_rows,
              (std::vector<std::string>{"m\tA\t9\tAtr\tw", "m\tA\t9\tAtr\tx", "m\tA\t10\tAtr\tx", "m\tB\t2\tAtr\tx"}));

    // --top keeps the first rows of the same ranking, whatever K
    for (std::size_t k = 0; k <= rows.size() + 1; ++k) {
        // The bounds include k = 0, where only the header remains, and one more than the number of
        // rows, where min() keeps the iterator within the list.
        const std::vector<std::string> expected(ranked.begin(),
                                                ranked.begin() + static_cast<long>(std::min(k, ranked.size())));
        EXPECT_EQ(lemmas_in_order(table(rows, 0, k)), expected) << k;
    }
}

TEST(TableWriter, RowsEqualInKeyFrequencyAndMembersKeepTheirOrderWithoutTop) {
    // only a cell tells them apart; a row ranked before and after them frames them
    for (std::optional<std::size_t> sort :
         {std::optional<std::size_t>{0}, std::optional<std::size_t>{sort_by_frequency}}) {
        std::ostringstream out;
        TableWriter writer(out, 2, sort, std::nullopt, 6);
        const std::vector<TableMember> same{{"a", "N", 0, "Head"}, {"b", "N", 1, "Atr"}};
        const std::vector<double> measures(table_measure_names(2).size(), 2.0);
        // This row is added first and must come last, while the one with lemma 0 is added last and
        // must come first. That proves a sort took place and that the order of the equal rows is
        // not merely the input order of the whole table.
        writer.add({{"z", "N", 0, "Head"}, {"b", "N", 1, "Atr"}}, 3, {9, 9, 9, 9}, measures);
        // The cells run 5, 1, 4, 2, 3, neither rising nor falling, so a ranking that compared
        // cells or reversed equal rows would show.
        for (std::uint64_t cell : {5u, 1u, 4u, 2u, 3u}) writer.add(same, 3, {100, cell, 0, 3}, measures);
        writer.add({{"0", "N", 0, "Head"}, {"b", "N", 1, "Atr"}}, 3, {7, 7, 7, 7}, measures);
        // The writer is still alive when the stream is read below, so finish() itself must have
        // written everything.
        writer.finish();
        std::vector<std::string> cells;
        std::istringstream in(out.str());
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::size_t at = 0;
            // Ten tabs lie before the second cell: eight member fields, the frequency and the
            // first cell. Afterwards at is the start of that second cell.
            for (int field = 0; field < 10; ++field) at = line.find('\t', at) + 1;
            // Joins the one-letter lemma and the cell, so the row with lemma a and cell 5 becomes
            // a5.
            cells.push_back(line.substr(0, 1) + line.substr(at, line.find('\t', at) - at));
        }
        EXPECT_EQ(cells, (std::vector<std::string>{"07", "a5", "a1", "a4", "a2", "a3", "z9"}));
    }
}

TEST(TableWriter, FrequencyRanksDescendingWhateverTheMeasures) {
    // At 2^53 a double can no longer hold every whole number: 2^53 + 1 converts to the same double
    // as 2^53.
    const std::uint64_t p53 = std::uint64_t(1) << 53;
    // The measures contradict the wanted order on purpose: one has the largest measure and comes
    // last, ten has NaN and is not moved to the end, and a precedes b by lemma although its
    // measure is lower.
    const std::vector<Row> rows = {
        {"b", "A", 2, "x", 0, 3, 9.0},
        {"one", "A", 2, "x", 0, 1, 100.0},
        {"a", "A", 2, "x", 0, 3, -1.0},
        {"ten", "A", 2, "x", 0, 10, nan},
        // equal as doubles: the exact frequency decides before the members
        {"y", "A", 2, "x", 0, p53, 0.0},
        {"z", "A", 2, "x", 0, p53 + 1, 0.0},
    };
    // z leads y only if the frequencies are compared as integers. As doubles they tie, and then
    // both the lemmas and the input order would put y first.
    const std::vector<std::string> ranked = {"z", "y", "ten", "a", "b", "one"};
    EXPECT_EQ(lemmas_in_order(table(rows, sort_by_frequency, std::nullopt)), ranked);
    EXPECT_EQ(lemmas_in_order(table(rows, sort_by_frequency, 3)), (std::vector<std::string>{"z", "y", "ten"}));
}

TEST(TableWriter, TopKeepsTheFirstRowsOfALongRankingAndOfTheWalk) {
    // a long input in a scrambled order, with many equal keys, against a full sort
    std::vector<Row> rows;
    for (unsigned i = 0; i < 500; ++i) {
        // 7919 leaves 419 modulo 500, and 419 shares no factor with 500, so each number from 0 to
        // 499 comes up once and the lemmas are distinct. The first three are 0, 419 and 338.
        const unsigned scrambled = (i * 7919u) % 500u;
        std::string lemma = "l";  // appended: g++ 12 warns falsely on "l" + std::to_string
        lemma += std::to_string(scrambled);
        // Key and frequency together depend on the number modulo 13 and modulo 7, which gives 91
        // combinations for 500 rows. Five or six rows share each combination, and the lemma has to
        // decide among them.
        rows.push_back({lemma, "T", 2, "x", 0, scrambled % 7, static_cast<double>(scrambled % 13)});
    }
    // The ranking without a limit serves as the reference here; its own order is checked by the
    // other tests.
    const std::vector<std::string> all = lemmas_in_order(table(rows, 0, std::nullopt));
    ASSERT_EQ(all.size(), rows.size());
    // The sizes reach from a single row over one less than all rows and exactly all to more than
    // there are.
    for (std::size_t k : {1u, 2u, 37u, 499u, 500u, 1000u}) {
        const std::vector<std::string> expected(all.begin(),
                                                all.begin() + static_cast<long>(std::min<std::size_t>(k, all.size())));
        EXPECT_EQ(lemmas_in_order(table(rows, 0, k)), expected) << k;
    }
    // without --sort, --top cuts the walk's order
    const std::vector<std::string> walk = lemmas_in_order(table(rows, std::nullopt, 3));
    // These are the first three rows as added. Any ordering by key, frequency or lemma would give
    // others.
    EXPECT_EQ(walk, (std::vector<std::string>{"l0", "l419", "l338"}));
}

// A walk of distinct N-grams over few frequency patterns, so that most keys tie and the members
// decide: lemmas that are prefixes of others, of upper case, of bytes above 0x7F and with a quote
// (written quoted, ranked by its own bytes: before "b", after "a"), and relations of
// both label tables, whose codes are not in the order of their names (Atr_Co before AtrAdv,
// acl:relcl after advcl).
class WalkFixture {
public:
    // Members are initialized in the order of their declaration, so _model exists before _records
    // takes its layout.
    explicit WalkFixture(unsigned n) : _n(n), _model(n), _records(_model.layout) {
        // The two bytes above 0x7F are the UTF-8 form of an accented letter. Compared as signed
        // characters they would come before B; by unsigned bytes the order is B, a, a with the
        // quote, b, and the accented letter last.
        const char* lemmas[] = {"a\"", "a", "\xc3\xa9", "B", "b"};
        const char* tags[] = {"NN", "N", "V"};
        const char* relations[] = {"Atr_Co", "obj", "AtrAdv", "acl:relcl", "Sb", "advcl"};
        // Each pattern holds 2^n values. The first two for pairs differ only in that their middle
        // values are swapped, so a measure that treats both members alike gives equal keys for
        // different rows.
        const std::vector<std::vector<std::uint64_t>> patterns =
            n == 2
                ? std::vector<std::vector<std::uint64_t>>{{1000, 10, 20, 5},       {1000, 20, 10, 5}, {1000, 50, 50, 5},
                                                          {1000, 3, 3, 3},         {1000, 1, 1, 1},   {1000, 40, 7, 1},
                                                          {1000, 1000, 1000, 1000}}
                : std::vector<std::vector<std::uint64_t>>{{1000, 30, 40, 8, 50, 9, 10, 4},
                                                          {1000, 40, 30, 8, 50, 10, 9, 4},
                                                          {1000, 5, 5, 2, 5, 2, 2, 2},
                                                          {1000, 1, 1, 1, 1, 1, 1, 1},
                                                          {1000, 100, 100, 20, 100, 20, 20, 4}};
        // member choices in a scrambled order, each N-gram once (the root's relation is always Head)
        const std::size_t choices = 5 * 3 * 6, count = n == 2 ? 400 : 300;
        std::set<std::vector<std::size_t>> seen;
        // i only drives the generator; the loop runs until enough distinct N-grams are stored,
        // however many draws are rejected.
        for (std::size_t i = 0; _ngrams.size() < count; ++i) {
            // independent draws for the members, the root's place and the frequencies
            std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ULL;
            // Shifts and multiplications scramble the counter, so the draws look random yet are
            // the same in every run and a failure can be repeated.
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ULL;
            x ^= x >> 32;
            // Three members need 90 * 90 * 90 = 729000 combinations, which fits below 1000003, so
            // one number can supply all members.
            std::size_t pick = static_cast<std::size_t>(x % 1000003);
            // Dividing by the modulus used for pick takes a fresh part of x, and the pattern below
            // divides by three times as much for the same reason. The root comes first in about
            // two of three draws.
            const bool root_first = x / 1000003 % 3 != 0;
            const std::size_t pattern = static_cast<std::size_t>(x / 3000009 % patterns.size());
            std::deque<dgx::Word> words;
            std::vector<std::size_t> shown;
            for (unsigned j = 0; j < n; ++j, pick /= choices) {
                const bool root = root_first ? j == 0 : j + 1 == n;
                // pick is read as a number in base 90, one digit for each member, and the digit is
                // split into lemma, tag and relation. For pick = 100 the first digit is 10: lemma
                // 0, tag 2, relation 0; dividing by 90 leaves 1 for the next member: lemma 1, tag
                // 0, relation 0.
                words.push_back(testutil::word(_strings.lemmas.store(lemmas[pick % 5]),
                                               _strings.tags.store(tags[pick / 5 % 3]),
                                               dgx::ud::relation(relations[pick / 15 % 6], false).code));
                // For the root only lemma and tag count, 5 * 3 = 15 choices: two draws that differ
                // just in the root's relation would be written alike. The place of the root is not
                // part of the key, so some rows that would differ are passed over too.
                shown.push_back(root ? pick % 15 : pick % choices);
            }
            if (!seen.insert(shown).second) continue;
            // a chain to the root, which is the first or the last member
            dgx::MemberList list;
            for (unsigned j = 0; j < n; ++j) {
                // Parents are counted from 1 and 0 marks the root. With the root first, three
                // members get 0, 1, 2; with the root last they get 2, 3, 0.
                const unsigned parent = root_first ? j : (j + 1 == n ? 0 : j + 2);
                // The iterators are taken only after all words are in place, since push_back on a
                // deque invalidates iterators.
                list.emplace_back(static_cast<unsigned char>(parent), words.cbegin() + static_cast<long>(j));
            }
            _ngrams.push_back(_records.build(list, _model.layout.full_type));
            // Filled in step with _ngrams: the same index names an N-gram and its values.
            _frequencies.push_back(patterns[pattern]);
        }
    }

    std::size_t size() const { return _ngrams.size(); }

    // The table of the walk; rows whose index passes through_add go through add() with their fields
    // as the unranked table spells them (at 17 digits every double reads back the same).
    std::string table(std::optional<std::size_t> sort, std::optional<std::size_t> top,
                      const std::vector<bool>& through_add = {}) const {
        std::vector<std::vector<std::string>> plain;
        // The inner call leaves through_add empty, so it goes no deeper. Its table is unranked,
        // which is why plain[i] belongs to N-gram i.
        if (!through_add.empty()) plain = fields(table(std::nullopt, std::nullopt));
        std::ostringstream out;
        // The string stores are handed over for the rows that come as N-grams, whose words hold
        // only codes; the tests that use nothing but add() build their writers without them.
        TableWriter writer(out, _n, sort, top, 17, &_strings);
        const std::vector<dgx::Measure> measures = dgx::measures_list(static_cast<unsigned char>(_n));
        for (std::size_t i = 0; i < size(); ++i) {
            // The length is checked first, so an empty or shorter through_add sends the remaining
            // rows through row().
            if (i < through_add.size() && through_add[i]) {
                add_fields(writer, plain[i]);
                continue;
            }
            const dgx::EvaluationTables tables(_frequencies[i]);
            std::vector<double> values;
            for (dgx::Measure measure : measures) values.push_back(measure(tables));
            writer.row(*_ngrams[i], tables, values);
        }
        writer.finish();
        return out.str();
    }

    // The rows of a table as fields, without the header; a quoted field as what it quotes.
    static std::vector<std::vector<std::string>> fields(const std::string& text) {
        // Reading by lines is enough because none of the fixture's strings contains a line end;
        // quotes are left to table_fields().
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(text);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) rows.push_back(dgx_test::table_fields(line));
        return rows;
    }

private:
    // Turns a row back into arguments by position: 4n member fields, the frequency, 2^n cells,
    // then the measures. For pairs these are fields 0 to 7, 8, 9 to 12 and 13 onwards.
    void add_fields(TableWriter& writer, const std::vector<std::string>& row) const {
        std::vector<TableMember> members;
        for (unsigned j = 0; j < _n; ++j)
            members.push_back(
                {row[4 * j], row[4 * j + 1], static_cast<unsigned>(std::stoul(row[4 * j + 2])), row[4 * j + 3]});
        const std::size_t cells = std::size_t(1) << _n;
        std::vector<std::uint64_t> observed;
        for (std::size_t c = 0; c < cells; ++c) observed.push_back(std::stoull(row[4 * _n + 1 + c]));
        std::vector<double> measures;
        // Takes all that is left of the row as measures, so the number of measures is not needed
        // here. strtod also reads nan and inf.
        for (std::size_t c = 4 * _n + 1 + cells; c < row.size(); ++c)
            measures.push_back(std::strtod(row[c].c_str(), nullptr));
        writer.add(members, std::stoull(row[4 * _n]), observed, measures);
    }

    unsigned _n;
    dgx::StringStores _strings;
    // Must stay declared before _records, which is constructed from its layout.
    testutil::NGramModel _model;
    testutil::Records _records;
    std::vector<const dgx::NGram*> _ngrams;
    std::vector<std::vector<std::uint64_t>> _frequencies;
};

// The unranked table's rows sorted here: the column descending with NaN last, then the frequency
// descending, then the members field by field (parents as numbers), then the walk's order.
std::vector<std::vector<std::string>> reference_ranking(std::vector<std::vector<std::string>> rows, unsigned n,
                                                        std::size_t sort) {
    const std::size_t members = 4 * n;
    // sort_by_frequency is a special value and not a column number, so it is mapped to the
    // frequency field. Otherwise the measures start behind the cells: for pairs and sort 1 this
    // gives 8 + 1 + 4 + 1 = 14, the field of ll.
    const std::size_t column = sort == sort_by_frequency ? members : members + 1 + (std::size_t(1) << n) + sort;
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::vector<std::string>& x = rows[a];
        const std::vector<std::string>& y = rows[b];
        const double p = std::strtod(x[column].c_str(), nullptr), q = std::strtod(y[column].c_str(), nullptr);
        // When exactly one key is NaN, the row whose key is a number goes first. Two NaN keys
        // count as equal and go on to the frequency; comparing them with > or < would settle
        // nothing.
        if (std::isnan(p) != std::isnan(q)) return std::isnan(q);
        if (!std::isnan(p) && p != q) return p > q;
        // Read as integers, so that large frequencies which agree as doubles are still told apart.
        const std::uint64_t f = std::stoull(x[members]), g = std::stoull(y[members]);
        if (f != g) return f > g;
        for (std::size_t i = 0; i < members; ++i) {
            if (x[i] == y[i]) continue;
            // Field 2 of each group of four is the parent. As text, 10 would come before 9.
            if (i % 4 == 2) return std::stoul(x[i]) < std::stoul(y[i]);
            // Strings compare by unsigned bytes, so bytes above 0x7F come after all ASCII letters.
            return x[i] < y[i];
        }
        // The position in the walk makes the order total, so std::sort, which is not stable, still
        // keeps equal rows in their input order.
        return a < b;
    });
    std::vector<std::vector<std::string>> ranked;
    for (std::size_t i : order) ranked.push_back(rows[i]);
    return ranked;
}

// The first rows as lines, for readable failures.
std::vector<std::string> lines(const std::vector<std::vector<std::string>>& rows, std::size_t count = SIZE_MAX) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < std::min(count, rows.size()); ++i) {
        std::string line;
        for (const std::string& field : rows[i]) line += (line.empty() ? "" : "|") + field;
        result.push_back(line);
    }
    return result;
}

TEST(TableWriter, RanksTheWalkLikeASortOfTheUnrankedTable) {
    for (unsigned n : {2u, 3u}) {
        const WalkFixture walk(n);
        const std::vector<std::vector<std::string>> plain = WalkFixture::fields(walk.table(std::nullopt, std::nullopt));
        ASSERT_EQ(plain.size(), walk.size());
        // Frequency is added by hand because table_measure_names() lists only the measures.
        std::vector<std::size_t> columns{sort_by_frequency};
        for (std::size_t c = 0; c < table_measure_names(n).size(); ++c) columns.push_back(c);
        std::size_t tied = 0;  // rows whose key and frequency equal the row before
        for (std::size_t column : columns) {
            const std::vector<std::vector<std::string>> expected = reference_ranking(plain, n, column);
            const std::string name = column == sort_by_frequency ? "freq" : std::string(table_measure_names(n)[column]);
            // The limits include none, zero, the values just below and at the number of rows, and
            // one beyond it.
            for (std::optional<std::size_t> top : std::initializer_list<std::optional<std::size_t>>{
                     std::nullopt, 0, 1, 7, walk.size() - 1, walk.size(), walk.size() + 5}) {
                // Without a limit all rows are expected, and a limit above the number of rows is
                // cut down to it.
                const std::size_t kept = std::min(top.value_or(walk.size()), walk.size());
                EXPECT_EQ(lines(WalkFixture::fields(walk.table(column, top))), lines(expected, kept))
                    << "n=" << n << " --sort=" << name << " --top=" << (top ? std::to_string(*top) : "-");
            }
            // Neighbours in the expected ranking are enough, since rows with equal key and
            // frequency stand together there. The texts are compared instead of numbers, so two
            // NaN keys count as a tie. The sum runs over all measure columns.
            for (std::size_t i = 1; i < expected.size(); ++i)
                if (column != sort_by_frequency && expected[i][4 * n] == expected[i - 1][4 * n] &&
                    expected[i][4 * n + 1 + (std::size_t(1) << n) + column] ==
                        expected[i - 1][4 * n + 1 + (std::size_t(1) << n) + column])
                    ++tied;
        }
        // the fixture is there for its ties
        EXPECT_GT(tied, walk.size()) << n;
    }
}

TEST(TableWriter, RanksRowsOfTheWalkAndOfAddTogether) {
    // rows of add() keep their text, rows of the walk their N-gram: ties between the two kinds
    for (unsigned n : {2u, 3u}) {
        const WalkFixture walk(n);
        const std::vector<std::vector<std::string>> plain = WalkFixture::fields(walk.table(std::nullopt, std::nullopt));
        std::vector<bool> through_add(walk.size());
        // Rows 1, 4, 7 and so on go through add(), a third of the walk, so the two kinds alternate
        // in the input and meet within the groups of ties.
        for (std::size_t i = 0; i < walk.size(); ++i) through_add[i] = i % 3 == 1;
        // Column 1 is ll for pairs and for triples alike.
        for (std::size_t column : {sort_by_frequency, std::size_t{1}}) {
            const std::vector<std::vector<std::string>> expected = reference_ranking(plain, n, column);
            for (std::optional<std::size_t> top : {std::optional<std::size_t>{}, std::optional<std::size_t>{9}}) {
                const std::size_t kept = std::min(top.value_or(walk.size()), walk.size());
                // The expected rows come from a table written by row() alone, so a mixed table
                // must give the same text as well as the same order.
                EXPECT_EQ(lines(WalkFixture::fields(walk.table(column, top, through_add))), lines(expected, kept))
                    << "n=" << n << " column " << column << " --top=" << (top ? std::to_string(*top) : "-");
            }
        }
    }
}

TEST(TableOptions, SortNamesAMeasureOfThisNAndTopAWholeNumber) {
    // A null sort or top stands for an option that was not given, and a null error for options
    // that are accepted. In error, @ with a digit stands for the list of measures for that n.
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
    // From n = 3 on the list is the same except for the number in it.
    const auto larger = [](unsigned n) {
        return "Measures available for n = " + std::to_string(n) +
               ": freq, chi2, ll, g2, student_t, poisson_stirling, jaccard, mi_like, pmi, dice, logdice, mi3.";
    };
    // Columns count from chi2 = 0 without freq, which has its own value, so mi3 is 9 for pairs and
    // 10 above. Names are matched with their case. A measure that exists only for pairs gets
    // another message than an unknown name.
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
        // the n-member Dice, logDice and MI3 follow PMI above pairs
        {3, "dice", nullptr, 8, std::nullopt, nullptr},
        {3, "logdice", nullptr, 9, std::nullopt, nullptr},
        {7, "mi3", "2", 10, 2, nullptr},
        {4, "phi", nullptr, std::nullopt, std::nullopt, "Measure phi of --sort is computed for pairs (n = 2) only! @4"},
        {3, "z", nullptr, std::nullopt, std::nullopt, "Measure z of --sort is computed for pairs (n = 2) only! @3"},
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
        // Declared anew for each case, so an option that is not given must leave its result empty
        // and no value is carried over from the case before.
        std::optional<std::size_t> column, rows;
        const std::optional<std::string> error = check_table_options(c.n, c.sort, c.top, column, rows);
        const std::string what = std::string(c.sort ? c.sort : "-") + " " + (c.top ? c.top : "-");
        if (c.error == nullptr) {
            EXPECT_FALSE(error.has_value()) << what << ": " << error.value_or("");
            EXPECT_EQ(column, c.column) << what;
            EXPECT_EQ(rows, c.rows) << what;
        } else {
            // The mark is two characters long, @ and the digit, and both are replaced by the list.
            // Messages about --top have no mark and are compared as they stand. After an error
            // only the message is checked, not column or rows.
            std::string expected = c.error;
            if (auto at = expected.find('@'); at != std::string::npos)
                expected.replace(
                    at, 2, expected[at + 1] == '2' ? pairs : larger(static_cast<unsigned>(expected[at + 1] - '0')));
            EXPECT_EQ(error.value_or("(none)"), expected) << what;
        }
    }
}

}  // namespace
}  // namespace dgx
