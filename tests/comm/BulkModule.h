#pragma once
// `qelctl simulate --bulk-stdin` as a child process: an interface module on a pseudo-terminal
// whose keypad is fed from the test. Codes go in on its standard input, the replies the
// program gives them come out on its standard output.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QtTest>

namespace qeltest {

struct BulkModule {
    QProcess process;
    QString path;
    QStringList replies;
    QByteArray pending;

    // Starts the simulator with these options added; true once its terminal is named.
    bool Start(const QStringList &options = {})
    {
        process.start(QStringLiteral(QELCTL),
                      QStringList{QStringLiteral("simulate"), QStringLiteral("--bulk-stdin")} + options);
        if (!process.waitForStarted(5000))
            return false;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            pending += process.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromLatin1(pending.left(nl));
                pending.remove(0, nl + 1);
                if (path.isEmpty())
                    path = line;
                else if (line.startsWith(QLatin1String("bulk ")))
                    replies << line.mid(5);
            }
        });
        QElapsedTimer t;
        t.start();
        while (path.isEmpty() && t.elapsed() < 5000)
            QTest::qWait(10);
        return !path.isEmpty();
    }
    // Presents one code and waits for the reply the program gives it.
    QString Present(const QString &code)
    {
        const qsizetype before = replies.size();
        process.write(code.toLatin1() + '\n');
        QElapsedTimer t;
        t.start();
        while (replies.size() == before && t.elapsed() < 6000)
            QTest::qWait(10);
        return replies.size() > before ? replies.last() : QString();
    }
    ~BulkModule()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

} // namespace qeltest
