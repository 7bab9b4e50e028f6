// Reading in chunks on several threads: every file and message as one reader gives them, with
// chunks cut at every sentence and at larger sizes, over the fixtures with each option group,
// hostile datafiles (fields across line feeds, warnings naming lines), compressed input and
// failures decided by the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/params.h"
#include "read/datafile_chunks.h"
#include "run/run.h"
#include "support/capture_stderr.h"
#include "support/library_run.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace dgx {
namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

const fs::path data = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data";

// Sets the chunk size while in scope.
class ChunkSize {
public:
    explicit ChunkSize(std::size_t bytes) { set_chunk_bytes(bytes); }
    ~ChunkSize() { set_chunk_bytes(0); }
    ChunkSize(const ChunkSize&) = delete;
    ChunkSize& operator=(const ChunkSize&) = delete;
};

using dgx_test::expect_same_outcome;
using dgx_test::run_library;
using dgx_test::RunOutcome;

// A six-column datafile whose faults the reader warns about by line: a short line taking its
// fields across the blank line after it, an order mismatch, a parent out of range, a line of
// too few fields at the very end.
const char* const hostile_text =
    "1\ta\ta\tNN\t2\tAtr\n2\tb\tb\tVB\t0\tPred\n\n"
    "1\tc\tc\tNN\t2\n\n2\td\td\tVB\t0\tPred\n3\te\te\tNN\t2\tObj\n\n"
    "1\tf\tf\tNN\t0\tPred\n3\tg\tg\tNN\t1\tAtr\n\n"
    "1\th\th\tNN\t2\tAtr\n2\ti\ti\tVB\t0\tPred\n\n"
    "1\tj\tj\tNN\t5\tAtr\n2\tk\tk\tVB\t0\tPred\n\n"
    "1 l l NN 2 Atr\n2 m m VB 0 Pred\n\n\n\n"
    "1\tn\tn\tNN\t2\tAtr\n2\to\to\tVB\t0\tPred\n3\tp\tp\tAA\t2\tAtr\n\n"
    "1\tq\tq\tNN\t0\n";

std::string _treebank(const char* name) { return (data / "treebank" / name).string(); }
std::string _conllu() { return (data / "conllu" / "en_ewt-dev-41-80.conllu").string(); }

struct Case {
    std::string name;
    std::vector<std::string> datafiles;  // paths (copied into the case's folder), or names of files there
    std::vector<std::string> args;
    int status = 0;  // of every run
};

// Every case, on 1 thread with one chunk per datafile against 2 to 8 threads with chunks of
// every sentence and of a few hundred bytes.
void _check(const std::vector<Case>& cases, const std::vector<std::size_t>& chunk_sizes,
            const std::vector<unsigned>& thread_counts) {
    for (const Case& c : cases) {
        std::optional<RunOutcome> single;
        auto one_run = [&](unsigned threads) {
            TempDir dir;
            dir.write("hostile.dep", hostile_text);
            dir.write("rules3.txt", "- N- V-\nN- - V-\nN- R- -\n");
            std::string list;
            for (const std::string& file : c.datafiles) {
                const fs::path path(file);
                if (path.is_absolute()) fs::copy_file(path, dir / path.filename(), fs::copy_options::skip_existing);
                list += path.filename().string() + "\n";
            }
            dir.write("list.txt", list);
            if (std::find(c.datafiles.begin(), c.datafiles.end(), "padded.dep") != c.datafiles.end()) {
                // blanks after every sentence's last field, and lines of one field each, whose
                // fields run across six blank lines: chunks end inside sentences again and again
                std::string text;
                for (int s = 0; s < 40; ++s) {
                    text += "1\tf\tl" + std::to_string(s % 7) + "\tN\t2\tAtr\n2\tg\tg" + std::to_string(s % 5) +
                            "\tV\t0\tPred  \n\n" + (s % 9 == 4 ? "2\tx\tx\tN\t0\tPred\n\n" : "");
                    if (s == 20)
                        for (int k = 0; k < 30; ++k) text += "1\n\n";
                }
                dir.write("padded.dep", text);
            }
            if (std::find(c.datafiles.begin(), c.datafiles.end(), "crlf.conllu") != c.datafiles.end()) {
                std::string text;
                for (const char ch : dgx_test::read_file(_conllu())) {
                    if (ch == '\n') text += '\r';
                    text += ch;
                }
                dir.write("crlf.conllu", text);
            }
            if (std::find(c.datafiles.begin(), c.datafiles.end(), "hostile.dep.gz") != c.datafiles.end()) {
                const std::string gzip =
                    "gzip -c " + (dir / "hostile.dep").string() + " > " + (dir / "hostile.dep.gz").string();
                EXPECT_EQ(std::system(gzip.c_str()), 0);
            }
            std::vector<std::string> args = {"-i", (dir / "list.txt").string(), "-d", dir.path().string() + "/"};
            // output and rule files in the case's folder
            for (const std::string& arg : c.args) {
                const std::size_t value = arg.find("=out");
                if (value != std::string::npos)
                    args.push_back(arg.substr(0, value + 1) + (dir / arg.substr(value + 1)).string());
                else
                    args.push_back(arg.rfind("out", 0) == 0 || arg == "rules3.txt" ? (dir / arg).string() : arg);
            }
            args.push_back("--threads=" + std::to_string(threads));
            RunOutcome outcome = run_library(dir, args);
            // the folder differs from run to run
            for (std::string* text : {&outcome.out, &outcome.err}) {
                const std::string folder = dir.path().string();
                for (std::size_t at = text->find(folder); at != std::string::npos; at = text->find(folder, at))
                    text->replace(at, folder.size(), "DIR");
            }
            for (auto& file : outcome.files) {
                const std::string folder = dir.path().string();
                for (std::size_t at = file.second.find(folder); at != std::string::npos;
                     at = file.second.find(folder, at))
                    file.second.replace(at, folder.size(), "DIR");
            }
            return outcome;
        };
        single = one_run(1);
        EXPECT_EQ(single->status, c.status) << c.name << "\n" << single->err;
        EXPECT_FALSE(single->files.empty()) << c.name;
        for (const std::size_t size : chunk_sizes) {
            const ChunkSize chunks(size);
            for (const unsigned threads : thread_counts)
                expect_same_outcome(one_run(threads), *single,
                             c.name + ", chunks of " + std::to_string(size) + " bytes, " + std::to_string(threads) +
                                 " threads");
        }
    }
}


TEST(ChunkExtraction, SixColumnOptionGroupsAsOneReader) {
    const std::vector<std::string> treebank = {_treebank("cac-dev-151-250.dep"), _treebank("cltt-train-1-100.dep")};
    const std::vector<Case> cases = {
        {"pairs with statistics", treebank, {"-n", "2", "-m", "**", "-o", "out.txt", "-s", "out-stats.txt"}},
        {"n = 3 with N-gram filter",
         treebank,
         {"-n", "3", "-m", "**", "-f", "rules3.txt", "-fs", "out-fstats.txt", "-o", "out.txt", "-s", "out-stats.txt"}},
        {"tree order and examples",
         treebank,
         {"-n", "3", "--order=tree", "--examples=out-examples.tsv", "--tsv=out-table.tsv"}},
        {"examples of a selected lemma",
         treebank,
         {"-n", "2", "--lemma=být", "--examples=out-examples.tsv", "--tsv=out-table.tsv"}},
        {"table and sieves", treebank, {"-n", "2", "--tsv=out-table.tsv", "--sort=ll", "--top=30", "-tf", "2"}},
    };
    std::vector<Case> all = cases;
    // the 32-bit build has no wide layout
    if (wide_members_supported)
        all.push_back({"wide layout with selection", treebank, {"-n", "2", "--wide", "--lemma=být", "-o", "out.txt"}});
    _check(all, {1, 700}, {2, 5});
}

TEST(ChunkExtraction, ConlluAsOneReader) {
    const std::vector<Case> cases = {
        {"selections and examples",
         {_conllu()},
         {"-n", "3", "--tag=upos", "--rel=nsubj,obj,det", "--head-tag=VERB,NOUN", "-o", "out.txt", "-s",
          "out-stats.txt", "--examples=out-examples.tsv", "--tsv=out-table.tsv"}},
        {"hostile fields", {(data / "hostile" / "table-fields.conllu").string()}, {"-n", "2", "-o", "out.txt"}},
        {"carriage returns", {"crlf.conllu"}, {"-n", "2", "-o", "out.txt", "--examples=out-examples.tsv"}},
    };
    _check(cases, {1, 900}, {2, 8});
}

TEST(ChunkExtraction, HostileDatafilesWarnAtTheSameLines) {
    std::vector<std::string> hostile;
    for (const char* name : {"beyond-32-bits.dep", "blank-after-label.dep", "crlf.dep", "cut-lemmas.dep",
                             "cut-word-line.dep", "high-and-nul-bytes.dep", "letters-and-signs.dep",
                             "mutual-parents.dep", "no-final-line-feed.dep", "own-parent.dep",
                             "parents-out-of-range.dep", "trailing-blanks.dep"})
        hostile.push_back((data / "hostile" / name).string());
    hostile.push_back("hostile.dep");
    const std::vector<Case> cases = {
        {"hostile fixtures", hostile, {"-n", "2", "-o", "out.txt", "-s", "out-stats.txt"}},
        {"fields across line feeds, compressed too",
         {"hostile.dep", "hostile.dep.gz"},
         {"-n", "2", "-o", "out.txt", "-s", "out-stats.txt", "--examples=out-examples.tsv"}},
        {"strict ends at the first warning", {"hostile.dep"}, {"-n", "2", "-o", "out.txt", "--strict"}, 1},
        {"no chunk ends between sentences",
         {"padded.dep", "hostile.dep"},
         {"-n", "2", "-o", "out.txt", "-s", "out-stats.txt", "--examples=out-examples.tsv"}},
        {"no chunk ends between sentences, strict", {"padded.dep"}, {"-n", "2", "-o", "out.txt", "--strict"}, 1},
    };
    _check(cases, {1, 2, 40, 100}, {2, 3, 4, 6, 7, 8});
}

TEST(ChunkExtraction, ContextRunsAsOneReader) {
    const std::vector<std::string> treebank = {_treebank("cac-dev-151-250.dep")};
    const std::vector<Case> cases = {
        {"two sentences around", treebank, {"-n", "2", "-o", "out.txt", "-c", "out-contexts.txt", "-cs", "2"}},
        {"fifty words around", treebank, {"-n", "2", "-o", "out.txt", "-c", "out-contexts.txt", "-cw", "50"}},
    };
    _check(cases, {1}, {2, 4});
}

// A list of many small datafiles, read ahead of one another on the same workers: each one's
// warnings, "Finished processing" line and statistics in its turn, among empty ones, one whose
// last line lacks its line feed, a CoNLL-U one, a compressed one and hostile ones.
TEST(ChunkExtraction, ManySmallDatafilesAsOneReader) {
    TempDir source;
    const std::string text = dgx_test::read_file(_treebank("cac-dev-151-250.dep"));
    std::vector<std::string> parts;
    std::size_t begin = 0;
    std::size_t at = 0;
    int sentences = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\n\n", at);
        at = end == std::string::npos ? text.size() : end + 2;
        // a few sentences each, more in every third part
        if (++sentences == (parts.size() % 3 == 2 ? 9 : 3) || at == text.size()) {
            parts.push_back(text.substr(begin, at - begin));
            begin = at;
            sentences = 0;
        }
    }
    ASSERT_GT(parts.size(), 10u);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        // the fourth part's last line has no line feed, nor blank line after it
        if (i == 3)
            while (!part.empty() && part.back() == '\n') part.pop_back();
        files.push_back(source.write("part" + std::to_string(i) + ".dep", part).string());
        if (i == 2) files.push_back(source.write("empty.dep", "").string());
        if (i == 5) files.push_back(_conllu());
        if (i == 6) files.push_back("hostile.dep");
        if (i == 7) files.push_back("hostile.dep.gz");
        if (i == 8) files.push_back(source.write("blank-lines.dep", "\n\n\n").string());
    }
    files.push_back(source.write("empty-last.dep", "").string());
    const std::vector<Case> cases = {
        {"small datafiles", files, {"-n", "2", "-o", "out.txt", "-s", "out-stats.txt", "--examples=out-examples.tsv"}},
        {"small datafiles, n = 3 with N-gram filter",
         files,
         {"-n", "3", "-m", "**", "-f", "rules3.txt", "-fs", "out-fstats.txt", "-o", "out.txt", "-s", "out-stats.txt"}},
        {"small datafiles, strict", files, {"-n", "2", "-o", "out.txt", "--strict"}, 1},
    };
    _check(cases, {1, 300, 100000}, {2, 3, 8});
}

// Count files are the 64-bit build's.
#if UINTPTR_MAX > 0xFFFFFFFFu
// Count files among the datafiles: the strings a merge brought in come before those of the
// datafiles read in chunks after it, as on one thread.
TEST(ChunkExtraction, DatafilesAfterACountFileAsOneReader) {
    TempDir counts;
    fs::copy_file(_treebank("cltt-train-1-100.dep"), counts / "cltt.dep");
    counts.write("list.txt", "cltt.dep\n");
    const RunOutcome saved = run_library(counts, {"-i", (counts / "list.txt").string(), "-d", counts.path().string() + "/", "-n",
                                        "3", "--save-counts", (counts / "cltt.counts").string(), "-o",
                                        (counts / "out.txt").string()});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::vector<Case> cases = {
        {"a count file, then datafiles",
         {(counts / "cltt.counts").string(), _treebank("cac-dev-151-250.dep"), _treebank("cac-test-1-150.dep")},
         {"-n", "3", "-o", "out.txt", "-s", "out-stats.txt", "--tsv=out-table.tsv"}},
    };
    _check(cases, {1, 3000}, {2, 4});
}
#endif

// The lemma store's limit met inside a chunk that is not the first: the same message, after the
// same warnings and progress.
TEST(ChunkExtraction, StoreLimitEndsWhereOneReaderEnds) {
    std::string text;
    for (int s = 0; s < 300; ++s) {
        text += "1\tf\tl" + std::to_string(s * 2) + "\tN\t2\tAtr\n2\tf\tl" + std::to_string(s * 2 + 1) +
                "\tV\t0\tPred\n\n";
        if (s % 50 == 7) text += "1\tx\tx\tN\t3\tAtr\n\n";
    }
    TempDir source;
    const std::string path = source.write("many.dep", text).string();
    const std::vector<Case> cases = {
        {"warnings among many lemmas", {path}, {"-n", "2", "-m", "*", "-o", "out.txt"}},
    };
    // the narrow tag store's limit, met by 300 distinct tags kept whole by the mask
    std::string tags;
    for (int s = 0; s < 300; ++s)
        tags += "1\tf\tf\tT" + std::to_string(s) + "\t2\tAtr\n2\tg\tg\tV\t0\tPred\n\n";
    const std::string tag_path = source.write("tags.dep", tags).string();
    const std::vector<Case> tag_cases = {
        {"tag store full", {tag_path}, {"-n", "2", "-m", "****", "-o", "out.txt"}, 1},
    };
    _check(cases, {1, 500}, {2, 4});
    _check(tag_cases, {1, 300}, {2, 4});
}

}  // namespace
}  // namespace dgx
