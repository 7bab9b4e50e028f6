// Merging count files on threads, their full N-grams parsed in pieces: every file and message as
// one thread gives them, with pieces of every record and larger, and a damaged or cut record in
// a later piece ending the run as on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/params.h"
#include "run/count_file.h"
#include "run/run.h"
#include "support/capture_stderr.h"
#include "support/library_run.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace dgx {
namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu

namespace fs = std::filesystem;
using dgx_test::TempDir;

const fs::path treebank = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";

// Sets the records of a piece while in scope.
class PieceRecords {
public:
    explicit PieceRecords(std::size_t records) { set_piece_records(records); }
    ~PieceRecords() { set_piece_records(0); }
    PieceRecords(const PieceRecords&) = delete;
    PieceRecords& operator=(const PieceRecords&) = delete;
};

using dgx_test::expect_same_outcome;
using dgx_test::run_library;
using dgx_test::RunOutcome;

// Saves the counts of the datafiles into dir/name with the options, on one thread.
void _save(const TempDir& dir, const std::vector<std::string>& options, const std::vector<std::string>& datafiles,
           const std::string& name) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "/dev/null", "--save-counts", (dir / name).string()});
    args.insert(args.end(), datafiles.begin(), datafiles.end());
    const RunOutcome saved = run_library(dir, args);
    ASSERT_EQ(saved.status, 0) << saved.err;
}

// The merging run's arguments: the list, the outputs, the thread count.
std::vector<std::string> _merge_args(const TempDir& dir, const std::vector<std::string>& options,
                                     const std::vector<std::string>& list, unsigned threads) {
    std::vector<std::string> args = options;
    for (const std::string& path : list)
        args.push_back(path.find('/') == std::string::npos ? (dir / path).string() : path);
    args.insert(args.end(), {"-o", (dir / "out.txt").string(), "-s", (dir / "out-stats.txt").string(),
                             "--threads=" + std::to_string(threads)});
    return args;
}

struct MergeCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> list;  // "A.counts" and "B.counts" stand for the counts of a and b
};

// Pieces of one record, of a few and of the default size, on three to eight threads, against
// one thread; and one thread against the run over the datafiles the count files stand for.
TEST(CountFilePieces, MergesAsOnOneThreadAtEveryPieceSize) {
    const std::string a = (treebank / "cac-dev-151-250.dep").string();
    const std::string b = (treebank / "cltt-train-1-100.dep").string();
    const std::string c = (treebank / "cac-test-1-150.dep").string();
    std::vector<MergeCase> cases = {
        {"n=2, count files alone", {"-n", "2", "-m", "**"}, {"A.counts", "B.counts"}},
        // rejected records travel with their verdict
        {"n=3, N-gram filter, among datafiles", {"-n", "3", "-m", "**", "-f", "RULES"}, {c, "A.counts", "B.counts"}},
        {"n=4, a datafile between", {"-n", "4", "-m", "*"}, {"A.counts", c, "B.counts"}},
        {"table and examples", {"-n", "2", "-m", "*", "--tsv=TABLE", "--examples=EXAMPLES"}, {"A.counts", "B.counts"}},
    };
    if (wide_members_supported) cases.push_back({"wide", {"--wide", "-n", "2", "-m", "**"}, {"A.counts", "B.counts"}});
    for (const MergeCase& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const std::string rules = dir.write("rules.txt", "- N- V-\nN- - V-\nN- R- -\n").string();
        std::vector<std::string> options;
        for (const std::string& option : k.options) {
            if (option == "RULES")
                options.push_back(rules);
            else if (option == "--tsv=TABLE")
                options.push_back("--tsv=" + (dir / "out.tsv").string());
            else if (option == "--examples=EXAMPLES")
                options.push_back("--examples=" + (dir / "out-examples.tsv").string());
            else
                options.push_back(option);
        }
        _save(dir, options, {a}, "A.counts");
        _save(dir, options, {b}, "B.counts");

        std::vector<std::string> plain;
        for (const std::string& path : k.list) plain.push_back(path == "A.counts" ? a : path == "B.counts" ? b : path);
        const RunOutcome datafiles = run_library(dir, _merge_args(dir, options, plain, 1));
        ASSERT_EQ(datafiles.status, 0) << datafiles.err;
        const RunOutcome single = run_library(dir, _merge_args(dir, options, k.list, 1));
        ASSERT_EQ(single.status, 0) << single.err;
        ASSERT_FALSE(single.files.empty());
        // the files of the count files' run are those of the datafiles' run but the statistics,
        // which name the count files
        ASSERT_EQ(single.files.size(), datafiles.files.size());
        for (std::size_t i = 0; i < single.files.size(); ++i) {
            if (single.files[i].first != "out-stats.txt") {
                EXPECT_TRUE(single.files[i].second == datafiles.files[i].second) << single.files[i].first;
            }
        }
        for (const std::size_t records : {1u, 2u, 5u, 0u}) {
            const PieceRecords pieces(records);
            for (const unsigned threads : {3u, 8u})
                expect_same_outcome(run_library(dir, _merge_args(dir, options, k.list, threads)), single,
                             std::string(k.name) + ", pieces of " + std::to_string(records) + " records, " +
                                 std::to_string(threads) + " threads");
        }
    }
}

// Where a count file's records begin: after its start, strings, header, datafiles and filter
// statistics, read as the writer lays them out.
std::size_t _record_section(const std::string& bytes) {
    std::size_t at = sizeof count_file::magic + 4;
    auto varint = [&] {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes.at(at++));
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
    };
    auto text = [&] { at += varint(); };
    text();  // the program's version
    text();  // the counting settings
    for (int store = 0; store < 2; ++store)
        for (std::uint64_t s = varint(); s > 0; --s) text();
    varint();  // the header's count
    for (std::uint64_t d = varint(); d > 0; --d) {
        text();
        for (int value = 0; value < 5; ++value) varint();
    }
    const std::uint64_t rules = varint();
    for (std::uint64_t r = 0; r < rules; ++r) varint();
    for (std::uint64_t f = varint(); f > 0; --f) {
        text();
        for (std::uint64_t r = 0; r < rules; ++r) varint();
    }
    return at;
}

// A record damaged in the second piece of four records, or the file cut there: the message and
// status of one thread, the outputs empty.
TEST(CountFilePieces, DamageInALaterPieceEndsTheRunAsOnOneThread) {
    TempDir dir;
    const std::vector<std::string> options = {"-n", "2", "-m", "**"};
    _save(dir, options, {(treebank / "cac-dev-151-250.dep").string()}, "good.counts");
    const std::string bytes = dir.read("good.counts");
    const std::size_t records = _record_section(bytes);
    // records of two members of 6 bytes behind their tag, then the count; the one to damage is
    // the first one in the second piece with a count of one byte
    const std::size_t fixed = 1 + 2 * 6;
    std::vector<std::size_t> starts;
    for (std::size_t at = records; bytes.at(at) != count_file::end_of_records;) {
        ASSERT_EQ(bytes[at] & ~count_file::rejected_flag, 3) << "a record of the full type at " << at;
        starts.push_back(at);
        at += fixed;
        while ((static_cast<unsigned char>(bytes.at(at)) & 0x80) != 0) ++at;
        ++at;
    }
    ASSERT_GT(starts.size(), 40u);
    std::size_t victim = 5;
    while (static_cast<unsigned char>(bytes[starts[victim] + fixed]) >= 0x80) ++victim;
    const std::size_t at = starts[victim];
    auto patched = [&](std::size_t offset, const std::string& with) {
        std::string b = bytes;
        b.replace(at + offset, with.size(), with);
        return b;
    };
    struct Case {
        const char* name;
        std::string content;
        std::string reason;
    };
    const Case cases[] = {
        {"a parent out of range", patched(1 + 4, "\x09"), "a member with its parent out of range"},
        {"a lemma the file does not hold", patched(1, "\xff\xff\xff\x00"),
         "a word whose strings the file does not hold"},
        {"counted 0 times", patched(fixed, std::string(1, '\0')), "a record counted 0 times"},
        {"a type not counted", patched(0, "\x7f"), "a record of a type this run does not count"},
        {"cut within the record", bytes.substr(0, at + 4), "truncated"},
        {"cut after the record", bytes.substr(0, at + fixed + 1), "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("bad.counts", c.content).string();
        const std::vector<std::string> list = {(treebank / "cac-test-1-150.dep").string(), path};
        const RunOutcome single = run_library(dir, _merge_args(dir, options, list, 1));
        EXPECT_EQ(single.status, 1);
        EXPECT_NE(single.err.find("FATAL ERROR: Count file: " + path + " cannot be merged (" + c.reason + ")!"),
                  std::string::npos)
            << single.err;
        for (const auto& [name, content] : single.files) EXPECT_EQ(content, "") << name;
        for (const std::size_t pieces : {4u, 1u, 0u}) {
            const PieceRecords piece_records(pieces);
            for (const unsigned threads : {3u, 8u})
                expect_same_outcome(
                    run_library(dir, _merge_args(dir, options, list, threads)), single,
                    "pieces of " + std::to_string(pieces) + " records, " + std::to_string(threads) + " threads");
        }
    }
}

#endif

}  // namespace
}  // namespace dgx
