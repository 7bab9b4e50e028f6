// Where datafiles come from: compressed files, standard input, the command line; whole runs of
// the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "read/compressed.h"
#include "read/datafile_input.h"
#include "read/dependencies.h"
#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/case_fold.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::read_file;
using dgx_test::run_depgram;
using dgx_test::TempDir;

// The build gives the source directory, so the fixtures are found whatever the working directory
// is. The runs themselves work in temporary directories.
const fs::path data = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data";
const fs::path conllu_fixture = data / "conllu" / "en_ewt-dev-41-80.conllu";
const fs::path dep_fixture = data / "treebank" / "cac-dev-151-250.dep";

#if DGX_COMPRESSION
std::string warning(const std::string& text) { return "WARNING: " + text + "\n"; }
// The tests compare this with the whole error output, so the text has to match to the last line
// feed and a run may print nothing besides.
std::string damaged(const std::string& path, const std::string& why) {
    return warning("Damaged compressed datafile: " + path + " (" + why +
                   "). Keeping the sentences read before the damage and skipping the rest...");
}

// Compresses in to out with a command-line tool ("gzip", "xz", "zstd", "bzip2").
void compress(const std::string& tool, const fs::path& in, const fs::path& out) {
    // The tool reads standard input, so the source file stays in place and gzip has no file name
    // to store, which keeps its header at ten bytes. The damage cases count on that. The paths
    // stand in single quotes and must not hold one themselves.
    const std::string command = tool + " -c < '" + in.string() + "' > '" + out.string() + "'";
    // A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The first whole sentences of a file whose sentences end with a blank line.
std::string sentences(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    // Each step moves end past the next blank line, so "a\n\nb\n\nc" with count 1 gives "a\n\n"
    // and with count 0 nothing. The text must hold at least count blank lines: npos + 2 would wrap
    // round to 1.
    for (std::size_t k = 0; k < count; ++k) end = text.find("\n\n", end) + 2;
    return text.substr(0, end);
}

// The index into this array is also the index into suffixes, and the damage cases pick their tool
// by it. The two arrays must keep the same order.
const char* const tools[] = {"gzip", "xz", "zstd", "bzip2"};
const char* const suffixes[] = {".gz", ".xz", ".zst", ".bz2"};
#endif

TEST(Compression, ToldByTheFirstBytes) {
    using C = dgx::Compression;
    struct Case {
        std::string bytes;
        C kind;
    };
    // The lengths are given because the xz signature ends in a zero byte, which a plain C string
    // would lose. Its literal is split after \xFD because the 7 that follows is a hexadecimal
    // digit and would be taken into the escape. For bzip2 the signature needs a level from 1 to 9
    // after BZh, so BZh0 and a bare BZh are not compressed data.
    const Case cases[] = {
        {std::string("\x1F\x8B\x08", 3), C::gzip},
        {std::string("\xFD"
                     "7zXZ\0",
                     6),
         C::xz},
        {std::string("\xFD"
                     "7zXZ",
                     5),
         C::none},  // cut short
        {std::string("\x28\xB5\x2F\xFD", 4), C::zstd},
        {"BZh91AY", C::bzip2},
        {"BZh0", C::none},
        {"BZh", C::none},
        {"\x1F", C::none},
        {"1\tPes\tpes\tNN\t0\tSb\n", C::none},
        {"# sent_id = 1\n", C::none},
        {"", C::none},
    };
    for (const Case& c : cases) EXPECT_EQ(dgx::sniff_compression(c.bytes), c.kind) << c.bytes;
}

TEST(Compression, FormatFollowsTheNameBeforeTheCompressionSuffix) {
    using F = dgx::DatafileFormat;
    // nothing: the content decides
    const std::optional<F> sniffed;
    // One compression suffix is taken off at most, so a.conllu.gz.gz still ends in .gz and tells
    // nothing. The match minds the case, and .conllu counts only at the end of what is left:
    // a.conllu.txt is undecided.
    const std::pair<const char*, std::optional<F>> cases[] = {
        {"a.conllu", F::conllu},
        {"a.conllu.gz", F::conllu},
        {"a.conllu.xz", F::conllu},
        {"a.conllu.zst", F::conllu},
        {"a.conllu.bz2", F::conllu},
        {"a.dep", F::dep},
        {"a.dep.gz", F::dep},
        {"a.dep.zst", F::dep},
        {"a.conllu.txt", sniffed},
        {"a.gz", sniffed},
        {"-", sniffed},
        {"a.CONLLU", sniffed},
        {"a.conllu.gz.gz", sniffed},
        {"a.txt", sniffed},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(dgx::format_for(name, dgx::InputFormat::by_name), format) << name;
        // a format asked for wins over the name
        EXPECT_EQ(dgx::format_for(name, dgx::InputFormat::dep), F::dep) << name;
        EXPECT_EQ(dgx::format_for(name, dgx::InputFormat::conllu), F::conllu) << name;
    }
}

// What one datafile gives through the factory: its words ("lemma/tag relation") and warnings.
struct Opened {
    // Words are joined with "; ", and the slash stays when there is no tag, as in "dog/ nsubj;
    // bark/ root".
    std::string words;
    std::string warnings;
};

// The caller owns the relation warnings and so decides which datafiles count as one run.
// Everything else is made anew for each call.
Opened open_and_read(const fs::path& path, const dgx::ReadOptions& options, dgx::RelationWarnings& warned) {
    // Made before the datafile is opened, so that warnings given while opening are caught as well.
    dgx_test::CaptureStderr err;
    dgx::StringStores strings;
    std::string problem;
    const auto input = dgx::open_datafile(path.string(), options, warned, problem);
    EXPECT_NE(input, nullptr) << problem;
    // The expectation above has already failed the test; returning here avoids using a null input.
    if (input == nullptr) return {};
    // The reader has to be started with the string stores before the first next(). The words carry
    // only keys into these stores, which is why the same stores turn them back into text below.
    input->start(strings);
    std::deque<dgx::Word> words;
    // The body is empty on purpose: the words of all sentences gather in the deque and are written
    // out after the loop.
    while (input->reader().next(1, dgx::ContextWindow::sentences, words)) {
    }
    Opened r;
    for (const dgx::Word& w : words)
        r.words += std::string(r.words.empty() ? "" : "; ") + strings.lemmas.get(w.lemma) + "/" +
                   strings.tags.get(w.tag) + " " + dgx::dependency2cstring(w.dependency);
    r.warnings = err.text();
    return r;
}

// The options given when a datafile is opened reach its reader, and the inputs that share the
// relation warnings (those of one run) warn about a label once.
TEST(DatafileInput, OptionsReachTheReaderAndInputsShareTheRelationWarnings) {
    TempDir dir;
    const fs::path conllu = dir.write("a.conllu",
                                      "1\tDogs\tdog\tNOUN\tNNS\t_\t2\tnsubj:foo\t_\t_\n"
                                      "2\tbark\tbark\tVERB\tVBP\t_\t0\troot\t_\t_\n\n");
    const std::string folded =
        "WARNING: Relation subtype nsubj:foo is not among the known subtypes. Counting it as nsubj...\n";
    struct Case {
        const char* what;
        const char* mask;
        dgx::TagColumn tag;
        dgx::RelationSet relations;
        std::string words;
        std::string first_warnings;
    };
    using dgx::RelationSet;
    using dgx::TagColumn;
    // A star in the mask keeps the character at its place and a dash hides it; what lies beyond
    // the mask is dropped. So NNS under "**" gives NN, and NOUN under "*-" gives N-. Folding to
    // base relations gives the same labels as the fold of an unknown subtype, but without a
    // warning.
    const Case cases[] = {
        {"no mask: no tag", nullptr, TagColumn::xpos, RelationSet::subtypes, "dog/ nsubj; bark/ root", folded},
        {"mask over XPOS", "**", TagColumn::xpos, RelationSet::subtypes, "dog/NN nsubj; bark/VB root", folded},
        {"mask over UPOS", "*-", TagColumn::upos, RelationSet::subtypes, "dog/N- nsubj; bark/V- root", folded},
        {"base relations: the fold was asked for", nullptr, TagColumn::xpos, RelationSet::base,
         "dog/ nsubj; bark/ root", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dgx::ReadOptions options;
        // Without a mask the option keeps its default, which is the case being tested; a null
        // pointer must not be assigned to a string.
        if (c.mask != nullptr) options.morphologic_tag_mask = c.mask;
        options.tag_column = c.tag;
        options.relation_set = c.relations;
        dgx::RelationWarnings run;
        const Opened first = open_and_read(conllu, options, run);
        EXPECT_EQ(first.words, c.words);
        EXPECT_EQ(first.warnings, c.first_warnings);
        // The same warnings object is passed again: the words must come out as before, while the
        // label has already been warned about.
        const Opened again = open_and_read(conllu, options, run);
        EXPECT_EQ(again.words, c.words);
        EXPECT_EQ(again.warnings, "");
        // A new object stands for another run, so the same label is warned about again.
        dgx::RelationWarnings next_run;
        EXPECT_EQ(open_and_read(conllu, options, next_run).warnings, c.first_warnings);
    }
    // the format asked for wins over the name
    dgx::ReadOptions as_dep;
    as_dep.input_format = dgx::InputFormat::dep;
    dgx::RelationWarnings run;
    EXPECT_NE(open_and_read(conllu, as_dep, run).warnings.find("Incorrect input format detected at line 1"),
              std::string::npos);
}

// What becomes of a word's strings in either format: the lemma or (--form) the form, never cut,
// case-folded with --lower; no tag, the masked tag or (--tag without -m) the whole tag.
TEST(DatafileInput, WordStringsFollowTheOptionsInBothFormats) {
    TempDir dir;
    const fs::path dep =
        dir.write("a.dep", "1\tStra\u00DFen\tStra\u00DFe_^(ulice)\tNNFP1\t2\tSb\n2\tCan't\tcan\tVB\t0\tPred\n\n");
    const fs::path conllu = dir.write("a.conllu",
                                      "1\tStra\u00DFen\tStra\u00DFe\tNOUN\tNNFP1\t_\t2\tnsubj\t_\t_\n"
                                      "2\tCan't\tcan\tAUX\tVB\t_\t0\troot\t_\t_\n\n");
    struct Case {
        const char* what;
        // A function rather than ready options, so that each case starts from the defaults and
        // changes only what it names.
        std::function<void(dgx::ReadOptions&)> set;
        // words with their labels left out
        std::string dep_words, conllu_words;
    };
    using dgx::ReadOptions;
    using dgx::TagColumn;
    // The mask "*-*" turns NNFP1 into N-F. The tag VB is shorter than the mask, and the place it
    // does not fill gets a dash: V--.
    const Case cases[] = {
        {"no tags", [](ReadOptions&) {}, "Stra\u00DFe/; can/", "Stra\u00DFe/; can/"},
        {"mask", [](ReadOptions& o) { o.morphologic_tag_mask = "*-*"; }, "Stra\u00DFe/N-F; can/V--",
         "Stra\u00DFe/N-F; can/V--"},
        {"whole tags",
         [](ReadOptions& o) {
             // Both fields are needed: the test above sets only the column, with no mask, and gets
             // no tag.
             o.tag_given = true;
             o.tag_column = TagColumn::xpos;
         },
         "Stra\u00DFe/NNFP1; can/VB", "Stra\u00DFe/NNFP1; can/VB"},
        {"whole UPOS: six columns have one tag",
         [](ReadOptions& o) {
             o.tag_given = true;
             o.tag_column = TagColumn::upos;
         },
         "Stra\u00DFe/NNFP1; can/VB", "Stra\u00DFe/NOUN; can/AUX"},
        {"no tags over a mask",
         [](ReadOptions& o) {
             o.tag_given = true;
             o.tag_column = TagColumn::none;
             o.morphologic_tag_mask = "**";
         },
         "Stra\u00DFe/; can/", "Stra\u00DFe/; can/"},
        {"forms, never cut", [](ReadOptions& o) { o.form = true; }, "Stra\u00DFen/; Can't/", "Stra\u00DFen/; Can't/"},
        {"forms folded",
         [](ReadOptions& o) {
             // Folding may lengthen a word: the sharp s becomes ss, so the expected text is
             // strassen and not just the form in small letters.
             o.form = true;
             o.lower = true;
         },
         "strassen/; can't/", "strassen/; can't/"},
        {"lemmas folded", [](ReadOptions& o) { o.lower = true; }, "strasse/; can/", "strasse/; can/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOptions options;
        c.set(options);
        // Where case folding is not available the folding cases are left out, and the others still
        // run.
        if (options.lower && !dgx::case_folding_available()) continue;
        dgx::RelationWarnings run;
        for (const auto& [path, expected] : {std::pair{dep, c.dep_words}, std::pair{conllu, c.conllu_words}}) {
            // The two formats name their relations differently, so the labels are cut out: "can/VB
            // Pred" and "can/VB root" both become "can/VB". Each label is searched for with its
            // leading space and erased until none is left.
            std::string words = open_and_read(path, options, run).words;
            // the labels are another matter
            for (const char* label : {" Sb", " Pred", " nsubj", " root"})
                for (std::size_t at; (at = words.find(label)) != std::string::npos;)
                    words.erase(at, std::strlen(label));
            EXPECT_EQ(words, expected) << path.filename();
        }
    }
}

// Built only with the compression libraries (the 32-bit build has none).
#if DGX_COMPRESSION
class CompressedRuns : public ::testing::Test {};

TEST_F(CompressedRuns, EveryFormatGivesThePlainFilesOutput) {
    for (const fs::path& source : {dep_fixture, conllu_fixture}) {
        TempDir dir;
        const std::string plain = source.filename().string();
        fs::copy_file(source, dir / plain);
        const std::vector<std::string> options = {"-n", "3", "-m", "**", "-cs", "1"};
        // Every run gets output names with its own tag, so the files of all five runs lie side by
        // side in one directory and can be compared. The datafile's name comes last.
        auto args = [&](const std::string& name, const std::string& tag) {
            std::vector<std::string> a = options;
            for (const std::string& x : {std::string("-o"), "out-" + tag, std::string("-s"), "stats-" + tag,
                                         std::string("-c"), "ctx-" + tag, name})
                a.push_back(x);
            return a;
        };
        const auto expected = run_depgram(args(plain, "plain"), dir.path());
        ASSERT_EQ(expected.status, 0) << expected.err;
        for (std::size_t t = 0; t < 4; ++t) {
            SCOPED_TRACE(plain + suffixes[t]);
            const std::string name = plain + suffixes[t];
            compress(tools[t], dir / plain, dir / name);
            const auto r = run_depgram(args(name, tools[t]), dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            // Compression must not add a warning of its own, nor lose one that the plain file
            // gives.
            EXPECT_EQ(r.err, expected.err);
            EXPECT_EQ(dir.read(std::string("out-") + tools[t]), dir.read("out-plain"));
            EXPECT_EQ(dir.read(std::string("ctx-") + tools[t]), dir.read("ctx-plain"));
            std::string stats = dir.read(std::string("stats-") + tools[t]);
            const std::size_t at = stats.find(name);
            // The replacement below would throw on a position of npos.
            ASSERT_NE(at, std::string::npos);
            // The statistics name the datafile, so the compressed name is changed back to the
            // plain one; all the rest must match byte for byte.
            EXPECT_EQ(stats.replace(at, name.size(), plain), dir.read("stats-plain"));
            // the progress counts the bytes as stored
            const std::string finished = "Finished processing datafile: " + name + " (" +
                                         std::to_string(fs::file_size(dir / name)) + " bytes)\n";
            EXPECT_NE(r.out.find(finished), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Overall processing progress: 100%\n"), std::string::npos);
        }
    }
}

TEST_F(CompressedRuns, TheBytesDecideNotTheName) {
    TempDir dir;
    fs::copy_file(dep_fixture, dir / "plain.dep");
    compress("gzip", dir / "plain.dep", dir / "corpus.txt");
    fs::copy_file(dep_fixture, dir / "plain.gz");  // a plain file with a compressed name
    // The plain file has to come first, since the other two are compared with its output. Neither
    // corpus.txt nor plain.gz tells the format by its name, so the content decides that as well as
    // the compression.
    for (const char* name : {"plain.dep", "corpus.txt", "plain.gz"}) {
        const auto r = run_depgram({"-n", "2", "-o", std::string("out-") + name, name}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.read(std::string("out-") + name), dir.read("out-plain.dep"));
    }
}

TEST_F(CompressedRuns, ConcatenatedStreamsAreReadOneAfterTheOther) {
    TempDir dir;
    const std::string text = read_file(conllu_fixture);
    // The cut falls between two sentences, so head and tail put together are the whole file again.
    const std::string head = sentences(text, 10);
    dir.write("head.conllu", head);
    dir.write("tail.conllu", text.substr(head.size()));
    dir.write("whole.conllu", text);
    const auto expected = run_depgram({"-n", "2", "-o", "out-whole", "whole.conllu"}, dir.path());
    ASSERT_EQ(expected.status, 0);
    for (std::size_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(tools[t]);
        compress(tools[t], dir / "head.conllu", dir / "a");
        compress(tools[t], dir / "tail.conllu", dir / "b");
        const std::string name = std::string("both.conllu") + suffixes[t];
        // Two complete compressed streams stand back to back in one file. A reader that stopped at
        // the end of the first would give only ten sentences.
        dir.write(name, dir.read("a") + dir.read("b"));
        const auto r = run_depgram({"-n", "2", "-o", "out", name}, dir.path());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.read("out"), dir.read("out-whole"));
    }
}

// A datafile whose first stream holds whole sentences and the first lines of one more, followed by
// a second stream that is cut or spoilt: the whole sentences count, the cut one does not.
TEST_F(CompressedRuns, DamageKeepsTheSentencesBeforeIt) {
    for (const fs::path& source : {conllu_fixture, dep_fixture}) {
        const std::string text = read_file(source);
        const std::string kept = sentences(text, 12);
        // The first two lines of the next sentence, line feeds included. If kept is 100 bytes long
        // and the lines end at 109 and 119, the inner search gives 109, the outer one starts at
        // 110 and gives 119, and the length is 119 + 1 - 100 = 20.
        const std::string cut =
            text.substr(kept.size(), text.find("\n", text.find("\n", kept.size() + 1) + 1) + 1 - kept.size());
        const std::string ext = source.extension().string();
        TempDir dir;
        dir.write("kept" + ext, kept);
        // The reference holds just the whole sentences, without the two lines of the cut one.
        const auto expected = run_depgram({"-n", "2", "-o", "out-kept", "-s", "stats-kept", "kept" + ext}, dir.path());
        ASSERT_EQ(expected.status, 0);
        dir.write("first", kept + cut);
        dir.write("rest", text.substr(kept.size() + cut.size()));
        struct Damage {
            const char* name;
            // Index into both tools and suffixes.
            std::size_t tool;
            std::size_t keep_bytes;  // of the second stream; 0: spoil its body instead
            const char* why;
        };
        // The gzip header is ten bytes long here, so five bytes end inside it and ten right after
        // it, before any data.
        const Damage damages[] = {
            {"gzip cut in its header", 0, 5, "unexpected end of data"},
            {"gzip cut after its header", 0, 10, "unexpected end of data"},
            {"gzip spoilt", 0, 0, "corrupt data: invalid block type"},
            {"xz cut", 1, 14, "unexpected end of data"},
            {"zstd cut", 2, 8, "unexpected end of data"},
            {"bzip2 cut", 3, 10, "unexpected end of data"},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.name) + " " + ext);
            compress(tools[d.tool], dir / "first", dir / "a");
            compress(tools[d.tool], dir / "rest", dir / "b");
            std::string second = dir.read("b");
            // The spoilt case is meant for gzip only: it keeps the ten header bytes and puts 0xFF
            // after them. The lowest bit marks the last block and the next two give block type 3,
            // which deflate reserves, so the decoder stops at once.
            if (d.keep_bytes > 0)
                second.resize(d.keep_bytes);
            else
                second = second.substr(0, 10) + std::string(40, '\xFF');  // a block of a type deflate has not
            const std::string name = "damaged" + ext + suffixes[d.tool];
            dir.write(name, dir.read("a") + second);
            // The damaged file comes first, so the second one shows whether the run survives the
            // damage.
            const auto r = run_depgram({"-n", "2", "-o", "out", "-s", "stats", name, "kept" + ext}, dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, damaged(name, d.why));
            // the run goes on to the next datafile
            EXPECT_NE(r.out.find("Processing datafile: kept" + ext), std::string::npos);
            // The file names differ between the two runs, so only the part from the first "# of
            // words" to the next blank line is compared. The length is taken from the expected
            // text.
            const std::string stats = dir.read("stats");
            const std::string expected_stats = dir.read("stats-kept");
            const std::string words = expected_stats.substr(expected_stats.find("# of words"));
            EXPECT_EQ(stats.substr(stats.find("# of words"), words.find("\n\n")), words.substr(0, words.find("\n\n")));
        }
    }
}

#endif

TEST(StandardInput, ADatafileFromAPipeOrTheList) {
    TempDir dir;
    fs::copy_file(conllu_fixture, dir / "corpus.conllu");
    const std::string size = std::to_string(fs::file_size(conllu_fixture));
    const auto named = run_depgram({"-n", "2", "-o", "named", "-s", "named-stats", "corpus.conllu"}, dir.path());
    ASSERT_EQ(named.status, 0);
    // The name "-" tells no format, so it is asked for here. The last argument is the file that
    // the program gets as its standard input.
    const auto piped = run_depgram({"--input-format=conllu", "-n", "2", "-o", "piped", "-s", "piped-stats", "-"},
                                   dir.path(), dir / "corpus.conllu");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(dir.read("piped"), dir.read("named"));
    std::string stats = dir.read("named-stats");
    // 13 is the length of "corpus.conllu". Apart from the name, the statistics must not show where
    // the text came from.
    stats.replace(stats.find("corpus.conllu"), 13, "-");
    EXPECT_EQ(dir.read("piped-stats"), stats);
    // no bar without a size, and the byte count as read
    EXPECT_NE(piped.out.find("Processing datafile: -\nFinished processing datafile: - (" + size + " bytes)\n"),
              std::string::npos)
        << piped.out;
    // With no size known there is no percentage, so the overall progress is given in bytes.
    EXPECT_NE(piped.out.find("Overall processing progress: " + size + " bytes read\n"), std::string::npos);

    // the list from standard input, and a "-" line in a list that is read from a file
    dir.write("list.txt", "corpus.conllu\n");
    // Here standard input carries the list and not a datafile; the list then names a file in the
    // working directory.
    const auto listed = run_depgram({"-i", "-", "-n", "2", "-o", "listed"}, dir.path(), dir / "list.txt");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(dir.read("listed"), dir.read("named"));
    dir.write("dash.txt", "-\n");
    // The directory nowhere/ does not exist, so the run can succeed only if -d is not put in front
    // of a "-" entry.
    const auto dash =
        run_depgram({"-i", "dash.txt", "-d", "nowhere/", "--input-format=conllu", "-n", "2", "-o", "dash"}, dir.path(),
                    dir / "corpus.conllu");
    ASSERT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dir.read("dash"), dir.read("named"));
#if DGX_COMPRESSION
    // The name "-" has no suffix either, so the compression can be told only by the first bytes,
    // and they must not be lost to the decoder.
    compress("zstd", dir / "corpus.conllu", dir / "corpus.zst");
    const auto zstd =
        run_depgram({"--input-format=conllu", "-n", "2", "-o", "zstd", "-"}, dir.path(), dir / "corpus.zst");
    ASSERT_EQ(zstd.status, 0) << zstd.err;
    EXPECT_EQ(dir.read("zstd"), dir.read("named"));
    // The count is that of the bytes as they came in, before decompression.
    EXPECT_NE(zstd.out.find("(" + std::to_string(fs::file_size(dir / "corpus.zst")) + " bytes)"), std::string::npos);
#endif
}

// A string stream handed out a chunk per read, which counts the times it is asked where it is.
class TellCountingBuf : public std::stringbuf {
public:
    TellCountingBuf(const std::string& text, std::streamsize chunk)
        : std::stringbuf(text, std::ios::in), _chunk(chunk) {}
    // Works out the position from the buffer's own pointers. Going through seekoff() would count
    // as a question and spoil the number being checked.
    std::streamoff at() const { return gptr() - eback(); }
    unsigned long tells = 0;

protected:
    // A request for more than a chunk comes back short, so the reader's blocks need not be full
    // ones.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        return std::stringbuf::xsgetn(s, std::min(n, _chunk));
    }
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override {
        // An offset of zero from the current place moves nothing; it is how a stream asks for its
        // position. Real seeks are not counted.
        if (off == 0 && dir == std::ios::cur) ++tells;
        return std::stringbuf::seekoff(off, dir, which);
    }

private:
    std::streamsize _chunk;
};

// The progress bar asks for the position after every sentence: the answer is the stream's own
// position then, but the stream is asked at most once per block the reader takes.
TEST(StreamInput, PositionFollowsTheBlocksRead) {
    const struct {
        fs::path file;
        dgx::DatafileFormat format;
    } cases[] = {{dep_fixture, dgx::DatafileFormat::dep}, {conllu_fixture, dgx::DatafileFormat::conllu}};
    for (const auto& c : cases)
        for (const std::streamsize chunk : {std::streamsize(4096), std::streamsize(1) << 16}) {
            SCOPED_TRACE(c.file.filename().string() + ", chunk " + std::to_string(chunk));
            TellCountingBuf buf(read_file(c.file), chunk);
            std::istream in(&buf);
            dgx::StringStores strings;
            dgx::StreamInput input(in, c.format, dgx::ReadOptions{});
            input.start(strings);
            // Questions asked while starting are left out, so that only those during reading are
            // held against the limit.
            buf.tells = 0;
            std::deque<dgx::Word> words;
            unsigned long sentences = 0;
            while (input.reader().next(1, dgx::ContextWindow::sentences, words)) {
                ++sentences;
                // The position is compared only while there is more to read, so the last sentence
                // is not checked.
                if (input.at_end()) break;
                ASSERT_EQ(input.position(), buf.at()) << "after sentence " << sentences;
                words.clear();
            }
            // Without this a reader that stopped early would pass, having checked next to nothing.
            EXPECT_GT(sentences, 20u);
            // Asking the stream after every sentence would go past this limit wherever a block
            // holds several sentences.
            EXPECT_LE(buf.tells, input.reader().block_reads);
        }
}

TEST(StandardInput, ReadAtMostOnce) {
    TempDir dir;
    fs::copy_file(dep_fixture, dir / "a.dep");
    // This file is the standard input of both runs. In the second it is read as the list, and its
    // "-" line then asks for standard input again.
    dir.write("dash.txt", "a.dep\n-\n");
    const std::string twice = "FATAL ERROR: Standard input can be read only once, but it is named more than once!\n";
    const std::vector<std::vector<std::string>> runs = {
        {"-n", "2", "-o", "out", "-", "a.dep", "-"},
        {"-i", "-", "-n", "2", "-o", "out"},
    };
    for (const auto& args : runs) {
        const auto r = run_depgram(args, dir.path(), dir / "dash.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, twice);
        EXPECT_FALSE(dir.exists("out"));  // stopped at start-up
    }
}

TEST(CommandLine, DatafilesNamedOnTheCommandLine) {
    TempDir dir;
    fs::copy_file(conllu_fixture, dir / "a.conllu");
    fs::copy_file(dep_fixture, dir / "b.dep");
    dir.write("list.txt", "a.conllu\nb.dep\n");
    const auto listed = run_depgram({"-i", "list.txt", "-n", "2", "-o", "listed", "-s", "listed-stats"}, dir.path());
    ASSERT_EQ(listed.status, 0);
    // in the order given, -d only for list entries
    const auto named =
        run_depgram({"-n", "2", "-d", "x/", "-o", "named", "a.conllu", "-s", "named-stats", "b.dep"}, dir.path());
    ASSERT_EQ(named.status, 0) << named.err;
    // The option -s stands between the two datafiles in the named run, and -d names a directory
    // that does not exist; neither may change the result.
    EXPECT_EQ(dir.read("named"), dir.read("listed"));
    EXPECT_EQ(dir.read("named-stats"), dir.read("listed-stats"));
    // with -i they are skipped as ever
    const auto skipped = run_depgram({"-i", "list.txt", "-n", "2", "-o", "skipped", "missing.dep"}, dir.path());
    // The file missing.dep does not exist, so success shows that it was not opened.
    ASSERT_EQ(skipped.status, 0);
    EXPECT_EQ(dir.read("skipped"), dir.read("listed"));
    // an unknown short option takes no value, so what follows it is a datafile
    const auto tx = run_depgram({"-n", "2", "-o", "out", "-tx", "5"}, dir.path());
    // The failure is about the file 5, which shows that -tx itself was passed over and did not
    // take 5 as its value.
    EXPECT_EQ(tx.status, 1);
    EXPECT_EQ(tx.err, "FATAL ERROR: Input datafile : 5 cannot be opened for reading!\n");
    const auto none = run_depgram({"-n", "2", "-o", "out"}, dir.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "Option -i is missing: a datafile list, or datafiles named on the command line is needed.\n"
              "FATAL ERROR: Some of the mandatory program parameters are missing!\n");
#if DGX_COMPRESSION
    // Format and compression are settled for each datafile on its own, so one run can mix plain
    // and compressed files of both formats.
    compress("xz", dir / "b.dep", dir / "b.dep.xz");
    const auto mixed = run_depgram({"-n", "2", "-o", "mixed", "a.conllu", "b.dep.xz"}, dir.path());
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_EQ(dir.read("mixed"), dir.read("listed"));
#endif
}

TEST(CommandLine, LongOptions) {
    TempDir dir;
    fs::copy_file(conllu_fixture, dir / "a.conllu");
    const std::string usage = read_file(data / "usage.txt");
    // The second text lists the values the option accepts, worded as in the message.
    const std::pair<const char*, const char*> refused[] = {{"--input-format=xml", "dep or conllu"},
                                                           {"--tag=lemma", "xpos, upos or none"},
                                                           {"--relations=none", "subtypes or base"}};
    for (const auto& [bad, expected] : refused) {
        const auto r = run_depgram({"-n", "2", "-o", "out", bad, "a.conllu"}, dir.path());
        EXPECT_EQ(r.status, 1) << bad;
        // Given a C string, this constructor takes a length: in --tag=lemma the sign is at 5, so
        // the option is --tag, and the value starts one further on, at 6.
        const std::string option(bad, std::string(bad).find('='));
        const std::string value = std::string(bad).substr(option.size() + 1);
        EXPECT_EQ(r.err, "Option " + option + ": \"" + value + "\" is not " + expected + ".\n" +
                             "FATAL ERROR: Unknown value '" + value + "' of option " + option + "!\n" +
                             "Run depgram --help for the options.\n");
        // the usage text would push the message off the screen
        EXPECT_EQ(r.out.find(usage.substr(0, 30)), std::string::npos) << bad;
    }
    const auto unknown = run_depgram({"-n", "2", "-o", "out", "--frobnicate", "a.conllu"}, dir.path());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "FATAL ERROR: Unknown option --frobnicate.\nRun depgram --help for the options.\n");
    // The unknown option must stop the run before the output file is made.
    EXPECT_FALSE(dir.exists("out"));
    // a .conllu read with --input-format=dep is six-column text of the wrong shape
    const auto forced =
        run_depgram({"-n", "2", "-o", "forced", "-s", "stats", "--input-format", "dep", "a.conllu"}, dir.path());
    // The value is given as an argument of its own here and not after an equals sign. Sentences of
    // the wrong shape are skipped with a warning, so the run still ends well.
    EXPECT_EQ(forced.status, 0);
    EXPECT_NE(forced.err.find("Incorrect input format detected at line 1. Skipping current sentence..."),
              std::string::npos);
    // No sentence of the file may slip through as six-column text.
    EXPECT_NE(dir.read("stats").find("# of sentences: 0\n"), std::string::npos);
}

}  // namespace
