// The history file and the backups list as plain files: CSV that survives odd ports and
// titles, the 10,000-line cap, privacy, how a Send's end is worded, the list read from the
// records beside the backups (and from old backups without one), names that must stay inside
// the folder, and the time to list a full folder.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <sys/stat.h>

#include "comm/GetSend.h"
#include "files/CheckedFile.h"
#include "safety/Backup.h"
#include "safety/BackupList.h"
#include "safety/History.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// Binary mode hands back the bytes as stored, so line ends can be counted exactly. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever p held. The folder must already exist, and a failed write is not reported
// here; it shows up in the checks that follow.
void writeFile(const fs::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Only Users depends on n, so n serves as the identity of an entry: tests find out which lines
// survived by looking at Users or by comparing with entry(n) again. Settings and Backup keep their
// defaults.
HistoryEntry entry(int n)
{
    HistoryEntry e;
    e.Date = "2026-12-18";
    e.Time = "08:00:00";
    e.Operation = "Get Settings & Users";
    e.Port = "/dev/ttyUSB0";
    e.Decoder = "QEL2 Series 3";
    e.Users = n;
    e.Result = "Success";
    return e;
}

// A backup file as a Send leaves it: settings lines, then users with codes in the first n slots.
std::string backupBytes(int users)
{
    std::string s = "[QEL SETTINGS FILES]\n\nDecoderType = 5\nManagementCode = 2468\n";
    // All 800 slots are written, used or not, so a reader has to look at the code to count users.
    // backupBytes(5) gives "User004 = 70004, 1, 0" and then "User005 = , 1, 0" with an empty code.
    for (int i = 0; i < 800; ++i) {
        char line[64];
        // The temporary string behind c_str() lives until the end of this full expression, so the
        // pointer is still valid while snprintf copies from it. The longest line is 22 characters,
        // well inside the buffer.
        std::snprintf(line, sizeof line, "User%03d = %s, 1, 0\n", i, i < users ? std::to_string(70000 + i).c_str() : "");
        s += line;
    }
    return s;
}

} // namespace

// Qt Test runs the slots in the order declared, and a slot with a _data partner once for each row
// of it. Tests that touch the disk make their own temporary folder, so none depends on files left
// by another.
class TestHistoryCore : public QObject {
    Q_OBJECT
private slots:
    void linesRoundTrip_data();
    void linesRoundTrip();
    void capKeepsTheNewestLines();
    void fileIsPrivate();
    void appendsAtOnceKeepEveryLine();
    void sendEnd_data();
    void sendEnd();
    void listReadsRecordsAndOldBackups();
    void namesStayInTheFolder_data();
    void namesStayInTheFolder();
    void pruneKeepsTheNewestWithTheirRecords();
    void eightHundredBackupsListQuickly();
};

void TestHistoryCore::linesRoundTrip_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "/dev/ttyUSB0" << "Success";
    // The comma and the quotes are the characters CSV itself uses, so this row comes back intact
    // only if the field is quoted and its inner quotes are escaped.
    QTest::newRow("comma and quote") << "COM3, \"left\"" << "Programming Error";
    // The port puts a line end inside a field, so one entry covers two physical lines; the result
    // adds a comma in another field of the same entry.
    QTest::newRow("line end") << "a\nb" << "Failed: x,y";
    QTest::newRow("utf-8") << QString::fromUtf8("/dev/serial/by-id/usb-RUX_m\u00f6dule") << "Success";
}

void TestHistoryCore::linesRoundTrip()
{
    QFETCH(QString, port);
    QFETCH(QString, result);
    HistoryEntry e = entry(36);
    e.Port = port.toStdString();
    e.Result = result.toStdString();
    // Settings and Backup are filled in as well, so the comparison at the end also covers the
    // fields that entry() leaves at their defaults.
    e.Settings = 4;
    e.Backup = "2026-12-18_08-00-00_QEL2_series3.qel";
    // HistoryLine returns a line without its line end, so it is added here. The plain entry stands
    // before the odd one to show that neither disturbs the other, and the header must not come
    // back as an entry: two lines of data, two entries.
    const std::string bytes = std::string(HistoryHeader) + "\n" + HistoryLine(entry(1)) + "\n" + HistoryLine(e) + "\n";
    const std::vector<HistoryEntry> back = ParseHistory(bytes);
    QCOMPARE(back.size(), std::size_t(2));
    QVERIFY(back[0] == entry(1));
    QVERIFY(back[1] == e);
}

void TestHistoryCore::capKeepsTheNewestLines()
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "history.csv";
    // A file already past the cap (an older copy, or edited by hand).
    std::string old = std::string(HistoryHeader) + "\n";
    for (int i = 0; i < 10050; ++i)
        old += HistoryLine(entry(i)) + "\n";
    writeFile(file, old);
    QCOMPARE(AppendHistory(file, entry(99999)), std::string());
    const std::string bytes = readFile(file);
    // The cap counts the header too, so a full file holds HistoryMaxLines - 1 entries. The cast
    // gives QCOMPARE the same type on both sides.
    QCOMPARE(std::count(bytes.begin(), bytes.end(), '\n'), long(HistoryMaxLines));
    QVERIFY(bytes.rfind(std::string(HistoryHeader) + "\n", 0) == 0);
    const std::vector<HistoryEntry> kept = ParseHistory(bytes);
    QCOMPARE(kept.size(), HistoryMaxLines - 1);
    // With the cap at 10,000 there is room for 9,999 entries: the new one and the last 9,998 of
    // the 10,050 old ones. Entries 0 to 51 are dropped, and the first one kept has Users 52.
    QCOMPARE(kept.front().Users, 10050 - int(HistoryMaxLines - 2)); // the oldest went first
    QCOMPARE(kept.back().Users, 99999);

    // Appending at the cap drops exactly one.
    QCOMPARE(AppendHistory(file, entry(100000)), std::string());
    const std::vector<HistoryEntry> next = ParseHistory(readFile(file));
    QCOMPARE(next.size(), HistoryMaxLines - 1);
    // The entry that was second before this append is now first, so 52 went and 53 leads.
    QCOMPARE(next.front().Users, kept[1].Users);
    QCOMPARE(next.back().Users, 100000);

    // A quoted line end does not count as a line of its own when the oldest are dropped.
    HistoryEntry odd = entry(7);
    odd.Port = "a\nb";
    // A cap of 3 leaves room for the header and two entries: the one with Users 100000 and this
    // one. The file then has four physical lines, so a trim that counted bare line ends would drop
    // an entry too many.
    QCOMPARE(AppendHistory(file, odd, 3), std::string());
    const std::vector<HistoryEntry> three = ParseHistory(readFile(file));
    QCOMPARE(three.size(), std::size_t(2));
    QVERIFY(three.back() == odd);
}

void TestHistoryCore::fileIsPrivate()
{
    QTemporaryDir dir;
    // The "data" folder does not exist yet, so the first append has to create it as well as the
    // file.
    const fs::path file = fs::path(dir.path().toStdString()) / "data" / "history.csv";
    // Under this mask an ordinary new file would come out as 0644, so the 0600 expected below has
    // to be set by the append itself. The mask belongs to the whole process, hence the old value
    // is kept to be put back.
    const mode_t old = ::umask(022);
    QCOMPARE(AppendHistory(file, entry(1)), std::string());
    QCOMPARE(FileMode(file) & 0777, 0600);
    // One left readable by others (copied in by hand) is made private again.
    ::chmod(file.c_str(), 0644);
    QCOMPARE(AppendHistory(file, entry(2)), std::string());
    QCOMPARE(FileMode(file) & 0777, 0600);
    ::umask(old);
    // A full disk is reported, not taken for written.
    FileWriteOptions full;
    // Makes the write fail after 10 bytes, as a disk that fills up partway would.
    full.FailAfterBytes = 10;
    QVERIFY(!AppendHistory(file, entry(3), HistoryMaxLines, full).empty());
    // The two earlier entries are still there after the failed append: a write that breaks off
    // must not cost the history already stored.
    QCOMPARE(ParseHistory(readFile(file)).size(), std::size_t(2));
}

void TestHistoryCore::appendsAtOnceKeepEveryLine()
{
    // Two programs ending a Get or Send at the same moment (the window and a qelctl, or two
    // qelctl runs) each add their line; neither may write over the other's.
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "history.csv";
    constexpr int writers = 6, each = 15;
    // Holds the threads back until all of them exist, so that their appends really overlap instead
    // of running one after another.
    std::atomic<bool> go{false};
    // One slot for each thread, read only after the joins, so no lock is needed. The checks are
    // then made on the test's own thread.
    std::vector<std::string> errors(writers);
    std::vector<std::thread> threads;
    // w is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them. A writer stops at its first error, which keeps
    // that message in its slot.
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < each && errors[w].empty(); ++i)
                errors[w] = AppendHistory(file, entry(w * 100 + i));
        });
    go = true;
    for (std::thread &t : threads)
        t.join();
    for (const std::string &e : errors)
        QVERIFY2(e.empty(), e.c_str());
    const std::vector<HistoryEntry> back = ParseHistory(readFile(file));
    // 6 writers with 15 lines make 90 entries. Together with the search below, which finds 90
    // different ones, this rules out both lost and doubled lines.
    QCOMPARE(back.size(), std::size_t(writers * each));
    // The order in which the writers' lines mix is not fixed, so entries are searched for, not
    // compared by position. The numbers cannot clash since i stays below 100: writer 2's fifth
    // line is 204.
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < each; ++i)
            QVERIFY(std::find(back.begin(), back.end(), entry(w * 100 + i)) != back.end());
}

void TestHistoryCore::sendEnd_data()
{
    // The enums travel through the table as int, which Qt Test can store without registering a
    // type, and are cast back in sendEnd().
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("failedUser");
    QTest::addColumn<bool>("declined");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("title");
    using S = SendReport::Stop;
    QTest::newRow("success") << int(LinkOk) << int(S::None) << -1 << false << "Success" << "Success";
    // The record names the user when one is known, while the title stays general. With -1, meaning
    // no user, the next row expects the record to fall back to "Failed: " and the title.
    QTest::newRow("user write") << int(LinkUserWriteFailed) << int(S::LinkFailed) << 500 << false
                                << "Failed at user 500" << "Programming Error";
    QTest::newRow("setting write") << int(LinkSettingWriteFailed) << int(S::LinkFailed) << -1 << false
                                   << "Failed: Programming Error" << "Programming Error";
    QTest::newRow("verify") << int(LinkOk) << int(S::VerifyFailed) << -1 << false << "Verify failed" << "Verify Error";
    // This row and the next have the same link result and differ only in the stop reason: it
    // changes the title, but the record reads "Cancelled" in both.
    QTest::newRow("interrupted") << int(LinkCancelled) << int(S::Interrupted) << -1 << false << "Cancelled"
                                 << "Send Stopped";
    QTest::newRow("answered cancel") << int(LinkCancelled) << int(S::LinkFailed) << -1 << false << "Cancelled"
                                     << "Cancelled";
    QTest::newRow("declined") << int(LinkCancelled) << int(S::LinkFailed) << -1 << true << "Cancelled" << "Cancelled";
}

void TestHistoryCore::sendEnd()
{
    QFETCH(int, result);
    QFETCH(int, stop);
    QFETCH(int, failedUser);
    QFETCH(bool, declined);
    SendReport r;
    r.Result = static_cast<LinkResult>(result);
    r.Failure = static_cast<SendReport::Stop>(stop);
    r.FailedUser = failedUser;
    // QTEST takes the expected value from the named column of the current row.
    QTEST(QString::fromStdString(SendEndText(r, {}, declined)), "record");
    QTEST(QString::fromStdString(SendResultTitle(r, {}, declined)), "title");
}

void TestHistoryCore::listReadsRecordsAndOldBackups()
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    writeFile(dir / "2026-12-15_08-15-30_QEL2_series3.qel", backupBytes(36));
    // A second backup made within the same second carries a serial at the end of its name. It gets
    // no record, so its 5 users can only come from the file.
    writeFile(dir / "2026-12-15_08-15-30_QEL2_series3_2.qel", backupBytes(5));
    writeFile(dir / "2026-12-16_09-00-00_QEL1_series2.qel", backupBytes(600)); // no record: an older version's
    writeFile(dir / "notes.txt", "not a backup");
    writeFile(dir / "2026-12-17_10-00-00_QEL2_series3.qel.bak", "not a backup");
    BackupRecord rec;
    rec.Send = "Users Only";
    rec.Result = "Failed at user 500";
    rec.Users = 36;
    rec.Port = "/dev/ttyUSB0";
    // The record goes into a file of the same name with .send in place of .qel.
    QCOMPARE(WriteBackupRecord(dir / "2026-12-15_08-15-30_QEL2_series3.qel", rec), std::string());
    QCOMPARE(FileMode(dir / "2026-12-15_08-15-30_QEL2_series3.send") & 0777, 0600);

    const std::vector<BackupListEntry> list = ListBackups(dir);
    QCOMPARE(list.size(), std::size_t(3));
    // Newest first; within one second the later serial first.
    QCOMPARE(list[0].Name, std::string("2026-12-16_09-00-00_QEL1_series2.qel"));
    QCOMPARE(list[1].Name, std::string("2026-12-15_08-15-30_QEL2_series3_2.qel"));
    QCOMPARE(list[2].Name, std::string("2026-12-15_08-15-30_QEL2_series3.qel"));
    // The date and time come from the name: the contents hold none, and the file itself was
    // written only a moment ago.
    QCOMPARE(list[0].Date + " " + list[0].Time, std::string("2026-12-16 09:00:00"));
    QCOMPARE(DecoderText(list[0].DecoderType, list[0].DecoderSeries), std::string("QEL1 Series 2"));
    QCOMPARE(list[0].Users, 600); // counted from the file
    QCOMPARE(BackupSendText(list[0]), std::string("not recorded"));
    QCOMPARE(BackupResultText(list[0]), std::string("not recorded"));
    QCOMPARE(list[1].Users, 5);
    QCOMPARE(list[2].Users, 36);
    QCOMPARE(BackupSendText(list[2]), std::string("Users Only"));
    QCOMPARE(BackupResultText(list[2]), std::string("Failed at user 500"));
    QCOMPARE(list[2].Record.Port, std::string("/dev/ttyUSB0"));
}

void TestHistoryCore::namesStayInTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("name") << "2026-12-15_08-15-30_QEL2_series3.qel" << true;
    QTest::newRow("without .qel") << "2026-12-15_08-15-30_QEL2_series3" << true;
    // A file of this name really is there in the parent folder, so the refusal is due to the path
    // and not to a missing file.
    QTest::newRow("parent") << "../2026-12-15_08-15-30_QEL2_series3.qel" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // This file exists in the folder, but its name is not that of a backup.
    QTest::newRow("other file") << "notes.txt" << false;
    QTest::newRow("missing") << "2026-12-15_08-15-31_QEL2_series3.qel" << false;
    // The name has the right form, but it is a symbolic link to a file outside the folder, so
    // checking the name alone would not be enough.
    QTest::newRow("link") << "2026-12-15_08-15-32_QEL2_series3.qel" << false;
    QTest::newRow("empty") << "" << false;
}

void TestHistoryCore::namesStayInTheFolder()
{
    QTemporaryDir tmp;
    // The folder sits one level down so that its parent, too, is inside the temporary folder and
    // can hold the file for the "parent" row.
    const fs::path dir = fs::path(tmp.path().toStdString()) / "backups";
    fs::create_directories(dir);
    writeFile(dir / "2026-12-15_08-15-30_QEL2_series3.qel", backupBytes(1));
    writeFile(fs::path(tmp.path().toStdString()) / "2026-12-15_08-15-30_QEL2_series3.qel", backupBytes(1));
    writeFile(dir / "notes.txt", "x");
    fs::create_symlink("/etc/passwd", dir / "2026-12-15_08-15-32_QEL2_series3.qel");
    QFETCH(QString, name);
    const fs::path p = ResolveBackupName(dir, name.toStdString());
    QFETCH(bool, found);
    // An empty path is how ResolveBackupName refuses a name.
    QCOMPARE(!p.empty(), found);
    if (found)
        QCOMPARE(p.parent_path(), dir);
    else
        QVERIFY(!RemoveBackup(dir, name.toStdString()).empty());
}

void TestHistoryCore::pruneKeepsTheNewestWithTheirRecords()
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 5; ++i) {
        const fs::path p = dir / ("2026-12-1" + std::to_string(i) + "_08-00-00_QEL2_series3.qel");
        writeFile(p, backupBytes(i));
        // Gives the files ages from 10 hours down to 6, so that modification times and the dates
        // in the names agree on which is newest.
        fs::last_write_time(p, now - std::chrono::hours(10 - i));
        QCOMPARE(WriteBackupRecord(p, BackupRecord{"Users Only", "Success", i, ""}), std::string());
    }
    writeFile(dir / "notes.txt", "kept");
    // Of the days 10 to 14 the newest two, 14 and 13, stay; the returned list holds the three
    // removed.
    const std::vector<std::string> removed = PruneBackups(dir, 2);
    QCOMPARE(removed.size(), std::size_t(3));
    const std::vector<BackupListEntry> left = ListBackups(dir);
    QCOMPARE(left.size(), std::size_t(2));
    QCOMPARE(left[0].Name, std::string("2026-12-14_08-00-00_QEL2_series3.qel"));
    QCOMPARE(left[1].Name, std::string("2026-12-13_08-00-00_QEL2_series3.qel"));
    // The record goes together with its backup, while those of the backups kept and the unrelated
    // notes.txt stay.
    QVERIFY(!fs::exists(dir / "2026-12-10_08-00-00_QEL2_series3.send"));
    QVERIFY(fs::exists(dir / "2026-12-13_08-00-00_QEL2_series3.send"));
    QVERIFY(fs::exists(dir / "notes.txt"));
}

void TestHistoryCore::eightHundredBackupsListQuickly()
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const std::string bytes = backupBytes(800);
    for (int i = 0; i < 800; ++i) {
        char name[64];
        // The names must all differ, or files would overwrite one another and the count would fall
        // short. A month takes 200 backups, a day 8 in a row, and those 8 have different hours: i
        // = 250 gives 2026-02-07_10-10-00.
        std::snprintf(name, sizeof name, "2026-%02d-%02d_%02d-%02d-00_QEL2_series3.qel", 1 + i / 200, 1 + (i / 8) % 25,
                      i % 24, i % 60);
        const fs::path p = dir / name;
        writeFile(p, bytes);
        QCOMPARE(WriteBackupRecord(p, BackupRecord{"Settings & Users", "Success", 800, "/dev/ttyUSB0"}), std::string());
    }
    QElapsedTimer t;
    // Started only now, so that writing the 1,600 files is not part of the measured time.
    t.start();
    const std::vector<BackupListEntry> list = ListBackups(dir);
    const qint64 ms = t.elapsed();
    qInfo("800 backups listed in %lld ms", ms);
    QCOMPARE(list.size(), std::size_t(800));
    QCOMPARE(list.front().Users, 800);
    QVERIFY2(ms < 200, qPrintable(QString::number(ms)));

    // Backups of an earlier version have no record: each is read to count its users.
    for (const BackupListEntry &e : list)
        fs::remove(dir / BackupRecordName(e.Name));
    // Restarted after the records are gone, so that deleting them is not counted either.
    t.restart();
    const std::vector<BackupListEntry> old = ListBackups(dir);
    const qint64 oldMs = t.elapsed();
    qInfo("800 backups without records listed in %lld ms", oldMs);
    QCOMPARE(old.size(), std::size_t(800));
    QCOMPARE(old.back().Users, 800);
    // Slower (every file read whole), and more so under the sanitizers: bounded loosely.
    QVERIFY2(oldMs < 1000, qPrintable(QString::number(oldMs)));
}

// Supplies a main() with a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHistoryCore)
#include "tst_history_core.moc"
