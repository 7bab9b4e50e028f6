#include "cli/config.h"

namespace dgx {

namespace constants {
const std::size_t max_grammity = 7;
const std::size_t bits_per_char = 8;
const std::size_t ngram_within_block = 16384;
const std::size_t default_precision = 10;
const char significant_position_mark = '*';
const char insignificant_position_mark = '-';
const std::size_t sentences_radius_max_size = 2;
const std::size_t words_radius_max_size = 50;
}  // namespace constants

namespace settings {

const char* input_file = nullptr;
unsigned char n = 0;
const char* output_file = nullptr;
const char* context_output_file = nullptr;
const char* context_filter_file = nullptr;
ContextWindow context_window = {ContextWindow::sentences, 0};
const char* dir = nullptr;
const char* morphologic_filter_file = nullptr;
const char* morphologic_filter_stats_file = nullptr;
const char* morphologic_tag_mask = nullptr;
std::size_t precision = 10;
const char* stats_file = nullptr;
bool all_thresholds_together = false;
double thresholds[measure::count] = {};
Sieves sieves = {0.0, 0};
InputFormat input_format = InputFormat::by_name;
TagColumn tag_column = TagColumn::xpos;
RelationSet relation_set = RelationSet::subtypes;
std::vector<const char*> datafiles;
std::string unknown_value;
const char* table_file = nullptr;
const char* table_sort = nullptr;
const char* table_top = nullptr;
bool quiet = false;
#if DGX_STORE_TUNING
std::size_t bucket_size = 4;
std::size_t crop_ratio = 2;
bool sort = false;
#endif

void reset() {
    input_file = nullptr;
    n = 0;
    output_file = nullptr;
    context_output_file = nullptr;
    context_filter_file = nullptr;
    context_window = {ContextWindow::sentences, 0};
    dir = nullptr;
    morphologic_filter_file = nullptr;
    morphologic_filter_stats_file = nullptr;
    morphologic_tag_mask = nullptr;
    precision = constants::default_precision;
    stats_file = nullptr;
    all_thresholds_together = false;
    for (double& t : thresholds) t = 0.0;
    sieves = {0.0, 0};
    input_format = InputFormat::by_name;
    tag_column = TagColumn::xpos;
    relation_set = RelationSet::subtypes;
    datafiles.clear();
    unknown_value.clear();
    table_file = nullptr;
    table_sort = nullptr;
    table_top = nullptr;
    quiet = false;
#if DGX_STORE_TUNING
    bucket_size = 4;
    crop_ratio = 2;
    sort = false;
#endif
}

dgx::Settings current() {
    dgx::Settings s;
    s.input_file = input_file;
    s.dir = dir;
    s.datafiles = datafiles;
    s.morphologic_filter_file = morphologic_filter_file;
    s.context_filter_file = context_filter_file;
    s.counting.read = {input_format, tag_column, relation_set,
                       morphologic_tag_mask ? std::optional<std::string>(morphologic_tag_mask) : std::nullopt};
    s.counting.n = n;
    s.counting.context_tracing = context_tracing_on();
    s.counting.context_window = context_window;
    s.rating.sieves = sieves;
    for (std::size_t i = 0; i < measure::count; ++i) s.rating.thresholds[i] = thresholds[i];
    s.rating.all_thresholds_together = all_thresholds_together;
    s.output.output_file = output_file;
    s.output.context_output_file = context_output_file;
    s.output.stats_file = stats_file;
    s.output.morphologic_filter_stats_file = morphologic_filter_stats_file;
    s.output.precision = precision;
    s.output.table_file = table_file;
    s.output.table_sort = table_sort;
    s.output.table_top = table_top;
    s.output.quiet = quiet;
#if DGX_STORE_TUNING
    s.tuning = {bucket_size, crop_ratio, sort};
#endif
    return s;
}

void install(const dgx::Settings& s) {
    reset();
    input_file = s.input_file;
    dir = s.dir;
    datafiles = s.datafiles;
    morphologic_filter_file = s.morphologic_filter_file;
    context_filter_file = s.context_filter_file;
    input_format = s.counting.read.input_format;
    tag_column = s.counting.read.tag_column;
    relation_set = s.counting.read.relation_set;
    morphologic_tag_mask =
        s.counting.read.morphologic_tag_mask ? s.counting.read.morphologic_tag_mask->c_str() : nullptr;
    n = s.counting.n;
    context_window = s.counting.context_window;
    sieves = s.rating.sieves;
    for (std::size_t i = 0; i < measure::count; ++i) thresholds[i] = s.rating.thresholds[i];
    all_thresholds_together = s.rating.all_thresholds_together;
    output_file = s.output.output_file;
    context_output_file = s.output.context_output_file;
    stats_file = s.output.stats_file;
    morphologic_filter_stats_file = s.output.morphologic_filter_stats_file;
    precision = s.output.precision;
    table_file = s.output.table_file;
    table_sort = s.output.table_sort;
    table_top = s.output.table_top;
    quiet = s.output.quiet;
#if DGX_STORE_TUNING
    bucket_size = s.tuning.bucket_size;
    crop_ratio = s.tuning.crop_ratio;
    sort = s.tuning.sort;
#endif
}

// Datafiles come from the list of -i or, without it, from the command line; either output will
// do: the output datafile or the table.
namespace {
bool _has_datafiles() { return input_file != nullptr || !datafiles.empty(); }
bool _has_output() { return output_file != nullptr || table_file != nullptr; }
}  // namespace

bool ready() { return _has_datafiles() && n != 0 && _has_output(); }

bool check_mask(const char* mask) {
    if (mask == nullptr) return true;
    for (const char* c = mask; *c != '\0'; ++c)
        if (*c != constants::significant_position_mark && *c != constants::insignificant_position_mark) return false;
    return true;
}

bool context_tracing_on() { return context_output_file != nullptr; }

bool correct() {
    if (!_has_datafiles() || !_has_output()) return false;
    if (n < 2 || n > constants::max_grammity) return false;
    if (!check_mask(morphologic_tag_mask)) return false;
    if (precision == 0) return false;
#if DGX_STORE_TUNING
    // 2 to this power is the bucket fill of the store's tables and must fit a signed 32-bit value
    if (bucket_size >= 31) return false;
#endif
    if (!context_tracing_on()) return true;
    if (context_window.mode == ContextWindow::sentences)
        return context_window.radius <= constants::sentences_radius_max_size;
    return context_window.radius >= 1 && context_window.radius <= constants::words_radius_max_size;
}

}  // namespace settings

bool Settings::ready() const {
    return (input_file != nullptr || !datafiles.empty()) && counting.n != 0 &&
           (output.output_file != nullptr || output.table_file != nullptr);
}

bool Settings::correct() const {
    if (input_file == nullptr && datafiles.empty()) return false;
    if (output.output_file == nullptr && output.table_file == nullptr) return false;
    if (counting.n < 2 || counting.n > constants::max_grammity) return false;
    if (counting.read.morphologic_tag_mask && !settings::check_mask(counting.read.morphologic_tag_mask->c_str()))
        return false;
    if (output.precision == 0) return false;
#if DGX_STORE_TUNING
    // 2 to this power is the bucket fill of the store's tables and must fit a signed 32-bit value
    if (tuning.bucket_size >= 31) return false;
#endif
    if (!context_tracing_on()) return true;
    if (counting.context_window.mode == ContextWindow::sentences)
        return counting.context_window.radius <= constants::sentences_radius_max_size;
    return counting.context_window.radius >= 1 && counting.context_window.radius <= constants::words_radius_max_size;
}

}  // namespace dgx
