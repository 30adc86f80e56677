#pragma once
// The read-and-compare that diff and send --dry-run share: one exchange that changes
// nothing, every difference on standard output (one line each, or JSON), a count on
// standard error, and the exit status diff gives.
#include <QCommandLineParser>
#include <QString>

#include "safety/ModelDiff.h"

namespace qel::cli {

struct CompareRequest {
    QString Port;
    QString Input;            // the settings file, as given ("-" for standard input)
    DecoderSettings Mine;     // what a Send of the file would put in the decoder
    UserTable MyUsers;
    CodeBytes Login{};
    DiffOptions Options;
    bool KeepCodeWhenEmpty = false; // an empty code in Mine keeps the decoder's
    bool DryRun = false;            // send --dry-run: the summary says nothing was written
};

// Runs the compare with the verb's --trace and --json. Returns ExitOk (no differences),
// ExitDifferences, ExitCancelled (interrupted), a link result, or ExitCannotWrite.
int CompareAndReport(const char *verb, const QCommandLineParser &parser, const CompareRequest &request);

} // namespace qel::cli
