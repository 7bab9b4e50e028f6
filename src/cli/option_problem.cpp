/*
 * Words the lines that explain a refused or missing option. Callers pass text fragments that fit
 * into the sentence; the quotation marks and the final full stop are added here.
 */
#include "cli/option_problem.h"

namespace dgx {

std::string option_problem(std::string_view option, std::string_view value, std::string_view expected) {
    std::string text("Option ");
    text.append(option).append(": \"").append(value).append("\" is not ").append(expected).append(".");
    return text;
}

std::string missing_option(std::string_view option, std::string_view needed) {
    std::string text("Option ");
    text.append(option).append(" is missing: ").append(needed).append(" is needed.");
    return text;
}

}  // namespace dgx
