/*
 * Writes the N-grams of a store as text, from the full type down to type 1. For each N-gram
 * write_contexts prints the members, sorts the context list into a reused vector and passes it to
 * ContextLines::put. That formats the entries with strings copied once at construction, so the
 * stores are not asked again per line. Text passes from the line buffer to the Block and from
 * there to the stream, with both flushed at the end.
 */
#include "write/context_writer.h"

#include <algorithm>
#include <boost/progress.hpp>
#include <charconv>
#include <cstring>

#include "cli/notifier.h"
#include "write/ngram_lines.h"

namespace dgx {

ContextLines::ContextLines(const StringStores& strings, const ContextWords* words) : _words(words) {
    // Pieces are added in index order, so a string's index in the store is also its piece number,
    // which put relies on.
    for (unsigned long i = 0; i < strings.lemmas.size(); ++i)
        _lemmas.add(strings.lemmas.get(static_cast<unsigned int>(i)));
    for (unsigned long i = 0; i < strings.tags.size(); ++i) _tags.add(strings.tags.get(static_cast<std::uint16_t>(i)));
    // Closing comes after the last add: copying a final 3-byte piece reads 16 bytes, 13 of them
    // from this padding.
    _lemmas.close();
    _tags.close();
    // lemma and tag with their tabs, the count's digits, the line feed, and room for the
    // whole-word copies below
    _longest_line = _lemmas.longest + _tags.longest + 10 + 1 + Pieces::over_copy;
    _buffer.resize(std::max<std::size_t>(std::size_t{1} << 16, 2 * _longest_line));
}

void ContextLines::put(Block& block, std::span<const PartOfContext> entries, bool narrow) {
    char* const begin = _buffer.data();
    char* const end = begin + _buffer.size();
    char* p = begin;
    for (const PartOfContext& part : entries) {
        if (part.narrow() != narrow) continue;
        // Checked before each line, so a whole line fits. The closing line feed after the loop
        // fits too, in the 16 bytes kept for over-copying.
        if (static_cast<std::size_t>(end - p) < _longest_line) {
            block.put(std::string_view(begin, static_cast<std::size_t>(p - begin)));
            p = begin;
        }
        if (_words == nullptr) {
            // Fields go strictly left to right: a 5-byte piece still writes 16 bytes, and the next
            // field overwrites the 11 extra ones.
            p = _lemmas.copy(p, part.lemma());
            p = _tags.copy(p, part.tag());
        } else {
            p = _lemmas.copy(p, _words->lemma(part.tagged_lemma));
            p = _tags.copy(p, _words->tag(part.tagged_lemma));
        }
        // The mask keeps bits of the field outside _max_frequency out of the printed count.
        p = std::to_chars(p, p + 10, part.frequency & PartOfContext::_max_frequency).ptr;
        *p++ = '\n';
    }
    *p++ = '\n';
    block.put(std::string_view(begin, static_cast<std::size_t>(p - begin)));
}

void write_contexts(std::ostream& file, const NGramStore& store, const StringStores& strings) {
    const NGramLayout& layout = store.layout();
    const unsigned full = layout.full_type;
    std::size_t stored = 0;
    for (unsigned t = 1; t <= full; ++t) stored += store.count(static_cast<unsigned char>(t));
    boost::progress_display bar(stored != 0 ? stored : 1, notifier::progress.stream(), "", "", "");

    ContextLines lines(strings, store.context_words().wide() ? &store.context_words() : nullptr);
    Block block(file);
    std::vector<PartOfContext> entries;  // one list at a time, in list order
    ContextSortSpace space;
    std::vector<const NGram*> grams;
    for (unsigned t = full; t >= 1; --t) {
        const auto& table = store.table(static_cast<unsigned char>(t));
        grams.assign(table.begin(), table.end());
        // The lists lie scattered over the memory: each is three dependent loads away (record,
        // list, entries), started at three distances ahead of the N-gram being written.
        constexpr std::size_t ahead = 4;
        for (std::size_t i = 0; i < grams.size(); ++i) {
            // At i = 0 this fetches record 12, the list of gram 8 and the entries of gram 4.
            if (i + 3 * ahead < grams.size()) grams[i + 3 * ahead]->prefetch(layout);
            if (i + 2 * ahead < grams.size())
                if (const ContextList* list = grams[i + 2 * ahead]->context_list(layout)) __builtin_prefetch(list);
            if (i + ahead < grams.size())
                if (const ContextList* list = grams[i + ahead]->context_list(layout)) list->prefetch();
            const NGram* gram = grams[i];
            put_n_members(block, gram, layout, strings);
            block.put('\n');
            // Without the clear, an N-gram with no list would print the entries of the one before
            // it.
            if (const ContextList* list = gram->context_list(layout))
                list->sorted(entries, space);
            else
                entries.clear();
            // Only the full type gets a narrow section, placed first. An empty section still
            // writes its line feed, so the sections stay countable.
            if (t == full) lines.put(block, entries, true);
            lines.put(block, entries, false);
            block.put('\n');
            ++bar;
            block.spill();
        }
    }
    block.put('\n');
    block.flush();
    file.flush();
}

}  // namespace dgx
