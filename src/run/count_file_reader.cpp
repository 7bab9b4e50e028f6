// Merging a count file into a run: read as a stream and added record by record, the strings,
// records and context entries in the order the file's run first saw them, so that the merged
// state is the one of counting its datafiles now.
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "cli/counting_description.h"
#include "run/count_file.h"
#include "util/checked_stream.h"
#include "util/failure.h"

namespace dgx {

bool is_count_file(const std::string& path) {
    // a pipe's bytes would be gone for the datafile reader; count files are regular files
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    char start[sizeof count_file::magic];
    return in.read(start, sizeof start) && std::memcmp(start, count_file::magic, sizeof start) == 0;
}

namespace {

// Longest datafile path a count file may name.
constexpr std::size_t longest_name = std::size_t(1) << 20;

// What the file's run and this one must share, checked before anything is merged.
void _check_header(CheckedReader& in, const Settings& settings) {
    const std::string saved = read_count_file_start(in);
    const std::string difference = counting_difference(saved, describe_counting(settings.counting));
    if (!difference.empty()) throw stream_fault("counted with other settings: " + difference + " differs");
}

// The file's strings interned into the run's store, in the file's order; the file's index i
// becomes map[i].
template <typename T>
void _strings(CheckedReader& in, StringStore<T>& store, std::vector<T>& map) {
    const std::uint64_t count = in.varint();
    map.clear();
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        text = in.text(store.longest());
        if (text.find('\0') != std::string::npos) throw stream_fault("a string with a NUL byte");
        // a full store throws here as it would while reading the datafiles
        map.push_back(store.store(text.c_str()));
    }
}

Filter::Stats _filter_counts(CheckedReader& in, std::size_t rules) {
    Filter::Stats stats;
    for (std::size_t r = 0; r < rules; ++r) stats.rule_counts.push_back(in.varint());
    return stats;
}

class Merger {
public:
    Merger(CheckedReader& in, const Settings& settings, RunState& run) : _in(in), _settings(settings), _run(run) {}

    void run() {
        _check_header(_in, _settings);
        _strings(_in, _run.strings.lemmas, _lemmas);
        _strings(_in, _run.strings.tags, _tags);
        _run.ngrams.merge(_run.ngrams.header(), true, _in.varint());
        _datafiles();
        _filter();
        _records();
        if (_run.examples.on()) _examples();
        _in.finish();
    }

private:
    void _datafiles() {
        const std::uint64_t count = _in.varint();
        for (std::uint64_t i = 0; i < count; ++i) {
            NamedDataFileStats stats;
            stats.name = _in.text(longest_name);
            for (std::size_t* value :
                 {&stats.words, &stats.sentences, &stats.extracted, &stats.passed, &stats.filtered})
                *value = _in.varint();
            _run.overall_stats.push_back(std::move(stats));
        }
    }

    void _filter() {
        MultiRulesFilter& filter = _run.morphologic_filter;
        const std::uint64_t rules = _in.varint();
        if (rules != filter.rules.size()) throw stream_fault("filter statistics of another number of rules");
        const Filter::Stats total = _filter_counts(_in, filter.rules.size());
        for (std::size_t r = 0; r < filter.rules.size(); ++r) filter.run_stats.rule_counts[r] += total.rule_counts[r];
        const std::uint64_t files = _in.varint();
        for (std::uint64_t i = 0; i < files; ++i) {
            std::string path = _in.text(longest_name);
            // a path counted before keeps its first statistics, as in one run
            _run.morphologic_filter_file_stats.emplace(std::move(path), _filter_counts(_in, filter.rules.size()));
        }
    }

    std::uint32_t _tagged_lemma(std::uint32_t value) const {
        const TaggedLemma word{value};
        if (word.lemma() >= _lemmas.size() || word.tag() >= _tags.size())
            throw stream_fault("a word whose strings the file does not hold");
        return TaggedLemma::make(_lemmas[word.lemma()], static_cast<std::uint8_t>(_tags[word.tag()])).value;
    }

    // A context word of a wide file, as the run's entries keep it.
    std::uint32_t _wide_context_word(NGramStore& store) {
        const NGram::WideMember word = _wide_member();
        return store
            .context_word(word.low.lemma() | static_cast<std::uint32_t>(word.lemma_high) << 24,
                          static_cast<std::uint16_t>(word.low.tag() | word.tag_high << 8))
            .value;
    }

    // A wide member of the file, its indices mapped to the run's.
    NGram::WideMember _wide_member() {
        const std::uint32_t lemma = _in.u32();
        const std::uint16_t tag = _in.u16();
        if (lemma >= _lemmas.size() || tag >= _tags.size())
            throw stream_fault("a word whose strings the file does not hold");
        const std::uint32_t ours = _lemmas[lemma];
        const std::uint16_t our_tag = _tags[tag];
        NGram::WideMember member;
        member.low.tagged_lemma = TaggedLemma::make(ours, static_cast<std::uint8_t>(our_tag));
        member.lemma_high = static_cast<std::uint8_t>(ours >> 24);
        member.tag_high = static_cast<std::uint8_t>(our_tag >> 8);
        return member;
    }

    void _records() {
        NGramStore& store = _run.ngrams;
        const NGramLayout& layout = store.layout();
        const bool tracing = layout.context_tracing;
        std::vector<char> token(layout.record_space());
        // the members of one record as the layout keeps them
        char members[NGramLayout::max_members * NGramLayout::wide_member_size];
        std::vector<PartOfContext> parts;
        // with more threads the full N-grams go to the run's partitions, in the file's order
        CountingThread* counting = _run.counting.get();
        auto counted = [&] {
            DataFileStats none;
            if (const std::exception_ptr failure = counting->drain(none)) std::rethrow_exception(failure);
        };
        for (;;) {
            const std::uint8_t tag = _in.u8();
            if (tag == count_file::end_of_records) {
                if (counting != nullptr) {
                    counting->filling().end_sentence();
                    counted();
                }
                return;
            }
            const auto type = static_cast<std::uint8_t>(tag & ~count_file::rejected_flag);
            const bool rejected = (tag & count_file::rejected_flag) != 0;
            if (type > layout.full_type || (rejected && (type != layout.full_type || tracing)))
                throw stream_fault("a record of a type this run does not count");
            const auto m = static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type)));
            for (std::size_t k = 0; k < m; ++k) {
                NGram::WideMember member{};
                if (layout.wide)
                    member = _wide_member();
                else
                    member.low.tagged_lemma.value = _tagged_lemma(_in.u32());
                member.low.parent_position = _in.u8();
                member.low.dependency_code = _in.u8();
                if (member.low.parent_position > layout.n) throw stream_fault("a member with its parent out of range");
                std::memcpy(members + k * layout.member_size, &member, layout.member_size);
            }
            const std::uint64_t count = _in.varint();
            if (count == 0) throw stream_fault("a record counted 0 times");
            const NGram* read = new (token.data()) NGram(type, members, layout);
            if (counting != nullptr && type == layout.full_type) {
                FullNGramBatch& batch = counting->filling();
                batch.add_counted(*read, !rejected, count, layout);
                if (batch.bytes(layout) >= CountingThread::batch_bytes) {
                    batch.end_sentence();
                    if (!counting->hand_over()) counted();
                }
                continue;
            }
            NGram* record = store.merge(read, !rejected, count);
            if (!tracing) continue;
            const std::uint64_t entries = _in.varint();
            parts.clear();
            for (std::uint64_t e = 0; e < entries; ++e) {
                const std::uint32_t word = layout.wide ? _wide_context_word(store) : _tagged_lemma(_in.u32());
                const std::uint64_t value = _in.varint();
                const std::uint64_t times = value >> 1;
                if (times == 0 || times > PartOfContext::_max_frequency)
                    throw stream_fault("a context word counted out of range");
                PartOfContext part(TaggedLemma{word}, (value & 1) != 0);
                part.frequency =
                    (part.frequency & PartOfContext::_narrow_flag_bitmask) | static_cast<std::uint32_t>(times);
                parts.push_back(part);
            }
            store.merge_context(*record, parts);
        }
    }

    void _examples() {
        ExampleTracker& tracker = _run.examples;
        const unsigned n = tracker.n();
        // the file's datafiles follow those counted before it
        const auto first = static_cast<std::uint32_t>(tracker.datafiles());
        const std::uint64_t datafiles = _in.varint();
        for (std::uint64_t d = 0; d < datafiles; ++d) tracker.add_datafile(_in.text(longest_name));
        // the file's sentences come after those counted before it
        const std::uint32_t ordinals = tracker.next_ordinal();
        const std::uint64_t sentences_counted = _in.varint();
        if (sentences_counted > UINT32_MAX - ordinals) throw stream_fault("too many sentences");
        const std::uint64_t count = _in.varint();
        std::vector<std::uint32_t> sentences;
        for (std::uint64_t i = 0; i < count; ++i) {
            ExampleTracker::Sentence sentence;
            const std::uint64_t datafile = _in.varint();
            if (datafile >= datafiles) throw stream_fault("an example in a datafile the file does not name");
            sentence.datafile = first + static_cast<std::uint32_t>(datafile);
            sentence.number = static_cast<std::uint32_t>(_in.varint());
            const std::uint64_t ordinal = _in.varint();
            if (ordinal >= sentences_counted) throw stream_fault("an example sentence out of order");
            sentence.ordinal = ordinals + static_cast<std::uint32_t>(ordinal);
            sentence.words = static_cast<std::uint32_t>(_in.varint());
            if (sentence.words > constants::max_sentence_length) throw stream_fault("a sentence too long");
            sentence.details.number = sentence.number;
            sentence.details.forms = _in.text(longest_name);
            sentence.details.sent_id = _in.text(longest_name);
            sentence.details.has_text = _in.u8() != 0;
            sentence.details.text = _in.text(longest_name);
            sentences.push_back(tracker.add_sentence(std::move(sentence)));
        }
        const std::uint64_t entries = _in.varint();
        const std::size_t size = tracker.member_size();
        const bool wide = size == NGramLayout::wide_member_size;
        std::string key(n * size, '\0');
        for (std::uint64_t e = 0; e < entries; ++e) {
            for (std::size_t k = 0; k < n; ++k) {
                NGram::WideMember member{};
                if (wide)
                    member = _wide_member();
                else
                    member.low.tagged_lemma.value = _tagged_lemma(_in.u32());
                member.low.parent_position = _in.u8();
                member.low.dependency_code = _in.u8();
                if (member.low.parent_position > n) throw stream_fault("a member with its parent out of range");
                std::memcpy(key.data() + k * size, &member, size);
            }
            const std::uint64_t candidates = _in.varint();
            if (candidates > tracker.per_row()) throw stream_fault("more examples than kept per row");
            for (std::uint64_t c = 0; c < candidates; ++c) {
                const std::uint64_t index = _in.varint();
                if (index >= sentences.size()) throw stream_fault("an example of a sentence the file does not hold");
                const ExampleTracker::Sentence& sentence = tracker.sentence(sentences[index]);
                ExampleTracker::Candidate candidate{sentence.ordinal, sentences[index],
                                                    static_cast<std::uint16_t>(sentence.words), {}};
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint64_t position = _in.varint();
                    if (position == 0 || position > sentence.words)
                        throw stream_fault("an example with a word out of its sentence");
                    candidate.positions[k] = static_cast<std::uint16_t>(position);
                }
                tracker.offer_merged(key, candidate);
            }
        }
        for (const std::uint32_t index : sentences) tracker.forget_if_unused(index);
        tracker.skip_ordinals(static_cast<std::uint32_t>(sentences_counted));
    }

    CheckedReader& _in;
    const Settings& _settings;
    RunState& _run;
    std::vector<unsigned int> _lemmas;
    std::vector<std::uint16_t> _tags;
};

}  // namespace

std::string read_count_file_start(CheckedReader& in) {
    char start[sizeof count_file::magic];
    in.bytes(start, sizeof start);
    if (std::memcmp(start, count_file::magic, sizeof start) != 0) throw stream_fault("not a count file");
    const std::uint32_t version = in.u32();
    if (version != count_file::format_version)
        throw stream_fault("format version " + std::to_string(version) + ", this program reads version " +
                           std::to_string(count_file::format_version));
    const std::string program = in.text(256);
    if (program != DEPGRAM_VERSION)
        throw stream_fault("written by depgram " + program + ", this is depgram " + DEPGRAM_VERSION);
    return in.text(std::size_t(1) << 24);
}

std::size_t merge_counts(const std::string& path, const Settings& settings, RunState& run) {
    if (!count_files_supported)
        throw Failure("Count file: " + path + " can be merged only by the 64-bit build of the program!");
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) throw Failure("Count file: " + path + " cannot be opened for reading!");
    CheckedReader in(stream);
    try {
        Merger(in, settings, run).run();
    } catch (const stream_fault& fault) {
        throw Failure("Count file: " + path + " cannot be merged (" + fault.what() + ")!");
    }
    return static_cast<std::size_t>(in.offset()) + sizeof(std::uint64_t);
}

}  // namespace dgx
