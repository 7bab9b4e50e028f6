// Count files: runs over count files made from pieces of a datafile list write the files of one
// run over the whole list, and count files that cannot be merged end the run cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/store_variant.h"
#include "support/test_util.h"

// Count files need the 64-bit build: each build registers only the tests that apply to it.
#define DGX_TEST_COUNT_FILES (UINTPTR_MAX > 0xFFFFFFFFu)
static_assert(DGX_TEST_COUNT_FILES == dgx::count_files_supported);

namespace {

namespace fs = std::filesystem;
using dgx_test::RunResult;
using dgx_test::TempDir;

const fs::path treebank = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";

// The treebank slices in list order: 75, 72 and 125 kB, so the shards below are uneven.
std::vector<std::string> treebank_files() {
    return {(treebank / "cac-dev-151-250.dep").string(), (treebank / "cac-test-1-150.dep").string(),
            (treebank / "cltt-train-1-100.dep").string()};
}

RunResult depgram(std::vector<std::string> args, const std::vector<std::string>& inputs) {
    args.insert(args.end(), inputs.begin(), inputs.end());
    return dgx_test::run_depgram(args);
}

#if DGX_TEST_COUNT_FILES
const fs::path conllu = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "conllu" / "en_ewt-dev-41-80.conllu";

// The CoNLL-U fixture cut at sentence ends into pieces of about the given numbers of sentences
// (the rest in the last piece), written into dir.
std::vector<std::string> conllu_pieces(const TempDir& dir, const std::vector<std::size_t>& sentences) {
    const std::string text = dgx_test::read_file(conllu);
    std::vector<std::string> paths;
    std::size_t at = 0;
    for (std::size_t p = 0; p <= sentences.size(); ++p) {
        std::size_t end = text.size();
        if (p < sentences.size()) {
            end = at;
            for (std::size_t s = 0; s < sentences[p]; ++s) end = text.find("\n\n", end) + 2;
        }
        const std::string name = "piece" + std::to_string(p) + ".conllu";
        paths.push_back(dir.write(name, text.substr(at, end - at)).string());
        at = end;
    }
    return paths;
}

// The output files one run writes (prefix.out, .stats, and those asked for).
struct Outputs {
    bool contexts = false;
    bool filter_stats = false;
    bool table = false;

    std::vector<std::string> args(const TempDir& dir, const std::string& prefix) const {
        std::vector<std::string> a = {"-o", (dir / (prefix + ".out")).string(), "-s",
                                      (dir / (prefix + ".stats")).string()};
        if (contexts) a.insert(a.end(), {"-c", (dir / (prefix + ".ctx")).string()});
        if (filter_stats) a.insert(a.end(), {"-fs", (dir / (prefix + ".fs")).string()});
        if (table) a.push_back("--tsv=" + (dir / (prefix + ".tsv")).string());
        return a;
    }
    std::vector<std::string> suffixes() const {
        std::vector<std::string> s = {".out", ".stats"};
        if (contexts) s.push_back(".ctx");
        if (filter_stats) s.push_back(".fs");
        if (table) s.push_back(".tsv");
        return s;
    }
};

struct ShardCase {
    const char* name;
    std::vector<std::string> options;
    // the datafiles of each shard, by index into the list
    std::vector<std::vector<std::size_t>> shards;
    Outputs outputs;
    bool conllu = false;
};

TEST(CountFiles, ShardedRunsWriteTheFilesOfOneRun) {
    TempDir dir;
    const std::string rules = dir.write("rules.txt", "N V -\nN N -\n- - V\nA N N\n").string();
    const std::string rules2 = dir.write("rules2.txt", "V N\nN A\n").string();
    const std::vector<std::string> conllu_files = conllu_pieces(dir, {9, 17});
    const ShardCase cases[] = {
        {"one shard", {"-n", "2"}, {{0, 1, 2}}, {}},
        {"n=2, two uneven shards", {"-n", "2"}, {{0}, {1, 2}}, {.table = true}},
        {"n=3, a shard per datafile", {"-n", "3"}, {{0}, {1}, {2}}, {}},
        {"n=4, two shards", {"-n", "4"}, {{0, 1}, {2}}, {}},
        {"tag mask", {"-n", "3", "-m", "**-*"}, {{0}, {1, 2}}, {.table = true}},
        {"rule filter", {"-n", "3", "-m", "*", "-f", rules}, {{0}, {1}, {2}}, {.filter_stats = true}},
        {"rule filter, n=2", {"-n", "2", "-m", "*", "-f", rules2}, {{0, 1}, {2}}, {.filter_stats = true}},
        {"contexts by sentences", {"-n", "2", "-m", "**", "-cs", "1"}, {{0}, {1, 2}}, {.contexts = true}},
        {"contexts by words",
         {"-n", "3", "-m", "*", "-cw", "4", "-f", rules},
         {{0}, {1}, {2}},
         {.contexts = true, .filter_stats = true}},
#if DGX_STORE_TUNING
        // only the open-addressing store takes -x options
        {"frequency sort of a context run", {"-n", "2", "-xs", "1", "-m", "*"}, {{0, 1}, {2}}, {.contexts = true}},
#endif
        {"CoNLL-U", {"-n", "3", "--tag=upos"}, {{0}, {1, 2}}, {.table = true}, true},
        {"CoNLL-U with contexts", {"-n", "2", "-m", "**"}, {{0, 1}, {2}}, {.contexts = true}, true},
    };
    for (const ShardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files = c.conllu ? conllu_files : treebank_files();
        std::vector<std::string> args = c.options;
        const std::vector<std::string> outputs = c.outputs.args(dir, "single");
        args.insert(args.end(), outputs.begin(), outputs.end());
        const RunResult single = depgram(args, files);
        ASSERT_EQ(single.status, 0) << single.err;

        std::vector<std::string> counts;
        for (std::size_t s = 0; s < c.shards.size(); ++s) {
            std::vector<std::string> shard_files;
            for (const std::size_t f : c.shards[s]) shard_files.push_back(files[f]);
            counts.push_back((dir / ("shard" + std::to_string(s) + ".counts")).string());
            std::vector<std::string> shard_args = c.options;
            // a shard of a context run traces contexts as the run does
            if (c.outputs.contexts) shard_args.insert(shard_args.end(), {"-c", (dir / "shard.ctx").string()});
            shard_args.push_back("--save-counts=" + counts.back());
            const RunResult shard = depgram(shard_args, shard_files);
            ASSERT_EQ(shard.status, 0) << shard.err;
        }
        std::vector<std::string> merge_args = c.options;
        const std::vector<std::string> merged_outputs = c.outputs.args(dir, "merged");
        merge_args.insert(merge_args.end(), merged_outputs.begin(), merged_outputs.end());
        const RunResult merged = depgram(merge_args, counts);
        ASSERT_EQ(merged.status, 0) << merged.err;
        for (const std::string& suffix : c.outputs.suffixes())
            EXPECT_EQ(dir.read("merged" + suffix), dir.read("single" + suffix)) << suffix;
    }
}

// Count files and datafiles in one list, a count file made from a count file, and a list file
// with a prefix.
TEST(CountFiles, CountFilesMixWithDatafilesAndMergeAgain) {
    TempDir dir;
    std::vector<std::string> files = treebank_files();
    // the last datafile comes from a list file with a prefix: the single run names it so too
    const std::string last = fs::path(files[2]).filename().string();
    fs::copy_file(files[2], dir / last);
    files[2] = dir.path().string() + "/" + last;
    const Outputs outputs{.contexts = true};
    const std::vector<std::string> options = {"-n", "2", "-m", "*", "-cw", "2"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = options;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    ASSERT_EQ(depgram(with(outputs.args(dir, "single")), files).status, 0);
    ASSERT_EQ(depgram(with({"-c", "/dev/null", "--save-counts", (dir / "b.counts").string()}), {files[1]}).status, 0);
    // a count file of a count file and a datafile
    ASSERT_EQ(depgram(with({"-c", "/dev/null", "--save-counts=" + (dir / "ab.counts").string()}),
                      {files[0], (dir / "b.counts").string()})
                  .status,
              0);
    dir.write("list.txt", "ab.counts\n" + last + "\n");
    std::vector<std::string> list_args = {"-i", (dir / "list.txt").string(), "-d", dir.path().string() + "/"};
    const std::vector<std::string> merged_outputs = outputs.args(dir, "merged");
    list_args.insert(list_args.end(), merged_outputs.begin(), merged_outputs.end());
    const RunResult merged = dgx_test::run_depgram(with(list_args));
    ASSERT_EQ(merged.status, 0) << merged.err;
    for (const std::string& suffix : outputs.suffixes())
        EXPECT_EQ(dir.read("merged" + suffix), dir.read("single" + suffix)) << suffix;
    // the count file is listed under its own name, with its size
    const std::string size = std::to_string(fs::file_size(dir / "ab.counts"));
    EXPECT_NE(merged.out.find("Processing datafile: " + dir.path().string() + "/ab.counts\n"), std::string::npos);
    EXPECT_NE(
        merged.out.find("Finished processing datafile: " + dir.path().string() + "/ab.counts (" + size + " bytes)"),
        std::string::npos);
}

// A count file that cannot be merged: the fatal error names the file and the reason, every
// output file stays empty, the status is 1.
TEST(CountFiles, FilesThatCannotBeMergedEndTheRun) {
    TempDir dir;
    const std::vector<std::string> files = treebank_files();
    const std::string good = (dir / "good.counts").string();
    ASSERT_EQ(depgram({"-n", "2", "-m", "**", "--save-counts=" + good}, {files[0]}).status, 0);
    const std::string bytes = dgx_test::read_file(good);
    ASSERT_GT(bytes.size(), 100u);
    const std::string rules = dir.write("rules.txt", "V N\n").string();

    auto patched = [&](std::size_t at, const std::string& with) {
        std::string b = bytes;
        b.replace(at, with.size(), with);
        return b;
    };
    // the program version text follows the magic, the format version and its length byte
    const std::string version = DEPGRAM_VERSION;
    const std::string other_version(version.size(), '9');
    std::string flipped = bytes;
    flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x10);
    struct Case {
        const char* name;
        std::string content;               // the count file
        std::vector<std::string> options;  // the merging run's
        std::string reason;
    };
    const std::vector<std::string> same = {"-n", "2", "-m", "**"};
    const Case cases[] = {
        {"other n", bytes, {"-n", "3", "-m", "**"}, "the N-gram size (-n) differs"},
        {"no mask", bytes, {"-n", "2"}, "the tag mask (-m) differs"},
        {"other mask", bytes, {"-n", "2", "-m", "*"}, "the tag mask (-m) differs"},
        {"rules", bytes, {"-n", "2", "-m", "**", "-f", rules}, "the N-gram filter rules (-f) differs"},
        {"contexts", bytes, {"-n", "2", "-m", "**", "-c", (dir / "out.ctx").string()}, "context tracing (-c) differs"},
        {"tag column", bytes, {"-n", "2", "-m", "**", "--tag=upos"}, "the tag column (--tag) differs"},
        {"format version", patched(8, std::string("\x02\0\0\0", 4)), same,
         "format version 2, this program reads version 1"},
        {"program version", patched(13, other_version), same, "written by depgram " + other_version},
        {"cut in the header", bytes.substr(0, 20), same, "truncated"},
        {"cut in the records", bytes.substr(0, bytes.size() * 2 / 3), same, "truncated"},
        {"no checksum", bytes.substr(0, bytes.size() - 8), same, "truncated"},
        {"half a checksum", bytes.substr(0, bytes.size() - 4), same, "truncated"},
        {"a flipped bit", flipped, same, ""},
        {"a wrong checksum", patched(bytes.size() - 1, std::string(1, static_cast<char>(bytes.back() ^ 1))), same,
         "checksum mismatch"},
        {"bytes after the end", bytes + "x", same, "bytes after the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("bad.counts", c.content).string();
        std::vector<std::string> args = c.options;
        const std::vector<std::string> outputs = Outputs{.table = true}.args(dir, "bad");
        args.insert(args.end(), outputs.begin(), outputs.end());
        // the count file to save is created at start-up with the other outputs
        args.push_back("--save-counts=" + (dir / "bad.saved").string());
        // a good datafile first: the run has counted something before the count file ends it;
        // the records are read on other threads with more than two
        std::optional<RunResult> single;
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            std::vector<std::string> threaded = args;
            threaded.push_back("--threads=" + std::to_string(threads));
            const RunResult r = depgram(threaded, {files[1], path});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("FATAL ERROR: Count file: " + path + " cannot be merged ("), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            for (const char* suffix : {".out", ".stats", ".tsv", ".saved"})
                EXPECT_EQ(dir.read(std::string("bad") + suffix), "");
            if (!single) {
                single = r;
                continue;
            }
            EXPECT_EQ(r.err, single->err);
        }
    }
}

#else
TEST(CountFiles, ThirtyTwoBitBuildRefusesThem) {
    TempDir dir;
    const RunResult save = depgram({"-n", "2", "--save-counts", (dir / "c.counts").string()}, treebank_files());
    EXPECT_EQ(save.status, 1);
    EXPECT_NE(save.err.find("need the 64-bit build"), std::string::npos) << save.err;
    const std::string fake = dir.write("c.counts",
                                       "\x89"
                                       "DGXCNT\n")
                                 .string();
    const RunResult merge = depgram({"-n", "2", "-o", (dir / "out").string()}, {fake});
    EXPECT_EQ(merge.status, 1);
    EXPECT_NE(merge.err.find("only by the 64-bit build"), std::string::npos) << merge.err;
    EXPECT_EQ(dir.read("out"), "");
}
#endif

}  // namespace
