// Case folding of lemmas and forms: full Unicode folding as utf8proc's tables give it, nothing
// normalised, bytes outside valid UTF-8 kept.
#include "util/case_fold.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

struct FoldCase {
    const char* name;
    std::string text;
    std::string folded;
};

// The build with the library registers the folding's tests; the build without it, none.
#ifdef DGX_CASE_FOLDING
constexpr bool built_with_case_folding = true;
#else
constexpr bool built_with_case_folding = false;
#endif

#ifdef DGX_CASE_FOLDING
TEST(CaseFold, FoldsFullyWithoutNormalising) {
    const FoldCase cases[] = {
        {"empty", "", ""},
        {"ASCII letters only fold", "Hello, WORLD 42_-'", "hello, world 42_-'"},
        {"German sharp s folds to two letters", "Straße STRASSE \u1E9E", "strasse strasse ss"},
        {"Greek sigmas, final one included, fold to one",
         "\u03A3\u039F\u03A6\u039F\u03A3 \u03C3\u03BF\u03C6\u03BF\u03C2",
         "\u03C3\u03BF\u03C6\u03BF\u03C3 \u03C3\u03BF\u03C6\u03BF\u03C3"},
        // not the Turkic mapping to a plain i
        {"Turkish dotted capital I keeps its dot as a combining mark", "\u0130stanbul I\u015EIK",
         "i\u0307stanbul i\u015Fik"},
        {"ligatures and title case fold", "\uFB01 \u01C5", "fi \u01C6"},
        {"Czech", "\u017DLU\u0164OU\u010CK\u00DD K\u016E\u0147", "\u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"},
        // no composition, no decomposition, no reordering of combining marks, Hangul kept whole
        {"decomposed stays decomposed", "E\u0301", "e\u0301"},
        {"precomposed stays precomposed", "\u00C9", "\u00E9"},
        {"combining marks keep their order", "A\u0301\u0323", "a\u0301\u0323"},
        {"Hangul syllable kept", "\uAC00", "\uAC00"},
        {"NUL byte kept", std::string("A\0B", 3), std::string("a\0b", 3)},
        // invalid UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate;
        // the valid stretches around them still fold
        {"lone continuation byte", "A\x80\u00C4", "a\x80\u00E4"},
        {"cut sequence at the end", "\u00C4\xC3", "\u00E4\xC3"},
        {"cut sequence before a letter", "\xC3Z\u00C4", "\xC3z\u00E4"},
        {"overlong slash", "\xC0\xAFX", "\xC0\xAFx"},
        {"encoded surrogate", "\xED\xA0\x80\u00D6", "\xED\xA0\x80\u00F6"},
        {"Latin-1 bytes",
         "Stra\xDF"
         "E \xC4",
         "stra\xDF"
         "e \xC4"},
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(dgx::fold_case(c.text), c.folded) << c.name;
        // the form into a reused string gives the same, whatever the string held before
        std::string out = "left over from before";
        dgx::fold_case(c.text, out);
        EXPECT_EQ(out, c.folded) << c.name;
    }
}
#endif

TEST(CaseFold, NamesTheUnicodeVersionOfItsTables) {
    ASSERT_EQ(dgx::case_folding_available(), built_with_case_folding);
    if (!dgx::case_folding_available()) {
        EXPECT_EQ(dgx::case_folding_unicode_version(), "");
        return;
    }
    EXPECT_TRUE(std::regex_match(dgx::case_folding_unicode_version(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << dgx::case_folding_unicode_version();
}

}  // namespace
