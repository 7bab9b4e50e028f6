// The tree order (--order=tree) over sentences made from arbitrary bytes: every counted N-gram,
// of every type, must be what a count made here gives: each connected set of n words of each
// sentence (found by trying every set), its members put into the canonical order by a plain
// string comparison written from the rule, its sub-N-grams projected from that order.
//
// Input: byte 0 chooses n (2 to 5), whether tags are read, whether only the full N-grams are
// counted (then the sub-N-grams are derived, on one or two threads, and the full N-grams are
// counted on a thread of their own with two); the rest, sentence by sentence, a length, and per
// word its parent among the words before it in the tree, its lemma, tag, relation and place.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "extract/extractor.h"
#include "fuzz_support.h"
#include "read/datafile_input.h"
#include "read/dependencies.h"
#include "run/run_state.h"
#include "tree_reference.h"

namespace {

// Few values, so that siblings often tie on some keys and the later ones decide.
const char* const lemmas[] = {"a", "b", "B", "ab", "a"};
const char* const tags[] = {"NN", "NV", "VB", "NN"};
const char* const relations[] = {"Sb", "Obj", "Atr", "Adv", "AuxP", "Atr_Co"};

struct Word {
    std::string lemma, tag, rel;
    std::size_t parent;  // 1-based order, 0 for the root
};
using Sentence = std::vector<Word>;

using dgx_fuzz::canonical;
using dgx_fuzz::Member;
using dgx_fuzz::text_of;

// Every type's N-grams and counts, keyed "type: members".
using Counts = std::map<std::string, std::uint64_t>;

Counts reference(const std::vector<Sentence>& sentences, std::size_t n, std::uint64_t& extracted) {
    Counts counts;
    for (const Sentence& s : sentences) {
        const std::size_t length = s.size();
        if (length < n) continue;
        for (std::uint32_t set = 0; set < (1u << length); ++set) {
            if (static_cast<std::size_t>(__builtin_popcount(set)) != n) continue;
            // n words of a tree are connected when n - 1 of them have their parent among them
            std::vector<std::size_t> orders;
            for (std::size_t i = 0; i < length; ++i)
                if (set >> i & 1u) orders.push_back(i + 1);
            std::size_t edges = 0;
            std::vector<Member> members;
            for (std::size_t order : orders) {
                const Word& w = s[order - 1];
                const auto at = std::find(orders.begin(), orders.end(), w.parent);
                const std::size_t parent = at == orders.end() ? 0 : static_cast<std::size_t>(at - orders.begin()) + 1;
                edges += parent != 0;
                members.push_back({w.lemma, w.tag, parent == 0 ? "Head" : w.rel, parent});
            }
            if (edges != n - 1) continue;
            ++extracted;
            const std::vector<Member> full = canonical(members);
            const unsigned full_type = (1u << n) - 1;
            for (unsigned type = 1; type <= full_type; ++type) {
                std::vector<Member> projected;
                for (std::size_t j = 0; j < n; ++j)
                    if (type >> (n - 1 - j) & 1u) projected.push_back(full[j]);
                counts[std::to_string(type) + ": " + text_of(projected)] += 1;
            }
        }
    }
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    if (size < 1) return 0;
    const std::size_t n = 2 + (data[0] & 3u);
    const bool tagged = data[0] & 4u;
    const bool full_only = data[0] & 8u;
    const unsigned threads = data[0] & 16u ? 2 : 1;

    // sentences of up to 9 words, each word hung from one before it in the tree, then placed
    std::vector<Sentence> sentences;
    std::size_t at = 1;
    while (at < size && sentences.size() < 24) {
        const std::size_t length = 1 + data[at++] % 9;
        if (at + 3 * length > size) break;
        std::vector<std::size_t> tree_parent(length, 0);
        std::vector<Word> nodes(length);
        std::vector<std::pair<std::uint8_t, std::size_t>> places;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t a = data[at++], b = data[at++], c = data[at++];
            tree_parent[i] = i == 0 ? 0 : 1 + a % i;  // a node before it, 1-based
            nodes[i].lemma = lemmas[b % 5];
            nodes[i].tag = tagged ? tags[(b / 5) % 4] : "";
            nodes[i].rel = i == 0 ? "Pred" : relations[c % 6];
            places.emplace_back(static_cast<std::uint8_t>(c / 6), i);
        }
        // the word order: nodes by their place byte, ties by node
        std::sort(places.begin(), places.end());
        std::vector<std::size_t> order_of(length);
        for (std::size_t k = 0; k < length; ++k) order_of[places[k].second] = k + 1;
        Sentence sentence(length);
        for (std::size_t i = 0; i < length; ++i) {
            Word w = nodes[i];
            w.parent = tree_parent[i] == 0 ? 0 : order_of[tree_parent[i] - 1];
            sentence[order_of[i] - 1] = w;
        }
        sentences.push_back(sentence);
    }
    std::string text;
    for (const Sentence& s : sentences) {
        for (std::size_t i = 0; i < s.size(); ++i)
            text += std::to_string(i + 1) + "\t" + s[i].lemma + "\t" + s[i].lemma + "\t" + (tagged ? s[i].tag : "X") +
                    "\t" + std::to_string(s[i].parent) + "\t" + s[i].rel + "\n";
        text += "\n";
    }

    dgx::Settings settings;
    settings.counting.n = static_cast<unsigned char>(n);
    settings.counting.order = dgx::MemberOrder::tree;
    if (tagged) settings.counting.read.morphologic_tag_mask = std::optional<std::string>("**");
    dgx::RunState run(settings);
    run.ngrams.count_full_only(full_only);
    std::istringstream in(text);
    dgx::StreamInput input(in, dgx::DatafileFormat::dep, settings.counting.read);
    dgx::DataFileStats stats;
    dgx::extract(input, stats, run.extraction(), settings.counting.context_window, threads);
    if (full_only) run.ngrams.derive(run.morphologic_filter, run.strings.tags, threads);

    std::uint64_t extracted = 0;
    const Counts expected = reference(sentences, n, extracted);
    if (stats.extracted != extracted)
        dgx_fuzz::fail("extracted " + std::to_string(stats.extracted) + ", expected " + std::to_string(extracted));

    // full N-grams from the store; the sub-N-grams from the store, or from the derivation
    Counts program;
    const unsigned full_type = (1u << n) - 1;
    auto members_of = [&](const dgx::NGram& ngram) {
        std::vector<Member> members;
        for (std::size_t k = 0; k < ngram.members_count(); ++k) {
            const dgx::NGram::Member& m = ngram.member(k, run.ngrams.layout());
            members.push_back({run.strings.lemmas.get(ngram.lemma(k, run.ngrams.layout())),
                               run.strings.tags.get(ngram.tag(k, run.ngrams.layout())),
                               dgx::dependency2cstring(m.dependency_code), m.parent_position});
        }
        return members;
    };
    auto add = [&](const dgx::NGram& record) {
        program[std::to_string(record.type()) + ": " + text_of(members_of(record))] += run.ngrams.frequency(record);
    };
    if (!full_only) {
        run.ngrams.for_each_record([&](const dgx::NGram& record, bool) { add(record); });
    } else {
        // the full N-grams in walk order, which is the rank of their derived counts
        std::size_t rank = 0;
        for (const dgx::NGram* record : run.ngrams.table(static_cast<unsigned char>(full_type))) {
            add(*record);
            const std::vector<Member> members = members_of(*record);
            for (unsigned type = 1; type < full_type; ++type) {
                std::vector<Member> projected;
                for (std::size_t j = 0; j < n; ++j)
                    if (type >> (n - 1 - j) & 1u) projected.push_back(members[j]);
                const std::string key = std::to_string(type) + ": " + text_of(projected);
                const std::uint64_t derived = run.ngrams.derived_counts().cell(type, rank);
                const auto found = expected.find(key);
                if (found == expected.end() || found->second != derived)
                    dgx_fuzz::fail("derived count " + std::to_string(derived) + " of " + key + " in\n" + text);
                program[key] = derived;
            }
            ++rank;
        }
    }
    if (program != expected) {
        std::string what = "counts differ for\n" + text + "\nprogram:\n";
        for (const auto& [key, count] : program) what += key + " " + std::to_string(count) + "\n";
        what += "reference:\n";
        for (const auto& [key, count] : expected) what += key + " " + std::to_string(count) + "\n";
        dgx_fuzz::fail(what);
    }
    dgx_fuzz::quiet().take();
    return 0;
}
