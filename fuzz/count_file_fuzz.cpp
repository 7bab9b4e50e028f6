// Bytes as a count file, merged into a fresh run: a clean fatal error or a merge, never a crash.
// A merge is checked by saving the merged state and merging that again: the second saving must
// give the same bytes.
//
// Input: byte 0 chooses the run's counting settings (n, mask, contexts and their window, rules),
// byte 1 how the rest becomes the file: bit 0 clear puts the header this run expects (magic,
// versions, settings) in front of the rest, bit 1 set appends the checksum the rest needs, so
// that mutations reach the records rather than stopping at the header or the checksum. The seeds
// are count files of the program without header and checksum.
#include <cstdint>
#include <sstream>
#include <string>

#include "cli/counting_description.h"
#include "fuzz_support.h"
#include "run/count_file.h"
#include "util/checked_stream.h"
#include "util/failure.h"
#include "write/context_writer.h"
#include "write/output_datafile.h"
#include "write/stats_writer.h"

namespace {

dgx::Settings settings_for(std::uint8_t choice) {
    dgx::Settings s;
    dgx::CountingConfig& c = s.counting;
    c.n = static_cast<unsigned char>(2 + (choice & 3));
    if ((choice & 4) != 0) c.read.morphologic_tag_mask = "**";
    c.context_tracing = (choice & 8) != 0;
    if ((choice & 16) != 0) c.context_window = {dgx::ContextWindow::words, 3};
    if ((choice & 32) != 0) {
        c.morphologic_rules = {std::vector<std::string>(c.n, "N"), std::vector<std::string>(c.n, "-")};
        c.morphologic_rules[1][0] = "V";
    }
    return s;
}

std::string header_for(const dgx::Settings& settings) {
    std::ostringstream out;
    dgx::CheckedWriter writer(out);
    writer.bytes(dgx::count_file::magic, sizeof dgx::count_file::magic);
    writer.u32(dgx::count_file::format_version);
    writer.text(DEPGRAM_VERSION);
    writer.text(dgx::describe_counting(settings.counting));
    writer.finish();
    const std::string bytes = out.str();
    return bytes.substr(0, bytes.size() - 8);  // without its checksum
}

// Merges the file into a fresh run; the saved state, or nothing when the merge ended cleanly.
bool merge_and_save(const std::string& path, const dgx::Settings& settings, std::string& saved) {
    dgx::RunState run(settings);
    run.ngrams.count_full_only(!settings.counting.context_tracing);
    try {
        dgx::merge_counts(path, settings, run);
    } catch (const dgx::Failure&) {
        return false;
    } catch (const dgx::index_overflow&) {
        return false;  // more tags than a run takes: the datafile loop's fatal error
    }
    std::ostringstream out;
    DGX_FUZZ_CHECK(dgx::save_counts(out, settings, run), "saving the merged counts");
    saved = out.str();
    // the later stages over the merged state
    if (run.ngrams.counts_full_only()) run.ngrams.derive(run.morphologic_filter, run.strings.tags);
    std::ostringstream files;
    dgx::write_stats(files, run.overall_stats, run.morphologic_filter, run.strings.lemmas.size(),
                     run.strings.tags.size(), run.ngrams);
    if (settings.counting.context_tracing) dgx::write_contexts(files, run.ngrams, run.strings);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const dgx::Settings settings = settings_for(bytes.next());
    const std::uint8_t how = bytes.next();
    std::string file = (how & 1) != 0 ? bytes.rest() : header_for(settings) + bytes.rest();
    if ((how & 2) != 0) {
        dgx::StreamChecksum sum;
        sum.update(file.data(), file.size());
        const std::uint64_t value = sum.value();
        for (unsigned i = 0; i < 8; ++i) file += static_cast<char>(value >> (8 * i));
    }
    const std::filesystem::path path = dgx_fuzz::scratch() / "input.counts";
    dgx_fuzz::write_file(path, file);
    std::string saved;
    if (!merge_and_save(path.string(), settings, saved)) return 0;

    const std::filesystem::path again = dgx_fuzz::scratch() / "saved.counts";
    dgx_fuzz::write_file(again, saved);
    std::string saved_again;
    DGX_FUZZ_CHECK(merge_and_save(again.string(), settings, saved_again), "merging a saved count file");
    DGX_FUZZ_CHECK(saved_again == saved, "a saved count file merged and saved again changes");
    return 0;
}
