// The table output (--tsv): one header line and one tab-separated row per written N-gram, with
// its members, frequency, observed cells and every measure under a plain name; optionally
// ranked by one measure and cut after the first rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/table_options.h"
#include "rate/evaluation.h"
#include "rate/rating_walk.h"
#include "read/string_stores.h"

namespace dgx {

// One member of a row as text.
struct TableMember {
    std::string_view lemma;
    std::string_view tag;
    unsigned parent;
    std::string_view relation;
};

// The measures of a row from the walk in the order of table_measure_names(n): the walk's values
// and those the walk does not compute.
void table_measures(unsigned n, const EvaluationTables& tables, const std::vector<double>& values,
                    std::vector<double>& measures);

class TableWriter : public RowObserver {
public:
    TableWriter(std::ostream& out, unsigned n, std::optional<std::size_t> sort_column, std::optional<std::size_t> top,
                std::size_t precision, const StringStores* strings = nullptr, const NGramLayout& layout = {});
    ~TableWriter() override;
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // From the walk of the output: spells the members from the string stores and computes the
    // measures the walk has not.
    void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) override;
    // Unranked, rows are formatted in pieces on worker threads and written in walk order.
    std::unique_ptr<RowFormatter> formatter() const override;
    void write_rows(std::string_view text, std::size_t rows) override;
    bool takes_rows() const override;

    // One row: measures in the order of table_measure_names(n). A sort column of
    // sort_by_frequency ranks by the frequency.
    void add(const std::vector<TableMember>& members, std::uint64_t frequency, const std::vector<std::uint64_t>& cells,
             const std::vector<double>& measures);

    // Writes what is kept back (the ranked rows) and flushes; called once, after the last row.
    void finish();

    // Told of each row of row() that the table writes, in table order; with a listener, rows are
    // formatted on the walk's own thread.
    void on_written(std::function<void(const NGram&)> listener) { _listener = std::move(listener); }

private:
    // A ranked row: what ranks it, and the slot that holds what makes its text again.
    struct Kept {
        double key;
        std::uint64_t frequency;
        std::size_t slot;
    };
    // A row given to add() while ranking: its text, and its members' fields as given, which rank it.
    struct KeptText {
        std::string text;
        std::vector<std::string> members;
    };

    void _members_of(const NGram& ngram);
    void _measures_of(const EvaluationTables& tables, const std::vector<double>& values);
    // The row's text.
    void _append_row(std::string& text, const std::vector<TableMember>& members, std::uint64_t frequency,
                     const std::vector<std::uint64_t>& cells, const std::vector<double>& measures) const;
    double _sort_key(const EvaluationTables& tables, const std::vector<double>& values);
    // A full --top list gives up a row that its key or frequency alone ranks after the last kept one.
    bool _outranked(const Kept& row) const;
    // Ranks the candidate row (_candidate, or _row when that is null) and keeps what it needs.
    void _rank(Kept row);
    void _grow_kept();
    void _store_candidate(std::size_t slot);
    std::uint64_t* _block(std::size_t slot) const;
    const NGram* _ngram_of(std::size_t slot) const;
    const NGram* _ngram_of(const Kept& row) const;
    void _prefetch(std::size_t slot) const;
    // The members' fields as they are (unquoted), four per member.
    std::vector<std::string> _member_fields_of(const Kept& row) const;
    // Negative when a ranks before b by key and frequency, positive when after, 0 when only the
    // members can tell.
    static int _key_order(const Kept& a, const Kept& b);
    int _member_order(const Kept& a, const Kept& b) const;
    // True when a ranks before b.
    bool _before(const Kept& a, const Kept& b) const;
    void _write_kept(const Kept& row);
    void _flush_if_full();

    std::ostream& _out;
    unsigned _n;
    std::optional<std::size_t> _sort_column;
    std::optional<std::size_t> _top;
    std::size_t _precision;
    const StringStores* _strings;
    NGramLayout _layout;      // of the rows' records
    std::size_t _rows = 0;    // rows taken so far (unranked: rows written)
    std::string _text;        // output waiting to be written
    std::vector<Kept> _kept;  // ranked: a heap whose front ranks last while _top is set
    // Per slot (without --top the walk's rank) of a ranked row of row(): its N-gram, its
    // sub-N-gram frequencies and the walk's values, from which its text is composed again; in
    // chunks, so that growing never copies them.
    std::vector<std::unique_ptr<std::uint64_t[]>> _chunks;
    std::size_t _block_words = 0;
    unsigned _chunk_shift = 0;                         // a chunk holds 2^_chunk_shift blocks
    std::size_t _slots = 0;                            // slots in use
    std::unordered_map<std::size_t, KeptText> _texts;  // the slots holding a row of add()
    const NGram* _candidate = nullptr;                 // the row being ranked, when it comes from row()
    const EvaluationTables* _candidate_tables = nullptr;
    const std::vector<double>* _candidate_values = nullptr;
    std::unique_ptr<EvaluationTables> _tables;  // scratch for the kept rows' cells
    std::string _row;                           // scratch: the row being composed
    std::vector<std::string> _row_members;      // scratch: its members' fields
    std::vector<TableMember> _members;          // scratch
    std::vector<double> _measures;              // scratch
    std::vector<double> _values;                // scratch
    std::vector<std::uint64_t> _frequencies;    // scratch
    bool _finished = false;
    std::function<void(const NGram&)> _listener;
};

}  // namespace dgx
