#include "extract/chunk_extraction.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/notifier.h"
#include "extract/bar_step.h"
#include "extract/canonical_order.h"
#include "extract/counting_thread.h"
#include "extract/full_ngram_batch.h"
#include "extract/ordered_counting_thread.h"
#include "extract/sum_decompositions.h"
#include "read/datafile_chunks.h"
#include "store/context.h"
#include "util/cancel.h"
#include "util/work_pool.h"

namespace dgx {

namespace {

// What every chunk of a datafile is read and extracted with.
struct ChunkReading {
    DatafileFormat format = DatafileFormat::dep;
    ReadOptions read;
    StringStoreLimits limits;
    NGramLayout layout;
    // the rules with counters at zero, copied for each chunk
    MultiRulesFilter filter;
    MemberOrder order = MemberOrder::sentence;
    bool examples = false;
};

struct ChunkSentence {
    // the held messages, records and example offers up to the end of the sentence
    std::size_t messages_end = 0;
    std::size_t records_end = 0;
    std::size_t offers_end = 0;
    // blocks of the datafile read once the sentence was read, and whether its reader was at the end
    std::size_t blocks = 0;
    bool at_end = false;
    unsigned long words = 0;
    SentenceDetails details;
};

// A chunk's full N-grams in batches of whole sentences, a new one begun once one holds
// piece_bytes (0: one batch), so that a counter takes them as they are.
class ChunkRecords {
public:
    explicit ChunkRecords(std::size_t piece_bytes = 0) : _piece_bytes(piece_bytes), _pieces(1), _starts{0} {}

    bool add(const MemberList& members, const NGramLayout& layout, MultiRulesFilter& filter, const TagStore& tags,
             ExtractionScratch& scratch) {
        return _pieces.back().add(members, layout, filter, tags, scratch);
    }
    void end_sentence(const NGramLayout& layout) {
        _pieces.back().end_sentence();
        if (_piece_bytes != 0 && _pieces.back().bytes(layout) >= _piece_bytes) {
            _starts.push_back(size());
            _pieces.emplace_back();
        }
    }
    std::size_t size() const { return _starts.back() + _pieces.back().size(); }
    // Record k of the chunk, and whether it passed the filter.
    NGram& packed(std::size_t k, const NGramLayout& layout) {
        const std::size_t p = _piece_of(k);
        return _pieces[p].packed(k - _starts[p], layout);
    }
    bool passed(std::size_t k) const {
        const std::size_t p = _piece_of(k);
        return _pieces[p].passed(k - _starts[p]);
    }
    void clear() {
        _pieces.resize(1);
        _pieces[0].clear();
        _starts.assign(1, 0);
    }
    std::vector<FullNGramBatch>& pieces() { return _pieces; }

private:
    std::size_t _piece_of(std::size_t k) const {
        if (_starts.size() == 1) return 0;
        return static_cast<std::size_t>(std::upper_bound(_starts.begin(), _starts.end(), k) - _starts.begin()) - 1;
    }

    std::size_t _piece_bytes;
    std::vector<FullNGramBatch> _pieces;
    // the chunk's index of each batch's first record
    std::vector<std::size_t> _starts;
};

// A chunk's strings' indices in the run's stores.
struct StringMaps {
    std::vector<unsigned> lemmas;
    std::vector<std::uint16_t> tags;
};

struct ChunkOffer {
    std::size_t record = 0;
    std::array<std::uint16_t, NGramLayout::max_members> positions{};
};

// One chunk read and extracted.
struct ChunkExtraction {
    std::unique_ptr<StringStores> strings;
    // the hash of each of its lemmas, by which the run's store looks them up
    std::vector<std::uint64_t> lemma_hashes;
    ChunkRecords records;
    std::vector<ChunkSentence> sentences;
    std::vector<HeldMessage> messages;
    std::vector<ChunkOffer> offers;
    std::vector<unsigned long> rule_counts;
    // the lines it was read after, and where its reader stood at its end
    unsigned long lines_before = 0;
    unsigned long lines = 0;
    unsigned long sentences_ended = 0;
    bool between = false;
    bool content_seen = false;
    // its own strings ran past the store's limit: the run's will, somewhere in this chunk
    bool overflowed = false;
    // a worker ran out of memory for it: the calling thread reads it again, with what memory
    // the run has left
    bool again = false;
};

// Reads the chunk's sentences into strings and extracts their full N-grams into out; after each
// sentence, sentence_done(out.sentences.back()). The messages go where the caller's capture
// (if any) puts them.
template <typename SentenceDone>
void _read_chunk(const DatafileChunk& chunk, unsigned long lines_before, const ChunkReading& setup,
                 StringStores& strings, RelationWarnings& warned, MultiRulesFilter& filter, ChunkExtraction& out,
                 const std::vector<HeldMessage>* held, SentenceDone&& sentence_done, ChunkBuf::More more = {}) {
    ChunkBuf buf(chunk, std::move(more));
    std::istream stream(&buf);
    std::unique_ptr<SentenceReader> reader = make_reader(setup.format, stream, strings, setup.read, warned);
    reader->start_at(lines_before);
    if (setup.examples) reader->keep_details();
    out.lines_before = lines_before;

    const NGramLayout& layout = setup.layout;
    NTreeNodes nodes(1, NTreeNode{0, 0, {}});
    SubtreeMap result;
    MemberList members;
    members.reserve(layout.n);
    ExtractionScratch scratch;
    const std::size_t n = std::max<std::size_t>(layout.n, 2);
    SumDecompositions decompositions(n - 1, 2 * n);
    const bool tree_order = setup.order == MemberOrder::tree;
    CanonicalOrder canonical(strings);
    std::deque<Word> words;
    while (reader->next(1, ContextWindow::sentences, words)) {
        auto first = words.cbegin();
        for (std::size_t i = 0; i < reader->sentence_lengths.size(); ++i) {
            const auto length = static_cast<std::ptrdiff_t>(reader->sentence_lengths[i]);
            const Buffer::Range sentence{first, first + length};
            first += length;
            _build_tree(sentence, nodes);
            extract_subtrees(nodes, layout.n, result, decompositions);
            if (tree_order) canonical.start_sentence(sentence);
            for (const auto& entry : result) {
                _extract_ngram(sentence.first, entry.second, members);
                if (tree_order) canonical.apply(members);
                const bool accepted = out.records.add(members, layout, filter, strings.tags, scratch);
                if (setup.examples && accepted) {
                    ChunkOffer& offer = out.offers.emplace_back();
                    offer.record = out.records.size() - 1;
                    for (std::size_t k = 0; k < members.size(); ++k) offer.positions[k] = members[k].second->order;
                }
                members.clear();
            }
            out.records.end_sentence(layout);
            ChunkSentence& done = out.sentences.emplace_back();
            done.messages_end = held != nullptr ? held->size() : 0;
            done.records_end = out.records.size();
            done.offers_end = out.offers.size();
            done.blocks = buf.blocks_before() + reader->block_reads;
            done.at_end = reader->eof();
            done.words = static_cast<unsigned long>(length);
            if (setup.examples && i < reader->sentence_details.size())
                done.details = std::move(reader->sentence_details[i]);
            sentence_done(done);
            nodes.resize(1);
            nodes[0].children.clear();
            result.clear();
        }
        words.clear();
    }
    out.lines = reader->lines();
    out.sentences_ended = reader->sentences_ended();
    out.between = reader->ended_between_sentences();
    out.content_seen = reader->content_seen;
}

MultiRulesFilter _fresh_copy(const MultiRulesFilter& filter) {
    MultiRulesFilter copy = filter;
    copy.run_stats.reset();
    copy.file_stats.reset();
    return copy;
}

// A worker's job: the chunk read with strings of its own, its messages held. On the calling
// thread (worker false), exhausted memory leaves as the exception.
ChunkExtraction _extract_chunk(const DatafileChunk& chunk, unsigned long lines_before, const ChunkReading& setup,
                               bool worker = true) {
    try {
        ChunkExtraction out;
        // batches the counter takes as they are; smaller where the tests cut small chunks
        out.records = ChunkRecords(std::min(CountingThread::batch_bytes, chunk_bytes(setup.layout.n)));
        out.strings = std::make_unique<StringStores>(setup.limits);
        RelationWarnings warned;
        MultiRulesFilter filter = setup.filter;
        MessageCapture capture;
        try {
            _read_chunk(chunk, lines_before, setup, *out.strings, warned, filter, out, &capture.messages,
                        [](const ChunkSentence&) {});
        } catch (const index_overflow&) {
            out.overflowed = true;
        }
        out.messages = std::move(capture.messages);
        out.rule_counts = filter.file_stats.rule_counts;
        // an overflowed store's refused string points at the reader's bytes, gone by now; the
        // chunk is read again anyway
        const StringStore<unsigned>& lemmas = out.strings->lemmas;
        if (!out.overflowed) {
            out.lemma_hashes.resize(lemmas.size());
            for (unsigned i = 0; i < lemmas.size(); ++i)
                out.lemma_hashes[i] = StringStore<unsigned>::hash(lemmas.view(i));
        }
        return out;
    } catch (const std::bad_alloc&) {
        if (!worker) throw;
    }
    ChunkExtraction failed;
    failed.again = true;
    return failed;
}

// A chunk handed to a worker, with what it will give.
struct ChunkInFlight {
    std::shared_ptr<DatafileChunk> chunk;
    unsigned long lines_guess = 0;
    WorkPool::Result<ChunkExtraction> result;
};

std::shared_ptr<const ChunkReading> _setup_for(const DatafileInput& input, const ExtractionTarget& target) {
    auto setup = std::make_shared<ChunkReading>();
    setup->format = input.format();
    setup->read = input.options();
    setup->limits.longest = target.strings.lemmas.longest();
    setup->limits.lemmas = target.strings.lemmas.limit();
    setup->limits.tags = target.strings.tags.limit();
    setup->layout = target.ngrams.layout();
    setup->filter = _fresh_copy(target.morphologic_filter);
    setup->order = target.order;
    setup->examples = target.examples != nullptr && target.examples->on();
    return setup;
}

// A datafile being cut into chunks, and those of its chunks under way.
struct DatafileCut {
    std::shared_ptr<const ChunkReading> setup;
    std::deque<ChunkInFlight> flight;
    // declared after the flight, so that its thread stops reading first
    std::unique_ptr<ChunkStream> cutter;
    bool read_all = false;
    // what cutting it ahead threw, thrown in its turn
    std::exception_ptr failure;

    // Cuts chunks and hands them to the pool while fewer than depth are in flight; without
    // waiting, only the chunks its cutter has cut already.
    void feed(WorkPool& pool, std::size_t depth, bool wait = true) {
        while (!read_all && flight.size() < depth) {
            if (failure) std::rethrow_exception(failure);
            auto chunk = std::make_shared<DatafileChunk>();
            bool cut = true;
            if (!(wait ? cutter->next(*chunk) : cutter->next_cut(*chunk, cut))) {
                if (cut) read_all = true;
                break;
            }
            ChunkInFlight& next = flight.emplace_back();
            next.lines_guess = chunk->line_feeds_before;
            const unsigned long lines = next.lines_guess;
            next.result = pool.submit([chunk, lines, setup = setup] { return _extract_chunk(*chunk, lines, *setup); });
            next.chunk = std::move(chunk);
            if (next.chunk->last) read_all = true;
        }
    }
};

// The calling thread's side: everything that must happen in corpus order.
class ChunkApplier {
public:
    ChunkApplier(DatafileInput& input, DataFileStats& stats, const ExtractionTarget& target, const ChunkReading& setup,
                 std::optional<boost::progress_display>& bar, bool bar_on, WorkPool& pool)
        : _input(input),
          _stats(stats),
          _target(target),
          _setup(setup),
          _bar(bar),
          _bar_on(bar_on),
          _layout(target.ngrams.layout()),
          _examples(target.examples != nullptr && target.examples->on() ? target.examples : nullptr),
          _pool(pool),
          _window(pool.size()) {}

    // The run's counter, or else a counting thread of the datafile's own, or none when no thread
    // starts (the calling thread counts then).
    void start_counting() {
        if (_target.counting != nullptr) {
            _counter = _target.counting;
        } else {
            try {
                _own.emplace(_target.ngrams);
                _counter = &*_own;
            } catch (const std::system_error&) {
                _own.reset();
            }
        }
        if (_counter != nullptr) _counted_before = _counter->counted();
    }

    unsigned long lines() const { return _lines; }

    // Applies the chunk read from chunk: its strings are renumbered here, its records translated
    // on a worker, and it is given (messages, examples, N-grams) once a few chunks after it have
    // been renumbered too. False when the counting thread has failed.
    bool apply(ChunkExtraction& x, const DatafileChunk& chunk) {
        _positions.insert(_positions.end(), chunk.positions.begin(), chunk.positions.end());
        if (x.overflowed) _overflow(chunk);
        StringMaps maps = _renumber(x, chunk);
        _content_seen = _content_seen || x.content_seen;
        // read after the lines guessed for it, which may be fewer or more than the run's
        _lines += x.lines - x.lines_before;
        _sentences_ended += x.sentences_ended;
        std::vector<unsigned long>& counts = _target.morphologic_filter.file_stats.rule_counts;
        std::vector<unsigned long>& run_counts = _target.morphologic_filter.run_stats.rule_counts;
        for (std::size_t r = 0; r < x.rule_counts.size() && r < counts.size(); ++r) {
            counts[r] += x.rule_counts[r];
            run_counts[r] += x.rule_counts[r];
        }
        const unsigned long sentences_before = _sentences_ended - x.sentences_ended;
        // ahead of the chunks waiting to be read: this thread waits for it first
        WorkPool::Result<ChunkExtraction> translated =
            _pool.submit_first([x = std::move(x), maps = std::move(maps), layout = _layout]() mutable {
                _translate(x, maps, layout);
                return std::move(x);
            });
        _translating.push_back({std::move(translated), sentences_before});
        while (_translating.size() > _window)
            if (!_give_next()) return false;
        return true;
    }

    // Gives every chunk applied; false when the counting thread has failed.
    bool flush() {
        while (!_translating.empty())
            if (!_give_next()) return false;
        return true;
    }

    // Reads the chunk and every byte after it (the chunks more gives) on this thread into the
    // run's stores, giving messages, examples, N-grams and bar steps sentence by sentence as
    // one reader does: for a datafile whose chunks keep ending inside a sentence. False when
    // the counting thread has failed.
    bool read_rest(const DatafileChunk& first, const ChunkBuf::More& more) {
        struct Stopped {};
        if (!flush()) return false;
        _positions.insert(_positions.end(), first.positions.begin(), first.positions.end());
        ChunkExtraction live;
        std::size_t offered = 0;
        std::size_t counted = 0;
        auto sentence_done = [&](const ChunkSentence& sentence) {
            if (_examples != nullptr) {
                SentenceDetails details = sentence.details;
                details.number += static_cast<std::uint32_t>(_sentences_ended);
                _examples->begin_sentence(details, static_cast<std::uint32_t>(sentence.words));
                for (; offered < sentence.offers_end; ++offered) {
                    const NGram& record = live.records.packed(live.offers[offered].record, _layout);
                    if (_target.example_selection != nullptr && !_target.example_selection->accepts(record)) continue;
                    _examples->offer(record, live.offers[offered].positions.data());
                }
                _examples->end_sentence();
            }
            FullNGramBatch& filling = _counter != nullptr ? _counter->filling() : _batch;
            for (; counted < sentence.records_end; ++counted)
                filling.append(live.records.packed(counted, _layout), live.records.passed(counted), _layout);
            if (_counter == nullptr) {
                filling.store(_target.ngrams, _stats);
            } else {
                filling.end_sentence();
                if (!_counter->hand_over()) throw Stopped();
            }
            _bar_step(sentence);
            // what was given is dropped, so that a long datafile is read in little memory
            live.records.clear();
            live.offers.clear();
            offered = counted = 0;
        };
        try {
            _read_chunk(first, _lines, _setup, _target.strings, _input.relation_warnings(), _target.morphologic_filter,
                        live, nullptr, sentence_done, [&](DatafileChunk& next) {
                            if (!more(next)) return false;
                            _positions.insert(_positions.end(), next.positions.begin(), next.positions.end());
                            return true;
                        });
        } catch (const Stopped&) {
            return false;
        }
        _content_seen = _content_seen || live.content_seen;
        return true;
    }

    // Counts what was handed over; the counter's failure, if any, is the one to report. The
    // chunks not given are dropped.
    void drain() {
        _translating.clear();
        _wait_counted();
        _counter = nullptr;
        _own.reset();
    }

    bool content_seen() const { return _content_seen; }
    std::size_t sentences() const { return _sentences; }

private:
    // The run's stores refuse a string of this chunk: the chunk is read again on this thread
    // into them, with its messages given as they come, so that it ends where one thread ends.
    [[noreturn]] void _overflow(const DatafileChunk& chunk) {
        // what came before is counted and shown first; the chunk's sentences then each in turn
        flush();
        _wait_counted();
        ChunkExtraction again;
        MultiRulesFilter filter = _fresh_copy(_target.morphologic_filter);
        ChunkReading live = _setup;
        live.examples = false;
        std::size_t counted = 0;
        _read_chunk(chunk, _lines, live, _target.strings, _input.relation_warnings(), filter, again, nullptr,
                    [&](const ChunkSentence& sentence) {
                        // counted before the next is read, so that a failure of counting comes where
                        // it comes on one thread
                        FullNGramBatch& filling = _counter != nullptr ? _counter->filling() : _batch;
                        for (; counted < sentence.records_end; ++counted)
                            filling.append(again.records.packed(counted, _layout), again.records.passed(counted),
                                           _layout);
                        if (_counter == nullptr) {
                            filling.store(_target.ngrams, _stats);
                            _bar_step(sentence);
                        } else {
                            filling.end_sentence();
                            // the step waits in line until the sentence is counted
                            _bar_step(sentence);
                            _wait_counted();
                        }
                    });
        throw index_overflow();
    }

    // The chunk's strings' indices in the run's stores, in the chunk's first-seen order.
    StringMaps _renumber(const ChunkExtraction& x, const DatafileChunk& chunk) {
        const StringStores& local = *x.strings;
        StringStores& global = _target.strings;
        StringMaps maps;
        // tags first: a word interns its tag before its lemma. A store is never let refuse
        // here: a refused string stays behind in it, and the reading again must find the store
        // as one reader would
        maps.tags.resize(local.tags.size());
        for (unsigned long i = 0; i < local.tags.size(); ++i) {
            const std::string_view s = local.tags.view(static_cast<std::uint16_t>(i));
            const std::uint64_t hash = TagStore::hash(s);
            if (global.tags.full() && !global.tags.holds(s, hash)) _overflow(chunk);
            maps.tags[i] = global.tags.store(s, hash);
        }
        const std::size_t lemmas = local.lemmas.size();
        maps.lemmas.resize(lemmas);
        const std::vector<std::uint64_t>& hashes = x.lemma_hashes;
        const bool hashed = hashes.size() == lemmas;
        // the slots of the lemmas some places on are loaded while this one is looked up
        constexpr std::size_t ahead = 16;
        if (hashed)
            for (std::size_t i = 0; i < lemmas && i < ahead; ++i) global.lemmas.prefetch(hashes[i]);
        for (std::size_t i = 0; i < lemmas; ++i) {
            const std::string_view s = local.lemmas.view(static_cast<unsigned>(i));
            if (hashed && i + ahead < lemmas) global.lemmas.prefetch(hashes[i + ahead]);
            const std::uint64_t hash = hashed ? hashes[i] : StringStore<unsigned>::hash(s);
            if (global.lemmas.full() && !global.lemmas.holds(s, hash)) _overflow(chunk);
            maps.lemmas[i] = global.lemmas.store(s, hash);
        }
        return maps;
    }

    // The chunk's records with the run's indices; on a worker, touching nothing of the run.
    static void _translate(ChunkExtraction& x, const StringMaps& maps, const NGramLayout& layout) {
        const std::size_t member_size = layout.member_size;
        const bool wide = layout.wide;
        for (FullNGramBatch& piece : x.records.pieces())
            for (std::size_t k = 0; k < piece.size(); ++k) {
                NGram& record = piece.packed(k, layout);
                char* member = const_cast<char*>(record.member_bytes());
                for (std::size_t m = 0; m < layout.n; ++m, member += member_size) {
                    NGram::WideMember w{};
                    std::memcpy(&w, member, member_size);
                    std::uint32_t lemma = w.low.lemma();
                    std::uint16_t tag = w.low.tag();
                    if (wide) {
                        lemma |= static_cast<std::uint32_t>(w.lemma_high) << 24;
                        tag = static_cast<std::uint16_t>(tag | w.tag_high << 8);
                    }
                    lemma = maps.lemmas[lemma];
                    tag = maps.tags[tag];
                    w.low.tagged_lemma = TaggedLemma::make(lemma, static_cast<std::uint8_t>(tag));
                    w.lemma_high = static_cast<std::uint8_t>(lemma >> 24);
                    w.tag_high = static_cast<std::uint8_t>(tag >> 8);
                    std::memcpy(member, &w, member_size);
                }
            }
    }

    // Gives the first chunk applied and not yet given; false when the counting thread has
    // failed. After a failure of either, the chunks after it are dropped.
    bool _give_next() {
        Translating next = std::move(_translating.front());
        _translating.pop_front();
        bool counting = false;
        try {
            ChunkExtraction x = next.result.get();
            counting = _replay(x, next.sentences_before);
        } catch (...) {
            _translating.clear();
            throw;
        }
        if (!counting) _translating.clear();
        return counting;
    }

    void _give(const HeldMessage& message) {
        if (message.kind == HeldMessage::keyed_warning) {
            if (_input.relation_warnings().first(message.key)) notifier::error.warning(message.text);
            return;
        }
        give_held(message);
    }

    // The sentence's step of the bar, shown once its N-grams are counted.
    void _bar_step(const ChunkSentence& sentence) {
        ++_sentences;
        _stats.sentences += 1;
        _stats.words += sentence.words;
        BarStep step;
        if (_bar_on) {
            if (sentence.at_end) {
                step.kind = BarStep::complete;
                _bar_on = false;
            } else {
                const std::vector<std::streamoff>& positions = _positions;
                std::streamoff position = 0;
                if (sentence.blocks != 0 && !positions.empty())
                    position = positions[std::min(sentence.blocks, positions.size()) - 1];
                if (position < 0) {
                    step.kind = BarStep::failed;
                    notifier::error.warning("Progress bar update failed! Stopping progress bar display...");
                    _bar_on = false;
                } else if (position > _previous) {
                    step = {BarStep::advance, static_cast<unsigned long>(position - _previous)};
                    _previous = position;
                }
            }
        }
        if (_counter != nullptr) {
            _steps.push_back(step);
            _show_counted();
        } else {
            show_bar_step(step, _bar);
        }
    }

    // Waits until what was handed over is counted and its bar steps shown; throws the counter's
    // failure.
    void _wait_counted() {
        if (_counter == nullptr) return;
        const std::exception_ptr failure = _counter->drain(_stats);
        _show_counted();
        if (failure) std::rethrow_exception(failure);
    }

    void _show_counted() {
        for (const std::size_t counted = _counter->counted() - _counted_before; _shown < counted && !_steps.empty();
             ++_shown) {
            show_bar_step(_steps.front(), _bar);
            _steps.pop_front();
        }
    }

    // The chunk's sentences in order: their messages, examples and steps of the bar, and its
    // batches of N-grams handed over as their last sentences are given. False once the counting
    // thread has failed.
    bool _replay(ChunkExtraction& x, unsigned long sentences_before) {
        std::size_t message = 0;
        std::size_t offer = 0;
        std::size_t record = 0;
        std::vector<FullNGramBatch>& pieces = x.records.pieces();
        std::size_t piece = 0;
        std::size_t piece_sentences = 0;
        for (ChunkSentence& sentence : x.sentences) {
            try {
                for (; message < sentence.messages_end; ++message) _give(x.messages[message]);
            } catch (...) {
                // --strict: the sentences before are counted, as one reader counts them
                if (_counter != nullptr) _append(pieces[piece], piece_sentences);
                throw;
            }
            if (_examples != nullptr) {
                sentence.details.number += static_cast<std::uint32_t>(sentences_before);
                _examples->begin_sentence(sentence.details, static_cast<std::uint32_t>(sentence.words));
                for (; offer < sentence.offers_end; ++offer) {
                    const NGram& offered = x.records.packed(x.offers[offer].record, _layout);
                    if (_target.example_selection != nullptr && !_target.example_selection->accepts(offered)) continue;
                    _examples->offer(offered, x.offers[offer].positions.data());
                }
                _examples->end_sentence();
            }
            if (_counter == nullptr) {
                for (; record < sentence.records_end; ++record)
                    _batch.append(x.records.packed(record, _layout), x.records.passed(record), _layout);
                _batch.store(_target.ngrams, _stats);
            } else if (++piece_sentences == pieces[piece].sentences()) {
                if (!_hand_over(pieces[piece])) return false;
                ++piece;
                piece_sentences = 0;
            }
            _bar_step(sentence);
        }
        for (; message < x.messages.size(); ++message) _give(x.messages[message]);
        return true;
    }

    // Hands a batch of whole sentences to the counter: as the batch it fills, unless sentences
    // of a chunk before wait there.
    bool _hand_over(FullNGramBatch& piece) {
        FullNGramBatch& filling = _counter->filling();
        if (filling.size() == 0 && filling.sentences() == 0)
            std::swap(filling, piece);
        else
            _append(piece, piece.sentences());
        return _counter->hand_over();
    }

    // Adds the first sentences of the batch to the one the counter fills.
    void _append(FullNGramBatch& piece, std::size_t sentences) {
        FullNGramBatch& filling = _counter->filling();
        std::size_t k = 0;
        for (std::size_t s = 0; s < sentences; ++s) {
            for (const std::size_t end = piece.ends()[s]; k < end; ++k)
                filling.append(piece.packed(k, _layout), piece.passed(k), _layout);
            filling.end_sentence();
        }
    }

    DatafileInput& _input;
    DataFileStats& _stats;
    const ExtractionTarget& _target;
    const ChunkReading& _setup;
    // the input's position after each block, of the chunks applied
    std::vector<std::streamoff> _positions;
    std::optional<boost::progress_display>& _bar;
    bool _bar_on;
    const NGramLayout& _layout;
    ExampleTracker* _examples;
    // what the N-grams are handed to, and the sentences it had counted before this datafile
    BatchCounter* _counter = nullptr;
    std::optional<OrderedCountingThread> _own;
    std::size_t _counted_before = 0;
    FullNGramBatch _batch;
    WorkPool& _pool;
    // the chunks applied and not yet given, their records being translated; at most _window
    struct Translating {
        WorkPool::Result<ChunkExtraction> result;
        unsigned long sentences_before = 0;
    };
    std::deque<Translating> _translating;
    std::size_t _window;
    std::streamoff _previous = 0;
    // the bar steps of the sentences handed over but not yet counted, and the number shown
    std::deque<BarStep> _steps;
    std::size_t _shown = 0;
    unsigned long _lines = 0;
    unsigned long _sentences_ended = 0;
    std::size_t _sentences = 0;
    bool _content_seen = false;
};

// Chunks a chunk may take in at its end before the rest of the datafile is read on one thread:
// each join reads the chunk again from its start.
constexpr unsigned max_joins = 4;

}  // namespace

struct ChunkReadAhead::State {
    // A datafile opened ahead, and its chunks cut so far.
    struct Ahead {
        std::size_t index = 0;
        // until open() hands it out
        std::unique_ptr<DatafileInput> owned;
        DatafileInput* input = nullptr;
        std::string problem;
        std::streamoff size = -1;
        DatafileCut cut;
    };

    State(const std::vector<std::string>& list, std::vector<bool> allowed, const ReadOptions& read,
          RelationWarnings& relation_warnings, const ExtractionTarget& into, unsigned threads)
        : files(list),
          may(std::move(allowed)),
          options(read),
          warned(relation_warnings),
          target(into),
          pool(threads) {}

    std::size_t in_flight() const {
        std::size_t chunks = 0;
        for (const Ahead& a : ahead) chunks += a.cut.flight.size();
        return chunks;
    }

    // Hands the chunks cut already of the datafiles after the current one to the pool while
    // fewer than room are in flight, and opens more of them, a few at a time, whose cutters
    // read them meanwhile. Nothing here waits for a datafile's bytes.
    void feed(std::size_t room) {
        std::size_t chunks = in_flight();
        std::size_t cutting = 0;
        for (Ahead& a : ahead) {
            if (a.cut.read_all || a.cut.failure) continue;
            if (chunks < room) {
                const std::size_t before = a.cut.flight.size();
                try {
                    a.cut.feed(pool, before + room - chunks, false);
                } catch (...) {
                    a.cut.failure = std::current_exception();
                }
                chunks += a.cut.flight.size() - before;
            }
            // its cutter's thread has ended, or ends now
            if (a.cut.read_all) a.cut.cutter.reset();
            else if (!a.cut.failure) ++cutting;
        }
        while (!stopped && chunks < room && cutting < pool.size()) {
            while (next < files.size() && !may[next]) ++next;
            if (next >= files.size()) return;
            const std::size_t before = ahead.size();
            try {
                Ahead& opened = ahead.emplace_back();
                opened.index = next++;
                opened.owned = open_datafile(files[opened.index], options, warned, opened.problem);
                opened.input = opened.owned.get();
                if (opened.input == nullptr) continue;
                opened.size = opened.input->start(target.strings);
                opened.cut.setup = _setup_for(*opened.input, target);
                opened.cut.cutter = std::make_unique<ChunkStream>(*opened.input, target.ngrams.layout().n, 2);
                ++cutting;
            } catch (...) {
                // read in its turn instead, as are those after it
                if (ahead.size() > before) ahead.pop_back();
                stopped = true;
            }
        }
    }

    const std::vector<std::string>& files;
    std::vector<bool> may;
    const ReadOptions& options;
    RelationWarnings& warned;
    ExtractionTarget target;
    WorkPool pool;
    // the datafiles opened ahead, in the list's order, and the next index to open
    std::deque<Ahead> ahead;
    std::size_t next = 0;
    bool stopped = false;
    // the one open() handed out last, until its reading takes it
    std::optional<Ahead> current;
};

ChunkReadAhead::ChunkReadAhead(const std::vector<std::string>& files, std::vector<bool> may_read_ahead,
                               const ReadOptions& options, RelationWarnings& warned, const ExtractionTarget& target,
                               unsigned threads)
    : _state(std::make_unique<State>(files, std::move(may_read_ahead), options, warned, target, threads)) {}

ChunkReadAhead::~ChunkReadAhead() {
    // the workers stop before what their chunks come from goes
    _state->pool.stop();
}

std::unique_ptr<DatafileInput> ChunkReadAhead::open(std::size_t index, std::string& problem) {
    State& s = *_state;
    s.current.reset();
    while (!s.ahead.empty() && s.ahead.front().index < index) s.ahead.pop_front();
    if (!s.ahead.empty() && s.ahead.front().index == index) {
        State::Ahead& front = s.ahead.front();
        problem = front.problem;
        std::unique_ptr<DatafileInput> input = std::move(front.owned);
        if (input != nullptr) s.current.emplace(std::move(front));
        s.ahead.pop_front();
        return input;
    }
    s.next = std::max(s.next, index + 1);
    return open_datafile(s.files[index], s.options, s.warned, problem);
}

void ChunkReadAhead::close() { _state->current.reset(); }

std::optional<std::streamoff> ChunkReadAhead::started(const DatafileInput& input) const {
    if (_state->current && _state->current->input == &input) return _state->current->size;
    return std::nullopt;
}

std::size_t extract_in_chunks(DatafileInput& input, DataFileStats& stats, const ExtractionTarget& target,
                              unsigned threads, std::optional<boost::progress_display>& bar, bool bar_on) {
    ChunkReadAhead::State* shared = target.read_ahead != nullptr ? &target.read_ahead->state() : nullptr;
    std::optional<WorkPool> own_pool;
    WorkPool& pool = shared != nullptr ? shared->pool : own_pool.emplace(threads);
    const std::size_t depth = 2 * static_cast<std::size_t>(pool.size());
    // the datafile's cut as it was read ahead, or begun now
    DatafileCut cut;
    if (shared != nullptr && shared->current && shared->current->input == &input) {
        cut = std::move(shared->current->cut);
        shared->current.reset();
    } else {
        cut.setup = _setup_for(input, target);
    }
    const ChunkReading& setup = *cut.setup;
    ChunkApplier applier(input, stats, target, setup, bar, bar_on, pool);
    applier.start_counting();
    if (cut.cutter == nullptr && !cut.read_all) cut.cutter = std::make_unique<ChunkStream>(input, setup.layout.n, depth);
    std::deque<ChunkInFlight>& flight = cut.flight;
    bool& read_all = cut.read_all;
    // keeps the workers fed: chunks are cut while fewer than depth are in flight, those of the
    // datafiles after this one once it is cut to its end
    auto feed = [&] {
        cut.feed(pool, depth);
        if (read_all && shared != nullptr) shared->feed(depth - std::min(depth, flight.size()));
    };
    try {
        feed();
        while (!flight.empty()) {
            check_cancel();
            ChunkInFlight current = std::move(flight.front());
            flight.pop_front();
            ChunkExtraction x = current.result.get();
            if (x.again) x = _extract_chunk(*current.chunk, applier.lines(), setup, false);
            // a chunk read after other lines than the run's reader was at names them wrongly
            if (current.lines_guess != applier.lines() && !x.messages.empty())
                x = _extract_chunk(*current.chunk, applier.lines(), setup, false);
            // a chunk whose end fell inside a field or sentence takes the next one in; one that
            // does so again and again is read on from there by this thread
            unsigned joins = 0;
            bool rest = false;
            while (!x.between && !current.chunk->last && !x.overflowed) {
                if (++joins > max_joins) {
                    rest = true;
                    break;
                }
                feed();
                if (flight.empty()) break;
                ChunkInFlight following = std::move(flight.front());
                flight.pop_front();
                auto joined = std::make_shared<DatafileChunk>(*following.chunk);
                joined->bytes.insert(0, current.chunk->bytes);
                joined->start = current.chunk->start;
                joined->line_feeds_before = current.chunk->line_feeds_before;
                joined->positions.insert(joined->positions.begin(), current.chunk->positions.begin(),
                                         current.chunk->positions.end());
                current.chunk = std::move(joined);
                x = _extract_chunk(*current.chunk, applier.lines(), setup, false);
            }
            if (rest) {
                // the chunks cut already come first, their workers' results unused
                auto more = [&](DatafileChunk& next) {
                    if (flight.empty()) return cut.cutter != nullptr && cut.cutter->next(next);
                    // copied: its worker may still be reading it
                    next = *flight.front().chunk;
                    flight.pop_front();
                    return true;
                };
                applier.read_rest(*current.chunk, more);
                break;
            }
            if (!applier.apply(x, *current.chunk)) break;
            feed();
        }
        applier.flush();
    } catch (...) {
        // the chunks applied before the failure are given first: one of them may fail first
        std::exception_ptr failure = std::current_exception();
        try {
            applier.flush();
        } catch (...) {
            failure = std::current_exception();
        }
        // the chunks still queued are dropped, those being read waited for
        pool.stop();
        // what was handed over before the failure is counted first, as on one thread; the
        // counting thread's failure, if any, is the one to report
        applier.drain();
        std::rethrow_exception(failure);
    }
    // the shared workers go on with the datafiles read ahead
    if (shared == nullptr) pool.stop();
    applier.drain();
    input.reader().content_seen = applier.content_seen();
    if (applier.sentences() == 0) return 0;
    return input.bytes();
}

}  // namespace dgx
