#include "cli/notifier.h"

#include <boost/progress.hpp>
#include <ctime>
#include <iostream>
#include <sstream>

#include "cli/config.h"

namespace dgx {

namespace {
// Processor time at process start; taken during static initialisation like the run timer.
const std::clock_t process_start = std::clock();
}  // namespace

boost::progress_timer ProgressNotifier::_timer(std::cout);

namespace {
bool strict_input = false;
}  // namespace

namespace notifier {
Notifier error(std::cerr);
ProgressNotifier progress(std::cout);

void input_warning(const std::string& text) {
    error.warning(text);
    if (strict_input) throw strict_input_stop();
}
}  // namespace notifier

StrictInput::StrictInput(bool on) : _previous(strict_input) { strict_input = on; }
StrictInput::~StrictInput() { strict_input = _previous; }

void Notifier::info(const std::string& text) const { *_stream << text << std::endl; }

void Notifier::warning(const std::string& text) const { *_stream << "WARNING: " << text << std::endl; }

void Notifier::fatal_error(const std::string& text) const { *_stream << "FATAL ERROR: " << text << std::endl; }

void ProgressNotifier::elapsed(const std::string& text) const {
    double seconds = static_cast<double>(std::clock() - process_start) / 1000000.0;
    *_stream << text << std::endl << seconds << " secs elapsed." << std::endl;
}

void silence_standard_output() {
    std::cout.flush();
    std::cout.setstate(std::ios::badbit);
}

void print_usage() {
    const std::string legend = std::string("'") + constants::significant_position_mark +
                               "' determines significant position, '" + constants::insignificant_position_mark +
                               "' determines insignificant position.";
    std::ostringstream u;
    u << "Usage: depgram [options] [datafile...]\n"
      << "\n"
      << "Mandatory options:\n"
      << " -i input-file-path\n"
      << "   Path to file with list of input datafile names (- reads the list from standard input).\n"
      << "   Without -i, the datafiles are the arguments that are no option or option value;\n"
      << "   a datafile named - is read from standard input.\n"
      << " -n size\n"
      << "   Size of extracted N-grams. Minimum value is 2, maximum value is " << constants::max_grammity << ".\n"
      << " -o output-file-path\n"
      << "   Path to output datafile.\n"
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
      << "   Format of every datafile. Default: CoNLL-U for names ending in .conllu (also before\n"
      << "   .gz, .xz, .zst or .bz2), the six-column format otherwise.\n"
      << " --tag=xpos|upos\n"
      << "   CoNLL-U column taken as morphologic tag (default xpos, upos where xpos is _).\n"
      << " --relations=subtypes|base\n"
      << "   CoNLL-U relation subtypes kept (default) or folded into their base relations.\n"
      << "\n"
      << "Datafiles compressed with gzip, xz, zstd or bzip2 are read directly.\n"
      << "\n"
      << "Table output:\n"
      << " --tsv=table-file-path\n"
      << "   Writes a tab-separated table with a header line: one row per written N-gram with\n"
      << "   its members, frequency, observed cells and measures. \"-\" writes it to standard\n"
      << "   output and implies --quiet. With --tsv, -o may be left out.\n"
      << " --sort=measure\n"
      << "   Ranks the table by this measure, descending (chi2, ll, g2; for N-grams of size 2\n"
      << "   also pmi, phi, t, z, dice, logdice, mi3).\n"
      << " --top=unsigned-number\n"
      << "   Keeps only this many first rows of the table.\n"
      << "\n"
      << "Other options:\n"
      << " --quiet\n"
      << "   Writes nothing to standard output but the table of --tsv=-.\n"
      << " -h, --help\n"
      << "   Prints this text and stops.\n"
      << " --version\n"
      << "   Prints the version and stops.\n"
      << "\n";
    std::cout << u.str() << std::flush;
}

}  // namespace dgx
