// Run settings, fixed limits and their checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/store_variant.h"

namespace dgx {

struct ContextWindow {
    enum Mode : std::uint32_t { sentences = 0, words = 1 };
    Mode mode;
    std::size_t radius;
    bool operator==(const ContextWindow&) const = default;
};

// Places of the association measures in the output and in RatingOptions::thresholds.
namespace measure {
enum Index : std::size_t {
    chi_square,
    log_likelihood,
    mutual_information,
    pearsons_coefficient,
    t_test,
    z_score,
    count
};
// The measures from this one on are computed for pairs (n = 2) only.
inline constexpr std::size_t first_pairs_only = mutual_information;
}  // namespace measure

namespace constants {
extern const std::size_t max_grammity;
extern const std::size_t bits_per_char;
extern const std::size_t ngram_within_block;
extern const std::size_t default_precision;
extern const char significant_position_mark;
extern const char insignificant_position_mark;
extern const std::size_t sentences_radius_max_size;
extern const std::size_t words_radius_max_size;
extern const unsigned default_examples_per_row;
extern const unsigned max_examples_per_row;
// Word orders are 16-bit in a Word.
inline constexpr std::size_t max_sentence_length = 65535;
}  // namespace constants

// Count files (--save-counts, and count files among the datafiles): the 64-bit build only.
inline constexpr bool count_files_supported = sizeof(void*) >= 8;
// The wide member layout (--wide): the 64-bit build only.
inline constexpr bool wide_members_supported = sizeof(void*) >= 8;

// How datafiles are read (long options --input-format, --tag, --relations).
enum class InputFormat { by_name, dep, conllu };
// none: no tags are read (--tag=none)
enum class TagColumn { xpos, upos, none };
// What a word's tag becomes: nothing (the empty string), the -m mask over it, or all of it.
enum class TagShape { none, masked, whole };
enum class RelationSet { subtypes, base };
// The order of an N-gram's members: as in the sentence, or canonical from the subtree's head
// (--order=tree), so that two N-grams differing only in word order are one.
enum class MemberOrder { sentence, tree };

struct Sieves {
    double estimated_frequency = 0.0;
    std::size_t frequency = 0;
    bool operator==(const Sieves&) const = default;
};

// What the datafile factory and the readers need.
struct ReadOptions {
    InputFormat input_format = InputFormat::by_name;
    TagColumn tag_column = TagColumn::xpos;
    RelationSet relation_set = RelationSet::subtypes;
    // -m; without it (and without --tag) tags are not read (every tag is the empty string)
    std::optional<std::string> morphologic_tag_mask;
    // --skip-rel, --skip-tag: words with these relations or raw tags (before the mask) stay in
    // their sentence but join no N-gram and no context
    std::vector<std::string> skip_relations;
    std::vector<std::string> skip_tags;
    // --tag given: without -m the whole tag is kept
    bool tag_given = false;
    // --form: word forms are counted instead of lemmas
    bool form = false;
    // --lower: lemmas (or forms) are case-folded
    bool lower = false;
    TagShape tag_shape() const {
        if (tag_column == TagColumn::none) return TagShape::none;
        if (morphologic_tag_mask) return TagShape::masked;
        return tag_given ? TagShape::whole : TagShape::none;
    }
    bool operator==(const ReadOptions&) const = default;
};

// Which rated rows are written (--rel, --head-tag, --dep-tag, --lemma); an empty list selects
// every row. The counts, and so the measures, stay those of everything extracted.
struct SelectionOptions {
    // relations of every member but the head
    std::vector<std::string> relations;
    // tag patterns for the head and for every other member
    std::vector<std::string> head_tags;
    std::vector<std::string> dep_tags;
    // some member has one of these lemmas
    std::vector<std::string> lemmas;
    // --sketch, --sketch-tag: the pair has this lemma (of this tag, when one is given) as head or
    // as dependent
    std::optional<std::string> sketch_lemma;
    std::optional<std::string> sketch_tag;
    bool any() const {
        return !relations.empty() || !head_tags.empty() || !dep_tags.empty() || !lemmas.empty() ||
               sketch_lemma.has_value();
    }
    bool operator==(const SelectionOptions&) const = default;
};

// Everything that decides what a run counts: two runs with equal counting parts over the same
// datafiles count the same.
struct CountingConfig {
    ReadOptions read;
    unsigned char n = 0;
    // The rules in force (read at start-up from -f and -cf; empty when a filter is not in force).
    std::vector<std::vector<std::string>> morphologic_rules;
    std::vector<std::string> context_rules;
    // -c given: every N-gram's context words are recorded
    bool context_tracing = false;
    ContextWindow context_window = {ContextWindow::sentences, 0};
    MemberOrder order = MemberOrder::sentence;
    // Members keep 32-bit lemma and 16-bit tag indices (--wide, or whole XPOS tags), as the
    // scan resolves it; the counts are the same, the records and the stores' limits are not.
    bool wide_members = false;
    // --examples: the best examples_per_row occurrences of each full N-gram that the selection
    // in force while counting takes are kept (0: none are)
    unsigned examples_per_row = 0;
    SelectionOptions example_selection;
    bool operator==(const CountingConfig&) const = default;
};

// What decides which counted N-grams are rated and written.
struct RatingOptions {
    Sieves sieves;
    std::array<double, measure::count> thresholds{};
    bool all_thresholds_together = false;
    SelectionOptions selection;
};

// The output files and how they are written.
struct OutputOptions {
    const char* output_file = nullptr;
    const char* context_output_file = nullptr;
    const char* stats_file = nullptr;
    const char* morphologic_filter_stats_file = nullptr;
    std::size_t precision = 10;
    // --tsv ("-" for standard output), its ranking by --sort and its length by --top
    const char* table_file = nullptr;
    const char* table_sort = nullptr;
    const char* table_top = nullptr;
    std::optional<std::size_t> table_sort_column;
    std::optional<std::size_t> table_top_rows;
    // --quiet: nothing on standard output but the table of --tsv=-
    bool quiet = false;
    // --save-counts: the count file, written after the last datafile for a later merge
    const char* counts_file = nullptr;
    // --force: an output may replace a file that holds a corpus
    bool force = false;
    // --examples: the example sentences of the table's rows; --examples-per-row as given
    const char* examples_file = nullptr;
    const char* examples_per_row = nullptr;
    // --html: the table's rows (or the word sketch) with their examples as one web page
    const char* html_file = nullptr;
};

// The open-addressing store's options (-xb, -xc, -xs); the chained store's build has none and
// keeps the defaults.
struct StoreTuning {
    std::size_t bucket_size = 4;
    std::size_t crop_ratio = 2;
    bool sort = false;
};

// One run's configuration, as the command line gives it.
struct Settings {
    // Where datafiles and rules come from.
    const char* input_file = nullptr;
    const char* dir = nullptr;
    // The datafiles named on the command line, in order (used when -i is absent).
    std::vector<const char*> datafiles;
    const char* morphologic_filter_file = nullptr;
    const char* context_filter_file = nullptr;
    // --strict: the first warning that drops input data ends the run
    bool strict = false;
    // --wide given (counting.wide_members is what the run uses)
    bool wide = false;

    CountingConfig counting;
    RatingOptions rating;
    OutputOptions output;
    StoreTuning tuning;

    // --threads as given, and the threads a run may use (0 resolved to the processors there are);
    // it changes no count, so it is no part of the counting configuration
    const char* threads_text = nullptr;
    unsigned threads = 1;
    // --order given (--sketch refuses --order=sentence but not its default)
    bool order_given = false;
    // the arguments as given, for the page of --html
    std::vector<std::string> arguments;

    // Datafiles, n and an output (the output datafile, the table, the examples or the count file)
    // are given.
    bool ready() const;
    // Every value is within its limits (checked after ready).
    bool correct() const;
    // Every character of the mask is a position mark; no mask passes.
    static bool check_mask(const char* mask);
    bool context_tracing_on() const { return output.context_output_file != nullptr; }
    // Words carry tags in this run (-m or --tag).
    bool tags_read() const { return counting.read.tag_shape() != TagShape::none; }
    // --sketch: the table is the word sketch of one lemma
    bool sketch() const { return rating.selection.sketch_lemma.has_value(); }
};

}  // namespace dgx
