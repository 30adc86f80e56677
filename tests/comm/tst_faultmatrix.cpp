// Every fault the simulated decoder can commit, at the first, a middle and the last code
// block of a Get and user record (or setting) of a Send, on series 1, 2 and 3. Each run must
// end in one of two ways: success with the table equal to the decoder's memory, or the exact
// failure message with the model's users untouched (Get) and no frame after the one that
// failed (Send).
#include <QtTest>

#include "SimSession.h"
#include "sim/Faults.h"

using namespace qel;
using namespace qeltest;

namespace {

enum Position { First, Middle, Last };
const char *positionName(Position p) { return p == First ? "first" : p == Middle ? "middle" : "last"; }

int codeBlocks(int series) { return series == 3 ? 16 : 8; }
int userCapacity(int series) { return series == 3 ? 800 : 400; }

// Slots the Send writes with codes: a pair at the start (one pair frame on series 3), a
// lone slot in the middle, and the last slot.
std::vector<int> sendSlots(int series)
{
    return {0, 1, 150, 151, 200, 250, 251, userCapacity(series) - 1};
}
int slotAt(Position p, int series)
{
    return p == First ? 0 : p == Middle ? 200 : userCapacity(series) - 1;
}
// The next frame the Send writes after slot's: every slot on series 1, slots with codes else.
int nextWrittenSlot(int slot, int series)
{
    if (series == 1)
        return slot + 1;
    for (int s : sendSlots(series))
        if (s > slot + (series == 3 && slot == 0 ? 1 : 0))
            return s;
    return -1;
}

DoorSettings changedDoor()
{
    DoorSettings d;
    d.AutoRelock = 0;
    d.Egress = 1;
    d.ELCType = 1;
    d.ELCTime = 20;
    d.DoorInput = 1;
    d.DOTLTime = 300;
    d.DoorForced = 0;
    d.MinLockout = 1;
    d.TwoCodesMode = 2;
    d.TwoCodesTime = 30;
    return d;
}

constexpr int NoFrame = -2; // the row does not name the failing frame

struct Row {
    QString op;
    int series;
    QString fault;
    int result;
    int failFrame; // address word of the last frame the program may write, or NoFrame
    int retries;   // 'B' acknowledgements the program must send, or -1 for any number
};

QString fill(QString fault, int index) { return fault.replace("{i}", QString::number(index)); }

void addRow(const Row &r, const QString &where)
{
    QTest::addRow("%s s%d %s %s", qPrintable(r.op), r.series, qPrintable(r.fault), qPrintable(where))
        << r.op << r.series << r.fault << r.result << r.failFrame << r.retries;
}

} // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void matrix_data();
    void matrix();
};

void TestFaultMatrix::matrix_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("failFrame");
    QTest::addColumn<int>("retries");

    const int ReadMemory = 0xFFFE, Login = 0xFFFD, Clear = 0xFFFB;
    for (int series = 1; series <= 3; ++series) {
        // Faults at no particular block or record: identification and the settings block.
        for (QString op : {"get", "send"}) {
            addRow({op, series, "no-reply@login", 1, Login, 0}, "once");
            addRow({op, series, "refuse-login", 2, Login, 0}, "once");
            addRow({op, series, "drop@login", 1, Login, 0}, "once");
            if (op == "send" && series == 1)
                continue; // a series-1 Send reads no memory
            addRow({op, series, "wrong-header", 3, ReadMemory, 0}, "once");
            addRow({op, series, "no-reply@read-header", 1, ReadMemory, 0}, "once");
            addRow({op, series, "bad-checksum@settings", 0, NoFrame, 1}, "once");
            addRow({op, series, "bad-checksum@settings*2", 4, ReadMemory, 1}, "once");
            addRow({op, series, "short-block@settings=20", 0, NoFrame, 1}, "once");
            addRow({op, series, "drop@settings", 1, ReadMemory, 0}, "once");
        }
        if (series != 1) {
            addRow({"send", series, "no-reply@clear", 3, Clear, 0}, "once");
            addRow({"send", series, "reply-b@clear", 3, Clear, 0}, "once");
        }

        for (Position p : {First, Middle, Last}) {
            const QString where = positionName(p);
            // Get: code blocks.
            const int count = codeBlocks(series);
            const int block = p == First ? 0 : p == Middle ? count / 2 : count - 1;
            const auto get = [&](const char *fault, int result, int retries) {
                addRow({"get", series, fill(fault, block), result, NoFrame, retries}, where);
            };
            get("no-reply@code-block:{i}", 4, 0);
            get("reply-b@code-block:{i}", 4, 0);
            get("bad-checksum@code-block:{i}", 0, 1); // fails once: one retry and done
            get("bad-checksum@code-block:{i}*2", 4, 1);
            get("short-block@code-block:{i}", 4, 0);
            get("drop@code-block:{i}", 4, 0);
            // Noise in front of a block shifts it: both readings fail their checksum.
            get("stray-before@code-block:{i}", 4, 1);
            // Noise after a block shifts the next one; after the last it is never read.
            get("stray-after@code-block:{i}", p == Last ? 0 : 4, p == Last ? 0 : 1);

            // Send: user records.
            const int slot = slotAt(p, series);
            const auto send = [&](const char *fault, int result, int failFrame) {
                addRow({"send", series, fill(fault, slot), result, failFrame, 0}, where);
            };
            const bool series3 = series == 3;
            send("unanswered-user@user:{i}", 5, slot);
            send("reply-b@user:{i}", 5, slot);
            send("drop@user:{i}", 5, slot);
            // Series 3 waits for its 'F' past any noise; series 1 and 2 take the first byte.
            send("stray-before@user:{i}", series3 ? 0 : 5, series3 ? NoFrame : slot);
            // Noise after a reply reaches the next write's reply.
            if (series3 || p == Last)
                send("stray-after@user:{i}", 0, NoFrame);
            else
                send("stray-after@user:{i}", 5, nextWrittenSlot(slot, series));
            // The decoder names an empty slot as holding the code: it is cleared, the write
            // repeated. Series 3 has no such reply.
            send("conflict@user:{i}=398", 0, NoFrame);
            // Without the slot number the code cannot be placed: the Send stops there.
            send("conflict-no-slot@user:{i}", series3 ? 0 : 5, series3 ? NoFrame : slot);

            // Send: settings, series 2 and 3 (door 1 location 80 first, 85 in the middle,
            // door 2 location 89 last).
            if (series == 1)
                continue;
            const QString at = p == First ? "80" : p == Middle ? "85" : "89+1";
            const int location = p == First ? 0xFF80 : p == Middle ? 0xFF85 : 0xFF89;
            for (const char *kind : {"refuse-setting", "no-reply", "drop", "stray-before"})
                addRow({"send", series, QString("%1@door:%2").arg(kind, at), 6, location, 0}, where);
        }
        if (series == 3)
            addRow({"send", 3, "refuse-setting@option:98", 6, 0xFF98, 0}, "first option");
    }
}

void TestFaultMatrix::matrix()
{
    QFETCH(QString, op);
    QFETCH(int, series);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(int, failFrame);
    QFETCH(int, retries);
    const bool get = op == "get";

    std::string why;
    const auto parsed = sim::ParseFault(fault.toStdString(), &why);
    QVERIFY2(parsed, why.c_str());

    sim::SimConfig cfg;
    cfg.Type = sim::QelType::QEL2;
    cfg.Series = series;
    cfg.Revision = series == 3 ? 'c' : 0;
    cfg.Settings.ManagementCode = "1234";
    cfg.Faults = {*parsed};
    if (get) {
        // Codes at both ends of every block and scattered between.
        for (int i = 0; i < userCapacity(series); ++i)
            if (i % 50 == 0 || i % 50 == 49 || i % 7 == 0)
                cfg.Users.push_back({i, std::to_string(10000 + i), 1 + i % 2, i % 3});
    } else {
        cfg.Users = {{3, "55555", 1, 1}, {100, "66666", 2, 0}};
    }
    sim::DecoderSimulator decoder(cfg);
    RecordingLink link(decoder);
    Progress progress;
    RecordingPrompter prompter;

    GetModel model;
    model.Settings.DecoderType = 1;
    model.Settings.DecoderSeries = series - 1;
    model.Settings.ManagementCode = "1234";
    model.ManagementCodeBytes = EncodeCode("1234");
    model.Users.ActiveUserCount = ApplyTypeRule(model.Settings);
    if (get) {
        for (int i = 0; i < MaxUsers; i += 5)
            model.Users[i] = {std::to_string(900000 + i), Toggle, Toggle};
    } else {
        for (int s : sendSlots(series))
            model.Users[s] = {std::to_string(70000 + s), static_cast<std::uint8_t>(1 + s % 2),
                              static_cast<std::uint8_t>(s % 3)};
        model.Settings.OP = {changedDoor(), changedDoor()};
        model.Settings.MomentaryCodesCancelToggle = 1;
        model.Settings.DTAInputtoDoorControl = 1;
        model.Settings.DefaultCodeMode = 2;
    }
    const UserTable before = model.Users;

    const bool sendSettings = series != 1;
    const LinkResult r = get ? GetFromDecoder(link, progress, prompter, model, true, true)
                             : SendToDecoder(link, progress, prompter, model, sendSettings, true);

    QCOMPARE(int(r), result);
    QVERIFY(!link.IsOpen());
    QCOMPARE(progress.Position(), 0);

    // Exactly the message for the result, or nothing on success.
    const auto expected = ExpectedMessage(get, result);
    QCOMPARE(prompter.asked.size(), std::size_t(expected ? 1 : 0));
    if (expected) {
        QCOMPARE(prompter.asked[0].title, expected->title);
        QCOMPARE(prompter.asked[0].text, expected->text);
        QCOMPARE(prompter.asked[0].buttons, expected->buttons);
        QCOMPARE(prompter.asked[0].icon, expected->icon);
    }

    int refusals = 0;
    for (const Bytes &w : link.writes)
        refusals += w.size() == 1 && w[0] == 'B';
    if (retries >= 0)
        QCOMPARE(refusals, retries);

    if (result == LinkOk) {
        const QStringList diffs = UsersVersusMemory(model.Users, decoder.Memory(), true);
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs.mid(0, 5).join('\n')));
        if (!get && sendSettings) {
            const QStringList doors = DoorsVersusMemory(model.Settings, decoder.Memory());
            QVERIFY2(doors.isEmpty(), qPrintable(doors.join('\n')));
        }
        if (get)
            QVERIFY(model.ManagementCodeBytes == decoder.Memory().ManagementCode());
        return;
    }

    for (int i = 0; i < MaxUsers; ++i)
        QVERIFY2(model.Users[i] == before[i], qPrintable(QString("slot %1 changed").arg(i)));
    if (failFrame == NoFrame)
        return;
    // The frame that failed is the last one written; at most acknowledgements follow it.
    int last = -1;
    std::size_t lastAt = 0;
    for (std::size_t i = 0; i < link.writes.size(); ++i)
        if (link.writes[i].size() > 1) {
            last = FrameAddress(link.writes[i]);
            lastAt = i;
        }
    QCOMPARE(QString::number(last, 16), QString::number(failFrame, 16));
    for (std::size_t i = lastAt + 1; i < link.writes.size(); ++i)
        QCOMPARE(link.writes[i].size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
