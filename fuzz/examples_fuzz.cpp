// Example sentences (--examples) of a whole run over CoNLL-U datafiles made from arbitrary bytes,
// in sentence and in tree order: every example must be a real occurrence of its row's N-gram
// (the members' lemma, tag and relation at the positions given, in member order; the datafile,
// the sentence's number, its sent_id, text and KWIC line right), and each row's examples the
// best K of all its occurrences, one per sentence: sentences of 6 to 25 words first, shorter
// before longer, then earlier in the corpus. The reference tries every set of n words of every
// sentence for connectedness and ranks the sentences itself. With a count-file round, each
// datafile is also counted into a count file of its own and the count files merged: the table
// and the examples must come out byte for byte the same, with the other thread count.
//
// Input: byte 0 chooses n (2 to 4), the order, tags, threads, two datafiles, the count-file
// round and the wide member layout; byte 1 K (1 to 4), a selection, a sieve or a top, and a
// word sketch (--sketch=a, its --sketch-tag, and its examples: each row's pairs, whatever the
// lemma's tag, give its examples together); the rest, sentence by sentence, a length, flags
// (sent_id, text, a quote or TAB in them, dropped, range and empty node lines, comments with no
// words before it) and per word its parent among the words before it in the tree, its lemma,
// tag, relation and place.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/params.h"
#include "fuzz_support.h"
#include "run/run.h"
#include "tree_reference.h"
#include "util/failure.h"

namespace {

namespace fs = std::filesystem;
using dgx_fuzz::Member;

// Few values, so that N-grams recur; a lemma that the table quotes.
const char* const lemmas[] = {"a", "b", "B", "\"", "ab"};
const char* const tags[] = {"NOUN", "VERB", "ADJ", "NOUN"};
const char* const relations[] = {"nsubj", "obj", "amod", "obl", "obl:agent", "nmod"};

struct Word {
    std::string form, lemma, tag, rel;
    std::size_t head;  // 1-based order, 0 for the root
};

struct Sentence {
    std::vector<Word> words;
    bool dropped = false;
    std::size_t datafile = 0;
    std::size_t number = 0;  // in its datafile, from 1, dropped sentences too
    std::string sent_id;
    bool has_text = false;
    std::string text;
    bool lines = false;  // range and empty node lines between the words
    bool orphan = false;  // comments without words before it: no sentence
};

// Connected sets of this many words, at most, that one input may cost the reference.
constexpr std::size_t work_budget = 200000;

std::size_t choose(std::size_t m, std::size_t k) {
    if (k > m) return 0;
    std::size_t c = 1;
    for (std::size_t i = 1; i <= k; ++i) c = c * (m - k + i) / i;
    return c;
}

std::string conllu(const std::vector<Sentence>& sentences, std::size_t datafile) {
    std::string text;
    for (const Sentence& s : sentences) {
        if (s.datafile != datafile) continue;
        if (s.orphan) text += "# sent_id = orphan\n# text = orphan\n\n\n";
        text += "# newdoc\n";
        if (!s.sent_id.empty()) text += "# sent_id = " + s.sent_id + "\n";
        if (s.has_text) text += "# text = " + s.text + "\n";
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            const Word& w = s.words[i];
            if (s.lines && i == 0 && s.words.size() >= 2) text += "1-2\tx\t_\t_\t_\t_\t_\t_\t_\t_\n";
            text += std::to_string(i + 1) + "\t" + w.form + "\t" + w.lemma + "\t" + (w.tag.empty() ? "X" : w.tag) +
                    "\t_\t_\t" + std::to_string(w.head) + "\t" + w.rel + "\t_\t_\n";
            if (s.lines && i == 0) text += "1.1\ty\ty\tX\t_\t_\t_\t_\t1:dep\t_\n";
        }
        text += "\n";
    }
    return text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tab-separated file with CSV-style quotes, as rows of fields; a field is quoted exactly when
// it holds a quote, TAB, CR or LF.
std::vector<std::vector<std::string>> rows_of(const std::string& text, const char* file) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::size_t at = 0;
    while (at < text.size()) {
        std::string field;
        if (text[at] == '"') {
            for (++at;; ++at) {
                DGX_FUZZ_CHECK(at < text.size(), std::string(file) + ": a quoted field is closed");
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += text[at];
            }
            DGX_FUZZ_CHECK(field.find_first_of("\"\t\r\n") != std::string::npos,
                           std::string(file) + ": only a field that needs them has quotes: " + field);
        } else {
            const std::size_t end = text.find_first_of("\t\n", at);
            field = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end;
            DGX_FUZZ_CHECK(field.find_first_of("\"\r") == std::string::npos,
                           std::string(file) + ": a field that holds a quote or CR is quoted: " + field);
        }
        row.push_back(field);
        DGX_FUZZ_CHECK(at < text.size(), std::string(file) + ": every line ends with a line feed");
        DGX_FUZZ_CHECK(text[at] == '\t' || text[at] == '\n', std::string(file) + ": a field ends at a TAB or line feed");
        if (text[at++] == '\n') {
            rows.push_back(std::move(row));
            row.clear();
        }
    }
    return rows;
}

// Where a row occurs: the sentence (its index among all sentences) and the words, an N-gram's
// ascending, a sketch pair's head first.
struct Occurrence {
    std::size_t sentence;
    std::vector<std::size_t> orders;
};

// An N-gram (or a sketch row) of the corpus: its members and where it occurs, in corpus order.
struct Counted {
    std::vector<Member> members;
    std::vector<Occurrence> occurrences;
};
using Reference = std::map<std::string, Counted>;

// What the selection of the run says of an N-gram's members, written from the options' rules.
bool selected(const std::vector<Member>& members, unsigned selection) {
    switch (selection) {
        case 1:  // --rel=obj,obl: obl takes its subtypes too
            return std::all_of(members.begin(), members.end(), [](const Member& m) {
                return m.parent == 0 || m.rel == "obj" || m.rel == "obl" || m.rel.rfind("obl:", 0) == 0;
            });
        case 2:  // --lemma=a
            return std::any_of(members.begin(), members.end(), [](const Member& m) { return m.lemma == "a"; });
        case 3:  // --head-tag=NOUN
            return std::any_of(members.begin(), members.end(),
                               [](const Member& m) { return m.parent == 0 && m.tag.rfind("NOUN", 0) == 0; });
        default:
            return true;
    }
}

// Every connected set of n words of every sentence read, keyed by its members' text.
Reference ngrams(const std::vector<Sentence>& sentences, std::size_t n, bool tree) {
    Reference r;
    for (std::size_t index = 0; index < sentences.size(); ++index) {
        const Sentence& s = sentences[index];
        if (s.dropped || s.words.size() < n) continue;
        const std::size_t length = s.words.size();
        // every set of n words, as ascending orders
        std::vector<std::size_t> orders(n);
        for (std::size_t k = 0; k < n; ++k) orders[k] = k + 1;
        for (;;) {
            // n words of a tree are connected when n - 1 of them have their parent among them
            std::size_t edges = 0;
            std::vector<Member> members;
            for (std::size_t order : orders) {
                const Word& w = s.words[order - 1];
                const auto at = std::find(orders.begin(), orders.end(), w.head);
                const std::size_t parent = at == orders.end() ? 0 : static_cast<std::size_t>(at - orders.begin()) + 1;
                edges += parent != 0;
                members.push_back({w.lemma, w.tag, parent == 0 ? "Head" : w.rel, parent});
            }
            if (edges == n - 1) {
                if (tree) members = dgx_fuzz::canonical(members);
                Counted& counted = r[dgx_fuzz::text_of(members)];
                counted.members = members;
                counted.occurrences.push_back({index, orders});
            }
            std::size_t k = n;
            while (k > 0 && orders[k - 1] == length - n + k) --k;
            if (k == 0) break;
            ++orders[k - 1];
            for (std::size_t j = k; j < n; ++j) orders[j] = orders[j - 1] + 1;
        }
    }
    return r;
}

// The word sketch of the lemma "a" (of the tag, when one is given): every pair of a word and its
// head with "a" on either side, keyed "relation/direction/collocate/collocate tag", the
// positions head first.
Reference sketch(const std::vector<Sentence>& sentences, const std::string& tag, unsigned selection) {
    Reference r;
    auto is_lemma = [&](const Word& w) { return w.lemma == "a" && (tag.empty() || w.tag == tag); };
    for (std::size_t index = 0; index < sentences.size(); ++index) {
        const Sentence& s = sentences[index];
        if (s.dropped) continue;
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            const Word& dependent = s.words[i];
            if (dependent.head == 0) continue;
            const Word& head = s.words[dependent.head - 1];
            const std::vector<Member> pair = {{head.lemma, head.tag, "Head", 0},
                                              {dependent.lemma, dependent.tag, dependent.rel, 1}};
            if (!selected(pair, selection)) continue;
            const Occurrence occurrence{index, {dependent.head, i + 1}};
            if (is_lemma(head)) {
                Counted& row = r[dependent.rel + "/dependent/" + dependent.lemma + "/" + dependent.tag];
                row.members = pair;
                row.occurrences.push_back(occurrence);
            }
            if (is_lemma(dependent)) {
                Counted& row = r[dependent.rel + "/head/" + head.lemma + "/" + head.tag];
                row.members = pair;
                row.occurrences.push_back(occurrence);
            }
        }
    }
    return r;
}

// Runs the program on these arguments (after the program's name) to its end.
void run(std::vector<std::string> args) {
    args.insert(args.begin(), "depgram");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    dgx::ParamsResult params = dgx::parse_params(static_cast<int>(argv.size()), argv.data());
    DGX_FUZZ_CHECK(params.ok(), "the harness's options are valid: " + params.error);
    try {
        dgx::run(std::move(params.settings));
    } catch (const dgx::Failure& failure) {
        dgx_fuzz::fail(std::string("the run ends well: ") + failure.what());
    }
}

bool digit(char c) { return c >= '0' && c <= '9'; }

std::vector<Member> members_of(const std::vector<std::string>& fields, std::size_t from, std::size_t n) {
    std::vector<Member> members;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& parent = fields[from + 4 * k + 2];
        DGX_FUZZ_CHECK(!parent.empty() && parent.size() < 3 && std::all_of(parent.begin(), parent.end(), digit),
                       "a parent position: " + parent);
        members.push_back({fields[from + 4 * k], fields[from + 4 * k + 1], fields[from + 4 * k + 3],
                           static_cast<std::size_t>(std::stoul(parent))});
    }
    return members;
}

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t k = from; k < to; ++k) text += (k == from ? "" : " ") + words[k];
    return text;
}

// A table row of the run: its fields that the examples repeat, and the reference's entry.
struct Row {
    std::vector<std::string> fields;
    std::string key;
    const Counted* counted;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const std::uint8_t a = bytes.next();
    const std::uint8_t b = bytes.next();
    // a word sketch of the lemma "a" counts pairs in tree order
    const bool sketched = b & 0x40;
    const std::string sketch_tag = sketched && (a & 8u) && (b & 0x80) ? "NOUN" : "";
    const std::size_t n = sketched ? 2 : 2 + (a & 3u) % 3;
    const bool tree = sketched || (a & 4u);
    const bool tagged = a & 8u;
    const bool threads = a & 16u;
    const bool two_files = a & 32u;
    const bool count_files = a & 64u;
    // the wide member layout keeps the same examples
    const bool wide = a & 128u;
    const unsigned per_row = 1 + (b & 3u);
    unsigned selection = (b >> 2) & 3u;
    if (selection == 3 && !tagged) selection = 1;
    const unsigned sieve = (b >> 4) & 3u;

    // sentences of 1 to 30 words, each word hung from one before it in the tree, then placed
    std::vector<Sentence> sentences;
    std::size_t work = 0;
    while (!bytes.rest().empty() && sentences.size() < 40) {
        Sentence s;
        const std::size_t length = 1 + bytes.next() % 30;
        const std::uint8_t flags = bytes.next();
        work += choose(length, n);
        if (work > work_budget) break;
        std::vector<std::size_t> tree_parent(length, 0);
        std::vector<Word> nodes(length);
        std::vector<std::pair<std::uint8_t, std::size_t>> places;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t p = bytes.next(), l = bytes.next(), r = bytes.next();
            tree_parent[i] = i == 0 ? 0 : 1 + p % i;  // a node before it, 1-based
            nodes[i].lemma = lemmas[l % 5];
            nodes[i].tag = tagged ? tags[(l / 5) % 4] : "";
            nodes[i].rel = i == 0 ? "root" : relations[r % 6];
            places.emplace_back(static_cast<std::uint8_t>(r / 6), i);
        }
        // the word order: nodes by their place byte, ties by node
        std::sort(places.begin(), places.end());
        std::vector<std::size_t> order_of(length);
        for (std::size_t k = 0; k < length; ++k) order_of[places[k].second] = k + 1;
        s.words.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            Word w = nodes[i];
            w.head = tree_parent[i] == 0 ? 0 : order_of[tree_parent[i] - 1];
            // forms differ word by word, so that a KWIC line shows which words it took
            w.form = "w" + std::to_string(order_of[i]) + (flags & 0x40 ? "\"" : "");
            s.words[order_of[i] - 1] = w;
        }
        const std::size_t index = sentences.size();
        if (flags & 1) s.sent_id = "s" + std::to_string(index + 1) + (flags & 0x10 ? "\"q" : "");
        s.has_text = flags & 2;
        // an empty text is still the text
        if (s.has_text && !(flags & 0x20))
            s.text = flags & 0x10 ? "T \"" + std::to_string(index + 1) + "\"\tx" : "t" + std::to_string(index + 1);
        // a second root, or a word that is its own head: the reader drops the sentence
        if (flags & 4) {
            s.dropped = true;
            if (length == 1)
                s.words[0].head = 1;
            else
                for (Word& w : s.words)
                    if (w.head != 0) {
                        w.head = 0;
                        break;
                    }
        }
        s.lines = flags & 8;
        s.orphan = flags & 0x80;
        sentences.push_back(std::move(s));
    }
    if (sentences.empty()) return -1;
    std::size_t numbers[2] = {0, 0};
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        Sentence& s = sentences[i];
        s.datafile = two_files && 2 * i >= sentences.size() ? 1 : 0;
        s.number = ++numbers[s.datafile];
    }
    const std::size_t datafiles = two_files && sentences.size() >= 2 ? 2 : 1;

    const fs::path dir = dgx_fuzz::scratch();
    const std::string d = dir.string() + "/";
    const std::string paths[] = {d + "first.conllu", d + "second.conllu"};
    for (std::size_t f = 0; f < datafiles; ++f) dgx_fuzz::write_file(paths[f], conllu(sentences, f));
    // earlier inputs' outputs: the run would not overwrite what could hold a corpus
    for (const char* name : {"table.tsv", "examples.tsv", "merged-table.tsv", "merged-examples.tsv",
                             "shard-examples.tsv", "first.counts", "second.counts"})
        fs::remove(dir / name);

    std::vector<std::string> counting = {"--examples-per-row=" + std::to_string(per_row)};
    if (sketched) {
        counting.push_back("--sketch=a");
        if (!sketch_tag.empty()) counting.push_back("--sketch-tag=" + sketch_tag);
    } else {
        counting.insert(counting.end(), {"-n", std::to_string(n)});
        if (tree) counting.push_back("--order=tree");
    }
    if (tagged) counting.push_back("--tag=upos");
    if (wide) counting.push_back("--wide");
    if (selection == 1) counting.push_back("--rel=obj,obl");
    if (selection == 2) counting.push_back("--lemma=a");
    if (selection == 3) counting.push_back("--head-tag=NOUN");
    std::vector<std::string> rating;
    if (sieve == 1) rating = {"-tf", "2"};
    if (sieve == 2) rating = {"--sort=freq", "--top=3"};
    if (sieve == 3) rating = {"--top=5"};
    // the count-file round runs with the other thread count
    const std::vector<std::string> thread_count = {"--threads=2"}, other_count = {};
    const std::vector<std::string>& direct_threads = threads ? thread_count : other_count;
    const std::vector<std::string>& round_threads = threads ? other_count : thread_count;

    std::vector<std::string> args = counting;
    args.insert(args.end(), rating.begin(), rating.end());
    args.insert(args.end(), direct_threads.begin(), direct_threads.end());
    args.insert(args.end(), {"--tsv=" + d + "table.tsv", "--examples=" + d + "examples.tsv"});
    for (std::size_t f = 0; f < datafiles; ++f) args.push_back(paths[f]);
    run(args);

    const Reference expected = sketched ? sketch(sentences, sketch_tag, selection) : ngrams(sentences, n, tree);
    // the sentences read, in corpus order, and their rank
    auto good = [](std::size_t words) { return words >= 6 && words <= 25; };
    auto ranks_before = [&](std::size_t x, std::size_t y) {
        const std::size_t wx = sentences[x].words.size(), wy = sentences[y].words.size();
        if (good(wx) != good(wy)) return good(wx);
        if (wx != wy) return wx < wy;
        return x < y;
    };

    const std::string table_text = read(dir / "table.tsv");
    const std::string examples_text = read(dir / "examples.tsv");
    const std::vector<std::vector<std::string>> table = rows_of(table_text, "table");
    const std::vector<std::vector<std::string>> examples = rows_of(examples_text, "examples");
    DGX_FUZZ_CHECK(!table.empty() && !examples.empty(), "both files have a header");
    // the fields of a row that its examples repeat, and where its frequency is
    const std::size_t row_fields = sketched ? 4 : 4 * n;
    std::string header = "rank";
    if (sketched) {
        header += "\trelation\tdirection\tcollocate\tcollocate_tag";
    } else {
        for (std::size_t k = 1; k <= n; ++k)
            for (const char* column : {"lemma", "tag", "parent", "rel"}) header += "\t" + (column + std::to_string(k));
    }
    DGX_FUZZ_CHECK(table_text.compare(0, header.size() - 5, header.substr(5)) == 0 && table[0].size() > row_fields &&
                       table[0][row_fields] == "freq",
                   "the table's header");
    header += "\tdatafile\tsentence\tsent_id\ttext\tpositions\tleft\tkwic\tright\n";
    DGX_FUZZ_CHECK(examples_text.compare(0, header.size(), header) == 0, "the examples' header");

    // the table's rows: N-grams (or sketch rows) counted, selected, as often as they occur
    std::vector<Row> rows;
    for (std::size_t i = 1; i < table.size(); ++i) {
        DGX_FUZZ_CHECK(table[i].size() == table[0].size(), "a table row has every column");
        Row row;
        row.fields.assign(table[i].begin(), table[i].begin() + static_cast<std::ptrdiff_t>(row_fields));
        if (sketched) {
            DGX_FUZZ_CHECK(table[i][1] == "dependent" || table[i][1] == "head", "a direction: " + table[i][1]);
            row.key = table[i][0] + "/" + table[i][1] + "/" + table[i][2] + "/" + table[i][3];
        } else {
            row.key = dgx_fuzz::text_of(members_of(table[i], 0, n));
        }
        const auto found = expected.find(row.key);
        DGX_FUZZ_CHECK(found != expected.end(), "a table row is one of the corpus: " + row.key);
        row.counted = &found->second;
        DGX_FUZZ_CHECK(found->second.occurrences.size() == std::stoull(table[i][row_fields]),
                       "a table row's frequency: " + row.key);
        DGX_FUZZ_CHECK(sketched || selected(found->second.members, selection),
                       "a table row passes the selection: " + row.key);
        rows.push_back(std::move(row));
    }
    // without a top every row of the selection is there (a sketch keeps its 25 best per relation)
    if (sieve <= 1 && (!sketched || expected.size() <= 25)) {
        std::size_t kept = 0;
        for (const auto& [key, counted] : expected)
            kept += (sieve == 0 || counted.occurrences.size() >= 2) && selected(counted.members, selection);
        DGX_FUZZ_CHECK(rows.size() == kept, "the table holds every selected row: " + std::to_string(rows.size()) +
                                                " rows, expected " + std::to_string(kept));
    }

    // the examples, row by row in the table's order
    const std::size_t members = sketched ? 2 : n;
    std::size_t line = 1;
    for (std::size_t rank = 1; rank <= rows.size(); ++rank) {
        const Row& row = rows[rank - 1];
        const std::vector<Occurrence>& occurrences = row.counted->occurrences;
        // the best K sentences of all its occurrences, and one occurrence of each
        std::vector<std::size_t> best;
        for (const Occurrence& o : occurrences)
            if (best.empty() || best.back() != o.sentence) best.push_back(o.sentence);
        std::sort(best.begin(), best.end(), ranks_before);
        if (best.size() > per_row) best.resize(per_row);
        std::vector<std::size_t> shown;
        for (; line < examples.size() && examples[line][0] == std::to_string(rank); ++line) {
            const std::vector<std::string>& e = examples[line];
            const std::string where = "row " + std::to_string(rank) + " (" + row.key + "), example " +
                                      std::to_string(shown.size() + 1) + ": ";
            DGX_FUZZ_CHECK(e.size() == 1 + row_fields + 8, where + "every column");
            DGX_FUZZ_CHECK(std::equal(row.fields.begin(), row.fields.end(), e.begin() + 1), where + "the row's fields");
            const std::size_t c = 1 + row_fields;
            const std::string& datafile = e[c];
            DGX_FUZZ_CHECK(!e[c + 1].empty() && e[c + 1].size() < 4 && std::all_of(e[c + 1].begin(), e[c + 1].end(), digit),
                           where + "a sentence number: " + e[c + 1]);
            const std::size_t number = std::stoul(e[c + 1]);
            std::size_t index = sentences.size();
            for (std::size_t i = 0; i < sentences.size(); ++i)
                if (paths[sentences[i].datafile] == datafile && sentences[i].number == number) index = i;
            DGX_FUZZ_CHECK(index < sentences.size(), where + "a sentence of the corpus: " + datafile + " " + e[c + 1]);
            const Sentence& s = sentences[index];
            DGX_FUZZ_CHECK(!s.dropped, where + "a sentence that was read");
            shown.push_back(index);
            DGX_FUZZ_CHECK(e[c + 2] == s.sent_id, where + "sent_id " + e[c + 2]);
            std::vector<std::string> forms;
            for (const Word& w : s.words) forms.push_back(w.form);
            DGX_FUZZ_CHECK(e[c + 3] == (s.has_text ? s.text : joined(forms, 0, forms.size())), where + "text " + e[c + 3]);
            // the positions, member by member: the member's word, hung from its parent's
            std::vector<std::size_t> positions;
            std::istringstream list(e[c + 4]);
            for (std::string p; std::getline(list, p, ',');) {
                DGX_FUZZ_CHECK(!p.empty() && p.size() < 4 && std::all_of(p.begin(), p.end(), digit),
                               where + "a position: " + e[c + 4]);
                positions.push_back(std::stoul(p));
            }
            DGX_FUZZ_CHECK(positions.size() == members, where + "one position per member: " + e[c + 4]);
            for (const std::size_t p : positions)
                DGX_FUZZ_CHECK(p >= 1 && p <= s.words.size(), where + "a word of the sentence: " + e[c + 4]);
            if (sketched) {
                // the head, then its dependent; "a" on the side the direction names
                const Word& head = s.words[positions[0] - 1];
                const Word& dependent = s.words[positions[1] - 1];
                const bool lemma_heads = row.fields[1] == "dependent";
                const Word& lemma = lemma_heads ? head : dependent;
                const Word& collocate = lemma_heads ? dependent : head;
                DGX_FUZZ_CHECK(dependent.head == positions[0] && dependent.rel == row.fields[0],
                               where + "the second word depends on the first by the row's relation");
                DGX_FUZZ_CHECK(lemma.lemma == "a" && (sketch_tag.empty() || lemma.tag == sketch_tag),
                               where + "the sketch's lemma on its side");
                DGX_FUZZ_CHECK(collocate.lemma == row.fields[2] && collocate.tag == row.fields[3],
                               where + "the collocate on its side");
            }
            for (std::size_t k = 0; k < members && !sketched; ++k) {
                const Word& w = s.words[positions[k] - 1];
                const Member& m = row.counted->members[k];
                DGX_FUZZ_CHECK(w.lemma == m.lemma && w.tag == m.tag, where + "member " + std::to_string(k + 1) +
                                                                         "'s lemma and tag at " + e[c + 4]);
                if (m.parent == 0)
                    DGX_FUZZ_CHECK(std::find(positions.begin(), positions.end(), w.head) == positions.end(),
                                   where + "the head's parent lies outside the N-gram");
                else
                    DGX_FUZZ_CHECK(m.parent <= members && w.head == positions[m.parent - 1] && w.rel == m.rel,
                                   where + "member " + std::to_string(k + 1) + " hangs from its parent by its relation");
            }
            // a sketch's occurrences are kept head first, an N-gram's in ascending order
            std::vector<std::size_t> orders = positions;
            if (!sketched) std::sort(orders.begin(), orders.end());
            DGX_FUZZ_CHECK(std::any_of(occurrences.begin(), occurrences.end(),
                                       [&](const Occurrence& o) { return o.sentence == index && o.orders == orders; }),
                           where + "an occurrence of the row");
            // the KWIC line: the span from the first member to the last, up to 8 words either side
            std::sort(orders.begin(), orders.end());
            const std::size_t first = orders.front() - 1, last = orders.back();
            std::string kwic;
            for (std::size_t k = first; k < last; ++k) {
                const bool member = std::find(orders.begin(), orders.end(), k + 1) != orders.end();
                kwic += (k == first ? "" : " ") + (member ? "[[" + forms[k] + "]]" : forms[k]);
            }
            DGX_FUZZ_CHECK(e[c + 5] == joined(forms, first >= 8 ? first - 8 : 0, first), where + "left");
            DGX_FUZZ_CHECK(e[c + 6] == kwic, where + "kwic " + e[c + 6]);
            DGX_FUZZ_CHECK(e[c + 7] == joined(forms, last, std::min(forms.size(), last + 8)), where + "right");
        }
        if (shown != best) {
            std::string what = "row " + std::to_string(rank) + " (" + row.key + "): examples in sentences";
            for (std::size_t i : shown) what += " " + std::to_string(i + 1);
            what += ", expected the best";
            for (std::size_t i : best) what += " " + std::to_string(i + 1);
            what += " (sentences by words:";
            for (const Occurrence& o : occurrences)
                what += " " + std::to_string(o.sentence + 1) + ":" + std::to_string(sentences[o.sentence].words.size());
            dgx_fuzz::fail(what + ")");
        }
    }
    DGX_FUZZ_CHECK(line == examples.size(), "every example belongs to a row of the table, in rank order");

    if (count_files) {
        // each datafile counted into a count file of its own, then the count files merged
        const std::string counts[] = {d + "first.counts", d + "second.counts"};
        for (std::size_t f = 0; f < datafiles; ++f) {
            std::vector<std::string> shard = counting;
            shard.insert(shard.end(), round_threads.begin(), round_threads.end());
            shard.insert(shard.end(), {"--save-counts=" + counts[f], "--examples=" + d + "shard-examples.tsv", paths[f]});
            run(shard);
        }
        std::vector<std::string> merged = counting;
        merged.insert(merged.end(), rating.begin(), rating.end());
        merged.insert(merged.end(), round_threads.begin(), round_threads.end());
        merged.insert(merged.end(), {"--tsv=" + d + "merged-table.tsv", "--examples=" + d + "merged-examples.tsv"});
        for (std::size_t f = 0; f < datafiles; ++f) merged.push_back(counts[f]);
        run(merged);
        DGX_FUZZ_CHECK(read(dir / "merged-table.tsv") == table_text,
                       "the merged count files (other thread count) give the same table");
        DGX_FUZZ_CHECK(read(dir / "merged-examples.tsv") == examples_text,
                       "the merged count files (other thread count) give the same examples");
    }
    dgx_fuzz::quiet().take();
    return 0;
}
