// The command line's files from counts (Counts.save(), Counts.write()) and counts from a count
// file (depgram.load()).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arguments.h"
#include "ask.h"
#include "bindings.h"
#include "run/saved_counting.h"
#include "run/session_files.h"

namespace depgram_py {

namespace {

// The file keywords of write() and the options they stand for.
struct FileKeyword {
    // The name in write()'s signature; _write looks the value up by it.
    const char* keyword;
    // The spelling decides how the path is passed: an option with two dashes takes it after "=",
    // one with a single dash as the next argument.
    const char* option;
};
constexpr FileKeyword file_keywords[] = {
    {"output", "-o"},           {"stats", "-s"},    {"contexts", "-c"},
    {"filter_stats", "-fs"},    {"tsv", "--tsv"},   {"save_counts", "--save-counts"},
    {"examples", "--examples"}, {"html", "--html"},
};

// The thresholds by the table's name of the measure each tests.
constexpr std::pair<const char*, const char*> threshold_options[] = {{"chi2", "-tc"}, {"ll", "-tl"}, {"pmi", "-tm"},
                                                                     {"phi", "-tp"},  {"t", "-tt"},  {"z", "-tz"}};

// The keyword a refused option of write() belongs to.
std::string _write_keyword(const dgx::Failure& failure) {
    // Maps option spellings, as they appear in the library's messages, to the Python keywords, so
    // that the exception can name what the caller typed. The order matters when a message mentions
    // several options: the first entry that matches wins, whatever its position in the message.
    static constexpr std::pair<const char*, const char*> options[] = {{"--sort", "sort"},
                                                                      {"--top", "top"},
                                                                      {"--rel", "rel"},
                                                                      {"--head-tag", "head_tag"},
                                                                      {"--dep-tag", "dep_tag"},
                                                                      {"--lemma", "lemma"},
                                                                      {"--sketch-tag", "sketch_tag"},
                                                                      {"--sketch", "sketch"},
                                                                      {"-p", "precision"},
                                                                      {"--tsv", "tsv"},
                                                                      {"--examples", "examples"},
                                                                      {"--html", "html"},
                                                                      {"--save-counts", "save_counts"}};
    // Messages are tried in order and the whole table is searched for each, so an earlier message
    // decides before a later one is looked at.
    for (const std::string& message : failure.messages())
        for (const auto& [option, keyword] : options) {
            const std::string name(option);
            // The character after the name marks its end. Without it, a message about --sketch-tag
            // could also match --sketch: "--sketch-tag=NN" contains "--sketch", but followed by
            // "-", which is not among these.
            for (const char* after : {":", "!", " ", "="})
                if (message.find(name + after) != std::string::npos) return keyword;
        }
    // Options outside the table, such as -o, -tf or the thresholds, end here, and the failure is
    // raised without naming a keyword.
    return {};
}

// For work that takes no options from the caller: ask() wants a function in any case, and an empty
// answer means no argument is named.
std::string _no_keyword(const dgx::Failure&) { return {}; }

// Both save() and write() end here. The arguments must be complete C++ strings by now, because the
// work runs off the GIL and may not touch Python objects.
void _write_files(const Counts& counts, const std::vector<std::string>& arguments) {
    const dgx::Session& session = *counts.session;
    // The captures by reference hold because ask() returns only after the work has ended. Parsing
    // the arguments comes first, so a refused option throws before write_session_files is reached.
    ask(counts.progress, &_write_keyword, [&] {
        const std::unique_ptr<dgx::FileQuery> query = dgx::file_query(session, arguments);
        dgx::write_session_files(session, *query);
    });
}

void _save(const Counts& counts, py::object path) {
    // The same route as write(save_counts=path), with no other option set.
    _write_files(counts, {"--save-counts=" + path_argument("save", "path", path)});
}

// write()'s keywords, in the order of its signature.
constexpr const char* write_keywords[] = {
    "output",   "stats",      "contexts",  "filter_stats", "tsv",        "save_counts",
    "examples", "html",       "sort",      "top",          "min_freq",   "min_estimated",
    "rel",      "head_tag",   "dep_tag",   "lemma",        "thresholds", "all_thresholds",
    "sketch",   "sketch_tag", "precision", "force"};

// Turns the keywords into command line arguments in three stages: the files, the check that there
// is at least one, then the options on rows and format. All Python values are checked and
// converted here, with the GIL held, before _write_files starts the work. A type or value error
// raised on the way therefore leaves no file written.
void _write(const Counts& counts, const py::dict& keywords) {
    const char* method = "write";
    // A missing keyword and one set to None look the same to the code below: both mean that no
    // argument is added.
    auto given = [&](const char* keyword) -> py::object {
        if (!keywords.contains(keyword)) return py::none();
        return keywords[keyword];
    };
    const dgx::CountingConfig& counting = counts.session->settings().counting;
    std::vector<std::string> arguments;
    bool any_file = false;
    // Goes through the table and not through the caller's dict, so the order of the arguments is
    // fixed, whatever order the keywords were written in.
    for (const FileKeyword& file : file_keywords) {
        const py::object value = given(file.keyword);
        if (value.is_none()) continue;
        const std::string path = path_argument(method, file.keyword, value);
        // As a string_view, the comparisons below test the characters; on the const char* itself,
        // == would compare addresses.
        const std::string_view keyword(file.keyword);
        // standard output is the command line's: here it would bypass sys.stdout
        if (path == "-" && (keyword == "output" || keyword == "tsv"))
            throw py::value_error(std::string("write(): keyword ") + file.keyword +
                                  " takes a file's path, not \"-\" (standard output)");
        // Refused here, before any work starts, so that the message can name the Python setting
        // that was lacking when the counts were made.
        if (keyword == "contexts" && !counting.context_tracing)
            throw py::value_error(
                "write(): keyword contexts needs counts made with contexts=(\"sentences\", k) or "
                "(\"words\", k)");
        if (keyword == "examples" && counting.examples_per_row == 0)
            throw py::value_error("write(): keyword examples needs counts that keep examples: count(..., examples=K)");
        // output="a.txt" gives the two arguments "-o" and "a.txt", while tsv="a.txt" gives the
        // single argument "--tsv=a.txt".
        const std::string option(file.option);
        if (option.starts_with("--"))
            arguments.push_back(option + "=" + path);
        else
            arguments.insert(arguments.end(), {option, path});
        any_file = true;
    }
    // Comes before the other keywords are read, so write(sort=5) reports the lacking file and not
    // the wrong type of sort.
    if (!any_file)
        throw py::type_error(
            "write() needs a file to write: output, stats, contexts, filter_stats, tsv, "
            "save_counts, examples or html");
    if (py::object sort = given("sort"); !sort.is_none())
        arguments.push_back("--sort=" + text_argument(method, "sort", sort));
    // Only the type is checked here, not the range. If the library refuses the number,
    // _write_keyword finds "--top" in its message and the exception names top.
    if (py::object top = given("top"); !top.is_none())
        arguments.push_back("--top=" + std::to_string(whole_argument(method, "top", top)));
    if (py::object min_freq = given("min_freq"); !min_freq.is_none())
        arguments.insert(arguments.end(), {"-tf", std::to_string(whole_argument(method, "min_freq", min_freq))});
    if (py::object min_estimated = given("min_estimated"); !min_estimated.is_none())
        arguments.insert(arguments.end(), {"-te", real_argument(method, "min_estimated", min_estimated)});
    // Each pair holds the Python keyword and the option, without its dashes, since list_arguments
    // adds them. The two differ where Python needs an underscore: head_tag stands for --head-tag.
    // A list repeats the option, so rel=["Sb", "Obj"] gives --rel=Sb and --rel=Obj.
    for (const auto& [keyword, option] : {std::pair{"rel", "rel"}, std::pair{"head_tag", "head-tag"},
                                          std::pair{"dep_tag", "dep-tag"}, std::pair{"lemma", "lemma"}})
        if (py::object value = given(keyword); !value.is_none())
            list_arguments(arguments, method, keyword, option, value);
    // An empty dict passes and adds no threshold.
    if (py::object thresholds = given("thresholds"); !thresholds.is_none()) {
        if (!py::isinstance<py::dict>(thresholds))
            throw py::type_error("write(): keyword thresholds takes a dict of measure names and numbers");
        // The type was tested just above, so the object is only borrowed as a dict, with no
        // conversion or copy.
        for (auto [name, value] : py::reinterpret_borrow<py::dict>(thresholds)) {
            // str() is applied to the key, so a key that is not a string, such as 1, is reported
            // below as the unknown measure '1' and not as a type error.
            const std::string measure = py::str(name);
            const char* option = nullptr;
            for (const auto& [known_name, known_option] : threshold_options)
                if (measure == known_name) option = known_option;
            // A null option means that no name in the table matched; going on would build a string
            // from a null pointer.
            if (option == nullptr)
                throw py::value_error("write(): keyword thresholds has no measure '" + measure +
                                      "' (chi2, ll, pmi, phi, t or z)");
            // {"t": 2.5} becomes the two arguments "-tt" and "2.5". A value of the wrong type
            // raises TypeError under the keyword thresholds, without naming the measure.
            arguments.insert(arguments.end(), {option, real_argument(method, "thresholds", value)});
        }
    }
    // None and False both add nothing; the type check runs for anything but None, so 1 is refused
    // and not taken as True.
    if (py::object all = given("all_thresholds"); !all.is_none() && flag_argument(method, "all_thresholds", all))
        arguments.push_back("-ta");
    // The sketch's precondition is tested on how the counts were made, since n and the member
    // order cannot be changed afterwards. The check comes before the type check of the lemma, so
    // counts of another kind raise this error even for a sketch that is not a str.
    if (py::object sketch = given("sketch"); !sketch.is_none()) {
        const dgx::CountingConfig& c = counting;
        if (c.n != 2 || c.order != dgx::MemberOrder::tree)
            throw py::value_error("write(): a word sketch needs counts made with n=2, order=\"tree\"");
        arguments.push_back("--sketch=" + text_argument(method, "sketch", sketch));
    }
    // Passed on whether or not sketch is given; this function does not check that the two go
    // together.
    if (py::object tag = given("sketch_tag"); !tag.is_none())
        arguments.push_back("--sketch-tag=" + text_argument(method, "sketch_tag", tag));
    if (py::object precision = given("precision"); !precision.is_none())
        arguments.insert(arguments.end(), {"-p", std::to_string(whole_argument(method, "precision", precision))});
    if (py::object force = given("force"); !force.is_none() && flag_argument(method, "force", force))
        arguments.push_back("--force");
    _write_files(counts, arguments);
}

// The keywords of count() that count as the file's run counted.
py::dict _count_keywords(const dgx::CountingConfig& counting) {
    // The reverse of reading count()'s keywords: settings from a count file go back to the values
    // a Python caller would write. A setting is written only where the tests below find it set,
    // and count() fills in its own default for the rest. So a counting option added to count()
    // needs a line here too, or load() would silently count with the default. The size n is not in
    // the dict, because _load passes it by position.
    const dgx::ReadOptions& read = counting.read;
    py::dict keywords;
    if (counting.wide_members) keywords["wide"] = true;
    // by_name has no keyword value here; leaving input_format out stands for it.
    if (read.input_format != dgx::InputFormat::by_name)
        keywords["input_format"] = read.input_format == dgx::InputFormat::dep ? "dep" : "conllu";
    // The column alone does not tell whether it was chosen, so tag_given decides whether the
    // keyword appears. Whatever is neither upos nor none is written as "xpos".
    if (read.tag_given)
        keywords["tag"] = read.tag_column == dgx::TagColumn::upos   ? "upos"
                          : read.tag_column == dgx::TagColumn::none ? "none"
                                                                    : "xpos";
    if (read.morphologic_tag_mask) keywords["mask"] = *read.morphologic_tag_mask;
    if (read.relation_set == dgx::RelationSet::base) keywords["relations"] = "base";
    // py::cast makes a Python list of str from the vector, which relies on pybind11/stl.h being
    // included.
    if (!read.skip_relations.empty()) keywords["skip_rel"] = py::cast(read.skip_relations);
    if (!read.skip_tags.empty()) keywords["skip_tag"] = py::cast(read.skip_tags);
    if (read.form) keywords["form"] = true;
    if (read.lower) keywords["lower"] = true;
    if (counting.order == dgx::MemberOrder::tree) keywords["order"] = "tree";
    // The settings hold each rule split into words, while the keyword takes one string per rule,
    // so the words are joined again with single spaces: {"a", "b", "c"} becomes "a b c".
    if (!counting.morphologic_rules.empty()) {
        py::list rules;
        for (const std::vector<std::string>& rule : counting.morphologic_rules) {
            std::string line;
            // The separator goes before each word but the first, so the line has no space at
            // either end, and an empty rule gives an empty string.
            for (std::size_t k = 0; k < rule.size(); ++k) line.append(k != 0 ? " " : "").append(rule[k]);
            rules.append(line);
        }
        keywords["rules"] = rules;
    }
    // Rebuilds the pair that count() takes, for example ("words", 5) for a window of radius 5
    // counted in words.
    if (counting.context_tracing)
        keywords["contexts"] =
            py::make_tuple(counting.context_window.mode == dgx::ContextWindow::words ? "words" : "sentences",
                           counting.context_window.radius);
    if (!counting.context_rules.empty()) keywords["context_rules"] = py::cast(counting.context_rules);
    // rel, head_tag, dep_tag and lemma are the selection the examples were kept for, so they are
    // given back only together with examples. Without kept examples, a selection in the settings
    // is left out.
    if (counting.examples_per_row != 0) {
        keywords["examples"] = counting.examples_per_row;
        const dgx::SelectionOptions& selection = counting.example_selection;
        if (!selection.relations.empty()) keywords["rel"] = py::cast(selection.relations);
        if (!selection.head_tags.empty()) keywords["head_tag"] = py::cast(selection.head_tags);
        if (!selection.dep_tags.empty()) keywords["dep_tag"] = py::cast(selection.dep_tags);
        if (!selection.lemmas.empty()) keywords["lemma"] = py::cast(selection.lemmas);
    }
    return keywords;
}

// Works in two steps: it reads the settings the file was counted with, then calls the module's own
// count() with the same file as the datafile and those settings as keywords. The Counts returned
// is thus made by count() itself, and its recorded settings are the keywords passed here with
// count()'s defaults added.
py::object _load(py::module_& module, py::object path, py::object threads, py::object progress, py::object strict) {
    const char* method = "load";
    const std::string file = path_argument(method, "path", path);
    // Converted before ask(), which needs a plain bool and runs its work without the GIL.
    const bool show_progress = flag_argument(method, "progress", progress);
    dgx::CountingConfig counting;
    // Fills counting from the worker thread. That is sound because ask() waits for the work, and
    // raises if it failed, before the next line reads counting.
    ask(show_progress, &_no_keyword, [&] { counting = dgx::saved_counting(file); });
    // count() keeps examples for a table's selection, never for a sketch's
    if (counting.example_selection.sketch_lemma)
        throw py::value_error("load(): " + file +
                              " keeps the examples of a word sketch's pairs (--sketch while counting), which count() "
                              "does not keep: merge it on the command line");
    py::dict keywords = _count_keywords(counting);
    // None is left out, so that count() applies its own default. Unlike threads, progress and
    // strict are always passed.
    if (!threads.is_none()) keywords["threads"] = whole_argument(method, "threads", threads);
    keywords["progress"] = show_progress;
    // Checked only after the settings have been read, so a path that cannot be read is reported
    // before a strict of the wrong type.
    keywords["strict"] = flag_argument(method, "strict", strict);
    // the file merged into a count of nothing else, as the command line merges it
    return module.attr("count")(path, counting.n, **keywords);
}

// Adds save() and write() to the Counts class, and load() to the module, since load() makes a
// Counts and has none to start from.
void _add_files(py::module_& module, CountsClass& counts) {
    counts.def("save", &_save, py::arg("path"),
               R"(save(path) -> None

Writes the counts to a count file, the bytes the command line's --save-counts writes for the same
datafiles and counting options. depgram.load(path) reads it back; count() merges it where it is
among the datafiles, as the command line does.

path  the count file, replaced when it exists (a file that holds a corpus is refused))");
    counts.def(
        "write",
        [](const Counts& c, py::object output, py::object stats, py::object contexts, py::object filter_stats,
           py::object tsv, py::object save_counts, py::object examples, py::object html, py::object sort,
           py::object top, py::object min_freq, py::object min_estimated, py::object rel, py::object head_tag,
           py::object dep_tag, py::object lemma, py::object thresholds, py::object all_thresholds, py::object sketch,
           py::object sketch_tag, py::object precision, py::object force) {
            // Must list the values in exactly the order of write_keywords, because the loop below
            // pairs them by index alone. A new keyword needs a place in the lambda's parameters,
            // the py::arg list, this array and write_keywords. A swap would give a value to the
            // wrong keyword, and a value lacking here would make the loop read past the end.
            const py::object values[] = {output,   stats,      contexts,  filter_stats, tsv,        save_counts,
                                         examples, html,       sort,      top,          min_freq,   min_estimated,
                                         rel,      head_tag,   dep_tag,   lemma,        thresholds, all_thresholds,
                                         sketch,   sketch_tag, precision, force};
            py::dict keywords;
            // Every keyword goes into the dict, those left at None included; given() in _write
            // treats these as not set.
            for (std::size_t k = 0; k < std::size(write_keywords); ++k) keywords[write_keywords[k]] = values[k];
            _write(c, keywords);
        },
        py::kw_only(), py::arg("output") = py::none(), py::arg("stats") = py::none(), py::arg("contexts") = py::none(),
        py::arg("filter_stats") = py::none(), py::arg("tsv") = py::none(), py::arg("save_counts") = py::none(),
        py::arg("examples") = py::none(), py::arg("html") = py::none(), py::arg("sort") = py::none(),
        py::arg("top") = py::none(), py::arg("min_freq") = py::none(), py::arg("min_estimated") = py::none(),
        py::arg("rel") = py::none(), py::arg("head_tag") = py::none(), py::arg("dep_tag") = py::none(),
        py::arg("lemma") = py::none(), py::arg("thresholds") = py::none(), py::arg("all_thresholds") = false,
        py::arg("sketch") = py::none(), py::arg("sketch_tag") = py::none(), py::arg("precision") = py::none(),
        py::arg("force") = false,
        R"(write(*, output=None, stats=None, contexts=None, filter_stats=None, tsv=None, save_counts=None,
      examples=None, html=None, sort=None, top=None, min_freq=None, min_estimated=None, rel=None,
      head_tag=None, dep_tag=None, lemma=None, thresholds=None, all_thresholds=False, sketch=None,
      sketch_tag=None, precision=None, force=False) -> None

Writes the command line's files from the counts, byte for byte what a run with the same counting
options and these options writes. Each file keyword is a path (replaced when it exists; a file
that holds a corpus is refused without force=True):

output        the output datafile (-o)
stats         the statistics file (-s)
contexts      the context file (-c; needs counts made with contexts=...)
filter_stats  the rule filter's statistics (-fs)
tsv           the table (--tsv), or with sketch= the word sketch's table
save_counts   a count file (--save-counts), as save() writes it
examples      the example sentences of the table's rows (--examples; needs count(examples=K))
html          the table's rows, or the word sketch, as one web page (--html)

What the rows are and how they are written, as table() takes them:

sort, top, min_freq, min_estimated, rel, head_tag, dep_tag, lemma, thresholds, all_thresholds
              as for table()
sketch        a lemma: the table, examples and page are its word sketch (needs n=2, order="tree")
sketch_tag    only this tag of the sketch's lemma
precision     significant digits of the measures (-p, default 10)
force         True: outputs may replace files that hold a corpus)");
    module.def(
        "load",
        [](py::object path, py::object threads, py::object progress, py::object strict) {
            // The lambda keeps no reference to the module_ passed to _add_files. At call time the
            // import finds the module already loaded, and count is looked up on it.
            py::module_ self = py::module_::import("depgram");
            return _load(self, std::move(path), std::move(threads), std::move(progress), std::move(strict));
        },
        py::arg("path"), py::arg("threads") = py::none(), py::arg("progress") = false, py::arg("strict") = false,
        R"(load(path, threads=None, progress=False, strict=False) -> Counts

Reads a count file (written by Counts.save() or the command line's --save-counts) into Counts,
with the counting settings the file was made with, as if its datafiles were counted again: the
same as count(path, n, ...) with those settings' keywords. A count file that keeps the examples
of a word sketch's pairs (the command line's --sketch while counting) raises ValueError.

path      the count file
threads   the threads merging may use, as for count()
progress  True: the progress messages on standard error
strict    True: the first input warning raises depgram.Error)");
}

// Registers _add_files when the module is loaded, so that it runs at import with the others.
const Methods methods(&_add_files);

}  // namespace

}  // namespace depgram_py
