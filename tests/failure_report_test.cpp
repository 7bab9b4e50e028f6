// Whole runs that fail, or lose input data: what they say on standard error, their status, and
// what is left of the files they name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli/config.h"
#include "support/test_util.h"
#include "util/case_fold.h"
#include "util/decoders.h"

namespace {

namespace fs = std::filesystem;

const std::string good_dep = "1 a a NN 0 Pred\n2 b b VB 1 Obj\n3 c c NN 1 Sb\n";
// the second sentence is cut by a line that is no word line
const std::string faulty_dep = "1 a a NN 0 Pred\n2 b b VB 1 Obj\n\n1 x\n\n" + good_dep;
const std::string garbage = std::string(
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\0\n\x03\0>\0\x01\0\0\0",
    21);
const std::string conllu_word1 = "1\ta\ta\tX\tX\t_\t0\troot\t_\t_\n";
const std::string cyclic_conllu = "# heads 2 and 3 point at each other\n" + conllu_word1 +
                                  "2\tb\tb\tX\tX\t_\t3\tdep\t_\t_\n3\tc\tc\tX\tX\t_\t2\tdep\t_\t_\n\n" + conllu_word1 +
                                  "2\tb\tb\tX\tX\t_\t1\tdep\t_\t_\n\n";

std::string option_lines(const std::string& cause, const std::string& fatal) {
    return cause + "\nFATAL ERROR: " + fatal + "\n";
}
const std::string missing = "Some of the mandatory program parameters are missing!";
const std::string incorrect = "Some of the program parameters are in incorrect format!";
// the last line of a long option's error, in place of the usage text
const std::string help_hint = "Run depgram --help for the options.\n";

const std::string victim_conllu =
    "# sent_id = 1\n"
    "1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_\n"
    "2\tdog\tdog\tNOUN\tNN\t_\t4\tnsubj\t_\t_\n"
    "3\tRex\tRex\tPROPN\tNNP\t_\t2\tappos\t_\t_\n"
    "4\ttakes\ttake\tVERB\tVBZ\t_\t0\troot\t_\t_\n"
    "5\t.\t.\tPUNCT\t.\t_\t4\tpunct\t_\t_\n\n";
// a multiword token first, after a comment and an empty line
const std::string multiword_conllu =
    "# text = du\n\n1-2\tdu\t_\t_\t_\t_\t_\t_\t_\t_\n1\tde\tde\tADP\t_\t_\t2\tcase\t_\t_\n"
    "2\tle\tle\tDET\t_\t_\t0\troot\t_\t_\n\n";

// What a run must leave of a file; replaced: it exists and differs from what it was.
enum class Left { untouched, empty, absent, replaced };

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // standard error, exactly
    int status;
    std::map<std::string, Left> files;
};

// Every run's directory holds these; the cases name them.
const std::map<std::string, std::string> fixtures = {
    {"t.dep", good_dep},
    {"faulty.dep", faulty_dep},
    {"list.txt", "t.dep\n"},
    {"rules.txt", "NN VB\n"},
    {"garbage.bin", garbage},
    {"cyclic.conllu", cyclic_conllu},
    {"cut.dep.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x33\x54\x48", 13)},
    {"victim.conllu", victim_conllu},
    {"en.conllu", victim_conllu},
    {"mwt.conllu", multiword_conllu},
    {"six.dep", good_dep},
    {"corpus.conllu.gz",
     std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x33\xe4\x4c\x49\x05\x21\x47\x97\x00\xce\x78"
                 "\x20\x34\xe0\x2c\xca\xcf\x2f\x01\x31\xb9\xb8\x00\xef\x3e\x72\x86\x1c\x00\x00\x00",
                 41)},
    {"old.counts", std::string("\x89\x44GXCNT\n\x01\0\0\0", 12)},
    {"empty.conllu", ""},
    // a word line of the output datafile: five TAB fields, the lemma with a blank
    {"old.dep", "1\tNew York\tNNP\t0\tHead\n2\tcity\tNN\t1\tAtr\n3\t0\t0\t1\n\n"},
    // a table, a statistics file: no word line first
    {"old.tsv", "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tfreq\n"},
    {"old-stats.txt", "Statistics for datafile t.dep:\n# of words: 3\n"},
};

const FailureCase cases[] = {
    // options whose value or absence ends the run: the cause, then the message as it always was
    {"NumberInWords",
     {"-n", "two", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"two\" is not a whole number from 2 to 7.", missing),
     1,
     {{"out.txt", Left::absent}}},
    {"NTooLarge",
     {"-n", "8", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"8\" is not a whole number from 2 to 7.", incorrect),
     1,
     {}},
    {"NTooSmall",
     {"-n", "1", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"1\" is not a whole number from 2 to 7.", incorrect),
     1,
     {}},
    {"NNegative",
     {"-n", "-3", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"-3\" is not a whole number from 2 to 7.", missing),
     1,
     {}},
    {"NMissing",
     {"t.dep", "-o", "out.txt"},
     option_lines("Option -n is missing: a whole number from 2 to 7 is needed.", missing),
     1,
     {}},
    {"NoDatafile",
     {"-n", "2", "-o", "out.txt"},
     option_lines("Option -i is missing: a datafile list, or datafiles named on the command line is needed.", missing),
     1,
     {}},
    {"NoOutput",
     {"-n", "2", "t.dep"},
     option_lines("Option -o is missing: an output datafile path (or --tsv, or --save-counts) is needed.", missing),
     1,
     {}},
    {"MaskOfOtherCharacters",
     {"-n", "2", "t.dep", "-o", "out.txt", "-m", "xx"},
     option_lines("Option -m: \"xx\" is not a mask made of '*' and '-' only.", incorrect),
     1,
     {}},
    {"PrecisionZero",
     {"-n", "2", "t.dep", "-o", "out.txt", "-p", "0"},
     option_lines("Option -p: \"0\" is not a whole number of at least 1.", incorrect),
     1,
     {}},
    {"SentenceRadius",
     {"-n", "2", "t.dep", "-o", "out.txt", "-c", "c.txt", "-cw", "4", "-cs", "3"},
     option_lines("Option -cs: \"3\" is not a whole number from 0 to 2.", incorrect),
     1,
     {{"c.txt", Left::absent}}},
    {"WordRadius",
     {"-n", "2", "t.dep", "-o", "out.txt", "-c", "c.txt", "-cw", "0"},
     option_lines("Option -cw: \"0\" is not a whole number from 1 to 50.", incorrect),
     1,
     {}},
    {"UnknownLongValue",
     {"-n", "2", "t.dep", "-o", "out.txt", "--tag=lemma"},
     option_lines("Option --tag: \"lemma\" is not xpos, upos or none.", "Unknown value 'lemma' of option --tag!") +
         help_hint,
     1,
     {}},
    // a value accepted so far stays accepted, without a word
    {"TrailingLettersAccepted",
     {"-n", "2x", "t.dep", "-o", "out.txt", "-p", " 5"},
     "",
     0,
     {{"t.dep", Left::untouched}}},

    // outputs over inputs or each other end the run before anything is opened for writing
    {"OutputOverItsDatafile",
     {"-n", "2", "-o", "t.dep", "t.dep"},
     "FATAL ERROR: The output file of option -o is a datafile: t.dep!\n",
     1,
     {{"t.dep", Left::untouched}}},
    {"OutputOverListedDatafile",
     {"-n", "2", "-i", "list.txt", "--tsv", "./t.dep", "-o", "out.txt"},
     "FATAL ERROR: The output file of option --tsv is a datafile: t.dep!\n",
     1,
     {{"t.dep", Left::untouched}, {"out.txt", Left::absent}}},
    {"OutputOverList",
     {"-n", "2", "-i", "list.txt", "-o", "out.txt", "-s", "list.txt"},
     "FATAL ERROR: The output file of option -s is the datafile list of option -i: list.txt!\n",
     1,
     {{"list.txt", Left::untouched}, {"out.txt", Left::absent}}},
    {"OutputOverRules",
     {"-n", "2", "t.dep", "-m", "**", "-f", "rules.txt", "-o", "out.txt", "-fs", "rules.txt"},
     "FATAL ERROR: The output file of option -fs is the rule file of option -f: rules.txt!\n",
     1,
     {{"rules.txt", Left::untouched}}},
    {"TwoOutputsOneFile",
     {"-n", "2", "t.dep", "-o", "same.txt", "--tsv=same.txt"},
     "FATAL ERROR: Options -o and --tsv name the same output file: same.txt!\n",
     1,
     {{"same.txt", Left::absent}}},
    // a write that fails (a full disk) leaves every output file empty, also those written before
    {"FullDisk",
     {"-n", "2", "t.dep", "-s", "s.txt", "-o", "/dev/full", "--tsv=t.tsv"},
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"s.txt", Left::empty}, {"t.tsv", Left::empty}}},
    {"NullDeviceTwice",
     {"-n", "2", "t.dep", "-o", "/dev/null", "--tsv=/dev/null", "-s", "s.txt"},
     "",
     0,
     {{"t.dep", Left::untouched}}},

    // inputs that drop data: warned about, and under --strict the end of the run
    {"FaultyLine",
     {"-n", "2", "faulty.dep", "-o", "out.txt"},
     "WARNING: Incorrect input format detected at line 4. Skipping current sentence...\n",
     0,
     {}},
    {"FaultyLineStrict",
     {"-n", "2", "faulty.dep", "-o", "out.txt", "-s", "s.txt", "--strict"},
     "WARNING: Incorrect input format detected at line 4. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}, {"s.txt", Left::empty}}},
    {"StrictWithoutWarningPasses", {"-n", "2", "t.dep", "-o", "out.txt", "--strict"}, "", 0, {}},
    {"BinaryStrict",
     {"-n", "2", "garbage.bin", "t.dep", "--tsv=t.tsv", "--strict"},
     "WARNING: Incorrect input format detected at line 1. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"t.tsv", Left::empty}}},
    {"CutCompressedStrict",
     {"-n", "2", "cut.dep.gz", "t.dep", "-o", "out.txt", "--strict"},
     "WARNING: Damaged compressed datafile: cut.dep.gz (unexpected end of data). Keeping the sentences read "
     "before the damage and skipping the rest...\nFATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}}},
    {"Cycle",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt"},
     "WARNING: Heads forming a cycle detected in sentence ending at line 5. Skipping current sentence...\n",
     0,
     {}},
    {"CycleStrict",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt", "--strict"},
     "WARNING: Heads forming a cycle detected in sentence ending at line 5. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}}},
    {"CyclicReadAsDep",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt", "--input-format=dep", "--strict"},
     "WARNING: Incorrect input format detected at line 1. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {}},
    // selection, skipping and count-file options refused at start-up, before any output exists
    {"UnknownRelationLabel",
     {"-n", "2", "t.dep", "-o", "out.txt", "--rel=xyz"},
     "FATAL ERROR: Unknown relation label 'xyz' in option --rel!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"SubtypeUnderBaseRelations",
     {"-n", "2", "t.dep", "-o", "out.txt", "--skip-rel=obl:tmod", "--relations=base"},
     "FATAL ERROR: Option --skip-rel names the relation subtype 'obl:tmod', which --relations=base counts as its "
     "base relation!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"HeadTagWithoutTags",
     {"-n", "2", "t.dep", "-o", "out.txt", "--head-tag=VB"},
     "FATAL ERROR: Option --head-tag needs tags, but this run reads none (give -m or --tag)!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"CountFileOverItsDatafile",
     {"-n", "2", "t.dep", "-o", "out.txt", "--save-counts=t.dep"},
     "FATAL ERROR: The output file of option --save-counts is a datafile: t.dep!\n",
     1,
     {{"t.dep", Left::untouched}, {"out.txt", Left::absent}}},
};

std::string refused(const std::string& option, const std::string& what, const std::string& file) {
    return "FATAL ERROR: The output file of option " + option + " holds " + what + ": " + file +
           "! Give --force to replace it.\n";
}

const std::string no_progress_bar =
    "WARNING: Progress bar initialization failed! Going on without progress bar display...\n";

// The mistakes every user makes: none costs a file, none passes silently.
const FailureCase mistakes[] = {
    // a long option with one dash would act as a short option (-s, taking victim.conllu)
    {"SingleDashSkipRel",
     {"-n", "2", "--tag=upos", "--tsv=z.tsv", "-skip-rel=punct", "victim.conllu", "en.conllu"},
     "FATAL ERROR: Option -skip-rel=punct: long options take two dashes (--skip-rel).\n" + help_hint,
     1,
     {{"victim.conllu", Left::untouched}, {"en.conllu", Left::untouched}, {"z.tsv", Left::absent}}},
    {"SingleDashTsv",
     {"-n", "2", "-tsv=t.tsv", "t.dep", "-o", "out.txt"},
     "FATAL ERROR: Option -tsv=t.tsv: long options take two dashes (--tsv).\n" + help_hint,
     1,
     {{"t.dep", Left::untouched}, {"out.txt", Left::absent}}},
    {"SingleDashLower",
     {"-n", "2", "t.dep", "-o", "out.txt", "-lower"},
     "FATAL ERROR: Option -lower: long options take two dashes (--lower).\n" + help_hint,
     1,
     {{"out.txt", Left::absent}}},
    {"SingleDashSortOverCorpus",
     {"-n", "2", "-sort=logdice", "victim.conllu", "--tsv=z.tsv"},
     "FATAL ERROR: Option -sort=logdice: long options take two dashes (--sort).\n" + help_hint,
     1,
     {{"victim.conllu", Left::untouched}, {"z.tsv", Left::absent}}},
    // as the value of -o, the same spelling is a path like any other
    {"SingleDashAsValue", {"-n", "2", "t.dep", "-o", "-lower"}, "", 0, {{"t.dep", Left::untouched}}},
    {"MisspeltSort",
     {"-n", "2", "t.dep", "--tsv=z.tsv", "--sotr=logdice", "--topp=5"},
     "FATAL ERROR: Unknown option --sotr=logdice (did you mean --sort?).\n" + help_hint,
     1,
     {{"z.tsv", Left::absent}}},
    {"MisspeltSkipRel",
     {"-n", "2", "victim.conllu", "--tsv=z.tsv", "--skipp-rel=punct"},
     "FATAL ERROR: Unknown option --skipp-rel=punct (did you mean --skip-rel?).\n" + help_hint,
     1,
     {{"z.tsv", Left::absent}}},
    // checked before the seed's own checks: -n is missing too
    {"MisspeltBeforeMissing",
     {"t.dep", "--tsv=z.tsv", "--quite"},
     "FATAL ERROR: Unknown option --quite (did you mean --quiet?).\n" + help_hint,
     1,
     {{"z.tsv", Left::absent}}},
    {"NumberWithoutDigits",
     {"-n", "2", "t.dep", "-o", "out.txt", "-tf", "abc"},
     "WARNING: Option -tf: \"abc\" has no digit and is read as 0.\n",
     0,
     {}},
    {"NumberWithoutDigitsStrict",
     {"-n", "2", "t.dep", "-o", "out.txt", "-tf", "abc", "--strict"},
     "WARNING: Option -tf: \"abc\" has no digit and is read as 0.\n",
     0,
     {}},
    // selections that match no word: warned about after counting, the end of the run under --strict
    {"HeadTagMatchingNothing",
     {"-n", "2", "--tag=upos", "victim.conllu", "--tsv=z.tsv", "--head-tag=verb"},
     "WARNING: --head-tag: no word has the tag \"verb\" (tags seen include VERB).\n",
     0,
     {{"victim.conllu", Left::untouched}}},
    {"HeadTagMatchingNothingStrict",
     {"-n", "2", "--tag=upos", "victim.conllu", "--tsv=z.tsv", "--head-tag=verb", "--strict"},
     "WARNING: --head-tag: no word has the tag \"verb\" (tags seen include VERB).\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"z.tsv", Left::empty}}},
    {"CaseHintLemma",
     {"-n", "2", "victim.conllu", "--tsv=z.tsv", "--lemma=Take"},
     "WARNING: --lemma: no word has the lemma \"Take\" (did you mean \"take\"? --lower folds case).\n",
     0,
     {}},
    {"LemmaMisspelt",
     {"-n", "2", "victim.conllu", "--tsv=z.tsv", "--lemma=tkae,zebra"},
     "WARNING: --lemma: no word has the lemma \"tkae\" (did you mean \"take\"?).\n"
     "WARNING: --lemma: no word has the lemma \"zebra\".\n",
     0,
     {}},
    {"CaseHintFoldedUnderLower", {"-n", "2", "victim.conllu", "--tsv=z.tsv", "--lower", "--lemma=TAKE"}, "", 0, {}},
    // a word sketch whose lemma or tag matches nothing would be a header alone
    {"CaseHintSketch",
     {"--sketch=Take", "victim.conllu", "--tsv=z.tsv"},
     "WARNING: Lemma \"Take\" of --sketch is in no counted pair (did you mean \"take\"? --lower folds case).\n",
     0,
     {}},
    {"SketchLemmaMisspelt",
     {"--sketch=tkae", "victim.conllu", "--tsv=z.tsv", "--strict"},
     "WARNING: Lemma \"tkae\" of --sketch is in no counted pair (did you mean \"take\"?).\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"z.tsv", Left::empty}}},
    // a lemma read but only in skipped words is meant as it is: no hint
    {"SketchLemmaOnlySkipped", {"--sketch=.", "--skip-rel=punct", "victim.conllu", "--tsv=z.tsv"},
     "WARNING: Lemma \".\" of --sketch is in no counted pair.\n", 0, {}},
    {"SketchTagMatchingNothing",
     {"--sketch=take", "--tag=upos", "--sketch-tag=verb", "victim.conllu", "--tsv=z.tsv"},
     "WARNING: Lemma \"take\" of --sketch has no counted pair with the tag \"verb\" of --sketch-tag (its tags "
     "include VERB).\n",
     0,
     {}},
    {"SketchTagMatching", {"--sketch=take", "--tag=upos", "--sketch-tag=VERB", "victim.conllu", "--tsv=z.tsv"}, "", 0, {}},
    // a run that only saves its counts writes no rows: a shard may lack what the merged corpus has
    {"CountFileSketchLemmaInOtherShard",
     {"--sketch=walk", "victim.conllu", "--save-counts=z.counts", "--strict"}, "", 0, {}},
    {"CountFileLemmaInOtherShard", {"-n", "2", "victim.conllu", "--save-counts=z.counts", "--lemma=walk"}, "", 0, {}},
    {"FormMatchingNothing",
     {"-n", "2", "--form", "victim.conllu", "--tsv=z.tsv", "--lemma=take"},
     "WARNING: --lemma: no word has the form \"take\" (did you mean \"takes\"?).\n",
     0,
     {}},
    {"RelationMatchingNothing",
     {"-n", "2", "victim.conllu", "--tsv=z.tsv", "--rel=nsubj,iobj"},
     "WARNING: --rel: no word has the relation \"iobj\" (relations seen include nsubj).\n",
     0,
     {}},
    // " PROPN" would match no tag: the blank is no part of the value
    {"ListTrimmed", {"-n", "2", "--tag=upos", "victim.conllu", "--tsv=z.tsv", "--dep-tag=NOUN, PROPN"}, "", 0, {}},
    // the first list stays in force beside the second
    {"ListAdded",
     {"-n", "2", "--tag=upos", "victim.conllu", "--tsv=z.tsv", "--dep-tag=NOUN,PRON", "--dep-tag=PROPN"},
     "WARNING: --dep-tag: no word has the tag \"PRON\" (tags seen include PROPN).\n",
     0,
     {}},
    // datafiles that are not files
    {"DirectoryAsDatafile",
     {"-n", "2", "folder", "t.dep", "-o", "out.txt"},
     "FATAL ERROR: Input datafile : folder cannot be opened for reading!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"DirectoryAsDatafileStrict",
     {"-n", "2", "folder", "t.dep", "-o", "out.txt", "--strict"},
     "FATAL ERROR: Input datafile : folder cannot be opened for reading!\n",
     1,
     {{"out.txt", Left::absent}}},
    // read as a stream, with no size for the progress bar
    {"PipeAsDatafile", {"-n", "2", "@pipe", "-o", "out.txt"}, no_progress_bar, 0, {}},
    {"PipeAsDatafileStrict", {"-n", "2", "@pipe", "-o", "out.txt", "--strict"}, no_progress_bar, 0, {}},
    {"EmptyDatafile",
     {"-n", "2", "empty.conllu", "t.dep", "-o", "out.txt"},
     "WARNING: No sentence could be read from datafile: empty.conllu (empty)...\n",
     0,
     {{"empty.conllu", Left::untouched}}},
    {"EmptyDatafileStrict",
     {"-n", "2", "empty.conllu", "t.dep", "-o", "out.txt", "--strict"},
     "WARNING: No sentence could be read from datafile: empty.conllu (empty)...\n",
     0,
     {{"empty.conllu", Left::untouched}}},
    // outputs onto files that hold a corpus: refused before anything is opened for writing
    {"StatsOverCorpus",
     {"-n", "2", "t.dep", "-o", "out.txt", "-s", "victim.conllu"},
     refused("-s", "a CoNLL-U corpus", "victim.conllu"),
     1,
     {{"victim.conllu", Left::untouched}, {"out.txt", Left::absent}}},
    {"OutputOverMultiwordCorpus",
     {"-n", "2", "t.dep", "-o", "mwt.conllu"},
     refused("-o", "a CoNLL-U corpus", "mwt.conllu"),
     1,
     {{"mwt.conllu", Left::untouched}}},
    {"OutputOverSixColumnCorpus",
     {"-n", "2", "victim.conllu", "-o", "six.dep", "--tsv=z.tsv"},
     refused("-o", "a six-column corpus", "six.dep"),
     1,
     {{"six.dep", Left::untouched}, {"z.tsv", Left::absent}}},
    {"StatsOverCompressedCorpus",
     {"-n", "2", "t.dep", "-o", "out.txt", "-s", "corpus.conllu.gz"},
     refused("-s", "gzip-compressed data", "corpus.conllu.gz"),
     1,
     {{"corpus.conllu.gz", Left::untouched}, {"out.txt", Left::absent}}},
    {"ContextsOverCorpus",
     {"-n", "2", "t.dep", "-o", "out.txt", "-c", "en.conllu"},
     refused("-c", "a CoNLL-U corpus", "en.conllu"),
     1,
     {{"en.conllu", Left::untouched}, {"out.txt", Left::absent}}},
    {"TableOverCountFile",
     {"-n", "2", "t.dep", "--tsv=old.counts"},
     refused("--tsv", "a count file", "old.counts"),
     1,
     {{"old.counts", Left::untouched}}},
    // only --save-counts may replace a count file, and --force any corpus
    {"CountFileReplacedByCounts",
     {"-n", "2", "t.dep", "--save-counts=old.counts"},
     "",
     0,
     {{"old.counts", Left::replaced}}},
    {"ForcedOverCorpus",
     {"-n", "2", "t.dep", "-o", "out.txt", "-s", "victim.conllu", "--force"},
     "",
     0,
     {{"victim.conllu", Left::replaced}}},
    // files shaped like the program's own outputs are replaced as before
    {"OverOutputLikeFiles",
     {"-n", "2", "t.dep", "-o", "old.dep", "--tsv=old.tsv", "-s", "old-stats.txt"},
     "",
     0,
     {{"old.dep", Left::replaced}, {"old.tsv", Left::replaced}, {"old-stats.txt", Left::replaced}}},
    // room for more rows
};

class FailureReport : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureReport, MessageStatusAndFiles) {
    const FailureCase& c = GetParam();
    dgx_test::TempDir dir;
    for (const auto& [name, content] : fixtures) dir.write(name, content);
    fs::create_directory(dir / "folder");
    // "@pipe" stands for a pipe holding a corpus, as process substitution names one
    std::vector<std::string> args = c.args;
    int pipe_ends[2] = {-1, -1};
    for (std::string& arg : args) {
        if (arg != "@pipe") continue;
        ASSERT_EQ(::pipe(pipe_ends), 0);
        ASSERT_EQ(::write(pipe_ends[1], good_dep.data(), good_dep.size()), static_cast<ssize_t>(good_dep.size()));
        ::close(pipe_ends[1]);
        arg = "/dev/fd/" + std::to_string(pipe_ends[0]);
    }
    const auto r = dgx_test::run_depgram(args, dir.path());
    if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& [name, left] : c.files) {
        switch (left) {
            case Left::untouched:
                EXPECT_EQ(dir.read(name), fixtures.at(name)) << name;
                break;
            case Left::empty:
                EXPECT_EQ(dir.read(name), "") << name;
                break;
            case Left::absent:
                EXPECT_FALSE(dir.exists(name)) << name;
                break;
            case Left::replaced:
                EXPECT_NE(dir.read(name), fixtures.at(name)) << name;
                break;
        }
    }
}

// The same CoNLL-U text gives the same table whether it comes by a name that says its format, by
// a name that does not, or through a pipe.
TEST(FormatByContent, PipedAndNamedCoNLLUGiveTheSameTable) {
    dgx_test::TempDir dir;
    const fs::path conllu = fs::path(DEPGRAM_SOURCE_DIR) / "tests/data/conllu/en_ewt-dev-41-80.conllu";
    const std::string text = dgx_test::read_file(conllu);
    dir.write("named.conllu", text);
    dir.write("unnamed.txt", text);
    const auto named = dgx_test::run_depgram({"-n", "2", "named.conllu", "--tsv=named.tsv"}, dir.path());
    const auto unnamed = dgx_test::run_depgram({"-n", "2", "unnamed.txt", "--tsv=unnamed.tsv"}, dir.path());
    const auto piped = dgx_test::run_depgram({"-n", "2", "-", "--tsv=piped.tsv"}, dir.path(), conllu);
    for (const auto* r : {&named, &unnamed, &piped}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->err, "");
    }
    const std::string table = dir.read("named.tsv");
    // the 40 sentences give far more rows than the header
    EXPECT_GT(dgx_test::lines_of(table).size(), 100U);
    EXPECT_EQ(dir.read("unnamed.tsv"), table);
    EXPECT_EQ(dir.read("piped.tsv"), table);
#if DGX_COMPRESSION
    // compressed, the decompressed text decides
    const std::string command =
        "gzip -c < '" + (dir / "named.conllu").string() + "' > '" + (dir / "data.gz").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto zipped = dgx_test::run_depgram({"-n", "2", "data.gz", "--tsv=zipped.tsv"}, dir.path());
    const auto zipped_pipe =
        dgx_test::run_depgram({"-n", "2", "-", "--tsv=zipped-pipe.tsv"}, dir.path(), dir / "data.gz");
    for (const auto* r : {&zipped, &zipped_pipe}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->err, "");
    }
    EXPECT_EQ(dir.read("zipped.tsv"), table);
    EXPECT_EQ(dir.read("zipped-pipe.tsv"), table);
#endif
}

// A datafile from which nothing could be read says so, with the format it was read in, or that
// it holds nothing at all.
TEST(FormatByContent, DatafileYieldingNothingIsNamed) {
    dgx_test::TempDir dir;
    dir.write("t.dep", good_dep);
    dir.write("comments.txt", "# only a comment\n\n");
    dir.write("blank.dep", "\n\n");
    dir.write("words.conllu", good_dep);
    const auto r = dgx_test::run_depgram(
        {"-n", "2", "comments.txt", "blank.dep", "words.conllu", "t.dep", "-o", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // a comment means nothing to the six-column format
    EXPECT_EQ(r.err,
              "WARNING: Incorrect input format detected at line 1. Skipping current sentence...\n"
              "WARNING: No sentence could be read from datafile: comments.txt, read as the six-column format "
              "(--input-format sets the format)...\n"
              "WARNING: No sentence could be read from datafile: blank.dep (empty)...\n"
              "WARNING: Wrong number of columns detected at line 1. Got 1, while expecting 10. Skipping current "
              "sentence...\n"
              "WARNING: No sentence could be read from datafile: words.conllu, read as CoNLL-U (--input-format sets "
              "the format)...\n");
}

// An empty datafile is warned about but keeps its record in the statistics file, under --strict
// too: nothing of it was dropped.
TEST(FormatByContent, EmptyDatafileKeepsItsStatistics) {
    dgx_test::TempDir dir;
    dir.write("t.dep", good_dep);
    dir.write("empty.conllu", "");
    const auto r = dgx_test::run_depgram(
        {"-n", "2", "empty.conllu", "t.dep", "-o", "out.txt", "-s", "s.txt", "--strict"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: No sentence could be read from datafile: empty.conllu (empty)...\n");
    const std::string expected = "Statistics for datafile empty.conllu:\n# of words: 0\n# of sentences: 0\n";
    EXPECT_EQ(dir.read("s.txt").substr(0, expected.size()), expected);
    EXPECT_NE(dir.read("s.txt").find("Statistics for datafile t.dep:\n# of words: 3\n"), std::string::npos);
}

// A rerun over a run's own outputs replaces them as the first run wrote them.
TEST(CorpusGuard, RerunOverItsOwnOutputs) {
    dgx_test::TempDir dir;
    dir.write("en.conllu", victim_conllu);
    const std::vector<std::string> args = {"-n", "2",       "--tag=upos", "en.conllu", "-o",          "out.dep",
                                           "-c", "ctx.txt", "-s",         "stats.txt", "--tsv=t.tsv", "-m",
                                           "*",  "-f",      "rules.txt",  "-fs",       "fs.txt"};
    dir.write("rules.txt", "N V\n");
    std::vector<std::string> with_counts = args;
    if (dgx::count_files_supported) with_counts.push_back("--save-counts=c.counts");
    const auto first = dgx_test::run_depgram(with_counts, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    std::map<std::string, std::string> written;
    for (const char* name : {"out.dep", "ctx.txt", "stats.txt", "t.tsv", "fs.txt"}) {
        written[name] = dir.read(name);
        EXPECT_NE(written[name], "") << name;
    }
    const auto again = dgx_test::run_depgram(with_counts, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, first.err);
    for (const auto& [name, text] : written) EXPECT_EQ(dir.read(name), text) << name;
}

// -o - writes the output datafile to standard output, and nothing else goes there.
TEST(OutputToStandardOutput, SameBytesAsTheFile) {
    dgx_test::TempDir dir;
    dir.write("t.dep", good_dep);
    const auto to_file = dgx_test::run_depgram({"-n", "2", "t.dep", "-o", "out.txt"}, dir.path());
    const auto to_stdout = dgx_test::run_depgram({"-n", "2", "t.dep", "-o", "-"}, dir.path());
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_FALSE(dir.exists("-"));
    const std::string file = dir.read("out.txt");
    EXPECT_NE(file, "");
    EXPECT_EQ(to_stdout.out, file);
}

// Not built with AddressSanitizer, which reserves more address space than any limit here, nor
// under an emulator, which the limit would hold instead of the program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(DEPGRAM_EMULATOR)
// Random trees of 12 words over 3000 lemmas and 20 tags: their trigrams are mostly distinct, so
// the sorted table, held whole while written, needs more memory than the counting.
std::string random_trees(int trees) {
    std::string text;
    std::uint64_t x = 2024;
    auto rnd = [&x](std::uint64_t m) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return (x >> 33) % m;
    };
    for (int s = 0; s < trees; ++s) {
        for (unsigned i = 1; i <= 12; ++i) {
            const std::uint64_t parent = i == 1 ? 0 : rnd(i - 1) + 1;
            text += std::to_string(i) + " w w" + std::to_string(rnd(3000)) + " N" + std::to_string(rnd(20)) + " " +
                    std::to_string(parent) + " Atr\n";
        }
        text += "\n";
    }
    return text;
}

dgx_test::RunResult run_limited(const dgx_test::TempDir& dir, unsigned long kilobytes) {
    return dgx_test::run_program(
        "/bin/sh",
        {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", DEPGRAM_BINARY, "-n", "3", "-m",
         "**", "big.dep", "-s", "s.txt", "-o", "out.txt", "--tsv=t.tsv", "--sort=ll"},
        dir.path());
}

// Memory that runs out while the outputs are written leaves all of them empty. The address-space
// limit is the largest (to 256 KB) under which the run fails: memory then runs out where the run
// needs the most, while writing.
TEST(FatalErrorWhileWriting, LeavesEveryOutputEmpty) {
    dgx_test::TempDir dir;
    dir.write("big.dep", random_trees(2000));
    unsigned long fails = 4096, passes = 1UL << 20;
    ASSERT_EQ(run_limited(dir, passes).status, 0);
    while (passes - fails > 256) {
        const unsigned long middle = fails + (passes - fails) / 2;
        (run_limited(dir, middle).status == 0 ? passes : fails) = middle;
    }
    const auto r = run_limited(dir, fails);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("FATAL ERROR: Not enough memory to write the output datafile!\n", 0), 0U) << r.err;
    for (const char* name : {"s.txt", "out.txt", "t.tsv"}) EXPECT_EQ(dir.read(name), "") << name;
}
#endif

// The cases that apply to this build: count files need the 64-bit build, cut compressed
// datafiles the decoders, case hints the case folding.
template <std::size_t N>
std::vector<FailureCase> cases_of_this_build(const FailureCase (&all)[N]) {
    std::vector<FailureCase> kept;
    for (const FailureCase& c : all) {
        const std::string name = c.name;
        if (!dgx::count_files_supported && name.rfind("CountFile", 0) == 0) continue;
        if (!dgx::decoders_available() && name.rfind("CutCompressed", 0) == 0) continue;
        if (!dgx::case_folding_available() && name.rfind("CaseHint", 0) == 0) continue;
        kept.push_back(c);
    }
    return kept;
}

INSTANTIATE_TEST_SUITE_P(Runs, FailureReport, ::testing::ValuesIn(cases_of_this_build(cases)),
                         [](const ::testing::TestParamInfo<FailureCase>& c) { return c.param.name; });
INSTANTIATE_TEST_SUITE_P(Mistakes, FailureReport, ::testing::ValuesIn(cases_of_this_build(mistakes)),
                         [](const ::testing::TestParamInfo<FailureCase>& c) { return c.param.name; });

}  // namespace
