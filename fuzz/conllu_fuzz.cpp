// Arbitrary bytes as a CoNLL-U datafile, read to the end through the word buffer, once in each
// context window mode. Every sentence the buffer makes current, and every warning, must be what
// a plain line-by-line reading of the same bytes gives (the reader below, written from the format:
// comments, ranges and empty nodes skipped, ten TAB-separated columns, the blank line after each
// sentence, CR before LF and a byte order mark at the start ignored, a sentence whose heads do not
// form one tree skipped).
//
// Input: byte 0 chooses the tag mask, the tag column, base relations and whether reading fails
// part way; byte 1 the two radii, small stores, whether words are skipped (the relations to skip
// then follow the sentence radius's bits, the tag patterns the word radius's low bits) and, with
// skipping, word forms with whole tags (--form --tag, on the word radius's high bit: the form in
// place of the lemma, the tag whole where no mask is chosen); the rest is the datafile.
// The words mode also keeps each sentence's details (its number counting dropped sentences, its
// forms, "# sent_id =" and "# text ="), which must be those the reference reading finds.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz_support.h"
#include "read/buffer.h"
#include "read/conllu_reader.h"
#include "read/dependencies.h"
#include "read/ud_relations.h"
#include "support/failing_streambuf.h"

namespace {

using dgx::ContextWindow;
using dgx_fuzz::Sentence;

const char* const masks[] = {nullptr, "", "*", "**", "-*", "*-*--", "***-**", "--"};

std::string render(unsigned order, unsigned parent, const std::string& lemma, const std::string& tag,
                   const std::string& relation, bool skipped) {
    return std::to_string(order) + "/" + std::to_string(parent) + " " + lemma + "/" + tag + " " + relation +
           (skipped ? " skipped" : "");
}

using List = std::vector<std::string>;
// Valid under either relation set.
const List skip_relation_lists[] = {{"punct"}, {"obl", "Atr"}, {"case", "Undef"}, {"nmod", "Sb_Co"}};
const List skip_tag_lists[] = {{}, {"N"}, {"-U", "X"}, {""}};

// What --skip-rel and --skip-tag say of a word with this relation name and tag as read.
bool skipped(const std::string& name, const std::string& tag, const List& relations, const List& patterns) {
    for (const std::string& label : relations)
        if (name == label || name.rfind(label + ":", 0) == 0 || name == label + "_Ap" || name == label + "_Co" ||
            name == label + "_Pa")
            return true;
    for (const std::string& pattern : patterns) {
        bool match = tag.size() >= pattern.size();
        for (std::size_t i = 0; match && i < pattern.size(); ++i) match = pattern[i] == '-' || pattern[i] == tag[i];
        if (match) return true;
    }
    return false;
}

// A string store as far as its answers go: which strings it would refuse.
struct Interned {
    unsigned long limit;
    std::unordered_set<std::string> seen;
    bool store(const std::string& s) {
        if (seen.count(s)) return true;
        if (seen.size() + 1 >= limit) return false;
        seen.insert(s);
        return true;
    }
};

struct Reading {
    std::vector<Sentence> sentences;
    // per sentence: number, sent_id, whether there is a text, text, the forms, one per line
    std::vector<std::string> details;
    std::string warnings;
    bool overflow = false;
};

std::string warning(const std::string& text) { return "WARNING: " + text + "\n"; }

std::string details_text(unsigned long number, const std::string& sent_id, bool has_text, const std::string& text,
                         const std::string& forms) {
    std::string out = std::to_string(number);
    out.append("|").append(sent_id).append("|").append(has_text ? "1" : "0").append("|").append(text);
    out.append("|").append(forms);
    return out;
}

bool digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned long value(const std::string& s) {
    unsigned long long v = 0;
    for (char c : s) v = std::min<unsigned long long>(v * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFULL);
    return static_cast<unsigned long>(v);
}

// The relation's name as the format documents it, from the lists of names alone.
std::string relation(const std::string& label, bool base_only, std::set<std::string>& warned, std::string& warnings) {
    const std::set<std::string> universal(dgx::ud::names, dgx::ud::names + dgx::ud::universal_count);
    const std::set<std::string> subtypes(dgx::ud::names + dgx::ud::universal_count, dgx::ud::names + dgx::ud::count);
    const std::string base = label.substr(0, label.find(':'));
    std::string name;
    bool folded = false;
    if (universal.count(base)) {
        name = base_only || subtypes.count(label) ? (base_only ? base : label) : base;
        folded = !base_only && label != base && !subtypes.count(label);
    } else {
        for (std::size_t code = 0; code < dgx::dependency::count; ++code)
            if (label == dgx::dependency2cstring(static_cast<unsigned char>(code))) name = label;
        if (name.empty()) {
            name = "Undef";
            if (warned.insert(label).second)
                warnings += warning("Unknown relation " + label + ". Counting it as Undef...");
        }
    }
    if (folded && warned.insert(label).second)
        warnings +=
            warning("Relation subtype " + label + " is not among the known subtypes. Counting it as " + base + "...");
    return name;
}

Reading read_reference(const std::string& data, std::size_t fail_at, const char* mask, bool upos, bool base_only,
                       bool forms, unsigned long longest, unsigned long lemma_limit, unsigned long tag_limit,
                       const dgx::ReadOptions& options) {
    Reading r;
    Interned lemmas{lemma_limit, {}}, tags{tag_limit, {}};
    std::set<std::string> warned;
    // a read error leaves the complete lines before it
    const bool failing = fail_at < data.size();
    const std::vector<std::string> lines = dgx_fuzz::lines_of(data.substr(0, std::min(fail_at, data.size())), failing);

    Sentence sentence;
    std::vector<unsigned long> heads;
    unsigned long max_parent = 0;
    bool skipping = false;
    unsigned long number = 0;
    // sentences of the datafile so far, dropped ones too, and the details of the one under way
    unsigned long sentences = 0;
    std::string sent_id, text, word_forms;
    bool has_text = false;
    auto forget = [&] {
        sent_id.clear();
        text.clear();
        word_forms.clear();
        has_text = false;
    };
    // what keeps the heads from forming one tree: a word reaches the root within as many steps as
    // the sentence has words, or never
    auto not_a_tree = [&]() -> std::string {
        for (std::size_t i = 0; i < heads.size(); ++i)
            if (heads[i] == i + 1) return "Word that is its own head";
        const auto roots = std::count(heads.begin(), heads.end(), 0UL);
        if (roots == 0) return "No root";
        if (roots > 1) return "More than one root";
        for (std::size_t i = 0; i < heads.size(); ++i) {
            unsigned long at = i + 1;
            for (std::size_t steps = 0; at != 0 && steps <= heads.size(); ++steps) at = heads[at - 1];
            if (at != 0) return "Heads forming a cycle";
        }
        return {};
    };
    auto complete = [&] {
        std::string problem;
        if (max_parent > sentence.size())
            r.warnings +=
                warning("Parent order out of range detected in sentence ending at line " + std::to_string(number) +
                        ". Got parent ordered as " + std::to_string(max_parent) + ", while sentence has only " +
                        std::to_string(sentence.size()) + " words. Skipping current sentence...");
        else if (!(problem = not_a_tree()).empty())
            r.warnings += warning(problem + " detected in sentence ending at line " + std::to_string(number) +
                                  ". Skipping current sentence...");
        else {
            r.sentences.push_back(sentence);
            r.details.push_back(details_text(sentences + 1, sent_id, has_text, text, word_forms));
        }
        ++sentences;
        forget();
        sentence.clear();
        heads.clear();
        max_parent = 0;
    };
    auto skip = [&](const std::string& what, const std::string& detail) {
        r.warnings += warning(what + " at line " + std::to_string(number) + detail + ". Skipping current sentence...");
        ++sentences;
        forget();
        sentence.clear();
        heads.clear();
        max_parent = 0;
        skipping = true;
    };
    for (std::string line : lines) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (line.find_first_not_of(" \t") == std::string::npos) {
            skipping = false;
            if (!sentence.empty())
                complete();
            else
                forget();
            continue;
        }
        if (skipping) continue;
        if (line[0] == '#') {
            // "# sent_id = ..." and "# text = ...", blanks around the key and one after "="
            std::size_t at = line.find_first_not_of(" \t", 1);
            for (const std::string key : {"sent_id", "text"}) {
                if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
                std::size_t eq = line.find_first_not_of(" \t", at + key.size());
                if (eq == std::string::npos || line[eq] != '=') continue;
                std::string value = line.substr(eq + 1);
                if (!value.empty() && value[0] == ' ') value.erase(0, 1);
                if (key == "text") {
                    text = value;
                    has_text = true;
                } else {
                    sent_id = value;
                }
                break;
            }
            continue;
        }
        std::vector<std::string> f;
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', from);
            f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (f.size() != 10) {
            skip("Wrong number of columns detected", ". Got " + std::to_string(f.size()) + ", while expecting 10");
            continue;
        }
        if (!digits(f[0])) {
            const std::size_t mark = f[0].find_first_of("-.");
            if (mark != std::string::npos && digits(f[0].substr(0, mark)) && digits(f[0].substr(mark + 1))) continue;
            skip("Incorrect word ID detected", "");
            continue;
        }
        if (!digits(f[6])) {
            skip("Incorrect HEAD detected", "");
            continue;
        }
        const unsigned long order = value(f[0]), parent = value(f[6]);
        if (order != sentence.size() + 1) {
            skip("Word order mismatch detected", ". Got word ordered as " + std::to_string(order) +
                                                     ", while expecting " + std::to_string(sentence.size() + 1));
            continue;
        }
        // the stores take C strings
        const std::string lemma = (forms || (f[2] == "_" && f[1] != "_") ? f[1] : f[2]).c_str();
        const std::string& tag = upos || f[4] == "_" ? f[3] : f[4];
        std::string masked;
        if (mask != nullptr)
            for (std::size_t i = 0; mask[i] != '\0'; ++i) masked += i < tag.size() && mask[i] == '*' ? tag[i] : '-';
        else if (forms)
            masked = tag;
        masked = masked.c_str();
        if (lemma.size() > longest || masked.size() > longest) {
            skip("String too long", "");
            continue;
        }
        const std::string name = relation(f[7], base_only, warned, r.warnings);
        if (!tags.store(masked) || !lemmas.store(lemma)) {
            r.overflow = true;
            return r;
        }
        sentence.push_back(render(static_cast<unsigned>(order), static_cast<unsigned>(parent & 0xFFFF), lemma, masked,
                                  name, skipped(name, tag, options.skip_relations, options.skip_tags)));
        heads.push_back(parent);
        max_parent = std::max(max_parent, parent);
        word_forms.append(f[1]).append("\n");
    }
    if (failing)
        r.warnings +=
            warning("Read error after line " + std::to_string(number) + ". Skipping the rest of the datafile...");
    else if (!sentence.empty())
        complete();
    return r;
}

// The same bytes through the program's reader and word buffer.
Reading read_program(const std::string& data, std::size_t fail_at, ContextWindow::Mode mode, unsigned long radius,
                     const dgx::StringStores::Limits& limits, const dgx::ReadOptions& options, bool details) {
    Reading r;
    // a run of its own: every relation label is new to it
    dgx::RelationWarnings warned;
    dgx_test::FailingStreamBuf source(data, fail_at);
    std::istream in(&source);
    dgx::StringStores strings(limits);
    dgx::ConlluReader reader(in, strings, options, warned);
    if (details) reader.keep_details();
    std::size_t words = 0;
    try {
        dgx::Buffer buffer(reader, mode, radius);
        if (!buffer.empty()) {
            do {
                const dgx::Buffer::Range current = buffer.current();
                Sentence sentence;
                unsigned order = 0;
                for (auto w = current.first; w != current.second; ++w) {
                    DGX_FUZZ_CHECK(w->order == ++order, "words of a sentence are numbered 1, 2, 3...");
                    DGX_FUZZ_CHECK(w->parent <= current.second - current.first,
                                   "every parent lies inside its sentence");
                    sentence.push_back(render(w->order, w->parent, strings.lemmas.get(w->lemma),
                                              strings.tags.get(w->tag), dgx::dependency2cstring(w->dependency),
                                              w->skipped));
                }
                words += sentence.size();
                const dgx::SentenceDetails* kept = buffer.current_details();
                DGX_FUZZ_CHECK((kept != nullptr) == details, "details kept exactly when asked for");
                if (kept != nullptr)
                    r.details.push_back(
                        details_text(kept->number, kept->sent_id, kept->has_text, kept->text, kept->forms));
                r.sentences.push_back(std::move(sentence));
            } while (buffer.next());
        }
        DGX_FUZZ_CHECK(buffer.stats().sentences == r.sentences.size(), "the buffer counts every sentence once");
        DGX_FUZZ_CHECK(buffer.stats().words == words, "the buffer counts every word once");
        DGX_FUZZ_CHECK(reader.eof(), "the reader has reached the end");
    } catch (const dgx::index_overflow&) {
        r.overflow = true;
    }
    r.warnings = dgx_fuzz::quiet().take();
    return r;
}

void compare(const Reading& program, const Reading& reference, const char* mode) {
    if (program.overflow || reference.overflow) {
        // the buffer may have read ahead of its current sentence when the store refused, and
        // warnings of lines read ahead may be missing from the reference
        DGX_FUZZ_CHECK(program.overflow == reference.overflow, std::string(mode) + " mode, store overflow");
        dgx_fuzz::compare_sentences(program.sentences, reference.sentences, mode, true);
        return;
    }
    DGX_FUZZ_CHECK(program.warnings == reference.warnings, std::string(mode) + " mode, warnings\nprogram:\n" +
                                                               program.warnings + "reference:\n" + reference.warnings);
    dgx_fuzz::compare_sentences(program.sentences, reference.sentences, mode, false);
}

// The details of a run that kept them against the reference's.
void compare_details(const Reading& program, const Reading& reference) {
    const bool prefix = program.overflow || reference.overflow;
    DGX_FUZZ_CHECK(prefix ? program.details.size() <= reference.details.size()
                          : program.details.size() == reference.details.size(),
                   "words mode: as many sentence details as sentences");
    for (std::size_t i = 0; i < program.details.size() && i < reference.details.size(); ++i)
        DGX_FUZZ_CHECK(program.details[i] == reference.details[i],
                       "words mode, details of sentence " + std::to_string(i + 1) + "\nprogram:   " +
                           program.details[i] + "\nreference: " + reference.details[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const std::uint8_t choice = bytes.next();
    const std::uint8_t other = bytes.next();
    const char* mask = masks[choice & 7];
    const bool upos = choice & 0x08;
    const bool base_only = choice & 0x10;
    const bool forms = (other & 0x30) == 0x30;
    const unsigned long longest = other & 0x40 ? 12 : 65535;
    const unsigned long lemma_limit = other & 0x80 ? 24 : dgx::StringStores::lemmas_limit;
    const unsigned long tag_limit = other & 0x80 ? 6 : 255;
    const std::string datafile = bytes.rest();
    const std::size_t fail_at = choice & 0x20 ? datafile.size() * ((choice >> 6) & 3) / 4 : datafile.size();

    dgx::ReadOptions options;
    if (mask != nullptr) options.morphologic_tag_mask = mask;
    options.tag_column = upos ? dgx::TagColumn::upos : dgx::TagColumn::xpos;
    options.relation_set = base_only ? dgx::RelationSet::base : dgx::RelationSet::subtypes;
    if (other & 0x20) {
        options.skip_relations = skip_relation_lists[other & 3];
        options.skip_tags = skip_tag_lists[(other >> 2) & 3];
    }
    options.form = forms;
    options.tag_given = forms;
    const Reading reference =
        read_reference(datafile, fail_at, mask, upos, base_only, forms, longest, lemma_limit, tag_limit, options);

    dgx_fuzz::quiet().take();
    const dgx::StringStores::Limits limits{longest, lemma_limit, tag_limit};
    compare(read_program(datafile, fail_at, ContextWindow::sentences, other & 3, limits, options, false), reference,
            "sentences");
    const Reading words = read_program(datafile, fail_at, ContextWindow::words, (other >> 2) & 7, limits, options, true);
    compare(words, reference, "words");
    compare_details(words, reference);
    return 0;
}
