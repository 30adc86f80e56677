// A thousand Gets and Sends against simulated decoders of random kind, settings and users,
// each with up to two random faults, all drawn from one seed per session. None may end in a
// third state: a success whose table differs from the decoder's memory, a failure without
// its exact message, or a failed Get that changed the users. A failing seed is named so it
// can be replayed alone: QEL_FAULT_SEED=<seed> tst_seededfaults
#include <QtTest>

#include <map>
#include <random>

#include "SimSession.h"
#include "sim/Faults.h"

using namespace qel;
using namespace qeltest;

namespace {

// Seeds 1 to Sessions run by default. The check on the share of successes scales with it: of 1000
// sessions, more than 200 and fewer than 800 must succeed.
constexpr std::uint32_t Sessions = 1000;

// All random choices of a session come from one generator, so the order of the draws is part of
// what a seed means. A draw added, dropped or moved makes a noted seed replay a different session.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : rng_(seed) {}
    // 0 .. n-1; plain modulo keeps a seed's session the same with every standard library.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    // below(100) gives 0 to 99, so 20 percent covers the draws 0 to 19.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::mt19937 rng_;
};

// Draws kind and step independently, then fits index, door and value to them. The series here is 1
// to 3, not the window's index 0 to 2, and filled must already hold the table's slots.
sim::Fault randomFault(Dice &d, bool get, int series, const std::vector<int> &filled)
{
    using sim::FaultKind;
    using sim::Step;
    static const FaultKind kinds[] = {
        FaultKind::NoReply,          FaultKind::ReplyB,          FaultKind::WrongHeader,
        FaultKind::BadChecksum,      FaultKind::ShortBlock,      FaultKind::StrayBytesBefore,
        FaultKind::StrayBytesAfter,  FaultKind::SlotConflict,    FaultKind::ConflictWithoutSlot,
        FaultKind::DropLink};
    // A step listed more than once is drawn more often: a code block in 2 of 9 Get faults, a user
    // write in 3 of 12 Send faults.
    static const Step getSteps[] = {Step::Frame,         Step::Login,        Step::TypeQuery,
                                    Step::Confirmation,  Step::RevisionQuery, Step::ReadHeader,
                                    Step::SettingsBlock, Step::CodeBlock,    Step::CodeBlock};
    static const Step sendSteps[] = {Step::Frame,      Step::Login,       Step::TypeQuery,
                                     Step::ReadHeader, Step::SettingsBlock, Step::SetManagementCode,
                                     Step::ClearUsers, Step::Option,      Step::DoorSetting,
                                     Step::UserWrite,  Step::UserWrite,   Step::UserWrite};
    sim::Fault f;
    f.Kind = kinds[d.below(std::size(kinds))];
    f.At = get ? getSteps[d.below(std::size(getSteps))] : sendSteps[d.below(std::size(sendSteps))];
    switch (f.At) {
    case Step::Frame: f.Index = d.below(40); break;
    // A block covers 50 slots, so 800 slots make 16 blocks and 400 make 8.
    case Step::CodeBlock: f.Index = d.below(series == 3 ? 16 : 8); break;
    case Step::Option: f.Index = 90 + d.below(10); break;
    case Step::DoorSetting:
        f.Index = 80 + d.below(10);
        f.Door = d.below(3);
        break;
    case Step::UserWrite:
        // The empty test must come first, as below(0) would divide by zero. One draw in five keeps
        // -1, the value used for steps without an index.
        f.Index = filled.empty() || d.chance(20) ? -1 : filled[d.below(int(filled.size()))];
        break;
    default: f.Index = -1; break;
    }
    f.Skip = d.chance(20) ? 1 : 0;
    f.Times = d.chance(25) ? 2 : 1;
    switch (f.Kind) {
    case FaultKind::WrongHeader: f.Value = d.below(256); break;
    case FaultKind::ShortBlock: f.Value = d.below(250); break;
    case FaultKind::StrayBytesBefore:
    case FaultKind::StrayBytesAfter: f.Value = 1 + d.below(3); break;
    case FaultKind::SlotConflict: {
        // A slot the table leaves empty: a decoder names the slot that really holds the code,
        // and a slot the Send has written holds the table's own code.
        int slot = d.below(series == 3 ? 800 : 400);
        // filled has at most 39 entries, so the walk finds a gap among the first 400 slots. With 7
        // and 8 filled, a draw of 7 ends at 9; 399 wraps to 0.
        while (std::find(filled.begin(), filled.end(), slot) != filled.end())
            slot = (slot + 1) % 400;
        f.Value = slot;
        break;
    }
    default: break;
    }
    return f;
}

DoorSettings randomDoor(Dice &d, int series)
{
    DoorSettings o;
    o.AutoRelock = d.below(2);
    o.Egress = d.below(series == 3 ? 4 : 2);
    o.ELCType = d.below(2);
    o.ELCTime = 1 + d.below(255);
    o.DoorInput = d.below(2);
    o.DOTLTime = d.below(10000);
    o.DoorForced = d.below(2);
    o.MinLockout = d.below(2);
    o.TwoCodesMode = d.below(4);
    o.TwoCodesTime = 1 + d.below(255);
    return o;
}

// Runs the session of one seed; returns what went wrong, or nothing.
QString session(std::uint32_t seed, std::map<int, int> &endings)
{
    Dice d(seed);
    const bool get = d.chance(50);
    const int series = 1 + d.below(3);
    const bool twoDoor = d.chance(60);
    // Both the decoder's users and the window's are drawn below this limit.
    const int capacity = series != 3 ? 400 : twoDoor ? 800 : 600;

    sim::SimConfig cfg;
    cfg.Type = twoDoor ? sim::QelType::QEL2 : sim::QelType::QEL1;
    cfg.Series = series;
    static const char revisions[] = {'c', 'd', 'b', 'a', 0};
    // The letter is drawn only for series 3, so the other series use one draw fewer from here on.
    // The 0 in the list is a decoder without a letter.
    cfg.Revision = series == 3 ? revisions[d.below(5)] : 0;
    cfg.ProgramMode = d.chance(30);
    cfg.Settings.ManagementCode = "1234";
    // A braced list is evaluated left to right, so the first door is drawn first with every
    // compiler; the order of plain function arguments would be open.
    cfg.Settings.OP = {randomDoor(d, series), randomDoor(d, series)};
    // The count, 0 to 29, is drawn once. Slots may repeat, and the codes share the window's range,
    // so a code can sit in one slot of the decoder and another of the window.
    for (int n = d.below(30); n > 0; --n) {
        const int slot = d.below(capacity);
        cfg.Users.push_back({slot, std::to_string(200000 + d.below(capacity)), 1 + d.below(2), d.below(3)});
    }

    GetModel model;
    // Type and series are drawn apart from the decoder's, so the two may disagree when the
    // transfer starts. DecoderSeries is an index: 2 means series 3.
    model.Settings.DecoderType = d.below(2);
    model.Settings.DecoderSeries = d.below(3);
    model.Settings.ManagementCode = d.chance(85) ? "1234" : "97531";
    model.ManagementCodeBytes = EncodeCode(model.Settings.ManagementCode);
    model.Settings.OP = {randomDoor(d, 3), randomDoor(d, 3)};
    model.Settings.MomentaryCodesCancelToggle = d.below(2);
    model.Settings.DTAInputtoDoorControl = d.below(3);
    model.Settings.DefaultCodeMode = d.below(2);
    model.Users.ActiveUserCount = ApplyTypeRule(model.Settings);
    std::vector<int> filled;
    for (int n = d.below(40); n > 0; --n) {
        const int slot = d.below(capacity);
        // The code follows from the slot, so no two slots share one: slot 17 gets 200017. A slot
        // drawn twice keeps its code and merely stands twice in filled.
        model.Users[slot] = {std::to_string(200000 + slot), static_cast<std::uint8_t>(d.below(3)),
                             static_cast<std::uint8_t>(d.below(3))};
        filled.push_back(slot);
    }
    const bool settings = d.chance(70);
    // Without settings, users is forced on, so no session is asked to transfer nothing.
    const bool users = !settings || d.chance(70);
    // None, one or two faults. filled must be complete by now, because randomFault picks slots
    // from it.
    for (int n = d.below(3); n > 0; --n)
        cfg.Faults.push_back(randomFault(d, get, series, filled));
    const bool buttonPressedOnRetry = d.chance(50);
    const int series1Answer = d.chance(70) ? 1 : 2;

    sim::DecoderSimulator decoder(cfg);
    RecordingLink link(decoder);
    Progress progress;
    // Yes to the series-1 question or not; Retry once at the program-mode question (the
    // installer may or may not have pressed the decoder's button), then Cancel.
    struct Installer : RecordingPrompter {
        // A local class cannot use the function's variables, so the decoder and the drawn answers
        // are handed over in fields once the object exists.
        sim::DecoderSimulator *decoder = nullptr;
        bool pressButton = false;
        int series1Answer = 1, retries = 0;
        bool declined = false; // No or Cancel was pressed
        int Ask(const std::string &title, const std::string &text, const std::string &buttons, int icon,
                int def) override
        {
            // The base class keeps the question in asked, which the checks after the transfer
            // read.
            RecordingPrompter::Ask(title, text, buttons, icon, def);
            if (buttons == "Yes\r\nNo") {
                declined = series1Answer == 2;
                return series1Answer;
            }
            if (buttons == "Retry\r\nCancel") {
                // The first question gets Retry and later ones Cancel, so a decoder that stays out
                // of program mode cannot hold the session in an endless retry.
                if (retries++ > 0) {
                    declined = true;
                    return 2;
                }
                if (pressButton)
                    decoder->SetProgramMode(true);
            }
            return 1;
        }
    } prompter;
    prompter.decoder = &decoder;
    prompter.pressButton = buttonPressedOnRetry;
    prompter.series1Answer = series1Answer;

    // A Get writes into the model, so the check after a failure needs a copy from before.
    const UserTable before = model.Users;
    const LinkResult r = get ? GetFromDecoder(link, progress, prompter, model, settings, users)
                             : SendToDecoder(link, progress, prompter, model, settings, users);

    // Counted before the checks, so a session that fails them is in the tally too.
    ++endings[r];
    QString faults;
    for (const sim::Fault &f : cfg.Faults)
        faults += QString::fromStdString(sim::FaultToString(f)) + " ";
    const QString what = QString("%1 series %2 %3, settings %4 users %5, faults [%6], result %7: ")
                             .arg(get ? "Get" : "Send")
                             .arg(series)
                             .arg(twoDoor ? "QEL2" : "QEL1")
                             .arg(settings)
                             .arg(users)
                             .arg(faults.trimmed())
                             .arg(int(r));

    // The port and progress checks hold for every ending, so they come before the result is looked
    // at.
    if (link.IsOpen())
        return what + "the port was left open";
    if (progress.Position() != 0)
        return what + "the progress bar was left running";
    std::vector<Question> messages;
    // Only boxes with a lone OK button count as messages; Yes/No and Retry/Cancel questions may
    // belong to a good session.
    for (const Question &q : prompter.asked)
        if (q.buttons == "OK")
            messages.push_back(q);
    if (r == LinkOk) {
        if (!messages.empty())
            return what + "success with the message " + messages[0].title;
        if (users) {
            // The window's door count applies here, the decoder's to the doors below: a series-1
            // decoder does not report its type, so the two may differ.
            const QStringList diffs = UsersVersusMemory(model.Users, decoder.Memory(), IsTwoDoor(model.Settings));
            if (!diffs.isEmpty())
                return what + "success, but " + diffs.mid(0, 3).join("; ");
        }
        // A series-1 decoder takes no settings from a Send.
        if (settings && (get || model.Settings.DecoderSeries != 0)) {
            const QStringList diffs = DoorsVersusMemory(model.Settings, decoder.Memory(), twoDoor);
            if (!diffs.isEmpty())
                return what + "success, but " + diffs.join("; ");
        }
        // Not tied to the settings flag: a Get of the users alone must also leave the window with
        // the decoder's code.
        if (get && model.ManagementCodeBytes != decoder.Memory().ManagementCode())
            return what + "success, but the management code differs";
        return {};
    }
    if (r == LinkCancelled) {
        // Cancelled is accepted only from a Send in which the installer declined, and without any
        // message box.
        if (get || !prompter.declined || !messages.empty())
            return what + "cancelled without a question answered No or Cancel";
        return {};
    }
    const auto expected = ExpectedMessage(get, r);
    if (!expected)
        return what + "a result with no message";
    if (messages.size() != 1 || messages[0].title != expected->title || messages[0].text != expected->text ||
        messages[0].icon != 3)
        return what + QString("%1 messages instead of '%2'").arg(messages.size()).arg(expected->title);
    // Goes up to MaxUsers, not the active count, so a change in an inactive slot is found too.
    for (int i = 0; i < MaxUsers; ++i)
        if (!(model.Users[i] == before[i]))
            return what + QString("failed, but user slot %1 changed").arg(i);
    return {};
}

} // namespace

class TestSeededFaults : public QObject {
    Q_OBJECT
private slots:
    void sessions();
};

void TestSeededFaults::sessions()
{
    std::uint32_t first = 1, last = Sessions;
    // Text that is no number turns into 0 in toUInt, and seed 0 is run.
    if (const QByteArray one = qgetenv("QEL_FAULT_SEED"); !one.isEmpty())
        first = last = one.toUInt();
    int failed = 0;
    QString report;
    std::map<int, int> endings; // result -> sessions
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        const QString why = session(seed, endings);
        if (why.isEmpty())
            continue;
        // All failures are counted, but only the first five are described.
        if (++failed <= 5)
            report += QString("\nseed %1: %2").arg(seed).arg(why);
    }
    QStringList tally;
    for (auto [result, count] : endings)
        tally << QString("%1 x result %2").arg(count).arg(result);
    qInfo("endings: %s", qPrintable(tally.join(", ")));
    if (failed)
        QFAIL(qPrintable(QString("%1 of %2 sessions ended in a third state (replay one with "
                                 "QEL_FAULT_SEED=<seed>):%3")
                             .arg(failed)
                             .arg(last - first + 1)
                             .arg(report)));
    // The sessions must exercise both endings, or the table comparisons prove nothing.
    if (first != last)
        QVERIFY(endings[LinkOk] > int(Sessions) / 5 && endings[LinkOk] < int(Sessions) * 4 / 5);
}

QTEST_GUILESS_MAIN(TestSeededFaults)
#include "tst_seededfaults.moc"
