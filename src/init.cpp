/*
 * Prepares a run in two steps: one sets up the N-gram model, store and filters from the settings,
 * the other turns the list file into checked datafile paths with their total size. Options that
 * lack a companion option only draw a warning and the run goes on, while a rule file, list or
 * datafile that cannot be opened makes the step return false.
 */
#include "init.h"

#include <fstream>

#include "config.h"
#include "evaluation.h"
#include "ngram.h"
#include "ngrams.h"
#include "notifier.h"
#include "persistent.h"

namespace dgx {

bool startup_init() {
    NGram::init();
    NGramToken::init();
    // The hash counters look up shifts and masks by member count in tables with indexes 0 to 8, so
    // n may be at most 8.
    if (!NGramHashCounter::check(settings::n))
        notifier::error.fatal_error("Predefined # counter tables are to small!");
    EvaluationTables::init();
    // The store takes its table count and block sizes from NGram's static data, so this comes
    // after the model's own init.
    persistent::ngrams.init(constants::ngram_within_block);

    if (settings::morphologic_filter_file != nullptr) {
        // rules are patterns over masked tags: without a mask there is nothing to match
        if (settings::morphologic_tag_mask == nullptr) {
            notifier::error.warning(
                "Extraction of morphologic information is not set on (parameter -m not specified). "
                "Morphologic filter will not be applied...");
        } else if (!persistent::morphologic_filter.read_rules(settings::morphologic_filter_file, settings::n)) {
            notifier::error.fatal_error(std::string("Cannot read rules from file: ") + settings::morphologic_filter_file +
                                        "!");
            return false;
        }
    }
    if (settings::morphologic_filter_stats_file != nullptr && settings::morphologic_filter_file == nullptr)
        notifier::error.warning(
            "Morphologic filter is not turn on (parameter -f not specified). "
            "Morphologic filter stats cannot be retrieved...");

    if (settings::context_filter_file != nullptr) {
        // The conditions form one chain, so only the first missing option is reported, and the
        // rules are read only when both the output file and the mask are set.
        if (settings::context_output_file == nullptr) {
            notifier::error.warning(
                "Context output file is not specified (parameter -c). "
                "Morphologic filter for N-gram context will not be applied...");
        } else if (settings::morphologic_tag_mask == nullptr) {
            notifier::error.warning(
                "Extraction of morphologic information is not set on (parameter -m is not specified). "
                "Morphologic filter for N-gram context will not be applied...");
        } else if (!persistent::context_filter.read_rules(settings::context_filter_file)) {
            notifier::error.fatal_error(std::string("Cannot read rules from file: ") + settings::context_filter_file +
                                        "!");
            return false;
        }
    }

    // the output evaluates these measures only for pairs; the thresholds stay as given
    if (settings::n != 2) {
        static const char* const ignored[4] = {
            "Mutual information evaluation only available for N equal 2. Threshold ignored...",
            "Pearson's coefficient evaluation only available for N equal 2. Threshold ignored...",
            "t test evaluation only available for N equal 2. Threshold ignored...",
            "z score evaluation only available for N equal 2. Threshold ignored...",
        };
        for (std::size_t i = 0; i < 4; ++i)
            if (settings::thresholds[i + 2] > 0) notifier::error.warning(ignored[i]);
    }
    return true;
}

bool read_and_check_input_datafiles(std::vector<std::string>& files, std::size_t& total) {
    std::ifstream list(settings::input_file);
    if (!list.is_open()) {
        notifier::error.fatal_error(std::string("Cannot open the file: ") + settings::input_file + "!");
        return false;
    }
    // The prefix is joined without a separator: "data" and "a.txt" give "dataa.txt", so the
    // directory must bring its own slash.
    const std::string prefix = settings::dir != nullptr ? settings::dir : "";

    bool result = true;
    std::string line;
    // only the line feed ends a line: a carriage return or blank stays part of the path
    while (std::getline(list, line)) {
        // Without this skip an empty line would make the bare prefix a datafile path.
        if (line.empty()) continue;
        std::string path = prefix + line;
        std::ifstream datafile(path);
        if (!datafile.is_open()) {
            notifier::error.fatal_error("Input datafile : " + path + " cannot be opened for reading!");
            result = false;
            continue;  // keep going so that every unreadable datafile is reported
        }
        datafile.seekg(0, std::ios::end);
        std::streamoff size = datafile.tellg();
        // tellg returns -1 on failure, which would become a huge number when cast to size_t; such
        // a file adds nothing to total but stays in the list.
        if (size > 0) total += static_cast<std::size_t>(size);
        files.push_back(std::move(path));
    }
    list.close();

    // Unreadable datafiles are not added, so a list naming only such files ends here too, after
    // their own messages.
    if (files.empty()) {
        notifier::error.fatal_error("Input data files list is empty!");
        result = false;
    }
    return result;
}

}  // namespace dgx
