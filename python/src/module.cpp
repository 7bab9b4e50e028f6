// The module depgram: count() and the Counts it returns; the other sources add their methods.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ask.h"
#include "bindings.h"
#include "util/closest_name.h"

namespace depgram_py {

namespace {

// A static inside the function is made at the first call, so Methods objects in other sources can
// register during start-up in whatever order those sources are initialised.
std::vector<AddMethods>& _methods() {
    static std::vector<AddMethods> methods;
    return methods;
}

// A keyword's value of the wrong kind.
[[noreturn]] void _type_error(const std::string& keyword, const std::string& expected, py::handle value) {
    // The message names the type of the value, as in "count(): keyword n takes an int, not str".
    throw py::type_error("count(): keyword " + keyword + " takes " + expected + ", not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

// A str or an object with __fspath__, such as pathlib.Path, passes; plain bytes do not.
bool _is_path(py::handle value) { return py::isinstance<py::str>(value) || py::hasattr(value, "__fspath__"); }

std::string _path(const std::string& keyword, py::handle value) {
    if (!_is_path(value)) _type_error(keyword, "a path", value);
    // os.fsdecode calls __fspath__ where there is one and decodes a bytes result, so the cast
    // below gets a str in both cases.
    py::object path = py::module_::import("os").attr("fsdecode")(value);
    return path.cast<std::string>();
}

std::string _text(const std::string& keyword, py::handle value) {
    if (!py::isinstance<py::str>(value)) _type_error(keyword, "a str", value);
    return value.cast<std::string>();
}

bool _flag(const std::string& keyword, py::handle value) {
    // Just True and False pass; 1, 0 or "yes" is refused, not judged by its truth.
    if (!py::isinstance<py::bool_>(value)) _type_error(keyword, "True or False", value);
    return value.cast<bool>();
}

long long _whole(const std::string& keyword, py::handle value) {
    // In Python bool is a subclass of int, so without the first test True would pass as 1.
    if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value)) _type_error(keyword, "an int", value);
    return value.cast<long long>();
}

// A str is one value; a list or tuple of str its values.
std::vector<std::string> _texts(const std::string& keyword, py::handle value) {
    // Tested first, so that "nsubj" becomes one value and is not refused for being no list. An
    // empty list gives no values.
    if (py::isinstance<py::str>(value)) return {value.cast<std::string>()};
    if (!py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value))
        _type_error(keyword, "a list of str", value);
    std::vector<std::string> texts;
    for (py::handle item : value) {
        // The item is passed on as the culprit, so the message names its type and not the list's.
        if (!py::isinstance<py::str>(item)) _type_error(keyword, "a list of str", item);
        texts.push_back(item.cast<std::string>());
    }
    return texts;
}

// A list option's value that the scan reads back as this one value.
std::string _list_value(const std::string& value) {
    // A comma separates values in a list option, so one within a value gets a backslash: "a,b"
    // becomes "a\,b".
    std::string escaped;
    for (char c : value) {
        if (c == ',') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A datafile named as a path the scan cannot take for an option.
std::string _datafile(const std::string& path) {
    // "-x.conllu" becomes "./-x.conllu", the same file under a name without a leading dash. A lone
    // "-" is left as it is.
    if (path.size() > 1 && path[0] == '-') return "./" + path;
    return path;
}

// Rule strings written to a file of their own, as the rule options read files; removed with it.
class RuleFile {
public:
    // Writes one rule per line. The file has to outlive its use by the session, since the
    // destructor removes it.
    explicit RuleFile(const std::vector<std::string>& rules) {
        std::string pattern = (std::filesystem::temp_directory_path() / "depgram-rules-XXXXXX").string();
        // mkstemp creates the file and writes its final name over the X's in pattern, which is why
        // it needs the string's own storage. The descriptor is not used further; the rules are
        // written through a stream opened by name.
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) throw py::value_error("cannot make a temporary file for rules");
        ::close(descriptor);
        _path = pattern;
        std::ofstream file(_path);
        for (const std::string& rule : rules) file << rule << '\n';
        // Closed before the test, because buffered text may reach the disk, and fail to, only at
        // the close.
        file.close();
        if (file.fail()) throw py::value_error("cannot write the temporary file for rules: " + _path);
    }
    ~RuleFile() { std::remove(_path.c_str()); }
    // Copying is ruled out because two objects with one path would both remove the file, the first
    // while the other still names it.
    RuleFile(const RuleFile&) = delete;
    RuleFile& operator=(const RuleFile&) = delete;
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

// The counting keywords, in the order of the command line's arguments they become.
constexpr std::string_view count_keywords[] = {
    "list_file", "dir",      "input_format", "tag",   "mask",    "relations", "skip_rel",      "skip_tag",
    "form",      "lower",    "wide",         "order", "rules",   "contexts",  "context_rules", "examples",
    "rel",       "head_tag", "dep_tag",      "lemma", "threads", "progress",  "strict"};

// The options each keyword may be named by in the program's messages.
struct KeywordOption {
    // A keyword may stand in several rows: contexts has "-cs" and "-cw", since its mode decides
    // which one is passed. n has a row too, though it is a parameter of its own and not among
    // count_keywords.
    std::string_view keyword;
    std::string_view option;
};
constexpr KeywordOption keyword_options[] = {
    {"n", "-n"},
    {"list_file", "-i"},
    {"dir", "-d"},
    {"input_format", "--input-format"},
    {"tag", "--tag"},
    {"mask", "-m"},
    {"relations", "--relations"},
    {"skip_rel", "--skip-rel"},
    {"skip_tag", "--skip-tag"},
    {"form", "--form"},
    {"lower", "--lower"},
    {"wide", "--wide"},
    {"order", "--order"},
    {"rules", "-f"},
    {"contexts", "-cs"},
    {"contexts", "-cw"},
    {"context_rules", "-cf"},
    {"examples", "--examples-per-row"},
    {"rel", "--rel"},
    {"head_tag", "--head-tag"},
    {"dep_tag", "--dep-tag"},
    {"lemma", "--lemma"},
    {"threads", "--threads"},
};

// The keyword whose option the messages name first ("Option -m: ...", "option --rel!").
std::string _blamed_keyword(const dgx::Failure& failure) {
    // no datafile named, and no list either
    for (const std::string& message : failure.messages())
        if (message.rfind("Option -i is missing", 0) == 0) return "datafiles";
    // Within one message the option standing furthest left wins, whatever its row in the table:
    // "Option --rel: not with --tag" gives "rel", though tag has the earlier row. best_at starts
    // at npos, the largest value, so the first match beats it.
    std::string best;
    std::size_t best_at = std::string::npos;
    for (const std::string& message : failure.messages()) {
        for (const KeywordOption& entry : keyword_options) {
            const std::string option(entry.option);
            // The search goes on after a rejected hit, as the same letters may come again later in
            // the message as a whole option.
            for (std::size_t at = message.find(option); at != std::string::npos; at = message.find(option, at + 1)) {
                // For "--rel" in "--relations=base", the character at end is 'a', so the hit is
                // refused and the row of "--relations" matches instead.
                const std::size_t end = at + option.size();
                // the whole option's name, not the start of a longer one
                const bool whole = end == message.size() || message[end] == ':' || message[end] == '!' ||
                                   message[end] == ' ' || message[end] == '=' || message[end] == ',' ||
                                   message[end] == ')' || message[end] == '.';
                // An option begins the message or follows a space; this refuses the "-n" at the
                // end of a word such as "sub-n".
                const bool starts = at == 0 || message[at - 1] == ' ';
                if (whole && starts && at < best_at) {
                    best_at = at;
                    best = entry.keyword;
                }
            }
        }
        // Later messages are looked at only while no option has been found, so the first message
        // that names one decides.
        if (!best.empty()) return best;
    }
    // Empty here: none of the messages names an option from the table.
    return best;
}

// Turns Python's values into the command line's arguments, noting in settings what was asked, then
// builds the session from those arguments. Kinds are checked here; ranges, such as that of n, are
// left to the session.
std::shared_ptr<Counts> _count(py::object datafiles, py::object n, py::kwargs options) {
    // Names are checked before values are read, so a misspelt keyword is reported before a
    // temporary file is made.
    for (auto item : options) {
        const std::string name = py::str(item.first);
        bool known = false;
        dgx::ClosestName closest(name);
        for (std::string_view keyword : count_keywords) {
            // The loop does not stop at a match, and the closest name is used only when there was
            // none.
            known = known || keyword == name;
            closest.offer(keyword);
        }
        if (!known)
            throw py::type_error("count() got an unexpected keyword argument '" + name + "'" +
                                 (closest.close() ? " (did you mean " + *closest.best() + "?)" : std::string()));
    }
    auto counts = std::make_shared<Counts>();
    py::dict& settings = counts->settings;
    std::vector<std::string> arguments;
    // Held until this function returns or throws, so the files are there while the session is
    // built and are removed afterwards. The pointers let the vector grow, which the uncopyable
    // RuleFile itself would not.
    std::vector<std::unique_ptr<RuleFile>> rule_files;

    const long long size = _whole("n", n);
    // n=3 gives the two arguments "-n" and "3".
    arguments.insert(arguments.end(), {"-n", std::to_string(size)});
    settings["n"] = size;
    py::list paths;
    // None leaves the list of paths empty and adds no argument, as is needed when list_file names
    // the datafiles.
    if (!datafiles.is_none()) {
        // One path is treated as a list of one. The items are copied out with references of their
        // own, because _path may run Python code through __fspath__, and that code could change
        // the caller's list during the loop.
        const std::vector<py::object> given = _is_path(datafiles) ? std::vector<py::object>{datafiles} : [&] {
            if (!py::isinstance<py::list>(datafiles) && !py::isinstance<py::tuple>(datafiles))
                _type_error("datafiles", "a path or a list of paths", datafiles);
            std::vector<py::object> items;
            for (py::handle item : datafiles) items.push_back(py::reinterpret_borrow<py::object>(item));
            return items;
        }();
        for (const py::object& item : given) {
            const std::string path = _path("datafiles", item);
            // The argument may carry a "./" in front; settings keeps the path without it.
            arguments.push_back(_datafile(path));
            paths.append(path);
        }
    }
    settings["datafiles"] = paths;

    // A keyword left out and one given as None count alike as unset, so callers can pass None
    // through for the default.
    auto option = [&](const char* keyword) -> std::optional<py::object> {
        if (!options.contains(keyword)) return std::nullopt;
        py::object value = options[keyword];
        if (value.is_none()) return std::nullopt;
        return value;
    };
    // Going through count_keywords, not through options, makes the arguments' order independent of
    // the call's. A name added to that list needs a branch below as well: without one it would be
    // accepted and shown in settings but have no effect.
    for (std::string_view name : count_keywords) {
        const std::string keyword(name);
        const std::optional<py::object> value = option(keyword.c_str());
        if (!value) {
            settings[keyword.c_str()] = py::none();
            continue;
        }
        const py::object& v = *value;
        // What settings will report. Branches that convert the value replace it, so that the
        // caller sees the form that was used.
        py::object shown = v;
        auto long_option = [&](const char* flag, const std::string& text) {
            // Name and value travel as one argument, as in "--tag=upos", so a value that itself
            // begins with a dash stays with its option.
            arguments.push_back(std::string("--") + flag + "=" + text);
        };
        auto list_option = [&](const char* flag) {
            std::vector<std::string> texts = _texts(keyword, v);
            // The option is repeated, once per text: skip_rel=["det", "a,b"] gives
            // "--skip-rel=det" and "--skip-rel=a\,b".
            for (const std::string& text : texts) long_option(flag, _list_value(text));
            // A fresh list, so later changes to the caller's own do not show in settings; a single
            // str appears as a list of one.
            shown = py::cast(texts);
        };
        auto rules = [&](const char* flag) {
            std::string path;
            // A str counts as a path here, so a single rule has to come in a list to be read as a
            // rule.
            if (_is_path(v)) {
                path = _path(keyword, v);
                shown = py::str(path);
            } else {
                std::vector<std::string> texts = _texts(keyword, v);
                rule_files.push_back(std::make_unique<RuleFile>(texts));
                path = rule_files.back()->path();
                // Settings shows the rules themselves, because the temporary file's path means
                // nothing once count() has returned.
                shown = py::cast(texts);
            }
            arguments.insert(arguments.end(), {flag, path});
        };
        if (keyword == "list_file") {
            arguments.insert(arguments.end(), {"-i", _path(keyword, v)});
        } else if (keyword == "dir") {
            arguments.insert(arguments.end(), {"-d", _path(keyword, v)});
        } else if (keyword == "input_format" || keyword == "tag" || keyword == "relations" || keyword == "order") {
            // The underscore is the one difference to bridge here; the other three keywords are
            // spelt like their options.
            std::string flag = keyword == "input_format" ? "input-format" : keyword;
            long_option(flag.c_str(), _text(keyword, v));
        } else if (keyword == "mask") {
            arguments.insert(arguments.end(), {"-m", _text(keyword, v)});
        } else if (keyword == "skip_rel" || keyword == "skip_tag" || keyword == "rel" || keyword == "head_tag" ||
                   keyword == "dep_tag" || keyword == "lemma") {
            std::string flag = keyword;
            // For example, head_tag becomes "--head-tag".
            std::replace(flag.begin(), flag.end(), '_', '-');
            list_option(flag.c_str());
        } else if (keyword == "form" || keyword == "lower" || keyword == "wide" || keyword == "strict") {
            // False adds no argument, the same as leaving the keyword out, but settings still
            // shows False and not None.
            if (_flag(keyword, v)) arguments.push_back("--" + keyword);
        } else if (keyword == "progress") {
            // Passes no option to the session; it decides where Messages below sends the progress
            // output.
            counts->progress = _flag(keyword, v);
        } else if (keyword == "rules") {
            rules("-f");
        } else if (keyword == "context_rules") {
            rules("-cf");
        } else if (keyword == "contexts") {
            if (!py::isinstance<py::tuple>(v) && !py::isinstance<py::list>(v))
                _type_error(keyword, "a (\"sentences\" or \"words\", radius) pair", v);
            py::sequence pair = v;
            // The size is tested first, so pair[0] is not read from an empty sequence.
            if (pair.size() != 2 || !py::isinstance<py::str>(pair[0]))
                _type_error(keyword, "a (\"sentences\" or \"words\", radius) pair", v);
            const std::string mode = pair[0].cast<std::string>();
            // Checked under the name contexts, so a radius of the wrong kind is reported as that
            // keyword's.
            const long long radius = _whole(keyword, pair[1]);
            if (mode != "sentences" && mode != "words")
                throw py::value_error("count(): keyword contexts takes \"sentences\" or \"words\" first, not \"" +
                                      mode + "\"");
            // contexts are counted when a context file is asked for; the session writes none
            arguments.insert(arguments.end(), {"-c", "-", mode == "sentences" ? "-cs" : "-cw", std::to_string(radius)});
            // A list is accepted too but shown as a tuple, the documented form.
            shown = py::make_tuple(mode, radius);
        } else if (keyword == "examples") {
            const long long per_row = _whole(keyword, v);
            // Zero asks for no examples and adds no argument, while settings still reports the 0.
            if (per_row != 0) {
                // kept for the rows the selection keywords choose, as with --examples
                arguments.push_back("--examples=-");
                long_option("examples-per-row", std::to_string(per_row));
            }
        } else if (keyword == "threads") {
            long_option("threads", std::to_string(_whole(keyword, v)));
        }
        settings[keyword.c_str()] = shown;
    }

    // Made once the arguments are complete, so the process-wide sinks are held while the session
    // is built and not while the values are read. It is destroyed before rule_files.
    Messages messages(counts->progress);
    try {
        // The lambda may take its variables by reference, since run_interruptible waits for the
        // work before it returns or throws. counts->session is set only if the constructor
        // succeeds.
        run_interruptible([&] { counts->session = std::make_unique<dgx::Session>(arguments); }, &messages);
    } catch (...) {
        // The program's messages name options; _blamed_keyword goes along to turn them back into
        // the keyword the caller wrote.
        raise_handled(messages, &_blamed_keyword);
    }
    // Python's warnings are issued here, on the calling thread, after the work. If a filter makes
    // one an error, count() raises it and the counts are not returned.
    messages.warn();
    return counts;
}

// Builds new dicts from the session's state at each access, so a caller may change the result
// without harm to the counts.
py::dict _stats(const Counts& counts) {
    const dgx::RunState& state = counts.session->state();
    const bool filtering = state.morphologic_filter.is_on();
    auto figures = [&](const dgx::DataFileStats& stats) {
        py::dict d;
        d["words"] = stats.words;
        d["sentences"] = stats.sentences;
        d["extracted"] = stats.extracted;
        // These two keys are present only with the rule filter on, both per datafile and overall;
        // callers must not count on finding them.
        if (filtering) {
            d["passed"] = stats.passed;
            d["filtered"] = stats.filtered;
        }
        return d;
    };
    py::list datafiles;
    dgx::DataFileStats overall;
    for (const dgx::NamedDataFileStats& stats : state.overall_stats) {
        py::dict d = figures(stats);
        d["name"] = stats.name;
        datafiles.append(d);
        // The overall figures are sums over the datafiles, so a word in two of them counts twice,
        // unlike the unique counts below.
        overall.words += stats.words;
        overall.sentences += stats.sentences;
        overall.extracted += stats.extracted;
        overall.passed += stats.passed;
        overall.filtered += stats.filtered;
    }
    py::dict result;
    result["datafiles"] = datafiles;
    result["overall"] = figures(overall);
    result["unique_lemmas"] = state.strings.lemmas.size();
    result["unique_tags"] = state.strings.tags.size();
    const unsigned n = state.ngrams.layout().n;
    py::list types;
    // A type is a set of members written as bits, so there are 2 to the power n of them, and the
    // list's index is the type: n=3 gives 8 entries, where index 5 (binary 101) stands for bits 0
    // and 2. With n at most 7 the largest index is 127, which fits the cast to unsigned char. The
    // empty type 0 is entered as 1 without asking the store.
    for (unsigned t = 0; t < (1u << n); ++t)
        types.append(t == 0 ? std::size_t{1} : state.ngrams.count(static_cast<unsigned char>(t)));
    result["unique_ngrams"] = types;
    return result;
}

}  // namespace

// Runs while static objects are set up, before the module exists, so it just stores the function;
// PYBIND11_MODULE calls it later.
Methods::Methods(AddMethods add) { _methods().push_back(add); }
const std::vector<AddMethods>& registered_methods() { return _methods(); }

}  // namespace depgram_py

PYBIND11_MODULE(depgram, m) {
    namespace py = pybind11;
    using namespace depgram_py;
    m.doc() = "Dependency N-grams of parsed corpora, counted once and rated as often as asked.";
    // Made before the registered functions run, because they receive it to add their methods to.
    CountsClass counts(m, "Counts",
                       "The counts of one count(): ask for tables as often as needed, nothing is counted again.");
    counts.def("__repr__", [](const Counts& c) {
        const dgx::RunState& state = c.session->state();
        // Reads for example "<depgram.Counts n=2, 3 datafiles, 120 N-grams>"; the last figure
        // covers N-grams of the full type and leaves out their sub-N-grams.
        return "<depgram.Counts n=" + std::to_string(c.session->settings().counting.n) + ", " +
               std::to_string(state.overall_stats.size()) + " datafiles, " +
               std::to_string(state.ngrams.count(state.ngrams.layout().full_type)) + " N-grams>";
    });
    counts.def_property_readonly(
        "n", [](const Counts& c) { return c.session->settings().counting.n; }, "The size of the N-grams counted.");
    counts.def_property_readonly(
        "settings", [](const Counts& c) { return c.settings.attr("copy")(); },
        "The keywords count() was called with (datafiles as paths), unset ones as None; a copy.");
    counts.def_property_readonly("stats", &_stats,
                                 "The statistics file's figures: per datafile (datafiles, in counting order), "
                                 "overall, the unique lemmas and tags, and the distinct N-grams of each type.");
    // datafiles defaults to None so that list_file can stand alone. The other keywords arrive as
    // kwargs, which is why _count checks their names itself.
    m.def("count", &_count, py::arg("datafiles") = py::none(), py::arg("n") = 2,
          R"doc(count(datafiles, n=2, **options) -> Counts

Counts every dependency N-gram of the datafiles (and all its sub-N-grams) once, as the command
line does with the same options; the Counts answer any number of questions without counting
again. Nothing is written to standard output; failures raise depgram.Error, warnings come as
depgram.InputWarning.

datafiles      a path or a list of paths: six-column or CoNLL-U datafiles, compressed ones (gzip,
               xz, zstd, bzip2) and count files (which merge as if their datafiles were counted
               here); None with list_file
n              the N-gram size, 2 to 7
list_file      a file listing the datafiles, one per line (-i)
dir            a folder put before every path of list_file (-d)
input_format   "dep" or "conllu" for every datafile (default: by name, then by content)
tag            "xpos", "upos" or "none": the CoNLL-U column taken as tag (--tag)
mask           a mask of '*' (kept) and '-' (dropped) tag positions (-m)
relations      "subtypes" (default) or "base": relation subtypes kept or folded
skip_rel       relation labels whose words join no N-gram (a list of str)
skip_tag       tag patterns whose words join no N-gram (a list of str)
form           True: word forms instead of lemmas
lower          True: members case-folded
wide           True: the wide member layout (more distinct tags and lemmas)
order          "sentence" (default) or "tree": members from the head down
rules          the N-gram rule filter: a rule file's path or a list of rule lines (-f)
contexts       ("sentences", k) or ("words", k): the context words of every N-gram (-cs, -cw)
context_rules  the context words' rule filter: a path or a list of rule lines (-cf)
examples       K, 1 to 100: the best K example sentences kept for each N-gram that rel, head_tag,
               dep_tag and lemma select (every N-gram without them)
rel, head_tag, dep_tag, lemma
               the selection the examples are kept for (lists of str)
threads        the threads counting may use (0: one per processor); the counts stay the same
progress       True: the progress messages and bars on standard error
strict         True: the first input warning that drops data raises depgram.Error

A keyword of the wrong name or kind raises TypeError; a value the program refuses raises
depgram.OptionError (a depgram.Error and a ValueError) naming the keyword. Ctrl-C raises
KeyboardInterrupt.)doc");
    // Comes last, when the class is there to extend. The order between sources is not fixed, so an
    // added function must not rely on another having run; the exception types, too, are made in
    // this loop.
    for (AddMethods add : registered_methods()) add(m, counts);
}
