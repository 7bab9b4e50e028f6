/*
 * Writes the run's counters as labelled lines: a section per datafile, their sums, the string
 * store sizes and the N-gram counts per type. The counter lambda writes one line, and counters
 * builds a datafile section from it, so the overall section has the same layout as the others. The
 * sums are gathered in the loop that writes the datafiles.
 */
#include "write/stats_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/block.h"

namespace dgx {

void write_stats(std::ostream& file, const std::vector<NamedDataFileStats>& stats, const MultiRulesFilter& filter,
                 unsigned long lemmas, unsigned long tags, const NGramStore& store) {
    const bool filtering = filter.is_on();
    Block block(file);
    // "# of 2-grams"
    std::string grams = "# of ";
    grams += std::to_string(store.layout().n);
    grams += "-grams ";

    auto counter = [&](std::string_view head, std::uint64_t value) {
        block.put(head);
        block.put_unsigned(value);
        block.put('\n');
    };
    auto counters = [&](std::uint64_t words, std::uint64_t sentences, std::uint64_t extracted, std::uint64_t passed,
                        std::uint64_t filtered) {
        counter("# of words: ", words);
        counter("# of sentences: ", sentences);
        // The joined string is a temporary that lives until the call returns, long enough for the
        // string_view parameter.
        counter(grams + "extracted: ", extracted);
        // Without rules the two lines are left out here, though their sums are still added up
        // below.
        if (filtering) {
            counter(grams + "passed: ", passed);
            counter(grams + "filtered: ", filtered);
        }
        block.put('\n');
    };

    // sums as wide as the counters: 64 bits in the 64-bit build, 32 in the 32-bit one
    std::size_t words = 0, sentences = 0, extracted = 0, passed = 0, filtered = 0;
    for (const NamedDataFileStats& record : stats) {
        block.put("Statistics for datafile ");
        block.put(record.name);
        block.put(":\n");
        counters(record.words, record.sentences, record.extracted, record.passed, record.filtered);
        words += record.words;
        sentences += record.sentences;
        extracted += record.extracted;
        passed += record.passed;
        filtered += record.filtered;
    }
    block.put("Overall datafiles statistics:\n");
    counters(words, sentences, extracted, passed, filtered);

    block.put("Strings storage statistics:\n");
    counter("# of unique lemmas: ", lemmas);
    counter("# of unique tags: ", tags);
    block.put('\n');

    const unsigned n = store.layout().n;
    block.put_unsigned(n);
    block.put("-grams storage statistics:\n");
    // For n = 2 full is 3, giving lines for types 0 to 3. The cast to unsigned char below holds
    // types up to 255, that is n up to 8.
    const unsigned full = (1u << n) - 1;
    for (unsigned t = 0; t <= full; ++t) {
        block.put("# of unique ");
        block.put_unsigned(n);
        block.put("-grams of type ");
        block.put_unsigned(t);
        block.put(": ");
        // Type 0 selects no member, so it is written as 1 without asking the store.
        block.put_unsigned(t == 0 ? 1 : store.count(static_cast<unsigned char>(t)));
        block.put('\n');
    }
    block.put('\n');
    block.flush();
    file.flush();
}

}  // namespace dgx
