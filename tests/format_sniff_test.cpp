/*
 * Checks that a datafile's format is decided by its first line that is neither empty nor a
 * comment: ten tab-separated, non-empty fields mean CoNLL-U, anything else the six-column format.
 * The table test feeds text to sniff_format directly. The stream test runs sniff_source on a slow
 * buffer, then hands the bytes it consumed to a ReplayBuf, which must give back the whole input.
 */
#include "read/format_sniff.h"

#include <gtest/gtest.h>

#include <istream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using F = dgx::DatafileFormat;

const std::string word10 = "1\ta\ta\tX\tX\t_\t0\troot\t_\t_";

TEST(FormatSniff, FirstLineThatIsNoCommentDecides) {
    const struct {
        const char* name;
        std::string head;
        // True when head reaches the end of the input. It turns an undecided case into an answer:
        // word10 without a line feed is conllu when complete, but gives no format otherwise, since
        // more fields could still follow.
        bool complete;
        std::optional<F> format;
    } cases[] = {
        {"ten fields", word10 + "\n", false, F::conllu},
        {"after comments and empty lines", "# sent_id = 1\n\n\r\n#\n" + word10 + "\n", false, F::conllu},
        {"after a byte order mark", "\xEF\xBB\xBF" + word10 + "\r\n", false, F::conllu},
        {"byte order mark before a comment", "\xEF\xBB\xBF# text\n" + word10 + "\n", false, F::conllu},
        {"last line without line feed", word10, true, F::conllu},
        {"six blank-separated fields", "1 a a NN 0 Pred\n" + word10 + "\n", false, F::dep},
        {"nine fields", "1\ta\ta\tX\tX\t_\t0\troot\t_\n", false, F::dep},
        {"eleven fields", word10 + "\t_\n", false, F::dep},
        {"an empty field", "1\ta\t\tX\tX\t_\t0\troot\t_\t_\n", false, F::dep},
        {"an empty last field", "1\ta\ta\tX\tX\t_\t0\troot\t_\t\n", false, F::dep},
        {"a blank line is no empty line", "   \n" + word10 + "\n", false, F::dep},
        {"only comments", "# a\n# b\n", true, F::dep},
        {"nothing at all", "", true, F::dep},
        {"line not yet ended", word10, false, std::nullopt},
        {"only comments so far", "# a\n\n", false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dgx::sniff_format(c.head, c.complete), c.format) << c.name;
}

// A stream buffer that hands out at most a few bytes per read, as a pipe may.
class TrickleBuf : public std::streambuf {
public:
    explicit TrickleBuf(std::string text) : _text(std::move(text)) {}

protected:
    int_type underflow() override {
        if (_at >= _text.size()) return traits_type::eof();
        const std::size_t n = std::min<std::size_t>(3, _text.size() - _at);
        // The get area points straight into _text, so the string must not change while it is being
        // read. A text of 7 bytes comes out as 3, 3 and 1.
        setg(_text.data() + _at, _text.data() + _at, _text.data() + _at + n);
        _at += n;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string _text;
    std::size_t _at = 0;
};

TEST(FormatSniff, ReplayGivesBackEveryByteOfTheSource) {
    // long enough to be read ahead in more than one block, decided only at its last line
    const std::string text = std::string(70000, '#') + "\n" + word10 + "\n2\tb\tb\tX\tX\t_\t1\tdep\t_\t_\n";
    TrickleBuf source(text);
    std::string head;
    // Starts as true so that the check below proves that sniff_source sets it.
    bool read_error = true;
    EXPECT_EQ(dgx::sniff_source(source, head, read_error), F::conllu);
    EXPECT_FALSE(read_error);
    dgx::ReplayBuf replay(std::move(head), source, read_error);
    std::istream in(&replay);
    std::ostringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), text);
}

}  // namespace
