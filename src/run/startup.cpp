#include "run/startup.h"
#include "run/datafile_list.h"

#include <fstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/notifier.h"
#include "rate/evaluation.h"
#include "rate/ngrams_processor.h"
#include "run/run_state.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

namespace {
// What reading a rule file noticed, on standard error; the list is left empty.
void _warn_all(std::vector<std::string>& warnings) {
    for (const std::string& text : warnings) notifier::error.warning(text);
    warnings.clear();
}
}  // namespace

bool startup_init() {
    std::vector<std::string> warnings;
    if (!NGramHashCounter::check(settings::n)) notifier::error.fatal_error("Predefined # counter tables are to small!");
    EvaluationTables::init();
    persistent::ngrams.init(NGramLayout(settings::n, settings::context_tracing_on()), constants::ngram_within_block,
                            settings::current().tuning);

    if (settings::morphologic_filter_file != nullptr) {
        // rules are patterns over masked tags: without a mask there is nothing to match
        if (settings::morphologic_tag_mask == nullptr) {
            notifier::error.warning(
                "Extraction of morphologic information is not set on (parameter -m not specified). "
                "Morphologic filter will not be applied...");
        } else if (!persistent::morphologic_filter.read_rules(settings::morphologic_filter_file, settings::n,
                                                              &warnings)) {
            notifier::error.fatal_error(std::string("Cannot read rules from file: ") +
                                        settings::morphologic_filter_file + "!");
            return false;
        }
        _warn_all(warnings);
    }
    if (settings::morphologic_filter_stats_file != nullptr && settings::morphologic_filter_file == nullptr)
        notifier::error.warning(
            "Morphologic filter is not turn on (parameter -f not specified). "
            "Morphologic filter stats cannot be retrieved...");

    if (settings::context_filter_file != nullptr) {
        if (settings::context_output_file == nullptr) {
            notifier::error.warning(
                "Context output file is not specified (parameter -c). "
                "Morphologic filter for N-gram context will not be applied...");
        } else if (settings::morphologic_tag_mask == nullptr) {
            notifier::error.warning(
                "Extraction of morphologic information is not set on (parameter -m is not specified). "
                "Morphologic filter for N-gram context will not be applied...");
        } else if (!persistent::context_filter.read_rules(settings::context_filter_file, &warnings)) {
            notifier::error.fatal_error(std::string("Cannot read rules from file: ") + settings::context_filter_file +
                                        "!");
            return false;
        }
        _warn_all(warnings);
    }

    // the output evaluates these measures only for pairs; the thresholds stay as given
    if (settings::n != 2) {
        static const char* const ignored[measure::count - measure::first_pairs_only] = {
            "Mutual information evaluation only available for N equal 2. Threshold ignored...",
            "Pearson's coefficient evaluation only available for N equal 2. Threshold ignored...",
            "t test evaluation only available for N equal 2. Threshold ignored...",
            "z score evaluation only available for N equal 2. Threshold ignored...",
        };
        for (std::size_t i = measure::first_pairs_only; i < measure::count; ++i)
            if (settings::thresholds[i] > 0) notifier::error.warning(ignored[i - measure::first_pairs_only]);
    }
    return true;
}

}  // namespace dgx
