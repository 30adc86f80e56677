// The one writer every file goes through, and the backups folder on top of it: modes under
// any umask, outputs that are not regular files, failures part-way, exclusive backup names,
// pruning by time, and the process-wide protections (no core dump, no report left behind).
#include <QtTest>

#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "safety/BackupFolder.h"
#include "files/CheckedFile.h"
#include "files/FileWriter.h"
#include "files/SettingsFile.h"
#include "print/PrintPreferences.h"
#include "print/ReportPainter.h"

using namespace qel;
namespace fs = std::filesystem;

using WriteFn = std::function<bool(const QString &path)>;
Q_DECLARE_METATYPE(WriteFn)

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString &path, const QByteArray &bytes, int mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

FileContent text(const std::string &bytes)
{
    return [bytes](ByteSink &sink) { return sink.Write(bytes) == bytes.size(); };
}

SettingsModel demoModel()
{
    SettingsModel m = SettingsModel::Start();
    m.Settings.ManagementCode = "2468";
    for (int u = 0; u < 40; ++u)
        m.Users[u] = {std::to_string(4000 + u), 1, 0};
    return m;
}

std::string settingsBytes()
{
    const SettingsModel m = demoModel();
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return sink.Bytes;
}

int runQelctl(const QStringList &args, QByteArray *err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(QELCTL), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// The umask for the life of one test row; the old one comes back after.
struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

// A tmpfs of a few KiB mounted on a folder, for a real full disk. Only root may mount.
struct SmallDisk {
    QString path;
    bool mounted = false;
    explicit SmallDisk(const QString &where) : path(where)
    {
        if (!where.isEmpty())
            QDir().mkpath(where);
        mounted = ::getuid() == 0 &&
                  ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    // Fills the disk but for about `room` bytes.
    void Fill(qint64 room)
    {
        QFile filler(path + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size() && filler.flush())
            ;
        filler.close();
        filler.resize(qMax<qint64>(0, filler.size() - room));
    }
};

} // namespace

class TestCheckedFile : public QObject {
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void specialOutputs();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void backupFailsWhole_data();
    void backupFailsWhole();
    void backupNamesAreTakenExclusively();
    void foldersMadeAtOnceByManySenders();
    void pruningGoesByWhenWritten();
    void coreDumpsAreOff();
    void printRemovesItsReportWhenStopped();

private:
    QTemporaryDir dir;
};

void TestCheckedFile::modes_data()
{
    QTest::addColumn<int>("umaskValue");
    QTest::addColumn<WriteFn>("write");
    QTest::addColumn<bool>("replaces"); // false: every write makes a new file (backups)

    const WriteFn windowSettings = [](const QString &path) { return WriteFileSafely(path, text(settingsBytes())).Ok(); };
    const WriteFn windowPdf = [](const QString &path) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        const SettingsModel m = demoModel();
        ReportJob job;
        job.input.options = {true, true, false};
        job.input.settings = ShownSettingsTextOf(m);
        job.input.users = &m.Users;
        job.margins = {10, 10, 10, 10};
        job.font = ReportFont(PrintPreferences{});
        return PrintReport(printer, job) == PrintOutcome::Printed;
    };
    const WriteFn qelctlExport = [this](const QString &path) {
        const QString in = dir.filePath("in-export.qel");
        WriteFileSafely(in, text(settingsBytes()));
        return runQelctl({"export", in, "-o", path}) == 0;
    };
    const WriteFn qelctlPrint = [this](const QString &path) {
        const QString in = dir.filePath("in-print.qel");
        WriteFileSafely(in, text(settingsBytes()));
        return runQelctl({"print", in, "-o", path}) == 0;
    };
    for (int mask : {022, 077, 0}) {
        QTest::addRow("umask %03o: settings or log from the window", mask) << mask << windowSettings << true;
        QTest::addRow("umask %03o: PDF from the window", mask) << mask << windowPdf << true;
        QTest::addRow("umask %03o: CSV from qelctl", mask) << mask << qelctlExport << true;
        QTest::addRow("umask %03o: PDF from qelctl", mask) << mask << qelctlPrint << true;
    }
}

void TestCheckedFile::modes()
{
    QFETCH(int, umaskValue);
    QFETCH(WriteFn, write);
    const Umask mask(mode_t(umaskValue & 0777));
    const QString path = dir.filePath(QString("out-%1").arg(QTest::currentDataTag()).replace(' ', '_').remove(':'));
    QFile::remove(path);
    QVERIFY(write(path));
    QCOMPARE(QString::number(modeOf(path), 8), QString("600")); // new: the owner's only

    // Replaced, a file keeps the mode it was given, shared on purpose or not.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QVERIFY(write(path));
    QCOMPARE(QString::number(modeOf(path), 8), QString("640"));
    // Nothing else left in the folder: no temporary file beside it.
    for (const QString &n : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!n.startsWith('.'), qPrintable(n));
}

void TestCheckedFile::specialOutputs()
{
    const std::string bytes = settingsBytes();
    // A FIFO is written where it is (by the window's writer and by qelctl), never replaced.
    for (bool viaQelctl : {false, true}) {
        const QString fifo = dir.filePath(viaQelctl ? "pipe-cli" : "pipe-window");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QByteArray received;
        std::thread reader([&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
            char buf[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                received.append(buf, n);
            ::close(fd);
        });
        bool ok;
        if (viaQelctl) {
            const QString in = dir.filePath("in-fifo.qel");
            WriteFileSafely(in, text(bytes));
            ok = runQelctl({"export", in, "-o", fifo}) == 0;
        } else {
            ok = WriteFileSafely(fifo, text(bytes)).Ok();
        }
        reader.join();
        QVERIFY(ok);
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        QVERIFY(!received.isEmpty());
        if (!viaQelctl)
            QCOMPARE(received, QByteArray::fromStdString(bytes));
    }

    // A link to a regular file: the file it points to is replaced, the link stays a link.
    const QString target = dir.filePath("target.qel"), link = dir.filePath("link.qel");
    writeRaw(target, "old", 0644);
    QVERIFY(QFile::link(target, link));
    QVERIFY(WriteFileSafely(link, text(bytes)).Ok());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray::fromStdString(bytes));
    QCOMPARE(modeOf(target), 0644);

    // A link to a name that does not exist yet makes that file.
    const QString dangling = dir.filePath("dangling.qel"), made = dir.filePath("made-through-link.qel");
    QVERIFY(QFile::link(made, dangling));
    QVERIFY(WriteFileSafely(dangling, text(bytes)).Ok());
    QVERIFY(QFileInfo(dangling).isSymLink());
    QCOMPARE(readAll(made), QByteArray::fromStdString(bytes));
    QCOMPARE(modeOf(made), 0600);

    // A link to a device: the device stays what it is.
    const QString toNull = dir.filePath("null-link");
    QVERIFY(QFile::link("/dev/null", toNull));
    QVERIFY(WriteFileSafely(toNull, text(bytes)).Ok());
    struct stat st {};
    QVERIFY(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
    QVERIFY(QFileInfo(toNull).isSymLink());

    // A folder is refused and stays a folder.
    const FileWriteOutcome folder = WriteFileSafely(dir.path(), text(bytes));
    QCOMPARE(folder.Result, FileWriteResult::NotOpened);
    QCOMPARE(QString::fromStdString(folder.Error), QString("it is a folder"));
}

void TestCheckedFile::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("realDisk");
    QTest::newRow("write failure injected") << false;
    QTest::newRow("full tmpfs") << true;
}

void TestCheckedFile::failedWriteKeepsTheOldFile()
{
    QFETCH(bool, realDisk);
    const QString folder = dir.filePath(realDisk ? "disk" : "injected");
    SmallDisk disk(folder);
    if (realDisk && !disk.mounted)
        QSKIP("a full disk needs a tmpfs, which only root can mount");
    const QString path = folder + "/site.qel";
    writeRaw(path, "the old file, whole", 0640);
    FileWriteOptions options;
    if (realDisk)
        disk.Fill(1024);
    else
        options.FailAfterBytes = 1000;
    const FileWriteOutcome r = WriteFileSafely(path, text(settingsBytes()), options);
    QCOMPARE(r.Result, FileWriteResult::WriteFailed);
    QCOMPARE(QString::fromStdString(r.Error), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(readAll(path), QByteArray("the old file, whole"));
    QCOMPARE(modeOf(path), 0640);
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll("filler");
    QCOMPARE(left, QStringList{"site.qel"});
}

void TestCheckedFile::backupFailsWhole_data()
{
    QTest::addColumn<int>("how"); // 0 injected, 1 full tmpfs, 2 a file where the folder goes
    QTest::newRow("write failure injected") << 0;
    QTest::newRow("full tmpfs") << 1;
    QTest::newRow("folder replaced by a file") << 2;
}

void TestCheckedFile::backupFailsWhole()
{
    QFETCH(int, how);
    const QString base = dir.filePath(QString("fail-%1").arg(how));
    SmallDisk disk(how == 1 ? base : QString());
    if (how == 1 && !disk.mounted)
        QSKIP("a full disk needs a tmpfs, which only root can mount");
    QDir().mkpath(base);
    const QString folder = base + "/backups";
    BackupFolder store(folder);
    if (how == 0)
        store.WriteOptions.FailAfterBytes = 4096;
    if (how == 1) {
        QVERIFY(QDir().mkpath(folder));
        disk.Fill(4096);
    }
    if (how == 2)
        writeRaw(folder, "not a folder", 0600);
    std::string name;
    QVERIFY(!store.Save(settingsBytes(), 1, 2, name));
    const QString problem = QString::fromStdString(store.Problem());
    QVERIFY2(problem == (how == 2 ? QString("not a folder") : QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(problem));
    if (how != 2)
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
    else
        QCOMPARE(readAll(folder), QByteArray("not a folder"));
    // What the Send shows names the file and the reason.
    const QString shown = QString::fromStdString(BackupNotSavedText(name, store.Problem()));
    QVERIFY(shown.contains(problem));
    QVERIFY(shown.endsWith("Nothing was sent to the QEL."));
}

void TestCheckedFile::backupNamesAreTakenExclusively()
{
    const Umask mask(022);
    const QString base = dir.filePath("excl/data/app");
    const QString folder = base + "/backups";
    BackupFolder store(folder);
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 15;
    store.Now = [when] { return when; };
    std::string first, second;
    QVERIFY(store.Save("one", 1, 2, first));
    // A file another Send just made under the next name is never replaced either.
    const QString taken = folder + "/2026-12-15_00-00-00_QEL2_series3_2.qel";
    writeRaw(taken, "someone else's", 0600);
    QVERIFY(store.Save("two", 1, 2, second));
    QCOMPARE(QFileInfo(QString::fromStdString(first)).fileName(), QString("2026-12-15_00-00-00_QEL2_series3.qel"));
    QCOMPARE(QFileInfo(QString::fromStdString(second)).fileName(), QString("2026-12-15_00-00-00_QEL2_series3_3.qel"));
    QCOMPARE(readAll(QString::fromStdString(first)), QByteArray("one"));
    QCOMPARE(readAll(QString::fromStdString(second)), QByteArray("two"));
    QCOMPARE(readAll(taken), QByteArray("someone else's"));
    // Private whatever the umask: the files, the folder and the folders made above it.
    QCOMPARE(modeOf(QString::fromStdString(first)), 0600);
    for (const QString &d : {folder, base, dir.filePath("excl/data"), dir.filePath("excl")})
        QVERIFY2(modeOf(d) == 0700, qPrintable(d));
}

void TestCheckedFile::foldersMadeAtOnceByManySenders()
{
    // Two programs sending at the same time both make the backups folder; the one that
    // loses the race must find the other's folder, not call it "not a folder".
    for (int round = 0; round < 300; ++round) {
        const std::filesystem::path target = dir.filePath(QString("race%1/a/b/backups").arg(round)).toStdString();
        std::vector<std::string> why(6);
        std::vector<std::thread> makers;
        std::atomic<bool> go{false};
        for (std::size_t i = 0; i < why.size(); ++i)
            makers.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                why[i] = MakePrivateFolders(target);
            });
        go = true;
        for (std::thread &t : makers)
            t.join();
        for (const std::string &w : why)
            QVERIFY2(w.empty(), w.c_str());
    }
    // A file in the way is still refused.
    writeRaw(dir.filePath("plainfile"), "x", 0600);
    QCOMPARE(MakePrivateFolders(dir.filePath("plainfile").toStdString()), std::string("not a folder"));
    QCOMPARE(MakePrivateFolders(dir.filePath("plainfile/sub").toStdString()), std::string("not a folder"));
}

void TestCheckedFile::pruningGoesByWhenWritten()
{
    const QString folder = dir.filePath("prune/backups");
    QVERIFY(QDir().mkpath(folder));
    // 201 backups named 2099 (a clock set ahead once) but written long ago, oldest first.
    const time_t longAgo = 1500000000;
    for (int i = 0; i < 201; ++i) {
        const QString name = QString("%1/2099-01-01_%2-%3-00_QEL2_series3.qel").arg(folder).arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        writeRaw(name, "old", 0644); // as an earlier version left them
        const utimbuf t{longAgo + i, longAgo + i};
        QCOMPARE(::utime(QFile::encodeName(name).constData(), &t), 0);
    }
    writeRaw(folder + "/notes.txt", "mine", 0644);
    writeRaw(folder + "/2099-01-01_00-00-00_QEL2_series3.qel.bak", "mine too", 0644);
    BackupFolder store(folder);
    std::string name;
    QVERIFY(store.Save(settingsBytes(), 1, 2, name));
    QVERIFY(QFileInfo::exists(QString::fromStdString(name)));
    const QStringList backups = QDir(folder).entryList({"*.qel"}, QDir::Files);
    QCOMPARE(backups.size(), 200);
    // The two written first are gone; the rest stay, now private.
    QVERIFY(!backups.contains("2099-01-01_00-00-00_QEL2_series3.qel"));
    QVERIFY(!backups.contains("2099-01-01_00-01-00_QEL2_series3.qel"));
    QVERIFY(backups.contains("2099-01-01_00-02-00_QEL2_series3.qel"));
    QCOMPARE(modeOf(folder + "/2099-01-01_00-02-00_QEL2_series3.qel"), 0600);
    QCOMPARE(readAll(folder + "/notes.txt"), QByteArray("mine"));
    QCOMPARE(readAll(folder + "/2099-01-01_00-00-00_QEL2_series3.qel.bak"), QByteArray("mine too"));
}

void TestCheckedFile::coreDumpsAreOff()
{
    QProcess sim;
    sim.start(QStringLiteral(QELCTL), {"simulate"});
    QVERIFY(sim.waitForStarted(5000) && sim.waitForReadyRead(10000));
    QFile limits(QString("/proc/%1/limits").arg(sim.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray &l : limits.readAll().split('\n'))
        if (l.startsWith("Max core file size"))
            line = l.simplified();
    QCOMPARE(line, QByteArray("Max core file size 0 0 bytes"));
    sim.terminate();
    sim.waitForFinished(5000);
}

void TestCheckedFile::printRemovesItsReportWhenStopped()
{
    // A big report, stopped as soon as its scratch folder appears; tried until the signal
    // lands while the report is being made.
    SettingsModel m = SettingsModel::Start();
    m.Settings.DecoderType = 1;
    m.RunTypeRule();
    for (int u = 0; u < MaxUsers; ++u)
        m.Users[u] = {std::to_string(100000 + u), 1, 2};
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    const QString in = dir.filePath("big.qel");
    QVERIFY(WriteFileSafely(in, text(sink.Bytes)).Ok());
    int caught = 0;
    for (int attempt = 0; attempt < 20 && caught < 2; ++attempt) {
        const QString tmp = dir.filePath(QString("tmp-%1").arg(attempt));
        QVERIFY(QDir().mkpath(tmp));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QELCTL), {"print", in, "--blank-codes", "-o", dir.filePath("big.pdf")});
        QVERIFY(p.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        const auto scratchMade = [&] {
            return !QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(QRegularExpression("^(?!runtime-)")).isEmpty();
        };
        while (!scratchMade() && p.state() == QProcess::Running && t.elapsed() < 20000)
            QThread::usleep(200);
        ::kill(pid_t(p.processId()), attempt % 2 ? SIGHUP : SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        if (p.exitStatus() == QProcess::CrashExit)
            ++caught;
        // Qt's own runtime folder (made when XDG_RUNTIME_DIR is unset) holds no report.
        QStringList left = QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left = left.filter(QRegularExpression("^(?!runtime-)"));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }
    if (!caught)
        QSKIP("qelctl print finished each time before the signal came");
}

QTEST_MAIN(TestCheckedFile)
#include "tst_checkedfile.moc"
