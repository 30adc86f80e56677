// qelctl export: the CSV of a settings file's users, to a file or to standard output.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
const QString Fixture = QStringLiteral(QEL_FIXTURES "/qel2-series2.qel");
} // namespace

class TestExportCli : public QObject {
    Q_OBJECT
private slots:
    void exports_data()
    {
        QTest::addColumn<QStringList>("args"); // OUT stands for a file in a fresh folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("csvToFile");
        QTest::addColumn<QByteArray>("stdErr");
        QTest::newRow("standard output") << QStringList{Fixture} << 0 << false << QByteArray();
        QTest::newRow("-o file") << QStringList{Fixture, "-o", "OUT"} << 0 << true << QByteArray();
        QTest::newRow("file as second argument") << QStringList{Fixture, "OUT"} << 0 << true << QByteArray();
        QTest::newRow("missing settings file")
            << QStringList{"/nonexistent/x.qel", "-o", "OUT"} << 1 << false
            << QByteArray("Error opening file '/nonexistent/x.qel' for reading\n");
        QTest::newRow("output folder missing") << QStringList{Fixture, "-o", "OUT/none/x.csv"} << 1 << false
                                               << QByteArray("Error opening file for writing\n");
        QTest::newRow("no file named") << QStringList{} << 2 << false
                                       << QByteArray("usage: qelctl export FILE.qel [-o USERS.csv]\n");
    }
    void exports()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, csvToFile);
        QFETCH(QByteArray, stdErr);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("users.csv"));
        for (QString &a : args)
            a.replace(QLatin1String("OUT"), out);
        QProcess p;
        p.start(QStringLiteral(QELCTL), QStringList{QStringLiteral("export")} + args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        QCOMPARE(p.readAllStandardError(), stdErr);
        const QByteArray expected = readFile(QStringLiteral(QEL_FIXTURES "/qel2-series2.csv"));
        QVERIFY(!expected.isEmpty());
        if (exitCode == 0)
            QCOMPARE(csvToFile ? readFile(out) : p.readAllStandardOutput(), expected);
        if (!csvToFile)
            QVERIFY(!QFile::exists(out));
    }
};

QTEST_GUILESS_MAIN(TestExportCli)
#include "tst_exportcli.moc"
