/*
 * Checks the conversion between dependency labels and their numeric codes in both directions. The
 * expected table is built independently, and a label's position in it is its code, so order
 * matters as much as spelling. Both string2dependency overloads must agree, for known labels and
 * for rejected ones.
 */
#include "read/dependencies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The label table as the linguists write it down: 29 base labels, each followed by its three
// suffixed forms, with "Head" after ExD and "Undef" at the very end.
std::vector<std::string> expected_labels() {
    const char* bases[] = {"Adv",  "AdvAtr", "Apos",  "Atr",  "AtrAdv", "AtrAtr", "AtrObj", "Atv",  "AtvV", "Aux",
                           "AuxC", "AuxG",   "AuxK",  "AuxO", "AuxP",   "AuxR",   "AuxS",   "AuxT", "AuxV", "AuxX",
                           "AuxY", "AuxZ",   "Coord", "ExD",  "Obj",    "ObjAtr", "Pnom",   "Pred", "Sb"};
    std::vector<std::string> labels;
    for (std::string base : bases) {
        // Head goes in just before Obj, after 24 bases of four forms each, which gives it code 96
        // and moves Obj to 97.
        if (base == "Obj") labels.push_back("Head");
        for (const char* suffix : {"", "_Ap", "_Co", "_Pa"}) labels.push_back(base + suffix);
    }
    labels.push_back("Undef");
    return labels;
}

TEST(Dependencies, EveryLabelConvertsBothWays) {
    auto labels = expected_labels();
    // 29 bases times 4 forms, plus Head and Undef.
    ASSERT_EQ(labels.size(), 118u);
    for (std::size_t code = 0; code < labels.size(); ++code) {
        SCOPED_TRACE(labels[code]);
        EXPECT_EQ(std::string(dgx::dependency2cstring(static_cast<unsigned char>(code))), labels[code]);
        std::string label = labels[code];
        // For Undef this cannot tell a match from a rejection, as both give 117.
        EXPECT_EQ(dgx::string2dependency(label), code);
        EXPECT_EQ(dgx::string2dependency(label.data(), label.size()), code);
    }
}

TEST(Dependencies, HeadAndUndefCodes) {
    std::string any = "Atr";
    dgx::string2dependency(any);
    EXPECT_EQ(dgx::dependency::head, 96);
    EXPECT_EQ(dgx::dependency::undef, 117);
    EXPECT_STREQ(dgx::dependency2cstring(dgx::dependency::head), "Head");
    EXPECT_STREQ(dgx::dependency2cstring(dgx::dependency::undef), "Undef");
}

TEST(Dependencies, LabelsOutsideTheTableAreUndef) {
    // Matching is exact in case, whitespace and length; the explicit 4 keeps the trailing NUL in
    // the last string.
    for (std::string label :
         std::vector<std::string>{"", "atr", "ATR", "Atr_", "Atr_Co_Ap", "Atr_Ap_Co", "Atr ", " Atr", "Pred_pa", "Sb_X",
                                  "AtrX", "A", "Zzz", "AuxK\n", std::string("Atr\0", 4)}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(dgx::string2dependency(label), 117);
        EXPECT_EQ(dgx::string2dependency(label.data(), label.size()), 117);
    }
}

}  // namespace
