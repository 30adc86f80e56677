// The File menu in the window: save, load and export through the dialogs, the overwrite
// question, the remembered names, failed writes, and the settings file given at start.
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <thread>
#include <memory>

#include "app/AppTexts.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/Codec.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#endif

using namespace qel;

namespace {

// Answers every message with the next of the given buttons (1 when none is left) and keeps
// what was shown.
struct Messages {
    QStringList titles, texts;
    // Button numbers, used up in order. With {2} the first message gets button 2 and the next one
    // button 1, so a test that queues nothing says Yes to an overwrite question.
    QList<int> answers;

    Messages()
    {
        SetMessageDialogResponder([this](TMessageForm &f) {
            titles << f.windowTitle();
            texts << f.memo()->text();
            f.button(answers.isEmpty() ? 1 : answers.takeFirst())->click();
        });
    }
    // The responder captures this, so it has to be withdrawn before the object goes; a later
    // message would otherwise call into a destroyed one.
    ~Messages() { SetMessageDialogResponder({}); }
};

// Stands in for the file dialogs: hands out the queued names ("" = cancelled) and keeps
// what it was asked.
struct Dialogs {
    // A request is noted before a name is taken, so cancelled dialogs count here as well.
    QList<FileDialogRequest> requests;
    QStringList names;

    void attach(MainWindow &w)
    {
        // The chooser keeps a pointer to this object, so commands may be triggered only while both
        // the window and the Dialogs are alive.
        w.Files->SetFileNameChooser([this](const FileDialogRequest &r) {
            requests << r;
            return names.isEmpty() ? QString() : names.takeFirst();
        });
    }
};

// A missing file reads as empty, so tests that care about absence ask QFile::exists() instead.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check in here is recorded but returns from this helper only; the calling test goes on.
// The file is closed on return, so its bytes are on disk for whatever reads it next.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray fixture(const char *name)
{
    return readFile(QStringLiteral(QEL_FIXTURES "/") + QLatin1String(name));
}

// A window state far from the defaults: QEL2 series 3, every setting moved, codes spread
// over all 800 slots.
void fillWindow(MainWindow &w)
{
    DecoderSettings s;
    s.DecoderType = 1;
    s.DecoderSeries = 2;
    w.DecoderType->setCurrentIndex(1);
    w.DecoderSeries->setCurrentIndex(2);
    // The settings are written twice. This first write carries just the type and series, and the
    // change handler then fits the lists to them. The values that need those lists follow in the
    // second write.
    w.Settings->Write(s);
    w.Settings->DecoderTypeSeriesChange(w.DecoderType);
    s.ManagementCode = "97531";
    s.DefaultCodeMode = 6;
    s.MomentaryCodesCancelToggle = 1;
    s.DTAInputtoDoorControl = 2;
    // The values are positional, so their meaning hangs on the order of the fields in the struct.
    // The 3 in the second line is the TwoCodesMode that saveThenLoadGivesTheSameWindow() checks.
    s.OP[0] = {0, 3, 1, 42, 1, 1234, 0, 1, 2, 9};
    s.OP[1] = {1, 2, 1, 255, 0, 0, 1, 1, 3, 1};
    w.Settings->Write(s);
    // Slots 0, 3, 6 and so on get distinct codes: slot 3 holds 121 and slot 6 holds 142. The slots
    // between are left alone, so a round trip covers filled and unfilled slots alike.
    for (int u = 0; u < MaxUsers; u += 3)
        w.Users[u] = {std::to_string(100 + 7 * u), static_cast<std::uint8_t>(u % 3),
                      static_cast<std::uint8_t>((u / 3) % 3)};
}

// Chooses type, series and compatibility one after the other, as a user does.
void choose(MainWindow &w, int type, int series, int compatibility)
{
    // The handler is called by hand after each index, with the box that changed. The series is
    // thus picked from the lists the type left, and the compatibility from those the series left.
    w.DecoderType->setCurrentIndex(type);
    w.Settings->DecoderTypeSeriesChange(w.DecoderType);
    w.DecoderSeries->setCurrentIndex(series);
    w.Settings->DecoderTypeSeriesChange(w.DecoderSeries);
    auto *compat = w.findChild<QComboBox *>(QStringLiteral("Series2Compatibility"));
    compat->setCurrentIndex(compatibility);
    w.Settings->DecoderTypeSeriesChange(compat);
}

} // namespace

// Each test builds real MainWindow objects, puts Messages and usually Dialogs in place of the
// user, runs a File command and compares the widgets, the user table and the bytes on disk. The
// message responder is installed by a free function and not per window, so a Messages object hears
// every window the test creates while it lives.
class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    // One window saves and a second one loads. The first is destroyed in between, so the file is
    // the only way the values can travel, and the one Messages object covers both halves.
    void saveThenLoadGivesTheSameWindow()
    {
        QTemporaryDir dir;
        Messages messages;
        DecoderSettings savedSettings;
        UserTable savedUsers;
        {
            MainWindow a;
            fillWindow(a);
            // Copies are taken before the save, because window a is gone when the comparison is
            // made.
            savedSettings = a.Settings->Read();
            savedUsers = a.Users;
            QCOMPARE(savedSettings.OP[1].TwoCodesMode, 3); // the window holds what was put in
            QCOMPARE(savedUsers.ActiveUserCount, 800);
            Dialogs dialogs;
            dialogs.attach(a);
            // The name has no extension; the save is expected to add .qel, which is the path read
            // back below.
            dialogs.names << dir.filePath(QStringLiteral("site"));
            a.SaveSettingsMenuItem->trigger();
            QCOMPARE(dialogs.requests.size(), 1);
            QCOMPARE(dialogs.requests[0].kind, FileDialogRequest::Save);
            QCOMPARE(dialogs.requests[0].filter, FileCommands::SettingsFilter);
        }
        const QString path = dir.filePath(QStringLiteral("site.qel"));
        // The file keeps type and series as a single number: type index 1 with series index 2 is
        // saved as 5, the top of the range 0 to 5.
        QVERIFY(readFile(path).startsWith("[QEL SETTINGS FILES]\n\nDecoderType = 5\n"));

        MainWindow b;
        Dialogs dialogs;
        dialogs.attach(b);
        dialogs.names << path;
        b.LoadSettingsMenuItem->trigger();
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].kind, FileDialogRequest::Open);
        QCOMPARE(dialogs.requests[0].fileName, QString());
        QVERIFY(messages.texts.isEmpty());

        QCOMPARE(b.Settings->Read(), savedSettings);
        QCOMPARE(b.DecoderType->currentIndex(), 1);
        QCOMPARE(b.DecoderSeries->currentIndex(), 2);
        QCOMPARE(b.Users.ActiveUserCount, 800);
        // The loop covers unfilled slots too, so a code that lands in the wrong slot is caught at
        // both places.
        for (int u = 0; u < MaxUsers; ++u)
            QVERIFY2(b.Users[u] == savedUsers[u], qPrintable(QStringLiteral("slot %1").arg(u)));
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<bool>("exportUsers");
        QTest::addColumn<int>("answer");
        // Button 1 of the question is Yes and button 2 is No.
        QTest::newRow("settings, No keeps the file") << false << 2;
        QTest::newRow("settings, Yes replaces it") << false << 1;
        QTest::newRow("export, No keeps the file") << true << 2;
        QTest::newRow("export, Yes replaces it") << true << 1;
    }
    void overwriteQuestion()
    {
        QFETCH(bool, exportUsers);
        QFETCH(int, answer);
        QTemporaryDir dir;
        const QString path = dir.filePath(exportUsers ? QStringLiteral("u.csv") : QStringLiteral("s.qel"));
        writeFile(path, "keep me\n");
        MainWindow w;
        // One filled slot gives the export exactly one data row, so the whole file can be
        // compared.
        w.Users[4] = {"4444", 1, 0};
        Dialogs dialogs;
        dialogs.attach(w);
        dialogs.names << path;
        Messages messages;
        messages.answers << answer;
        (exportUsers ? w.ExportUsersMenuItem : w.SaveSettingsMenuItem)->trigger();

        // Comparing the whole lists also shows that the question came once and that no error
        // followed it.
        QCOMPARE(messages.titles, QStringList{QStringLiteral("Warning")});
        QCOMPARE(messages.texts, QStringList{QStringLiteral("Overwrite existing file?")});
        const QByteArray now = readFile(path);
        // After No the old bytes must still be there. After Yes slot 4 appears as "User 004" with
        // its code in single quotes in the export, whose lines end in CR LF, or as "User004 =
        // 4444, 1, 0" in the settings file.
        if (answer == 2)
            QCOMPARE(now, QByteArray("keep me\n"));
        else if (exportUsers)
            QCOMPARE(now, QByteArray("id,name,details,enabled,groupNames,pins,cards\r\n,User 004,,1,,'4444',\r\n"));
        else
            QVERIFY(now.startsWith("[QEL SETTINGS FILES]\n") && now.contains("\nUser004 = 4444, 1, 0\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind
    }

    void extensionsAndRememberedNames()
    {
        QTemporaryDir dir;
        MainWindow w;
        Dialogs dialogs;
        dialogs.attach(w);
        Messages messages;
        // The upper-case endings do not count as the extension: door.QEL is saved as door.QEL.qel
        // and users.CSV as users.CSV.csv.
        const QString settings = dir.filePath(QStringLiteral("door.QEL"));
        const QString exported = dir.filePath(QStringLiteral("users.CSV"));

        // One answer for each of the five triggers below: two names, then three cancellations.
        dialogs.names << settings << exported << QString() << QString() << QString();
        w.SaveSettingsMenuItem->trigger();
        w.ExportUsersMenuItem->trigger();
        QVERIFY(QFile::exists(settings + ".qel"));
        QVERIFY(QFile::exists(exported + ".csv"));
        // The remembered name is the one actually written, with the added extension, and not the
        // one the dialog returned.
        QCOMPARE(w.Files->SettingsFileName(), settings + ".qel");
        QCOMPARE(w.Files->ExportFileName(), exported + ".csv");

        // Cancelled dialogs start from the remembered names and change nothing.
        w.SaveSettingsMenuItem->trigger();
        w.ExportUsersMenuItem->trigger();
        w.LoadSettingsMenuItem->trigger();
        // The requests stand in trigger order: save, export, save, export, load. Indexes 2 and 3
        // are therefore the second round, where the remembered names must show up.
        QCOMPARE(dialogs.requests.size(), 5);
        QCOMPARE(dialogs.requests[0].fileName, QString());
        QCOMPARE(dialogs.requests[1].fileName, QString());
        QCOMPARE(dialogs.requests[1].filter, FileCommands::ExportFilter);
        QCOMPARE(dialogs.requests[2].fileName, settings + ".qel");
        QCOMPARE(dialogs.requests[3].fileName, exported + ".csv");
        QCOMPARE(dialogs.requests[4].fileName, QString()); // loading never offers it
        QCOMPARE(w.Files->SettingsFileName(), settings + ".qel");
        QVERIFY(messages.texts.isEmpty());

        // A refused overwrite still remembers the name it was about.
        const QString other = dir.filePath(QStringLiteral("other.qel"));
        writeFile(other, "x");
        messages.answers << 2;
        dialogs.names << other;
        w.SaveSettingsMenuItem->trigger();
        QCOMPARE(w.Files->SettingsFileName(), other);
        // The two commands remember separately, so a new settings name leaves the export name
        // alone.
        QCOMPARE(w.Files->ExportFileName(), exported + ".csv");
    }

    void failedWrites_data()
    {
        QTest::addColumn<bool>("exportUsers");
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("message");
        QTest::newRow("settings, no such folder") << false << false << "Error opening file for writing";
        QTest::newRow("export, no such folder") << true << false << "Error opening file for writing";
#ifdef Q_OS_UNIX
        QTest::newRow("settings, disk full") << false << true << "Error writing to settings file";
        QTest::newRow("export, disk full") << true << true << "Error writing to file";
#endif
    }
    void failedWrites()
    {
        QFETCH(bool, exportUsers);
        QFETCH(bool, fullDisk);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString name = exportUsers ? QStringLiteral("u.csv") : QStringLiteral("s.qel");
        // The folder "gone" is never created, so opening fails there. The full-disk rows use a
        // path in the existing folder, where an earlier file is waiting to be overwritten.
        const QString path = fullDisk ? dir.filePath(name) : dir.filePath(QStringLiteral("gone/") + name);
        const QByteArray previous = "the user's previous file\n";
        if (fullDisk)
            writeFile(path, previous);

        MainWindow w;
        // Filling every slot makes both kinds of output larger than the 1 KiB limit, so the write
        // has to run into it.
        for (int u = 0; u < MaxUsers; ++u)
            w.Users[u] = {std::to_string(1000 + u), 1, 1};
        Dialogs dialogs;
        dialogs.attach(w);
        dialogs.names << path;
        Messages messages;
#ifdef Q_OS_UNIX
        // Files of this process may not grow past 1 KiB: the write fails part-way, as on a
        // full disk.
        rlimit saved{};
        // The limit holds for the whole test process. It is lowered after the earlier file and the
        // window are in place, and put back straight after the command, ahead of the checks: a
        // failing check returns at once and would leave the limit on for later tests.
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
        // command can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fullDisk) {
            rlimit small = saved;
            // The soft limit alone is lowered. The hard limit stays, so the old value can be
            // restored without privileges.
            small.rlim_cur = 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
#endif
        (exportUsers ? w.ExportUsersMenuItem : w.SaveSettingsMenuItem)->trigger();
#ifdef Q_OS_UNIX
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
#endif
        // Answered Yes to the overwrite question, then the error.
        QCOMPARE(messages.texts.last(), message);
        QCOMPARE(messages.titles.last(), QStringLiteral("Error"));
        if (fullDisk) {
            QCOMPARE(messages.texts.first(), QStringLiteral("Overwrite existing file?"));
            QCOMPARE(readFile(path), previous);
            // The name stands alone in the folder, so a half-written temporary left behind would
            // show.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
        } else {
            // With no file at the path there is nothing to overwrite, so the error is the only
            // message.
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY(!QFile::exists(path));
        }
    }

    void commandLineFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("file loaded, second argument ignored") << true;
        QTest::newRow("missing file: message, defaults") << false;
    }
    void commandLineFile()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("start.qel"));
        if (exists)
            writeFile(path, fixture("qel2-series2.qel"));
        const QString missing = dir.filePath(QStringLiteral("nothing.qel"));

        // A window started without a file supplies the defaults that the failed start is compared
        // with.
        MainWindow fresh;
        const DecoderSettings defaults = fresh.Settings->Read();
        // This has to exist before the next window: the file is loaded during construction, and a
        // message can appear right there.
        Messages messages;
        // The second name points to a file that does not exist, so an attempt to read it would
        // show up as a message.
        MainWindow w({path, missing});
        if (exists) {
            QVERIFY(messages.texts.isEmpty());
            QCOMPARE(w.Users.ActiveUserCount, 400);
            QCOMPARE(w.Settings->Read().ManagementCode, std::string("2580"));
            QCOMPARE(w.Settings->Read().OP[0].DOTLTime, 9999);
            // Slot 399 is the last of the 400 active ones. Slot 50 has no code but does have
            // output modes, which must be loaded all the same.
            QVERIFY(w.Users[399] == (UserSlot{"123456789", 1, 2}));
            QVERIFY(w.Users[50] == (UserSlot{"", 2, 1}));
            // The management code's wire form and the grid follow what was loaded.
            QVERIFY(w.ManagementCodeBytes == EncodeCode("2580"));
            QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("CodeEdit00"))->text(), QStringLiteral("123"));
        } else {
            // A file that cannot be read is reported under the program's title, whereas failed
            // writes use the title "Error".
            QCOMPARE(messages.titles, QStringList{AppTitle});
            QCOMPARE(messages.texts, QStringList{QStringLiteral("Error opening file '%1' for reading").arg(path)});
            QCOMPARE(w.Settings->Read(), defaults);
            QVERIFY(w.Users == fresh.Users);
        }
    }

    // The compatibility a file sets decides the entry lists and the user count, as choosing it
    // in the window does: egress 3 no longer fits the two-entry list.
    void compatibilityFromFileSetsTheLists()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("compat.qel"));
        writeFile(path, "[QEL SETTINGS FILES]\r\nDecoderType = 4\r\nSeries2Compatibility = 1\r\nOP1Egress = 3\r\n");
        MainWindow w;
        Messages messages;
        w.Files->LoadSettingsFromFile(path);
        const DecoderSettings s = w.Settings->Read();
        QCOMPARE(s.Series2Compatibility, 1);
        // The refused 3 is not clamped to the last entry, which would give 1; the setting is 0.
        QCOMPARE(s.OP[0].Egress, 0);
        QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("OP1Egress"))->count(), 2);
        QCOMPARE(w.Users.ActiveUserCount, 400);
        // The refused line is named, once.
        QCOMPARE(messages.titles, QStringList{QStringLiteral("Warning")});
        QVERIFY2(messages.texts[0].contains("line 4: OP1Egress: entry 3 is not in its list (0 to 1)"),
                 qPrintable(messages.texts[0]));
    }

    // Values no list or mode can hold leave the window as it was.
    // Only a regular file of sensible size is read: anything else is the usual open error
    // and leaves the window as it was.
    void refusedInput_data()
    {
        QTest::addColumn<QString>("path"); // HUGE: a file of 16 MiB and one byte
#ifdef Q_OS_UNIX
        QTest::newRow("endless device") << "/dev/zero";
#endif
        QTest::newRow("a folder") << "FOLDER";
        QTest::newRow("larger than 16 MiB") << "HUGE";
    }
    void refusedInput()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        // FOLDER and HUGE stand for paths that exist only once the temporary folder does, so they
        // are resolved here and not in the data.
        if (path == QLatin1String("FOLDER"))
            path = dir.path();
        if (path == QLatin1String("HUGE")) {
            path = dir.filePath(QStringLiteral("huge.qel"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file starts with a good header and a good line, so its size is the one thing
            // left to refuse it for.
            QVERIFY(f.write("[QEL SETTINGS FILES]\nDecoderType = 5\n") > 0);
            // (16 << 20) + 1 is 16777217 bytes, one more than 16 MiB. Resizing reaches that length
            // without writing the bytes out.
            QVERIFY(f.resize((16 << 20) + 1));
        }
        MainWindow w;
        // The window starts far from the defaults, so a reset would be noticed just like a partial
        // load.
        fillWindow(w);
        const DecoderSettings settings = w.Settings->Read();
        const UserTable users = w.Users;
        Messages messages;
        w.Files->LoadSettingsFromFile(path);
        QCOMPARE(messages.titles, QStringList{AppTitle});
        QCOMPARE(messages.texts, QStringList{QStringLiteral("Error opening file '%1' for reading").arg(path)});
        QCOMPARE(w.Settings->Read(), settings);
        QVERIFY(w.Users == users);
    }

    // Where the folder takes no new file but the file itself may be written, Save and Export
    // write it in place. Root may create files anywhere: the test then works on the files
    // as another user (the file-system user id, this thread only).
    void writtenInPlace_data()
    {
        QTest::addColumn<bool>("exportUsers");
        QTest::newRow("save") << false;
        QTest::newRow("export") << true;
    }
    void writtenInPlace()
    {
#ifndef Q_OS_LINUX
        QSKIP("folder permissions are checked on Linux here");
#else
        QFETCH(bool, exportUsers);
        QTemporaryDir dir;
        const QString name = exportUsers ? QStringLiteral("site.csv") : QStringLiteral("site.qel");
        const QString path = dir.filePath(name);
        writeFile(path, "the user's previous file\n");
        // Read and enter for everyone, write for nobody. On the folder this stops new files from
        // being created, while the file gets read and write for everyone and can still be
        // overwritten.
        const auto all = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner |
                         QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
        // The folder is closed last, since writeFile() had to create the file in it first.
        QVERIFY(QFile::setPermissions(dir.path(), all));

        MainWindow w;
        fillWindow(w);
        Dialogs dialogs;
        dialogs.attach(w);
        dialogs.names << path;
        Messages messages;
        // Root passes over folder permissions, so under root the command runs with another
        // file-system user id. setfsuid() returns the previous id, 0 for root, so a value of 0 or
        // more means there is something to switch back; -1 means nothing was changed.
        const int rootFsuid = geteuid() == 0 ? setfsuid(65534) : -1;
        (exportUsers ? w.ExportUsersMenuItem : w.SaveSettingsMenuItem)->trigger();
        if (rootFsuid >= 0)
            setfsuid(uid_t(rootFsuid));
        // The owner gets write permission back so that QTemporaryDir can delete the contents. It
        // happens before the checks because a failing one leaves the test early.
        QFile::setPermissions(dir.path(), all | QFile::WriteOwner);

        QCOMPARE(messages.texts, QStringList{QStringLiteral("Overwrite existing file?")});
        // The same writers produce the expected bytes in memory, so this checks that the file on
        // disk is complete and has no remains of the earlier text, not that the format is right.
        StringSink expected;
        if (exportUsers)
            QVERIFY(WriteUserExport(expected, w.Users));
        else
            QVERIFY(WriteSettingsFile(expected, w.Settings->Read(), w.Users));
        QCOMPARE(readFile(path), QByteArray::fromStdString(expected.Bytes));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
#endif
    }

    // Loading a file gives the same window whatever it showed before: every file a user can
    // save, over a table of prior windows.
    void loadingDependsOnlyOnTheFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("compatibility");
        // Two types, three series and two compatibilities make 12 saved files. The test loads each
        // one into 12 prior windows, 144 loads in all.
        for (int type = 0; type < 2; ++type)
            for (int series = 0; series < 3; ++series)
                for (int compatibility = 0; compatibility < 2; ++compatibility)
                    QTest::addRow("QEL%d series %d, compatibility %s", type + 1, series + 1,
                                  compatibility ? "Enabled" : "Disabled")
                        << type << series << compatibility;
    }
    void loadingDependsOnlyOnTheFile()
    {
        QFETCH(int, type);
        QFETCH(int, series);
        QFETCH(int, compatibility);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("site.qel"));
        {
            // The file as a window in that state saves it, with values all over its lists.
            MainWindow source;
            choose(source, type, series, compatibility);
            DecoderSettings s = source.Settings->Read();
            s.ManagementCode = "86420";
            // The last entry of a list is the most telling value: if a load set it while the lists
            // of the prior window were still in place, a shorter list could not hold it.
            s.OP[0].Egress = source.findChild<QComboBox *>(QStringLiteral("OP1Egress"))->count() - 1;
            s.OP[1].Egress = 1;
            s.DefaultCodeMode = source.findChild<QComboBox *>(QStringLiteral("DefaultCodeMode"))->count() - 1;
            s.OP[0].DOTLTime = 77;
            source.Settings->Write(s);
            // Each slot gets its own code and two different modes, slot 4 for instance 5004, 1, 2,
            // so shifted slots and swapped modes both show.
            for (int u = 0; u < MaxUsers; ++u)
                source.Users[u] = {std::to_string(5000 + u), std::uint8_t(u % 3), std::uint8_t((u + 1) % 3)};
            StringSink file;
            // The file is written from what the window reads back and not from s, so it holds a
            // state the window can really be in.
            QVERIFY(WriteSettingsFile(file, source.Settings->Read(), source.Users));
            writeFile(path, QByteArray::fromStdString(file.Bytes));
        }
        // A snapshot of the window for comparison: not just the values but also the entries each
        // list offers and whether it can be used, which a prior window could leave behind.
        struct Shown {
            DecoderSettings settings;
            int users;
            QStringList lists;
            QList<bool> enabled;
            std::vector<UserSlot> codes;
            // The defaulted operator compares every member, so a field added here joins the
            // comparison by itself.
            bool operator==(const Shown &) const = default;
        };
        auto shown = [](MainWindow &w) {
            Shown s{w.Settings->Read(), w.Users.ActiveUserCount, {}, {}, {}};
            for (const char *name : {"OP1Egress", "OP2Egress", "DefaultCodeMode", "Series2Compatibility",
                                     "MomentaryCodesCancelToggle", "DTAInputtoDoorControl"}) {
                auto *c = w.findChild<QComboBox *>(QLatin1String(name));
                QStringList items;
                for (int i = 0; i < c->count(); ++i)
                    items << c->itemText(i);
                // The box name goes in front of the joined entries, so a failure can be traced to
                // its list.
                s.lists << QLatin1String(name) + QLatin1Char('=') + items.join(QLatin1Char('|'));
                s.enabled << c->isEnabled();
            }
            // Slots past the active count are left out of the snapshot.
            for (int u = 0; u < w.Users.ActiveUserCount; ++u)
                s.codes.push_back(w.Users[u]);
            return s;
        };
        // The result from the first prior window becomes the reference that the other eleven must
        // equal.
        std::optional<Shown> first;
        for (int t = 0; t < 2; ++t)
            for (int sr = 0; sr < 3; ++sr)
                for (int c = 0; c < 2; ++c) {
                    MainWindow w;
                    choose(w, t, sr, c);
                    Messages messages;
                    w.Files->LoadSettingsFromFile(path);
                    const Shown now = shown(w);
                    if (!first)
                        first = now;
                    QVERIFY2(now == *first, qPrintable(QStringLiteral("prior QEL%1 series %2 compatibility %3")
                                                           .arg(t + 1).arg(sr + 1).arg(c)));
                    // Equality alone would accept a result that is wrong in the same way each
                    // time, so the user count is pinned down as well: with compatibility off,
                    // series 3 has 600 users on type 0 and 800 on type 1; every other combination
                    // has 400.
                    QCOMPARE(now.users, type == 0 ? (series == 2 && !compatibility ? 600 : 400)
                                                  : (series == 2 && !compatibility ? 800 : 400));
                }
    }

    void damagedFileChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.qel"));
        // The header is correct, so the file is taken as a settings file and its lines are judged
        // one by one. None of them can be used, and the window must stay as it is.
        writeFile(path, "[QEL SETTINGS FILES]\nDecoderType = 9\nOP1AutoRelock = 7\nOP1Egress = 4\n"
                        "DefaultCodeMode = 2\nDTAInputtoDoorControl = -1\nUser003 = 123, 5, 0\n");
        MainWindow w;
        // Slot 3 is filled beforehand so that the refused User003 line can be seen neither to
        // overwrite nor to clear it.
        w.Users[3] = {"999", 1, 1};
        const DecoderSettings before = w.Settings->Read();
        const UserTable users = w.Users;
        Messages messages;
        w.Files->LoadSettingsFromFile(path);
        QCOMPARE(w.Settings->Read(), before);
        QVERIFY(w.Users == users);
        // Several lines are refused, yet a single warning carries them all. Lines are counted from
        // the header as 1, which puts DecoderType on 2 and User003 on 7.
        QCOMPARE(messages.titles, QStringList{QStringLiteral("Warning")});
        QVERIFY(messages.texts[0].contains("line 2: DecoderType: decoder type number 9 (0 to 5)"));
        QVERIFY(messages.texts[0].contains("line 7: User003: output modes 5 and 0"));
    }

    // A damaged or hand-edited file: what can be used is loaded, then one warning lists the
    // rest. A file the window saved itself loads without a word.
    void damagedFileWarnsOnce_data()
    {
        // The edit is a small language: "cut:text" ends the file right after text,
        // "line:start|new" replaces the whole line beginning with start, "many" appends lines with
        // unknown names, "old|new" replaces text, and an empty edit leaves the file whole.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("finding");
        QTest::newRow("saved whole") << "" << "";
        // Slot 9 has the code 1009, so the cut leaves a shorter number behind. The missing line
        // end is what gives the damage away.
        QTest::newRow("cut in a user line") << "cut:User009 = 10" << "the last line has no line end";
        // This cut falls before the user lines, so the row is exempt from the check of slot 0 at
        // the end of the test.
        QTest::newRow("cut in the settings") << "cut:OP2DOTLTime = " << "the last line has no line end";
        QTest::newRow("output modes 7 and -3") << "User004 = 1004, 1, 1|User004 = 1004, 7, -3"
                                               << "User004: output modes 7 and -3 (each 0 to 2)";
        QTest::newRow("list index 99") << "line:OP1DoorForced = |OP1DoorForced = 99" << "OP1DoorForced: entry 99 is not in its list";
        QTest::newRow("misspelt name") << "OP1ELCTime|OP1ELCtime" << "OP1ELCtime: unknown name";
        QTest::newRow("code with a letter") << "User006 = 1006|User006 = 10x6" << "User006: the code is not valid";
        // Twelve unknown names are added and at most ten findings are listed, which leaves 2 for
        // the closing count.
        QTest::newRow("many findings") << "many" << "... and 2 more";
    }
    void damagedFileWarnsOnce()
    {
        QFETCH(QString, edit);
        QFETCH(QString, finding);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("site.qel"));
        SettingsModel m = SettingsModel::Start();
        // Slot u holds the code 1000 + u. The edits depend on it: they look for texts such as
        // "User004 = 1004, 1, 1", and a changed formula would leave them nothing to replace.
        for (int u = 0; u < 30; ++u)
            m.Users[u] = {std::to_string(1000 + u), 1, 1};
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users));
        QByteArray bytes = QByteArray::fromStdString(sink.Bytes);
        // The 4 is the length of "cut:". For "cut:User009 = 10" the kept part runs from the start
        // of the file through the 12 characters of "User009 = 10".
        if (edit.startsWith("cut:"))
            bytes = bytes.left(bytes.indexOf(edit.mid(4).toLatin1()) + edit.size() - 4);
        else if (edit == "many")
            for (int i = 0; i < 12; ++i)
                bytes += "Nonsense" + QByteArray::number(i) + " = 1\n";
        else if (edit.startsWith("line:")) {
            const QByteArray prefix = edit.mid(5).section('|', 0, 0).toLatin1();
            const qsizetype at = bytes.indexOf(prefix);
            // The line is replaced up to its line feed, which stays, so the edit need not know the
            // old value and the following lines keep their numbers.
            bytes.replace(at, bytes.indexOf('\n', at) - at, edit.section('|', 1).toLatin1());
        } else if (!edit.isEmpty())
            bytes.replace(edit.section('|', 0, 0).toLatin1(), edit.section('|', 1).toLatin1());
        writeFile(path, bytes);

        MainWindow w;
        Messages messages;
        w.Files->LoadSettingsFromFile(path);
        // An empty finding stands for the file as it was saved, which has to load without any
        // message.
        if (finding.isEmpty()) {
            QVERIFY(messages.titles.isEmpty());
            return;
        }
        QCOMPARE(messages.titles, QStringList{QStringLiteral("Warning")});
        const QString text = messages.texts[0];
        QVERIFY2(text.contains(finding), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("Not everything in '%1' could be loaded as written (").arg(path)));
        QVERIFY(text.endsWith("The rest was loaded. Check the settings and users before sending them to a QEL."));
        QVERIFY(text.count('\n') <= 15); // ten findings at most, and the count
        // What could be used was loaded all the same.
        if (!edit.contains("OP2DOTLTime"))
            QCOMPARE(w.Users[0].code, std::string("1000"));
    }

    // Save to a named pipe: written where it is, never replaced by a regular file.
    void saveToAPipe()
    {
#ifndef Q_OS_UNIX
        QSKIP("named pipes are a POSIX matter");
#else
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("site.qel"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        MainWindow w;
        fillWindow(w);
        Dialogs dialogs;
        dialogs.attach(w);
        dialogs.names << pipe;
        Messages messages;
        QByteArray received;
        // Opening a pipe for writing waits until someone opens it for reading, and the save runs
        // on this thread. The reader therefore needs its own thread, started before the command;
        // without it the save could wait forever.
        std::thread reader([&] {
            QFile f(pipe);
            if (f.open(QIODevice::ReadOnly))
                received = f.readAll();
        });
        w.SaveSettingsMenuItem->trigger();
        // The reader's readAll() ends when the save closes the pipe. Joining first also means
        // received is read here without a lock.
        reader.join();
        // The pipe counts as an existing file, so the overwrite question is asked; the empty
        // answer queue gives Yes.
        QCOMPARE(messages.texts, QStringList{QStringLiteral("Overwrite existing file?")});
        StringSink expected;
        QVERIFY(WriteSettingsFile(expected, w.Settings->Read(), w.Users));
        QCOMPARE(received, QByteArray::fromStdString(expected.Bytes));
        // The name must still exist and still not be a regular file, which a save through a
        // temporary and a rename would have made it.
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
#endif
    }

    // Without a chooser the commands use Qt's file dialog: driven here as a user would.
    void qtFileDialogs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dialog.qel"));
        // No Dialogs object is attached to this window, and that is what brings up the real file
        // dialogs.
        MainWindow w;
        w.Users[2] = {"2222", 2, 0};
        Messages messages;
        QStringList seen;
        // Answers the next file dialog: names what it shows, then picks name or cancels. The
        // file list fills in the background, so an accept can come too early to take: the
        // answer is given again on each tick until the dialog has gone.
        auto answer = [&](const QString &name) {
            // trigger() does not return until the dialog closes, so the answer has to be arranged
            // beforehand. The timer fires inside the dialog's own event loop.
            auto *poll = new QTimer(&w);
            // The timer outlives the call to answer(), so this state is shared with its handler
            // and not held in locals. The QPointer turns null once the dialog is destroyed, which
            // tells the handler that its dialog is gone.
            auto answered = std::make_shared<bool>(false);
            auto current = std::make_shared<QPointer<QFileDialog>>();
            connect(poll, &QTimer::timeout, poll, [&, poll, name, answered, current] {
                QWidget *modal = QApplication::activeModalWidget();
                // An accept that came too early makes the dialog say the file is not found.
                if (auto *box = qobject_cast<QMessageBox *>(modal); box && *answered && current->data()) {
                    // A message box is closed here only after this answer was given and while its
                    // dialog still exists. Other boxes are left to whoever opened them.
                    box->accept();
                    return;
                }
                auto *d = qobject_cast<QFileDialog *>(modal);
                if (!d) {
                    // With no file dialog up, the timer stops only if the answer was given and
                    // nothing modal remains. Before the dialog first appears it just keeps
                    // waiting.
                    if (*answered && !modal) {
                        poll->stop();
                        poll->deleteLater();
                    }
                    return;
                }
                // What the dialog shows is recorded on the first tick alone, so repeated accepts
                // do not add entries to seen.
                if (!*answered) {
                    const auto *nameEdit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    seen << d->objectName() << d->nameFilters().join(u'|')
                         << (nameEdit ? nameEdit->text() : QStringLiteral("(no name field)"));
                    *answered = true;
                    *current = d;
                } else if (d != current->data()) {
                    return; // another dialog: not this answer's
                }
                if (name.isEmpty()) {
                    d->reject();
                } else {
                    // Typed into the name field as a user would: selectFile() alone waits for
                    // the file list and can leave the selection empty.
                    d->setDirectory(QFileInfo(name).absolutePath());
                    // The name field is looked up by the object name it has in Qt's own dialog; a
                    // dialog without that field gets selectFile() instead.
                    if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        edit->setText(QFileInfo(name).fileName());
                    else
                        d->selectFile(name);
                    // accept() is protected in QFileDialog but public in QDialog, hence the cast.
                    // The call is virtual, so the file dialog's own version still runs.
                    static_cast<QDialog *>(d)->accept();
                }
            });
            poll->start(10);
        };

        answer(path);
        w.SaveSettingsMenuItem->trigger();
        QVERIFY(readFile(path).contains("\nUser002 = 2222, 2, 0\n"));
        answer(QString());
        w.SaveSettingsMenuItem->trigger(); // offers the remembered name; cancelled
        // Emptying the slot makes the window differ from the saved file, so the load first asks
        // about the changes. It also proves afterwards that the code came back from the file.
        w.Users[2] = {};
        answer(path);
        messages.answers = {2}; // Discard the emptied slot: the file has it
        w.LoadSettingsMenuItem->trigger();
        // This is the only message so far: the first save found no file to overwrite, and the
        // second was cancelled.
        QCOMPARE(messages.texts, QStringList{QStringLiteral("Save changes to the settings and users?")});
        messages.texts.clear();
        QVERIFY(w.Users[2] == (UserSlot{"2222", 2, 0}));
        // Three entries for each dialog: object name, filter and the text of the name field. The
        // second save offers dialog.qel, while the load starts with an empty field although a name
        // is remembered.
        const QStringList expected{
            "SettingsSaveDialog", FileCommands::SettingsFilter, "",
            "SettingsSaveDialog", FileCommands::SettingsFilter, "dialog.qel",
            "SettingsOpenDialog", FileCommands::SettingsFilter, ""};
        QCOMPARE(seen, expected);
        QVERIFY(messages.texts.isEmpty());
    }

    void nothingWhileBusy()
    {
        MainWindow w;
        Dialogs dialogs;
        dialogs.attach(w);
        w.setEnabled(false);
        // The commands are called directly and not through the menu actions, so they themselves
        // have to notice that the window is disabled.
        w.Files->SaveSettingsMenuItemClick();
        w.Files->LoadSettingsMenuItemClick();
        w.Files->ExportUsersMenuItemClick();
        QVERIFY(dialogs.requests.isEmpty());
        w.setEnabled(true);
        // The same call goes through once the window is enabled, so the silence before came from
        // the disabled state. The queue is empty, which makes this dialog a cancelled one.
        w.Files->ExportUsersMenuItemClick();
        QCOMPARE(dialogs.requests.size(), 1);
    }
};

// The tests create widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
