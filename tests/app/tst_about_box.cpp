/*
 * Drives the About box with simulated keys and clicks, and checks its layout, what closes it and
 * what a click on the web address opens. From before the first test until after the last, http
 * addresses go to a catcher object instead of a browser, so the tests share its list. Each data
 * function feeds its rows one by one to the test of the same name. The last test goes through the
 * main window's menu command, where the box is modal and has to be found and closed from a timer.
 */
#include <QtTest>

#include <QAction>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QSettings>

#include "app/AboutBox.h"
#include "app/MainWindow.h"
#include "app/Version.h"

using qel::TAboutBox;

// Catches the addresses the box hands to the system's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestAboutBox : public QObject {
    Q_OBJECT
    UrlCatcher catcher_;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Qt calls the handler by the name given here, so open must stay a slot that takes a QUrl.
        // Addresses of other schemes are not caught.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher_, "open");
    }
    // Removes the handler while catcher_ still exists, since Qt would otherwise keep a pointer to
    // a destroyed object.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    void layoutAndTexts()
    {
        TAboutBox box;
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(box.size(), QSize(207, 221));
        QCOMPARE(box.Panel1->geometry(), QRect(0, 0, 207, 221));
        QCOMPARE(box.Panel1->frameShadow(), QFrame::Raised);
        QCOMPARE(box.Panel1->lineWidth(), 2);
        QCOMPARE(box.DantryLogo->geometry(), QRect(8, 12, 191, 33));
        QCOMPARE(box.VelorLogo->geometry(), QRect(46, 52, 145, 33));
        QVERIFY(!box.DantryLogo->pixmap().isNull());
        QVERIFY(!box.VelorLogo->pixmap().isNull());
        QCOMPARE(box.ByLabel->pos(), QPoint(16, 59));
        QCOMPARE(box.ByLabel->font().pointSize(), 12);
        QVERIFY(box.ByLabel->font().bold());
        QCOMPARE(box.TitleLabel1->text(), QStringLiteral("RUX Series 4 software"));
        QCOMPARE(box.TitleLabel2->text(), QStringLiteral("for QEL controllers"));
        QCOMPARE(box.TitleLabel1->font().pointSize(), 10);
        QCOMPARE(box.VersionLabel->geometry(), QRect(3, 136, 201, 13));
        // The version and copyright come from the build, not the design texts.
        QCOMPARE(box.VersionLabel->text(), QString::fromStdString(qel::VersionLine(qel::ProgramVersion())));
        QCOMPARE(box.CopyrightLabel->text(), QString::fromStdString(qel::ProgramCopyright()));
        QVERIFY(box.CopyrightLabel->wordWrap());
        QCOMPARE(box.CompanyLabel->text(), QString::fromStdString(qel::CompanyName()));
        QVERIFY(box.VelorWebSiteLabel->font().underline());
        QVERIFY(!box.VelorWebSiteLabel->text().contains(QStringLiteral("://")));
    }

    void anyKeyCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("letter") << int(Qt::Key_A);
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("escape") << int(Qt::Key_Escape);
        // A modifier pressed alone counts as a key too.
        QTest::newRow("shift") << int(Qt::Key_Shift);
        QTest::newRow("F1") << int(Qt::Key_F1);
    }
    void anyKeyCloses()
    {
        QFETCH(int, key);
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key(key));
        QVERIFY(!box.isVisible());
    }

    // A press on any part closes the box, except "by" (nothing) and the web address.
    void mousePress_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("closes");
        // These are object names, which mousePress looks up with findChild; renaming a part in the
        // box breaks its row.
        const QStringList closing{"Panel1", "DantryLogo", "VelorLogo", "TitleLabel1", "TitleLabel2",
                                  "VersionLabel", "CopyrightLabel", "CompanyLabel"};
        for (const QString &part : closing)
            QTest::newRow(qPrintable(part)) << part << int(Qt::LeftButton) << true;
        QTest::newRow("logo, right button") << "DantryLogo" << int(Qt::RightButton) << true;
        QTest::newRow("by") << "ByLabel" << int(Qt::LeftButton) << false;
        QTest::newRow("by, right button") << "ByLabel" << int(Qt::RightButton) << false;
        QTest::newRow("web address") << "VelorWebSiteLabel" << int(Qt::LeftButton) << false;
    }
    void mousePress()
    {
        QFETCH(QString, part);
        QFETCH(int, button);
        QFETCH(bool, closes);
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *target = box.findChild<QWidget *>(part);
        // Stops the row here when no part has this name, before a null target is clicked.
        QVERIFY(target);
        QTest::mouseClick(target, Qt::MouseButton(button));
        QCOMPARE(!box.isVisible(), closes);
    }

    void webAddressOpensBrowserAndStays_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        // An empty setting stands for no stored value at all: the test removes the key, and the
        // box has to show its default address.
        QTest::newRow("default") << QString() << QStringLiteral("www.velor.example");
        QTest::newRow("from the setting") << QStringLiteral("support.velor.example/qel")
                                          << QStringLiteral("support.velor.example/qel");
    }
    void webAddressOpensBrowserAndStays()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VELOR"),
                           QStringLiteral("Dantry"));
        settings.beginGroup(QStringLiteral("RUXs4-QEL"));
        if (setting.isEmpty())
            settings.remove(QStringLiteral("WebSite"));
        else
            settings.setValue(QStringLiteral("WebSite"), setting);
        // Writes the change out before the box is built, so the box finds this row's value.
        settings.sync();

        // The catcher outlives the rows. Without this, the second row would compare its one
        // address with a list of two.
        catcher_.urls.clear();
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.VelorWebSiteLabel->text(), address);
        QTest::mouseClick(box.VelorWebSiteLabel, Qt::LeftButton);
        QCOMPARE(catcher_.urls, QList<QUrl>{QUrl(QStringLiteral("http://") + address)});
        QVERIFY(box.isVisible());
        // A right click on the address neither opens it nor closes the box.
        QTest::mouseClick(box.VelorWebSiteLabel, Qt::RightButton);
        QCOMPARE(catcher_.urls.size(), 1);
        QVERIFY(box.isVisible());
        // Leaves no stored address behind for the tests that follow.
        settings.remove(QStringLiteral("WebSite"));
    }

    // Shown from the Help menu: centred on the main window wherever it stands; never while busy.
    void shownCentredOnMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainPos");
        QTest::addColumn<bool>("busy");
        QTest::newRow("moved") << QPoint(237, 151) << false;
        QTest::newRow("near the corner") << QPoint(0, 0) << false;
        QTest::newRow("busy") << QPoint(100, 100) << true;
    }
    void shownCentredOnMainWindow()
    {
        QFETCH(QPoint, mainPos);
        QFETCH(bool, busy);
        qel::MainWindow main;
        main.move(mainPos);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QRect frame = main.frameGeometry();

        bool shown = false;
        QPoint boxPos;
        // Triggering the menu command does not return until the modal box closes, so the check is
        // queued first and runs inside the box's own event loop. The space key then closes the box
        // and lets the test go on. In the busy row no box opens, the timer fires during the qWait
        // below, and shown stays false.
        QTimer::singleShot(0, this, [&] {
            if (auto *box = qobject_cast<TAboutBox *>(QApplication::activeModalWidget())) {
                shown = true;
                boxPos = box->pos();
                QTest::keyClick(box, Qt::Key_Space);
            }
        });
        // Held through a pointer so that the guard exists only in the busy row, yet lasts until
        // the end of the test.
        std::unique_ptr<qel::BusyGuard> guard;
        if (busy)
            guard = std::make_unique<qel::BusyGuard>(main);
        main.AboutMenuItem->trigger();
        QTest::qWait(20);
        QCOMPARE(shown, !busy);
        // Half the spare room goes on each side, rounded by integer division: a frame at x 237
        // that is 1000 wide puts the box at 237 + 793 / 2 = 633. The 207 and 221 are the box size
        // checked in layoutAndTexts.
        if (!busy)
            QCOMPARE(boxPos, QPoint(frame.x() + (frame.width() - 207) / 2,
                                    frame.y() + (frame.height() - 221) / 2));
    }
};

QTEST_MAIN(TestAboutBox)
#include "tst_about_box.moc"
