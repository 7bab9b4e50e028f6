/*
 * Turns the command line into Settings, or into an error message with a line naming its cause.
 * early_request looks for help and version requests in a pass of its own; parse_params runs _scan,
 * which converts each argument into a Scan, and then checks the outcome in a fixed order. Rules
 * that involve several options wait until the scan is over, so options may come in any order. The
 * loops over argv must agree on which options use up the next argument, or a value would be taken
 * for an option. Several settings are plain pointers into argv, which must therefore outlive them.
 */
#include "cli/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "cli/notifier.h"
#include "cli/option_problem.h"
#include "cli/table_options.h"
#include "util/case_fold.h"
#include "util/closest_name.h"
#include "util/comma_list.h"

namespace dgx {

namespace {

// The values double as indexes into Scan::given, so count must stay last: it is the size of that
// array. A new short option needs a value here, a case in _decide and one in _apply and, when its
// value is a number, one in _numeric and perhaps _floating.
enum class Option {
    unknown,
    input,
    n,
    output,
    context,
    context_filter,
    context_sentences,
    context_words,
    dir,
    filter,
    filter_stats,
    mask,
    precision,
    stats,
    all_thresholds,
    threshold_chi,
    estimated_frequency,
    frequency,
    threshold_llr,
    threshold_mi,
    any_threshold,
    threshold_pearson,
    threshold_t,
    threshold_z,
#if DGX_STORE_TUNING
    bucket_size,
    crop_ratio,
    sort,
#endif
    count
};

// Only the second character (and for -c, -f, -t, -x the third) decides; the rest is ignored.
Option _decide(const char* arg) {
    // Ordinary words and the empty string stop here. A "--name" argument passes, finds no case for
    // its second dash and comes out as unknown too, which is how _scan gets to the long options.
    if (arg[0] != '-') return Option::unknown;
    switch (arg[1]) {
        case 'i':
            return Option::input;
        case 'n':
            return Option::n;
        case 'o':
            return Option::output;
        case 'd':
            return Option::dir;
        case 'm':
            return Option::mask;
        case 'p':
            return Option::precision;
        case 's':
            return Option::stats;
        case 'c':
            // Reading arg[2] stays inside the string: arg[1] is a letter, so at worst the
            // terminator follows. Plain -c is an option of its own, while -cx is unknown and not a
            // -c with a tail.
            switch (arg[2]) {
                case '\0':
                    return Option::context;
                case 'f':
                    return Option::context_filter;
                case 's':
                    return Option::context_sentences;
                case 'w':
                    return Option::context_words;
                default:
                    return Option::unknown;
            }
        case 'f':
            switch (arg[2]) {
                case '\0':
                    return Option::filter;
                case 's':
                    return Option::filter_stats;
                default:
                    return Option::unknown;
            }
        case 't':
            // There is no case for the terminator, so -t alone is unknown, unlike -c and -f.
            switch (arg[2]) {
                case 'a':
                    return Option::all_thresholds;
                case 'c':
                    return Option::threshold_chi;
                case 'e':
                    return Option::estimated_frequency;
                case 'f':
                    return Option::frequency;
                case 'l':
                    return Option::threshold_llr;
                case 'm':
                    return Option::threshold_mi;
                case 'o':
                    return Option::any_threshold;
                case 'p':
                    return Option::threshold_pearson;
                case 't':
                    return Option::threshold_t;
                case 'z':
                    return Option::threshold_z;
                default:
                    return Option::unknown;
            }
#if DGX_STORE_TUNING
        case 'x':
            switch (arg[2]) {
                case 'b':
                    return Option::bucket_size;
                case 'c':
                    return Option::crop_ratio;
                case 's':
                    return Option::sort;
                default:
                    return Option::unknown;
            }
#endif
        default:
            return Option::unknown;
    }
}

// False for the two short flags, -ta and -to. early_request and _shown_arguments step over values
// by this test, while _scan sorts out the flags itself, so a new short flag has to be added in
// both places.
bool _takes_value(Option o) {
    return o != Option::unknown && o != Option::all_thresholds && o != Option::any_threshold;
}

// Text after the number is ignored ("3.5x" gives 3.5) and text that starts with no number gives 0.
// strtod also takes "inf" and "nan", which _read_as allows for.
double _ascii2double(const char* text) { return std::strtod(text, nullptr); }

// Converts and stores without judging the value; parse_params has the settings checked later. A
// repeated option overwrites what it set before. The value must live as long as the settings,
// since names such as input_file are kept as pointers.
void _apply(Option o, const char* value, Settings& s) {
    CountingConfig& counting = s.counting;
    RatingOptions& rating = s.rating;
    switch (o) {
        case Option::input:
            s.input_file = value;
            break;
        case Option::n:
            counting.n = static_cast<unsigned char>(_ascii2size_t(value));
            break;
        case Option::output:
            s.output.output_file = value;
            break;
        case Option::context:
            s.output.context_output_file = value;
            break;
        case Option::context_filter:
            s.context_filter_file = value;
            break;
        case Option::context_sentences:
            // -cs and -cw write the same field, mode and size together, so the last one given wins
            // as a whole: "-cw 5 -cs 1" leaves one sentence and nothing of the 5. Scan::window
            // remembers which it was.
            counting.context_window = {ContextWindow::sentences, _ascii2size_t(value)};
            break;
        case Option::context_words:
            counting.context_window = {ContextWindow::words, _ascii2size_t(value)};
            break;
        case Option::dir:
            s.dir = value;
            break;
        case Option::filter:
            s.morphologic_filter_file = value;
            break;
        case Option::filter_stats:
            s.output.morphologic_filter_stats_file = value;
            break;
        case Option::mask:
            counting.read.morphologic_tag_mask = value;
            break;
        case Option::precision:
            s.output.precision = _ascii2size_t(value);
            break;
        case Option::stats:
            s.output.stats_file = value;
            break;
        case Option::threshold_chi:
            rating.thresholds[measure::chi_square] = _ascii2double(value);
            break;
        case Option::threshold_llr:
            rating.thresholds[measure::log_likelihood] = _ascii2double(value);
            break;
        case Option::threshold_mi:
            rating.thresholds[measure::mutual_information] = _ascii2double(value);
            break;
        case Option::threshold_pearson:
            rating.thresholds[measure::pearsons_coefficient] = _ascii2double(value);
            break;
        case Option::threshold_t:
            rating.thresholds[measure::t_test] = _ascii2double(value);
            break;
        case Option::threshold_z:
            rating.thresholds[measure::z_score] = _ascii2double(value);
            break;
        case Option::estimated_frequency:
            rating.sieves.estimated_frequency = _ascii2double(value);
            break;
        case Option::frequency:
            // A whole number, unlike the estimated frequency above: "2.9" is cut to 2 here but
            // stays 2.9 there.
            rating.sieves.frequency = _ascii2size_t(value);
            break;
#if DGX_STORE_TUNING
        case Option::bucket_size:
            s.tuning.bucket_size = _ascii2size_t(value);
            break;
        case Option::crop_ratio:
            s.tuning.crop_ratio = _ascii2size_t(value);
            break;
        case Option::sort:
            // 1 turns sorting on; 0, a negative number or text without a number turns it off.
            s.tuning.sort = _ascii2size_t(value) != 0;
            break;
#endif
        case Option::all_thresholds:
        case Option::any_threshold:
        case Option::unknown:
        case Option::count:
            break;  // take no value; handled by the scan
    }
}

// Options of the form --name=value or --name value (--name alone for flags).
struct LongOption {
    // Written without the dashes; _find_long compares it whole and with case.
    std::string_view name;
    // When false, apply is called with a null pointer, so a flag's function must not read its
    // value.
    bool takes_value;
    // False when the value is not one the option knows.
    bool (*apply)(const char* value, Settings& s);
    // What apply accepts, for the line that names a refused value ("dep or conllu").
    std::string_view expected = {};
};

// Order counts in one place: _unknown_option suggests the first entry that shares a beginning with
// the misspelt name. The functions capture nothing, as they must to convert to plain function
// pointers, and reach the configuration only through their Settings argument. The last field is
// left out where apply cannot return false, as nothing would print it.
const LongOption long_options[] = {
    {"input-format", true,
     [](const char* v, Settings& s) {
         // A known word sets the field; an unknown one leaves it as it was, and the false result
         // makes _apply_long record the value.
         const std::string_view value(v);
         if (value == "dep") s.counting.read.input_format = InputFormat::dep;
         if (value == "conllu") s.counting.read.input_format = InputFormat::conllu;
         return value == "dep" || value == "conllu";
     },
     "dep or conllu"},
    {"tag", true,
     [](const char* v, Settings& s) {
         const std::string_view value(v);
         ReadOptions& read = s.counting.read;
         if (value == "xpos") read.tag_column = TagColumn::xpos;
         if (value == "upos") read.tag_column = TagColumn::upos;
         if (value == "none") read.tag_column = TagColumn::none;
         const bool known = value == "xpos" || value == "upos" || value == "none";
         // Set by a known value only, and not cleared by an unknown one that follows.
         read.tag_given = read.tag_given || known;
         return known;
     },
     "xpos, upos or none"},
    {"relations", true,
     [](const char* v, Settings& s) {
         const std::string_view value(v);
         if (value == "subtypes") s.counting.read.relation_set = RelationSet::subtypes;
         if (value == "base") s.counting.read.relation_set = RelationSet::base;
         return value == "subtypes" || value == "base";
     },
     "subtypes or base"},
    {"form", false,
     [](const char*, Settings& s) {
         s.counting.read.form = true;
         return true;
     }},
    {"lower", false,
     [](const char*, Settings& s) {
         s.counting.read.lower = true;
         return true;
     }},
    {"wide", false,
     [](const char*, Settings& s) {
         s.wide = true;
         return true;
     }},
    {"tsv", true,
     [](const char* value, Settings& s) {
         s.output.table_file = value;
         return true;
     }},
    {"strict", false,
     [](const char*, Settings& s) {
         s.strict = true;
         return true;
     }},
    {"sort", true,
     [](const char* value, Settings& s) {
         // Kept as text because the measures allowed depend on n, which may come later on the
         // line, as in "--sort x -n 3". parse_params checks it once n is settled.
         s.output.table_sort = value;
         return true;
     }},
    {"top", true,
     [](const char* value, Settings& s) {
         s.output.table_top = value;
         return true;
     }},
    {"save-counts", true,
     [](const char* value, Settings& s) {
         s.output.counts_file = value;
         return true;
     }},
    {"examples", true,
     [](const char* value, Settings& s) {
         s.output.examples_file = value;
         return true;
     }},
    // checked with the table options, as --top is
    {"examples-per-row", true,
     [](const char* value, Settings& s) {
         s.output.examples_per_row = value;
         return true;
     }},
    {"quiet", false,
     [](const char*, Settings& s) {
         s.output.quiet = true;
         return true;
     }},
    // outputs may replace files that hold a corpus
    {"force", false,
     [](const char*, Settings& s) {
         s.output.force = true;
         return true;
     }},
    // selection of the written rows and words left out while reading; the values are checked at
    // start-up, where the relation labels are known
    {"rel", true,
     [](const char* v, Settings& s) {
         add_comma_list(s.rating.selection.relations, v);
         return true;
     }},
    {"head-tag", true,
     [](const char* v, Settings& s) {
         add_comma_list(s.rating.selection.head_tags, v);
         return true;
     }},
    {"dep-tag", true,
     [](const char* v, Settings& s) {
         add_comma_list(s.rating.selection.dep_tags, v);
         return true;
     }},
    {"lemma", true,
     [](const char* v, Settings& s) {
         add_comma_list(s.rating.selection.lemmas, v);
         return true;
     }},
    {"skip-rel", true,
     [](const char* v, Settings& s) {
         add_comma_list(s.counting.read.skip_relations, v);
         return true;
     }},
    {"skip-tag", true,
     [](const char* v, Settings& s) {
         add_comma_list(s.counting.read.skip_tags, v);
         return true;
     }},
    {"order", true,
     [](const char* v, Settings& s) {
         const std::string_view value(v);
         if (value == "sentence") s.counting.order = MemberOrder::sentence;
         if (value == "tree") s.counting.order = MemberOrder::tree;
         // Tells _scan that the order was chosen, so that --sketch does not replace it. Without
         // this, --order=sentence would be changed to tree order in silence instead of being
         // refused.
         s.order_given = true;
         return value == "sentence" || value == "tree";
     },
     "sentence or tree"},
    // the word sketch: n and the order are settled once the scan is over
    {"sketch", true,
     [](const char* v, Settings& s) {
         // "--sketch=" arrives as an empty string; it is refused here, so that an empty lemma
         // never gets into the selection.
         if (*v == '\0') return false;
         s.rating.selection.sketch_lemma = v;
         return true;
     },
     "a lemma"},
    {"sketch-tag", true,
     [](const char* v, Settings& s) {
         if (*v == '\0') return false;
         s.rating.selection.sketch_tag = v;
         return true;
     },
     "a tag"},
    {"html", true,
     [](const char* value, Settings& s) {
         s.output.html_file = value;
         return true;
     }},
    // threads: checked with the table options, as --top is
    {"threads", true,
     [](const char* value, Settings& s) {
         s.threads_text = value;
         return true;
     }},
};

// The result points into the static table and stays valid for the whole run. No entry has an empty
// name, so an empty name finds nothing; _long_takes_next relies on that for arguments that are not
// long options.
const LongOption* _find_long(std::string_view name) {
    for (const LongOption& option : long_options)
        if (option.name == name) return &option;
    return nullptr;
}

// The name of a "--name" or "--name=value" argument; empty for any other argument.
std::string_view _long_name(const char* arg) {
    // The tests run from left to right and stop at the terminator, so a one-character argument is
    // not read past its end. A bare "--" has no name.
    if (arg[0] != '-' || arg[1] != '-' || arg[2] == '\0') return {};
    std::string_view name(arg + 2);
    // Without an '=' find gives npos and substr keeps the whole rest, so "--top=5" and "--top"
    // both give "top". The view points into arg.
    return name.substr(0, name.find('='));
}

// The scan's state: the configuration being filled, the first unknown long option value, and
// the text each short option was last given (the checks name it).
struct Scan {
    // parse_params moves this member out after the scan; from then on only the other members of
    // the Scan may be used.
    Settings settings;
    // "'value' of option --name", or empty
    std::string unknown_value;
    // the line naming that value and what the option takes
    std::string unknown_cause;
    // Null means not given. The text is kept as typed because the conversion loses it: for "-n
    // two" the settings hold 0, while the message has to quote "two".
    std::array<const char*, static_cast<std::size_t>(Option::count)> given{};
    // -cs or -cw, whichever came last
    Option window = Option::unknown;
    // the first misspelt option (a long option with one dash, an unknown long option)
    std::string mistake;
    // numeric values without a digit, warned about once the spelling is known to be right
    std::vector<std::string> number_warnings;
};

// The requests answered before the scan; they are offered as hints like the options.
constexpr std::string_view early_names[] = {"help", "version"};

// Builds the whole message. The argument is quoted as typed, with its "=value" if it has one, but
// only the name is compared with the known ones. A close name is preferred; the search by common
// beginning runs only when there is none.
std::string _unknown_option(const char* arg, std::string_view name) {
    ClosestName closest(name);
    for (const LongOption& option : long_options) closest.offer(option.name);
    for (std::string_view early : early_names) closest.offer(early);
    std::string text("Unknown option ");
    text.append(arg);
    std::optional<std::string_view> meant;
    if (closest.close()) meant = *closest.best();
    // a name cut short or run on ("--thread", "--tsv-file") is as likely a typo
    for (const LongOption& option : long_options) {
        if (meant) break;
        // With equal lengths the given name counts as the shorter one. The two then differ
        // somewhere, as the name is known to be no option, and the comparison of beginnings fails
        // as it should.
        const std::string_view shorter = std::min(name.size(), option.name.size()) == name.size() ? name : option.name;
        const std::string_view longer = shorter == name ? option.name : name;
        // For "tsv-file" the shorter name is "tsv", the first three letters of the longer agree,
        // and --tsv is suggested. At least three letters must agree, or one or two would match
        // options by chance.
        if (shorter.size() >= 3 && longer.substr(0, shorter.size()) == shorter) meant = option.name;
    }
    if (meant) text.append(" (did you mean --").append(*meant).append("?)");
    return text.append(".");
}

// A long option spelt with one dash ("-skip-rel=punct", "-version"): nothing, or the name it
// spells.
std::optional<std::string_view> _single_dash_long(const char* arg) {
    // Leaves out ordinary words, a lone "-" and anything that already starts with two dashes.
    if (arg[0] != '-' || arg[1] == '-' || arg[1] == '\0') return std::nullopt;
    std::string_view name(arg + 1);
    name = name.substr(0, name.find('='));
    // Only a complete name counts. "-input" is no long option's name and goes on to be read as -i,
    // while "-sort" is caught here before _decide could read it as -s.
    if (const LongOption* option = _find_long(name)) return option->name;
    for (std::string_view early : early_names)
        if (name == early) return early;
    return std::nullopt;
}

// Options whose value is a number; -n is left out, as a wrong -n ends the run anyway.
bool _numeric(Option o) {
    // Has to follow _apply: an option belongs here when its value is converted there. A file
    // option listed by mistake would draw a warning for every file name without a digit.
    switch (o) {
        case Option::context_sentences:
        case Option::context_words:
        case Option::precision:
        case Option::threshold_chi:
        case Option::estimated_frequency:
        case Option::frequency:
        case Option::threshold_llr:
        case Option::threshold_mi:
        case Option::threshold_pearson:
        case Option::threshold_t:
        case Option::threshold_z:
#if DGX_STORE_TUNING
        case Option::bucket_size:
        case Option::crop_ratio:
        case Option::sort:
#endif
            return true;
        default:
            return false;
    }
}

// The options that _apply converts with _ascii2double. _read_as chooses its conversion by this
// list, so if the two drift apart the warning reports a value that was not stored.
bool _floating(Option o) {
    return o == Option::threshold_chi || o == Option::estimated_frequency || o == Option::threshold_llr ||
           o == Option::threshold_mi || o == Option::threshold_pearson || o == Option::threshold_t ||
           o == Option::threshold_z;
}

// What a numeric value without a digit converts to: 0, or strtod's words for infinity and NaN.
std::string _read_as(Option o, const char* value) {
    // Runs the same conversion as _apply, so that the warning shows the number really in use.
    if (!_floating(o)) return std::to_string(_ascii2size_t(value));
    // The caller has made sure that the text holds no digit. strtod can then give only zero, an
    // infinity or a NaN, which is why the last line may return a fixed "0".
    const double number = _ascii2double(value);
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    return "0";
}

// Takes the Scan and not just its settings because a refused value has to be remembered: the scan
// goes on to the end, and parse_params reports it.
void _apply_long(const LongOption& option, const char* value, Scan& scan) {
    // apply stands first in the test so that it runs for each option, even after a refused value.
    // Only the first refusal is kept; its text starts with a quote mark, so it is never empty and
    // can serve as the flag for that.
    if (option.apply(value, scan.settings) || !scan.unknown_value.empty()) return;
    // built piece by piece: g++ 12 sees a false overlap in a chain of string additions here
    std::string text("'");
    text.append(value).append("' of option --").append(option.name);
    scan.unknown_value = std::move(text);
    scan.unknown_cause = option_problem("--" + std::string(option.name), value, option.expected);
}

// Applies one long option at argv[i]; returns how many arguments after it it took as its value.
int _long_option(const char* arg, const char* next, Scan& scan) {
    const std::string_view name = _long_name(arg);
    const LongOption* option = _find_long(name);
    if (option == nullptr) {
        // Only the first misspelling is reported. Whether an unknown option would take a value
        // cannot be told, so the next argument is not consumed.
        if (scan.mistake.empty()) scan.mistake = _unknown_option(arg, name);
        return 0;
    }
    const char* equals = std::strchr(arg, '=');
    if (!option->takes_value) {
        // A flag written with a value, such as "--form=yes", is not applied at all; the warning is
        // its only effect.
        if (equals != nullptr)
            notifier::error.warning("Option --" + std::string(name) + " takes no value. Ignored...");
        else
            option->apply(nullptr, scan.settings);
        return 0;
    }
    if (equals != nullptr) {
        // The value starts after the first '=', so "--tsv=a=b" gives "a=b" and "--tsv=" gives an
        // empty string.
        _apply_long(*option, equals + 1, scan);
        return 0;
    }
    if (next == nullptr) {
        notifier::error.warning("Option --" + std::string(name) + " needs a value. Ignored...");
        return 0;
    }
    // The next argument is the value whatever it looks like, even with a leading dash. The 1
    // returned makes _scan step over it, so it is not read again as an option.
    _apply_long(*option, next, scan);
    return 1;
}

// A long option whose value is the next argument.
bool _long_takes_next(const char* arg) {
    const LongOption* option = _find_long(_long_name(arg));
    // Must agree with what _long_option consumes. It does not know whether a next argument exists,
    // so a caller that reads that argument has to test for it first.
    return option != nullptr && option->takes_value && std::strchr(arg, '=') == nullptr;
}

}  // namespace

// Reads leading digits and ignores what follows: "12abc" gives 12, and text without a number gives
// 0. Only the low 32 bits are kept, as a signed number, and a negative result becomes 0, so
// nothing above 2147483647 comes out. With a 64-bit long, 3000000000 turns negative in this step
// and gives 0.
std::size_t _ascii2size_t(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
    return low < 0 ? 0 : static_cast<std::size_t>(low);
}

namespace {

// Goes through the arguments once, moving i past each value it consumes. Misspellings and refused
// values are only recorded, so a Scan always comes back and parse_params decides which problem
// ends the run.
Scan _scan(int argc, char** argv) {
    Scan scan;
    for (int i = 1; i < argc; ++i) {
        // one dash before a long option's name would select a short option by its second letter
        if (const std::optional<std::string_view> name = _single_dash_long(argv[i])) {
            if (scan.mistake.empty())
                scan.mistake = std::string("Option ") + argv[i] + ": long options take two dashes (--" +
                               std::string(*name) + ").";
            // The argument is dropped without taking a value: the recorded mistake ends the run
            // anyway.
            continue;
        }
        Option o = _decide(argv[i]);
        if (o == Option::all_thresholds || o == Option::any_threshold) {
            // One field serves both flags, so the later of -ta and -to wins.
            scan.settings.rating.all_thresholds_together = o == Option::all_thresholds;
            continue;
        }
        // Three kinds of argument arrive here: long options, datafile names and one-dash arguments
        // that _decide does not know. The last kind, and a bare "--", match neither branch and
        // change nothing.
        if (o == Option::unknown) {
            const char* arg = argv[i];
            if (!_long_name(arg).empty())
                i += _long_option(arg, i + 1 < argc ? argv[i + 1] : nullptr, scan);
            else if (arg[0] != '-' || arg[1] == '\0')
                scan.settings.datafiles.push_back(arg);  // a lone "-" is standard input
            continue;
        }
        // a value-taking option as the last argument has no value and changes nothing
        if (i + 1 >= argc) break;
        // Must come before _apply, whose call moves i on to the value.
        scan.given[static_cast<std::size_t>(o)] = argv[i + 1];
        // Looks for a digit anywhere, so "x5" draws no warning although it converts to 0. The text
        // is built now, while option and value are at hand, and written later by parse_params.
        if (_numeric(o) && std::strpbrk(argv[i + 1], "0123456789") == nullptr)
            scan.number_warnings.push_back(std::string("Option ") + argv[i] + ": \"" + argv[i + 1] +
                                           "\" has no digit and is read as " + _read_as(o, argv[i + 1]) + ".");
        if (o == Option::context_sentences || o == Option::context_words) scan.window = o;
        // The increment consumes the value. Without it the value of "-o out" would be read once
        // more, as a datafile.
        _apply(o, argv[++i], scan.settings);
    }
    // a word sketch is made of pairs in tree order; another n or order is refused after the scan
    if (scan.settings.sketch()) {
        // Tests the text given and not the number, so that an explicit -n, even one that converts
        // to 0, is left for the checks instead of being overwritten.
        if (scan.given[static_cast<std::size_t>(Option::n)] == nullptr) scan.settings.counting.n = 2;
        if (!scan.settings.order_given) scan.settings.counting.order = MemberOrder::tree;
    }
    // contexts are counted exactly when a context file is to be written
    scan.settings.counting.context_tracing = scan.settings.context_tracing_on();
    // the output datafile on standard output leaves no room for progress there
    const char* output = scan.settings.output.output_file;
    // The null test comes first because strcmp needs a string, and -o may be absent when another
    // output was asked for.
    if (output != nullptr && std::strcmp(output, "-") == 0) scan.settings.output.quiet = true;
    return scan;
}

// These texts spell out bounds that the checks take from constants::max_grammity and
// constants::max_examples_per_row. A change to either constant has to be made here too, or the
// messages name the wrong range.
constexpr std::string_view n_expected = "a whole number from 2 to 7";
constexpr std::string_view examples_per_row_expected = "a whole number from 1 to 100";

// The line naming the option whose absence fails ready().
std::string _not_ready_cause(const Settings& s, const Scan& scan) {
    // Only called after ready() has failed. The tests narrow down the cause: if there is input and
    // n is not 0, the output is what remains.
    if (s.input_file == nullptr && s.datafiles.empty())
        return missing_option("-i", "a datafile list, or datafiles named on the command line");
    if (s.counting.n == 0) {
        // n is 0 both without -n and with a value that converts to 0. The recorded text tells the
        // two apart: "-n two" is reported as a wrong value, no -n as a missing option.
        const char* given = scan.given[static_cast<std::size_t>(Option::n)];
        return given == nullptr ? missing_option("-n", n_expected) : option_problem("-n", given, n_expected);
    }
    return missing_option("-o", "an output datafile path (or --tsv, or --save-counts)");
}

// The line naming the option whose value fails correct(), checked in its order.
std::string _incorrect_cause(const Settings& s, const Scan& scan) {
    // The result goes into a string_view, which must not be built from null. Each branch below
    // therefore counts on its setting being wrong only when its option was given; a default that
    // fails a check would break this.
    auto given = [&](Option o) { return scan.given[static_cast<std::size_t>(o)]; };
    if (s.counting.n < 2 || s.counting.n > constants::max_grammity)
        return option_problem("-n", given(Option::n), n_expected);
    if (s.counting.read.morphologic_tag_mask && !Settings::check_mask(s.counting.read.morphologic_tag_mask->c_str()))
        return option_problem("-m", given(Option::mask), "a mask made of '*' and '-' only");
    if (s.output.precision == 0) return option_problem("-p", given(Option::precision), "a whole number of at least 1");
#if DGX_STORE_TUNING
    if (s.tuning.bucket_size >= 31) return option_problem("-xb", given(Option::bucket_size), "a whole number below 31");
#endif
    // The text of whichever of -cs and -cw came last, which is also the one that set the mode
    // tested below. "0" stands in when neither was given, so that no null pointer is passed on.
    const char* window = scan.window == Option::unknown ? "0" : given(scan.window);
    if (s.counting.context_window.mode == ContextWindow::sentences)
        return option_problem("-cs", window, "a whole number from 0 to 2");
    // Reached when nothing above explains the failure, so a new check in correct() needs its own
    // branch before this, or it is blamed on the window.
    return option_problem("-cw", window, "a whole number from 1 to 50");
}

// The line naming the table option that fails check_table_options: --sort, checked first, or --top.
std::string _table_cause(const Settings& s) {
    std::optional<std::size_t> column, rows;
    // Repeats the check with no --top value, so that an error can only come from --sort; if there
    // is none, --top was the cause. column and rows are needed for the call and then dropped.
    if (check_table_options(s.counting.n, s.output.table_sort, nullptr, column, rows)) {
        std::string measures(frequency_name);
        for (std::string_view name : table_measure_names(s.counting.n)) measures.append(", ").append(name);
        return option_problem("--sort", s.output.table_sort,
                              "one of the measures for n = " + std::to_string(s.counting.n) + ": " + measures);
    }
    return option_problem("--top", s.output.table_top, "a whole number from 0");
}

// The same for a word sketch's --sort or --top.
std::string _sketch_table_cause(const Settings& s) {
    std::optional<std::size_t> column, rows;
    // The same trick as in _table_cause, but without n: a sketch has its own list of measures.
    if (check_sketch_options(s.output.table_sort, nullptr, column, rows)) {
        std::string measures(frequency_name);
        for (std::string_view name : sketch_measure_names()) measures.append(", ").append(name);
        return option_problem("--sort", s.output.table_sort, "one of the measures of --sketch: " + measures);
    }
    return option_problem("--top", s.output.table_top, "a whole number from 0");
}

// The command line as a page shows it: the program's name without its folder, and no --threads,
// which changes nothing written.
std::vector<std::string> _shown_arguments(int argc, char** argv) {
    std::vector<std::string> shown;
    // With no arguments at all argv[0] is a null pointer, from which no string_view may be built.
    if (argc == 0) return shown;
    const std::string_view program(argv[0]);
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole name is
    // kept.
    shown.emplace_back(program.substr(program.find_last_of('/') + 1));
    for (int i = 1; i < argc; ++i) {
        // "--threads 4" drops two arguments and "--threads=4" one. Only an argument in option
        // position gets here: in "-o --threads" the second word is the value of -o and was added
        // together with it.
        if (_long_name(argv[i]) == "threads") {
            if (std::strchr(argv[i], '=') == nullptr && i + 1 < argc) ++i;
            continue;
        }
        shown.emplace_back(argv[i]);
        // a short option's value goes with it, whatever it looks like
        if (_takes_value(_decide(argv[i])) && i + 1 < argc) shown.emplace_back(argv[++i]);
        else if (_long_takes_next(argv[i]) && i + 1 < argc) shown.emplace_back(argv[++i]);
    }
    return shown;
}

}  // namespace

std::optional<unsigned> parse_threads(std::string_view text) {
    // At most four digits are let through, so the sum below cannot exceed 9999 and cannot
    // overflow. Signs, spaces and the empty text are refused; "0012" is accepted as 12.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    for (const char digit : text) value = value * 10 + static_cast<unsigned>(digit - '0');
    if (value > max_threads) return std::nullopt;
    // 0 asks for as many threads as the hardware runs. hardware_concurrency may itself return 0
    // when it cannot tell, hence the lower bound of 1.
    if (value == 0) value = std::max(1u, std::thread::hardware_concurrency());
    return value;
}

// Returns at the first problem, so the order of the checks decides which message the user sees.
// Later checks build on earlier ones: from the sketch and table checks on, n is known to be in
// range.
ParamsResult parse_params(int argc, char** argv) {
    ParamsResult result;
    Scan scan = _scan(argc, argv);
    // From here on the settings are read through s; those in scan have been moved from, while its
    // recorded texts are still good.
    result.settings = std::move(scan.settings);
    Settings& s = result.settings;
    // Moves result out, and s refers into it, so each call has to be returned at once and nothing
    // may be read from s afterwards. The cause is an argument and is thus built before the move.
    auto fail = [&](std::string message, bool usage, std::string cause = {}, bool hint = false) {
        result.error = std::move(message);
        result.usage = usage;
        result.help_hint = hint;
        result.cause = std::move(cause);
        return std::move(result);
    };
    // misspelt options come first: what they were meant to say may be what the rest lacks
    if (!scan.mistake.empty()) return fail(std::move(scan.mistake), false, {}, true);
    // Given before the checks that follow, so that when "-n 2 -p x" fails on its precision, the
    // user has already read that "x" was taken as 0.
    for (const std::string& text : scan.number_warnings) notifier::error.warning(text);
    if (!scan.unknown_value.empty())
        return fail("Unknown value " + scan.unknown_value + "!", false, std::move(scan.unknown_cause), true);
    if (!s.ready())
        return fail("Some of the mandatory program parameters are missing!", true, _not_ready_cause(s, scan));
    if (!s.correct())
        return fail("Some of the program parameters are in incorrect format!", true, _incorrect_cause(s, scan));
    if (s.counting.read.lower && !case_folding_available())
        return fail("This build of depgram has no case folding: option --lower is not available!", false);
    // Only a warning, as the mask has passed its check and the run can go on without it.
    if (s.counting.read.tag_column == TagColumn::none && s.counting.read.morphologic_tag_mask)
        notifier::error.warning("Option -m has no effect with --tag=none. Ignored...");
    // the 32-bit build neither writes nor reads count files
    if (s.output.counts_file != nullptr && !count_files_supported)
        return fail("Count files (--save-counts) need the 64-bit build of the program!", false);
    if (s.wide && !wide_members_supported)
        return fail("The wide member layout (--wide) needs the 64-bit build of the program!", false);
    // whole XPOS tags of real treebanks outnumber what narrow members index
    const ReadOptions& read = s.counting.read;
    const bool whole_xpos = read.tag_shape() == TagShape::whole && read.tag_column == TagColumn::xpos;
    // An explicit --wide has already failed above where the layout is not supported. Whole XPOS
    // tags ask for it only where it exists, and otherwise the run goes on with narrow members.
    s.counting.wide_members = wide_members_supported && (s.wide || whole_xpos);
    if (s.sketch()) {
        // Null when -n was not given, but _scan has then set n to 2, so the branch that quotes
        // this text is not reached. The order works alike: it differs from tree only after an
        // explicit --order=sentence.
        const char* n_given = scan.given[static_cast<std::size_t>(Option::n)];
        if (s.counting.n != 2)
            return fail("A word sketch (--sketch) is made of pairs: -n must be 2!", false,
                        option_problem("-n", n_given, "2 with --sketch"), true);
        if (s.counting.order != MemberOrder::tree)
            return fail("A word sketch (--sketch) counts in tree order: --order=sentence cannot go with it!", false,
                        option_problem("--order", "sentence", "tree with --sketch"), true);
        // Besides checking, this call fills in the column and row count read from the two texts. A
        // sketch has measures of its own, so check_table_options is not called for it.
        if (auto error = check_sketch_options(s.output.table_sort, s.output.table_top, s.output.table_sort_column,
                                              s.output.table_top_rows))
            return fail(std::move(*error), false, _sketch_table_cause(s), true);
        if (s.rating.selection.sketch_tag && !s.tags_read())
            notifier::error.warning("Option --sketch-tag has no effect without --tag or -m. Ignored...");
    } else if (auto error = check_table_options(s.counting.n, s.output.table_sort, s.output.table_top,
                                                s.output.table_sort_column, s.output.table_top_rows)) {
        return fail(std::move(*error), false, _table_cause(s), true);
    } else if (s.rating.selection.sketch_tag) {
        notifier::error.warning("Option --sketch-tag has no effect without --sketch.");
    }
    if (s.threads_text != nullptr) {
        // An empty result means an unusable text, not 0: parse_threads has already turned a 0 into
        // a real number of threads.
        const std::optional<unsigned> threads = parse_threads(s.threads_text);
        if (!threads)
            return fail("Invalid number of threads for --threads: \"" + std::string(s.threads_text) + "\" (" +
                            std::string(threads_expected) + " expected)!",
                        false, option_problem("--threads", s.threads_text, threads_expected), true);
        s.threads = *threads;
    }
    // the page shows the rows' examples too
    if (s.output.examples_file != nullptr || s.output.html_file != nullptr) {
        // Holds when --examples or --html is given without --examples-per-row.
        unsigned per_row = constants::default_examples_per_row;
        if (s.output.examples_per_row != nullptr) {
            const std::string_view text(s.output.examples_per_row);
            // The limit of three characters and the digit test keep stoul from throwing. "1e2"
            // fails the test, becomes 0 on the next line and is refused by the range check
            // together with a real 0.
            const bool digits = !text.empty() && text.size() <= 3 &&
                                text.find_first_not_of("0123456789") == std::string_view::npos;
            per_row = digits ? static_cast<unsigned>(std::stoul(std::string(text))) : 0;
            if (per_row < 1 || per_row > constants::max_examples_per_row)
                return fail("Invalid number of examples per row for --examples-per-row: \"" + std::string(text) +
                                "\" (" + std::string(examples_per_row_expected) + " expected)!",
                            false,
                            option_problem("--examples-per-row", s.output.examples_per_row,
                                           examples_per_row_expected),
                            true);
        }
        // the examples are kept while counting, for the rows selected then
        s.counting.examples_per_row = per_row;
        // Done after the scan, when the selection options have all been read, and only when
        // examples are wanted.
        s.counting.example_selection = s.rating.selection;
    } else if (s.output.examples_per_row != nullptr) {
        notifier::error.warning("Option --examples-per-row has no effect without --examples or --html.");
    }
    // Reached only with valid values: a wrong --sort or --top has already ended the run, even
    // without an output that would use it.
    if (s.output.table_file == nullptr && s.output.examples_file == nullptr && s.output.html_file == nullptr) {
        if (s.output.table_sort != nullptr) notifier::error.warning("Option --sort has no effect without --tsv.");
        if (s.output.table_top != nullptr) notifier::error.warning("Option --top has no effect without --tsv.");
    }
    // Filled on success only. No misspelt option is left by now, so stepping through argv again
    // pairs options and values as the scan did.
    s.arguments = _shown_arguments(argc, argv);
    return result;
}

// Answers with the first request found, without filling any settings and without a message, so
// help works even when the rest of the line is wrong.
EarlyRequest early_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return EarlyRequest::help;
        if (std::strcmp(arg, "--version") == 0) return EarlyRequest::version;
        // Steps over option values, so that "-o -h" names an output file and does not ask for
        // help. When the option is the last argument, i passes argc and the loop simply ends.
        if (_takes_value(_decide(arg)) || _long_takes_next(arg)) ++i;
    }
    return EarlyRequest::none;
}

}  // namespace dgx
