/*
 * Prints the program's messages, or holds warnings back for a thread, and prints the usage text. A
 * warning on notifier::error is first offered to _held, which stores it when the thread has a
 * MessageCapture in force; otherwise it goes to standard error at once. give_held later sends a
 * stored message down the same path, so under --strict an input warning ends the run when it is
 * given and not when it is held. MessageCapture and StrictInput are scopes that put back what they
 * found; the capture belongs to one thread, the strict flag to the whole process.
 */
#include "cli/notifier.h"

#include <boost/progress.hpp>
#include <ctime>
#include <iostream>
#include <sstream>

#include "cli/config.h"
#include "util/failure.h"

namespace dgx {

namespace {
// Processor time at process start; taken during static initialisation like the run timer.
const std::clock_t process_start = std::clock();
}  // namespace

// Boost's progress_timer prints the time elapsed when it is destroyed, for this static object at
// the end of the program. It writes to std::cout, so silence_standard_output stops that line too.
boost::progress_timer ProgressNotifier::_timer(std::cout);

namespace {
// Shared by all threads and not atomic: it must not change while another thread may be giving an
// input warning.
bool strict_input = false;
// The innermost capture of this thread, or null when messages are to be printed at once. A capture
// made on one thread holds nothing that another thread reports.
thread_local MessageCapture* capture = nullptr;

// True means that the message was taken, and the caller must then neither print nor throw. The
// text and the key are copied, so the caller's strings may go away before the message is given.
bool _held(HeldMessage::Kind kind, const std::string& text, std::string_view key = {}) {
    if (capture == nullptr) return false;
    capture->messages.push_back(HeldMessage{kind, text, std::string(key)});
    return true;
}
}  // namespace

namespace notifier {
// Notifier::warning compares its own address with this object's: only warnings made on this very
// object can be held, those on another notifier are printed directly.
Notifier error(std::cerr);
// Writes through std::cout, so its lines stop after silence_standard_output, while those of error
// go on.
ProgressNotifier progress(std::cout);

void input_warning(const std::string& text) {
    // While the message is held, --strict does not act on it; the exception comes from give_held
    // instead, on the thread that calls it.
    if (_held(HeldMessage::input_warning, text)) return;
    // Printed before the throw, so that the warning that ended the run can be seen. warning() asks
    // _held once more, but no capture is in force at this point.
    error.warning(text);
    if (strict_input) throw Failure("Input warning under --strict.");
}

// The key is of use only while the message is held; printed directly, the warning ignores it. It
// does not end a run under --strict.
void keyed_warning(std::string_view key, const std::string& text) {
    if (_held(HeldMessage::keyed_warning, text, key)) return;
    error.warning(text);
}
}  // namespace notifier

// The capture in force is saved before the pointer is replaced, so captures nest and the inner one
// gets the messages. They must end in reverse order and on the thread that made them, since the
// pointer is thread-local.
MessageCapture::MessageCapture() : _previous(capture) { capture = this; }
// Only puts the outer capture back. Nothing is printed or handed outwards here, so the messages
// have to be passed to give_held by whoever wants them seen.
MessageCapture::~MessageCapture() { capture = _previous; }

// To be called with no capture in force on this thread: otherwise the message is held again, and a
// keyed one would come back as a plain warning without its key. The key is not looked at here, so
// repeats of one key must be dropped before the call.
void give_held(const HeldMessage& message) {
    // Under --strict this branch throws after printing, and a caller's loop over several messages
    // ends there with the later ones not given.
    if (message.kind == HeldMessage::input_warning)
        notifier::input_warning(message.text);
    else
        notifier::error.warning(message.text);
}

// The old value is saved first, so scopes nest: an inner StrictInput(false) relaxes the rule until
// it ends.
StrictInput::StrictInput(bool on) : _previous(strict_input) { strict_input = on; }
// Runs during unwinding as well, so the flag is back in place after a Failure thrown by
// input_warning.
StrictInput::~StrictInput() { strict_input = _previous; }

// Never held, even inside a capture. std::endl flushes, so the line is out before the work goes
// on.
void Notifier::info(const std::string& text) const { *_stream << text << std::endl; }

void Notifier::warning(const std::string& text) const {
    // The address test comes first, so _held is not asked for other notifiers and cannot take
    // their text.
    if (this == &notifier::error && _held(HeldMessage::warning, text)) return;
    *_stream << "WARNING: " << text << std::endl;
}

// Only prints: ending the run is up to the caller. It is not held either, so it can appear ahead
// of warnings that a capture still keeps.
void Notifier::fatal_error(const std::string& text) const { *_stream << "FATAL ERROR: " << text << std::endl; }

void ProgressNotifier::elapsed(const std::string& text) const {
    // clock() gives the processor time of the whole process, so with several threads this can grow
    // faster than real time. The divisor is the value POSIX sets for CLOCKS_PER_SEC: 2500000 ticks
    // are 2.5 seconds.
    double seconds = static_cast<double>(std::clock() - process_start) / 1000000.0;
    *_stream << text << std::endl << seconds << " secs elapsed." << std::endl;
}

void silence_standard_output() {
    // Flushed while the stream still works, so that text written before the silence comes out.
    std::cout.flush();
    // With badbit set, later insertions into std::cout do nothing until the state is cleared.
    // Output that must still reach standard output has to bypass this stream object, for instance
    // with another stream over the same buffer.
    std::cout.setstate(std::ios::badbit);
}

void print_usage() {
    // The string must come first: a literal plus a char would be pointer arithmetic and not a
    // joined text.
    const std::string legend = std::string("'") + constants::significant_position_mark +
                               "' determines significant position, '" + constants::insignificant_position_mark +
                               "' determines insignificant position.";
    // The text is put together in memory and goes out in one insertion.
    std::ostringstream u;
    // The limits of -n, -cs and -cw and the default of -p come from the constants and follow them.
    // The numbers in the other paragraphs are typed in, among them the 1 to 100 and the default 3
    // of --examples-per-row, and have to be changed by hand with their constants.
    u << "Usage: depgram [options] [datafile...]\n"
      << "\n"
      << "Mandatory options:\n"
      << "   A run needs -n (--sketch implies 2), its datafiles (from -i or named on the\n"
      << "   command line) and an output (-o, --tsv, --save-counts, --examples or --html).\n"
      << " -i input-file-path\n"
      << "   Path to file with list of input datafile names (- reads the list from standard input).\n"
      << "   Without -i, the datafiles are the arguments that are no option or option value;\n"
      << "   a datafile named - is read from standard input.\n"
      << " -n size\n"
      << "   Size of extracted N-grams. Minimum value is 2, maximum value is " << constants::max_grammity << ".\n"
      << " -o output-file-path\n"
      << "   Path to output datafile.\n"
      << "   \"-\" writes it to standard output and implies --quiet.\n"
      << "\n"
      << "Auxiliary options:\n"
      << " -c context-output-file\n"
      << "   Output datafile for contexts storage.\n"
      << " -cf context-morphologic-filter-file-path\n"
      << "   Path to file with morphologic rules to filtrate stored context words.\n"
      << " -cs context-radius-size-in-sentences\n"
      << "   Size of context radius in sentences, may be from 0 to " << constants::sentences_radius_max_size << ".\n"
      << "   " << legend << "\n"
      << " -cw context-radius-size-in-words\n"
      << "   Size of context radius in words, may be from 1 to " << constants::words_radius_max_size << ".\n"
      << " -d path-to-datafiles-directory\n"
      << "   String that shall be prepended to all paths founded in input file.\n"
      << " -f n-grams-morphologic-filter-file-path\n"
      << "   Path to file with morphologic rules to filtrate parsed N-grams.\n"
      << "   Must be specified in order to -fs parameter has any effect!\n"
      << " -fs n-grams-morphologic-filter-stats-file-path\n"
      << "   Path to file for saving statistics of applied morphologic rules.\n"
      << " -m morphologic-tag-mask\n"
      << "   Mask determines morphologic tag positions significant for n-grams equality.\n"
      << "   Must be specified in order to -cf, -f parameters have any effect!\n"
      << "   " << legend << "\n"
      << " -p unsigned-number\n"
      << "   Output statistics precision (default is " << constants::default_precision << ").\n"
      << " -s stats-output-file\n"
      << "   Path to file, where statistics should be stored.\n"
      << " -ta\n"
      << "   Reaching all of given thresholds is required.\n"
      << " -tc floating-point-number\n"
      << "   Pearson's chi square test threshold.\n"
      << " -te floating-point-number\n"
      << "   Only N-grams with at least given estimated frequency will be evaluated.\n"
      << " -tf unsigned-number\n"
      << "   Only N-grams with at least given frequency will be evaluated.\n"
      << " -tl floating-point-number\n"
      << "   Log likelihood ratio threshold, on the base-10 scale of the output (G2 / ln 10).\n"
      << " -tm floating-point-number\n"
      << "   Mutual information threshold.\n"
      << " -to\n"
      << "   Reaching anyone of given thresholds is required.\n"
      << " -tp floating-point-number\n"
      << "   Pearson's coefficient threshold.\n"
      << " -tt floating-point-number\n"
      << "   Student's t-test threshold.\n"
      << " -tz floating-point-number\n"
      << "   Z score threshold.\n"
      << "\n"
      << "Input options:\n"
      << " --input-format=dep|conllu\n"
      << "   Format of every datafile. Default: by name for names ending in .conllu or .dep (also\n"
      << "   before .gz, .xz, .zst or .bz2); any other datafile, standard input included, is read\n"
      << "   as CoNLL-U when its first line that is neither empty nor a # comment has exactly ten\n"
      << "   TAB-separated fields, none empty, and as six-column text otherwise.\n"
      << " --tag=xpos|upos|none\n"
      << "   CoNLL-U column taken as morphologic tag (default xpos, upos where xpos is _).\n"
      << "   Without -m the whole tag is kept; none reads no tags.\n"
      << " --relations=subtypes|base\n"
      << "   CoNLL-U relation subtypes kept (default) or folded into their base relations.\n"
      << " --form\n"
      << "   Counts word forms instead of lemmas.\n"
      << " --lower\n"
      << "   Folds the case of members, context words and --lemma values (Unicode case folding).\n"
      << " --wide\n"
      << "   Wide members: up to 65534 distinct tags and 32-bit lemma indices (taken by --tag=xpos\n"
      << "   without -m too; 64-bit build only).\n"
      << " --skip-rel=labels\n"
      << "   Leaves words with one of these relations out of N-grams and contexts.\n"
      << " --skip-tag=patterns\n"
      << "   Leaves words whose tag as read (before -m) matches a pattern out likewise.\n"
      << " --order=sentence|tree\n"
      << "   Members in sentence order (default) or from the head down, siblings by relation,\n"
      << "   lemma and tag, so that word order does not split an N-gram.\n"
      << " --strict\n"
      << "   The first input warning that drops data ends the run with a fatal error.\n"
      << "\n"
      << "Datafiles compressed with gzip, xz, zstd or bzip2 are read directly.\n"
      << "\n"
      << "Selection options (they choose the written rows; counts, N and marginals stay those\n"
      << "of every extracted N-gram):\n"
      << " --rel=labels\n"
      << "   Every member but the head has one of these relations (obl also matches obl:tmod).\n"
      << " --head-tag=patterns\n"
      << "   The head member's tag matches one of these patterns (needs -m or --tag).\n"
      << " --dep-tag=patterns\n"
      << "   Every other member's tag matches one of these patterns (needs -m or --tag).\n"
      << " --lemma=lemmas\n"
      << "   The N-gram holds one of these lemmas.\n"
      << "\n"
      << "Lists are comma-separated (\\, is a comma inside a value; blanks around commas are\n"
      << "dropped). A list option given again adds to its list, and an empty value empties it.\n"
      << "A pattern matches a tag at least as long as itself whose characters equal the\n"
      << "pattern's wherever it has no '-'. A value that no word matched is warned about.\n"
      << "\n"
      << "Table output:\n"
      << " --tsv=table-file-path\n"
      << "   Writes a tab-separated table with a header line: one row per written N-gram with\n"
      << "   its members, frequency, observed cells and measures. \"-\" writes it to standard\n"
      << "   output and implies --quiet. With --tsv, -o may be left out. Fields holding a\n"
      << "   double quote, tab or line end are quoted CSV-style.\n"
      << " --sort=measure\n"
      << "   Ranks the table by this measure, descending (freq, chi2, ll, g2, pmi, student_t,\n"
      << "   poisson_stirling, jaccard, mi_like, dice, logdice, mi3; for N-grams of size 2\n"
      << "   also phi, t, z).\n"
      << " --top=unsigned-number\n"
      << "   Keeps only this many first rows of the table.\n"
      << " --examples=examples-file-path\n"
      << "   Writes up to K example sentences of each row of the table (the rows --sort and\n"
      << "   --top choose, with or without --tsv): rank, members, datafile, sentence number,\n"
      << "   sent_id, text, the members' positions and a KWIC line. With --examples, -o may be\n"
      << "   left out.\n"
      << " --examples-per-row=unsigned-number\n"
      << "   K, from 1 to 100 (default 3): sentences of 6 to 25 words first, then shorter before\n"
      << "   longer, then earlier before later. Kept while counting, for the rows that --rel,\n"
      << "   --head-tag, --dep-tag and --lemma select then (count files carry them).\n"
      << "\n"
      << "Word sketch:\n"
      << " --sketch=lemma\n"
      << "   Makes the table (--tsv) a word sketch of this lemma: its collocates in pairs counted\n"
      << "   in tree order (-n 2 and --order=tree are implied; another n or order is refused),\n"
      << "   one row per relation, direction (dependent: the lemma is the head; head: it depends\n"
      << "   on the collocate), collocate and collocate tag, with freq, relation_freq,\n"
      << "   collocate_freq, logdice, mi, mi3 and t. Relations by relation_freq; within one by\n"
      << "   --sort (logdice, mi, mi3, t or freq; default logdice); --top rows per relation\n"
      << "   (default 25); -tf the least freq.\n"
      << " --sketch-tag=tag\n"
      << "   Only this tag of the lemma (needs -m or --tag); without it every tag counts together.\n"
      << " --html=page-file-path\n"
      << "   Writes one self-contained web page: the sketch's tables (or the table's rows without\n"
      << "   --sketch), each row with its example sentences (--examples-per-row) folded under it.\n"
      << "   With --html, -o may be left out.\n"
      << "\n"
      << "Count files:\n"
      << " --save-counts=count-file-path\n"
      << "   Writes the run's counts to a count file. A count file named among the datafiles\n"
      << "   stands for the datafiles it was made from, so counts of shards merge into one run.\n"
      << "\n"
      << "Other options:\n"
      << " --quiet\n"
      << "   Writes nothing to standard output but what --tsv=- or -o - writes there.\n"
      << " --force\n"
      << "   Lets outputs replace files that hold a corpus or a count file (refused otherwise).\n"
      << " --threads=unsigned-number\n"
      << "   Threads of the run (default 1; 0: one per processor). Every output stays the same.\n"
      << " -h, --help\n"
      << "   Prints this text and stops.\n"
      << " --version\n"
      << "   Prints the version and stops.\n"
      << "\n";
    // Prints nothing if standard output was silenced before. The function returns normally, so
    // stopping after the help text is left to the caller.
    std::cout << u.str() << std::flush;
}

}  // namespace dgx
