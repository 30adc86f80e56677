// The communication log: what the decorator records, how the formatter names and masks it,
// and that no code ever reaches the text.
#include <QtTest>

#include <QFile>
#include <QRegularExpression>

#include "comm/CodeAssembler.h"
#include "comm/CommLog.h"
#include "comm/GetSend.h"
#include "comm/MemoryImage.h"
#include "model/TypeRule.h"
#include "sim/DecoderSimulator.h"
#include "sim/Faults.h"
#include "sim/SimulatedLink.h"

using namespace qel;
using namespace qel::sim;

namespace {

// Stands in for the user: it answers 1 to each prompt, so an exchange does not wait. It remembers
// title and text just for boxes whose sole button is OK, and these go into the log header as the
// explanation of the result.
struct Answers : Prompter {
    std::string title, text;
    int Ask(const std::string &t, const std::string &x, const std::string &b, int, int) override
    {
        if (b == "OK") {
            title = t;
            text = x;
        }
        return 1;
    }
};

// Codes the decoder and the window hold in these tests; none of them may reach a log.
const char *const DecoderCode = "97531";
// Six characters including a #, so the packed form 24 68 B0 has a nibble above 9 and the log has
// to be searched for more than decimal digits.
const char *const NewCode = "2468#0";
// The lengths 4, 5, 6 and 8 cover odd and even packing, and * and # occur in the second one. The
// first three are in the decoder from the start; the last is written by the Send test.
const char *const UserCodes[] = {"8642", "4#8*2", "731905", "55012345"};
const char *const BulkCodes[] = {"7*39", "60#18"};

// Leaves a gap between users 1 and 57, so that the log has runs of empty slots to sum up as well
// as a single occupied slot far from the start.
SimConfig decoderWith(QelType type, int series)
{
    SimConfig cfg;
    cfg.Type = type;
    cfg.Series = series;
    cfg.Settings.ManagementCode = DecoderCode;
    cfg.Users.push_back({0, UserCodes[0], 1, 2});
    cfg.Users.push_back({1, UserCodes[1], 2, 0});
    cfg.Users.push_back({57, UserCodes[2], 1, 1});
    return cfg;
}

// Takes type and series as indexes from 0, unlike decoderWith: QEL2 of series 3 is windowFor(1, 2,
// ...). Type and series must be set before ApplyTypeRule, which works out the number of users from
// the settings.
GetModel windowFor(int type, int series, const std::string &code)
{
    GetModel m;
    m.Settings.DecoderType = type;
    m.Settings.DecoderSeries = series;
    m.Settings.ManagementCode = code;
    m.ManagementCodeBytes = EncodeCode(code);
    m.Users.ActiveUserCount = ApplyTypeRule(m.Settings);
    return m;
}

// One exchange against the in-process decoder, through the decorator, as its log text.
struct LoggedRun {
    // The order of these members matters, since they are built from top to bottom: sim refers to
    // decoder, and link refers to sim and recorder.
    DecoderSimulator decoder;
    SimulatedLink sim{decoder};
    CommRecorder recorder;
    CommLogLink link{sim, recorder};
    Answers prompter;
    Progress progress;
    LinkResult result = LinkOk;

    // The simulated link can be used as soon as it is built, so it is closed here to let the
    // exchange under test begin with a closed port.
    explicit LoggedRun(const SimConfig &cfg) : decoder(cfg) { sim.Close(); }

    // Call it after the exchange has been run and result assigned, because the header takes the
    // result and the prompter's last message from the members.
    std::string Log(const char *asked, Exchange exchange)
    {
        // Date and program name are fixed text, so that two runs give the same header and the log
        // can be compared with a stored file.
        ExchangeHeader h{"2026-12-15 08:00:00", link.PortName(), "ruxs4-qel test", asked,
                         ResultText(result, prompter.title, prompter.text)};
        (void)exchange;
        return FormatExchange(h, recorder, CommStream::Frames);
    }
};

// Times vary from run to run; everything else in a log must not.
QString maskTimes(QString text)
{
    // The time column is replaced together with its leading blanks, because their number changes
    // with the number of digits. This has to come first: afterwards the column has no digits left
    // for the second pattern, which handles times inside the lines.
    static const QRegularExpression column(QStringLiteral("^ *\\d+ us"), QRegularExpression::MultilineOption);
    static const QRegularExpression us(QStringLiteral("\\d+ us"));
    return text.replace(column, QStringLiteral("         T us")).replace(us, QStringLiteral("T us"));
}

// Empty parts are kept, so a missing or extra newline at the end changes the number of lines and
// is noticed.
QStringList lines(const QString &text) { return text.split(QLatin1Char('\n')); }

// Every way a code could show in a log: its wire bytes as bytes and as hex text (spaced and
// not), and its characters.
void verifyNoCode(const std::string &log, const std::string &code, const char *where)
{
    // The search for raw bytes uses the unconverted log, since decoding to a QString would replace
    // bytes that are not valid UTF-8. The text searches use masked times, so that digits of a
    // duration cannot pass for a code.
    const QByteArray raw = QByteArray::fromStdString(log);
    const QString timesMasked = maskTimes(QString::fromStdString(log));
    const CodeBytes wire = EncodeCode(code);
    // The bytes that carry the code's characters (the rest is the 0xF fill).
    const int carrying = static_cast<int>((code.size() + 1) / 2);
    QByteArray bytes;
    QStringList spaced;
    for (int i = 0; i < carrying; ++i) {
        bytes.append(static_cast<char>(wire[static_cast<std::size_t>(i)]));
        spaced << QStringLiteral("%1").arg(wire[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0')).toUpper();
    }
    QVERIFY2(!raw.contains(bytes), where);
    // A single byte as two hex digits would turn up in a log by chance, so the hex searches need
    // at least two bytes. The codes in these tests have four or more characters and therefore get
    // them.
    if (carrying >= 2) {
        QVERIFY2(!timesMasked.contains(spaced.join(QLatin1Char(' ')), Qt::CaseInsensitive),
                 qPrintable(QStringLiteral("%1: %2 as spaced hex").arg(where, spaced.join(' '))));
        QVERIFY2(!timesMasked.contains(spaced.join(QString()), Qt::CaseInsensitive),
                 qPrintable(QStringLiteral("%1: %2 as hex").arg(where, spaced.join(QString()))));
    }
    QVERIFY2(!timesMasked.contains(QString::fromStdString(code)),
             qPrintable(QStringLiteral("%1: code %2 as text").arg(where, QString::fromStdString(code))));
}

} // namespace

class TestCommLog : public QObject {
    Q_OBJECT
private slots:
    void decoratorRecordsReadsAndPassesTimeOuts();
    void framesAreNamedAndMasked_data();
    void framesAreNamedAndMasked();
    void getMatchesFixture();
    void failedGetNamesTheFailure();
    void noCodeInGetSendAndBulkAdd();
    void storeKeepsTheLastTwenty();
};

void TestCommLog::decoratorRecordsReadsAndPassesTimeOuts()
{
    SimConfig cfg = decoderWith(QelType::QEL2, 3);
    DecoderSimulator decoder(cfg);
    SimulatedLink sim(decoder);
    std::uint64_t fake = 1000;
    // The clock reads fake by reference, so each assignment to it below moves the recorder's time.
    CommRecorder rec([&] { return fake; });
    CommLogLink link(sim, rec);
    // Takes the current 1000 as the zero point. The write at 1250 is therefore logged at 250 and
    // the read at 9000 at 8000.
    rec.Start();
    fake = 1250;
    FrameBuffer login = LongCommandFrame(EncodeCode(DecoderCode), CmdLogin);
    // Twelve bytes are handed over, but the write recorded below has 13, because the checksum goes
    // out with them.
    SendFrame(link, login.data(), 12);
    // The time-out set last is noted with the reads that follow, so the first read is logged with
    // 800 and the second with 300.
    link.SetReadTotalConstant(800);
    fake = 9000;
    std::uint8_t reply[6];
    QCOMPARE(link.Read(reply, 6), std::size_t(6));
    // The read's time-out reached the wrapped link: a read of nothing waits the constant.
    link.SetReadTotalConstant(300);
    // The wait is measured on the simulator's own clock; the recorder's fake time stands still
    // meanwhile.
    const std::uint64_t before = sim.NowMs();
    std::uint8_t none;
    QCOMPARE(link.Read(&none, 1), std::size_t(0));
    QCOMPARE(sim.NowMs() - before, std::uint64_t(50 + 300));

    const auto &ev = rec.Events();
    // One write and two reads: setting a time-out leaves no event of its own, and a read that got
    // nothing still counts as one.
    QCOMPARE(ev.size(), std::size_t(3));
    QCOMPARE(ev[0].Us, std::uint64_t(250));
    QVERIFY(ev[0].What == CommRecorder::Kind::Write);
    QCOMPARE(ev[0].Asked, 13u);
    QCOMPARE(ev[1].Us, std::uint64_t(8000));
    QCOMPARE(ev[1].Asked, 6u);
    QCOMPARE(ev[1].Got, 6u);
    QCOMPARE(ev[1].TimeoutMs, 800);
    QCOMPARE(ev[2].Got, 0u);
    QCOMPARE(ev[2].TimeoutMs, 300);
    // An event holds an offset into one buffer shared by all events, so the bytes of the reply are
    // found there and not in the event.
    QVERIFY(std::equal(reply, reply + 6, rec.Bytes().begin() + ev[1].Offset));

    const QString text = QString::fromStdString(FormatExchange({}, rec, CommStream::Frames));
    QVERIFY(text.contains(QStringLiteral("reply to login [asked 6, got 6, constant 800 ms]")));
    QVERIFY(text.contains(QStringLiteral("reply to login: nothing [asked 1, got 0, constant 300 ms, timed out]")));

    // Wiping has to remove the bytes as well as the events, since the recorded bytes contain codes
    // in clear.
    rec.Wipe();
    QVERIFY(rec.Empty());
    QVERIFY(rec.Bytes().empty());
}

void TestCommLog::framesAreNamedAndMasked_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("expected"); // the bytes and name as the line shows them

    // Takes ints because values above 0x7F in braces would be a narrowing error where char is
    // signed.
    const auto bytes = [](std::initializer_list<int> b) {
        QByteArray a;
        for (int v : b)
            a.append(static_cast<char>(v));
        return a;
    };
    // A long frame starts with the management code, so that part is masked. The checksum is masked
    // too, since together with the visible bytes it would tell something about the hidden ones.
    QTest::newRow("long login: code and checksum hidden")
        << bytes({0x97, 0x53, 0x1F, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 0, 0, 0x22})
        << "PC>QEL  ** ** ** ** ** FF FD 00 00 00 00 00 **";
    // Nothing in this frame is secret, so the checksum may be shown: EC + FF + FA = 2E5, of which
    // the low byte E5 is sent.
    QTest::newRow("short type query: nothing hidden")
        << bytes({0xEC, 0xFF, 0xFA, 0, 0, 0, 0, 0, 0xE5})
        << "PC>QEL  EC FF FA 00 00 00 00 00 E5  type query, series-3 confirmation (short)";
    QTest::newRow("short set management code: new code hidden")
        << bytes({0xEC, 0xFF, 0xFF, 0x24, 0x68, 0xB0, 0xFF, 0xFF, 0x00})
        << "PC>QEL  EC FF FF ** ** ** ** ** **";
    // The padding is masked because it need not be empty: B0 FF, for instance, is also how the
    // packed 2468#0 goes on after 24 68. The setting in front of it stays readable.
    QTest::newRow("short door setting: padding hidden")
        << bytes({0xEC, 0xFF, 0x85, 0x01, 0x01, 0x2C, 0xB0, 0xFF, 0x00})
        << "PC>QEL  EC FF 85 01 01 2C ** ** **";
    QTest::newRow("option setting shown whole")
        << bytes({0xEC, 0xFF, 0x99, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00})
        << "PC>QEL  EC FF 99 01 01 FF FF FF 00";
    // The last data byte F9 is split: its high nibble belongs to the code field and is masked,
    // while the low nibble 9 holds the modes and is kept, giving *9.
    QTest::newRow("short user slot: code nibbles hidden, modes kept")
        << bytes({0xEC, 0x00, 0x0C, 0x86, 0x42, 0xFF, 0xFF, 0xF9, 0x00})
        << "PC>QEL  EC 00 0C ** ** ** ** *9 **";
    // The record's code field is nothing but F fill, so there is no code to hide and it is shown.
    // The login code at the front and the checksum remain masked.
    QTest::newRow("long empty slot (series 1): record shown")
        << bytes({0x97, 0x53, 0x1F, 0xFF, 0xFF, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xF1, 0x00})
        << "PC>QEL  ** ** ** ** ** 00 07 FF FF FF FF F1 **";
    // Two records of five bytes follow the address: 8642 as 86 42 FF FF F6 and 4#8*2 as 4B 8A 2F
    // FF F5. Masking must start afresh at the second one, so that both mode nibbles survive.
    QTest::newRow("pair: both records hidden")
        << bytes({0xED, 0x00, 0x00, 0x86, 0x42, 0xFF, 0xFF, 0xF6, 0x4B, 0x8A, 0x2F, 0xFF, 0xF5, 0x00})
        << "PC>QEL  ED 00 00 ** ** ** ** *6 ** ** ** ** *5 **";
    QTest::newRow("clear users: data hidden")
        << bytes({0xEC, 0xFF, 0xFB, 0x24, 0xEC, 0xFF, 0xFF, 0xFF, 0x00})
        << "PC>QEL  EC FF FB ** ** ** ** ** **";
}

void TestCommLog::framesAreNamedAndMasked()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, expected);
    // The clock stands at 0, so the line's time column is the same in every run.
    std::uint64_t t = 0;
    CommRecorder rec([&] { return t; });
    rec.Start();
    rec.Wrote(reinterpret_cast<const std::uint8_t *>(written.constData()), static_cast<std::size_t>(written.size()));
    const QString text = QString::fromStdString(FormatExchange({}, rec, CommStream::Frames));
    // value(0) is an empty string when no such line exists, so the check below fails properly
    // instead of reading past the end.
    const QString line = lines(text).filter(QStringLiteral("PC>QEL")).value(0);
    // Runs of blanks are collapsed on both sides. The text is searched for, not compared whole, so
    // rows that give just bytes leave the name after them unchecked.
    QVERIFY2(line.simplified().contains(QStringLiteral(" us ") + expected.simplified()), qPrintable(line));
}

void TestCommLog::getMatchesFixture()
{
    // A QEL1 series 2: identification, the settings block and eight code blocks.
    LoggedRun run(decoderWith(QelType::QEL1, 2));
    GetModel model = windowFor(0, 1, DecoderCode);
    run.recorder.Start();
    run.result = GetFromDecoder(run.link, run.progress, run.prompter, model, true, true);
    QCOMPARE(run.result, LinkOk);
    const QString got = maskTimes(QString::fromStdString(run.Log("Get Settings & Users", Exchange::Get)));

    QFile f(QStringLiteral(FIXTURE_DIR "/commlog_get_series2.txt"));
    QVERIFY2(f.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(f.fileName()));
    const QStringList want = lines(QString::fromUtf8(f.readAll()));
    const QStringList have = lines(got);
    // On a difference the whole text is written to the working directory, because the comparison
    // below stops at the first line that differs.
    if (have != want) {
        QFile out(QStringLiteral("commlog_get_series2.actual.txt"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Text))
            out.write(got.toUtf8());
    }
    // Lines are compared before their number, so that an inserted or lost line is reported by its
    // content and not just as a wrong count.
    for (int i = 0; i < std::min(have.size(), want.size()); ++i)
        QCOMPARE(have[i], want[i]);
    QCOMPARE(have.size(), want.size());
}

void TestCommLog::failedGetNamesTheFailure()
{
    SimConfig cfg = decoderWith(QelType::QEL2, 3);
    // The simulated decoder stays silent when block 5 is due, so the Get fails in the middle,
    // after some blocks have already arrived.
    cfg.Faults = {*ParseFault("no-reply@code-block:5")};
    LoggedRun run(cfg);
    GetModel model = windowFor(1, 2, DecoderCode);
    run.recorder.Start();
    run.result = GetFromDecoder(run.link, run.progress, run.prompter, model, true, true);
    QCOMPARE(run.result, LinkDataError);
    const QString log = QString::fromStdString(run.Log("Get Settings & Users", Exchange::Get));
    QVERIFY(log.contains(QStringLiteral("Result: 4 Data Error: Error in received data. Try again.\n")));
    // Blocks 0 to 4 came and were acknowledged; block 5 never started.
    QVERIFY(log.contains(QStringLiteral("ack 'F': block 4 good, send the next")));
    // Exactly one line may mention the block: the one saying that it broke off.
    const QStringList last = lines(log).filter(QStringLiteral("code block 5"));
    QCOMPARE(last.size(), 1);
    QVERIFY2(last[0].contains(QStringLiteral("code block 5 broken off after 0 bytes [asked 1, got 0, constant 1000 ms, timed out]")),
             qPrintable(last[0]));
    QVERIFY(!log.contains(QStringLiteral("block 5 checksum")));
    // The port has to be closed after a failure too, and just once.
    QVERIFY(lines(log).filter(QStringLiteral("port closed")).size() == 1);
}

void TestCommLog::noCodeInGetSendAndBulkAdd()
{
    // Collects the logs of all exchanges, so that each code is looked for in every one of them and
    // not just in the exchange that carried it.
    std::string logs;
    // A Get of a series-3 two-door decoder (pairs of records in its blocks).
    {
        LoggedRun run(decoderWith(QelType::QEL2, 3));
        GetModel model = windowFor(1, 2, DecoderCode);
        run.recorder.Start();
        run.result = GetFromDecoder(run.link, run.progress, run.prompter, model, true, true);
        QCOMPARE(run.result, LinkOk);
        // Shows that the codes really crossed the link; otherwise their absence from the log would
        // prove nothing.
        QCOMPARE(model.Users[57].code, std::string(UserCodes[2]));
        logs += run.Log("Get Settings & Users", Exchange::Get);
    }
    // A Send that changes the management code and writes users, on series 3 and series 2.
    for (const auto &[type, series] : {std::pair{QelType::QEL2, 3}, std::pair{QelType::QEL1, 2}}) {
        LoggedRun run(decoderWith(type, series));
        // Turns the decoder's type and series number into the window's indexes, as windowFor
        // counts both from 0.
        GetModel model = windowFor(type == QelType::QEL2 ? 1 : 0, series - 1, NewCode);
        model.Settings.OP[0].ELCTime = 17;
        model.Users[3] = {UserCodes[3], Momentary, Toggle};
        model.Users[4] = {UserCodes[0], Toggle, Toggle};
        model.Users[9] = {UserCodes[1], Momentary, Disabled};
        // The decoder still holds the old code: the login carries it in program mode.
        run.decoder.SetProgramMode(true);
        run.recorder.Start();
        run.result = SendToDecoder(run.link, run.progress, run.prompter, model, true, true);
        QCOMPARE(run.result, LinkOk);
        // The new management code must have reached the decoder, so its bytes were among those
        // recorded.
        QVERIFY(run.decoder.Memory().ManagementCode() == EncodeCode(NewCode));
        const std::string log = run.Log("Send Settings & Users", Exchange::Send);
        QVERIFY(log.find("set management code") != std::string::npos);
        QVERIFY(log.find("code of 8 digits") != std::string::npos);
        logs += log;
    }
    // Bulk Add: the module's symbols as they arrive, and the replies.
    {
        CommRecorder rec;
        rec.Start();
        for (const char *code : BulkCodes) {
            std::string stream;
            // Reverses the assembler's translation: 7*39 goes out as 7:39 and, with the end
            // marker, as 7:39=.
            for (char c : std::string(code))
                stream += c == '*' ? ':' : c == '#' ? ';' : c;
            stream += '=';
            // The port hands over what waits: sometimes a code in pieces.
            const auto *b = reinterpret_cast<const std::uint8_t *>(stream.data());
            // Splits after two bytes, so 7:39= arrives as 7: and then 39=. The log must count the
            // symbols over both reads, since no single piece has five.
            rec.Read(b, 2, 2, -1);
            rec.Read(b + 2, stream.size() - 2, stream.size() - 2, -1);
            const std::uint8_t reply = BulkReplyAccepted;
            rec.Wrote(&reply, 1);
        }
        const std::string log = FormatExchange({}, rec, CommStream::BulkCodes);
        QVERIFY(log.find("end of a code of 5 symbols") != std::string::npos);
        QVERIFY(log.find("'F': code taken") != std::string::npos);
        logs += log;
    }
    for (const char *c : {DecoderCode, NewCode})
        verifyNoCode(logs, c, "management code");
    for (const char *c : UserCodes)
        verifyNoCode(logs, c, "user code");
    for (const char *c : BulkCodes) {
        verifyNoCode(logs, c, "bulk code");
        // The module's spelling with : and ; is a further form in which a code could show, and
        // verifyNoCode does not look for it.
        std::string stream;
        for (char ch : std::string(c))
            stream += ch == '*' ? ':' : ch == '#' ? ';' : ch;
        QVERIFY2(logs.find(stream) == std::string::npos, "bulk code as the module sends it");
    }
    // The log still tells the slots apart.
    QVERIFY(logs.find("slot 57: code of 6 digits") != std::string::npos);
    // Users 0 and 1 are taken, so the first empty run goes from 2 to 49, which is 49 - 2 + 1 = 48
    // slots.
    QVERIFY(logs.find("slots 2-49: empty (48)") != std::string::npos);
}

void TestCommLog::storeKeepsTheLastTwenty()
{
    CommLogStore store;
    // Of the exchanges 0 to 24 the first five have to go, which leaves 5 to 24.
    for (int i = 0; i < 25; ++i)
        store.Add("Asked: exchange " + std::to_string(i) + "\n");
    QCOMPARE(store.Count(), std::size_t(20));
    const QString file = QString::fromStdString(store.FileText());
    QVERIFY(file.startsWith(QStringLiteral("RUXs4 QEL communication log: the last 20 exchanges, oldest first\n")));
    // The newline belongs to the search text: it pins the number to the end of the line, and
    // exchange 4 is the newest one that must be gone.
    QVERIFY(!file.contains(QStringLiteral("exchange 4\n")));
    // The headings are numbered afresh from 1, so the oldest one kept, exchange 5, stands under
    // Exchange 1.
    QVERIFY(file.contains(QStringLiteral("==== Exchange 1 ====\nAsked: exchange 5\n")));
    QVERIFY(file.contains(QStringLiteral("==== Exchange 20 ====\nAsked: exchange 24\n")));
}

// These tests use no widgets, so a core application without a GUI is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestCommLog)
#include "tst_commlog.moc"
