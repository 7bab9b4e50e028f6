/*
 * Writes rated N-grams as text blocks, either row by row through row() or as ready text from a
 * formatter through write_rows. Both ways make the same put calls in the same order, so a row
 * reads the same whichever way it came. write() passes the writer to the rating walk as its only
 * observer and then calls finish() for the closing line.
 */
#include "write/output_datafile.h"

#include <array>

#include "write/ngram_lines.h"

namespace dgx {

namespace {
// Returns the stream so that the initialiser of _out can call it, which sets the precision before
// _block is built on the same stream.
std::ostream& _at_precision(std::ostream& out, std::size_t precision) {
    out.precision(static_cast<std::streamsize>(precision));
    return out;
}

// The blocks of a piece of the walk, as OutputDatafileWriter::row writes them.
class BlockFormatter : public RowFormatter {
public:
    BlockFormatter(const StringStores& strings, std::size_t precision, const NGramLayout& layout)
        : _strings(strings), _precision(precision), _layout(layout) {}

    void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values,
             std::string& text) override {
        // These calls must stay in step with OutputDatafileWriter::row, or the output would change
        // with the way a row takes.
        StringBlock block(text);
        put_members(block, &ngram, _layout, _strings);
        put_tables(block, tables);
        put_stats(block, values, _precision);
        block.put('\n');
    }

private:
    const StringStores& _strings;
    std::size_t _precision;
    NGramLayout _layout;
};
}  // namespace

OutputDatafileWriter::OutputDatafileWriter(std::ostream& out, const StringStores& strings, std::size_t precision,
                                           const NGramLayout& layout)
    : _out(_at_precision(out, precision)), _strings(strings), _precision(precision), _layout(layout), _block(out) {}

void OutputDatafileWriter::row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) {
    put_members(_block, &ngram, _layout, _strings);
    put_tables(_block, tables);
    put_stats(_block, values, _precision);
    _block.put('\n');
    _block.spill();
}

std::unique_ptr<RowFormatter> OutputDatafileWriter::formatter() const {
    return std::make_unique<BlockFormatter>(_strings, _precision, _layout);
}

// The row count is not needed here, since this writer has no limit on rows.
void OutputDatafileWriter::write_rows(std::string_view text, std::size_t /*rows*/) {
    _block.put(text);
    _block.spill();
}

void OutputDatafileWriter::finish() {
    _block.put('\n');
    // The block goes first: what it still holds has to reach the stream before the stream itself
    // is flushed.
    _block.flush();
    _out.flush();
}

void write(std::ostream& out, const NGramStore& store, const StringStores& strings, const RatingOptions& rating,
           std::size_t precision, unsigned threads) {
    OutputDatafileWriter writer(out, strings, precision, store.layout());
    const std::array<RowObserver*, 1> observers{&writer};
    rate_rows(store, rating, observers, nullptr, threads);
    writer.finish();
}

}  // namespace dgx
