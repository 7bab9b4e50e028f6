// One self-contained web page (--html): a header, then tables of rows, each row with its
// example sentences folded away under it. Built from plain data, so that any table can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace dgx {

struct PageExample {
    // CoNLL-U's sent_id (may be empty), and where the sentence is: datafile and number from 1
    std::string sent_id;
    std::string datafile;
    std::uint32_t sentence = 0;
    // the sentence's words, and the word numbers (from 1) to highlight
    std::vector<std::string> words;
    std::vector<std::size_t> marked;
};

struct PageRow {
    // one text per column; the columns from numeric_from on are numbers, set right
    std::vector<std::string> cells;
    std::vector<PageExample> examples;
};

struct PageTable {
    // the title: before, the lemma emphasised (none when empty), after; and a label beside it
    std::string before, lemma, after, label;
    std::vector<std::string> columns;
    std::size_t numeric_from = 1;
    // the first column a narrow one (a rank)
    bool rank_first = false;
    std::vector<PageRow> rows;
};

struct Page {
    // the heading: before, the lemma emphasised (none when empty)
    std::string heading, lemma;
    // name and value lines under it, then the command line
    std::vector<std::pair<std::string, std::string>> facts;
    std::string command;
    std::vector<PageTable> tables;
};

// The whole page; every text escaped. No script and nothing outside the file: the examples open
// with <details>, and print open (a copy of them shown only in print).
void write_page(std::ostream& out, const Page& page);

}  // namespace dgx
