/*
 * Checks how the start of a file is classified and which output files are refused because they
 * would replace a corpus or a count file. The first test passes bytes straight to corpus_kind. The
 * second writes small files to a temporary directory and hands corpus_problem lists of paths, each
 * with the option that named it. A refusal is a message with the option and path, and an empty
 * result lets the outputs pass.
 */
#include "run/corpus_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

using dgx::CorpusKind;

// Compression and count files are told by their leading bytes, text formats by the first line that
// is neither empty nor a comment.
TEST(CorpusKind, FirstBytesAndFirstWordLineDecide) {
    struct Case {
        const char* what;
        std::string head;
        CorpusKind kind;
    };
    // A complete ten-field line, reused below behind comments, a byte order mark and plain text.
    const std::string word = "1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_\n";
    // Heads with a zero byte are given their length, since a plain literal would end there. A hex
    // escape also takes in any hex digits after it, which is why the byte after \xFD or \x89 is
    // written as an escape too.
    const Case cases[] = {
        {"gzip", std::string("\x1f\x8b\x08\0", 4), CorpusKind::compressed},
        {"xz", std::string("\xFD\x37zXZ\0", 6), CorpusKind::compressed},
        {"zstd", "\x28\xB5\x2F\xFD", CorpusKind::compressed},
        {"bzip2", "BZh9", CorpusKind::compressed},
        {"count file", "\x89\x44GXCNT\n", CorpusKind::count_file},
        {"count magic cut short", "\x89\x44GX", CorpusKind::none},
        {"CoNLL-U word", word, CorpusKind::conllu},
        {"after comments and empty lines", "# sent_id = 1\n\n# text = The\n" + word, CorpusKind::conllu},
        {"byte order mark, CR LF", "\xEF\xBB\xBF# c\r\n" + word, CorpusKind::conllu},
        {"multiword token", "1-2\tdu\t_\t_\t_\t_\t_\t_\t_\t_\n", CorpusKind::conllu},
        {"empty node", "8.1\tgo\tgo\tVERB\t_\t_\t_\t_\t5:conj\t_\n", CorpusKind::conllu},
        {"ten fields, no word ID", "lemma\ta\tb\tc\td\te\tf\tg\th\ti\n", CorpusKind::none},
        {"ten fields, range cut", "1-\ta\tb\tc\td\te\tf\tg\th\ti\n", CorpusKind::none},
        {"six-column, blanks", "1 The the DT 2 Atr\n", CorpusKind::six_column},
        {"six-column, TABs", "1\tThe\tthe\tDT\t2\tAtr\n", CorpusKind::six_column},
        {"six-column, no line end", "12  dog dog NN 0 Sb", CorpusKind::six_column},
        {"six fields, fifth no number", "1 The the DT x Atr\n", CorpusKind::none},
        {"six fields, first no number", "a The the DT 2 Atr\n", CorpusKind::none},
        {"seven fields", "1 The the DT 2 Atr x\n", CorpusKind::none},
        // the output datafile's member lines: five TAB fields, the lemma may hold a blank
        {"output member line", "1\tNew York\tNNP\t0\tHead\n", CorpusKind::none},
        {"output header", "2\t0\t0\t1\n", CorpusKind::none},
        {"table header", "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tfreq\n", CorpusKind::none},
        {"statistics", "Statistics for datafile a.dep:\n# of words: 3\n", CorpusKind::none},
        {"only comments", "# a\n# b\n", CorpusKind::none},
        {"empty", "", CorpusKind::none},
        // only the first word line counts
        {"text, then a word line", "hello\n" + word, CorpusKind::none},
    };
    // A failed case is reported by name and the remaining ones still run.
    for (const Case& c : cases) EXPECT_EQ(dgx::corpus_kind(c.head), c.kind) << c.what;
}

// The files hold only their first line or magic bytes, which is enough to recognise them.
TEST(CorpusProblem, NamesTheFirstOutputOverACorpus) {
    dgx_test::TempDir dir;
    const std::string corpus = (dir / "a.conllu").string();
    const std::string counts = (dir / "a.counts").string();
    const std::string table = (dir / "t.tsv").string();
    dir.write("a.conllu", "1\ta\ta\tX\tX\t_\t0\troot\t_\t_\n");
    dir.write("a.counts", "\x89\x44GXCNT\n");
    dir.write("t.tsv", "lemma1\ttag1\n");
    const std::string fifo = (dir / "fifo").string();
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a check that
    // opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    using Outputs = std::vector<dgx::NamedFile>;
    // files that do not exist, plain files, FIFOs (never opened) and devices pass
    EXPECT_FALSE(dgx::corpus_problem(
        Outputs{{table, "--tsv"}, {(dir / "new").string(), "-o"}, {fifo, "-s"}, {"/dev/null", "-c"}}));
    // A count file may be replaced by --save-counts, while the same file under -c is refused
    // below.
    EXPECT_FALSE(dgx::corpus_problem(Outputs{{counts, "--save-counts"}}));
    // The table passes, the corpus is the first problem in list order, and the count file after it
    // goes unmentioned.
    EXPECT_EQ(dgx::corpus_problem(Outputs{{table, "--tsv"}, {corpus, "-s"}, {counts, "-o"}}),
              "The output file of option -s holds a CoNLL-U corpus: " + corpus + "! Give --force to replace it.");
    EXPECT_EQ(dgx::corpus_problem(Outputs{{counts, "-c"}}),
              "The output file of option -c holds a count file: " + counts + "! Give --force to replace it.");
}

}  // namespace
