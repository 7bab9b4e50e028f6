// Morphologic rule filters: tag patterns that decide which N-grams are counted and which
// context words are recorded.
#pragma once

#include <string>
#include <vector>

namespace dgx {

// A pattern matches a tag when every compared position holds '-' or the tag's character;
// only the first min(pattern length, tag length) positions are compared.
bool match_single_rule(const std::string& pattern, const std::string& tag);

class Filter {
public:
    struct Stats {
        // One counter per rule, in rule order: how often that rule was the first to match.
        std::vector<unsigned long> rule_counts;

        void reset();
    };

    virtual ~Filter();
    virtual bool is_on() const = 0;

    Stats run_stats;
    Stats file_stats;

protected:
    void _add_counter();
    void _count(std::size_t rule);
};

// One pattern per rule, for single words (the context words).
class UniRulesFilter : public Filter {
public:
    bool is_on() const override;

    // Every non-empty line is one pattern, blanks and a trailing carriage return included.
    // False only when the file cannot be opened. warnings, when given, gets a text for every
    // line that holds a tab or a carriage return and one when no rule was read.
    bool read_rules(const char* path, std::vector<std::string>* warnings = nullptr);
    void add_rule(const std::string& rule);

    bool match(const std::string& tag, bool count);

    std::vector<std::string> rules;
};

// One pattern per N-gram position; pattern i is matched against tags[i], the member with
// type bit i (so the first pattern of a line applies to the last word of the N-gram).
class MultiRulesFilter : public Filter {
public:
    bool is_on() const override;

    // Keeps the lines that cut into exactly n patterns at the blanks (' ' only).
    // False only when the file cannot be opened. warnings, when given, gets a text for every
    // non-empty line that is skipped, for every line that holds a tab or a carriage return and
    // one when no rule was read.
    bool read_rules(const char* path, unsigned long n, std::vector<std::string>* warnings = nullptr);
    void add_rule(const std::vector<std::string>& rule);

    bool match(const std::vector<std::string>& tags, bool count);

    std::vector<std::vector<std::string>> rules;
};

}  // namespace dgx
