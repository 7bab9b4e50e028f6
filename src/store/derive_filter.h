// The N-gram filter's decisions on sub-N-grams while they are derived: a decision depends on the
// members' tags alone, so the filter is asked once per combination of tags.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "filter/filter.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "store/ngram_layout.h"
#include "util/hash_mix.h"

namespace dgx::derivation {

// The whole tag index of a member.
template <std::size_t member_size>
std::uint16_t member_tag(const char* member) {
    NGram::Member low;
    std::memcpy(&low, member, sizeof low);
    if constexpr (member_size == NGramLayout::wide_member_size)
        return static_cast<std::uint16_t>(low.tag() | static_cast<unsigned char>(member[7]) << 8);
    return low.tag();
}

// The filter's decisions on projections of M members of member_size bytes, side by side.
template <std::size_t member_size, std::size_t M>
class TagDecisions {
    // 16-bit tags of up to 6 members need more than 64 bits
    static constexpr unsigned tag_bits = member_size == NGramLayout::wide_member_size ? 16 : 8;
    static constexpr std::size_t words = (tag_bits * M + 63) / 64;
    using Combination = std::array<std::uint64_t, words ? words : 1>;
    struct CombinationHash {
        std::size_t operator()(const Combination& c) const {
            std::uint64_t h = hash_mix_seed;
            for (const std::uint64_t w : c) h = hash_mix(h, w);
            return static_cast<std::size_t>(h);
        }
    };

public:
    TagDecisions(MultiRulesFilter& filter, const TagStore& tags, unsigned n)
        : _filter(filter), _tags(tags), _n(n), _filter_tags(n, std::string()) {}
    // selected[j] is the word place of the member kept j-th.
    void init(const unsigned* selected) { std::copy(selected, selected + M, _selected); }

    bool accepts(const char* key) {
        Combination combination{};
        for (std::size_t j = 0; j < M; ++j) {
            std::uint64_t& word = combination[j * tag_bits / 64];
            word = (word << tag_bits) | member_tag<member_size>(key + j * member_size);
        }
        const auto known = _decisions.find(combination);
        if (known != _decisions.end()) return known->second;
        for (std::string& tag : _filter_tags) tag.clear();
        for (std::size_t j = 0; j < M; ++j)
            _filter_tags[_n - 1 - _selected[j]].assign(_tags.get(member_tag<member_size>(key + j * member_size)));
        const bool accepted = _filter.match(_filter_tags, false);
        _decisions.emplace(combination, accepted);
        return accepted;
    }

private:
    MultiRulesFilter& _filter;
    const TagStore& _tags;
    unsigned _n;
    unsigned _selected[M > 0 ? M : 1] = {};
    std::unordered_map<Combination, bool, CombinationHash> _decisions;
    std::vector<std::string> _filter_tags;
};

}  // namespace dgx::derivation
