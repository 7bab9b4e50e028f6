#include "read/relation_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/dependencies.h"
#include "read/ud_relations.h"

namespace {

using dgx::RelationSet;

// The code the CoNLL-U reader gives a label, under the given relation set.
unsigned char read_as(const std::string& label, RelationSet set = RelationSet::subtypes) {
    return dgx::ud::relation(label, set == RelationSet::base).code;
}

TEST(RelationLabels, ALabelStandsForWhatTheReadersGiveItsForms) {
    struct Case {
        std::vector<std::string> labels;
        RelationSet set;
        std::vector<std::string> matched;      // labels as read
        std::vector<std::string> not_matched;  // labels as read
    };
    const Case cases[] = {
        // a UD base relation: its listed subtypes and those the reader folds into it
        {{"obl"},
         RelationSet::subtypes,
         {"obl", "obl:tmod", "obl:agent", "obl:nonesuch"},
         {"nmod", "nmod:tmod", "obj"}},
        {{"obl:tmod"}, RelationSet::subtypes, {"obl:tmod"}, {"obl", "obl:agent", "nmod:tmod"}},
        {{"obl"}, RelationSet::base, {"obl", "obl:tmod"}, {"nmod"}},
        {{"punct", "obj"}, RelationSet::subtypes, {"punct", "obj"}, {"iobj", "root"}},
        // an analytical function: its _Ap, _Co and _Pa forms, and no longer label it begins
        {{"Atr"}, RelationSet::subtypes, {"Atr", "Atr_Ap", "Atr_Co", "Atr_Pa"}, {"AtrAdv", "AtrAdv_Co", "Adv"}},
        {{"Atr_Co"}, RelationSet::subtypes, {"Atr_Co"}, {"Atr", "Atr_Ap"}},
        {{"Undef"}, RelationSet::subtypes, {"Undef", "nonesuch"}, {"Atr"}},
    };
    for (const Case& c : cases) {
        const dgx::RelationCodesResult result = dgx::relation_codes(c.labels, c.set, "rel");
        const std::string what = ::testing::PrintToString(c.labels);
        ASSERT_FALSE(result.error) << what << ": " << *result.error;
        for (const std::string& label : c.matched)
            EXPECT_TRUE(result.codes[read_as(label, c.set)]) << what << " " << label;
        for (const std::string& label : c.not_matched)
            EXPECT_FALSE(result.codes[read_as(label, c.set)]) << what << " " << label;
    }
    // the six-column reader's codes are the same table's
    std::string atr_pa = "Atr_Pa";
    EXPECT_TRUE(dgx::relation_codes({"Atr"}, RelationSet::subtypes, "rel").codes[dgx::string2dependency(atr_pa)]);
}

TEST(RelationLabels, LabelsThatCannotBeUsed) {
    struct Case {
        std::vector<std::string> labels;
        RelationSet set;
        std::string error;
    };
    const std::string base_fold = "', which --relations=base counts as its base relation!";
    const Case cases[] = {
        {{"obj", "nonesuch"}, RelationSet::subtypes, "Unknown relation label 'nonesuch' in option --skip-rel!"},
        {{"Obj"}, RelationSet::subtypes, ""},  // an analytical function
        {{"OBJ"}, RelationSet::subtypes, "Unknown relation label 'OBJ' in option --skip-rel!"},
        {{"Atr_Xx"}, RelationSet::subtypes, "Unknown relation label 'Atr_Xx' in option --skip-rel!"},
        {{"Atr_Co_Ap"}, RelationSet::subtypes, "Unknown relation label 'Atr_Co_Ap' in option --skip-rel!"},
        {{""}, RelationSet::subtypes, "Unknown relation label '' in option --skip-rel!"},
        // a subtype without a code of its own would stand for the whole base relation
        {{"obl:nonesuch"}, RelationSet::subtypes, "Unknown relation label 'obl:nonesuch' in option --skip-rel!"},
        {{"obl", "nmod:poss"},
         RelationSet::base,
         "Option --skip-rel names the relation subtype 'nmod:poss" + base_fold},
        {{"obl:nonesuch"}, RelationSet::base, "Option --skip-rel names the relation subtype 'obl:nonesuch" + base_fold},
        {{"nmod:poss"}, RelationSet::subtypes, ""},
    };
    for (const Case& c : cases) {
        const auto error = dgx::relation_codes(c.labels, c.set, "skip-rel").error;
        EXPECT_EQ(error.value_or(""), c.error) << ::testing::PrintToString(c.labels);
    }
}

}  // namespace
