// The member layouts: narrow members (24-bit lemma and 8-bit tag indices) and wide ones (32 and
// 16 bits), the records, hashes and store of each, and whole runs that need the wide one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "filter/filter.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "store/ngram_hash.h"
#include "store/ngram_store.h"
#include "support/ngram_test_util.h"
#include "support/test_util.h"

namespace {

using dgx::NGram;
using dgx::NGramLayout;

// The first lemma index that 24 bits cannot hold. An index two_to_24 + k has the same low 24 bits
// as k, so the tests below use such pairs wherever the two layouts have to differ.
constexpr std::uint32_t two_to_24 = 1u << 24;

// Records of both layouts built from the same words.
struct Layouts {
    // The two layouts differ in the last argument alone, which selects wide members. The middle
    // one is false here; set to true, it adds the size of a pointer to a record, as the size check
    // in the first test shows.
    explicit Layouts(unsigned n) : narrow(n, false, false), wide(n, false, true) {}

    // Constructs the record by placement new in a buffer of its own, sized by record_space() of
    // the same layout that later reads it. The pointer stays usable as long as this Layouts object
    // lives, and must be read with the layout it was built with.
    NGram* build(const NGramLayout& layout, const dgx::MemberList& list, std::uint8_t type) {
        _space.emplace_back(layout.record_space());
        return new (_space.back().data()) NGram(list, type, layout);
    }

    const NGramLayout narrow, wide;

private:
    // One buffer per record built. A deque leaves its elements where they are when it grows, so
    // earlier records stay valid while further ones are built for comparison.
    std::deque<std::vector<char>> _space;
};

// The sizes are 4 bytes in front plus 6 or 8 bytes a member: 16 and 20 bytes for two members, and
// 28 plus a pointer for three wide ones with the middle flag set.
TEST(WideMembers, RecordsKeepWholeIndicesBehindTheNarrowBytes) {
    Layouts layouts(2);
    EXPECT_EQ(layouts.narrow.memory_size(2), 4u + 2 * 6);
    EXPECT_EQ(layouts.wide.memory_size(2), 4u + 2 * 8);
    EXPECT_EQ(NGramLayout(3, true, true).memory_size(3), 4u + 3 * 8 + sizeof(void*));
    // Both parts of the first word are too large for a narrow member, and so is the second word's
    // tag, 300 = 256 + 44. The second lemma fits, so one member tests a value that is cut and one
    // that is not.
    const std::deque<dgx::Word> words = {testutil::word(0x12345678, 0x1234, 7), testutil::word(5, 300, 9)};
    const dgx::MemberList list = testutil::members(words, {{0, 0}, {1, 1}});
    const NGram* wide = layouts.build(layouts.wide, list, 3);
    EXPECT_EQ(wide->lemma(0, layouts.wide), 0x12345678u);
    EXPECT_EQ(wide->tag(0, layouts.wide), 0x1234u);
    EXPECT_EQ(wide->lemma(1, layouts.wide), 5u);
    EXPECT_EQ(wide->tag(1, layouts.wide), 300u);
    EXPECT_EQ(wide->member(1, layouts.wide).parent_position, 1u);
    EXPECT_EQ(wide->member(1, layouts.wide).dependency_code, 9u);
    // a narrow record of the same words keeps the low bits only: the first six bytes of each
    // wide member are that narrow member
    const NGram* narrow = layouts.build(layouts.narrow, list, 3);
    // The low 24 bits of 0x12345678 are 0x345678, and the low 8 bits of 300 are 44.
    EXPECT_EQ(narrow->lemma(0, layouts.narrow), 0x345678u);
    EXPECT_EQ(narrow->tag(1, layouts.narrow), 300u % 256);
    // Members lie 8 bytes apart in the wide record and 6 apart in the narrow one, so each step
    // compares the first six bytes of member k. The two bytes left over in a wide member are
    // outside the comparison.
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ(std::memcmp(wide->member_bytes() + 8 * k, narrow->member_bytes() + 6 * k, 6), 0) << k;
    // projections move whole members
    std::vector<char> space(layouts.wide.record_space());
    // A type has one bit per member, the first member in the highest: of two members, type 3 is
    // both, 2 the first and 1 the second. Projecting to type 1 therefore has to move the second
    // word, lemma 5 with tag 300, to position 0.
    const NGram* second = new (space.data()) NGram(*wide, 1, layouts.wide);
    EXPECT_EQ(second->members_count(), 1u);
    EXPECT_EQ(second->lemma(0, layouts.wide), 5u);
    EXPECT_EQ(second->tag(0, layouts.wide), 300u);
}

// Switching layouts may not change hashes as long as the indices fit, since the order of the
// output depends on them. Past that range the digest has to take in the high bits as well, or
// different members would be taken for one.
TEST(WideMembers, HashesAreTheNarrowOnesWhereTheIndicesFitAndTellApartWhereNot) {
    Layouts layouts(2);
    struct Case {
        const char* what;
        std::uint32_t lemma_a, lemma_b;
        std::uint16_t tag_a, tag_b;
    };
    // The second case stands on the border: 2^24 - 1 and 255 have all narrow bits set and are the
    // last values for which both layouts must agree. Its other member is zero throughout.
    const Case cases[] = {
        {"small indices", 5, 70000, 3, 200},
        {"largest narrow indices", two_to_24 - 1, 0, 255, 0},
    };
    for (const Case& c : cases) {
        const std::deque<dgx::Word> words = {testutil::word(c.lemma_a, c.tag_a, 2),
                                             testutil::word(c.lemma_b, c.tag_b, 4)};
        const dgx::MemberList list = testutil::members(words, {{0, 0}, {1, 1}});
        // The sub-N-grams of one member are hashed as well as the full pair, because derived
        // records of types 1 and 2 need the same agreement as counted ones.
        for (const std::uint8_t type : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
            const NGram* narrow = layouts.build(layouts.narrow, list, type);
            const NGram* wide = layouts.build(layouts.wide, list, type);
            const dgx::NGramHasher narrow_hasher(layouts.narrow), wide_hasher(layouts.wide);
            // the same digest and bucket hash, so the same walk order and the same outputs
            EXPECT_EQ(wide_hasher.record_digest(wide), narrow_hasher.record_digest(narrow)) << c.what;
            EXPECT_EQ(wide_hasher(wide), narrow_hasher(narrow)) << c.what;
            EXPECT_EQ(dgx::NGramHasher32(layouts.wide)(wide), dgx::NGramHasher32(layouts.narrow)(narrow)) << c.what;
        }
    }
    // lemmas and tags that differ only above the narrow bits are different members
    const std::deque<dgx::Word> words = {testutil::word(5, 3, 2), testutil::word(two_to_24 + 5, 3, 2),
                                         testutil::word(5, 256 + 3, 2)};
    // Word 1 differs from word 0 by 2^24 in the lemma, word 2 by 256 in the tag; their relations
    // are equal. Each comparison thus rests on a single high bit of a single field.
    const dgx::NGramHasher hasher(layouts.wide);
    // The second number of each pair picks the word and the first is the parent position, so this
    // record holds word 0 twice. The records compared with it replace just the second member.
    const NGram* low = layouts.build(layouts.wide, testutil::members(words, {{0, 0}, {1, 0}}), 3);
    for (const std::size_t other : {1u, 2u}) {
        const NGram* high = layouts.build(layouts.wide, testutil::members(words, {{0, 0}, {1, other}}), 3);
        EXPECT_FALSE(hasher.equal(*low, *high)) << other;
        EXPECT_NE(hasher.record_digest(low), hasher.record_digest(high)) << other;
        // the narrow comparison sees only the low bits: the fault the wide layout mends
        EXPECT_TRUE(*low == *high) << other;
    }
}

// Counts full pairs and then derives the single members from them, checking both against plain
// maps filled in the same loop. The order matters: count_full_only is set before the first record
// and derive runs after the last.
TEST(WideMembers, StoreCountsAndDerivesIndicesAboveTheNarrowBits) {
    const NGramLayout wide(2, false, true);
    dgx::NGramStore store(wide, 1024, dgx::StoreTuning{});
    store.count_full_only(true);
    // (head, dependent) lemmas: 5 and 2^24 + 5 would be one lemma in narrow members
    const std::uint32_t a = 5, b = two_to_24 + 5;
    // The nine pairs are (b, a) three times, (a, b) once, (b, b) once and (a, a) four times. As
    // heads, b has 4 and a has 5; as dependents, a has 7 and b has 2. Cut to 24 bits they would
    // all be a single pair counted nine times.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs = {{b, a}, {b, a}, {a, b}, {b, b}, {a, a},
                                                                        {b, a}, {a, a}, {a, a}, {a, a}};
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> expected;
    std::map<std::uint32_t, std::uint64_t> heads, dependents;
    std::vector<char> space(wide.record_space());
    for (const auto& [head, dependent] : pairs) {
        const std::deque<dgx::Word> words = {testutil::word(head, 1, 2), testutil::word(dependent, 257, 4)};
        // One buffer serves all the records, each constructed over the last, so the test depends
        // on the store not holding on to the pointer it is handed. The dependent's tag 257 would
        // read as 1 in a narrow member.
        store.count_full(new (space.data()) NGram(testutil::members(words, {{0, 0}, {1, 1}}), 3, wide), true);
        store.header()->inc(store.overflows());
        ++expected[{head, dependent}];
        ++heads[head];
        ++dependents[dependent];
    }
    // Four distinct pairs are expected here, and after derive two distinct heads (type 2) and two
    // distinct dependents (type 1). Narrow members would give one of each.
    EXPECT_EQ(store.count(3), expected.size());
    // A filter without rules leaves out no sub-N-gram, so every head and dependent must turn up
    // with its full count.
    dgx::MultiRulesFilter filter;
    dgx::TagStore tags(16);
    store.derive(filter, tags);
    EXPECT_EQ(store.count(2), heads.size());
    EXPECT_EQ(store.count(1), dependents.size());
    // The derived counts are addressed by the position of a full record in the walk over table(3),
    // not by the record itself. The rank must therefore advance once per record, in that same
    // walk.
    std::size_t rank = 0;
    for (const NGram* record : store.table(3)) {
        const std::uint32_t head = record->lemma(0, wide), dependent = record->lemma(1, wide);
        EXPECT_EQ(record->tag(1, wide), 257u);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument in two.
        EXPECT_EQ(store.frequency(*record), (expected[{head, dependent}])) << head << " " << dependent;
        // Cell 2 is the count of the record's head alone and cell 1 that of its dependent alone.
        // For the pair (b, a), whose own frequency is 3, they are 4 and 7.
        EXPECT_EQ(store.derived_counts().cell(2, rank), heads[head]) << head;
        EXPECT_EQ(store.derived_counts().cell(1, rank), dependents[dependent]) << dependent;
        ++rank;
    }
}

// The last two words, lemma 2^24 + 5 with tag 300 and lemma 5 with tag 44, agree in all narrow
// bits. If a context word lost its high bits, the three additions would end up in one entry
// counted three times.
TEST(WideMembers, ContextWordsKeepTheirWholeIndices) {
    const NGramLayout wide(2, true, true);
    dgx::NGramStore store(wide, 1024, dgx::StoreTuning{});
    const std::deque<dgx::Word> words = {testutil::word(1, 1, 2), testutil::word(2, 1, 4),
                                         testutil::word(two_to_24 + 5, 300, 2), testutil::word(5, 44, 2)};
    std::vector<char> space(wide.record_space());
    // Context is added to the record that insert returns, the one in the store, and not to the one
    // built in the local buffer. The layout's middle flag is true here, since the record has to
    // carry a context.
    NGram* record = store.insert(new (space.data()) NGram(testutil::members(words, {{0, 0}, {1, 1}}), 3, wide)).first;
    // the second word twice: one entry counted twice
    for (const std::size_t w : {2u, 3u, 2u})
        store.add_to_context(*record, dgx::PartOfContext(store.context_word(words[w]), false));
    // An entry names its word by tagged_lemma, an index that context_words() turns back into lemma
    // and tag. The word added first, and twice, is expected in front.
    const std::vector<dgx::PartOfContext> entries = store.context(*record);
    ASSERT_EQ(entries.size(), 2u);
    const dgx::ContextWords& context_words = store.context_words();
    EXPECT_EQ(context_words.lemma(entries[0].tagged_lemma), two_to_24 + 5);
    EXPECT_EQ(context_words.tag(entries[0].tagged_lemma), 300u);
    EXPECT_EQ(entries[0].count(), 2u);
    EXPECT_EQ(context_words.lemma(entries[1].tagged_lemma), 5u);
    EXPECT_EQ(context_words.tag(entries[1].tagged_lemma), 44u);
}

// A rule on tags is applied to sub-N-grams when they are derived. Judged by the low byte, tag 257
// would pass as tag 1 (257 = 256 + 1) and a head tagged B would be counted under a rule for A.
TEST(WideMembers, TheFilterDecidesSubNGramsByTheirWholeTags) {
    // tags 1 ("A") and 257 ("B") share their low byte; the rule keeps first members tagged A
    dgx::TagStore tags(16, dgx::StringStoreLimits::wide_tags_limit);
    // The position of a string in this loop is its tag index, so all 258 strings have to be
    // distinct and stored in this order: T0, A, T2 and so on up to T256, then B at 257.
    for (int t = 0; t < 258; ++t) {
        // built piece by piece: g++ 12 sees a false overlap in a string addition
        std::string tag(t == 1 ? "A" : t == 257 ? "B" : "T");
        if (tag == "T") tag.append(std::to_string(t));
        tags.store(tag.c_str());
    }
    const NGramLayout wide(2, false, true);
    // Both ways of deriving must apply the rule alike. Each pass starts from a store of its own,
    // so that no counts carry over from one to the other.
    for (const bool directly : {false, true}) {
        dgx::NGramStore store(wide, 1024, dgx::StoreTuning{});
        store.count_full_only(true);
        std::vector<char> space(wide.record_space());
        // Four distinct heads, of which tag 1 with lemma 10 comes twice. The cells of type 2
        // should then be 2 for (1, 10), 1 for (1, 11), and 0 for both heads with tag 257.
        const std::vector<std::pair<std::uint16_t, std::uint32_t>> counted = {
            {1, 10}, {257, 10}, {257, 11}, {1, 11}, {1, 10}};
        for (const auto& [tag, lemma] : counted) {
            const std::deque<dgx::Word> words = {testutil::word(lemma, tag, 2), testutil::word(20, 2, 4)};
            store.count_full(new (space.data()) NGram(testutil::members(words, {{0, 0}, {1, 1}}), 3, wide), true);
        }
        dgx::MultiRulesFilter filter;
        filter.add_rule({"-", "A"});
        if (directly)
            store.derive_directly(filter, tags);
        else
            store.derive(filter, tags);
        std::size_t rank = 0;
        for (const NGram* record : store.table(3)) {
            const bool kept = record->tag(0, wide) == 1;
            const std::uint32_t lemma = record->lemma(0, wide);
            std::uint64_t first = 0;
            // Adds one for every counted pair with this record's head tag and lemma; the dependent
            // is the same word throughout, so the head alone decides.
            for (const auto& [tag, l] : counted) first += tag == record->tag(0, wide) && l == lemma;
            // A full pair stays in the table although its head is filtered out. What changes is
            // the cell of that head, which reads 0 in place of its frequency.
            EXPECT_EQ(store.derived_counts().cell(2, rank), kept ? first : 0) << record->tag(0, wide) << " " << lemma;
            ++rank;
        }
        EXPECT_EQ(rank, 4u);
    }
}

#if defined(DEPGRAM_BINARY)
using dgx_test::RunResult;
using dgx_test::TempDir;

// Standard input is empty unless a test passes its own, so a run that reads it comes to an end at
// once.
RunResult depgram(const std::vector<std::string>& args,
                  const std::filesystem::path& dir = std::filesystem::current_path(),
                  const std::filesystem::path& input = "/dev/null") {
    return dgx_test::run_depgram(args, dir, input);
}

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8
const std::string xpos_fixture = std::string(DEPGRAM_SOURCE_DIR) + "/tests/data/xpos/cs_cac-dev-255-xpos.conllu";

// The rows of a table: each row's members (lemma, tag, parent, relation of each) and frequency.
std::map<std::string, std::uint64_t> table_rows(const std::string& text, unsigned n) {
    std::map<std::string, std::uint64_t> rows;
    const std::vector<std::string> lines = dgx_test::lines_of(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::stringstream in(lines[i]);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        std::string key;
        for (std::size_t f = 0; f < 4 * n; ++f) key += fields.at(f) + "\t";
        rows[key] += std::stoull(fields.at(4 * n));
    }
    return rows;
}

TEST(WideMembers, WholeXposTagsOfACzechTreebankGiveTheCountsOfAnIndependentCount) {
    // the dependency pairs of the fixture counted here: members in sentence order, the head's
    // relation "Head"
    std::map<std::string, std::uint64_t> expected;
    std::map<std::string, int> tags;
    {
        const std::vector<std::string> lines = dgx_test::lines_of(dgx_test::read_file(xpos_fixture));
        std::vector<std::vector<std::string>> sentence;
        // Turns the sentence collected so far into pairs and empties it. Column 6 is the number of
        // the head, counted from 1, so the head is found at head - 1; this requires that the lines
        // of a sentence are exactly its words in order. A root has head 0 and makes no pair.
        const auto count = [&] {
            for (std::size_t d = 0; d < sentence.size(); ++d) {
                const std::size_t head = std::stoul(sentence[d][6]);
                if (head == 0) continue;
                const std::vector<std::string>& h = sentence[head - 1];
                const std::vector<std::string>& w = sentence[d];
                const bool head_first = head - 1 < d;
                const std::string head_member = h[2] + "\t" + h[4] + "\t0\tHead\t";
                // The dependent names its head by the head's place in the pair, 1 if the head
                // comes first in the sentence and 2 if it comes second. A dependent in front of
                // its head thus gives a key that begins with the dependent and the parent 2.
                const std::string dependent = w[2] + "\t" + w[4] + "\t" + (head_first ? "1" : "2") + "\t" + w[7] + "\t";
                ++expected[head_first ? head_member + dependent : dependent + head_member];
            }
            sentence.clear();
        };
        for (const std::string& line : lines) {
            if (line.empty()) {
                count();
                continue;
            }
            std::vector<std::string> fields;
            std::stringstream in(line);
            for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
            // Any line that is neither empty nor made of ten fields stops the test, as the lookup
            // by row number in count would otherwise go wrong.
            ASSERT_EQ(fields.size(), 10u) << line;
            ++tags[fields[4]];
            sentence.push_back(fields);
        }
        // Takes in a last sentence with no empty line after it. If there was one, the sentence is
        // already empty and the call adds nothing.
        count();
    }
    // A condition on the fixture, not on the program: with fewer tags the run would show nothing
    // about tag indices past the narrow range.
    ASSERT_GT(tags.size(), 254u);
    TempDir dir;
    // Whole XPOS tags without -m select the wide layout by themselves, so --wide is not given.
    const RunResult r = depgram({"-n", "2", "--tag=xpos", "--tsv=t.tsv", "-s", "stats.txt", xpos_fixture}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(table_rows(dir.read("t.tsv"), 2), expected);
    // The line break at the end of the searched text makes the number match as a whole; without it
    // a larger number that starts with the same digits would pass.
    EXPECT_NE(dir.read("stats.txt").find("# of unique tags: " + std::to_string(tags.size()) + "\n"), std::string::npos)
        << dir.read("stats.txt");
}

// A page without its command line, which names each run's own files.
std::string without_command(std::string page) {
    // Removes the paragraph's opening tag and text but leaves its closing tag, which is the same
    // in both pages. A page without such a paragraph comes back unchanged, so the function can be
    // applied to example tables too.
    const std::size_t from = page.find("<p class=\"command\">");
    if (from == std::string::npos) return page;
    return page.erase(from, page.find("</p>", from) - from);
}

// Runs the program twice with equal options, once with --wide, and compares everything the two
// write. The masks and the small tag sets keep all indices within narrow range, where the layout
// may not show in any output.
TEST(WideMembers, OutputsAreTheNarrowLayoutsWhereBothFit) {
    struct Case {
        std::vector<std::string> options;
        // further outputs, each written by both runs under names of their own
        std::vector<std::string> outputs = {};
        // a warning both runs give, where the selection leaves no rows
        std::string warning = {};
    };
    const std::string treebank = std::string(DEPGRAM_SOURCE_DIR) + "/tests/data/treebank/";
    const Case cases[] = {
        {{"-n", "2", "-m", "**", xpos_fixture}},
        {{"-n", "3", "-m", "*", "--tag=upos", xpos_fixture}},
        {{"-n", "3", "-m", "**---", "--threads=2", treebank + "cac-dev-151-250.dep",
          treebank + "cltt-train-1-100.dep"}},
        {{"-n", "4", "-m", "*", "--form", "--sort=ll", treebank + "cac-test-1-150.dep"}},
        // canonical order, examples and pages read the members of either layout
        {{"-n", "2", "--order=tree", "-m", "**", "--examples-per-row=2", xpos_fixture}, {"--examples", "--html"}},
        {{"-n", "3", "--order=tree", "-m", "*", "--tag=upos", "--sort=logdice", "--top=40", "--threads=2", xpos_fixture},
         {"--examples", "--html"}},
        {{"-n", "3", "--order=tree", "-m", "**---", "--lemma=být,a", "--dep-tag=NN---,AA---,Z:---,VB---", xpos_fixture,
          treebank + "cac-dev-151-250.dep"},
         {"--examples", "--html"}},
        {{"-n", "2", "--order=tree", "-m", "**", "--sketch=být", "--sketch-tag=VB", xpos_fixture},
         {"--examples", "--html"}},
        {{"-n", "2", "--order=tree", "-m", "*", "--sketch=být", "--rel=cop", "--threads=3", xpos_fixture},
         {"--examples"}},
        {{"-n", "2", "--order=tree", "-m", "**", "--head-tag=NN,VB", "--dep-tag=AA,NN,RR,VB", "--rel=amod,case,cop",
          "--examples-per-row=1", xpos_fixture},
         {"--examples", "--html"}},
        // the warnings of selections that match nothing see the same relations and tags
        {{"-n", "2", "-m", "**", "--rel=cop,vocative", "--head-tag=NN,AA,VX", "--dep-tag=VB,ZZ", xpos_fixture}},
        {{"-n", "2", "--order=tree", "-m", "**", "--sketch=být", "--sketch-tag=NN", xpos_fixture},
         {},
         "WARNING: Lemma \"být\" of --sketch has no counted pair with the tag \"NN\" of --sketch-tag (its tags "
         "include VB)."},
    };
    // Both runs of a case share one directory, so all their files carry the prefix n or w. The
    // options end with the input files and are appended last.
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& option : c.options) what += option + " ";
        TempDir dir;
        std::vector<std::string> narrow = {"-o", "n.out", "--tsv=n.tsv", "-s", "n.stats"};
        std::vector<std::string> wide = {"--wide", "-o", "w.out", "--tsv=w.tsv", "-s", "w.stats"};
        for (const std::string& output : c.outputs) {
            // The leading dashes are cut off to form the file name: --html becomes --html=nhtml in
            // one run and --html=whtml in the other.
            narrow.push_back(output + "=n" + output.substr(2));
            wide.push_back(output + "=w" + output.substr(2));
        }
        narrow.insert(narrow.end(), c.options.begin(), c.options.end());
        wide.insert(wide.end(), c.options.begin(), c.options.end());
        const RunResult a = depgram(narrow, dir.path()), b = depgram(wide, dir.path());
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.err, b.err) << what;
        // Where a warning is expected the selection leaves no rows, so the size checks below would
        // fail; equal messages containing the warning are all that is asked.
        if (!c.warning.empty()) {
            EXPECT_NE(a.err.find(c.warning), std::string::npos) << a.err;
            continue;
        }
        // The lower bounds on size keep two empty or nearly empty files from passing as equal
        // outputs.
        EXPECT_GT(dir.read("n.out").size(), 1000u) << what;
        EXPECT_EQ(dir.read("n.out"), dir.read("w.out")) << what;
        EXPECT_GT(dir.read("n.tsv").size(), 200u) << what;
        EXPECT_EQ(dir.read("n.tsv"), dir.read("w.tsv")) << what;
        EXPECT_EQ(dir.read("n.stats"), dir.read("w.stats")) << what;
        for (const std::string& output : c.outputs) {
            const std::string name = output.substr(2);
            EXPECT_GT(dir.read("n" + name).size(), 1000u) << what << output;
            EXPECT_EQ(without_command(dir.read("n" + name)), without_command(dir.read("w" + name))) << what << output;
        }
    }
}

// A count file holds records in the layout of the run that wrote it. These checks cover a merge
// within the wide layout, the refusal of a merge across layouts in both directions, and the
// example candidates saved along with the counts.
TEST(WideMembers, CountFilesCarryTheLayoutAndMergeOnlyIntoItsOwn) {
    TempDir dir;
    const std::string fixture = xpos_fixture;
    // The two files come from the same text and differ by -m, which shortens the tags and with
    // that keeps the second run narrow.
    ASSERT_EQ(depgram({"-n", "2", "--tag=xpos", "--save-counts=wide.counts", fixture}, dir.path()).status, 0);
    ASSERT_EQ(depgram({"-n", "2", "--tag=xpos", "-m", "**", "--save-counts=narrow.counts", fixture}, dir.path()).status,
              0);
    // a wide count file merged into a wide run gives the run's own outputs
    ASSERT_EQ(depgram({"-n", "2", "--tag=xpos", "-o", "direct.out", fixture}, dir.path()).status, 0);
    const RunResult merged = depgram({"-n", "2", "--tag=xpos", "-o", "merged.out", "wide.counts"}, dir.path());
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(dir.read("merged.out"), dir.read("direct.out"));
    EXPECT_GT(dir.read("merged.out").size(), 1000u);
    const std::string layout = "the member layout (--wide, or --tag=xpos without -m) differs";
    struct Case {
        std::vector<std::string> options;
        std::string file;
    };
    // A wide file for a narrow run, then a narrow file for a run made wide by --wide, then a
    // narrow file for one made wide by whole tags. In the last case the mask differs as well, and
    // the layout is still the setting named in the message.
    const Case cases[] = {
        {{"-m", "**"}, "wide.counts"},
        {{"-m", "**", "--wide"}, "narrow.counts"},
        {{}, "narrow.counts"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-n", "2", "--tag=xpos", "-o", "refused.out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.file);
        const RunResult r = depgram(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find("FATAL ERROR: Count file: " + c.file +
                             " cannot be merged (counted with other settings: " + layout + ")!"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(dir.read("refused.out"), "");
    }
    // the example candidates of wide count files merge into those of one run
    const std::vector<std::string> lines = dgx_test::lines_of(dgx_test::read_file(fixture));
    // The text is cut at the middle line, wherever that falls in a sentence. The direct run below
    // therefore reads the same two halves and not the whole fixture, so that both ways see
    // identical sentences.
    std::string halves[2];
    for (std::size_t i = 0; i < lines.size(); ++i) halves[i < lines.size() / 2 ? 0 : 1] += lines[i] + "\n";
    dir.write("a.conllu", halves[0]);
    dir.write("b.conllu", halves[1]);
    const std::vector<std::string> selections[] = {{}, {"--sketch=být"}, {"--head-tag=NNFS1-----A----,VB-S---3P-AA---"}};
    for (const std::vector<std::string>& selection : selections) {
        std::vector<std::string> counting = {"-n", "2", "--tag=xpos", "--order=tree", "--examples-per-row=2"};
        counting.insert(counting.end(), selection.begin(), selection.end());
        // Puts the shared counting options in front and the data files at the end of the
        // arguments; args is taken by value because it is extended here. The counting options must
        // be the same in all four runs, or the count files would not fit the merging run.
        const auto run = [&](std::vector<std::string> args, const std::vector<std::string>& datafiles) {
            args.insert(args.begin(), counting.begin(), counting.end());
            args.insert(args.end(), datafiles.begin(), datafiles.end());
            const RunResult r = depgram(args, dir.path());
            EXPECT_EQ(r.status, 0) << r.err;
        };
        // The first run is the reference. The next two write the count files that the last one
        // reads, so their order cannot change.
        run({"--examples=direct.ex", "--tsv=direct.tsv"}, {"a.conllu", "b.conllu"});
        run({"--examples=a.ex", "--save-counts=a.counts"}, {"a.conllu"});
        run({"--examples=b.ex", "--save-counts=b.counts"}, {"b.conllu"});
        run({"--examples=merged.ex", "--tsv=merged.tsv"}, {"a.counts", "b.counts"});
        EXPECT_GT(dir.read("direct.ex").size(), 1000u) << selection.size();
        EXPECT_EQ(dir.read("merged.ex"), dir.read("direct.ex")) << selection.size();
        EXPECT_EQ(dir.read("merged.tsv"), dir.read("direct.tsv")) << selection.size();
    }
}

// Compares context files in three steps: narrow against wide, wide against a merge of its own
// count file, and lastly whole tags, which have no narrow counterpart to compare with.
TEST(WideMembers, ContextFilesAreTheNarrowLayoutsAndSurviveACountFile) {
    const std::string treebank = std::string(DEPGRAM_SOURCE_DIR) + "/tests/data/treebank/cac-test-1-150.dep";
    const std::vector<std::string> windows[] = {{"-n", "2", "-m", "**", "-cs", "1"},
                                                {"-n", "3", "-m", "*-", "-cw", "3"}};
    for (const std::vector<std::string>& window : windows) {
        TempDir dir;
        std::vector<std::string> narrow = window, wide = window;
        narrow.insert(narrow.end(), {"-o", "n.out", "-c", "n.ctx", treebank, xpos_fixture});
        wide.insert(wide.end(),
                    {"--wide", "-o", "w.out", "-c", "w.ctx", "--save-counts=w.counts", treebank, xpos_fixture});
        ASSERT_EQ(depgram(narrow, dir.path()).status, 0);
        ASSERT_EQ(depgram(wide, dir.path()).status, 0);
        EXPECT_GT(dir.read("n.ctx").size(), 100000u) << window[1];
        EXPECT_EQ(dir.read("n.ctx"), dir.read("w.ctx")) << window[1];
        EXPECT_EQ(dir.read("n.out"), dir.read("w.out")) << window[1];
        // the wide count file's context words come back as they were
        std::vector<std::string> merge = window;
        // The merging run repeats the window and --wide, and takes all its data from w.counts;
        // neither text is read again.
        merge.insert(merge.end(), {"--wide", "-o", "m.out", "-c", "m.ctx", "w.counts"});
        const RunResult merged = depgram(merge, dir.path());
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(dir.read("m.ctx"), dir.read("w.ctx")) << window[1];
        EXPECT_EQ(dir.read("m.out"), dir.read("w.out")) << window[1];
    }
    // whole tags: each context word has its own tag
    TempDir dir;
    ASSERT_EQ(depgram({"-n", "2", "--tag=xpos", "-o", "out", "-c", "contexts", xpos_fixture}, dir.path()).status, 0);
    const std::string contexts = dir.read("contexts");
    std::map<std::string, int> tags;
    // context lines are "lemma TAB tag TAB count", member lines have five fields
    for (const std::string& line : dgx_test::lines_of(contexts)) {
        // Looks for lines with exactly two tabs and takes the field between them as the tag. If
        // there is no tab, first + 1 wraps around to 0 and the second search finds nothing either,
        // so the line is skipped.
        const std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos ||
            line.find('\t', second + 1) != std::string::npos)
            continue;
        ++tags[line.substr(first + 1, second - first - 1)];
    }
    // Tags reduced to eight bits could not be told apart in such number beside the lemmas; the
    // count of distinct tags shows that context words keep theirs.
    EXPECT_GT(tags.size(), 254u);
}

// A CoNLL-U word as the checks below read it: lemma, XPOS, head (0: root) and relation.
struct TreeWord {
    std::string lemma, tag, relation;
    // Counts words from 1, so the head of a word is found at index head - 1 of its TreeSentence.
    std::size_t head = 0;
};
using TreeSentence = std::vector<TreeWord>;

std::vector<TreeSentence> tree_sentences(const std::string& text) {
    // The last element is the sentence being filled. A new one is opened at an empty line only if
    // words have been read, so repeated empty lines add no sentence, and an unfilled last one is
    // dropped at the end. This matters because index s stands for sentence number s + 1 in the
    // checks of the examples.
    std::vector<TreeSentence> sentences(1);
    for (const std::string& line : dgx_test::lines_of(text)) {
        if (line.empty()) {
            if (!sentences.back().empty()) sentences.emplace_back();
            continue;
        }
        if (line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        // Columns 2, 4, 7 and 6 in the order of the members of TreeWord. A head that is not a
        // number throws from stoul.
        sentences.back().push_back({fields.at(2), fields.at(4), fields.at(7), std::stoul(fields.at(6))});
    }
    if (sentences.back().empty()) sentences.pop_back();
    return sentences;
}

// 330 sentences of three words whose tags are nearly all distinct: more than 600 tags, most
// of them first seen past the narrow bits. "key" has the tag K, or Z (first seen late) in
// every other sentence from 200 on.
std::string many_tags_corpus() {
    // Word 1 is the root with tag T0 to T329. Word 3 has tag U(7i mod 311), and as 311 is prime
    // the first 311 of these differ. With K and Z that makes 330 + 311 + 2 = 643 tags. Z first
    // appears in sentence 200, after 402 others.
    std::string text;
    for (unsigned i = 0; i < 330; ++i) {
        const std::string n = std::to_string(i);
        text += "# sent_id = s" + n + "\n";
        text += "1\tw" + n + "\tw" + std::to_string(i % 40) + "\tNOUN\tT" + n + "\t_\t0\troot\t_\t_\n";
        text += std::string("2\tkey\tkey\tVERB\t") + (i >= 200 && i % 2 == 0 ? "Z" : "K") + "\t_\t1\tacl\t_\t_\n";
        // The adjective hangs on word 1 in every third sentence and on "key" in the others, so
        // "key" has dependents as well as heads and its sketch covers both directions.
        text += "3\tx\tx" + std::to_string(i % 7) + "\tADJ\tU" + std::to_string(i * 7 % 311) + "\t_\t" +
                (i % 3 == 0 ? "1" : "2") + "\tamod\t_\t_\n\n";
    }
    return text;
}

// The sketch of lemma (with tag, when not empty) counted here from the trees: by relation,
// direction, collocate and its tag, the sentences of its pairs and its freq; and by relation
// and direction, the lemma's pairs.
struct ExpectedSketch {
    // The keys are the first columns of the sketch table joined by tabs: relation, direction,
    // collocate and tag for freq, and the first two of these for relation_freq.
    std::map<std::string, std::uint64_t> freq, relation_freq;
    // Sentence numbers start at 1. A set holds a sentence once even if the pair occurs in it
    // several times, which is what the number of examples is checked against.
    std::map<std::string, std::set<std::size_t>> sentences;
};

ExpectedSketch expected_sketch(const std::vector<TreeSentence>& sentences, const std::string& lemma,
                               const std::string& tag) {
    ExpectedSketch sketch;
    for (std::size_t s = 0; s < sentences.size(); ++s)
        for (const TreeWord& dependent : sentences[s]) {
            if (dependent.head == 0) continue;
            const TreeWord& head = sentences[s][dependent.head - 1];
            // The direction tells what the collocate is to the word. In sentence s1 of the
            // generated corpus, "key" gets the row acl, head, w1, T1 from its own head and amod,
            // dependent, x1, U7 from the adjective below it.
            const auto add = [&](const TreeWord& word, const TreeWord& collocate, const char* direction) {
                // The tag restricts the sketched word and not the collocate; an empty tag accepts
                // any.
                if (word.lemma != lemma || (!tag.empty() && word.tag != tag)) return;
                const std::string group = dependent.relation + "\t" + direction;
                const std::string key = group + "\t" + collocate.lemma + "\t" + collocate.tag;
                ++sketch.freq[key];
                ++sketch.relation_freq[group];
                sketch.sentences[key].insert(s + 1);
            };
            // Every arc is offered from both ends. If head and dependent both have the lemma
            // looked for, it counts twice, once in each direction.
            add(head, dependent, "dependent");
            add(dependent, head, "head");
        }
    return sketch;
}

// Positions "3,1" as numbers.
std::vector<std::size_t> positions_of(const std::string& text) {
    // The order of the text is kept, not sorted, because the callers rely on the head's position
    // coming first.
    std::vector<std::size_t> positions;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, ',');) positions.push_back(std::stoul(p));
    return positions;
}

// A word sketch and its examples over whole tags: the rows, their counts and every example's
// words are those of the trees.
void check_sketch(const std::string& corpus, const std::string& lemma, const std::string& tag) {
    SCOPED_TRACE(lemma + "/" + tag);
    const std::vector<TreeSentence> sentences = tree_sentences(dgx_test::read_file(corpus));
    const ExpectedSketch expected = expected_sketch(sentences, lemma, tag);
    // Makes sure that the lemma has enough pairs in this corpus for the comparison to mean
    // something.
    ASSERT_GT(expected.freq.size(), 2u);
    TempDir dir;
    // The limit of --top is set far above the number of rows, since the table is compared as a
    // whole and a cut would look like missing pairs.
    std::vector<std::string> args = {"-n", "2", "--order=tree", "--tag=xpos", "--sketch=" + lemma, "--top=100000",
                                     "--examples-per-row=2", "--tsv=s.tsv", "--examples=s.ex", corpus};
    if (!tag.empty()) args.push_back("--sketch-tag=" + tag);
    const RunResult r = depgram(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::uint64_t> freq;
    const std::vector<std::string> rows = dgx_test::lines_of(dir.read("s.tsv"));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = dgx_test::table_fields(rows[i]);
        const std::string key = f.at(0) + "\t" + f.at(1) + "\t" + f.at(2) + "\t" + f.at(3);
        freq[key] = std::stoull(f.at(4));
        // Field 5 repeats on each row the total of its relation and direction, so it is checked
        // against the sum over all collocates. A group that the trees do not have throws from
        // at().
        EXPECT_EQ(std::stoull(f.at(5)), expected.relation_freq.at(f.at(0) + "\t" + f.at(1))) << key;
    }
    // Comparing the maps whole finds missing and surplus rows as well as wrong counts.
    EXPECT_EQ(freq, expected.freq);
    std::map<std::string, std::size_t> examples;
    const std::vector<std::string> lines = dgx_test::lines_of(dir.read("s.ex"));
    ASSERT_GT(lines.size(), 1u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = dgx_test::table_fields(lines[i]);
        // The fields of the row stand one column further right here than in the table.
        const std::string key = f.at(1) + "\t" + f.at(2) + "\t" + f.at(3) + "\t" + f.at(4);
        ++examples[key];
        const std::size_t number = std::stoul(f.at(6));
        // Must come before the next check, which looks the key up with at() and would throw for an
        // unknown one.
        ASSERT_TRUE(expected.sentences.count(key) != 0) << lines[i];
        EXPECT_TRUE(expected.sentences.at(key).count(number) != 0) << lines[i];
        // the pair's head, then its dependent
        const std::vector<std::size_t> at = positions_of(f.at(9));
        ASSERT_EQ(at.size(), 2u) << lines[i];
        const TreeSentence& sentence = sentences.at(number - 1);
        const TreeWord &head = sentence.at(at[0] - 1), &dependent = sentence.at(at[1] - 1);
        // The two positions have to form an arc of the tree, not merely hold the right words: the
        // second word's head must be the first position.
        EXPECT_EQ(dependent.head, at[0]) << lines[i];
        EXPECT_EQ(dependent.relation, f.at(1)) << lines[i];
        // The direction describes the collocate, so for "dependent" the sketched word is the head
        // of the arc, and for "head" it is the dependent.
        const TreeWord& word = f.at(2) == "dependent" ? head : dependent;
        const TreeWord& collocate = f.at(2) == "dependent" ? dependent : head;
        EXPECT_EQ(word.lemma, lemma) << lines[i];
        if (!tag.empty()) {
            EXPECT_EQ(word.tag, tag) << lines[i];
        }
        EXPECT_EQ(collocate.lemma + "\t" + collocate.tag, f.at(3) + "\t" + f.at(4)) << lines[i];
    }
    // The 2 is the value of --examples-per-row. A pair seen in one sentence must have one example,
    // a pair seen in five must have two. A key without examples is created here with 0 and fails.
    for (const auto& [key, in] : expected.sentences)
        EXPECT_EQ(examples[key], std::min<std::size_t>(2, in.size())) << key;
}

TEST(WideMembers, SketchesOfWholeTagsGiveTheCountsAndExamplesOfTheTrees) {
    check_sketch(xpos_fixture, "být", "");
    check_sketch(xpos_fixture, "být", "VB-S---3P-AA---");
    TempDir dir;
    const std::string corpus = dir.write("tags.conllu", many_tags_corpus()).string();
    // Covers "key" over both of its tags, then with Z alone, which it has in the 65 even sentences
    // from 200 to 328. Lemma w7 is the root of nine sentences, each time under another tag, and so
    // appears in its pairs as the head.
    check_sketch(corpus, "key", "");
    check_sketch(corpus, "key", "Z");
    check_sketch(corpus, "w7", "");
}

// The same comparison as for sketches, now for the examples of plain pairs, where both members are
// free and the key holds the lemma and tag of each.
TEST(WideMembers, ExamplesOfWholeTagsAreThoseOfTheTrees) {
    TempDir dir;
    const std::string generated = dir.write("tags.conllu", many_tags_corpus()).string();
    for (const std::string& corpus : {xpos_fixture, generated}) {
        SCOPED_TRACE(corpus);
        const std::vector<TreeSentence> sentences = tree_sentences(dgx_test::read_file(corpus));
        // the pairs, head first (tree order): their sentences
        std::map<std::string, std::set<std::size_t>> expected;
        for (std::size_t s = 0; s < sentences.size(); ++s)
            for (const TreeWord& w : sentences[s])
                if (w.head != 0) {
                    const TreeWord& h = sentences[s][w.head - 1];
                    expected[h.lemma + "\t" + h.tag + "\t" + w.lemma + "\t" + w.tag + "\t" + w.relation].insert(s + 1);
                }
        const RunResult r = depgram({"-n", "2", "--order=tree", "--tag=xpos", "--examples-per-row=2", "--tsv=t.tsv",
                                     "--examples=e.tsv", "-o", "out", corpus},
                                    dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::size_t> examples;
        const std::vector<std::string> lines = dgx_test::lines_of(dir.read("e.tsv"));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> f = dgx_test::table_fields(lines[i]);
            // After one leading column come four fields for the head and four for its dependent.
            // The two parent fields and the head's relation are left out of the key.
            const std::string key = f.at(1) + "\t" + f.at(2) + "\t" + f.at(5) + "\t" + f.at(6) + "\t" + f.at(8);
            ++examples[key];
            // In tree order the head is the first member: it has parent 0, and the dependent has
            // parent 1 wherever the two stand in the sentence.
            EXPECT_EQ(f.at(3) + " " + f.at(7), "0 1") << lines[i];
            const std::size_t number = std::stoul(f.at(10));
            const std::vector<std::size_t> at = positions_of(f.at(13));
            ASSERT_EQ(at.size(), 2u) << lines[i];
            const TreeSentence& sentence = sentences.at(number - 1);
            const TreeWord &h = sentence.at(at[0] - 1), &w = sentence.at(at[1] - 1);
            EXPECT_EQ(w.head, at[0]) << lines[i];
            EXPECT_EQ(h.lemma + "\t" + h.tag + "\t" + w.lemma + "\t" + w.tag + "\t" + w.relation, key) << lines[i];
        }
        for (const auto& [key, in] : expected) EXPECT_EQ(examples[key], std::min<std::size_t>(2, in.size())) << key;
        // The loop above finds pairs with too few or too many examples; equal sizes then rule out
        // examples of pairs that the trees do not have.
        EXPECT_EQ(examples.size(), expected.size());
    }
}

// Not built with AddressSanitizer nor under an emulator: 2^24 distinct strings take a few GB there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(DEPGRAM_EMULATOR)
// Form i: its number in base 80 over characters that no option list or table field treats
// specially.
std::string form_of(std::uint32_t i) {
    // The lowest digit comes first. The base is the length of the string without its closing null
    // byte, 82, so form 81 is "}" and form 82 is "01". The loop runs at least once, which gives
    // "0" for zero, and different numbers give different forms.
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!$%&()*+-./<=>?@[]{}";
    constexpr std::uint32_t base = sizeof digits - 1;
    std::string form;
    do {
        form += digits[i % base];
        i /= base;
    } while (i != 0);
    return form;
}

TEST(WideMembers, MoreThanTwoToTheTwentyFourFormsCountExactly) {
    // one-word sentences, one per form, so that form i is the i-th string stored (they make no
    // bigram); then two-word sentences of forms whose indices differ only above 24 bits
    constexpr std::uint32_t forms = two_to_24 + 64;
    // The indices come in pairs exactly 2^24 apart, so low and high, and likewise other and
    // other_high, would fall together in 24 bits. The 64 extra forms leave room for both high
    // ones.
    const std::uint32_t low = 5, high = two_to_24 + 5, other = 7, other_high = two_to_24 + 7;
    // Twelve pairs of eight kinds. With 24-bit lemmas four kinds would remain, and (low, low)
    // would have 8 in place of 2.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sample = {
        {high, low}, {high, low}, {high, low},         {low, high},         {low, high},       {high, high},
        {low, low},  {low, low},  {other, other_high}, {other_high, other}, {other_high, low}, {low, other_high}};
    // The tag field of each member is empty in the expected rows, since the input has "_" in that
    // column.
    std::map<std::string, std::uint64_t> expected;
    for (const auto& [head, dependent] : sample)
        ++expected[form_of(head) + "\t\t0\tHead\t" + form_of(dependent) + "\t\t1\tAtr\t"];

    TempDir dir;
    const std::filesystem::path fifo = dir / "forms.dep";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // a run that stops reading early must not end the test with SIGPIPE
    const auto saved = std::signal(SIGPIPE, SIG_IGN);
    // The text goes through a named pipe, so it is not stored as a file. Writing needs a thread of
    // its own: opening a pipe for writing waits for a reader, and the reader is the program
    // started below.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::string text;
        // Writes the buffer out in as many calls as it takes, since a write to a pipe may accept
        // only part. The result is false if writing failed, as it does once the reader is gone, or
        // if this was the last part.
        const auto put = [&](bool last) {
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
                if (written <= 0) return false;
                at += static_cast<std::size_t>(written);
            }
            text.clear();
            return !last;
        };
        // All single forms go out before the sample, because their order of arrival sets their
        // indices. Text is sent in pieces of a little over 1 MiB.
        for (std::uint32_t i = 0; i < forms; ++i) {
            text += "1\t" + form_of(i) + "\t_\t_\t0\tPred\n\n";
            if (text.size() > (1u << 20) && !put(false)) break;
        }
        for (const auto& [head, dependent] : sample)
            text += "1\t" + form_of(head) + "\t_\t_\t0\tPred\n2\t" + form_of(dependent) + "\t_\t_\t1\tAtr\n\n";
        // Sends what is left, and the close after it gives the reader its end of input, without
        // which the run would go on waiting.
        put(true);
        ::close(fd);
    });
    const RunResult r =
        depgram({"-n", "2", "--form", "--wide", "--tsv=t.tsv", "-s", "stats.txt", "-"}, dir.path(), fifo);
    // The thread is joined before SIGPIPE gets its old handling back, as a late write could
    // otherwise end the test, and before the first ASSERT, as returning with a thread still
    // joinable would terminate the process.
    writer.join();
    std::signal(SIGPIPE, saved);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(table_rows(dir.read("t.tsv"), 2), expected);
    // The sample uses no form beyond those already sent, so the number of unique strings is
    // exactly 2^24 + 64 = 16777280.
    EXPECT_NE(dir.read("stats.txt").find("# of unique lemmas: " + std::to_string(forms) + "\n"), std::string::npos)
        << dir.read("stats.txt");
}
#endif

#else
// Where pointers are not 8 bytes, --wide has to stop the run with status 1 and the message at the
// very start of the error output, while --tag=xpos without -m, which means wide members elsewhere,
// still succeeds.
TEST(WideMembers, ThirtyTwoBitBuildRefusesTheWideLayout) {
    TempDir dir;
    dir.write("a.dep", "1\ta\ta\tN\t0\tPred\n2\tb\tb\tN\t1\tAtr\n\n");
    const RunResult r = depgram({"-n", "2", "--wide", "-o", "out", "a.dep"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("FATAL ERROR: The wide member layout (--wide) needs the 64-bit build of the program!\n", 0),
              0u)
        << r.err;
    // whole XPOS tags keep the narrow layout there
    const RunResult tags = depgram({"-n", "2", "--tag=xpos", "-o", "out", "a.dep"}, dir.path());
    EXPECT_EQ(tags.status, 0) << tags.err;
}
#endif
#endif

}  // namespace
