#pragma once
// qelctl verbs register themselves here, each from its own source file. Each verb declares
// every option and argument it takes in its Declare function (the one place to add one);
// main parses the command line with Qt's parser, answers --help and --version, turns parse
// errors into usage errors and only then calls Run.
#include <QCommandLineParser>

// Linux builds qelctl twice: qelctl without Qt's drawing modules, and qelctl-gui (QELCTL_GUI)
// with them, for the verbs that draw. Windows has the one program with every verb.
#if defined(_WIN32) && !defined(QELCTL_GUI)
#define QELCTL_GUI 1
#endif
#include <QStringList>
#include <functional>
#include <vector>

namespace qel::cli {

struct Verb {
    const char *name;
    const char *summary;   // one line, shown by "qelctl --help"
    const char *arguments; // the usage line after "qelctl VERB", e.g. "[options] FILE.qel"
    bool needsGui;         // true: runs under a QGuiApplication (offscreen when headless)
    // Adds the verb's options and positional arguments. An option given more than once takes
    // its last value (read it with value()); one added with AddRepeatable, whose description
    // says "repeatable", keeps every value (values()). --help, --version, --quiet and
    // --verbose are main's, for every verb.
    std::function<void(QCommandLineParser &parser)> Declare;
    // Runs the verb on the parsed command line; returns the exit status (cli/ExitStatus.h).
    std::function<int(const QCommandLineParser &parser)> Run;
    // Text shown after the options by "qelctl VERB --help", if any.
    std::function<QString()> MoreHelp = {};
};

// Adds an option whose every value counts (say "repeatable" in its description).
void AddRepeatable(QCommandLineParser &parser, const QCommandLineOption &option);

std::vector<Verb> &Verbs();

struct RegisterVerb {
    explicit RegisterVerb(Verb v) { Verbs().push_back(std::move(v)); }
};

} // namespace qel::cli
