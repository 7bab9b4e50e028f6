// Output files written from stores filled directly: the blocks of the output datafile with their
// sieves and thresholds, the statistics files and the context file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "rate/ngrams_processor.h"
#include "rate/rating_walk.h"
#include "read/dependencies.h"
#include "read/string_stores.h"
#include "run/run_state.h"
#include "store/ngram.h"
#include "store/ngram_store.h"
#include "support/ngram_printers.h"
#include "util/number_format.h"
#include "write/context_writer.h"
#include "write/filter_stats_writer.h"
#include "write/output_datafile.h"
#include "write/stats_writer.h"

namespace {

using dgx::NGram;
using dgx::NGramStore;

// The record layout of n members (with context lists when tracing), the strings the records are
// spelled with, and the rating and output options the writers are given.
struct Model {
    // With tracing on, records get context lists, so the context file tests pass true; the tests
    // of the other outputs keep the default false.
    explicit Model(unsigned n, bool tracing = false) : layout(n, tracing) {}
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const dgx::NGramLayout layout;
    dgx::StringStores strings;
    dgx::RatingOptions rating;
    // Taken from the program's own default. The tests that expect ten significant digits without
    // setting a precision, such as the worked example's 2.222077923, depend on that default being
    // 10.
    std::size_t precision = dgx::OutputOptions{}.precision;
};

// Collects std::cout (where the progress bars go) while in scope.
class CaptureStdout {
public:
    // Swaps the buffer of std::cout for the one in _text and keeps the old one. This relies on
    // _text being declared before _saved: members are initialised in declaration order, so the
    // buffer exists when it is handed over.
    CaptureStdout() : _saved(std::cout.rdbuf(_text.rdbuf())) {}
    // The destructor body runs before _text is destroyed, so std::cout never points at a dead
    // buffer. Text has to be fetched while the object is still in scope.
    ~CaptureStdout() { std::cout.rdbuf(_saved); }
    std::string text() const { return _text.str(); }

private:
    std::ostringstream _text;
    std::streambuf* _saved;
};

// Words of one extracted N-gram, lemmas and tags interned in the given stores.
struct Gram {
    struct Spec {
        const char* lemma;
        const char* tag;
        unsigned char parent;  // 1-based among the members, 0 for the head
        const char* label;
    };

    // Works in two passes: the first interns the strings and fills words, the second builds the
    // members that refer to those words.
    Gram(dgx::StringStores& strings, std::initializer_list<Spec> specs) {
        for (const Spec& s : specs) {
            std::string label = s.label;
            dgx::Word w{};
            w.tag = strings.tags.store(s.tag);
            w.lemma = strings.lemmas.store(s.lemma);
            w.dependency = dgx::string2dependency(label);
            words.push_back(w);
        }
        // The iterators are taken after the last push_back because growing a deque invalidates its
        // iterators. Merging this loop with the one above would leave the earlier members with
        // invalid iterators.
        std::size_t k = 0;
        for (const Spec& s : specs) members.emplace_back(s.parent, words.cbegin() + static_cast<long>(k++));
    }
    // members point into words
    Gram(const Gram&) = delete;
    // With copying deleted, a function can still return a Gram as long as it returns a freshly
    // built temporary, which is constructed directly in its destination. Returning a named local
    // would not compile.
    Gram& operator=(const Gram&) = delete;

    // Stores the sub-N-gram of the type with total frequency count; returns the record.
    NGram* count(NGramStore& store, unsigned type, std::uint64_t count) const {
        // The record is built by placement new in a buffer of the size the layout asks for. The
        // buffer is gone when count returns, so callers work with the pointer that insert gives
        // back, not with the one passed in.
        std::vector<char> space(store.layout().record_space());
        auto [record, inserted] =
            store.insert(new (space.data()) NGram(members, static_cast<std::uint8_t>(type), store.layout()));
        // A record that is new to the store already counts once, so the loop starts at 1 for it: a
        // count of 5 is one insert and four increments. A record that was there before gets all 5
        // increments, so repeated calls add up.
        for (std::uint64_t i = inserted ? 1 : 0; i < count; ++i) store.inc(*record);
        return record;
    }
    // Frequencies by type; entry 0 is added to the store's header.
    void fill(NGramStore& store, const std::vector<std::uint64_t>& f) const {
        // The index is the type: bit 0 stands for the last member and higher bits for earlier
        // ones, so for two members the entries are N, second alone, first alone, both. Zero
        // entries are skipped because count would insert the record even for 0, and a new record
        // counts as 1.
        for (unsigned t = 0; t < f.size(); ++t)
            if (f[t] != 0) count(store, t, f[t]);
    }

    std::deque<dgx::Word> words;
    dgx::MemberList members;
};

// The N-gram of the worked example: N = 100, A alone 10, B alone 20, together 5.
Gram example_gram(dgx::StringStores& strings) { return Gram(strings, {{"A", "NN", 0, "Obj"}, {"B", "VB", 1, "Adv"}}); }
// Indexed by type, so B's 20 comes before A's 10: type 1 selects the second member and type 2 the
// first.
const std::vector<std::uint64_t> example_frequencies{100, 20, 10, 5};

// Runs the complete datafile writer on a fresh stream and returns its text. Tests call it
// repeatedly on one store after changing the rating options, since the options are read from the
// model at each call.
std::string run_write(const Model& model, const NGramStore& store, std::string* progress = nullptr) {
    std::ostringstream out;
    {
        CaptureStdout capture;
        dgx::write(out, store, model.strings, model.rating, model.precision);
        // The progress text has to be copied out here, while the capture is still alive.
        if (progress) *progress = capture.text();
    }
    return out.str();
}

// A member with parent 0 is printed with the label Head, whatever label it was given: A is created
// with Obj.
const std::string example_members = "1\tA\tNN\t0\tHead\n2\tB\tVB\t1\tAdv\n";
// Observed counts in type order, derived from 100, 20, 10, 5: neither 100 - 20 - 10 + 5 = 75, B
// without A 20 - 5 = 15, A without B 10 - 5 = 5, and both 5.
const std::string example_cells = "75\t15\t5\t5\n";

TEST(OutputDatafile, WorkedExampleBlockAtDefaultAndLowPrecision) {
    struct Case {
        std::size_t precision;
        const char* values;
    };
    // The expected count of the pair is 10 * 20 / 100 = 2 against 5 observed. Chi-square is 9 *
    // (1/72 + 1/18 + 1/8 + 1/2) = 6.25, mutual information is log2(5/2) = 1.3219, and Pearson's
    // coefficient is sqrt(6.25 / 100) = 0.25. Precision counts significant digits and drops
    // trailing zeros, so 6.25 and 0.25 look the same in both rows.
    const Case cases[] = {
        {10, "6.25\t2.222077923\t1.321928095\t0.25\t1.376494403\t2.142857143\n"},
        {3, "6.25\t2.22\t1.32\t0.25\t1.38\t2.14\n"},
    };
    for (const Case& c : cases) {
        Model model(2);
        model.precision = c.precision;
        NGramStore store(model.layout, 64, dgx::StoreTuning{});
        example_gram(model.strings).fill(store, example_frequencies);
        // The first of the two added line breaks is the empty line that closes the block, the
        // second ends the file. A file without blocks is therefore a single line break, which
        // later tests compare against.
        EXPECT_EQ(run_write(model, store), example_members + example_cells + c.values + "\n\n")
            << "precision " << c.precision;
    }
}

TEST(OutputDatafile, WriteLeavesTheStreamAtTheRunPrecision) {
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    std::ostringstream out;
    CaptureStdout capture;
    // 7 differs from a stream's initial precision of 6 and from the default of the options, so the
    // check below cannot succeed by coincidence. The store is empty, so the precision has to be
    // set even when no block is written.
    dgx::write(out, store, model.strings, model.rating, 7);
    EXPECT_EQ(out.precision(), 7);
}

TEST(OutputDatafile, SievesAndThresholdsDecideWhetherTheBlockIsWritten) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(dgx::RatingOptions&);
        bool written;
    };
    using R = dgx::RatingOptions;
    // The example has chi-square 6.25 (index 0), Pearson's coefficient 0.25 (index 3), z score
    // 2.14 (index 5), frequency 5 and expected frequency 2. With 7 for chi-square and 2 for z,
    // only z is reached, so the block is dropped when all thresholds must hold and written when
    // one is enough. Zero and negative thresholds do not take part. A limit equal to the value
    // counts as reached, for sieves and thresholds alike.
    const Case cases[] = {
        {"no threshold", [](R&) {}, true},
        {"-tc 7 -tz 2 under all",
         [](R& r) { r.thresholds[0] = 7, r.thresholds[5] = 2, r.all_thresholds_together = true; }, false},
        {"-tc 7 -tz 2 under any", [](R& r) { r.thresholds[0] = 7, r.thresholds[5] = 2; }, true},
        {"-tc 7 alone", [](R& r) { r.thresholds[0] = 7; }, false},
        {"-tc 0 is inactive", [](R& r) { r.thresholds[0] = 0; }, true},
        {"-tc -100 is inactive", [](R& r) { r.thresholds[0] = -100, r.all_thresholds_together = true; }, true},
        {"-tp 0.26 missed", [](R& r) { r.thresholds[3] = 0.26; }, false},
        {"-tp 0.25 reached", [](R& r) { r.thresholds[3] = 0.25; }, true},
        {"-tf 5 reached", [](R& r) { r.sieves.frequency = 5; }, true},
        {"-tf 6 missed", [](R& r) { r.sieves.frequency = 6; }, false},
        {"-te 2 reached", [](R& r) { r.sieves.estimated_frequency = 2; }, true},
        {"-te 2.5 missed", [](R& r) { r.sieves.estimated_frequency = 2.5; }, false},
    };
    for (const Case& c : cases) {
        Model model(2);
        c.set(model.rating);
        NGramStore store(model.layout, 64, dgx::StoreTuning{});
        example_gram(model.strings).fill(store, example_frequencies);
        const std::string full =
            example_members + example_cells + "6.25\t2.222077923\t1.321928095\t0.25\t1.376494403\t2.142857143\n\n\n";
        EXPECT_EQ(run_write(model, store), c.written ? full : "\n") << c.name;
    }
}

TEST(OutputDatafile, ThresholdEqualToTheValueIsReached) {
    Model model(2);
    // Built from the same frequencies as the store, so chi is expected to be the very double the
    // writer compares, without any rounding through text.
    const dgx::EvaluationTables tables(example_frequencies);
    const double chi = dgx::eval::chi_square_test(tables);
    for (bool all : {true, false}) {
        model.rating.all_thresholds_together = all;
        NGramStore store(model.layout, 64, dgx::StoreTuning{});
        example_gram(model.strings).fill(store, example_frequencies);
        model.rating.thresholds[0] = chi;
        EXPECT_NE(run_write(model, store), "\n") << "all " << all;
        // The next representable double above chi is the smallest threshold that must be missed.
        // Together with the check before it, this pins the comparison to "not below the
        // threshold", with no tolerance.
        model.rating.thresholds[0] = std::nextafter(chi, 100.0);
        EXPECT_EQ(run_write(model, store), "\n") << "all " << all;
    }
}

TEST(OutputDatafile, RejectedNGramsStillAdvanceTheProgressBar) {
    // The lower line of the scale is 51 characters wide, ten groups of five plus the last bar,
    // which is why a completed bar has 51 stars.
    const std::string scale =
        "0%   10   20   30   40   50   60   70   80   90   100%\n"
        "|----|----|----|----|----|----|----|----|----|----|\n";
    struct Case {
        const char* name;
        void (*set)(dgx::RatingOptions&);
    };
    using R = dgx::RatingOptions;
    // One case for each place where the N-gram can be turned away: frequency 5 below 6, expected
    // frequency 2 below 3, chi-square 6.25 below 100. The store holds a single full N-gram, so a
    // rejection that failed to advance the bar would leave it without stars.
    const Case cases[] = {
        {"written", [](R&) {}},
        {"-tf", [](R& r) { r.sieves.frequency = 6; }},
        {"-te", [](R& r) { r.sieves.estimated_frequency = 3; }},
        {"threshold", [](R& r) { r.thresholds[0] = 100; }},
    };
    for (const Case& c : cases) {
        Model model(2);
        c.set(model.rating);
        NGramStore store(model.layout, 64, dgx::StoreTuning{});
        example_gram(model.strings).fill(store, example_frequencies);
        std::string progress;
        run_write(model, store, &progress);
        EXPECT_EQ(progress, scale + std::string(51, '*') + "\n") << c.name;
    }
    // No N-gram at all: the bar runs against 1 and stays at its scale.
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    std::string progress;
    EXPECT_EQ(run_write(model, store, &progress), "\n");
    EXPECT_EQ(progress, scale);
}

TEST(OutputDatafile, IndependentMembersScoreZeroAndMissActiveThresholds) {
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    // O = E = 25 in every cell
    example_gram(model.strings).fill(store, {100, 50, 50, 25});
    // The expected count is 50 * 50 / 100 = 25, the same as observed. The 12 used below is the
    // length of the row of cells, four two-digit numbers with three tabs and a line break; the
    // four characters after it are the first two measures.
    const std::string text = run_write(model, store);
    EXPECT_EQ(text.substr(0, example_members.size() + 12), example_members + "25\t25\t25\t25\n");
    EXPECT_EQ(text.substr(example_members.size() + 12, 4), "0\t0\t");
    for (std::size_t i : {0u, 1u}) {
        // Any positive threshold is active, and a score of exactly 0 misses even this tiny one.
        model.rating.thresholds[i] = 1e-9;
        EXPECT_EQ(run_write(model, store), "\n") << "threshold " << i;
        // Back to inactive, so that the next round tests its own threshold alone.
        model.rating.thresholds[i] = 0;
    }
}

TEST(OutputDatafile, EmptyExpectedCellsPrintNotANumberAsTheStreamDoes) {
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    // Every occurrence is this N-gram: every cell but the full one expects 0.
    const std::vector<std::uint64_t> f{5, 5, 5, 5};
    example_gram(model.strings).fill(store, f);
    const dgx::EvaluationTables tables(f);
    std::ostringstream values;
    values.precision(10);
    // The order is that of the output columns and of the indices in thresholds, so measures[i]
    // belongs to thresholds[i].
    const dgx::Measure measures[] = {dgx::eval::chi_square_test,
                                     dgx::eval::log_likelihood_ratio,
                                     dgx::eval::mutual_information,
                                     dgx::eval::pearsons_coefficient,
                                     dgx::eval::t_test,
                                     dgx::eval::z_score};
    int nans = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const double v = measures[i](tables);
        nans += std::isnan(v);
        // The expected text is produced by a stream and not written as a literal, because a
        // not-a-number can print with or without a minus sign. The search for "nan" further down
        // matches both forms.
        values << (i ? "\t" : "") << v;
    }
    EXPECT_EQ(nans, 5);  // all but mutual information
    EXPECT_NE(values.str().find("nan"), std::string::npos);
    const std::string expected = example_members + "0\t0\t0\t5\n" + values.str() + "\n\n\n";
    EXPECT_EQ(run_write(model, store), expected);
    // not-a-number reaches every threshold, under both rules
    for (bool all : {true, false}) {
        model.rating.all_thresholds_together = all;
        // A limit this high would reject an ordinary value here. Comparisons with not-a-number are
        // false, so the direction of the test matters: "reject if value < threshold" keeps the
        // block, while "keep if value >= threshold" would lose it.
        for (double& t : model.rating.thresholds) t = 1e6;
        // Mutual information is log2(5/5) = 0, a real number that would miss 1e6 and drop the
        // block when all thresholds must hold. Setting its threshold to 0 takes it out of the
        // decision.
        model.rating.thresholds[2] = 0;  // mutual information is 0 here
        EXPECT_EQ(run_write(model, store), expected) << "all " << all;
    }
}

TEST(OutputDatafile, MeasureTextMatchesTheOutputStream) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Chosen for the edges of the stream's default format: the sign of negative zero, the switch
    // to exponents between 0.0001 and 1e-5, rounding that carries into a new digit (99.995 becomes
    // 100 at three digits), the largest exponents and the smallest denormal, infinities and signed
    // not-a-numbers.
    const double values[] = {0.0,     -0.0,    6.25,     2.2220779230000001, 1e-5,  0.0001, 100.0, 99.995,
                             12345.6, 1.0 / 3, -1.0 / 3, 123456789012.0,     1e300, 5e-324, inf,   -inf,
                             nan,     -nan};
    // The large precisions ask for more digits than a double needs to be read back. At 1000, 1e300
    // is written out as a 301-digit integer, so double2str cannot rely on a short fixed-size
    // result.
    for (std::size_t precision : {1u, 3u, 4u, 10u, 17u, 40u, 1000u}) {
        for (double v : values) {
            std::ostringstream stream;
            stream.precision(static_cast<std::streamsize>(precision));
            stream << v;
            EXPECT_EQ(dgx::double2str(v, precision), stream.str()) << v << " at " << precision;
        }
    }
}

TEST(OutputDatafile, TrigramBlockHasEightCellsAndTwoValues) {
    Model model(3);
    // Index 5 has no value with three members. Under the rule that all thresholds must hold,
    // treating the absent value as a miss would drop the block, so the expected text shows that
    // such a threshold is ignored.
    model.rating.thresholds[5] = 5;  // z score does not exist for n = 3
    model.rating.all_thresholds_together = true;
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    const Gram gram(model.strings, {{"a", "", 2, "Atr"}, {"b", "", 0, "Pred"}, {"c", "", 2, "Obj"}});
    // types 0..7: N, c, b, bc, a, ac, ab, abc
    const std::vector<std::uint64_t> f{40, 12, 10, 6, 9, 5, 4, 3};
    gram.fill(store, f);
    const dgx::EvaluationTables tables(f);
    // Cells follow by inclusion and exclusion. None of the three: 40 - 12 - 10 - 9 + 6 + 5 + 4 - 3
    // = 21. Only c: 12 - 6 - 5 + 3 = 4. Only b and c: 6 - 3 = 3. All three: 3. The rows end after
    // two measures, chi-square and log-likelihood.
    const std::string expected =
        "1\ta\t\t2\tAtr\n2\tb\t\t0\tHead\n3\tc\t\t2\tObj\n"
        "21\t4\t3\t3\t3\t2\t1\t3\n" +
        dgx::double2str(dgx::eval::chi_square_test(tables), 10) + "\t" +
        dgx::double2str(dgx::eval::log_likelihood_ratio(tables), 10) + "\n\n\n";
    EXPECT_EQ(run_write(model, store), expected);
}

TEST(OutputDatafile, BlocksFollowTheFullTypesTableOrder) {
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    // With 256 buckets a two-member record sits in bucket 0xAF XOR (low byte of its first lemma).
    const Gram g1(model.strings, {{"walk-first", "", 0, "Pred"}, {"x", "", 1, "Adv"}});
    const Gram g2(model.strings, {{"walk-second", "", 0, "Pred"}, {"y", "", 1, "Adv"}});
    // g2 is stored before g1 although its strings were interned later, so insertion order and
    // lemma order differ. N is left at 0 by both fills and raised separately, once for each
    // N-gram.
    g2.fill(store, {0, 1, 1, 1});
    g1.fill(store, {0, 1, 1, 1});
    store.inc(*store.header());
    store.inc(*store.header());
    std::vector<std::string> order;
    // The expected order is read from the store itself by walking the table of type 3, the full
    // type for two members. The test therefore fixes that blocks follow this walk, not which of
    // the two comes first.
    for (const NGram* gram : store.table(3)) order.push_back(model.strings.lemmas.get(gram->member(0).lemma()));
    const std::string text = run_write(model, store);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_LT(text.find("\t" + order[0] + "\t"), text.find("\t" + order[1] + "\t"));
}

// Records what the rating walk hands it, the first member by its lemma in strings.
struct RowRecorder : dgx::RowObserver {
    explicit RowRecorder(const dgx::StringStores& stores) : strings(stores) {}
    // Copies what it needs from each row, so the recorded data can be inspected after the walk has
    // ended.
    void row(const NGram& ngram, const dgx::EvaluationTables& tables, const std::vector<double>& values) override {
        lemmas.push_back(strings.lemmas.get(ngram.member(0).lemma()));
        cells.push_back(tables.observed());
        measures.push_back(values);
    }
    std::vector<std::string> lemmas;
    std::vector<std::vector<std::uint64_t>> cells;
    std::vector<std::vector<double>> measures;
    // A reference, so the string stores have to outlive the recorder.
    const dgx::StringStores& strings;
};

TEST(RatingWalk, OneWalkFeedsTheOutputDatafileAndAnotherObserverAlike) {
    Model model(2);
    // Drops the N-gram seen once and keeps the one seen twice, so each observer should get exactly
    // one row.
    model.rating.sieves.frequency = 2;
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    const Gram kept(model.strings, {{"kept", "", 0, "Pred"}, {"x", "", 1, "Adv"}});
    const Gram sieved(model.strings, {{"sieved", "", 0, "Pred"}, {"y", "", 1, "Adv"}});
    kept.fill(store, {0, 2, 2, 2});
    sieved.fill(store, {0, 1, 1, 1});
    // Both fills pass 0 for N, so these ten increments are the whole total. The kept pair then has
    // the cells 10 - 2 - 2 + 2 = 8, 0, 0 and 2.
    for (int i = 0; i < 10; ++i) store.inc(*store.header());

    std::ostringstream out;
    RowRecorder recorder(model.strings);
    std::string progress;
    {
        CaptureStdout capture;
        dgx::OutputDatafileWriter writer(out, model.strings, model.precision);
        // null observers are passed over
        const std::array<dgx::RowObserver*, 3> observers{&recorder, nullptr, &writer};
        dgx::rate_rows(store, model.rating, observers);
        // Completes the file after the last row. It has to come before out is read, as the text is
        // compared with that of a complete dgx::write.
        writer.finish();
        progress = capture.text();
    }
    EXPECT_EQ(out.str(), run_write(model, store));
    ASSERT_EQ(recorder.lemmas, std::vector<std::string>{"kept"});
    EXPECT_EQ(recorder.cells[0], (std::vector<std::uint64_t>{8, 0, 0, 2}));
    std::ostringstream values;
    testutil::print_stats(values, recorder.measures[0], model.precision);
    // The line break added after the values stands for the empty line that closes a block, so the
    // match covers the cells, the measures and the end of the block.
    EXPECT_NE(out.str().find("\n8\t0\t0\t2\n" + values.str() + "\n"), std::string::npos) << out.str();
    // one bar for both outputs, over both N-grams
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '|'), 11);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '*'), 51);
}

TEST(OutputDatafile, PrintersWriteSingleLines) {
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    // The temporary Gram, its words and the record buffer are gone after this statement, yet the
    // record is printed below. What the printers read must therefore come from the store's record
    // and the string stores.
    NGram* gram = example_gram(model.strings).count(store, 3, 1);
    std::ostringstream member, members, cells, stats;
    // The number 7 is only the label of the line. The member is picked by the zero-based index 1,
    // which gives B.
    testutil::print_member(member, 7, *gram, 1, model.strings);
    EXPECT_EQ(member.str(), "7\tB\tVB\t1\tAdv\n");
    testutil::print_members(members, gram, model.strings);
    EXPECT_EQ(members.str(), example_members);
    testutil::print_tables(cells, dgx::EvaluationTables(example_frequencies));
    EXPECT_EQ(cells.str(), example_cells);
    testutil::print_stats(stats, {1.0 / 3, 2.0 / 3}, 2);
    testutil::print_stats(stats, {1, 2, 3, 4, 5, 6}, 2);
    EXPECT_EQ(stats.str(), "0.33\t0.67\n1\t2\t3\t4\t5\t6\n");
    // a sub-N-gram names the members its type selects and stars the others
    struct Case {
        unsigned type;
        const char* lines;
    };
    // Type 2 is binary 10 and selects the first member, type 1 is binary 01 and selects the
    // second. An unselected member keeps its line, with its number and a star.
    const Case cases[] = {
        {3, "1\tA\tNN\t0\tHead\n2\tB\tVB\t1\tAdv\n"},
        {2, "1\tA\tNN\t0\tHead\n2\t*\n"},
        {1, "1\t*\n2\tB\tVB\t1\tAdv\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream lines;
        testutil::print_n_members(lines, example_gram(model.strings).count(store, c.type, 1), model.layout.n,
                                  model.strings);
        EXPECT_EQ(lines.str(), c.lines) << "type " << c.type;
    }
}

// ---- statistics files ----

dgx::NamedDataFileStats record(const char* name, std::size_t words, std::size_t sentences, std::size_t extracted,
                               std::size_t passed, std::size_t filtered) {
    dgx::NamedDataFileStats r;
    r.words = words, r.sentences = sentences, r.extracted = extracted, r.passed = passed, r.filtered = filtered;
    r.name = name;
    return r;
}

TEST(StatisticsFile, WithAndWithoutTheNGramFilter) {
    Model model(2);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    example_gram(model.strings).fill(store, {7, 1, 1, 1});
    // Shares B with the first N-gram, so the record of type 1 is counted again instead of being
    // added. That gives the unique counts 1, 1, 2, 2 for types 0 to 3, with the header as the one
    // record of type 0.
    Gram(model.strings, {{"C", "NN", 0, "Obj"}, {"B", "VB", 1, "Adv"}}).fill(store, {0, 1, 1, 1});
    // The two records add up to 1205 words, 81 sentences, 1124 extracted, 304 passed and 820
    // filtered, the totals expected in the overall block.
    const std::vector<dgx::NamedDataFileStats> stats{record("corpus/a.txt", 1200, 80, 1120, 300, 820),
                                                     record("b.dep", 5, 1, 4, 4, 0)};
    // 410 and 95 are the numbers handed to write_stats, not the sizes of model.strings, which
    // holds just a few strings here.
    const std::string tail =
        "Strings storage statistics:\n# of unique lemmas: 410\n# of unique tags: 95\n\n"
        "2-grams storage statistics:\n"
        "# of unique 2-grams of type 0: 1\n# of unique 2-grams of type 1: 1\n"
        "# of unique 2-grams of type 2: 2\n# of unique 2-grams of type 3: 2\n\n";

    // Without rules the passed and filtered lines are left out, although the records carry values
    // for them.
    dgx::MultiRulesFilter filter;
    std::ostringstream off;
    dgx::write_stats(off, stats, filter, 410, 95, store);
    EXPECT_EQ(off.str(),
              "Statistics for datafile corpus/a.txt:\n# of words: 1200\n# of sentences: 80\n"
              "# of 2-grams extracted: 1120\n\n"
              "Statistics for datafile b.dep:\n# of words: 5\n# of sentences: 1\n# of 2-grams extracted: 4\n\n"
              "Overall datafiles statistics:\n# of words: 1205\n# of sentences: 81\n# of 2-grams extracted: 1124\n\n" +
                  tail);

    // Adding one rule is what turns the extra lines on. The numbers still come from the records:
    // these N-grams are not run through the filter here.
    filter.add_rule({"N", "V"});
    std::ostringstream on;
    dgx::write_stats(on, stats, filter, 410, 95, store);
    EXPECT_EQ(on.str(),
              "Statistics for datafile corpus/a.txt:\n# of words: 1200\n# of sentences: 80\n"
              "# of 2-grams extracted: 1120\n# of 2-grams passed: 300\n# of 2-grams filtered: 820\n\n"
              "Statistics for datafile b.dep:\n# of words: 5\n# of sentences: 1\n# of 2-grams extracted: 4\n"
              "# of 2-grams passed: 4\n# of 2-grams filtered: 0\n\n"
              "Overall datafiles statistics:\n# of words: 1205\n# of sentences: 81\n# of 2-grams extracted: 1124\n"
              "# of 2-grams passed: 304\n# of 2-grams filtered: 820\n\n" +
                  tail);
}

TEST(StatisticsFile, NoDatafileProcessedAndOneLinePerType) {
    // Seven members give 128 types, which shows that the list of types grows with n and has no
    // fixed length.
    for (unsigned n : {3u, 7u}) {
        Model model(n);
        NGramStore store(model.layout, 64, dgx::StoreTuning{});
        for (bool filtering : {false, true}) {
            dgx::MultiRulesFilter filter;
            // The rule gets one pattern for each of the n members.
            if (filtering) filter.add_rule(std::vector<std::string>(n, "-"));
            std::ostringstream out;
            dgx::write_stats(out, {}, filter, 0, 0, store);
            const std::string grams = "# of " + std::to_string(n) + "-grams ";
            std::string expected = "Overall datafiles statistics:\n# of words: 0\n# of sentences: 0\n" + grams +
                                   "extracted: 0\n" +
                                   (filtering ? grams + "passed: 0\n" + grams + "filtered: 0\n" : std::string()) +
                                   "\nStrings storage statistics:\n# of unique lemmas: 0\n# of unique tags: 0\n\n" +
                                   std::to_string(n) + "-grams storage statistics:\n";
            // Types without any record are listed too. Type 0 shows 1 even in a store that was
            // never filled, because the header exists from the start.
            for (unsigned t = 0; t < (1u << n); ++t)
                expected += "# of unique " + std::to_string(n) + "-grams of type " + std::to_string(t) + ": " +
                            (t == 0 ? "1" : "0") + "\n";
            EXPECT_EQ(out.str(), expected + "\n") << "n " << n << " filter " << filtering;
        }
    }
}

TEST(FilterStatisticsFile, BlocksInByteOrderOfThePaths) {
    Model model(2);
    dgx::MultiRulesFilter filter;
    filter.add_rule({"N-", "V"});
    // An empty pattern still takes its place in the line, so this rule is printed as a space for
    // its start, nothing, a separating space and A.
    filter.add_rule({"", "A"});
    // Counts are in the order in which the rules were added. They equal the sums over the three
    // files below: 10 + 5 + 2 = 17 and 1 + 0 + 2 = 3.
    filter.run_stats.rule_counts = {17, 3};
    std::map<std::string, dgx::Filter::Stats> files;
    // Filled out of order on purpose: the map sorts by bytes, where an upper-case B comes before a
    // lower-case a, so a case-insensitive or locale-aware order would fail.
    files["b.dep"].rule_counts = {10, 1};
    files["a.dep"].rule_counts = {5, 0};
    files["B.dep"].rule_counts = {2, 2};
    std::ostringstream out;
    dgx::write_morphologic_filter_stats(out, files, filter, model.layout.n);
    EXPECT_EQ(out.str(),
              "Passed 2-grams statistics for datafile B.dep:\n N- V\t2\n  A\t2\n\n"
              "Passed 2-grams statistics for datafile a.dep:\n N- V\t5\n  A\t0\n\n"
              "Passed 2-grams statistics for datafile b.dep:\n N- V\t10\n  A\t1\n\n"
              "Overall passed 2-grams statistics:\n N- V\t17\n  A\t3\n\n");
}

TEST(FilterStatisticsFile, NoRulesGiveTheOverallHeaderAlone) {
    Model model(4);
    dgx::MultiRulesFilter filter;
    std::ostringstream out;
    dgx::write_morphologic_filter_stats(out, {}, filter, model.layout.n);
    EXPECT_EQ(out.str(), "Overall passed 4-grams statistics:\n\n");
}

// ---- context file ----

TEST(ContextFile, FullNGramBlockAndItsSubNGrams) {
    Model model(2, true);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    const Gram gram(model.strings, {{"read", "VB", 0, "Pred"}, {"book", "NN", 1, "Obj"}});
    // The full N-gram and its two sub-N-grams are separate records with context lists of their
    // own; counting one of them adds nothing to the others.
    NGram* full = gram.count(store, 3, 1);
    NGram* first = gram.count(store, 2, 1);
    gram.count(store, 1, 1);
    // Builds a context word seen once, with the flag that tells narrow from wide context. The
    // lemma and tag are interned on each call, and equal strings must yield equal words for the
    // repeated additions below to accumulate.
    auto word = [&model](const char* lemma, const char* tag, bool narrow) {
        const auto t = static_cast<std::uint8_t>(model.strings.tags.store(tag));
        return dgx::PartOfContext(dgx::TaggedLemma::make(model.strings.lemmas.store(lemma), t), narrow);
    };
    for (int i = 0; i < 7; ++i) store.add_to_context(*full, word("he", "PR", false));
    // The same word is added as narrow here and as wide in the next line. The two are counted
    // apart, 4 and 3, and appear in different lists.
    for (int i = 0; i < 4; ++i) store.add_to_context(*full, word("the", "DT", true));
    for (int i = 0; i < 3; ++i) store.add_to_context(*full, word("the", "DT", false));
    store.add_to_context(*full, word("quickly", "RB", true));
    store.add_to_context(*first, word("he", "PR", false));

    std::ostringstream out;
    std::string progress;
    {
        CaptureStdout capture;
        dgx::write_contexts(out, store, model.strings);
        progress = capture.text();
    }
    // The full N-gram prints its narrow list before the wide one, each sorted by descending count
    // and ended by an empty line. Sub-N-grams have just the wide list, and the last one shows that
    // an empty list still leaves its line break. The final line break ends the file.
    EXPECT_EQ(out.str(),
              "1\tread\tVB\t0\tHead\n2\tbook\tNN\t1\tObj\n\n"
              "the\tDT\t4\nquickly\tRB\t1\n\n"
              "he\tPR\t7\nthe\tDT\t3\n\n\n"
              "1\tread\tVB\t0\tHead\n2\t*\n\nhe\tPR\t1\n\n\n"
              "1\t*\n2\tbook\tNN\t1\tObj\n\n\n\n"
              "\n");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '*'), 51);
}

// The writer fills a large buffer with whole lines: strings of length 0, longer than its
// whole-word copies and as long as a store takes, counts at their cap, and more text than the
// buffer holds at once must come out as the plain concatenation of the fields.
TEST(ContextFile, LongAndEmptyStringsCappedCountsAndTextPastTheBuffer) {
    Model model(2, true);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    // As long as the string stores accept by default. It is used both as a member's lemma and as a
    // context word, so both kinds of line are tested with it.
    const std::string huge(dgx::StringStores::Limits{}.longest, 'h');
    const Gram gram(model.strings, {{huge.c_str(), "VB", 0, "Pred"}, {"", "", 1, "Obj"}});
    NGram* full = gram.count(store, 3, 1);

    struct Entry {
        std::string lemma, tag;
        bool narrow;
        std::uint32_t count;
    };
    // in list order: counts descending, then the order they were added
    std::vector<Entry> entries = {
        {"capped", "T", false, dgx::PartOfContext::_max_frequency},
        {huge, "X", true, 1000000},
        {"", "", false, 70000},
        {std::string(17, 'l'), std::string(16, 't'), true, 1024},
        {std::string(16, 'l'), "", false, 3},
    };
    // enough words seen once to pass the buffer's size several times
    for (int i = 0; i < 200000; ++i)
        entries.push_back({"word-of-some-length-" + std::to_string(i), i % 2 ? "NN" : "", i % 3 == 0, 1});
    // Collected separately because the file prints the whole narrow list before the wide one,
    // while the entries alternate between them.
    std::string narrow, wide;
    for (const Entry& e : entries) {
        const auto tag = static_cast<std::uint8_t>(model.strings.tags.store(e.tag.c_str()));
        dgx::PartOfContext part(dgx::TaggedLemma::make(model.strings.lemmas.store(e.lemma.c_str()), tag), e.narrow);
        // Count and narrow flag share one integer. The mask keeps the flag set by the constructor
        // and clears the count of 1 before the wanted count is put in.
        part.frequency = (part.frequency & dgx::PartOfContext::_narrow_flag_bitmask) | e.count;
        // Merging a list of one word brings in the full count at once; reaching the cap by single
        // additions would take more than two billion calls.
        store.merge_context(*full, {&part, 1});
        (e.narrow ? narrow : wide) += e.lemma + "\t" + e.tag + "\t" + std::to_string(e.count) + "\n";
    }

    std::ostringstream out;
    {
        CaptureStdout capture;
        dgx::write_contexts(out, store, model.strings);
    }
    const std::string expected =
        "1\t" + huge + "\tVB\t0\tHead\n2\t\t\t1\tObj\n\n" + narrow + "\n" + wide + "\n\n" + "\n";
    // Sizes are compared first, and the texts inside EXPECT_TRUE, so that a failure does not print
    // megabytes of output.
    ASSERT_EQ(out.str().size(), expected.size());
    EXPECT_TRUE(out.str() == expected);
}

TEST(ContextFile, TrigramTypesFromFullDownToOne) {
    Model model(3, true);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    const Gram gram(model.strings, {{"a", "", 2, "Atr"}, {"b", "", 0, "Pred"}, {"c", "", 2, "Obj"}});
    // Records are added from type 1 up to 7 while the file is expected from 7 down to 1, so the
    // order cannot come from insertion. Type 0, the header, gets no block.
    for (unsigned t = 1; t < 8; ++t) gram.count(store, t, 1);
    std::ostringstream out;
    {
        CaptureStdout capture;
        dgx::write_contexts(out, store, model.strings);
    }
    const std::string a = "1\ta\t\t2\tAtr\n", b = "2\tb\t\t0\tHead\n", c = "3\tc\t\t2\tObj\n";
    const std::string a_ = "1\t*\n", b_ = "2\t*\n", c_ = "3\t*\n";
    const std::string empty_lists = "\n\n\n";              // end of the members, empty wide list, closing line
    EXPECT_EQ(out.str(), a + b + c + "\n" + empty_lists +  // type 7: also an empty narrow list
                             a + b + c_ + empty_lists +    // 6
                             a + b_ + c + empty_lists +    // 5
                             a + b_ + c_ + empty_lists +   // 4
                             a_ + b + c + empty_lists +    // 3
                             a_ + b + c_ + empty_lists +   // 2
                             a_ + b_ + c + empty_lists +   // 1
                             "\n");
}

TEST(ContextFile, EmptyStoreIsOneLineBreak) {
    Model model(2, true);
    NGramStore store(model.layout, 64, dgx::StoreTuning{});
    std::ostringstream out;
    std::string progress;
    {
        CaptureStdout capture;
        dgx::write_contexts(out, store, model.strings);
        progress = capture.text();
    }
    EXPECT_EQ(out.str(), "\n");
    // Looks for stars after the start of the scale, since with no N-grams the bar must not
    // advance.
    EXPECT_EQ(progress.find('*', progress.find('|')), std::string::npos) << progress;
}

TEST(ContextFile, CountsAreMaskedAndSaturatedValuesPrintUnchanged) {
    Model model(2, true);
    const auto tag = static_cast<std::uint8_t>(model.strings.tags.store("X"));
    const dgx::TaggedLemma w = dgx::TaggedLemma::make(model.strings.lemmas.store("w"), tag);
    // The first and third entries are the same word with the same flag. The printer does not merge
    // them: it writes the entries of the requested kind in list order.
    std::vector<dgx::PartOfContext> list{dgx::PartOfContext(w, true), dgx::PartOfContext(w, false),
                                         dgx::PartOfContext(w, true)};
    // The flag bit is set on top of the largest count, so the whole integer is filled. Printing
    // must remove the flag to give 2147483647, which is 2^31 - 1; without the mask the number
    // would be larger.
    list[0].frequency = dgx::PartOfContext::_narrow_flag_bitmask | dgx::PartOfContext::_max_frequency;
    list[1].frequency = dgx::PartOfContext::_max_frequency;
    list[2].frequency = dgx::PartOfContext::_narrow_flag_bitmask | 3;
    std::ostringstream narrow, wide, none;
    testutil::print_context(narrow, list, true, model.strings);
    testutil::print_context(wide, list, false, model.strings);
    // An empty list still writes its closing empty line, which keeps the parts of a block apart.
    testutil::print_context(none, {}, true, model.strings);
    EXPECT_EQ(narrow.str(), "w\tX\t2147483647\nw\tX\t3\n\n");
    EXPECT_EQ(wide.str(), "w\tX\t2147483647\n\n");
    EXPECT_EQ(none.str(), "\n");
}

}  // namespace
