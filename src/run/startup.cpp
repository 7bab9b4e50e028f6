/*
 * Checks the settings before counting and loads the rule files that the counting needs.
 * startup_init throws for what cannot work, such as an N without a counter table or an unreadable
 * rule file, and only warns about options that will have no effect. The rules it reads go into the
 * counting part of the settings, so it has to run before anything counts with them.
 * selection_problem and warn_pairs_only_thresholds change nothing in the settings, so a session
 * can call them again for each later question.
 */
#include "run/startup.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/notifier.h"
#include "filter/filter.h"
#include "read/relation_labels.h"
#include "store/ngram_hash.h"
#include "util/failure.h"

namespace dgx {

namespace {
// What reading a rule file noticed, on standard error; the list is left empty.
void _warn_all(std::vector<std::string>& warnings) {
    for (const std::string& text : warnings) notifier::error.warning(text);
    // startup_init uses one list for both rule files; if it were not emptied, the second report
    // would repeat the warnings of the first.
    warnings.clear();
}

}  // namespace

// The checks run in a fixed order and stop at the first message: selected relations, skipped
// relations, head tags, then dependent tags. Nothing is thrown for a problem found here; the
// caller decides what to do with the message.
std::optional<std::string> selection_problem(const Settings& settings) {
    const ReadOptions& read = settings.counting.read;
    const SelectionOptions& selection = settings.rating.selection;
    // Only the error of relation_codes is used here, and an empty list is not looked up at all.
    if (!selection.relations.empty())
        if (auto error = relation_codes(selection.relations, read.relation_set, "rel").error) return error;
    if (!read.skip_relations.empty())
        if (auto error = relation_codes(read.skip_relations, read.relation_set, "skip-rel").error) return error;
    // without tags every tag is empty and no pattern could tell words apart
    for (const auto& [name, patterns] : {std::pair{"head-tag", &selection.head_tags}, {"dep-tag", &selection.dep_tags}})
        if (!patterns->empty() && !settings.tags_read())
            return std::string("Option --") + name + " needs tags, but this run reads none (give -m or --tag)!";
    return std::nullopt;
}

void warn_pairs_only_thresholds(const Settings& settings) {
    // the output evaluates these measures only for pairs; the thresholds stay as given
    if (settings.counting.n == 2) return;
    // The texts stand in the order of the measures, starting at first_pairs_only, so that measure
    // has index 0. A measure added to that range needs a text at the matching place, or its entry
    // is a null pointer.
    static constexpr const char* ignored[measure::count - measure::first_pairs_only] = {
        "Mutual information evaluation only available for N equal 2. Threshold ignored...",
        "Pearson's coefficient evaluation only available for N equal 2. Threshold ignored...",
        "t test evaluation only available for N equal 2. Threshold ignored...",
        "z score evaluation only available for N equal 2. Threshold ignored...",
    };
    // A threshold of zero counts as not given and brings no warning.
    for (std::size_t i = measure::first_pairs_only; i < measure::count; ++i)
        if (settings.rating.thresholds[i] > 0) notifier::error.warning(ignored[i - measure::first_pairs_only]);
}

void startup_init(Settings& settings) {
    CountingConfig& counting = settings.counting;
    // -m, or --tag without it: the words have tags the rules can match
    const bool tagged = counting.read.tag_shape() != TagShape::none;
    // Kept apart from tagged so that the warning can name the cause: --tag=none turned the tags
    // off, or no option asked for them.
    const bool tags_off = counting.read.tag_column == TagColumn::none;
    std::vector<std::string> warnings;
    // N is checked first, before it is passed on to the reading of the morphologic rules.
    if (!NGramHashCounter::check(counting.n)) throw Failure("Predefined # counter tables are to small!");
    if (const auto error = selection_problem(settings)) throw Failure(*error);

    if (settings.morphologic_filter_file != nullptr) {
        MultiRulesFilter filter;
        // rules are patterns over tags: without tags there is nothing to match
        if (tags_off) {
            notifier::error.warning("Tags are not read (--tag=none). Morphologic filter will not be applied...");
        } else if (!tagged) {
            notifier::error.warning(
                "Extraction of morphologic information is not set on (parameter -m not specified). "
                "Morphologic filter will not be applied...");
        } else if (!filter.read_rules(settings.morphologic_filter_file, counting.n, &warnings)) {
            // The throw comes before _warn_all, so warnings collected from a file that fails are
            // not printed.
            throw Failure(std::string("Cannot read rules from file: ") + settings.morphologic_filter_file + "!");
        }
        // This also runs after the two warning branches. The filter has read no file then, and its
        // rules as constructed replace whatever the settings held.
        counting.morphologic_rules = std::move(filter.rules);
        _warn_all(warnings);
    }
    // Only the missing filter file is reported here; a filter that was given but not applied has
    // had its own warning above.
    if (settings.output.morphologic_filter_stats_file != nullptr && settings.morphologic_filter_file == nullptr)
        notifier::error.warning(
            "Morphologic filter is not turn on (parameter -f not specified). "
            "Morphologic filter stats cannot be retrieved...");

    if (settings.context_filter_file != nullptr) {
        UniRulesFilter filter;
        // The context rules depend on an output option, not only on the filter file. A caller that
        // wants them applied must leave the context output set until this function has returned.
        if (settings.output.context_output_file == nullptr) {
            notifier::error.warning(
                "Context output file is not specified (parameter -c). "
                "Morphologic filter for N-gram context will not be applied...");
        } else if (tags_off) {
            notifier::error.warning(
                "Tags are not read (--tag=none). Morphologic filter for N-gram context will not be applied...");
        } else if (!tagged) {
            notifier::error.warning(
                "Extraction of morphologic information is not set on (parameter -m is not specified). "
                "Morphologic filter for N-gram context will not be applied...");
        } else if (!filter.read_rules(settings.context_filter_file, &warnings)) {
            throw Failure(std::string("Cannot read rules from file: ") + settings.context_filter_file + "!");
        }
        // As with the morphologic rules, the move happens whether or not the file was read.
        // read_rules takes no N here, unlike the call for the morphologic filter.
        counting.context_rules = std::move(filter.rules);
        _warn_all(warnings);
    }

    warn_pairs_only_thresholds(settings);
}

}  // namespace dgx
