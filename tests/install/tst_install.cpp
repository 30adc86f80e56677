// The .deb as a user's machine gets it: built with CPack from this build tree, unpacked with
// dpkg-deb into a scratch root, then checked file by file.
#include <QtTest>

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "app/HelpWindow.h"

#include <unistd.h>

using qel::HelpWindow;

namespace {

// Outcome of one child process. The exit code stays -1 when the program did not start, ran out of
// time or crashed, so a check for 0 also catches those cases; in the first two, err holds the
// reason in place of the program's own output.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end and blocks meanwhile. The time limit applies once to starting and once
// to finishing, so a call can take about twice timeoutMs before it gives up.
Run Execute(const QString &program, const QStringList &args, int timeoutMs = 60000,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(timeoutMs)) {
        r.err = program + QStringLiteral(": did not start");
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait reaps the killed child, so that p is not destroyed while its process
        // still runs. Output gathered before the time limit is dropped.
        p.kill();
        p.waitForFinished();
        r.err = program + QStringLiteral(": timed out");
        return r;
    }
    // The exit code of a crashed process means nothing, so a crash is reported as -1 like the
    // other failures.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A file that cannot be opened reads as empty text, the same as an empty file. Callers look for
// content they expect, so a missing file fails there.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// "Key=Value" lines of a desktop entry's main group.
QMap<QString, QString> DesktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    bool inMain = false;
    // The split is at the first '=' of a line, so a value may contain more of them: "Exec=a b=c"
    // gives the key "Exec" and the value "a b=c". A key that occurs twice keeps its last value.
    for (const QString &line : ReadText(path).split('\n')) {
        // The header of another group switches inMain off, so a Name or Exec further down in an
        // action's group cannot replace the main one.
        if (line.startsWith('['))
            inMain = line == QLatin1String("[Desktop Entry]");
        else if (inMain && line.contains('=') && !line.startsWith('#'))
            keys.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed());
    }
    return keys;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString root_; // the unpacked package: root_/usr/bin/...
    // Path of the built package, set in initTestCase. The tests that look at maintainer scripts or
    // run lintian need the package itself, not the unpacked tree.
    QString deb_;
    // The package's control fields by name, such as "Depends", as dpkg-deb prints them.
    QMap<QString, QString> control_;

    // Maps a path of the installed system, written without its leading slash, to its place below
    // root_. It only builds the name and does not check that the file is there.
    QString Installed(const QString &path) const { return root_ + QLatin1Char('/') + path; }

private slots:
    // Qt Test runs this before the test functions and runs none of them if it fails, so they can
    // rely on root_, deb_ and control_ being filled.
    void initTestCase()
    {
        QVERIFY(scratch_.isValid());
        const QString packages = scratch_.filePath(QStringLiteral("packages"));
        // The package goes to a folder of its own in the scratch directory, so older packages in
        // the build tree cannot be picked up. Building may take up to nine minutes.
        const Run cpack = Execute(QStringLiteral(QEL_CPACK),
                                  {QStringLiteral("--config"), QStringLiteral(QEL_BUILD_DIR "/CPackConfig.cmake"),
                                   QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packages},
                                  540000);
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
        const QStringList debs = QDir(packages).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // A failed comparison returns from the function, so first() below is not reached with an
        // empty list. A second package would leave it open which one is being tested.
        QCOMPARE(debs.size(), 1);
        deb_ = QDir(packages).filePath(debs.first());

        root_ = scratch_.filePath(QStringLiteral("root"));
        // With -x only the file tree is unpacked: no root rights are needed and no maintainer
        // script runs, so the machine itself stays as it was.
        const Run unpack = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root_});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));

        const Run fields = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_});
        QVERIFY2(fields.exitCode == 0, qPrintable(fields.err));
        // Lives outside the loop because a continuation line belongs to the field named on an
        // earlier line.
        QString key;
        for (const QString &line : fields.out.split('\n')) {
            // Continuation lines start with a space and may contain a colon themselves, so they
            // have to be recognised before the test for a new field. For a new field the value is
            // all that follows the first colon: "Version: 1:2.0" gives "1:2.0".
            if (line.startsWith(' '))
                control_[key] += line;
            else if (line.contains(':'))
                control_.insert(key = line.section(':', 0, 0), line.section(':', 1).trimmed());
        }
    }

    void filesWhereTheyBelong_data()
    {
        // Each path also serves as its row's name, so a failure report says which file is
        // concerned.
        QTest::addColumn<QString>("path");
        for (const char *p : {"usr/bin/ruxs4-qel", "usr/bin/qelctl", "usr/libexec/ruxs4-qel/qelctl-gui",
                              "usr/share/ruxs4-qel/help/index.htm", "usr/share/ruxs4-qel/help/BatchAdd.htm",
                              "usr/share/ruxs4-qel/help/BulkAdd.htm", "usr/share/ruxs4-qel/help/Installing.htm",
                              "usr/share/applications/ruxs4-qel.desktop",
                              "usr/share/icons/hicolor/scalable/apps/ruxs4-qel.svg",
                              "usr/share/mime/packages/ruxs4-qel.xml",
                              "usr/share/metainfo/example.velor.ruxs4qel.metainfo.xml",
                              "usr/lib/udev/rules.d/60-ruxs4-qel.rules", "usr/share/doc/ruxs4-qel/copyright",
                              "usr/share/doc/ruxs4-qel/changelog.gz", "usr/share/lintian/overrides/ruxs4-qel"})
            QTest::newRow(p) << QString::fromLatin1(p);
        // The command line's man pages and completion, once the tree has them.
        for (const char *p : {"data/man/qelctl.1", "data/man/ruxs4-qel.1", "data/completion/qelctl"}) {
            // A source that is not in the tree adds no row, so its absence is not a failure; once
            // it exists, its installed form is required.
            if (!QFileInfo::exists(QStringLiteral(QEL_SOURCE_DIR "/") + p))
                continue;
            const QString name = QFileInfo(QString::fromLatin1(p)).fileName();
            // "data/man/qelctl.1" is expected as "usr/share/man/man1/qelctl.1.gz", and
            // "data/completion/qelctl" as "usr/share/bash-completion/completions/qelctl".
            QTest::newRow(p) << (name.endsWith(QLatin1String(".1")) ? "usr/share/man/man1/" + name + ".gz"
                                                                   : "usr/share/bash-completion/completions/" + name);
        }
    }
    void filesWhereTheyBelong()
    {
        QFETCH(QString, path);
        const QFileInfo info(Installed(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QVERIFY(info.size() > 0);
        // The bits for "other" are the ones that count for an ordinary user, since installed files
        // belong to root. Programs must be executable by others; the remaining files must be
        // readable by them but not executable.
        if (path.startsWith(QLatin1String("usr/bin/")) || path.startsWith(QLatin1String("usr/libexec/")))
            QVERIFY(info.permissions() & QFile::ExeOther);
        else
            QVERIFY(!(info.permissions() & QFile::ExeOther) && (info.permissions() & QFile::ReadOther));
    }

    // Manual pages and the changelog are compressed, and unpack to the tree's own text.
    void compressedAsTheTree_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("source");
        QTest::newRow("changelog") << "usr/share/doc/ruxs4-qel/changelog.gz" << "data/debian/changelog";
        // The same condition as in filesWhereTheyBelong_data: a page is compared only if the tree
        // has its source.
        for (const char *page : {"qelctl.1", "ruxs4-qel.1"})
            if (QFileInfo::exists(QStringLiteral(QEL_SOURCE_DIR "/data/man/") + page))
                QTest::newRow(page) << QStringLiteral("usr/share/man/man1/%1.gz").arg(page)
                                    << QStringLiteral("data/man/%1").arg(page);
    }
    void compressedAsTheTree()
    {
        QFETCH(QString, installed);
        QFETCH(QString, source);
        QProcess gunzip;
        // With -dc gzip writes to standard output and leaves the installed file alone. The process
        // is read directly because Execute decodes output to text, while here the bytes must
        // match.
        gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), Installed(installed)});
        QVERIFY(gunzip.waitForFinished());
        QCOMPARE(gunzip.exitCode(), 0);
        QFile tree(QStringLiteral(QEL_SOURCE_DIR "/") + source);
        QVERIFY(tree.open(QIODevice::ReadOnly));
        QCOMPARE(gunzip.readAllStandardOutput(), tree.readAll());
    }

    // Nothing outside /usr (no /etc, no /usr/local), and every help topic of the tree.
    void nothingElseAndAllHelp()
    {
        // Without QDir::Hidden a stray dot file would go unnoticed. Directories are walked through
        // but not reported themselves.
        QDirIterator it(root_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(root_).relativeFilePath(it.next());
            // The paths are relative to root_, so "etc/x" fails on the first condition and
            // "usr/local/bin/x" on the second.
            QVERIFY2(rel.startsWith(QLatin1String("usr/")) && !rel.startsWith(QLatin1String("usr/local/")),
                     qPrintable(rel));
        }
        const QStringList source = QDir(QStringLiteral(QEL_SOURCE_DIR "/help")).entryList(QDir::Files, QDir::Name);
        // Two empty lists would compare equal below, so a wrong source folder has to be caught
        // here.
        QVERIFY(!source.isEmpty());
        // Both lists are sorted by name and compared whole, so a missing topic and a surplus one
        // both fail.
        QCOMPARE(QDir(Installed(QStringLiteral("usr/share/ruxs4-qel/help"))).entryList(QDir::Files, QDir::Name), source);
    }

    // The installed program finds its help in the data folder, not beside itself.
    void installedProgramFindsHelp()
    {
        // The program's folder is passed in, so the lookup can be tried on the scratch root. The
        // expected folder lies in that same root: the result must follow from the folder given,
        // not from a fixed system path.
        QCOMPARE(HelpWindow::HelpFolderFor(Installed(QStringLiteral("usr/bin"))),
                 Installed(QStringLiteral("usr/share/ruxs4-qel/help")));
    }

    void icons_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void icons()
    {
        QFETCH(int, size);
        // Both place markers have the same number, so one arg() fills them: 16 gives "16x16".
        const QString path = Installed(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/ruxs4-qel.png").arg(size));
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        // The decoded size is compared with the size in the folder's name, which catches an image
        // filed under the wrong size.
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(ReadText(Installed(QStringLiteral("usr/share/icons/hicolor/scalable/apps/ruxs4-qel.svg")))
                    .contains(QLatin1String("<svg")));
    }

    void desktopEntryValid()
    {
        const QString path = Installed(QStringLiteral("usr/share/applications/ruxs4-qel.desktop"));
        const Run v = Execute(QStringLiteral("desktop-file-validate"), {path});
        // The validator can print warnings and still exit with 0, so its output must be empty as
        // well.
        QVERIFY2(v.exitCode == 0 && v.out.trimmed().isEmpty(), qPrintable(v.out + v.err));

        const auto entry = DesktopEntry(path);
        QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry.value("Name"), QStringLiteral("RUXs4 QEL Programmer"));
        // It names the installed program and hands it the file opened with it.
        const QStringList exec = entry.value("Exec").split(' ', Qt::SkipEmptyParts);
        // The desktop replaces %f with the path of the one file being opened. Comparing the whole
        // list also rules out further arguments.
        QCOMPARE(exec, (QStringList{"ruxs4-qel", "%f"}));
        QVERIFY(QFileInfo(Installed("usr/bin/" + exec.first())).isExecutable());
        // The entry holds a bare icon name, which the desktop looks up in the icon theme; the name
        // has to match the installed file without its extension.
        QVERIFY(QFileInfo::exists(Installed("usr/share/icons/hicolor/scalable/apps/" + entry.value("Icon") + ".svg")));

        // Its MIME type is the one the package defines, for ".qel" files and their header.
        QXmlStreamReader xml(ReadText(Installed(QStringLiteral("usr/share/mime/packages/ruxs4-qel.xml"))));
        // Each variable keeps the value of the last matching element, so these comparisons fit a
        // file that defines one type with one pattern and one header.
        QString type, glob, magic;
        while (!xml.atEnd()) {
            // End tags and text between elements are passed over; what is needed stands in the
            // attributes of start tags.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("mime-type"))
                type = xml.attributes().value("type").toString();
            else if (xml.name() == QLatin1String("glob"))
                glob = xml.attributes().value("pattern").toString();
            else if (xml.name() == QLatin1String("match"))
                magic = xml.attributes().value("value").toString();
        }
        // A parse error also ends the loop, because atEnd() is then true. Without this check a
        // broken file could pass on what was read before the error.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(glob, QStringLiteral("*.qel"));
        QCOMPARE(magic, QStringLiteral("[QEL SETTINGS FILES]"));
        // In a desktop entry each type in this list ends with a semicolon, so the type "a/b" has
        // to appear as "a/b;". Equality also rules out a second type.
        QCOMPARE(entry.value("MimeType"), type + ';');
    }

    void metainfoValid()
    {
        const QString path = Installed(QStringLiteral("usr/share/metainfo/example.velor.ruxs4qel.metainfo.xml"));
        // With --no-net the validator does not try the links in the file, so the result does not
        // depend on a network.
        const Run v = Execute(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        QVERIFY2(v.exitCode == 0, qPrintable(v.out + v.err));
        const QString text = ReadText(path);
        QVERIFY(text.contains(QLatin1String("<launchable type=\"desktop-id\">ruxs4-qel.desktop</launchable>")));
        // The closing quote belongs to the text searched for: version "1.2" must not be found in
        // "1.20". A new version therefore needs its own release entry in the metainfo.
        QVERIFY(text.contains(QLatin1String("<release version=\"" QEL_VERSION "\"")));
        QVERIFY(text.contains(QLatin1String("<binary>qelctl</binary>")));
    }

    // The logged-in user gets the module's serial port; the rule runs before the seat rules
    // (73-seat-late) that turn the tag into access.
    void udevRule()
    {
        const QString text = ReadText(Installed(QStringLiteral("usr/lib/udev/rules.d/60-ruxs4-qel.rules")));
        QStringList rules;
        for (const QString &line : text.split('\n'))
            if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('#'))
                rules << line;
        QCOMPARE(rules.size(), 1);
        // The parts are sorted so that their order within the rule does not matter. The expected
        // list below has to be kept in sorted order too, and an additional condition in the rule
        // makes the comparison fail.
        QStringList parts = rules.first().split(',');
        for (QString &p : parts)
            p = p.trimmed();
        parts.sort();
        QCOMPARE(parts, (QStringList{R"(ATTRS{idProduct}=="ea60")", R"(ATTRS{idVendor}=="10c4")",
                                     R"(SUBSYSTEM=="tty")", R"(TAG+="uaccess")"}));
    }

    void installedProgramsRun()
    {
        const Run version = Execute(Installed(QStringLiteral("usr/bin/qelctl")), {QStringLiteral("version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QStringLiteral("qelctl " QEL_VERSION "\n"));
        // print runs in qelctl-gui, which the installed qelctl finds from its own folder.
        const QString pdf = scratch_.filePath(QStringLiteral("report.pdf"));
        const Run print = Execute(Installed(QStringLiteral("usr/bin/qelctl")),
                                  {QStringLiteral("print"), QStringLiteral(QEL_SOURCE_DIR "/data/demo/demo-site.qel"),
                                   QStringLiteral("-o"), pdf});
        QVERIFY2(print.exitCode == 0, qPrintable(print.err));
        QFile made(pdf);
        QVERIFY(made.open(QIODevice::ReadOnly));
        // A PDF file begins with these five bytes. A shorter file yields fewer and fails the
        // comparison.
        QVERIFY(made.read(5) == "%PDF-");

        // The window program, started as the desktop entry starts it for a settings file,
        // paints its window (and quits, told to by the start-up probe).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variables are added to a copy of the system environment, so PATH and HOME stay
        // available. The offscreen platform lets the window paint on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("RUXS4_QEL_REPORT_SHOWN"), QStringLiteral("1"));
        const Run window = Execute(Installed(QStringLiteral("usr/bin/ruxs4-qel")),
                                   {QStringLiteral(QEL_SOURCE_DIR "/data/demo/demo-site.qel")}, 60000, env);
        // A window that does not quit is killed after 60 seconds and shows up here as exit code -1
        // with "timed out" in the message.
        QVERIFY2(window.exitCode == 0, qPrintable(window.err));
        QCOMPARE(window.out, QStringLiteral("shown\n"));
    }

    // Run-time libraries only: the Qt runtime packages, never their -dev packages.
    void packageDependsOnRuntimes()
    {
        QCOMPARE(control_.value("Package"), QStringLiteral("ruxs4-qel"));
        QCOMPARE(control_.value("Version"), QStringLiteral(QEL_VERSION));
        QStringList names;
        // Cuts the version condition off each dependency: "libqt6core6 (>= 6.2)" becomes
        // "libqt6core6". The names are then compared whole, not by prefix.
        for (const QString &dep : control_.value("Depends").split(',', Qt::SkipEmptyParts))
            names << dep.trimmed().section(' ', 0, 0);
        for (const char *needed : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6",
                                   "libqt6printsupport6", "qt6-qpa-plugins"})
            QVERIFY2(names.contains(QLatin1String(needed)), qPrintable(names.join(", ")));
        for (const QString &n : names)
            QVERIFY2(!n.endsWith(QLatin1String("-dev")), qPrintable(n));
    }

    // The maintainer scripts that apply the udev rule at once (postinst) and stop applying it
    // (postrm) are in the package, parse, and reload the rules.
    void maintainerScripts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("postinst") << QStringLiteral("postinst");
        QTest::newRow("postrm") << QStringLiteral("postrm");
    }
    void maintainerScripts()
    {
        QFETCH(QString, name);
        const QString control = scratch_.filePath(QStringLiteral("control"));
        // With -e the package's control files are unpacked, which -x in initTestCase leaves out.
        // Both rows unpack into the same folder, so neither depends on the other having run.
        const Run e = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb_, control});
        QVERIFY2(e.exitCode == 0, qPrintable(e.err));
        const QFileInfo script(control + QLatin1Char('/') + name);
        QVERIFY(script.isExecutable());
        // With -n the shell parses the script without executing it, so the test does not touch the
        // udev rules of the machine it runs on.
        QCOMPARE(Execute(QStringLiteral("sh"), {QStringLiteral("-n"), script.filePath()}).exitCode, 0);
        QVERIFY(ReadText(script.filePath()).contains(QLatin1String("udevadm control --reload-rules")));
    }

    // lintian checks the package as Debian checks its own, pedantic checks included: no tag
    // at all, since this lintian reports missing hardening (fortify, bind-now) only as
    // information. What is meant stays, explained in data/debian/lintian-overrides
    // (installed with the package, where lintian reads it; overridden tags are not shown).
    void lintianClean()
    {
#ifdef QEL_SANITIZED_BUILD
        QSKIP("a sanitizer build is instrumented, not hardened: lintian checks the plain build's package");
#endif
        if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
            // Root is told to install lintian and gets a failure; an ordinary user, who may not be
            // able to install it, gets a skipped test.
            if (geteuid() == 0)
                QFAIL("lintian is not installed; ./dev test installs it");
            QSKIP("lintian is not installed (sudo apt-get install lintian); the package is not checked");
        }
        const Run lintian = Execute(QStringLiteral("lintian"),
                                    {QStringLiteral("--pedantic"), QStringLiteral("--display-info"), deb_}, 300000);
        // Any real exit code passes here, since lintian's findings are to be listed first. This
        // stops only when lintian did not start, timed out or crashed.
        QVERIFY2(lintian.exitCode >= 0, qPrintable(lintian.err));
        // E error, W warning, I information, P pedantic, X experimental; N notes and lintian's
        // own remarks (such as running as root) are not about the package.
        static const QRegularExpression tag(QStringLiteral("^[EWIPX]: "));
        QStringList faults;
        for (const QString &line : (lintian.out + lintian.err).split('\n', Qt::SkipEmptyParts)) {
            // A line such as "W: ruxs4-qel: some-tag" is collected as a finding, while one that
            // begins with "N: " is just logged.
            if (tag.match(line).hasMatch())
                faults << line;
            else
                qInfo("lintian: %s", qPrintable(line));
        }
        // Checked ahead of the exit code so that a failure lists the tags themselves.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.err)); // and it checked the package through
    }
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
