/*
 * Writes a word sketch as tab-separated text, in one table of rows with their counts and measures
 * and another of the example sentences behind them. Both walk the groups and rows in the same
 * order and spell the key columns with the same helper, so a rank in the examples is the number of
 * a row in the first table. Text is gathered in a string and handed to the stream in large pieces.
 */
#include "write/sketch_table.h"

#include <cmath>
#include <string>

#include "read/dependencies.h"
#include "util/number_format.h"
#include "util/quick_double.h"
#include "util/tsv_field.h"
#include "write/sketch_page.h"

namespace dgx {

namespace {

void _put_double(std::string& text, double value, std::size_t precision) {
    // NaN is caught first so that it has one spelling, whatever its sign bit.
    if (std::isnan(value))
        text += "nan";
    else
        append_double_quick(text, value, precision);
}

// A row's relation, direction, collocate and collocate tag, as both tables begin it.
void _put_row_key(std::string& text, const SketchGroup& group, const SketchRow& row, const StringStores& strings) {
    // Four fields with three tabs between them and none at the end: the caller puts the tab before
    // its next field.
    append_tsv_field(text, dependency2cstring(group.relation));
    text += '\t';
    text += sketch_direction_name(group.direction);
    text += '\t';
    append_tsv_field(text, strings.lemmas.view(row.collocate));
    text += '\t';
    append_tsv_field(text, strings.tags.view(row.collocate_tag));
}

}  // namespace

void write_sketch_table(std::ostream& out, const WordSketch& sketch, const StringStores& strings,
                        std::size_t precision) {
    // The eleven names are the four key fields, three counts and four measures. The two loops
    // below must list their values in this same order.
    std::string text =
        "relation\tdirection\tcollocate\tcollocate_tag\tfreq\trelation_freq\tcollocate_freq\tlogdice\tmi\tmi3\tt\n";
    for (const SketchGroup& group : sketch.groups) {
        for (const SketchRow& row : group.rows) {
            _put_row_key(text, group, row, strings);
            for (const std::uint64_t count : {row.freq, row.relation_freq, row.collocate_freq}) {
                text += '\t';
                append_unsigned(text, count);
            }
            for (const double value : {row.logdice, row.mi, row.mi3, row.t}) {
                text += '\t';
                _put_double(text, value, precision);
            }
            text += '\n';
        }
        // Tested once per group, so the text can pass 65536 bytes by as much as one group's rows.
        if (text.size() > (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    // Writes what is left, which for a sketch without groups is the header alone.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

// Gives one line per example, repeating the row's rank and key on each. All the text is held in
// memory and written once at the end.
void write_sketch_examples(std::ostream& out, const WordSketch& sketch, const StringStores& strings,
                           const ExampleTracker& tracker) {
    std::string text =
        "rank\trelation\tdirection\tcollocate\tcollocate_tag\tdatafile\tsentence\tsent_id\ttext\tpositions\tleft\tkwic\t"
        "right\n";
    std::size_t rank = 0;
    for (const SketchGroup& group : sketch.groups) {
        for (const SketchRow& row : group.rows) {
            // Counts rows and not lines, so a row without examples still uses up its rank: rows
            // with 2, 0 and 1 examples give lines ranked 1, 1 and 3.
            ++rank;
            for (const Example& example : sketch_row_examples(tracker, row)) {
                append_unsigned(text, rank);
                text += '\t';
                _put_row_key(text, group, row, strings);
                text += '\t';
                append_tsv_field(text, example.datafile);
                text += '\t';
                append_unsigned(text, example.sentence);
                text += '\t';
                append_tsv_field(text, example.sent_id);
                text += '\t';
                append_tsv_field(text, example.text);
                text += '\t';
                for (std::size_t k = 0; k < example.positions.size(); ++k) {
                    // The positions share one field, so they are joined by commas: 2 and 5 give
                    // "2,5".
                    if (k != 0) text += ',';
                    append_unsigned(text, example.positions[k]);
                }
                // Kept in a variable because the loop below holds pointers to its three strings.
                const KwicLine line = kwic_of(example);
                for (const std::string* field : {&line.left, &line.kwic, &line.right}) {
                    text += '\t';
                    append_tsv_field(text, *field);
                }
                text += '\n';
            }
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

}  // namespace dgx
