// The table output (--tsv): one header line and one tab-separated row per written N-gram, with
// its members, frequency, observed cells and every measure under a plain name; optionally
// ranked by one measure and cut after the first rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/table_options.h"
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

class TableWriter : public RowObserver {
public:
    TableWriter(std::ostream& out, unsigned n, std::optional<std::size_t> sort_column, std::optional<std::size_t> top,
                std::size_t precision, const StringStores* strings = nullptr);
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

private:
    // A ranked row; its text is _arena[begin, begin + size) without --top, _slots[begin] with it.
    struct Kept {
        double key;
        std::uint64_t frequency;
        std::size_t members_length;  // the members' fields are the text's first characters
        std::size_t begin;
        std::size_t size;
    };
    std::string_view _text_of(const Kept& row) const;
    // Negative when a ranks before b by key and frequency, positive when after, 0 when only the
    // members can tell.
    static int _key_order(const Kept& a, const Kept& b);
    // True when a ranks before b.
    bool _before(const Kept& a, const Kept& b) const;
    void _flush_if_full();

    std::ostream& _out;
    unsigned _n;
    std::optional<std::size_t> _sort_column;
    std::optional<std::size_t> _top;
    std::size_t _precision;
    const StringStores* _strings;
    std::size_t _rows = 0;              // rows taken so far (unranked: rows written)
    std::string _text;                  // output waiting to be written
    std::vector<Kept> _kept;            // ranked: a heap whose front ranks last while _top is set
    std::string _arena;                 // ranked without --top: every row's text, in walk order
    std::vector<std::string> _slots;    // ranked with --top: one text per kept row, reused
    std::string _row;                   // scratch: the row being composed
    std::vector<TableMember> _members;  // scratch
    std::vector<double> _measures;      // scratch
    bool _finished = false;
};

}  // namespace dgx
