/*
 * Builds a complete HTML page in one string and sends it to the stream with a single write.
 * write_page adds the head, the style sheet, the heading, the facts and the command, then calls
 * _table for each table, which uses _title for its heading and _examples for the sentences under a
 * row. Text taken from the page data passes through _escaped, while tags and the style sheet are
 * appended raw. Folding and printing are left to HTML and CSS, without a script.
 */
#include "write/html_page.h"

#include <algorithm>

#include "util/html_escape.h"
#include "util/number_format.h"

namespace dgx {

namespace {

// Narrow screens wrap every text, long words included, so nothing scrolls sideways; the
// examples' print copy replaces the folded ones on paper.
constexpr std::string_view style = R"(
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif;line-height:1.4;color:#1a1a1a;background:#fff;max-width:64rem;margin:0 auto;padding:.75rem;overflow-wrap:anywhere}
h1{font-size:1.5rem;margin:.2rem 0 .5rem}
h2{font-size:1.1rem;margin:0 0 .3rem}
h1 em,h2 em{font-style:italic;color:#0b4f8a}
.label{font-family:ui-monospace,monospace;font-size:.8rem;color:#666;font-weight:normal}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:.1rem .8rem;margin:0 0 .5rem}
dl.facts dt{color:#555}
dl.facts dd{margin:0}
.command{font-family:ui-monospace,monospace;font-size:.8rem;background:#f4f4f4;padding:.4rem;white-space:pre-wrap;word-break:break-all;margin:0 0 1rem}
.tables{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(100%,19rem),1fr));gap:1rem;align-items:start}
section{min-width:0}
table{border-collapse:collapse;width:100%;table-layout:fixed}
th,td{text-align:left;vertical-align:top;padding:.15rem .3rem;border-bottom:1px solid #e2e2e2}
th{font-size:.85rem;color:#555;border-bottom:2px solid #ccc}
.num{text-align:right;width:5.2rem;font-variant-numeric:tabular-nums}
.rank{width:2.6rem;font-variant-numeric:tabular-nums}
tr.examples td{border-bottom:1px solid #e2e2e2;padding-top:0}
details summary{cursor:pointer;color:#555;font-size:.85rem}
ol.ex{margin:.2rem 0 .3rem;padding-left:1.3rem;font-size:.9rem}
ol.ex li{margin:.15rem 0}
mark{background:#ffe38a;color:inherit;font-weight:bold;padding:0 .1em}
.sid{display:block;color:#777;font-size:.75rem}
.print{display:none}
@media print{
body{max-width:none;padding:0}
.tables{display:block}
section{break-inside:auto;margin-bottom:1rem}
details{display:none}
.print{display:block}
}
)";

void _escaped(std::string& out, std::string_view text) { append_html_escaped(out, text); }

// Leaves the heading element open, so the caller has to append the closing tag. _table uses this
// to put its label inside the h2. The tag name is written unescaped and should stay a literal. No
// space is added around the lemma, so before and after must bring their own.
void _title(std::string& out, const char* tag, std::string_view before, std::string_view lemma,
            std::string_view after) {
    out.append("<").append(tag).append(">");
    _escaped(out, before);
    if (!lemma.empty()) {
        out += "<em>";
        _escaped(out, lemma);
        out += "</em>";
    }
    _escaped(out, after);
}

void _examples(std::string& out, const std::vector<PageExample>& examples) {
    out += "<ol class=\"ex\">";
    for (const PageExample& example : examples) {
        out += "<li>";
        for (std::size_t k = 0; k < example.words.size(); ++k) {
            if (k != 0) out += ' ';
            // Marked numbers count from 1 and k from 0. With 2 marked, "the old house" becomes
            // "the <mark>old</mark> house"; the space is written before the mark opens, so the
            // highlight covers the word alone.
            const bool marked = std::find(example.marked.begin(), example.marked.end(), k + 1) != example.marked.end();
            if (marked) out += "<mark>";
            _escaped(out, example.words[k]);
            if (marked) out += "</mark>";
        }
        out += "<span class=\"sid\">";
        // The separator belongs to the id: without one the source line starts with the datafile.
        if (!example.sent_id.empty()) {
            _escaped(out, example.sent_id);
            out += " \xC2\xB7 ";
        }
        _escaped(out, example.datafile);
        out += ", sentence ";
        append_unsigned(out, example.sentence);
        out += "</span></li>";
    }
    out += "</ol>";
}

void _table(std::string& out, const PageTable& table) {
    out += "<section>";
    _title(out, "h2", table.before, table.lemma, table.after);
    if (!table.label.empty()) {
        out += " <span class=\"label\">";
        _escaped(out, table.label);
        out += "</span>";
    }
    out += "</h2>\n<table><thead><tr>";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        // The numeric test comes first, so with numeric_from 0 even a rank column is styled as a
        // number. With four columns, numeric_from 2 and rank_first set, the classes are rank,
        // none, num, num. The table layout is fixed, so the header row sets the column widths and
        // body cells need no rank class.
        out += c >= table.numeric_from        ? "<th class=\"num\">"
               : c == 0 && table.rank_first ? "<th class=\"rank\">"
                                            : "<th>";
        _escaped(out, table.columns[c]);
        out += "</th>";
    }
    out += "</tr></thead><tbody>\n";
    // The examples row spans the whole table. The lower bound of 1 covers a table without columns,
    // since a colspan of 0 is not valid HTML.
    const std::string span = std::to_string(std::max<std::size_t>(table.columns.size(), 1));
    for (const PageRow& row : table.rows) {
        out += "<tr>";
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            out += c >= table.numeric_from ? "<td class=\"num\">" : "<td>";
            _escaped(out, row.cells[c]);
            out += "</td>";
        }
        out += "</tr>\n";
        // Rows without examples get no second table row, so no empty fold appears below them.
        if (row.examples.empty()) continue;
        // The examples get a table row of their own, because a details element cannot stand
        // between two rows.
        out += "<tr class=\"examples\"><td colspan=\"" + span + "\"><details><summary>";
        append_unsigned(out, row.examples.size());
        out += row.examples.size() == 1 ? " example" : " examples";
        out += "</summary>";
        _examples(out, row.examples);
        out += "</details><div class=\"print\">";
        // The same list a second time, outside the details element: a closed one would print only
        // its summary. The style sheet shows one copy on screen and the other on paper, so both
        // must come from the same data, and each example takes up its size twice in the page.
        _examples(out, row.examples);
        out += "</div></td></tr>\n";
    }
    out += "</tbody></table></section>\n";
}

}  // namespace

void write_page(std::ostream& out, const Page& page) {
    std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    // The title element holds plain text, so heading and lemma are appended directly here instead
    // of through _title, whose em tags would show up literally.
    _escaped(text, page.heading);
    _escaped(text, page.lemma);
    text += "</title>\n<style>";
    // Appended raw because browsers do not decode character references inside a style element;
    // escaped quotes would break the font names.
    text += style;
    text += "</style>\n</head>\n<body>\n<header>";
    _title(text, "h1", page.heading, page.lemma, "");
    text += "</h1>\n<dl class=\"facts\">";
    for (const auto& [name, value] : page.facts) {
        text += "<dt>";
        _escaped(text, name);
        text += "</dt><dd>";
        _escaped(text, value);
        text += "</dd>";
    }
    text += "</dl>\n<p class=\"command\">";
    _escaped(text, page.command);
    text += "</p>\n</header>\n<main class=\"tables\">\n";
    for (const PageTable& table : page.tables) _table(text, table);
    text += "</main>\n</body>\n</html>\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

}  // namespace dgx
