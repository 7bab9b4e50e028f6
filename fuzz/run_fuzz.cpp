// A whole run with arbitrary bytes as its one datafile: the option scan, the start-up checks,
// the datafile list, the datafile loop and every output file, as a run goes through them, with
// options chosen by the input. The files written must agree with each other and with a count
// of the datafile's connected subtrees made here independently.
//
// Input: byte 0 chooses n (2 to 7; lowered when the datafile holds so many N-grams that one
// input would take seconds) and the store's tuning, bytes 1 and 2 the other options; the rest
// is the datafile.
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/params.h"
#include "fuzz_support.h"
#include "rate/rating_walk.h"
#include "rate/row_selection.h"
#include "read/buffer.h"
#include "read/compressed.h"
#include "read/dependencies.h"
#include "read/parser.h"
#include "run/count_file.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "util/failure.h"
#include "write/context_writer.h"
#include "write/filter_stats_writer.h"
#include "write/output_datafile.h"
#include "write/stats_writer.h"

namespace {

namespace fs = std::filesystem;

// Indexed by the low three bits of byte 1, so there must be eight entries. The null entry leaves
// -m out of the options, while the empty string is passed as a real, empty mask.
const char* const masks[] = {nullptr, "**", "*", "-*", "***", "*-*-*", "", "**"};

// Store calls (times context words, when contexts are traced) that one input may cost.
constexpr double work_budget = 200000;

// What the run is later checked against. When overflow is set, words and sentences stay 0 and
// parents may hold the sentences read before the store refused, so no count here may be compared
// with a run's output in that case.
struct Survey {
    unsigned long words = 0;
    unsigned long sentences = 0;
    bool overflow = false;
    std::vector<std::vector<unsigned>> parents;  // per sentence, the parent of word i at i - 1
};

// The datafile as the reader delivers it into stores of a run's limits, before the run.
Survey survey(const std::string& datafile, const dgx::Settings& settings, const dgx::StringStores::Limits& limits) {
    Survey s;
    std::istringstream in(datafile);
    // This RunState only lends its string stores to the parser. It is dropped on return, so the
    // real run starts from empty stores with the same limits and should meet an overflow at the
    // same input.
    dgx::RunState run(settings, limits);
    dgx::Parser parser(in, run.strings, settings.counting.read);
    try {
        dgx::Buffer buffer(parser, dgx::ContextWindow::sentences, 0);
        if (!buffer.empty()) {
            do {
                std::vector<unsigned> parents;
                for (auto w = buffer.current().first; w != buffer.current().second; ++w) parents.push_back(w->parent);
                s.parents.push_back(std::move(parents));
            } while (buffer.next());
        }
        // Reached only when the whole datafile was read; an index_overflow thrown by the buffer's
        // constructor or by next() jumps past both copies.
        s.words = buffer.stats().words;
        s.sentences = buffer.stats().sentences;
    } catch (const dgx::index_overflow&) {
        s.overflow = true;
    }
    return s;
}

// Connected subtrees of n words in one sentence: for each word, the number of subtrees of every
// size that it tops, children first; words on a parent loop, and those above them, top none.
double subtrees(const std::vector<unsigned>& parents, unsigned n) {
    // Works from the leaves up without recursion, so a long chain of words cannot exhaust the
    // stack. It takes time linear in the words, times n squared for each parent link.
    const std::size_t size = parents.size();
    std::vector<std::vector<std::size_t>> children(size + 1);
    // Words whose parent is 0 or lies outside the sentence are nobody's child. They can still top
    // subtrees of their own.
    for (std::size_t i = 1; i <= size; ++i)
        if (parents[i - 1] >= 1 && parents[i - 1] <= size) children[parents[i - 1]].push_back(i);
    // tops[v][k] is the number of connected subtrees of k words whose highest word is v. Index 0
    // stays 0, and sizes above n are not kept because they cannot be part of a result.
    std::vector<std::vector<double>> tops(size + 1, std::vector<double>(n + 1, 0));
    // done[p] counts the children of p already finished. A word enters the queue when its last
    // child is done, so its children's rows in tops are final when it is read. A word that is its
    // own parent is its own child and waits forever, which is how loops drop out.
    std::vector<std::size_t> done(size + 1, 0), queue;
    for (std::size_t i = 1; i <= size; ++i)
        if (children[i].empty()) queue.push_back(i);
    double total = 0;
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::size_t v = queue[q];
        std::vector<double>& f = tops[v];
        // The word alone, the one subtree of size 1 that it tops.
        f[1] = 1;
        for (std::size_t c : children[v]) {
            // The copy stands for leaving child c out; the loops add the ways to take b words from
            // c beside a words already chosen. They read f and write joined, so c is used at most
            // once. A word with two leaf children goes from {1} to {1, 1} to {1, 2, 1} for sizes 1
            // to 3: two pairs and one triple.
            std::vector<double> joined = f;
            for (unsigned a = 1; a <= n; ++a)
                for (unsigned b = 1; a + b <= n; ++b) joined[a + b] += f[a] * tops[c][b];
            f = joined;
        }
        // A connected subtree has exactly one highest word, so adding over the tops counts it
        // once.
        total += f[n];
        const unsigned p = parents[v - 1];
        // The range test must stay the same as the one that filled children, or done would not
        // reach the number of children. It also comes before the increment, which keeps the index
        // inside done.
        if (p >= 1 && p <= size && ++done[p] == children[p].size()) queue.push_back(p);
    }
    return total;
}

// Splits at tabs and keeps empty fields, so the field count is the number of tabs plus one: "a",
// tab, tab, "b" gives three fields and an empty line gives one empty field.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Opened in binary so that carriage returns and line feeds arrive as written. A file that cannot
// be opened reads as an empty string, which the callers' checks have to catch.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "prefix" on the first line that starts with it, or -1.
long long value_after(const std::string& text, const std::string& prefix) {
    // std::stoll takes the leading number and ignores what follows it, but throws when no number
    // comes after the prefix. The counts looked up here are not negative, so -1 can only mean a
    // missing line.
    for (const std::string& line : dgx_fuzz::lines_of(text))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stoll(line.substr(prefix.size()));
    return -1;
}

}  // namespace

// Every rated row as its members ("lemma/tag/parent/label") and cells.
struct Rows final : dgx::RowObserver {
    Rows(const dgx::StringStores& strings, const dgx::NGramLayout& layout) : _strings(strings), _layout(layout) {}
    void row(const dgx::NGram& ngram, const dgx::EvaluationTables& tables, const std::vector<double>&) override {
        Row r;
        for (std::size_t k = 0; k < ngram.members_count(); ++k) {
            const dgx::NGram::Member& m = ngram.member(k, _layout);
            r.members.push_back({_strings.lemmas.get(ngram.lemma(k, _layout)), _strings.tags.get(ngram.tag(k, _layout)),
                                 m.parent_position, dgx::dependency2cstring(m.dependency_code)});
        }
        r.cells = tables.frequencies();
        rows.push_back(std::move(r));
    }
    struct Member {
        std::string lemma, tag;
        unsigned parent;
        std::string label;
    };
    struct Row {
        std::vector<Member> members;
        std::vector<std::uint64_t> cells;
        bool operator==(const Row& o) const {
            if (cells != o.cells || members.size() != o.members.size()) return false;
            for (std::size_t k = 0; k < members.size(); ++k)
                if (members[k].lemma != o.members[k].lemma || members[k].tag != o.members[k].tag ||
                    members[k].parent != o.members[k].parent || members[k].label != o.members[k].label)
                    return false;
            return true;
        }
    };
    std::vector<Row> rows;

private:
    const dgx::StringStores& _strings;
    dgx::NGramLayout _layout;
};

// The selections the harness tries, and what each says of a row, written from the options' rules.
void check_selections(const dgx::RunState& run, const dgx::Settings& settings) {
    Rows all(run.strings, run.ngrams.layout());
    dgx::RowObserver* const every[] = {&all};
    dgx::rate_rows(run.ngrams, settings.rating, every);
    auto label_in = [](const std::string& label, std::initializer_list<const char*> bases) {
        for (const std::string base : bases)
            if (label == base || label == base + "_Ap" || label == base + "_Co" || label == base + "_Pa") return true;
        return false;
    };
    struct Choice {
        dgx::SelectionOptions options;
        std::function<bool(const Rows::Row&)> keeps;
    };
    const Choice choices[] = {
        {{{"Atr", "Obj_Co"}, {}, {}, {}, {}, {}},
         [&](const Rows::Row& r) {
             for (const auto& m : r.members)
                 if (m.parent != 0 && !label_in(m.label, {"Atr"}) && m.label != "Obj_Co") return false;
             return true;
         }},
        {{{}, {"N"}, {"-"}, {"a", "b,c"}, {}, {}},
         [](const Rows::Row& r) {
             bool lemma = false;
             for (const auto& m : r.members) {
                 if (m.parent == 0 ? m.tag.empty() || m.tag[0] != 'N' : m.tag.empty()) return false;
                 lemma |= m.lemma == "a" || m.lemma == "b,c";
             }
             return lemma;
         }},
    };
    for (const Choice& choice : choices) {
        const dgx::RowSelection selection(choice.options, settings.counting.read, run.strings, run.ngrams.layout());
        Rows chosen(run.strings, run.ngrams.layout());
        dgx::RowObserver* const one[] = {&chosen};
        dgx::rate_rows(run.ngrams, settings.rating, one, &selection);
        std::vector<Rows::Row> expected;
        for (const Rows::Row& r : all.rows)
            if (choice.keeps(r)) expected.push_back(r);
        DGX_FUZZ_CHECK(chosen.rows == expected, "a selection keeps the rated rows it names, unchanged and in order");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const std::uint8_t store = bytes.next();
    unsigned n = 2 + (store & 0x0f) % 6;
    const std::uint8_t a = bytes.next();
    const std::uint8_t b = bytes.next();
    const std::string datafile = bytes.rest();
    // bytes that begin like a compressed file are read through a decompressor, which the
    // survey below does not model (fuzz/compressed_fuzz.cpp covers that path)
    if (dgx::sniff_compression(datafile) != dgx::Compression::none) return -1;
    // bytes that begin with the count-file magic are a count file to the datafile loop
    const bool count_file = datafile.size() >= sizeof dgx::count_file::magic &&
                            std::memcmp(datafile.data(), dgx::count_file::magic, sizeof dgx::count_file::magic) == 0;

    const char* mask = masks[a & 7];
    const unsigned context = (a >> 3) & 3;  // none, sentences, words, sentences with radius 0
    const unsigned radius = (a >> 5) & 3;
    const bool filter = (a & 0x80) != 0;
    const bool small_stores = (b & 1) != 0;
    const bool context_filter = (b & 2) != 0;
    const bool sort = (b & 4) != 0;
    const unsigned sieves = (b >> 3) & 3;
    static const char* const precisions[] = {"1", "2", "3", "6", "10", "17", "60", "2147483647"};
    const char* precision = precisions[b >> 5];
    // the store's bucket fill (2 to this power) and crop ratio: small ones grow the tables often
    static const char* const buckets[] = {nullptr, "0", "1", "2"};
    static const char* const crops[] = {nullptr, "0", "1", "3"};
    const char* bucket = buckets[(store >> 4) & 3];
    const char* crop = crops[store >> 6];
    const unsigned long longest = small_stores ? 12 : 65535;
    const unsigned long lemma_limit = small_stores ? 30 : dgx::StringStores::lemmas_limit;
    const unsigned long tag_limit = small_stores ? 8 : 255;
    const dgx::StringStores::Limits limits{longest, lemma_limit, tag_limit};

    dgx::Settings reading;
    reading.counting.n = 2;
    if (mask != nullptr) reading.counting.read.morphologic_tag_mask = mask;
    const Survey expected = survey(datafile, reading, limits);
    // keep every input quick: fewer words per N-gram when there are too many N-grams
    const double window = context != 0 ? 1.0 + static_cast<double>(expected.words) : 1.0;
    double ngrams = 0;
    for (;; --n) {
        ngrams = 0;
        for (const auto& sentence : expected.parents) ngrams += subtrees(sentence, n);
        if (n == 2 || ngrams * (1u << n) * window <= work_budget) break;
    }
    if (ngrams * (1u << n) * window > 50 * work_budget) return -1;

    const fs::path dir = dgx_fuzz::scratch();
    dgx_fuzz::write_file(dir / "data.dep", datafile);
    dgx_fuzz::write_file(dir / "list.txt", "data.dep\n");
    std::string all = "-", first = "N";
    for (unsigned i = 1; i < n; ++i) all += " -", first += " -";
    dgx_fuzz::write_file(dir / "rules.txt", first + "\n" + all + " -\n\n" + all + "\r\n" + all + "\n");
    dgx_fuzz::write_file(dir / "context-rules.txt", "N-\n-V\n\n*\n");

    const std::string s = dir.string() + "/";
    std::vector<std::string> args = {
        "depgram",     "-i", s + "list.txt",  "-d", s,        "-n", std::to_string(n), "-o",
        s + "out.txt", "-s", s + "stats.txt", "-p", precision};
    if (mask != nullptr) args.insert(args.end(), {"-m", mask});
    if (filter) args.insert(args.end(), {"-f", s + "rules.txt", "-fs", s + "filter-stats.txt"});
    if (context != 0) {
        args.insert(args.end(), {"-c", s + "contexts.txt"});
        if (context == 1) args.insert(args.end(), {"-cs", std::to_string(radius % 3)});
        if (context == 2) args.insert(args.end(), {"-cw", std::to_string(1 + radius * 7)});
        if (context_filter) args.insert(args.end(), {"-cf", s + "context-rules.txt"});
    }
    if (sort) args.insert(args.end(), {"-xs", "1"});
    if (bucket != nullptr) args.insert(args.end(), {"-xb", bucket});
    if (crop != nullptr) args.insert(args.end(), {"-xc", crop});
    if (sieves == 1) args.insert(args.end(), {"-tf", "2"});
    if (sieves == 2) args.insert(args.end(), {"-tc", "1", "-tl", "0.5", "-ta"});
    if (sieves == 3) args.insert(args.end(), {"-te", "0.5", "-tz", "1", "-to"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());

    // a run's steps, up to where it would end
    dgx::ParamsResult params = dgx::parse_params(static_cast<int>(argv.size()), argv.data());
    DGX_FUZZ_CHECK(params.ok(), "the harness's options are valid: " + params.error);
    dgx::Settings& settings = params.settings;
    dgx::Datafiles datafiles;
    try {
        dgx::startup_init(settings);
        datafiles = dgx::read_and_check_input_datafiles(settings);
    } catch (const dgx::Failure& failure) {
        dgx_fuzz::fail(std::string("the rule files and the datafile are there: ") + failure.what());
    }
    std::vector<std::string>& files = datafiles.paths;
    const std::size_t total = datafiles.total;
    DGX_FUZZ_CHECK(total == datafile.size(), "the size total is the datafile's size");
    std::ofstream out(dir / "out.txt"), stats(dir / "stats.txt"), filter_stats, contexts;
    if (filter) filter_stats.open(dir / "filter-stats.txt");
    if (context != 0) contexts.open(dir / "contexts.txt");
    dgx_fuzz::quiet().take();
    dgx::RunState run(settings, limits);
    try {
        dgx::process(settings, run, files, total);
    } catch (const dgx::Failure& e) {
        const std::string text = e.what();
        if (count_file) {
            // a merge that fails ends the run (status 1) before any output is written
            DGX_FUZZ_CHECK(text.rfind("Count file: " + files[0] + " cannot be merged (", 0) == 0,
                           "a datafile with the count-file magic is refused as a count file: " + text);
            out.close();
            stats.close();
            filter_stats.close();
            contexts.close();
            // (the files this input's options did not open may be an earlier input's)
            std::vector<std::string> opened = {"out.txt", "stats.txt"};
            if (filter) opened.push_back("filter-stats.txt");
            if (context != 0) opened.push_back("contexts.txt");
            for (const std::string& name : opened)
                DGX_FUZZ_CHECK(fs::file_size(dir / name) == 0, "a refused count file leaves " + name + " empty");
            return 0;
        }
        DGX_FUZZ_CHECK(expected.overflow, "a fatal error without a full store: " + text);
        // the harness's runs keep narrow members: the messages name the wide layout
        const std::string lemmas_full =
            "Number of unique strings in lemmas store has overflowen numeric index type range!\nAt most " +
            std::to_string(limits.lemmas - 1) + " distinct lemmas fit: --wide keeps up to 4294967294.";
        const std::string tags_full =
            "Number of unique strings in morphologic tags store has overflowen numeric index type range!\nAt most " +
            std::to_string(limits.tags - 1) +
            " distinct tags fit: keep fewer tag positions with -m, or count UPOS tags with --tag=upos.\n"
            "Or keep up to 65534 distinct tags with --wide.";
        DGX_FUZZ_CHECK(text == lemmas_full || text == tags_full, text);
        return 0;
    }
    DGX_FUZZ_CHECK(!count_file, "a datafile with the count-file magic is not read as a datafile");
    DGX_FUZZ_CHECK(!expected.overflow, "the run read what overflowed a store before");
    dgx::write_stats(stats, run.overall_stats, run.morphologic_filter, run.strings.lemmas.size(),
                     run.strings.tags.size(), run.ngrams);
    if (filter)
        dgx::write_morphologic_filter_stats(filter_stats, run.morphologic_filter_file_stats, run.morphologic_filter,
                                            settings.counting.n);
    dgx::write(out, run.ngrams, run.strings, settings.rating, settings.output.precision);
    if (context != 0) dgx::write_contexts(contexts, run.ngrams, run.strings);
    check_selections(run, settings);
    out.close();
    stats.close();
    filter_stats.close();
    contexts.close();
    DGX_FUZZ_CHECK(!out.fail() && !stats.fail(), "the output files are written");
    const std::string warnings = dgx_fuzz::quiet().take();
    for (const std::string& line : dgx_fuzz::lines_of(warnings))
        DGX_FUZZ_CHECK(
            line.compare(0, 9, "WARNING: ") == 0 && line.size() > 12 && line.compare(line.size() - 3, 3, "...") == 0,
            "a warning: " + line);

    // the statistics file against the survey
    const std::string stats_text = read(dir / "stats.txt");
    const std::string grams = "# of " + std::to_string(n) + "-grams ";
    const long long extracted = value_after(stats_text, grams + "extracted: ");
    DGX_FUZZ_CHECK(value_after(stats_text, "# of words: ") == static_cast<long long>(expected.words), "words");
    DGX_FUZZ_CHECK(value_after(stats_text, "# of sentences: ") == static_cast<long long>(expected.sentences),
                   "sentences");
    DGX_FUZZ_CHECK(extracted == static_cast<long long>(ngrams),
                   "N-grams extracted " + std::to_string(extracted) + ", connected subtrees " + std::to_string(ngrams));
    if (run.morphologic_filter.is_on())
        DGX_FUZZ_CHECK(
            value_after(stats_text, grams + "passed: ") + value_after(stats_text, grams + "filtered: ") == extracted,
            "extracted = passed + filtered");
    const unsigned full = (1u << n) - 1;
    const long long stored =
        value_after(stats_text, "# of unique " + std::to_string(n) + "-grams of type " + std::to_string(full) + ": ");
    DGX_FUZZ_CHECK(stored >= 0 && stored <= extracted, "distinct full N-grams");

    // the output datafile: blocks of n member lines, the cells, the values and an empty line
    const std::vector<std::string> lines = dgx_fuzz::lines_of(read(dir / "out.txt"));
    DGX_FUZZ_CHECK(!lines.empty() && lines.back().empty() && (lines.size() - 1) % (n + 3) == 0,
                   "the output datafile is made of whole blocks and ends with an empty line");
    const std::size_t blocks = (lines.size() - 1) / (n + 3);
    if (sieves == 0) DGX_FUZZ_CHECK(blocks == static_cast<std::size_t>(stored), "every N-gram is written");
    DGX_FUZZ_CHECK(blocks <= static_cast<std::size_t>(stored), "no N-gram is written twice");
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t base = k * (n + 3);
        for (unsigned i = 0; i < n; ++i) {
            const std::vector<std::string> member = fields_of(lines[base + i]);
            DGX_FUZZ_CHECK(member.size() == 5 && member[0] == std::to_string(i + 1), "member line " + lines[base + i]);
        }
        const std::vector<std::string> cells = fields_of(lines[base + n]);
        DGX_FUZZ_CHECK(cells.size() == full + 1, "one cell per type");
        std::uint64_t sum = 0;
        for (const std::string& cell : cells) sum += std::stoull(cell);
        // the cells split the occurrences of all N-grams (modulo 2^64: filtered sub-N-grams can
        // make single cells negative)
        DGX_FUZZ_CHECK(sum == static_cast<std::uint64_t>(extracted), "the cells sum to the N-grams extracted");
        DGX_FUZZ_CHECK(fields_of(lines[base + n + 1]).size() == (n == 2 ? 6u : 2u), "one value per measure");
        DGX_FUZZ_CHECK(lines[base + n + 2].empty(), "an empty line ends a block");
    }
    if (context != 0) {
        const std::string text = read(dir / "contexts.txt");
        DGX_FUZZ_CHECK(!text.empty() && text.back() == '\n', "the context file ends with a line feed");
        // each run of context lines (lemma, tag, count) is a list, highest count first
        unsigned long previous = ULONG_MAX;
        for (const std::string& line : dgx_fuzz::lines_of(text)) {
            const std::vector<std::string> fields = fields_of(line);
            if (fields.size() != 3) {
                previous = ULONG_MAX;
                continue;
            }
            const unsigned long count = std::stoul(fields[2]);
            DGX_FUZZ_CHECK(count >= 1 && count <= previous, "a context list in count order: " + line);
            previous = count;
        }
    }
    return 0;
}
