/*
 * Checks the help window: the ways to open it, moving between topics, use over a modal dialog, the
 * shipped topic files and the search for the help folder. The window is one shared instance that
 * survives being closed, so cleanup closes it after each test and later tests meet it again with
 * its earlier state. Tests identify a topic by its file name, which each contents entry carries in
 * its UserRole data. The topic files are also read straight from QEL_HELP_DIR, to compare what is
 * on disk with what the window lists.
 */
#include <QtTest>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextBrowser>

#include "app/HelpWindow.h"
#include "app/MainWindow.h"

using qel::HelpWindow;

namespace {
QStringList TopicFiles()
{
    return QDir(QStringLiteral(QEL_HELP_DIR)).entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name);
}

// Gives an empty string when the file cannot be opened, which then fails the title check in
// topicsComplete.
QString ReadTopic(const QString &file)
{
    QFile f(QDir(QStringLiteral(QEL_HELP_DIR)).filePath(file));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void CloseHelp()
{
    // There is no instance until help has been opened once.
    if (HelpWindow *w = HelpWindow::Instance())
        w->close();
}
} // namespace

class TestAboutHelp : public QObject {
    Q_OBJECT

private slots:
    // Set before any test opens help, so that topics come from the source folder and not from one
    // looked up beside the test program.
    void initTestCase() { HelpWindow::SetHelpFolder(QStringLiteral(QEL_HELP_DIR)); }
    void cleanup() { CloseHelp(); }

    // Each way into help opens the one window at its own topic, with the contents beside it.
    void entryPoints_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("topic");
        QTest::newRow("Help > Contents") << "contents" << "index.htm";
        QTest::newRow("F1") << "F1" << "index.htm";
        QTest::newRow("Batch Add help") << "BatchAdd.htm" << "BatchAdd.htm";
        QTest::newRow("Bulk Add help") << "BulkAdd.htm" << "BulkAdd.htm";
    }
    void entryPoints()
    {
        QFETCH(QString, entry);
        QFETCH(QString, topic);
        qel::MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        // Start from some other topic so the entry point has to move the window there.
        main.ShowHelpTopic(topic == "BulkAdd.htm" ? "BatchAdd.htm" : "BulkAdd.htm");
        HelpWindow *first = HelpWindow::Instance();
        QVERIFY(first);
        // Closing only hides the window; the pointer is kept to show below that the same object
        // comes back.
        first->close();
        // The help window had taken the activation. The main window needs it back, because F1 is a
        // shortcut and works only in the active window.
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        if (entry == "contents")
            main.HelpContentsMenuItem->trigger();
        else if (entry == "F1")
            QTest::keyClick(&main, Qt::Key_F1);
        else
            main.ShowHelpTopic(entry);

        HelpWindow *w = HelpWindow::Instance();
        QCOMPARE(w, first); // reused, not a second window
        QVERIFY(w->isVisible());
        QCOMPARE(w->CurrentTopic(), topic);
        QVERIFY(w->Contents->isVisible());
        QVERIFY(w->Contents->currentItem());
        QCOMPARE(w->Contents->currentItem()->data(Qt::UserRole).toString(), topic);
        QVERIFY(!w->Topic->toPlainText().trimmed().isEmpty());
        // The contents entry has to read the same as the title inside the topic file, so changing
        // one means changing the other.
        QCOMPARE(w->Contents->currentItem()->text(), w->Topic->documentTitle());
    }

    // While a transfer runs, neither F1 nor Help > Contents opens anything.
    void nothingWhileBusy_data()
    {
        QTest::addColumn<bool>("useKey");
        QTest::newRow("F1") << true;
        QTest::newRow("Help > Contents") << false;
    }
    void nothingWhileBusy()
    {
        QFETCH(bool, useKey);
        qel::MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        {
            qel::BusyGuard guard(main);
            if (useKey)
                QTest::keyClick(&main, Qt::Key_F1);
            else
                main.HelpContentsMenuItem->trigger();
        }
        // Both outcomes pass: help never opened in this run, or left hidden by an earlier test.
        QVERIFY(!HelpWindow::Instance() || !HelpWindow::Instance()->isVisible());
    }

    // A click in the contents shows that topic; links between topics keep the contents in step.
    void contentsAndLinksNavigate()
    {
        HelpWindow::Open(QString());
        HelpWindow *w = HelpWindow::Instance();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const auto items = w->Contents->findItems(QStringLiteral("*"), Qt::MatchWildcard);
        QListWidgetItem *bulk = nullptr;
        for (QListWidgetItem *item : items)
            if (item->data(Qt::UserRole).toString() == "BulkAdd.htm")
                bulk = item;
        QVERIFY(bulk);
        // Selecting the entry by code stands in for the click; the change of current item is what
        // moves the topic.
        w->Contents->setCurrentItem(bulk);
        QCOMPARE(w->CurrentTopic(), QStringLiteral("BulkAdd.htm"));
        // As a link click does: relative to the topic shown.
        w->Topic->setSource(w->Topic->source().resolved(QUrl(QStringLiteral("BatchAdd.htm"))));
        QCOMPARE(w->CurrentTopic(), QStringLiteral("BatchAdd.htm"));
        QCOMPARE(w->Contents->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("BatchAdd.htm"));
    }

    // The dialogs' Help buttons open help while the dialog is modal; the help must take input.
    void usableOverModalDialog()
    {
        QDialog dialog;
        bool moved = false;
        // Queued before exec, so it runs inside the dialog's event loop, while the dialog blocks
        // other windows.
        QTimer::singleShot(0, this, [&] {
            HelpWindow::Open(QStringLiteral("BatchAdd.htm"));
            HelpWindow *w = HelpWindow::Instance();
            if (QTest::qWaitForWindowExposed(w)) {
                // Stays -1 when the topic is not listed; moved is then never set and the test
                // fails after the dialog has gone.
                int row = -1;
                for (int i = 0; i < w->Contents->count(); ++i)
                    if (w->Contents->item(i)->data(Qt::UserRole).toString() == "BulkAdd.htm")
                        row = i;
                if (row >= 0) {
                    // Through the window system, where a modal dialog blocks other windows.
                    const QRect r = w->Contents->visualItemRect(w->Contents->item(row));
                    // The item's rectangle is in viewport coordinates, while the click below is
                    // given to the window and needs window coordinates.
                    const QPoint at = w->Contents->viewport()->mapTo(w, r.center());
                    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
                    // The result is stored and checked after exec. A failed QVERIFY here would
                    // return from the lambda before reject, and the dialog would stay open.
                    moved = w->CurrentTopic() == "BulkAdd.htm";
                }
            }
            dialog.reject();
        });
        dialog.exec();
        QVERIFY(moved);
    }

    // Every topic shipped is listed in the contents, has a title and links only to topics that exist.
    void topicsComplete_data()
    {
        QTest::addColumn<QString>("file");
        const QStringList files = TopicFiles();
        // Catches a wrong or empty help folder, which would otherwise give no rows and so test
        // nothing.
        QVERIFY(files.contains("index.htm") && files.contains("BatchAdd.htm") && files.contains("BulkAdd.htm"));
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << file;
    }
    void topicsComplete()
    {
        QFETCH(QString, file);
        HelpWindow::Open(QString());
        HelpWindow *w = HelpWindow::Instance();
        bool listed = false;
        for (int i = 0; i < w->Contents->count(); ++i)
            listed |= w->Contents->item(i)->data(Qt::UserRole).toString() == file;
        QVERIFY2(listed, "not in the contents");
        const QString html = ReadTopic(file);
        QVERIFY(QRegularExpression(QStringLiteral("<title>[^<]+</title>")).match(html).hasMatch());
        // Captures the file part of a link and drops the anchor: BatchAdd.htm#top gives
        // BatchAdd.htm. A target with a colon, such as a web address, does not match, nor does a
        // bare #top, as at least one character must come before the #.
        static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)(#[^\"]*)?\""));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            QVERIFY2(QFileInfo::exists(QDir(QStringLiteral(QEL_HELP_DIR)).filePath(target)), qPrintable(target));
        }
    }

    // The installed layout (bin beside share/ruxs4-qel/help) wins when it holds the default
    // topic; a build tree or a bare folder falls back to "help" beside the program.
    void helpFolderLookup_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        // Both folders hold the default topic here, so the row shows which one is preferred.
        QTest::newRow("installed") << QStringList{"usr/share/ruxs4-qel/help/index.htm", "usr/bin/help/index.htm"}
                                   << "usr/share/ruxs4-qel/help";
        QTest::newRow("build tree") << QStringList{"usr/bin/help/index.htm"} << "usr/bin/help";
        QTest::newRow("installed folder without its default topic")
            << QStringList{"usr/share/ruxs4-qel/help/BulkAdd.htm"} << "usr/bin/help";
        // The fallback path is returned even though that folder does not exist.
        QTest::newRow("nothing anywhere") << QStringList{} << "usr/bin/help";
    }
    void helpFolderLookup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Some rows put no file under usr/bin, yet the lookup starts from that folder.
        QDir(root.path()).mkpath(QStringLiteral("usr/bin"));
        for (const QString &f : files) {
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(f).path()));
            QFile file(root.filePath(f));
            // An empty file is enough, because the lookup is judged only by which files exist.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(HelpWindow::HelpFolderFor(root.filePath(QStringLiteral("usr/bin"))), root.filePath(expected));
    }

    void missingTopicSaysSo()
    {
        HelpWindow::Open(QStringLiteral("NoSuchTopic.htm"));
        HelpWindow *w = HelpWindow::Instance();
        QVERIFY(w->isVisible());
        QVERIFY(w->Topic->toPlainText().contains(QStringLiteral("NoSuchTopic.htm")));
        // No entry may stay selected, or the contents would point at a topic that is not the one
        // shown.
        QVERIFY(!w->Contents->currentItem());
    }
};

QTEST_MAIN(TestAboutHelp)
#include "tst_about_help.moc"
