// What "./dev run" starts with: the demo site served by `qelctl simulate --settings`, and the
// small settings file the window opens so that its first Get logs in.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include "comm/QelctlSimulator.h"
#include "files/SettingsFile.h"

namespace {

const QString DemoSite = QStringLiteral(QEL_SOURCE_DIR "/data/demo/demo-site.qel");
const QString FirstRun = QStringLiteral(QEL_SOURCE_DIR "/data/demo/first-run.qel");

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qel::SettingsModel Load(const QString &path)
{
    qel::SettingsModel m = qel::SettingsModel::Start();
    const QByteArray b = ReadBytes(path);
    if (!qel::ReadSettingsFile(std::string_view(b.constData(), static_cast<std::size_t>(b.size())), m))
        qWarning("not a settings file: %s", qPrintable(path));
    return m;
}

// `qelctl simulate`, unpaced, on a pseudo-terminal for as long as the object lives.
struct Simulator : qeltest::QelctlSimulator {
    explicit Simulator(const QStringList &args) : QelctlSimulator(QStringList{"--unpaced"} + args) {}
};

int Get(const QString &port, const QString &code, const QString &out, QString *err = nullptr)
{
    QProcess get;
    get.start(QStringLiteral(QELCTL), {"get", "--port", port, "--code", code, "-o", out});
    if (!get.waitForFinished(60000))
        return -1;
    if (err)
        *err = QString::fromLocal8Bit(get.readAllStandardError());
    return get.exitCode();
}

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    // A site worth looking at: two doors, a few dozen users, every output mode in use.
    void demoSiteIsRealistic()
    {
        const qel::SettingsModel site = Load(DemoSite);
        QCOMPARE(site.Settings.DecoderType, 1); // QEL2
        QVERIFY(!site.Settings.ManagementCode.empty());
        int users = 0;
        QSet<int> modes1, modes2;
        for (int i = 0; i < site.Users.ActiveUserCount; ++i) {
            if (site.Users[i].code.empty())
                continue;
            ++users;
            modes1 << site.Users[i].output1;
            modes2 << site.Users[i].output2;
        }
        QVERIFY2(users >= 24 && users <= 60, qPrintable(QString::number(users)));
        QCOMPARE(modes1, (QSet<int>{0, 1, 2}));
        QCOMPARE(modes2, (QSet<int>{0, 1, 2}));
        // Both doors are set up, and not alike.
        QVERIFY(!(site.Settings.OP[0] == site.Settings.OP[1]));
    }

    // The window opens with the site's type and management code and nothing else.
    void windowStartsWithTheCode()
    {
        const qel::SettingsModel start = Load(FirstRun);
        const qel::SettingsModel site = Load(DemoSite);
        QCOMPARE(start.Settings.ManagementCode, site.Settings.ManagementCode);
        QCOMPARE(start.Settings.DecoderType, site.Settings.DecoderType);
        QCOMPARE(start.Settings.DecoderSeries, site.Settings.DecoderSeries);
        for (int i = 0; i < qel::MaxUsers; ++i)
            QVERIFY(start.Users[i].code.empty());
    }

    // What the simulator serves is the file: a Get with the window's code reads it back
    // byte for byte; another code is refused.
    void simulatorServesTheSite()
    {
        Simulator sim({"--settings", DemoSite});
        QVERIFY(!sim.path.isEmpty());
        QTemporaryDir dir;
        const QString got = dir.filePath(QStringLiteral("got.qel"));
        QString err;
        QCOMPARE(Get(sim.path, QString::fromStdString(Load(FirstRun).Settings.ManagementCode), got, &err), 0);
        QCOMPARE(ReadBytes(got), ReadBytes(DemoSite));
        QVERIFY(Get(sim.path, QStringLiteral("1111"), dir.filePath(QStringLiteral("refused.qel")), &err) != 0);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("refused.qel"))));
    }

    // Options beside --settings change the site; a file that is not a settings file is refused.
    void settingsOptionEdges()
    {
        {
            Simulator sim({"--settings", DemoSite, "--code", "1357"});
            QVERIFY(!sim.path.isEmpty());
            QTemporaryDir dir;
            const QString got = dir.filePath(QStringLiteral("got.qel"));
            QCOMPARE(Get(sim.path, QStringLiteral("1357"), got), 0);
            const qel::SettingsModel m = Load(got);
            QCOMPARE(m.Settings.ManagementCode, std::string("1357"));
            QCOMPARE(m.Users[1].code, Load(DemoSite).Users[1].code);
        }
        QTemporaryDir dir;
        const QString bogus = dir.filePath(QStringLiteral("bogus.qel"));
        QFile f(bogus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("DecoderType = 5\n");
        f.close();
        // Not a settings file 65, cannot be read 66, as for every input.
        for (const auto &[file, status] : {std::pair{bogus, 65}, std::pair{dir.filePath(QStringLiteral("missing.qel")), 66}}) {
            QProcess p;
            p.start(QStringLiteral(QELCTL), {"simulate", "--settings", file});
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(p.exitCode(), status);
            QVERIFY2(p.readAllStandardError().contains(QFileInfo(file).fileName().toLocal8Bit()), qPrintable(file));
        }
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
