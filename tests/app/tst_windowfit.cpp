// Where the main window opens: its design place where it fits, moved into the work area where
// it fits elsewhere, shrunk to the work area (the layout then scrolls) where it is too big.
#include <QtTest>

#include "app/WindowFit.h"

using namespace qel;

class TestWindowFit : public QObject {
    Q_OBJECT
private slots:
    void place_data()
    {
        QTest::addColumn<int>("outerWidth");
        QTest::addColumn<int>("outerHeight");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QRect>("placed");
        QTest::addColumn<bool>("scroll");
        QTest::newRow("1280x1024: as drawn") << 706 << 540 << QRect(0, 0, 1280, 1024) << QRect(0, 103, 706, 540) << false;
        QTest::newRow("fits only higher up") << 706 << 540 << QRect(0, 0, 800, 600) << QRect(0, 60, 706, 540) << false;
        QTest::newRow("work area below a top panel") << 706 << 540 << QRect(0, 150, 1280, 874)
                                                     << QRect(0, 150, 706, 540) << false;
        QTest::newRow("1280x1024 at 2x") << 706 << 540 << QRect(0, 0, 640, 512) << QRect(0, 0, 640, 512) << true;
        QTest::newRow("too low only") << 706 << 540 << QRect(0, 0, 1024, 500) << QRect(0, 0, 706, 500) << true;
    }
    void place()
    {
        QFETCH(int, outerWidth);
        QFETCH(int, outerHeight);
        QFETCH(QRect, work);
        QFETCH(QRect, placed);
        QFETCH(bool, scroll);
        const WindowPlacement p = PlaceWindow(0, 103, outerWidth, outerHeight,
                                              {work.x(), work.y(), work.width(), work.height()});
        QCOMPARE(QRect(p.X, p.Y, p.Width, p.Height), placed);
        QCOMPARE(p.Scroll, scroll);
    }
};

QTEST_APPLESS_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
