// Run settings, fixed limits and their checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/store_variant.h"

namespace dgx {

struct ContextWindow {
    enum Mode : std::uint32_t { sentences = 0, words = 1 };
    Mode mode;
    std::size_t radius;
};

// Places of the association measures in the output and in settings::thresholds.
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
extern std::size_t max_sentence_length;  // set during start-of-process initialisation
}  // namespace constants

namespace settings {

struct Sieves {
    double estimated_frequency;
    std::size_t frequency;
};

extern const char* input_file;
extern unsigned char n;
extern const char* output_file;
extern const char* context_output_file;
extern const char* context_filter_file;
extern ContextWindow context_window;
extern const char* dir;
extern const char* morphologic_filter_file;
extern const char* morphologic_filter_stats_file;
extern const char* morphologic_tag_mask;
extern std::size_t precision;
extern const char* stats_file;
extern bool all_thresholds_together;
extern double thresholds[measure::count];
extern Sieves sieves;

// How datafiles are read (long options --input-format, --tag, --relations).
enum class InputFormat { by_name, dep, conllu };
enum class TagColumn { xpos, upos };
enum class RelationSet { subtypes, base };
extern InputFormat input_format;
extern TagColumn tag_column;
extern RelationSet relation_set;
// The datafiles named on the command line, in order (used when -i is absent).
extern std::vector<const char*> datafiles;
// The first long option given a value it does not know, as "--name value", or empty.
extern std::string unknown_value;

// The table output (--tsv, "-" for standard output), its ranking and its length.
extern const char* table_file;
extern const char* table_sort;  // a measure name of the table; nullptr keeps the walk's order
extern const char* table_top;   // the --top text as given; checked when the run starts
// --quiet: nothing on standard output but the table of --tsv=-.
extern bool quiet;
#if DGX_STORE_TUNING
extern std::size_t bucket_size;
extern std::size_t crop_ratio;
extern bool sort;
#endif

bool ready();
bool correct();
bool check_mask(const char* mask);
bool context_tracing_on();

// Puts every setting back to its start-of-process value (tests run many scans in one process).
void reset();

}  // namespace settings
}  // namespace dgx
