/*
 * Finds selection values that match nothing in the counted data and words a warning for each, with
 * a likely alternative where one is found. Tags and lemmas are looked up in the string stores,
 * while relations and the sketch's lemma are looked up in the counted records. All checks append
 * to one list and change nothing in the run, so they make sense only after the datafiles are
 * counted.
 */
#include "run/selection_check.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "read/dependencies.h"
#include "read/relation_labels.h"
#include "util/case_fold.h"
#include "util/closest_name.h"
#include "util/tag_pattern.h"

namespace dgx {

namespace {

template <typename T, typename Visit>
void _for_each_string(const StringStore<T>& store, Visit&& visit) {
    // The counter is deliberately not a T: with an 8-bit T and 256 strings it would wrap from 255
    // to 0 and never reach the size.
    for (unsigned long i = 0; i < store.size(); ++i) visit(store.view(static_cast<T>(i)));
}

// Each value once, in the order first given.
std::vector<std::string> _distinct(const std::vector<std::string>& values) {
    std::vector<std::string> distinct;
    for (const std::string& value : values)
        if (std::find(distinct.begin(), distinct.end(), value) == distinct.end()) distinct.push_back(value);
    return distinct;
}

// The warning's text, built piece by piece: g++ 12 sees a false overlap in a chain of string
// additions.
std::string _no_word(std::string_view option, std::string_view what, std::string_view value) {
    std::string text(option);
    text.append(": no word has the ").append(what).append(" \"").append(value).append("\"");
    return text;
}

// The relations of the members below the head of every counted full N-gram: those are the rows
// --rel chooses among.
RelationCodes _relations_seen(const RunState& run) {
    RelationCodes seen;
    const NGramLayout& layout = run.ngrams.layout();
    run.ngrams.for_each_record([&](const NGram& record, bool) {
        // Shorter records are passed over, as they are not full N-grams.
        if (record.members_count() != layout.n) return;
        for (std::size_t k = 0; k < record.members_count(); ++k) {
            const NGram::Member& member = record.member(k, layout);
            // A parent position of 0 marks the head, whose own relation does not count.
            if (member.parent_position != 0) seen.set(member.dependency_code);
        }
    });
    return seen;
}

void _check_relations(const Settings& settings, const RunState& run, std::vector<std::string>& warnings) {
    const std::vector<std::string>& labels = settings.rating.selection.relations;
    // Returns before the walk over all records, which would be wasted without labels.
    if (labels.empty()) return;
    const RelationCodes seen = _relations_seen(run);
    for (const std::string& label : _distinct(labels)) {
        // Labels are resolved one at a time so that the warning can name the one that failed. A
        // label may stand for several codes, and a single one of them seen is enough.
        const RelationCodes codes = relation_codes({label}, settings.counting.read.relation_set, "rel").codes;
        if ((codes & seen).any()) continue;
        ClosestName closest(label);
        // Only relations that occur in the counted N-grams are offered, so the hint never suggests
        // another label without rows.
        for (std::size_t code = 0; code < seen.size(); ++code)
            if (seen[code]) closest.offer(dependency2cstring(static_cast<unsigned char>(code)));
        std::string text = _no_word("--rel", "relation", label);
        if (closest.best()) text.append(" (relations seen include ").append(*closest.best()).append(")");
        warnings.push_back(text.append("."));
    }
}

void _check_tags(const char* option, const std::vector<std::string>& patterns, const RunState& run,
                 std::vector<std::string>& warnings) {
    for (const std::string& pattern : _distinct(patterns)) {
        bool matched = false;
        ClosestName closest(pattern);
        _for_each_string(run.strings.tags, [&](std::string_view tag) {
            // An empty tag can neither satisfy a pattern nor serve as a hint.
            if (tag.empty()) return;
            matched = matched || tag_matches(pattern, tag);
            closest.offer(tag);
        });
        if (matched) continue;
        std::string text = _no_word(option, "tag", pattern);
        if (closest.best()) text.append(" (tags seen include ").append(*closest.best()).append(")");
        warnings.push_back(text.append("."));
    }
}

void _check_lemmas(const Settings& settings, const RunState& run, std::vector<std::string>& warnings) {
    const ReadOptions& read = settings.counting.read;
    const auto& lemmas = run.strings.lemmas;
    // the values as the selection compares them: folded under --lower
    const std::vector<std::string> given = _distinct(settings.rating.selection.lemmas);
    std::vector<std::string> wanted;
    for (const std::string& value : given) wanted.push_back(read.lower ? fold_case(value) : value);
    // Shares its index with given and wanted: values are compared in the wanted form but reported
    // as given, so under --lower "Haus" is looked up as "haus" and quoted as "Haus".
    std::vector<char> found(wanted.size(), 0);
    _for_each_string(lemmas, [&](std::string_view lemma) {
        for (std::size_t i = 0; i < wanted.size(); ++i) found[i] = found[i] || lemma == wanted[i];
    });
    // without --lower, a lemma that differs only in case is the likeliest meaning
    const bool hint_lower = !read.lower && case_folding_available();
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!found[i]) missing.push_back(i);
    // The second pass below folds and compares every lemma, so it is run only when something is
    // missing.
    if (missing.empty()) return;
    std::vector<std::optional<std::string>> same_folded(wanted.size());
    std::vector<std::string> folded(wanted.size());
    std::vector<ClosestName> closest;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Every value gets an entry, found or not, so that the index i fits all the lists; only
        // the missing ones are offered lemmas.
        closest.emplace_back(wanted[i]);
        if (hint_lower) folded[i] = fold_case(wanted[i]);
    }
    // one pass over the store, each lemma folded once, however many values are missing
    _for_each_string(lemmas, [&](std::string_view lemma) {
        const std::string lemma_folded = hint_lower ? fold_case(lemma) : std::string();
        for (const std::size_t i : missing) {
            // The first lemma in store order that folds alike is kept.
            if (hint_lower && !same_folded[i] && lemma_folded == folded[i]) same_folded[i] = std::string(lemma);
            closest[i].offer(lemma);
        }
    });
    for (const std::size_t i : missing) {
        std::string text = _no_word("--lemma", read.form ? "form" : "lemma", given[i]);
        // A difference in case alone goes before a similar spelling. With "haus" given and "Haus"
        // in the store, the hint is: did you mean "Haus"? --lower folds case.
        if (same_folded[i])
            text.append(" (did you mean \"").append(*same_folded[i]).append("\"? --lower folds case)");
        else if (closest[i].close())
            text.append(" (did you mean \"").append(*closest[i].best()).append("\"?)");
        warnings.push_back(text.append("."));
    }
}

// The sketch's lemma in no counted pair, or in none with the tag of --sketch-tag: the sketch would
// be empty.
void _check_sketch(const Settings& settings, const RunState& run, std::vector<std::string>& warnings) {
    // The sketch lemma must be set; the caller tests that.
    const SelectionOptions& selection = settings.rating.selection;
    const ReadOptions& read = settings.counting.read;
    const std::string wanted = read.lower ? fold_case(*selection.sketch_lemma) : *selection.sketch_lemma;
    const auto& lemmas = run.strings.lemmas;
    std::optional<std::uint32_t> index;
    // The loop ends at the first match. If there is none, index stays empty and the record walk
    // below is skipped, which leaves in_pair false.
    for (unsigned long i = 0; i < lemmas.size() && !index; ++i)
        if (lemmas.view(static_cast<unsigned int>(i)) == wanted) index = static_cast<std::uint32_t>(i);
    bool in_pair = false, with_tag = false;
    ClosestName closest_tag(selection.sketch_tag.value_or(""));
    const bool tag_asked = selection.sketch_tag && settings.tags_read();
    const NGramLayout& layout = run.ngrams.layout();
    if (index)
        run.ngrams.for_each_record([&](const NGram& record, bool) {
            if (record.members_count() != layout.n) return;
            for (std::size_t k = 0; k < record.members_count(); ++k) {
                // Comparing store indexes avoids a string comparison for every member of every
                // record.
                if (record.lemma(k, layout) != *index) continue;
                in_pair = true;
                if (!tag_asked) continue;
                const std::string_view tag = run.strings.tags.view(record.tag(k, layout));
                // The tag must be equal here, unlike the patterns of --head-tag and --dep-tag.
                // Each tag the lemma carries is also offered as a hint, in case none is equal.
                with_tag = with_tag || tag == *selection.sketch_tag;
                closest_tag.offer(tag);
            }
        });
    std::string text("Lemma \"");
    text.append(wanted).append("\" of --sketch ");
    if (!in_pair) {
        text.append("is in no counted pair");
        // a lemma read (only in skipped words, say) was meant as it is; else the likeliest meaning:
        // the lemma in another case, then a near one
        const bool hint_lower = !read.lower && case_folding_available();
        const std::string folded = hint_lower ? fold_case(wanted) : std::string();
        std::optional<std::string> same_folded;
        ClosestName closest(wanted);
        if (!index)
            _for_each_string(lemmas, [&](std::string_view lemma) {
                if (hint_lower && !same_folded && fold_case(lemma) == folded) same_folded = std::string(lemma);
                closest.offer(lemma);
            });
        if (same_folded)
            text.append(" (did you mean \"").append(*same_folded).append("\"? --lower folds case)");
        else if (closest.close())
            text.append(" (did you mean \"").append(*closest.best()).append("\"?)");
    } else if (tag_asked && !with_tag) {
        text.append("has no counted pair with the tag \"").append(*selection.sketch_tag).append("\" of --sketch-tag");
        if (closest_tag.best()) text.append(" (its tags include ").append(*closest_tag.best()).append(")");
    } else {
        // The lemma has a pair, and the tag fits or was not asked for, so the text begun above is
        // dropped.
        return;
    }
    warnings.push_back(text.append("."));
}

}  // namespace

std::vector<std::string> unmatched_selection(const Settings& settings, const RunState& run) {
    std::vector<std::string> warnings;
    const SelectionOptions& selection = settings.rating.selection;
    _check_relations(settings, run, warnings);
    _check_tags("--head-tag", selection.head_tags, run, warnings);
    _check_tags("--dep-tag", selection.dep_tags, run, warnings);
    // The relation and tag checks cope with empty lists themselves. The lemma check would walk the
    // whole store for nothing, and the sketch check dereferences its lemma, so both are guarded
    // here.
    if (!selection.lemmas.empty()) _check_lemmas(settings, run, warnings);
    if (selection.sketch_lemma) _check_sketch(settings, run, warnings);
    return warnings;
}

}  // namespace dgx
