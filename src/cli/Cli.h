#pragma once
// What every qelctl verb shares: usage errors, the exit status of an exchange, reading a
// settings file given as input and writing an output safely.
#include <QByteArray>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "comm/Frames.h"
#include "comm/GetSend.h"
#include "comm/Link.h"

namespace qel {
struct SettingsModel;
struct FileFinding;
class DecoderModel;
}

namespace qel::cli {

// "qelctl VERB: text" on standard error ("qelctl: text" without a verb); returns status.
// Always shown, --quiet or not.
int Fail(const char *verb, int status, const QString &text);

// How much a verb says on standard error besides its errors: --quiet only errors, --verbose
// also each step. The last of --quiet and --verbose given counts.
enum class Verbosity { Quiet, Normal, Verbose };
Verbosity &CurrentVerbosity();
// "qelctl VERB: text" on standard error unless --quiet: summaries and notes.
void Note(const char *verb, const QString &text);
// "qelctl VERB: text" on standard error with --verbose only: what is being done.
void Detail(const char *verb, const QString &text);

// A name from outside (a file name, a port's description, a user's name) as messages show
// it: control characters as \xHH, so that a name cannot move the cursor, recolour the
// terminal or fake a line of its own.
QString Shown(const QString &text);
// "1 user", "2 users".
QString Plural(qsizetype n, const char *one, const char *many);

// A usage error: the message, then where to find the verb's options. Returns ExitUsage.
int UsageError(const char *verb, const QString &text);

// The positional arguments, checked to be between min and max in number; a missing one is
// named by missingName, a surplus one by its own text. False after a usage error was printed.
bool TakePositional(const char *verb, const QCommandLineParser &parser, int min, int max,
                    const QStringList &missingNames, QStringList &out);

// Exit status of an exchange's result: 0, the link result 1 to 10, or ExitCancelled.
int LinkExit(LinkResult result);

// An input read whole: "-" is standard input; a regular file or a FIFO is read to its end;
// anything else (a folder, a device) is refused. At most MaxSettingsFileSize bytes.
// Returns ExitOk, or ExitCannotRead after printing the reason.
int ReadWholeInput(const char *verb, const QString &path, std::string &bytes);
// The name an input is reported by in messages and summaries ("standard input" for "-").
QString InputName(const QString &path);

// Which lines a settings file holds: a partial file (get --settings-only or --users-only)
// lacks the others.
struct FileParts {
    bool Settings = false; // any settings line besides DecoderType
    bool Users = false;    // any user line
};
FileParts PartsOfSettingsFile(const QByteArray &bytes);

// Reads a settings file ("-": standard input) into model (which the caller has set to its start state). Returns
// ExitOk, ExitCannotRead or ExitNotSettings, after printing the reason. What the reader could
// not use as written is printed on standard error, one line each, and left in findings.
int ReadSettingsInput(const char *verb, const QString &path, SettingsModel &model, FileParts *parts = nullptr,
                      std::vector<FileFinding> *findings = nullptr);

// "QEL2 series 3 revision c": the decoder as identified.
QString DecoderName(const DecoderModel &model);

// The decoder as identified, for --json: {"name", "type", "series", "revision"}.
QJsonObject DecoderJson(const DecoderModel &model);

// Declares --json: the verb's summary as one JSON object on standard output.
void DeclareJson(QCommandLineParser &parser, const QString &description);

// The value of --type (QEL1 or QEL2, any case) as a type index; -1 when not given, -2 when
// not one of them.
int TypeOption(const QCommandLineParser &parser);

// A code option and its --NAME-file twin, which reads the code from the first line of a file:
// a code on the command line can be seen in the process list by every user of the machine.
void DeclareCodeOption(QCommandLineParser &parser, const QString &name, const QString &description);

// The code given by --NAME or --NAME-file: given says whether either was set, fromFile which.
// The code rule is checked here, before any port is opened: a login code may be empty (a
// decoder without a code), a code to be stored may not. A code that breaks the rule is
// refused without being repeated, since it may be nearly the right one. Returns ExitOk, or
// ExitUsage (both set, or the rule broken) or ExitCannotRead after printing the reason.
enum class CodeUse { Login, Stored };
struct CodeArgument {
    bool Given = false;
    bool FromFile = false;
    std::string Code;
};
int ReadCodeOption(const char *verb, const QCommandLineParser &parser, const QString &name, CodeUse use,
                   CodeArgument &out);

// Whether an output can be written, asked before an exchange so that the decoder is not read
// (or written) for nothing: the folder exists, and the file or its folder takes writes. "-"
// and empty are standard output. Returns ExitOk, or ExitCannotWrite after printing why.
int CheckOutputWritable(const char *verb, const QString &path);

// Writes bytes to standard output and checks that they all went; ExitOk or ExitCannotWrite
// after printing the reason. Every write to standard output goes through here.
int WriteStdout(const char *verb, const QByteArray &bytes);

// One JSON object and a line end on standard output, checked as WriteStdout. Keys are never
// renamed or dropped once shipped: scripts read them.
int WriteJson(const char *verb, const QJsonObject &object);

// Writes bytes to an output: "-" or empty is standard output; a regular file or a new name
// is written to a temporary file beside it and renamed over it only when complete; a FIFO
// or a character device is written in place. Every write is checked. Returns ExitOk or
// ExitCannotWrite after printing the reason.
int WriteOutput(const char *verb, const QString &path, const QByteArray &bytes);

// The name an output is reported by in summaries.
QString OutputName(const QString &path);

// SIGINT and SIGTERM, while one of these lives, ask the exchange to stop instead of ending
// the process: the port is closed properly, the decoder is left logged out, and the verb
// says what happened and exits ExitCancelled. Only a flag is touched in the handler.
class StopOnSignals {
public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;
    static bool Requested();

private:
    void (*oldInt_)(int);
    void (*oldTerm_)(int);
};

// A link that, once a stop was asked for, goes quiet: nothing more is sent and every read
// ends at once with nothing, so a read (Get, compare) ends within one reply's time.
class StoppableLink : public Link {
public:
    explicit StoppableLink(Link &inner) : inner_(inner) {}
    bool Open() override { return inner_.Open(); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string PortName() const override { return inner_.PortName(); }
    void Write(const std::uint8_t *data, std::size_t n) override;
    std::size_t Read(std::uint8_t *data, std::size_t n) override;
    std::size_t InputCount() override { return StopOnSignals::Requested() ? 0 : inner_.InputCount(); }
    void ClearBuffers() override { inner_.ClearBuffers(); }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Idle() override { inner_.Idle(); }

private:
    Link &inner_;
};

// Passes questions and messages on, until a stop was asked for: then the exchange's failure
// is the stop's doing, not the decoder's, and is answered Cancel without a word.
class StoppablePrompter : public Prompter {
public:
    explicit StoppablePrompter(Prompter &inner) : inner_(inner) {}
    int Ask(const std::string &title, const std::string &text, const std::string &buttons, int icon,
            int defaultButton) override;

private:
    Prompter &inner_;
};

} // namespace qel::cli
