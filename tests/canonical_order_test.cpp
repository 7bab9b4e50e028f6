// The canonical member order of --order=tree: on hand-made trees against a reference written here
// with plain strings, and whole runs over real CoNLL-U against counts made here over the file.
#include "extract/canonical_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "extract/extractor.h"
#include "read/dependencies.h"
#include "read/ud_relations.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

// A member as the table writes it: lemma, tag, 1-based parent position (0 for the head), relation.
struct Member {
    std::string lemma, tag;
    std::size_t parent;
    std::string rel;
};
using Members = std::vector<Member>;

// The reference: the members of one N-gram in pre-order from the head, siblings by relation,
// lemma, tag, subtree size, then the (relation, lemma, tag, size) of their subtrees in this order.
Members canonical(const Members& members) {
    const std::size_t m = members.size();
    std::vector<std::vector<std::size_t>> children(m);
    std::size_t head = m;
    for (std::size_t i = 0; i < m; ++i) {
        if (members[i].parent == 0)
            head = i;
        else
            children[members[i].parent - 1].push_back(i);
    }
    std::vector<std::size_t> size(m, 0);
    std::function<std::size_t(std::size_t)> count = [&](std::size_t v) {
        size[v] = 1;
        for (std::size_t c : children[v]) size[v] += count(c);
        return size[v];
    };
    count(head);
    using Key = std::vector<std::tuple<std::string, std::string, std::string, std::size_t>>;
    auto key = [&](const std::vector<std::size_t>& nodes) {
        Key k;
        for (std::size_t v : nodes) k.emplace_back(members[v].rel, members[v].lemma, members[v].tag, size[v]);
        return k;
    };
    std::function<std::vector<std::size_t>(std::size_t)> order = [&](std::size_t v) {
        std::vector<std::vector<std::size_t>> subtrees;
        for (std::size_t c : children[v]) subtrees.push_back(order(c));
        std::sort(subtrees.begin(), subtrees.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
        std::vector<std::size_t> result{v};
        for (const auto& s : subtrees) result.insert(result.end(), s.begin(), s.end());
        return result;
    };
    const std::vector<std::size_t> preorder = order(head);
    std::vector<std::size_t> place(m);
    for (std::size_t k = 0; k < m; ++k) place[preorder[k]] = k + 1;
    Members result;
    for (std::size_t v : preorder) {
        Member member = members[v];
        member.parent = member.parent == 0 ? 0 : place[member.parent - 1];
        if (member.parent == 0) member.rel = "Head";
        result.push_back(member);
    }
    return result;
}

std::string text_of(const Members& members) {
    std::string text;
    for (const Member& m : members)
        text += m.lemma + "/" + m.tag + "/" + std::to_string(m.parent) + "/" + m.rel + " ";
    return text;
}

// A tree of words: parent index + 1 among the nodes (0 for the root), lemma, tag, relation.
struct Node {
    std::size_t parent;
    const char* lemma;
    const char* tag;
    const char* rel;
};

unsigned char code_of(const std::string& rel) {
    if (rel[0] >= 'a' && rel[0] <= 'z') return dgx::ud::relation(rel, false).code;
    std::string label = rel;
    return dgx::string2dependency(label);
}

// The members CanonicalOrder makes of a whole sentence holding the tree with node i at position
// at[i] + 1; lemmas and tags interned into strings in the order given by the caller beforehand.
Members canonical_of_sentence(const std::vector<Node>& tree, const std::vector<std::size_t>& at,
                              dgx::StringStores& strings) {
    std::deque<dgx::Word> words(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        dgx::Word& w = words[at[i]];
        w.lemma = strings.lemmas.store(tree[i].lemma);
        w.tag = strings.tags.store(tree[i].tag);
        w.order = static_cast<std::uint16_t>(at[i] + 1);
        w.parent = static_cast<std::uint16_t>(tree[i].parent == 0 ? 0 : at[tree[i].parent - 1] + 1);
        w.dependency = code_of(tree[i].rel);
    }
    dgx::Subtree orders(tree.size());
    std::iota(orders.begin(), orders.end(), std::size_t{1});
    dgx::MemberList members;
    dgx::_extract_ngram(words.cbegin(), orders, members);
    dgx::CanonicalOrder order(strings);
    order.start_sentence({words.cbegin(), words.cend()});
    order.apply(members);
    Members result;
    for (const auto& [parent, word] : members)
        result.push_back({strings.lemmas.get(word->lemma), strings.tags.get(word->tag), parent,
                          parent == 0 ? "Head" : dgx::dependency2cstring(word->dependency)});
    return result;
}

Members members_of(const std::vector<Node>& tree) {
    Members members;
    for (const Node& n : tree) members.push_back({n.lemma, n.tag, n.parent, n.rel});
    return members;
}

// Every placement of the words in the sentence gives one member list, the reference's, and
// interning the strings in another order changes nothing.
TEST(CanonicalOrder, EveryWordOrderGivesTheReferenceOrder) {
    struct Case {
        const char* what;
        std::vector<Node> tree;
        const char* expected;  // written by hand from the rule
    };
    const Case cases[] = {
        {"pair, head last", {{2, "dog", "N", "nsubj"}, {0, "bark", "V", "root"}}, "bark/V/0/Head dog/N/1/nsubj "},
        {"siblings by relation name",
         {{0, "eat", "V", "root"}, {1, "John", "N", "nsubj"}, {1, "apple", "N", "obj"}},
         "eat/V/0/Head John/N/1/nsubj apple/N/1/obj "},
        {"relation names, not codes: acl:relcl before advcl",
         {{0, "x", "V", "root"}, {1, "a", "V", "advcl"}, {1, "b", "V", "acl:relcl"}},
         "x/V/0/Head b/V/1/acl:relcl a/V/1/advcl "},
        {"then lemma bytes: upper case first",
         {{0, "see", "V", "root"}, {1, "cat", "N", "obj"}, {1, "Bob", "N", "obj"}},
         "see/V/0/Head Bob/N/1/obj cat/N/1/obj "},
        {"then tag", {{0, "h", "V", "root"}, {1, "w", "Nb", "dep"}, {1, "w", "Na", "dep"}},
         "h/V/0/Head w/Na/1/dep w/Nb/1/dep "},
        {"then subtree size",
         {{0, "h", "V", "root"}, {1, "w", "N", "dep"}, {1, "w", "N", "dep"}, {2, "z", "A", "amod"}},
         "h/V/0/Head w/N/1/dep w/N/1/dep z/A/3/amod "},
        {"then the subtrees' words",
         {{0, "h", "V", "root"}, {1, "w", "N", "dep"}, {1, "w", "N", "dep"}, {2, "z", "A", "amod"},
          {3, "y", "A", "amod"}},
         "h/V/0/Head w/N/1/dep y/A/2/amod w/N/1/dep z/A/4/amod "},
        {"the subtrees' shape: a chain after a fan of the same words",
         {{0, "h", "V", "root"}, {1, "w", "N", "dep"}, {2, "y", "A", "amod"}, {3, "y", "A", "amod"},
          {1, "w", "N", "dep"}, {5, "y", "A", "amod"}, {5, "y", "A", "amod"}},
         "h/V/0/Head w/N/1/dep y/A/2/amod y/A/2/amod w/N/1/dep y/A/5/amod y/A/6/amod "},
        {"identical siblings", {{0, "h", "V", "root"}, {1, "w", "N", "dep"}, {1, "w", "N", "dep"}, {1, "w", "N", "dep"}},
         "h/V/0/Head w/N/1/dep w/N/1/dep w/N/1/dep "},
        {"a chain keeps its one order",
         {{3, "a", "A", "amod"}, {0, "b", "V", "root"}, {4, "c", "N", "nmod"}, {2, "d", "N", "obj"}},
         "b/V/0/Head d/N/1/obj c/N/2/nmod a/A/3/amod "},
        {"analytical labels", {{0, "je", "V", "Pred"}, {1, "pes", "N", "Sb"}, {1, "tam", "D", "Adv"}},
         "je/V/0/Head tam/D/1/Adv pes/N/1/Sb "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reference = text_of(canonical(members_of(c.tree)));
        EXPECT_EQ(reference, c.expected);
        std::vector<std::size_t> at(c.tree.size());
        std::iota(at.begin(), at.end(), std::size_t{0});
        dgx::StringStores forward;
        dgx::StringStores backward;
        // lemma indices in the reverse of the byte order in the second store
        std::vector<std::string> lemmas;
        for (const Node& n : c.tree) lemmas.push_back(n.lemma);
        std::sort(lemmas.rbegin(), lemmas.rend());
        for (const std::string& lemma : lemmas) backward.lemmas.store(lemma.c_str());
        std::size_t placements = 0;
        do {
            ASSERT_EQ(text_of(canonical_of_sentence(c.tree, at, forward)), reference) << ::testing::PrintToString(at);
            ASSERT_EQ(text_of(canonical_of_sentence(c.tree, at, backward)), reference);
            ++placements;
        } while (std::next_permutation(at.begin(), at.end()));
        EXPECT_GT(placements, 1u);
    }
}

// ---- whole runs over CoNLL-U ----

struct Word {
    std::string lemma, upos, deprel;
    std::size_t head;
};
using Sentence = std::vector<Word>;

std::vector<Sentence> read_conllu(const std::string& text) {
    std::vector<Sentence> sentences(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!sentences.back().empty()) sentences.emplace_back();
            continue;
        }
        if (line[0] == '#') continue;
        const std::vector<std::string> f = dgx_test::split(line, '\t');
        if (f.size() != 10 || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
        sentences.back().push_back({f[2] == "_" ? f[1] : f[2], f[3], f[7].substr(0, f[7].find(':')), std::stoul(f[6])});
    }
    if (sentences.back().empty()) sentences.pop_back();
    return sentences;
}

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::size_t column(const std::string& name) const {
        const auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(it, header.end()) << name;
        return static_cast<std::size_t>(it - header.begin());
    }
    // The rows' members and frequencies; every row once.
    std::map<std::string, std::size_t> frequencies(std::size_t n) const {
        std::map<std::string, std::size_t> result;
        for (const auto& row : rows)
            EXPECT_TRUE(result.emplace(text_of(members(row, n)), std::stoul(row[column("freq")])).second);
        return result;
    }
    static Members members(const std::vector<std::string>& row, std::size_t n) {
        Members result;
        for (std::size_t k = 0; k < n; ++k)
            result.push_back({row[4 * k], row[4 * k + 1], std::stoul(row[4 * k + 2]), row[4 * k + 3]});
        return result;
    }
    // N: the cells of any row add up to every extracted N-gram
    std::size_t total() const {
        std::size_t sum = 0;
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c].starts_with("o_")) sum += std::stoul(rows.at(0)[c]);
        return sum;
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

class TreeOrder : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
        fs::copy_file(GetParam(), dir / "corpus.conllu");
        sentences = read_conllu(dgx_test::read_file(GetParam()));
    }
    // A run over the file with the options; the table in table.tsv, the statistics in stats.txt.
    Table table(std::vector<std::string> options) {
        options.insert(options.end(), {"--relations=base", "--tsv=table.tsv", "-s", "stats.txt", "corpus.conllu"});
        const auto result = dgx_test::run_depgram(options, dir.path());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return parse_table(dir.read("table.tsv"));
    }
    std::string stat(const std::string& name) {
        std::istringstream in(dir.read("stats.txt"));
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
        return "";
    }

    TempDir dir;
    std::vector<Sentence> sentences;
};

// A pair is one (head, relation, dependent) whichever comes first in the sentence.
TEST_P(TreeOrder, PairsAreHeadRelationDependent) {
    std::map<std::string, std::size_t> expected;
    std::size_t edges = 0;
    for (const Sentence& s : sentences)
        for (const Word& w : s) {
            if (w.head == 0) continue;
            ++expected[text_of({{s[w.head - 1].lemma, "", 0, "Head"}, {w.lemma, "", 1, w.deprel}})];
            ++edges;
        }
    ASSERT_GT(expected.size(), 100u);
    const Table tree = table({"-n", "2", "--order=tree"});
    EXPECT_EQ(tree.frequencies(2), expected);
    EXPECT_EQ(tree.total(), edges);
    // the marginals are the head's pairs as a head and the dependent's pairs in that relation
    std::map<std::string, std::size_t> as_head, as_dependent;
    for (const Sentence& s : sentences)
        for (const Word& w : s)
            if (w.head != 0) {
                ++as_head[s[w.head - 1].lemma];
                ++as_dependent[w.lemma + "\t" + w.deprel];
            }
    for (const auto& row : tree.rows) {
        const std::size_t f = std::stoul(row[tree.column("freq")]);
        ASSERT_EQ(std::stoul(row[tree.column("o_1-")]), as_head[row[0]] - f) << row[0];
        ASSERT_EQ(std::stoul(row[tree.column("o_-2")]), as_dependent[row[4] + "\t" + row[7]] - f) << row[4];
    }
    EXPECT_EQ(stat("# of 2-grams extracted"), std::to_string(edges));
    // the sentence order counts the same occurrences, some of them split over two rows
    const Table sentence = table({"-n", "2"});
    EXPECT_EQ(sentence.total(), edges);
    EXPECT_EQ(stat("# of 2-grams extracted"), std::to_string(edges));
    EXPECT_GT(sentence.rows.size(), tree.rows.size());
}

// The tree order's rows are the sentence order's, each put into the reference order, their
// frequencies summed.
TEST_P(TreeOrder, TriplesAreTheCanonicalSentenceOrderRows) {
    for (const char* tags : {"--tag=none", "--tag=upos"}) {
        SCOPED_TRACE(tags);
        const Table sentence = table({"-n", "3", tags});
        const std::string extracted = stat("# of 3-grams extracted");
        std::map<std::string, std::size_t> expected;
        for (const auto& row : sentence.rows)
            expected[text_of(canonical(Table::members(row, 3)))] += std::stoul(row[sentence.column("freq")]);
        ASSERT_LT(expected.size(), sentence.rows.size());
        const Table tree = table({"-n", "3", "--order=tree", tags});
        EXPECT_EQ(tree.frequencies(3), expected);
        EXPECT_EQ(tree.total(), sentence.total());
        EXPECT_EQ(stat("# of 3-grams extracted"), extracted);
    }
}

// The rule filter sees the members in the canonical order, the last member's tag first: at
// n = 2 the dependent, then the head; its statistics count what it let through.
TEST_P(TreeOrder, RulesRunOverTheCanonicalOrder) {
    dir.write("rules.txt", "N V\n");
    std::size_t expected = 0;
    for (const Sentence& s : sentences)
        for (const Word& w : s)
            if (w.head != 0 && w.upos[0] == 'N' && s[w.head - 1].upos[0] == 'V') ++expected;
    ASSERT_GT(expected, 0u);
    const Table tree =
        table({"-n", "2", "--order=tree", "--tag=upos", "-m", "*", "-f", "rules.txt", "-fs", "filter.txt"});
    std::size_t written = 0;
    for (const auto& row : tree.rows) {
        ASSERT_EQ(row[1], "V");
        ASSERT_EQ(row[5], "N");
        written += std::stoul(row[tree.column("freq")]);
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(stat("# of 2-grams passed"), std::to_string(expected));
    EXPECT_NE(dir.read("filter.txt").find("Overall passed 2-grams statistics:\n N V\t" + std::to_string(expected) + "\n"),
              std::string::npos)
        << dir.read("filter.txt");
}

// Count files carry the order: shards merge to the whole run's files, and another order is
// refused. Count files are the 64-bit build's.
#if UINTPTR_MAX > 0xFFFFFFFFu
TEST_P(TreeOrder, CountFilesCarryTheOrder) {
    auto depgram = [&](std::vector<std::string> args) { return dgx_test::run_depgram(args, dir.path()); };
    ASSERT_EQ(depgram({"-n", "3", "--order=tree", "--save-counts=tree.counts", "corpus.conllu"}).status, 0);
    ASSERT_EQ(depgram({"-n", "3", "--order=tree", "-o", "whole.out", "corpus.conllu"}).status, 0);
    ASSERT_EQ(depgram({"-n", "3", "--order=tree", "-o", "merged.out", "tree.counts"}).status, 0);
    EXPECT_EQ(dir.read("merged.out"), dir.read("whole.out"));
    // the sentence order given, and by default
    for (const std::vector<std::string>& order : {std::vector<std::string>{"--order=sentence"}, {}}) {
        SCOPED_TRACE(::testing::PrintToString(order));
        std::vector<std::string> args = {"-n", "3", "-o", "refused.out", "tree.counts"};
        args.insert(args.begin(), order.begin(), order.end());
        const auto result = depgram(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("counted with other settings: the member order (--order) differs"),
                  std::string::npos)
            << result.err;
    }
    ASSERT_EQ(depgram({"-n", "3", "--save-counts=sentence.counts", "corpus.conllu"}).status, 0);
    const auto result = depgram({"-n", "3", "--order=tree", "-o", "refused.out", "sentence.counts"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the member order (--order) differs"), std::string::npos) << result.err;
}
#endif

// Every thread count writes the same bytes, with and without contexts.
TEST_P(TreeOrder, ThreadsWriteTheSameBytes) {
    struct Case {
        const char* n;
        bool contexts;
    };
    for (const Case c : {Case{"2", false}, Case{"3", false}, Case{"2", true}}) {
        SCOPED_TRACE(std::string("n = ") + c.n + (c.contexts ? " with contexts" : ""));
        std::string first;
        for (const char* threads : {"--threads=1", "--threads=2", "--threads=3", "--threads=4"}) {
            std::vector<std::string> args = {"-n", c.n,       "--order=tree", "--tag=upos", threads,
                                             "-o", "out.txt", "-s",           "stats.txt",  "--tsv=table.tsv"};
            if (c.contexts) args.insert(args.end(), {"-c", "contexts.txt"});
            args.push_back("corpus.conllu");
            const auto result = dgx_test::run_depgram(args, dir.path());
            ASSERT_EQ(result.status, 0) << result.err;
            std::string bytes = dir.read("out.txt") + dir.read("stats.txt") + dir.read("table.tsv");
            if (c.contexts) bytes += dir.read("contexts.txt");
            if (first.empty())
                first = bytes;
            else
                EXPECT_EQ(bytes, first) << threads;
        }
    }
}

// The narrow context is the word before the N-gram's first word and the one after its last,
// though the head, first in the tree order, may stand after its dependent.
TEST(TreeOrderContexts, NarrowContextIsAroundTheWords) {
    TempDir dir;
    // w2 is the root; w1 and w4 hang from it, w3 and w5 from w4
    const char* lines[] = {"1\tw1\tw1\tX\tX\t_\t2\tdep\t_\t_", "2\tw2\tw2\tX\tX\t_\t0\troot\t_\t_",
                           "3\tw3\tw3\tX\tX\t_\t4\tamod\t_\t_", "4\tw4\tw4\tX\tX\t_\t2\tobj\t_\t_",
                           "5\tw5\tw5\tX\tX\t_\t4\tdep\t_\t_"};
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\n";
    dir.write("s.conllu", text + "\n");
    const auto result =
        dgx_test::run_depgram({"-n", "2", "--order=tree", "-c", "ctx.txt", "--quiet", "-o", "o.txt", "s.conllu"},
                              dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string contexts = dir.read("ctx.txt");
    struct Edge {
        int head, dep;
        const char* rel;
    };
    for (const Edge e : {Edge{2, 1, "dep"}, Edge{4, 3, "amod"}, Edge{2, 4, "obj"}, Edge{4, 5, "dep"}}) {
        const int first = std::min(e.head, e.dep);
        const int last = std::max(e.head, e.dep);
        std::string block = "1\tw" + std::to_string(e.head) + "\t\t0\tHead\n2\tw" + std::to_string(e.dep) +
                            "\t\t1\t" + e.rel + "\n\n";
        if (first > 1) block += "w" + std::to_string(first - 1) + "\t\t1\n";
        if (last < 5) block += "w" + std::to_string(last + 1) + "\t\t1\n";
        EXPECT_NE(contexts.find(block + "\n"), std::string::npos) << block << "\nin\n" << contexts;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TreeOrder, ::testing::ValuesIn(dgx_test::english_conllu_files()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return dgx_test::test_name_of_file(param.param);
                         });

}  // namespace
