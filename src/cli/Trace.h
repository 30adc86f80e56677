#pragma once
// --trace FILE: the communication log of a verb's one exchange, the same text the window
// saves (every code masked).
#include <QCommandLineParser>
#include <QString>
#include <memory>

#include "comm/CommLog.h"
#include "comm/TransferTexts.h"

namespace qel::cli {

void DeclareTrace(QCommandLineParser &parser);

class Trace {
public:
    // Wraps link when --trace is given; asked names the exchange in the log's header.
    Trace(const QCommandLineParser &parser, Link &link, const char *asked);
    bool Enabled() const { return !path_.isEmpty(); }
    const QString &Path() const { return path_; }
    // The link the exchange runs on: recorded, or the one given.
    Link &Use() { return logged_ ? static_cast<Link &>(*logged_) : link_; }
    // Writes the log with the exchange's result. Returns ExitOk, or ExitCannotWrite after
    // printing the reason; ExitOk at once without --trace.
    int Finish(const char *verb, Exchange exchange, LinkResult result);

private:
    Link &link_;
    QString path_;
    std::string asked_;
    QString started_;
    CommRecorder recorder_;
    std::unique_ptr<CommLogLink> logged_;
};

} // namespace qel::cli
