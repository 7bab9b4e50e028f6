// Merging a count file into a run: read as a stream and added record by record, the strings,
// records and context entries in the order the file's run first saw them, so that the merged
// state is the one of counting its datafiles now.
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "cli/counting_description.h"
#include "run/count_file.h"
#include "util/checked_stream.h"
#include "util/failure.h"
#include "util/work_pool.h"

namespace dgx {

bool is_count_file(const std::string& path) {
    // a pipe's bytes would be gone for the datafile reader; count files are regular files
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    char start[sizeof count_file::magic];
    // A file shorter than the magic fails the read and is left to the datafile reader.
    return in.read(start, sizeof start) && std::memcmp(start, count_file::magic, sizeof start) == 0;
}

namespace {

// Longest datafile path a count file may name.
constexpr std::size_t longest_name = std::size_t(1) << 20;

// The batches a piece of the record section holds by default: large enough that a job costs
// little beside parsing it, small enough that the partitions are not kept waiting.
constexpr std::size_t piece_batches = 16;
// The tests' piece size in records (0: the default).
std::atomic<std::size_t> piece_records_set{0};

// A piece of a record section: its bytes, holding whole records of the full type only, and what
// parsing them on a worker leaves, the batches of the partitions' size in order and the fault
// met after them.
struct Piece {
    std::string bytes;
    std::size_t records = 0;
    std::vector<FullNGramBatch> batches;
    std::size_t used = 0;
    std::exception_ptr failure;
    WorkPool::Result<void> job;
};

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
    // The map grows string by string, because count comes straight from the file and nothing has
    // checked it yet. A count that is too large runs into the end of the stream.
    for (std::uint64_t i = 0; i < count; ++i) {
        text = in.text(store.longest());
        // The store takes a C string, so a NUL inside the text would cut it short and could turn
        // two strings of the file into one.
        if (text.find('\0') != std::string::npos) throw stream_fault("a string with a NUL byte");
        // a full store throws here as it would while reading the datafiles
        map.push_back(store.store(text.c_str()));
    }
}

// The number of rules is this run's, so the caller must first have compared it with the number in
// the file. A mismatch would shift everything read afterwards.
Filter::Stats _filter_counts(CheckedReader& in, std::size_t rules) {
    Filter::Stats stats;
    for (std::size_t r = 0; r < rules; ++r) stats.rule_counts.push_back(in.varint());
    return stats;
}

class Merger {
public:
    Merger(CheckedReader& in, const Settings& settings, RunState& run, std::uint64_t file_bytes)
        : _in(in), _settings(settings), _run(run), _file_bytes(file_bytes) {}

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
    // Appends the statistics of the file's datafiles one by one, so they are listed beside those
    // of datafiles read directly. The five values are read in the order of the braces, which has
    // to match the writer's.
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
        // Checked before any rule count is read, since this run's number of rules decides how many
        // values are taken from the stream.
        if (rules != filter.rules.size()) throw stream_fault("filter statistics of another number of rules");
        const Filter::Stats total = _filter_counts(_in, filter.rules.size());
        for (std::size_t r = 0; r < filter.rules.size(); ++r) filter.run_stats.rule_counts[r] += total.rule_counts[r];
        const std::uint64_t files = _in.varint();
        for (std::uint64_t i = 0; i < files; ++i) {
            // The counts are an argument of emplace, so they are taken off the stream even when
            // the path is already known and they are dropped. Skipping the read would leave the
            // stream in the wrong place.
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
        const NGram::WideMember word = _wide_member(_in);
        return store
            .context_word(word.low.lemma() | static_cast<std::uint32_t>(word.lemma_high) << 24,
                          static_cast<std::uint16_t>(word.low.tag() | word.tag_high << 8))
            .value;
    }

    // A wide member of the file, its indices mapped to the run's.
    template <typename Reader>
    NGram::WideMember _wide_member(Reader& in) const {
        const std::uint32_t lemma = in.u32();
        const std::uint16_t tag = in.u16();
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

    // The members of a record of the type into members, as the layout keeps them.
    template <typename Reader>
    void _members(Reader& in, std::uint8_t type, char* members) const {
        const NGramLayout& layout = _run.ngrams.layout();
        const auto m = static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type)));
        for (std::size_t k = 0; k < m; ++k) {
            NGram::WideMember member{};
            if (layout.wide)
                member = _wide_member(in);
            else
                member.low.tagged_lemma.value = _tagged_lemma(in.u32());
            member.low.parent_position = in.u8();
            member.low.dependency_code = in.u8();
            if (member.low.parent_position > layout.n) throw stream_fault("a member with its parent out of range");
            std::memcpy(members + k * layout.member_size, &member, layout.member_size);
        }
    }

    void _records() {
        const NGramLayout& layout = _run.ngrams.layout();
        _token.resize(layout.record_space());
        // with more threads the full N-grams go to the run's partitions, in the file's order
        CountingThread* counting = _run.counting.get();
        if (counting != nullptr && counting->filling().size() == 0 && _settings.threads > 2) {
            _records_on_threads(*counting);
            return;
        }
        while (_record(counting)) {
        }
    }

    void _counted(CountingThread& counting) {
        DataFileStats none;
        if (const std::exception_ptr failure = counting.drain(none)) std::rethrow_exception(failure);
    }

    // Adds a full N-gram to the batch the partitions are handed, handing it over once full.
    void _add_counted(CountingThread& counting, const NGram& record, bool accepted, std::uint64_t count) {
        const NGramLayout& layout = _run.ngrams.layout();
        FullNGramBatch& batch = counting.filling();
        batch.add_counted(record, accepted, count, layout);
        if (batch.bytes(layout) >= CountingThread::batch_bytes) {
            batch.end_sentence();
            if (!counting.hand_over()) _counted(counting);
        }
    }

    // Reads and merges the next record on this thread; false after the last.
    bool _record(CountingThread* counting) {
        NGramStore& store = _run.ngrams;
        const NGramLayout& layout = store.layout();
        const bool tracing = layout.context_tracing;
        const std::uint8_t tag = _in.u8();
        if (tag == count_file::end_of_records) {
            if (counting != nullptr) {
                counting->filling().end_sentence();
                _counted(*counting);
            }
            return false;
        }
        const auto type = static_cast<std::uint8_t>(tag & ~count_file::rejected_flag);
        const bool rejected = (tag & count_file::rejected_flag) != 0;
        if (type > layout.full_type || (rejected && (type != layout.full_type || tracing)))
            throw stream_fault("a record of a type this run does not count");
        _members(_in, type, _member_bytes);
        const std::uint64_t count = _in.varint();
        if (count == 0) throw stream_fault("a record counted 0 times");
        const NGram* read = new (_token.data()) NGram(type, _member_bytes, layout);
        if (counting != nullptr && type == layout.full_type) {
            _add_counted(*counting, *read, !rejected, count);
            return true;
        }
        NGram* record = store.merge(read, !rejected, count);
        if (!tracing) return true;
        const std::uint64_t entries = _in.varint();
        _parts.clear();
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint32_t word = layout.wide ? _wide_context_word(store) : _tagged_lemma(_in.u32());
            const std::uint64_t value = _in.varint();
            const std::uint64_t times = value >> 1;
            if (times == 0 || times > PartOfContext::_max_frequency)
                throw stream_fault("a context word counted out of range");
            PartOfContext part(TaggedLemma{word}, (value & 1) != 0);
            part.frequency = (part.frequency & PartOfContext::_narrow_flag_bitmask) | static_cast<std::uint32_t>(times);
            _parts.push_back(part);
        }
        store.merge_context(*record, _parts);
        return true;
    }

    // The bytes of the full N-gram at the start of bytes when they hold it whole and its shape is
    // that of a record pieces may take; 0 for any other (read on this thread, which tells the
    // fault if there is one).
    std::size_t _full_record_size(const char* bytes, std::size_t size) const {
        const NGramLayout& layout = _run.ngrams.layout();
        if (size == 0 || (bytes[0] & ~count_file::rejected_flag) != layout.full_type) return 0;
        const std::size_t fixed = 1 + layout.n * (layout.wide ? 8 : 6);
        // a varint of 64 bits takes 10 bytes
        const std::size_t last = std::min(size, fixed + 10);
        for (std::size_t at = fixed; at < last; ++at)
            if ((static_cast<unsigned char>(bytes[at]) & 0x80) == 0) return at + 1;
        return 0;
    }

    // Cuts the next piece out of the stream: records of the full type, up to quota of them.
    // False when it stops before the quota at a record it cannot take.
    bool _cut(Piece& piece, std::size_t quota) {
        const NGramLayout& layout = _run.ngrams.layout();
        const std::size_t longest = 1 + layout.n * (layout.wide ? 8 : 6) + 10;
        piece.bytes.clear();
        piece.records = 0;
        while (piece.records < quota) {
            const std::string_view ahead = _in.ahead(longest);
            // the stream ends within the longest record: what is there decides
            const bool last = ahead.size() < longest;
            std::size_t used = 0;
            bool stopped = false;
            while (piece.records < quota && (last || ahead.size() - used >= longest)) {
                const std::size_t size = _full_record_size(ahead.data() + used, ahead.size() - used);
                if (size == 0) {
                    stopped = true;
                    break;
                }
                used += size;
                ++piece.records;
            }
            piece.bytes.append(ahead.data(), used);
            _in.skip(used);
            if (stopped) return false;
        }
        return true;
    }

    // Parses a piece into batches of the partitions' size, as this thread would fill them; a
    // fault ends it after the batches before it.
    void _parse(Piece& piece) const {
        const NGramLayout& layout = _run.ngrams.layout();
        piece.used = 0;
        piece.failure = nullptr;
        try {
            SpanReader in(piece.bytes);
            std::vector<char> token(layout.record_space());
            char members[NGramLayout::max_members * NGramLayout::wide_member_size];
            FullNGramBatch* batch = nullptr;
            for (std::size_t r = 0; r < piece.records; ++r) {
                if (batch == nullptr) {
                    if (piece.batches.size() == piece.used) piece.batches.emplace_back();
                    batch = &piece.batches[piece.used++];
                    batch->clear();
                }
                const std::uint8_t tag = in.u8();
                const bool rejected = (tag & count_file::rejected_flag) != 0;
                _members(in, layout.full_type, members);
                const std::uint64_t count = in.varint();
                if (count == 0) throw stream_fault("a record counted 0 times");
                const NGram* read = new (token.data()) NGram(layout.full_type, members, layout);
                batch->add_counted(*read, !rejected, count, layout);
                if (batch->bytes(layout) >= CountingThread::batch_bytes) {
                    batch->end_sentence();
                    batch = nullptr;
                }
            }
        } catch (...) {
            piece.failure = std::current_exception();
        }
    }

    // Hands a parsed piece's records to the partitions in order, as this thread would.
    void _hand(CountingThread& counting, Piece& piece) {
        const NGramLayout& layout = _run.ngrams.layout();
        for (std::size_t b = 0; b < piece.used; ++b) {
            FullNGramBatch& batch = piece.batches[b];
            if (counting.filling().size() == 0 && batch.bytes(layout) >= CountingThread::batch_bytes) {
                // the batch is the one this thread would have filled: handed as it is
                std::swap(counting.filling(), batch);
                if (!counting.hand_over()) _counted(counting);
                continue;
            }
            for (std::size_t k = 0; k < batch.size(); ++k)
                _add_counted(counting, batch.packed(k, layout), batch.passed(k), batch.times(k));
        }
        if (piece.failure) std::rethrow_exception(piece.failure);
    }

    // The record section with its full N-grams parsed in pieces on a pool of threads, handed to
    // the partitions in the file's order; any other record, the end and the faults the cutting
    // cannot judge are read on this thread in their place.
    void _records_on_threads(CountingThread& counting) {
        const NGramLayout& layout = _run.ngrams.layout();
        const std::size_t per_batch = (CountingThread::batch_bytes + layout.record_space() - 1) / layout.record_space();
        const std::size_t set = piece_records_set.load(std::memory_order_relaxed);
        const std::size_t quota = set != 0 ? set : piece_batches * per_batch;
        // the partitions make room for as many records as the rest of the file may hold
        const std::size_t shortest = 1 + layout.n * (layout.wide ? 8 : 6) + 1;
        if (_file_bytes > _in.offset())
            counting.reserve(static_cast<std::size_t>((_file_bytes - _in.offset()) / shortest));
        std::deque<std::unique_ptr<Piece>> flying;
        std::vector<std::unique_ptr<Piece>> spare;
        // last: its threads go before the pieces their jobs parse
        WorkPool pool(_settings.threads - 1);
        // a piece per worker and one more: the parsing keeps ahead of the partitions
        const std::size_t most_flying = std::size_t{pool.size()} + 1;
        for (;;) {
            bool stopped = false;
            while (!stopped && flying.size() < most_flying) {
                std::unique_ptr<Piece> piece;
                if (spare.empty()) {
                    piece = std::make_unique<Piece>();
                } else {
                    piece = std::move(spare.back());
                    spare.pop_back();
                }
                stopped = !_cut(*piece, quota);
                if (piece->records == 0) {
                    spare.push_back(std::move(piece));
                    break;
                }
                Piece* p = piece.get();
                p->job = pool.submit([this, p] { _parse(*p); });
                flying.push_back(std::move(piece));
            }
            if (flying.empty()) {
                // a record the pieces cannot take, read here in its place
                if (!_record(&counting)) return;
                continue;
            }
            std::unique_ptr<Piece> piece = std::move(flying.front());
            flying.pop_front();
            piece->job.get();
            _hand(counting, *piece);
            spare.push_back(std::move(piece));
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
                    member = _wide_member(_in);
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
    // the file's size, 0 when unknown
    std::uint64_t _file_bytes;
    std::vector<unsigned int> _lemmas;
    std::vector<std::uint16_t> _tags;
    // a record read on this thread, its members as the layout keeps them, its context
    std::vector<char> _token;
    char _member_bytes[NGramLayout::max_members * NGramLayout::wide_member_size];
    std::vector<PartOfContext> _parts;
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

void set_piece_records(std::size_t records) { piece_records_set.store(records, std::memory_order_relaxed); }

std::size_t merge_counts(const std::string& path, const Settings& settings, RunState& run) {
    if (!count_files_supported)
        throw Failure("Count file: " + path + " can be merged only by the 64-bit build of the program!");
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) throw Failure("Count file: " + path + " cannot be opened for reading!");
    CheckedReader in(stream);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    try {
        Merger(in, settings, run, error ? 0 : size).run();
    } catch (const stream_fault& fault) {
        throw Failure("Count file: " + path + " cannot be merged (" + fault.what() + ")!");
    }
    return static_cast<std::size_t>(in.offset()) + sizeof(std::uint64_t);
}

}  // namespace dgx
