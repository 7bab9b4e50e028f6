/*
 * Reads tag patterns from rule files and tests tags against them. A rule and its two counters, one
 * for the run and one for the file, share an index, so adding a rule also adds its counters.
 * Matching tries the rules in stored order and stops at the first hit, which is counted only on
 * request. The two filters share the character comparison and the counters and differ in how a
 * line becomes a rule.
 */
#include "filter/filter.h"

#include <fstream>

#include "cli/config.h"

namespace dgx {

bool match_single_rule(const std::string& pattern, const std::string& tag) {
    // Positions beyond the shorter string are not compared, so an empty pattern or an empty tag
    // matches. Pattern "a-c" matches tag "abcd": the mark covers b, and d is never reached.
    const std::size_t length = pattern.size() < tag.size() ? pattern.size() : tag.size();
    const char* p = pattern.data();
    const char* t = tag.data();
    for (std::size_t i = 0; i < length; ++i)
        if (p[i] != t[i] && p[i] != constants::insignificant_position_mark) return false;
    return true;
}

void Filter::Stats::reset() {
    // Zeroes the counts but keeps the vector's length, because _count indexes it by rule number
    // without a bounds check.
    for (unsigned long& count : rule_counts) count = 0;
}

Filter::~Filter() = default;

void Filter::_add_counter() {
    run_stats.rule_counts.push_back(0);
    file_stats.rule_counts.push_back(0);
}

void Filter::_count(std::size_t rule) {
    ++run_stats.rule_counts[rule];
    ++file_stats.rule_counts[rule];
}

namespace {

std::string _where(const char* path, std::size_t line) {
    return std::string("Rule file ") + path + ", line " + std::to_string(line);
}

// The warnings for characters that look like separators or line ends but are pattern text.
void _check_characters(const std::string& line, const char* path, std::size_t number,
                       std::vector<std::string>* warnings) {
    if (warnings == nullptr) return;
    if (line.find('\t') != std::string::npos)
        warnings->push_back(_where(path, number) +
                            " holds a tab: only blanks separate patterns, so the tab is part of a pattern.");
    if (line.find('\r') != std::string::npos)
        warnings->push_back(_where(path, number) +
                            " holds a carriage return (a Windows line end?), which is part of the last pattern.");
}

void _check_any_rule(bool any, const char* path, std::vector<std::string>* warnings) {
    if (!any && warnings != nullptr)
        warnings->push_back(std::string("Rule file ") + path + " holds no usable rule: nothing will be filtered.");
}

}  // namespace

bool UniRulesFilter::is_on() const { return !rules.empty(); }

void UniRulesFilter::add_rule(const std::string& rule) {
    rules.push_back(rule);
    _add_counter();
}

bool UniRulesFilter::read_rules(const char* path, std::vector<std::string>* warnings) {
    std::ifstream file(path);
    if (!file) return false;
    std::string line;
    // Rules are appended to those already held, so the final check compares sizes to judge only
    // what this call added.
    const std::size_t before = rules.size();
    // Empty lines advance the number too, so a warning names the line's true place in the file.
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        if (line.empty()) continue;
        _check_characters(line, path, number, warnings);
        add_rule(line);
    }
    _check_any_rule(rules.size() > before, path, warnings);
    return true;
}

bool UniRulesFilter::match(const std::string& tag, bool count) {
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (match_single_rule(rules[r], tag)) {
            // A later rule that would also match gets no count, so rule order affects the
            // statistics but not the result.
            if (count) _count(r);
            return true;
        }
    }
    return false;
}

bool MultiRulesFilter::is_on() const { return !rules.empty(); }

void MultiRulesFilter::add_rule(const std::vector<std::string>& rule) {
    rules.push_back(rule);
    _add_counter();
}

bool MultiRulesFilter::read_rules(const char* path, unsigned long n, std::vector<std::string>* warnings) {
    std::ifstream file(path);
    if (!file) return false;
    std::string line;
    std::vector<std::string> patterns;
    const std::size_t before = rules.size();
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        if (line.empty()) continue;
        // every piece before a blank counts, even an empty one; the piece after the last
        // blank only when it is not empty
        patterns.clear();
        std::size_t start = 0;
        // Two blanks in a row yield an empty pattern, which matches any tag: "a  b" gives "a", ""
        // and "b", while "a b " gives only two patterns.
        for (std::size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ', start)) {
            patterns.emplace_back(line, start, blank - start);
            start = blank + 1;
        }
        if (start < line.size()) patterns.emplace_back(line, start);
        if (patterns.size() == n) {
            add_rule(patterns);
        } else if (warnings != nullptr) {
            warnings->push_back(_where(path, number) + " skipped: " + std::to_string(patterns.size()) +
                                (patterns.size() == 1 ? " pattern" : " patterns") + ", N-grams have " +
                                std::to_string(n) + " words.");
        }
        // Runs for skipped lines as well, since a tab used as separator is a likely reason for a
        // wrong pattern count.
        _check_characters(line, path, number, warnings);
    }
    _check_any_rule(rules.size() > before, path, warnings);
    return true;
}

bool MultiRulesFilter::match(const std::vector<std::string>& tags, bool count) {
    const std::size_t positions = tags.size();
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const std::vector<std::string>& rule = rules[r];
        // Rules added directly may have any length; the size test keeps rule[i] within bounds in
        // the loop below.
        if (rule.size() != positions) continue;
        std::size_t i = 0;
        while (i < positions && match_single_rule(rule[i], tags[i])) ++i;
        if (i == positions) {
            if (count) _count(r);
            return true;
        }
    }
    return false;
}

}  // namespace dgx
