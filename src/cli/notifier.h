// Message sinks for progress (stdout) and warnings/fatal errors (stderr), the run timer and
// the usage text.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace boost {
class progress_timer;
}

namespace dgx {

class Notifier {
public:
    explicit Notifier(std::ostream& stream) : _stream(&stream) {}
    void info(const std::string& text) const;
    void warning(const std::string& text) const;
    void fatal_error(const std::string& text) const;
    std::ostream& stream() const { return *_stream; }
    // Where the messages go from now on (a program that embeds the library takes them); the
    // stream must outlive its use.
    void redirect(std::ostream& stream) { _stream = &stream; }

protected:
    std::ostream* _stream;
};

class ProgressNotifier : public Notifier {
public:
    using Notifier::Notifier;
    void elapsed(const std::string& text) const;

private:
    static boost::progress_timer _timer;
};

namespace notifier {
extern Notifier error;
extern ProgressNotifier progress;

// A warning on error about input data that is dropped (a skipped sentence, a damaged or unread
// datafile). While a StrictInput scope is on, it then ends the run: it throws the Failure
// "Input warning under --strict.".
void input_warning(const std::string& text);
// A warning on error given once per key (a relation label) for the whole run: the caller has
// decided it is the first; while a MessageCapture is on, the key goes with it.
void keyed_warning(std::string_view key, const std::string& text);
}  // namespace notifier

// A warning held back on a worker thread, to be given by the calling thread in its place.
struct HeldMessage {
    enum Kind { warning, input_warning, keyed_warning } kind = warning;
    std::string text;
    std::string key;
};

// While in scope, the warnings of this thread (plain, input and keyed ones) are held in messages
// instead of being written; an input warning does not end the run then. Only the thread that
// made the capture is affected.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<HeldMessage> messages;

private:
    MessageCapture* _previous;
};

// Gives a held message as the thread that held it would have given it.
void give_held(const HeldMessage& message);

// While in scope, notifier::input_warning ends the run when on; the previous state comes back after.
class StrictInput {
public:
    explicit StrictInput(bool on);
    ~StrictInput();
    StrictInput(const StrictInput&) = delete;
    StrictInput& operator=(const StrictInput&) = delete;

private:
    bool _previous;
};

void print_usage();

// Nothing more reaches standard output through std::cout (progress, bars, the timer line);
// streams that share its buffer still write.
void silence_standard_output();

}  // namespace dgx
