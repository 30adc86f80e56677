// qelctl backups and history against `qelctl simulate` on a pseudo-terminal: the list after a
// Send that succeeded and one that failed at user 500, restore by name (a send with its exit
// statuses) leaving the decoder as the backup, names that do not stay in the folder, prune,
// and the history as CSV and JSON.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "QelctlSimulator.h"

namespace {

struct Run {
    int status = -1;
    QByteArray out, err;
};

} // namespace

class TestBackupsCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listRestorePruneAndHistory();

private:
    Run qelctl(const QStringList &args);
    QTemporaryDir home;
};

void TestBackupsCli::initTestCase() { QVERIFY(home.isValid()); }

Run TestBackupsCli::qelctl(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never the user's own folders.
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QELCTL), args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestBackupsCli::listRestorePruneAndHistory()
{
    const QString site = home.filePath("site.qel");
    {
        qeltest::QelctlSimulator source({"--users", "600", "--code", "1357", "--unpaced"});
        QVERIFY(!source.path.isEmpty());
        const Run got = qelctl({"get", "--port", source.path, "--code", "1357", "-o", site});
        QCOMPARE(got.status, 0);
    }
    qeltest::QelctlSimulator decoder({"--users", "40", "--code", "1357", "--unpaced", "--fault", "unanswered-user@user:500"});
    QVERIFY(!decoder.path.isEmpty());
    const QString before = home.filePath("before.qel");
    QCOMPARE(qelctl({"get", "--port", decoder.path, "--code", "1357", "-o", before}).status, 0);
    QCOMPARE(qelctl({"send", "--port", decoder.path, site}).status, 5); // a user write failed
    QCOMPARE(qelctl({"send", "--port", decoder.path, site}).status, 0);

    const Run list = qelctl({"backups", "list", "--json"});
    QCOMPARE(list.status, 0);
    const QJsonArray rows = QJsonDocument::fromJson(list.out).array();
    QCOMPARE(rows.size(), 2);
    const QJsonObject done = rows[0].toObject(), failed = rows[1].toObject();
    QCOMPARE(done["result"].toString(), QStringLiteral("Success"));
    QCOMPARE(done["users"].toInt(), 500);
    QCOMPARE(failed["result"].toString(), QStringLiteral("Failed at user 500"));
    QCOMPARE(failed["send"].toString(), QStringLiteral("Settings & Users"));
    QCOMPARE(failed["users"].toInt(), 40);
    QCOMPARE(failed["decoder"].toString(), QStringLiteral("QEL2 Series 3"));
    const QString failedName = failed["name"].toString();
    QVERIFY(qelctl({"backups", "list"}).out.contains(failedName.toLatin1() + "  "));

    // Names that are not a backup in the folder are refused before any port is opened.
    for (const QString &bad : {QStringLiteral("../site.qel"), site, QStringLiteral("nothing")})
        QCOMPARE(qelctl({"backups", "restore", bad, "--port", decoder.path}).status, 66);
    QCOMPARE(qelctl({"backups", "restore", failedName}).status, 64); // no port

    // Restore: the decoder as it was before the failed Send.
    const Run restored = qelctl({"backups", "restore", failedName.chopped(4), "--port", decoder.path});
    QCOMPARE(restored.status, 0);
    const QString after = home.filePath("after.qel");
    QCOMPARE(qelctl({"get", "--port", decoder.path, "--code", "1357", "-o", after}).status, 0);
    QFile a(after), b(before);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());

    const Run history = qelctl({"history", "--json"});
    QCOMPARE(history.status, 0);
    const QJsonArray lines = QJsonDocument::fromJson(history.out).array();
    QStringList seen;
    for (const QJsonValue &v : lines)
        seen << v["operation"].toString() + '|' + v["result"].toString();
    QCOMPARE(seen, (QStringList{"Get Settings & Users|Success", "Get Settings & Users|Success",
                                "Send Settings & Users|Programming Error", "Send Settings & Users|Success",
                                "Restore " + failedName + "|Success", "Get Settings & Users|Success"}));
    QCOMPARE(lines[2]["users"].toInt(), 500);
    QCOMPARE(lines[2]["backup"].toString(), failedName);
    QVERIFY(!qelctl({"history"}).out.contains("1357"));

    // Three backups now; prune keeps the newest.
    QCOMPARE(QJsonDocument::fromJson(qelctl({"backups", "list", "--json"}).out).array().size(), 3);
    QCOMPARE(qelctl({"backups", "prune"}).status, 64);
    const Run pruned = qelctl({"backups", "prune", "--keep", "1"});
    QCOMPARE(pruned.status, 0);
    QCOMPARE(pruned.out.count('\n'), 2);
    const QJsonArray left = QJsonDocument::fromJson(qelctl({"backups", "list", "--json"}).out).array();
    QCOMPARE(left.size(), 1);
    QVERIFY(left[0]["name"].toString() != failedName);
}

QTEST_GUILESS_MAIN(TestBackupsCli)
#include "tst_backups_cli.moc"
