// The page writer on plain data: every text escaped, examples folded in <details> with their
// members highlighted and a print copy, nothing fetched from outside the file.
#include "write/html_page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

dgx::Page page_of(const std::string& lemma, const std::string& word) {
    dgx::Page page;
    page.heading = "Word sketch of ";
    page.lemma = lemma;
    page.facts = {{"tag", "<VERB>"}, {"frequency", "3 pairs"}};
    page.command = "depgram --sketch='" + lemma + "' a.conllu";
    dgx::PageTable table;
    table.before = "objects of ";
    table.lemma = lemma;
    table.label = "obj, 3 pairs";
    table.columns = {"collocate", "freq", "logDice"};
    dgx::PageRow row;
    row.cells = {word, "2", "12.00"};
    row.examples.push_back({"s-1", "a.conllu", 4, {"They", lemma, "a", word, "."}, {2, 4}});
    row.examples.push_back({"", "a.conllu", 9, {lemma, word}, {1, 2}});
    table.rows.push_back(row);
    dgx::PageRow bare;
    bare.cells = {"plain", "1", "11.00"};
    table.rows.push_back(bare);
    page.tables.push_back(table);
    return page;
}

std::string html_of(const dgx::Page& page) {
    std::ostringstream out;
    dgx::write_page(out, page);
    return out.str();
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(HtmlPage, EveryTextEscaped) {
    const std::string html = html_of(page_of("a<&\"'b", "x>y"));
    EXPECT_EQ(html.find("a<&"), std::string::npos);
    EXPECT_EQ(html.find("x>y"), std::string::npos);
    EXPECT_EQ(html.find("<VERB>"), std::string::npos);
    EXPECT_NE(html.find("<em>a&lt;&amp;&quot;&#39;b</em>"), std::string::npos);
    EXPECT_NE(html.find("&lt;VERB&gt;"), std::string::npos);
    // heading, title, table title, command line and two examples (each twice: folded and in print)
    EXPECT_EQ(count(html, "a&lt;&amp;&quot;&#39;b"), 8u);
    EXPECT_EQ(count(html, "<mark>x&gt;y</mark>"), 4u);
}

TEST(HtmlPage, ExamplesFoldedHighlightedAndPrinted) {
    const std::string html = html_of(page_of("make", "money"));
    // one <details> per row with examples, none for the bare row
    EXPECT_EQ(count(html, "<details>"), 1u);
    EXPECT_NE(html.find("<summary>2 examples</summary>"), std::string::npos);
    const std::size_t details = html.find("<details>"), end = html.find("</details>");
    const std::string folded = html.substr(details, end - details);
    EXPECT_NE(folded.find("They <mark>make</mark> a <mark>money</mark> ."), std::string::npos);
    EXPECT_NE(folded.find("s-1"), std::string::npos);
    // without a sent_id the datafile and the sentence number say where it is
    EXPECT_NE(folded.find("a.conllu, sentence 9"), std::string::npos);
    // the print copy, and the rule that shows it on paper in place of the folded one
    EXPECT_NE(html.find("<div class=\"print\"><ol class=\"ex\"><li>They <mark>make</mark>", end), std::string::npos);
    EXPECT_NE(html.find("@media print"), std::string::npos);
}

TEST(HtmlPage, SelfContained) {
    const std::string html = html_of(page_of("make", "money"));
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* outside : {"<script", "src=", "href=", "http:", "https:", "@import", "url("})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
}

}  // namespace
