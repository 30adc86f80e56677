// The edit history in the core: steps over whole window states, their names, the limit, the
// clean and sent marks, and the type-rule runs that bring a window to a state's lists.
#include <QtTest>

#include <functional>

#include "editing/BatchSequence.h"
#include "editing/BulkEdits.h"
#include "editing/EditHistory.h"
#include "files/SettingsFile.h"

using namespace qel;

namespace {

using Action = std::function<void(SettingsModel &)>;

SettingsModel withCodes()
{
    SettingsModel m = SettingsModel::Start();
    m.Users[0].code = "1234";
    m.Users[5].code = "5555";
    m.Users[5].output1 = Momentary;
    return m;
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestEditHistoryCore : public QObject {
    Q_OBJECT

private slots:
    // Each action as one step: undo gives back the state before it, redo the state after it,
    // and the step carries the name the menu shows.
    void undoRedoEachAction_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("name");
        QTest::newRow("typed code") << Action([](SettingsModel &m) { m.Users[7].code = "4321"; })
                                    << "User 007";
        QTest::newRow("user's output list") << Action([](SettingsModel &m) { m.Users[0].output2 = Toggle; })
                                            << "User 000";
        QTest::newRow("time field") << Action([](SettingsModel &m) { m.Settings.OP[0].ELCTime = 25; })
                                    << "Door 1 ELC Time";
        QTest::newRow("door 2 list") << Action([](SettingsModel &m) { m.Settings.OP[1].TwoCodesMode = 1; })
                                     << "Door 2 Two Codes Mode";
        QTest::newRow("series 3 list") << Action([](SettingsModel &m) { m.Settings.Series2Compatibility = 1; })
                                       << "Series 2 Compatibility";
        QTest::newRow("management code") << Action([](SettingsModel &m) { m.Settings.ManagementCode = "9876"; })
                                         << "Management Code";
        QTest::newRow("decoder type, lists remapped")
            << Action([](SettingsModel &m) {
                   m.Settings.DecoderType = 1;
                   m.RunTypeRule();
               })
            << "Decoder Type";
        QTest::newRow("series") << Action([](SettingsModel &m) {
            m.Settings.DecoderSeries = 1;
            m.RunTypeRule();
        }) << "Series";
        QTest::newRow("Batch Add") << Action([](SettingsModel &m) {
            BatchRun(m.Users, 10, 40, "100", false, Momentary, Disabled, "");
        }) << "Batch Add (40 users)";
        QTest::newRow("Set all Output 1") << Action([](SettingsModel &m) { SetAllOutputs(m.Users, 1, Toggle); })
                                          << "Set all Output 1 to Toggle (800 users)";
        QTest::newRow("Clear all codes") << Action([](SettingsModel &m) { m.Users.Clear(); })
                                         << "Clear all codes (2 users)";
        QTest::newRow("several users by hand") << Action([](SettingsModel &m) {
            m.Users[1].code = "111";
            m.Users[2].code = "222";
        }) << "Edit (2 users)";
        QTest::newRow("settings and users (a Load)") << Action([](SettingsModel &m) {
            m.Settings.OP[0].Egress = 2;
            m.Users[9].code = "999";
        }) << "Edit settings and users";
    }
    void undoRedoEachAction()
    {
        QFETCH(Action, action);
        QFETCH(QString, name);
        const SettingsModel before = withCodes();
        SettingsModel after = before;
        action(after);
        QVERIFY(!(after == before));

        EditHistory h(before);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Bulk commands name themselves with the count; hand edits are described.
        const std::string stepName = tag == "Batch Add"          ? WithUserCount("Batch Add", before, after)
                                     : tag == "Set all Output 1" ? WithUserCount("Set all Output 1 to Toggle", before, after)
                                     : tag == "Clear all codes"  ? WithUserCount("Clear all codes", before, after)
                                                                 : DescribeChange(before, after);
        QCOMPARE(QString::fromStdString(stepName), name);
        QVERIFY(h.Record(stepName, after));
        QCOMPARE(QString::fromStdString(h.UndoName()), name);
        QVERIFY(!h.CanRedo());

        QVERIFY(h.Undo() == before);
        QVERIFY(h.Present() == before);
        QVERIFY(!h.CanUndo());
        QCOMPARE(QString::fromStdString(h.RedoName()), name);
        QVERIFY(h.Redo() == after);
        QVERIFY(h.Present() == after);
        QCOMPARE(QString::fromStdString(h.UndoName()), name);
    }

    void unchangedStateIsNoStep()
    {
        EditHistory h(withCodes());
        QVERIFY(!h.Record("Batch Add (0 users)", withCodes()));
        QVERIFY(!h.CanUndo());
        QCOMPARE(h.UndoName(), std::string());
    }

    void newStepDropsRedo()
    {
        SettingsModel a = withCodes(), b = a, c = a;
        b.Users[1].code = "111";
        c.Users[2].code = "222";
        EditHistory h(a);
        h.Record("b", b);
        h.Undo();
        QVERIFY(h.CanRedo());
        h.Record("c", c);
        QVERIFY(!h.CanRedo());
        QVERIFY(h.Undo() == a);
        QCOMPARE(h.RedoName(), std::string("c"));
    }

    // The oldest steps go once there are more than the limit; the ones kept still undo to
    // exactly their states.
    void limit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("steps");
        QTest::newRow("default, 150 steps") << int(EditHistory::DefaultLimit) << 150;
        QTest::newRow("default, exactly full") << int(EditHistory::DefaultLimit) << 100;
        QTest::newRow("three") << 3 << 5;
    }
    void limit()
    {
        QFETCH(int, limit);
        QFETCH(int, steps);
        std::vector<SettingsModel> states{SettingsModel::Start()};
        EditHistory h(states[0], static_cast<std::size_t>(limit));
        for (int i = 1; i <= steps; ++i) {
            SettingsModel next = states.back();
            next.Users[i % MaxUsers].code = std::to_string(100 + i);
            states.push_back(next);
            h.Record("step " + std::to_string(i), next);
        }
        const int kept = std::min(limit, steps);
        QCOMPARE(int(h.UndoSteps()), kept);
        for (int i = steps; i > steps - kept; --i) {
            QCOMPARE(h.UndoName(), "step " + std::to_string(i));
            QVERIFY(h.Undo() == states[static_cast<std::size_t>(i - 1)]);
        }
        QVERIFY(!h.CanUndo());
        QVERIFY(h.Undo() == states[static_cast<std::size_t>(steps - kept)]);
        QCOMPARE(int(h.RedoSteps()), kept);
    }

    // Clean after a save; undo away is modified, undo back to the saved state is clean, and a
    // redo past it is modified again.
    void cleanMark()
    {
        SettingsModel a = withCodes(), b = a, c = a;
        b.Users[1].code = "111";
        c = b;
        c.Settings.OP[0].ELCTime = 30;
        EditHistory h(a);
        QVERIFY(!h.IsClean()); // nothing marked yet: the window marks its start
        h.MarkClean();
        QVERIFY(h.IsClean());
        h.Record("b", b);
        QVERIFY(!h.IsClean());
        h.MarkClean(); // saved
        QVERIFY(h.IsClean());
        h.Record("c", c);
        QVERIFY(!h.IsClean());
        h.Undo();
        QVERIFY(h.IsClean());
        h.Undo();
        QVERIFY(!h.IsClean());
        h.Redo();
        QVERIFY(h.IsClean());
        h.Redo();
        QVERIFY(!h.IsClean());
        // Changing a value back by hand is back to what the file holds, too.
        h.Record("back", b);
        QVERIFY(h.IsClean());
    }

    void cleanMarkOutlivesTheLimit()
    {
        SettingsModel a = withCodes();
        EditHistory h(a, 2);
        h.MarkClean();
        SettingsModel s = a;
        for (int i = 0; i < 4; ++i) {
            s.Users[1].code = std::to_string(200 + i);
            h.Record("x", s);
        }
        QVERIFY(!h.IsClean());
        h.Record("by hand", a); // the saved state again, long after its step fell off
        QVERIFY(h.IsClean());
    }

    void sentMark()
    {
        SettingsModel a = withCodes(), b = a;
        b.Users[3].code = "333";
        EditHistory h(a);
        h.MarkClean();
        h.Record("b", b);
        QVERIFY(!h.DecoderHoldsPresent());
        h.MarkSent();
        QVERIFY(h.DecoderHoldsPresent());
        QVERIFY(!h.IsClean()); // a Send is no save
        h.Undo();
        QVERIFY(!h.DecoderHoldsPresent());
    }

    // Whatever lists a window shows, the runs bring it to the model's: replaying them on any
    // start gives the model's entry counts and user count.
    void typeRuleRuns_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("compatibilityAtRule");
        QTest::addColumn<int>("compatibilityAfter");
        QTest::addColumn<int>("previousType"); // the type of an earlier series-3 run
        for (int type = 0; type < 2; ++type)
            for (int series = 0; series < 3; ++series)
                for (int ruleCompat = 0; ruleCompat < 2; ++ruleCompat)
                    for (int afterCompat = 0; afterCompat < 2; ++afterCompat)
                        for (int previous = 0; previous < 2; ++previous)
                            QTest::addRow("QEL%d s%d compat %d then %d, earlier QEL%d", type + 1, series + 1,
                                          ruleCompat, afterCompat, previous + 1)
                                << type << series << ruleCompat << afterCompat << previous;
    }
    void typeRuleRuns()
    {
        QFETCH(int, type);
        QFETCH(int, series);
        QFETCH(int, compatibilityAtRule);
        QFETCH(int, compatibilityAfter);
        QFETCH(int, previousType);
        // The target: an earlier series-3 run, then the rule for this type with one
        // compatibility, then the compatibility set without the rule (as a file line does).
        SettingsModel target = SettingsModel::Start();
        target.Settings.DecoderType = previousType;
        target.RunTypeRule();
        target.Settings.DecoderType = type;
        target.Settings.DecoderSeries = series;
        target.Settings.Series2Compatibility = compatibilityAtRule;
        target.RunTypeRule();
        target.Settings.Series2Compatibility = compatibilityAfter;

        for (int startType = 0; startType < 2; ++startType) {
            SettingsModel window = SettingsModel::Start();
            window.Settings.DecoderType = startType;
            window.Settings.DecoderSeries = startType == 0 ? 2 : 0;
            window.RunTypeRule();
            for (const TypeRuleRun &run : TypeRuleRunsFor(target)) {
                window.Settings.DecoderType = run.DecoderType;
                window.Settings.DecoderSeries = run.DecoderSeries;
                window.Settings.Series2Compatibility = run.Series2Compatibility;
                window.RunTypeRule();
            }
            QCOMPARE(window.EgressEntryCount, target.EgressEntryCount);
            QCOMPARE(window.DefaultCodeModeEntryCount, target.DefaultCodeModeEntryCount);
            QCOMPARE(window.Users.ActiveUserCount, target.Users.ActiveUserCount);
        }
    }
};

QTEST_GUILESS_MAIN(TestEditHistoryCore)
#include "tst_edithistory_core.moc"
