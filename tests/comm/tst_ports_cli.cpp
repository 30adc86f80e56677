// qelctl ports: the module ports, or with --all every serial port.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

// Runs the real qelctl program once per table row, as a separate process, and checks its exit code
// and output. A plain temporary file plays the port and reaches the program through an environment
// variable, so no serial hardware is needed. A row with an empty expected line is a failure case:
// standard output must stay empty and standard error must not.
class TestPortsCli : public QObject {
    Q_OBJECT
private slots:
    void run_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // a line expected on standard output; %1: the named port
        QTest::newRow("modules") << QStringList{"ports"} << 0 << "%1";
        QTest::newRow("all") << QStringList{"ports", "--all"} << 0 << "%1 +- +named port  \\[named\\]";
        QTest::newRow("unknown option") << QStringList{"ports", "--bogus"} << 64 << "";
    }
    void run()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString pty = dir.filePath(QStringLiteral("pts9"));
        QFile f(pty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QProcess qelctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUXS4_QEL_SIMULATOR_PORT"), pty);
        qelctl.setProcessEnvironment(env);
        qelctl.start(QStringLiteral(QELCTL), arguments);
        QVERIFY(qelctl.waitForFinished(30000));
        QCOMPARE(qelctl.exitCode(), exitCode);
        const QStringList lines = QString::fromLocal8Bit(qelctl.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (line.isEmpty()) {
            QVERIFY(lines.isEmpty());
            QVERIFY(!qelctl.readAllStandardError().isEmpty());
            return;
        }
        // The path is escaped so that its dots match literally, and the pattern is anchored to
        // cover a whole line. Other lines may appear beside it, as with --all.
        const QRegularExpression expected(
            QRegularExpression::anchoredPattern(line.arg(QRegularExpression::escape(pty))));
        QCOMPARE(lines.filter(expected).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortsCli)
#include "tst_ports_cli.moc"
