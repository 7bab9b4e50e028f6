#include "cli/params.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli/config.h"
#include "cli/notifier.h"

namespace dgx {

namespace {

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
};

// Only the second character (and for -c, -f, -t, -x the third) decides; the rest is ignored.
Option _decide(const char* arg) {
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

bool _takes_value(Option o) {
    return o != Option::unknown && o != Option::all_thresholds && o != Option::any_threshold;
}

double _ascii2double(const char* text) { return std::strtod(text, nullptr); }

void _apply(Option o, const char* value) {
    namespace s = settings;
    switch (o) {
        case Option::input:
            s::input_file = value;
            break;
        case Option::n:
            s::n = static_cast<unsigned char>(_ascii2size_t(value));
            break;
        case Option::output:
            s::output_file = value;
            break;
        case Option::context:
            s::context_output_file = value;
            break;
        case Option::context_filter:
            s::context_filter_file = value;
            break;
        case Option::context_sentences:
            s::context_window = {ContextWindow::sentences, _ascii2size_t(value)};
            break;
        case Option::context_words:
            s::context_window = {ContextWindow::words, _ascii2size_t(value)};
            break;
        case Option::dir:
            s::dir = value;
            break;
        case Option::filter:
            s::morphologic_filter_file = value;
            break;
        case Option::filter_stats:
            s::morphologic_filter_stats_file = value;
            break;
        case Option::mask:
            s::morphologic_tag_mask = value;
            break;
        case Option::precision:
            s::precision = _ascii2size_t(value);
            break;
        case Option::stats:
            s::stats_file = value;
            break;
        case Option::threshold_chi:
            s::thresholds[measure::chi_square] = _ascii2double(value);
            break;
        case Option::threshold_llr:
            s::thresholds[measure::log_likelihood] = _ascii2double(value);
            break;
        case Option::threshold_mi:
            s::thresholds[measure::mutual_information] = _ascii2double(value);
            break;
        case Option::threshold_pearson:
            s::thresholds[measure::pearsons_coefficient] = _ascii2double(value);
            break;
        case Option::threshold_t:
            s::thresholds[measure::t_test] = _ascii2double(value);
            break;
        case Option::threshold_z:
            s::thresholds[measure::z_score] = _ascii2double(value);
            break;
        case Option::estimated_frequency:
            s::sieves.estimated_frequency = _ascii2double(value);
            break;
        case Option::frequency:
            s::sieves.frequency = _ascii2size_t(value);
            break;
#if DGX_STORE_TUNING
        case Option::bucket_size:
            s::bucket_size = _ascii2size_t(value);
            break;
        case Option::crop_ratio:
            s::crop_ratio = _ascii2size_t(value);
            break;
        case Option::sort:
            s::sort = _ascii2size_t(value) != 0;
            break;
#endif
        case Option::all_thresholds:
        case Option::any_threshold:
        case Option::unknown:
            break;  // take no value; handled by the scan
    }
}

// Long options ("--name=value" or "--name value"), each setting one value from a closed list.
struct LongOption {
    const char* name;
    // False when the value is not one the option knows.
    bool (*apply)(const std::string& value);
};

const LongOption long_options[] = {
    {"input-format",
     [](const std::string& v) {
         if (v == "conllu") settings::input_format = settings::InputFormat::conllu;
         if (v == "dep") settings::input_format = settings::InputFormat::dep;
         return v == "conllu" || v == "dep";
     }},
    {"tag",
     [](const std::string& v) {
         if (v == "xpos") settings::tag_column = settings::TagColumn::xpos;
         if (v == "upos") settings::tag_column = settings::TagColumn::upos;
         return v == "xpos" || v == "upos";
     }},
    {"relations",
     [](const std::string& v) {
         if (v == "subtypes") settings::relation_set = settings::RelationSet::subtypes;
         if (v == "base") settings::relation_set = settings::RelationSet::base;
         return v == "subtypes" || v == "base";
     }},
};

const LongOption* _find_long(const std::string& name) {
    for (const LongOption& option : long_options)
        if (name == option.name) return &option;
    return nullptr;
}

bool _is_long(const char* arg) { return arg[0] == '-' && arg[1] == '-' && arg[2] != '\0'; }

// A known long option written without "=", whose value is the next argument.
bool _long_takes_next(const char* arg) {
    return _is_long(arg) && std::strchr(arg, '=') == nullptr && _find_long(arg + 2) != nullptr;
}

// Applies the long option at argv[i]; returns how many arguments after it it took as its value.
int _long_option(int argc, char** argv, int i) {
    const std::string arg = argv[i] + 2;
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const LongOption* option = _find_long(name);
    if (option == nullptr) {
        notifier::error.warning("Unknown option --" + name + " ignored...");
        return 0;
    }
    int taken = 0;
    std::string value;
    if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else {
        // like a short option, a long one as the last argument has no value and changes nothing
        if (i + 1 >= argc) return 0;
        value = argv[i + 1];
        taken = 1;
    }
    if (!option->apply(value) && settings::unknown_value.empty())
        settings::unknown_value = "'" + value + "' of option --" + name;
    return taken;
}

}  // namespace

std::size_t _ascii2size_t(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
    return low < 0 ? 0 : static_cast<std::size_t>(low);
}

void parse_params(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        Option o = _decide(argv[i]);
        if (o == Option::all_thresholds || o == Option::any_threshold) {
            settings::all_thresholds_together = o == Option::all_thresholds;
            continue;
        }
        if (o == Option::unknown) {
            const char* arg = argv[i];
            if (_is_long(arg))
                i += _long_option(argc, argv, i);
            else if (arg[0] != '-' || arg[1] == '\0')
                settings::datafiles.push_back(arg);  // a lone "-" is standard input
            continue;
        }
        // a value-taking option as the last argument has no value and changes nothing
        if (i + 1 >= argc) break;
        _apply(o, argv[++i]);
    }
}

EarlyRequest early_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return EarlyRequest::help;
        if (std::strcmp(arg, "--version") == 0) return EarlyRequest::version;
        if (_takes_value(_decide(arg)) || _long_takes_next(arg)) ++i;
    }
    return EarlyRequest::none;
}

}  // namespace dgx
