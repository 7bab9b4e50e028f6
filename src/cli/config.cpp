/*
 * Gives the run limits their values and decides whether a configuration can be run. ready() only
 * asks whether enough was given; correct() repeats that test and adds the ranges. Both answer yes
 * or no without telling which setting failed.
 */
#include "cli/config.h"

namespace dgx {

namespace constants {
// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to this file.
const std::size_t max_grammity = 7;
const std::size_t bits_per_char = 8;
const std::size_t ngram_within_block = 16384;
const std::size_t default_precision = 10;
const char significant_position_mark = '*';
const char insignificant_position_mark = '-';
const std::size_t sentences_radius_max_size = 2;
const std::size_t words_radius_max_size = 50;
const unsigned default_examples_per_row = 3;
const unsigned max_examples_per_row = 100;
}  // namespace constants

bool Settings::check_mask(const char* mask) {
    if (mask == nullptr) return true;
    // An empty mask passes, since the loop then finds nothing to refuse.
    for (const char* c = mask; *c != '\0'; ++c)
        if (*c != constants::significant_position_mark && *c != constants::insignificant_position_mark) return false;
    return true;
}

bool Settings::ready() const {
    return (input_file != nullptr || !datafiles.empty()) && counting.n != 0 &&
           (output.output_file != nullptr || output.table_file != nullptr || output.counts_file != nullptr ||
            output.examples_file != nullptr || output.html_file != nullptr);
}

bool Settings::correct() const {
    if (input_file == nullptr && datafiles.empty()) return false;
    if (output.output_file == nullptr && output.table_file == nullptr && output.counts_file == nullptr &&
        output.examples_file == nullptr && output.html_file == nullptr)
        return false;
    // ready() lets n = 1 through; only 2 to 7 pass here.
    if (counting.n < 2 || counting.n > constants::max_grammity) return false;
    if (counting.read.morphologic_tag_mask && !check_mask(counting.read.morphologic_tag_mask->c_str())) return false;
    if (output.precision == 0) return false;
#if DGX_STORE_TUNING
    // 2 to this power is the bucket fill of the store's tables and must fit a signed 32-bit value
    if (tuning.bucket_size >= 31) return false;
#endif
    // Without a context output file the window is not checked at all.
    if (!context_tracing_on()) return true;
    // A radius of 0 is valid in sentences but not in words.
    if (counting.context_window.mode == ContextWindow::sentences)
        return counting.context_window.radius <= constants::sentences_radius_max_size;
    return counting.context_window.radius >= 1 && counting.context_window.radius <= constants::words_radius_max_size;
}

}  // namespace dgx
