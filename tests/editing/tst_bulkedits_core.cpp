// Setting one output's mode in all 800 slots, and the mode a menu caption stands for.
#include <QtTest>

#include "editing/BulkEdits.h"

using namespace qel;

// Exercises the two core functions on a bare UserTable, without a window.
class TestBulkEditsCore : public QObject {
    Q_OBJECT
private slots:
    void modeFromCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("mode");
        QTest::newRow("menu Disabled") << "&Disabled" << int(Disabled);
        QTest::newRow("menu Momentary") << "&Momentary" << int(Momentary);
        QTest::newRow("menu Toggle") << "&Toggle" << int(Toggle);
        QTest::newRow("heading Disabled") << "Set all to Disabled" << int(Disabled);
        QTest::newRow("heading Momentary") << "Set all to Momentary" << int(Momentary);
        QTest::newRow("heading Toggle") << "Set all to Toggle" << int(Toggle);
        // The search is case-sensitive, and a caption without any known word falls back to
        // Disabled.
        QTest::newRow("case matters") << "set all to toggle" << int(Disabled);
        // Both words are present, so this row fixes the order in which they are tested.
        QTest::newRow("Toggle wins") << "Momentary or Toggle" << int(Toggle);
    }
    void modeFromCaption()
    {
        QFETCH(QString, caption);
        QFETCH(int, mode);
        QCOMPARE(int(OutputModeFromCaption(caption.toStdString())), mode);
    }

    void setAllReachesInactiveSlotsAndKeepsCodes_data()
    {
        QTest::addColumn<int>("output");
        QTest::newRow("output 1") << 1;
        QTest::newRow("output 2") << 2;
    }
    void setAllReachesInactiveSlotsAndKeepsCodes()
    {
        QFETCH(int, output);
        UserTable t;
        // Puts slot 650 beyond the active users, while slot 0 is within them.
        t.ActiveUserCount = 400;
        t[0] = {"1234", Momentary, Momentary};
        t[650] = {"5678", Disabled, Momentary};
        SetAllOutputs(t, output, Toggle);
        // Runs to MaxUsers and not to the active count, because the inactive slots must change
        // too.
        for (int u = 0; u < MaxUsers; ++u) {
            QCOMPARE(int(output == 1 ? t[u].output1 : t[u].output2), int(Toggle));
        }
        // The other output and the codes are as they were.
        QCOMPARE(int(output == 1 ? t[0].output2 : t[0].output1), int(Momentary));
        // Slot 650 starts with different modes, Disabled and Momentary, so the value expected in
        // the untouched output depends on which one was set.
        QCOMPARE(int(output == 1 ? t[650].output2 : t[650].output1), output == 1 ? int(Momentary) : int(Disabled));
        QCOMPARE(QString::fromStdString(t[0].code), QStringLiteral("1234"));
        QCOMPARE(QString::fromStdString(t[650].code), QStringLiteral("5678"));
        // Slot 799 was never filled, so its other output must still have the Disabled it began
        // with.
        QCOMPARE(int(output == 1 ? t[799].output2 : t[799].output1), int(Disabled));
    }
};

// No application object is created, as nothing here needs an event loop or a widget.
QTEST_APPLESS_MAIN(TestBulkEditsCore)
#include "tst_bulkedits_core.moc"
