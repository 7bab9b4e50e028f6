// Arbitrary bytes as an N-gram rule file and as a context rule file, then tags matched against
// both filters. The rules read, every match answer and every rule counter must be what the
// rule file format and the first-matching-rule count give, worked out here the plain way.
//
// Input: byte 0 chooses n (2 to 7) and byte 1 how tags are offered; bytes 2 and 3 give the
// length of the rule file that follows; what is left is tags, one per line, taken n at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "fuzz_support.h"

namespace {

using Rule = std::vector<std::string>;

// Every piece before a blank is a pattern, the piece after the last blank only when not empty.
Rule cut(const std::string& line) {
    Rule patterns;
    std::string piece;
    for (char c : line) {
        if (c == ' ') {
            patterns.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) patterns.push_back(piece);
    return patterns;
}

bool matches(const std::string& pattern, const std::string& tag) {
    for (std::size_t i = 0; i < pattern.size() && i < tag.size(); ++i)
        if (pattern[i] != '-' && pattern[i] != tag[i]) return false;
    return true;
}

// The first rule of the same size that matches every position, or -1.
long first_match(const std::vector<Rule>& rules, const std::vector<std::string>& tags) {
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (rules[r].size() != tags.size()) continue;
        bool all = true;
        for (std::size_t i = 0; i < tags.size() && all; ++i) all = matches(rules[r][i], tags[i]);
        if (all) return static_cast<long>(r);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const unsigned n = 2 + bytes.next() % 6;
    const std::uint8_t offer = bytes.next();
    std::size_t length = bytes.next();
    length = length << 8 | bytes.next();
    const std::string rest = bytes.rest();
    const std::string file = rest.substr(0, length);
    const std::vector<std::string> tags =
        dgx_fuzz::lines_of(rest.size() > length ? rest.substr(length) : std::string());

    // what the two rule files must give
    std::vector<Rule> multi_rules;
    std::vector<std::string> uni_rules;
    for (const std::string& line : dgx_fuzz::lines_of(file)) {
        if (line.empty()) continue;
        uni_rules.push_back(line);
        Rule patterns = cut(line);
        if (patterns.size() == n) multi_rules.push_back(patterns);
    }

    const std::string path = (dgx_fuzz::scratch() / "rules").string();
    dgx_fuzz::write_file(path, file);
    dgx::MultiRulesFilter multi;
    dgx::UniRulesFilter uni;
    DGX_FUZZ_CHECK(multi.read_rules(path.c_str(), n), "a readable rule file is read");
    DGX_FUZZ_CHECK(uni.read_rules(path.c_str()), "a readable rule file is read");
    DGX_FUZZ_CHECK(multi.rules == multi_rules, "N-gram rules as the format cuts them");
    DGX_FUZZ_CHECK(uni.rules == uni_rules, "context rules: every non-empty line");
    DGX_FUZZ_CHECK(multi.is_on() == !multi_rules.empty() && uni.is_on() == !uni_rules.empty(), "is_on");

    std::vector<unsigned long> multi_run(multi_rules.size()), multi_file(multi_rules.size());
    std::vector<unsigned long> uni_run(uni_rules.size()), uni_file(uni_rules.size());
    // tags n at a time; now and then one fewer or one more, which no rule of n patterns takes
    const std::size_t width = (offer & 3) == 0 ? n - 1 : (offer & 3) == 1 ? n + 1 : n;
    std::vector<std::string> group;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const bool count = ((offer >> 2) + i) % 3 != 0;
        long uni_expected = -1;
        for (std::size_t r = 0; r < uni_rules.size() && uni_expected < 0; ++r)
            if (matches(uni_rules[r], tags[i])) uni_expected = static_cast<long>(r);
        DGX_FUZZ_CHECK(uni.match(tags[i], count) == (uni_expected >= 0), "context filter match of tag " + tags[i]);
        if (count && uni_expected >= 0) {
            const auto r = static_cast<std::size_t>(uni_expected);
            ++uni_run[r], ++uni_file[r];
        }

        group.push_back(tags[i]);
        if (group.size() < width) continue;
        const long expected = first_match(multi_rules, group);
        DGX_FUZZ_CHECK(multi.match(group, count) == (expected >= 0), "N-gram filter match");
        if (count && expected >= 0) {
            const auto r = static_cast<std::size_t>(expected);
            ++multi_run[r], ++multi_file[r];
        }
        group.clear();
        if ((offer & 0x80) && i % 5 == 4) {
            multi.file_stats.reset();
            multi_file.assign(multi_file.size(), 0);
        }
    }
    DGX_FUZZ_CHECK(multi.run_stats.rule_counts == multi_run && multi.file_stats.rule_counts == multi_file,
                   "N-gram filter counts only the first matching rule");
    DGX_FUZZ_CHECK(uni.run_stats.rule_counts == uni_run && uni.file_stats.rule_counts == uni_file,
                   "context filter counts only the first matching rule");
    return 0;
}
