// Helpers for tests that run the built program or need scratch files.
//
//   dgx_test::TempDir dir;                       // fresh directory, removed at scope end
//   dir.write("list.txt", "a.dep\n");
//   auto r = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "out.txt"}, dir.path());
//   EXPECT_EQ(r.status, 0);  // r.out, r.err: everything the program wrote
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace dgx_test {

namespace fs = std::filesystem;

// Whole file as bytes; throws when it cannot be opened (a missing file is a test failure).
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes bytes exactly as given (no newline translation); creates missing parent directories.
inline void write_file(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
    if (!out) throw std::runtime_error("write failed: " + path.string());
}

// A fresh, empty directory under the system temp dir, removed with everything in it on destruction.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "depgram-test-XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
        _path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return _path; }
    fs::path operator/(const std::string& name) const { return _path / name; }
    // Writes a file relative to the directory and returns its full path.
    fs::path write(const std::string& name, const std::string& content) const {
        write_file(_path / name, content);
        return _path / name;
    }
    std::string read(const std::string& name) const { return read_file(_path / name); }
    bool exists(const std::string& name) const { return fs::exists(_path / name); }

private:
    fs::path _path;
};

// Collects what is written to std::cout (where progress goes) while it is in scope.
class CaptureStdout {
public:
    CaptureStdout() : _saved(std::cout.rdbuf(_text.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(_saved); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    std::string text() const { return _text.str(); }

private:
    std::ostringstream _text;
    std::streambuf* _saved;
};

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    int signal = 0;   // terminating signal, 0 when it exited
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// Runs a program with exactly these arguments (no shell, so nothing is quoted or split) in the
// given working directory. Standard input is the file input (default /dev/null); stdout and
// stderr are captured through temporary files, so a large output cannot dead-lock the test.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const fs::path& workdir = fs::current_path(), const fs::path& input = "/dev/null") {
    TempDir capture;
    const std::string out_path = (capture / "stdout").string();
    const std::string err_path = (capture / "stderr").string();

    std::vector<std::string> argv_store;
    argv_store.push_back(program);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    // fork/exec rather than posix_spawn: the child has to change directory first, and
    // posix_spawn_file_actions_addchdir_np is not everywhere
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        int in = ::open(input.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (::chdir(workdir.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed: " + std::string(std::strerror(errno)));

    RunResult r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

#ifdef DEPGRAM_BINARY
// The command that starts the built depgram program: the program itself, or the emulator and
// the program where the build's programs need one (a 32-bit build on a kernel without 32-bit
// support).
inline std::vector<std::string> depgram_command() {
#ifdef DEPGRAM_EMULATOR
    return {DEPGRAM_EMULATOR, DEPGRAM_BINARY};
#else
    return {DEPGRAM_BINARY};
#endif
}

// Runs the built depgram program, standard input read from input.
inline RunResult run_depgram(const std::vector<std::string>& args, const fs::path& workdir = fs::current_path(),
                             const fs::path& input = "/dev/null") {
    std::vector<std::string> command = depgram_command();
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), args.begin(), args.end());
    return run_program(program, command, workdir, input);
}
#endif

// A test name from a datafile path: its stem with every character that is no letter or digit as '_'.
inline std::string test_name_of_file(const std::string& path) {
    std::string name = fs::path(path).stem().string();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// The English CoNLL-U files that file-driven tests run on: the fixture, and the whole dev file
// from ../shared where the build found it.
inline std::vector<std::string> english_conllu_files() {
    std::vector<std::string> result = {
        (fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "conllu" / "en_ewt-dev-41-80.conllu").string()};
#ifdef DEPGRAM_SHARED_DIR
    result.push_back((fs::path(DEPGRAM_SHARED_DIR) / "corpus" / "conllu" / "en_ewt-ud-dev.conllu").string());
#endif
    return result;
}

// Splits text at '\n'; a last line without a line end still counts, a final empty piece does not.

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The fields of line between the separators, an empty one after a separator at its end.
inline std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, by)) fields.push_back(field);
    if (!line.empty() && line.back() == by) fields.emplace_back();
    return fields;
}

// The fields of one line of a table (--tsv): split at tabs, a field in double quotes read
// CSV-style (inner quotes doubled). Quoted line ends are not joined: the line holds none here.
inline std::vector<std::string> table_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            for (++at; at < line.size(); ++at) {
                if (line[at] == '"' && (at + 1 == line.size() || line[at + 1] != '"')) break;
                if (line[at] == '"') ++at;
                field += line[at];
            }
            ++at;  // the closing quote
        } else {
            const std::size_t end = std::min(line.find('\t', at), line.size());
            field = line.substr(at, end - at);
            at = end;
        }
        fields.push_back(field);
        if (at >= line.size()) return fields;
        ++at;  // the tab
    }
}

// True when the run timer's closing output ends the text: "<seconds with two decimals> s\n\n".
inline bool ends_with_timer_line(const std::string& out) {
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0) return false;
    auto body = out.substr(0, out.size() - 2);
    auto start = body.rfind('\n');
    std::string line = start == std::string::npos ? body : body.substr(start + 1);
    // digits, '.', exactly two digits, " s"
    if (line.size() < 6 || line.compare(line.size() - 2, 2, " s") != 0) return false;
    std::string num = line.substr(0, line.size() - 2);
    auto dot = num.find('.');
    if (dot == std::string::npos || dot == 0 || num.size() - dot - 1 != 2) return false;
    for (std::size_t i = 0; i < num.size(); ++i)
        if (i != dot && (num[i] < '0' || num[i] > '9')) return false;
    return true;
}

// The text before the run timer's closing line (the whole text when there is none).
inline std::string without_timer_line(const std::string& out) {
    if (!ends_with_timer_line(out)) return out;
    auto body = out.substr(0, out.size() - 2);
    auto start = body.rfind('\n');
    return start == std::string::npos ? std::string() : body.substr(0, start + 1);
}

}  // namespace dgx_test
