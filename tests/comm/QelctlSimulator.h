#pragma once
// `qelctl simulate` serving a decoder on a pseudo-terminal for as long as the object lives;
// path is the terminal's (empty when the simulator did not start).
#include <QProcess>
#include <QString>
#include <QStringList>

// `qelctl simulate` serves a pseudo-terminal, which Windows has not: there a test that needs
// it skips, and tests/windows/com-port.sh runs the exchanges through a COM port instead.
#ifdef _WIN32
#define QEL_NEEDS_SIMULATOR() QSKIP("qelctl simulate needs a pseudo-terminal; on Windows the COM port test runs the exchanges")
#else
#define QEL_NEEDS_SIMULATOR() static_cast<void>(0)
#endif

namespace qeltest {

struct QelctlSimulator {
    QProcess process;
    QString path;
    explicit QelctlSimulator(const QStringList &args)
    {
        process.start(QStringLiteral(QELCTL), QStringList{QStringLiteral("simulate")} + args);
        if (process.waitForStarted(5000) && process.waitForReadyRead(10000))
            path = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~QelctlSimulator()
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace qeltest
