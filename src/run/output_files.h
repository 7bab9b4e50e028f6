// The output files of a run: created before the first datafile is read (the command line) or
// once the counts are there (a session asking for files later), and written from the run's state.
#pragma once

#include <fstream>
#include <ostream>
#include <vector>

#include "cli/config.h"
#include "rate/word_sketch.h"
#include "run/run_state.h"
#include "run/same_file_check.h"

namespace dgx {

class OutputFiles {
public:
    explicit OutputFiles(const OutputOptions& options);
    // A run that ends before every file is complete leaves no partial output.
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Opens (creating or emptying) every requested file; throws Failure naming the first that
    // cannot be opened.
    void open(bool with_contexts);
    // Every file is written whole: they stay.
    void complete() { _complete = true; }

    // The table's stream: its file, or standard output's buffer (which still writes when
    // standard output is silenced).
    std::ostream& table() { return _table_to_stdout ? _stdout : _table_file; }
    // The output datafile's stream, likewise.
    std::ostream& output() { return _output_to_stdout ? _stdout : _output_file; }
    // Both go to standard output, their text interleaved as their buffers fill.
    bool share_stdout() const { return _table_to_stdout && _output_to_stdout; }

    // Closes a written file; a write that failed (a full disk) must not pass for a complete run.
    static void close_written(std::ofstream& stream, const char* path);
    void close_table();
    void close_output();

    std::ofstream contexts, stats, filter_stats, counts, examples, page;

private:
    void _empty_all() noexcept;
    void _open(std::ofstream& stream, const char* path, const char* what,
               std::ios::openmode binary = std::ios::openmode{});

    const OutputOptions& _options;
    const bool _table_to_stdout;
    const bool _output_to_stdout;
    std::ofstream _output_file, _table_file;
    std::ostream _stdout;
    // the paths of the files opened, as the options give them (room for all made beforehand)
    std::vector<const char*> _created;
    bool _complete = false;
};

// Writes every requested output file into files (opened), in the order count file, statistics,
// filter statistics, output datafile and table (or word sketch), examples, page, contexts; the
// rated outputs are formatted on that many threads. Memory that runs out ends it with a Failure
// naming the file being written.
void write_outputs(const Settings& settings, const RunState& run, OutputFiles& files, unsigned threads);

// The same for a run whose datafiles are counted already: the outputs are checked against each
// other and the inputs (and, without --force, against files holding a corpus), created, written
// and kept only when all are complete. The contexts are written when the run traced them.
void write_output_files(const Settings& settings, const RunState& run, const std::vector<NamedFile>& inputs,
                        unsigned threads);

// The word sketch that --sketch writes: the lemma of the rating selection (folded under --lower),
// its tag where tags are read, -tf, --sort and --top as resolved, the other selection options
// narrowing the pairs.
WordSketch sketch_of(const Settings& settings, const RunState& run);

}  // namespace dgx
