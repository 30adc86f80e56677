#pragma once
// What every qelctl verb shares: usage errors, the exit status of an exchange, reading a
// settings file given as input and writing an output safely.
#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "comm/Frames.h"

namespace qel {
struct SettingsModel;
struct FileFinding;
class DecoderModel;
}

namespace qel::cli {

// "qelctl VERB: text" on standard error; returns status.
int Fail(const char *verb, int status, const QString &text);

// A usage error: the message, then where to find the verb's options. Returns ExitUsage.
int UsageError(const char *verb, const QString &text);

// The positional arguments, checked to be between min and max in number; a missing one is
// named by missingName, a surplus one by its own text. False after a usage error was printed.
bool TakePositional(const char *verb, const QCommandLineParser &parser, int min, int max,
                    const QStringList &missingNames, QStringList &out);

// Exit status of an exchange's result: 0, the link result 1 to 10, or ExitCancelled.
int LinkExit(LinkResult result);

// Which lines a settings file holds: a partial file (get --settings-only or --users-only)
// lacks the others.
struct FileParts {
    bool Settings = false; // any settings line besides DecoderType
    bool Users = false;    // any user line
};
FileParts PartsOfSettingsFile(const QByteArray &bytes);

// Reads a settings file into model (which the caller has set to its start state). Returns
// ExitOk, ExitCannotRead or ExitNotSettings, after printing the reason. What the reader could
// not use as written is printed on standard error, one line each, and left in findings.
int ReadSettingsInput(const char *verb, const QString &path, SettingsModel &model, FileParts *parts = nullptr,
                      std::vector<FileFinding> *findings = nullptr);

// "QEL2 series 3 revision c": the decoder as identified.
QString DecoderName(const DecoderModel &model);

// The value of --type (QEL1 or QEL2, any case) as a type index; -1 when not given, -2 when
// not one of them.
int TypeOption(const QCommandLineParser &parser);

// A code option and its --NAME-file twin, which reads the code from the first line of a file:
// a code on the command line can be seen in the process list by every user of the machine.
void DeclareCodeOption(QCommandLineParser &parser, const QString &name, const QString &description);

// The code given by --NAME or --NAME-file: given says whether either was set, fromFile which.
// Returns ExitOk, or ExitUsage (both set) or ExitCannotRead after printing the reason. The
// caller checks the code's form.
struct CodeArgument {
    bool Given = false;
    bool FromFile = false;
    std::string Code;
};
int ReadCodeOption(const char *verb, const QCommandLineParser &parser, const QString &name, CodeArgument &out);

// Writes bytes to an output: "-" or empty is standard output; a regular file or a new name
// is written to a temporary file beside it and renamed over it only when complete; a FIFO
// or a character device is written in place. Every write is checked. Returns ExitOk or
// ExitCannotWrite after printing the reason.
int WriteOutput(const char *verb, const QString &path, const QByteArray &bytes);

// The name an output is reported by in summaries.
QString OutputName(const QString &path);

} // namespace qel::cli
