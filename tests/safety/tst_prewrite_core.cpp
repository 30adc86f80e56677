// The check before a Send writes: what the window holds against the decoder that answered,
// over window and decoder shapes and the three things a Send could get wrong without a word
// (users without room, Door 2 modes, codes the window does not show); and that a Send
// declined at the question has written nothing, nor even read the decoder's memory.
#include <QtTest>

#include "SimSession.h"
#include "safety/PreWriteCheck.h"
#include "files/SettingsFile.h"

using namespace qel;
using namespace qel::sim;
using qeltest::RecordingLink;
using qeltest::RecordingPrompter;

namespace {

using Slots = std::vector<int>;

// Codes in the slots that tell the shapes apart, some with a Door 2 mode.
UserTable spreadTable()
{
    // The slots lie around the limits of 400, 600 and 800 users. Slots 0, 1 and 399 fit every
    // decoder, 450 and 599 need room for 600, and 650 and 799 need room for 800.
    UserTable t;
    t.Clear();
    t[0] = {"1000", Momentary, Disabled};
    // Slots 1, 399 and 599 are the ones whose second mode, that of Door 2, is not Disabled. They
    // are the slots the Door 2 lists below can name.
    t[1] = {"1001", Momentary, Toggle};
    t[399] = {"1399", Toggle, Momentary};
    t[450] = {"1450", Momentary, Disabled};
    t[599] = {"1599", Momentary, Toggle};
    t[650] = {"1650", Momentary, Disabled};
    t[799] = {"1799", Toggle, Disabled};
    return t;
}

// One user whom every shape can hold and show, without a Door 2 mode, so a difference in shape
// alone gives no finding.
UserTable firstSlotOnly()
{
    UserTable t;
    t.Clear();
    t[0] = {"1000", Momentary, Disabled};
    return t;
}

} // namespace

// Lets QTest keep this type in a data column. The macro must stand outside any namespace, hence
// the qualified name.
Q_DECLARE_METATYPE(qel::DecoderShape)

class TestPreWriteCore : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the window's shape, then the decoder's, then the five lists expected and
    // whether the user is asked.
    void findings_data()
    {
        QTest::addColumn<bool>("spread");
        QTest::addColumn<DecoderShape>("shown");
        QTest::addColumn<DecoderShape>("decoder");
        QTest::addColumn<Slots>("notFitting");
        QTest::addColumn<Slots>("doorTwoDropped");
        QTest::addColumn<Slots>("doorTwoUnseen");
        QTest::addColumn<Slots>("hidden");
        QTest::addColumn<Slots>("ignored");
        QTest::addColumn<bool>("asks");

        // A shape is type, series and number of users. Type 0 is a QEL1 and 1 a QEL2, and the
        // series counts from zero, so {1, 2, 800} is a QEL2 Series 3 with 800 users.
        const DecoderShape qel2s3{1, 2, 800}, qel1s3{0, 2, 600}, qel2s2{1, 1, 400}, qel1s2{0, 1, 400},
            qel2s1{1, 0, 400}, qel1s1{0, 0, 400};
        QTest::newRow("same decoder") << true << qel2s3 << qel2s3 << Slots{} << Slots{} << Slots{} << Slots{}
                                      << Slots{} << false;
        // Slot 599 still fits within 600 users, so it is sent and only loses its Door 2 mode,
        // while 650 and 799 are not sent at all.
        QTest::newRow("QEL2 file to a QEL1 series 3")
            << true << qel2s3 << qel1s3 << Slots{650, 799} << Slots{1, 399, 599} << Slots{} << Slots{} << Slots{}
            << true;
        // The window shows slots 0 to 399 and the decoder takes 800, so the four codes from 450 up
        // would be sent without having been seen.
        QTest::newRow("series 2 window to a series 3 decoder: hidden codes")
            << true << qel2s2 << qel2s3 << Slots{} << Slots{} << Slots{} << Slots{450, 599, 650, 799} << Slots{}
            << true;
        QTest::newRow("800 users to a series 2") << true << qel2s3 << qel2s2 << Slots{450, 599, 650, 799} << Slots{}
                                                 << Slots{} << Slots{} << Slots{} << true;
        // Neither the window nor the decoder has a second door, so the modes are listed but nobody
        // is asked.
        QTest::newRow("QEL1 window to a QEL1: Door 2 modes ignored")
            << true << qel1s3 << qel1s3 << Slots{} << Slots{} << Slots{} << Slots{} << Slots{1, 399, 599} << false;
        // The window shows no Door 2 modes, but this decoder would act on those in the table, so
        // they count as unseen and the user is asked.
        QTest::newRow("QEL1 window to a QEL2 series 3")
            << true << qel1s3 << qel2s3 << Slots{} << Slots{} << Slots{1, 399, 599} << Slots{650, 799} << Slots{}
            << true;
        // Codes 650 and 799 lie beyond the window's 400 and the decoder's 600 alike, and no list
        // names them. Hidden codes are those past the window that the decoder would still take.
        QTest::newRow("QEL1 series 2 window to a QEL1 series 3")
            << true << qel1s2 << qel1s3 << Slots{} << Slots{} << Slots{} << Slots{450, 599} << Slots{1, 399, 599}
            << true;
        // Slot 599 has a Door 2 mode but does not fit into 400 users, so it is listed for the
        // missing room and not again for its mode.
        QTest::newRow("QEL1 window to a series 1 taken as QEL2")
            << true << qel1s3 << qel2s1 << Slots{450, 599} << Slots{} << Slots{1, 399} << Slots{} << Slots{}
            << true;
        QTest::newRow("QEL2 window to a series 1 taken as QEL1")
            << true << qel2s3 << qel1s1 << Slots{450, 599, 650, 799} << Slots{1, 399} << Slots{} << Slots{}
            << Slots{} << true;
        // A decoder with less room is no reason to ask as long as every code fits.
        QTest::newRow("one user, smaller decoder") << false << qel2s3 << qel1s1 << Slots{} << Slots{} << Slots{}
                                                   << Slots{} << Slots{} << false;
        QTest::newRow("one user, larger decoder") << false << qel1s2 << qel2s3 << Slots{} << Slots{} << Slots{}
                                                  << Slots{} << Slots{} << false;
    }
    // QTEST compares each value with the named column of the current row, so the names must match
    // those in findings_data().
    void findings()
    {
        QFETCH(bool, spread);
        QFETCH(DecoderShape, shown);
        QFETCH(DecoderShape, decoder);
        const PreWriteFindings f = CheckBeforeWrite(spread ? spreadTable() : firstSlotOnly(), shown, decoder);
        QTEST(f.UsersNotFitting, "notFitting");
        QTEST(f.DoorTwoDropped, "doorTwoDropped");
        QTEST(f.DoorTwoUnseen, "doorTwoUnseen");
        QTEST(f.HiddenCodes, "hidden");
        QTEST(f.DoorTwoIgnored, "ignored");
        QTEST(f.NeedsAnswer(), "asks");
    }

    void questionSaysCountsAndUsers()
    {
        // Same shapes as the row for a QEL2 file sent to a QEL1 Series 3, here to fix the wording.
        // The last argument is the word the text uses for where the codes came from.
        const PreWriteFindings f = CheckBeforeWrite(spreadTable(), {1, 2, 800}, {0, 2, 600});
        QCOMPARE(QString::fromStdString(PreWriteQuestionText(f, "window")),
                 QStringLiteral("This QEL is a QEL1 Series 3 (600 users); the window holds a QEL2 Series 3 (800 users).\n"
                                "\n2 users will not be sent: the QEL has no room for User 650, User 799."
                                "\n3 users will lose their Door 2 mode: a QEL1 has one door (User 001, User 399, User 599)."
                                "\n\nSend anyway?"));
        const PreWriteFindings hidden = CheckBeforeWrite(spreadTable(), {0, 1, 400}, {0, 2, 600});
        const std::vector<std::string> done = PreWriteDoneLines(hidden, "file");
        // Two findings, so two lines: codes 450 and 599 past the file's 400 users, and the three
        // Door 2 modes. Codes 650 and 799 exceed the decoder's 600 and are not counted as sent.
        QCOMPARE(done.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(done[0]), QStringLiteral("sent beyond the file's 400 users: 2 codes (User 450, User 599)"));
        QCOMPARE(QString::fromStdString(done[1]),
                 QStringLiteral("Door 2 mode ignored: 3 users (User 001, User 399, User 599), a QEL1 has one door"));
    }

    void slotRanges_data()
    {
        QTest::addColumn<Slots>("list");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << Slots{} << "";
        QTest::newRow("one") << Slots{7} << "User 007";
        // Neighbouring slots join into one range, so 400, 401 and 402 become a single entry and
        // 799 stands alone.
        QTest::newRow("run and single") << Slots{400, 401, 402, 799} << "User 400-402, User 799";
        Slots many;
        // Even slots from 0 to 22 give twelve entries with no neighbours to join. Ten are written
        // out and the other two are only counted.
        for (int i = 0; i < 24; i += 2)
            many.push_back(i);
        QTest::newRow("more than ten") << many
                                       << "User 000, User 002, User 004, User 006, User 008, User 010, User 012, "
                                          "User 014, User 016, User 018 and 2 more";
    }
    void slotRanges()
    {
        QFETCH(Slots, list);
        QTEST(QString::fromStdString(SlotRanges(list)), "text");
    }

    // Declined at the question: only the login and the type query went out; no memory read,
    // no backup, no frame that changes anything; the decoder is as it was.
    void decliningWritesNothing_data()
    {
        // The series here counts from one, as in the simulator's configuration, and not from zero
        // as in a DecoderShape.
        QTest::addColumn<int>("decoderType");
        QTest::addColumn<int>("decoderSeries");
        QTest::newRow("QEL1 series 3") << 0 << 3;
        QTest::newRow("QEL2 series 2") << 1 << 2;
        QTest::newRow("series 1") << 1 << 1;
    }
    void decliningWritesNothing()
    {
        QFETCH(int, decoderType);
        QFETCH(int, decoderSeries);
        SimConfig c;
        c.Type = decoderType == 0 ? QelType::QEL1 : QelType::QEL2;
        c.Series = decoderSeries;
        // Only the Series 3 decoder is given a revision letter here.
        c.Revision = decoderSeries == 3 ? 'c' : 0;
        for (int i = 0; i < 5; ++i)
            c.Users.push_back({i, std::to_string(4000 + i), 1, 0});
        DecoderSimulator decoder(c);
        // A copy, since auto drops any reference. It stays as it was while the decoder runs, so
        // the checks at the end compare two separate states.
        const auto before = decoder.Memory();
        RecordingLink link(decoder);
        Progress progress;
        RecordingPrompter prompter;

        // An 800-user QEL2 window: every decoder here is smaller.
        SettingsModel start = SettingsModel::Start();
        start.Settings.DecoderType = 1;
        start.RunTypeRule();
        DecoderModel model;
        model.Settings = start.Settings;
        model.Users = spreadTable();
        // The table from spreadTable() brings a user count of its own, so the window's count is
        // put over it to agree with the type set above.
        model.Users.ActiveUserCount = start.Users.ActiveUserCount;
        model.ManagementCodeBytes = EncodeCode("");
        const DecoderShape shown{1, 2, 800};

        // Counts the backups asked for and reports success for each, so a refused backup can't be
        // what stops the Send.
        struct Store : BackupStore {
            int saves = 0;
            bool Save(const std::string &, int, int, std::string &) override { return ++saves > 0; }
        } store;
        SendSafety safety;
        safety.Backup = &store;
        // Backup and verification are both on, so the test also shows that neither reads the
        // decoder before the question is answered.
        safety.Verify = true;
        SendOptions options;
        PreWriteFindings seen;
        // The model passed in has the type, series and user count of the decoder that answered.
        // With the window's own shape there would be no finding and no question.
        options.BeforeWrite = [&](const DecoderModel &m) {
            seen = CheckBeforeWrite(m.Users, shown,
                                    {m.Settings.DecoderType, m.Settings.DecoderSeries, m.Users.ActiveUserCount});
            // Asks only if a finding needs an answer. Button 2 is No, and false then ends the Send
            // as cancelled.
            return !(seen.NeedsAnswer() &&
                     prompter.Ask(PreWriteTitle, PreWriteQuestionText(seen, "window"), "Yes\r\nNo", 2, 2) == 2);
        };
        // One more answer than needed, so a second question would also be answered and then show
        // up in the count of questions below.
        prompter.answers = {2, 2};
        const SendReport r = SendToDecoderSafely(link, progress, prompter, model, false, true, safety, &options);
        QCOMPARE(int(r.Result), int(LinkCancelled));
        QVERIFY(seen.NeedsAnswer());
        QVERIFY(!seen.UsersNotFitting.empty());
        QCOMPARE(int(prompter.asked.size()), 1);
        QCOMPARE(prompter.asked[0].title, QString(PreWriteTitle));
        QVERIFY(!r.Wrote);
        QVERIFY(!r.BackupTaken);
        QCOMPARE(store.saves, 0);
        for (const ReceivedFrame &f : decoder.Frames()) {
            const bool isLong = f.Form == FrameForm::Long;
            // The address is two bytes, high byte first, at offset 5 in a long frame and at offset
            // 1 otherwise. Bytes FF and FD, for example, give 0xFFFD.
            const int address = isLong ? (f.Bytes[5] << 8) | f.Bytes[6] : (f.Bytes[1] << 8) | f.Bytes[2];
            // Lists what may be sent and fails on anything else, so a new kind of frame before the
            // question is caught too. A Pair frame fails whatever its address.
            QVERIFY2(f.Form != FrameForm::Pair && (address == 0xFFFD || address == 0xFFFA || address == 0xFFF9),
                     qPrintable(QStringLiteral("frame to %1").arg(address, 4, 16)));
        }
        QVERIFY(decoder.Memory().Settings == before.Settings);
        QVERIFY(decoder.Memory().Codes == before.Codes);
    }
};

// No widget is used here, so the test needs no display.
QTEST_GUILESS_MAIN(TestPreWriteCore)
#include "tst_prewrite_core.moc"
