/*
 * Writes how many N-grams each filter rule let pass, first per datafile and then for the whole
 * run. Both parts go through one lambda, so they list the same rules in the same order.
 */
#include "write/filter_stats_writer.h"

#include <cstddef>

#include "util/block.h"

namespace dgx {

void write_morphologic_filter_stats(std::ostream& file, const std::map<std::string, Filter::Stats>& file_stats,
                                    const MultiRulesFilter& filter, unsigned n) {
    Block block(file);
    auto rule_lines = [&](const Filter::Stats& stats) {
        for (std::size_t r = 0; r < filter.rules.size(); ++r) {
            for (const std::string& pattern : filter.rules[r]) {
                block.put(' ');
                block.put(pattern);
            }
            block.put('\t');
            // Counts are matched to rules by index; a rule beyond the end of rule_counts is
            // written with 0, so a datafile with an empty vector still lists them all.
            block.put_unsigned(r < stats.rule_counts.size() ? stats.rule_counts[r] : 0);
            block.put('\n');
        }
    };
    for (const auto& [path, stats] : file_stats) {
        block.put("Passed ");
        block.put_unsigned(n);
        block.put("-grams statistics for datafile ");
        block.put(path);
        block.put(":\n");
        rule_lines(stats);
        block.put('\n');
    }
    block.put("Overall passed ");
    block.put_unsigned(n);
    block.put("-grams statistics:\n");
    rule_lines(filter.run_stats);
    block.put('\n');
    block.flush();
    file.flush();
}

}  // namespace dgx
