// The datafile reading as described, written plainly with the stream operators: the oracle the
// parser's block reader must agree with, word for word and warning for warning, in the parser
// tests and in the reader's fuzz harness.
#pragma once

#include <algorithm>
#include <istream>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/config.h"
#include "read/dependencies.h"

namespace dgx_test {

// A word as both sides print it: "order/parent lemma/tag relation".
inline std::string render_word(unsigned order, unsigned parent, const char* lemma, const char* tag,
                               unsigned char dependency) {
    return std::to_string(order) + "/" + std::to_string(parent) + " " + lemma + "/" + tag + " " +
           dgx::dependency2cstring(dependency);
}

class ReferenceParser {
public:
    struct Options {
        const char* mask = nullptr;     // tag mask; none keeps no position of the tag
        unsigned long longest = 65535;  // longest lemma and masked tag taken
        // String store limits as the program's stores count them: a limit of L takes L - 1 strings.
        unsigned long lemma_limit = std::numeric_limits<unsigned long>::max();
        unsigned long tag_limit = std::numeric_limits<unsigned long>::max();
    };

    ReferenceParser(std::istream& in, const Options& options)
        : _in(in), _options(options), _lemmas{options.lemma_limit, {}}, _tags{options.tag_limit, {}} {}

    // Reads on until `count` sentences (sentences mode) or words in whole sentences (words mode)
    // are complete, appending their words to `words` and any warnings to `warnings`; `lengths`
    // then holds the lengths of the sentences completed. False when none was. A string the
    // stores would refuse ends the reading, dropping the sentence it was in: overflow() is set.
    bool next(unsigned long count, dgx::ContextWindow::Mode mode, std::vector<std::string>& words,
              std::string& warnings) {
        lengths.clear();
        if (_overflow) return false;
        unsigned long k = 0, completed = 0;
        unsigned long max_parent = 0;
        auto complete = [&] {
            if (max_parent > k) {
                warnings +=
                    warning("Parent order out of range detected in sentence ending at line " + std::to_string(_line) +
                            ". Got parent ordered as " + std::to_string(max_parent) + ", while sentence has only " +
                            std::to_string(k) + " words. Skipping current sentence...");
                words.resize(words.size() - k);
            } else {
                lengths.push_back(k);
                completed += k;
            }
            k = 0;
            max_parent = 0;
        };
        auto skip = [&](const std::string& text) {
            warnings += warning(text);
            words.resize(words.size() - k);
            k = 0;
            max_parent = 0;
            for (;;) {
                const int c = _in.get();
                if (c == std::char_traits<char>::eof()) break;
                ++_line;
                if (c == '\n') break;
                _in.ignore(100000, '\n');
            }
        };
        for (;;) {
            if (_in.fail()) break;
            const int c = _in.get();
            if (c == std::char_traits<char>::eof()) break;
            ++_line;
            if (c == '\n') {
                if (k > 0) complete();
                if (mode == dgx::ContextWindow::sentences ? lengths.size() >= count : completed >= count) break;
                continue;
            }
            _in.unget();
            _in >> std::ws;
            const bool began = !_in.eof();
            unsigned order = 0, parent = 0;
            std::string form, lemma, tag, label;
            _in >> order >> form >> lemma >> tag >> parent >> label;
            if (_in.fail()) {
                if (!_in.eof()) {
                    _in.clear();
                    _in.ignore();
                    skip("Incorrect input format detected at line " + std::to_string(_line) +
                         ". Skipping current sentence...");
                    continue;
                }
                if (began)
                    warnings += warning("Incomplete word line at the end of input at line " + std::to_string(_line) +
                                        ". Skipping it...");
                break;
            }
            _in.ignore();
            if (k == 65535) {
                skip("Word order overflow detected at line " + std::to_string(_line) +
                     ". Got word ordered as 65536, while maximum allowed value for word order is 65535. "
                     "Skipping current sentence...");
                continue;
            }
            if (order != k + 1) {
                skip("Word order mismatch detected at line " + std::to_string(_line) + ". Got word ordered as " +
                     std::to_string(order) + ", while expecting " + std::to_string(k + 1) +
                     ". Skipping current sentence...");
                continue;
            }
            // The stores take C strings: what follows a NUL byte is not part of the stored text.
            const std::string cut = lemma.substr(0, lemma.find_first_of("':;^_")).c_str();
            std::string masked;
            if (const char* m = _options.mask)
                for (std::size_t i = 0; m[i] != '\0'; ++i) masked += i < tag.size() && m[i] == '*' ? tag[i] : '-';
            masked = masked.c_str();
            if (cut.size() > _options.longest || masked.size() > _options.longest) {
                skip("String too long at line " + std::to_string(_line) + ". Skipping current sentence...");
                continue;
            }
            const unsigned char dependency = dgx::string2dependency(label);
            if (!_tags.store(masked) || !_lemmas.store(cut)) {
                _overflow = true;
                words.resize(words.size() - k);
                return !lengths.empty();
            }
            words.push_back(render_word(order, parent & 0xFFFF, cut.c_str(), masked.c_str(), dependency));
            max_parent = std::max<unsigned long>(max_parent, parent);
            ++k;
        }
        if (k > 0) complete();
        return !lengths.empty();
    }

    bool eof() const { return _in.eof(); }
    bool overflow() const { return _overflow; }
    std::vector<unsigned long> lengths;

private:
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

    static std::string warning(const std::string& text) { return "WARNING: " + text + "\n"; }

    std::istream& _in;
    Options _options;
    Interned _lemmas, _tags;
    unsigned long _line = 0;
    bool _overflow = false;
};

}  // namespace dgx_test
