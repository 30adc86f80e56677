// The simulated decoder answering raw frames over the virtual-clock link.
#include <QtTest>

#include <random>

#include "SimTestFrames.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

using namespace qel::sim;
using namespace simtest;

// Feeds raw frames to a DecoderSimulator in the same process and checks both the bytes it answers
// and the memory it ends up with. A SimulatedLink joins the two on a virtual clock, so waits of
// many seconds cost no real time and timings can be compared exactly. Most tests build a SimConfig
// with config, log in, and then exchange frames; readMemory and blockFaults play the program's
// side of a memory transfer. Faults are given as text, parsed by ParseFault and placed in the
// configuration before the decoder is made.
Q_DECLARE_METATYPE(Bytes)

namespace {

// Defaults to revision 'c' and no management code; a revision of 0 stands for a decoder without a
// revision letter.
SimConfig config(QelType type, int series, char revision = 'c', const std::string &code = "")
{
    SimConfig c;
    c.Type = type;
    c.Series = series;
    c.Revision = revision;
    c.Settings.ManagementCode = code;
    return c;
}

// Returns the raw reply: six bytes when accepted, a single 'B' when refused, nothing when the
// decoder is silent.
Bytes login(SimulatedLink &link, const std::string &code = "")
{
    return exchange(link, longFrame(code, 0xFFFD), 6, 800);
}

struct MemoryRead {
    // Stays -1 when no header byte arrived, which no real header can equal.
    int header = -1;
    // Holds 48 bytes only after the checksum matched; after a failure it keeps whatever was read,
    // with the checksum byte if that came.
    Bytes settings;
    Bytes codes;
    int blocks = 0;
};

// Reads the whole memory as the program does when every block arrives intact.
MemoryRead readMemory(SimulatedLink &link, const std::string &code, bool codes)
{
    MemoryRead r;
    // The header is read alone because it has its own longer time-out, and because a refusal is
    // one byte too.
    Bytes h = exchange(link, longFrame(code, 0xFFFE), 1, 1000);
    if (h.size() != 1)
        return r;
    r.header = h[0];
    link.SetReadTotalConstant(200);
    r.settings = readN(link, 49);
    if (r.settings.size() != 49)
        return r;
    // The settings checksum also covers the header byte, so the sum starts from it; the code
    // blocks below start from zero.
    const std::uint8_t sum = static_cast<std::uint8_t>(
        std::accumulate(r.settings.begin(), r.settings.end() - 1, static_cast<unsigned>(r.header)) & 0xFF);
    if (sum != r.settings.back())
        return r;
    r.settings.pop_back();
    // 'F' acknowledges the settings and asks for the code blocks, while 'D' ends the transfer
    // here.
    send(link, codes ? 'F' : 'D');
    if (!codes)
        return r;
    link.SetReadTotalConstant(1000);
    // No block count is assumed. The loop ends when the 'F' after the last block brings nothing
    // more, so blocks is the number the decoder really sent.
    for (;;) {
        Bytes block = readN(link, 251);
        if (block.size() != 251)
            break;
        const std::uint8_t s =
            static_cast<std::uint8_t>(std::accumulate(block.begin(), block.end() - 1, 0u) & 0xFF);
        if (s != block.back())
            break;
        r.codes.insert(r.codes.end(), block.begin(), block.end() - 1);
        ++r.blocks;
        send(link, 'F');
    }
    return r;
}

Bytes mem(const std::uint8_t *p, std::size_t n) { return Bytes(p, p + n); }

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void frameLayout();
    void loginReply_data();
    void loginReply();
    void identification_data();
    void identification();
    void memoryRead_data();
    void memoryRead();
    void blockResentAfterB();
    void series1SettingsOnlyGetsNoAcknowledgement();
    void series3SendReadsBack();
    void series2SendReadsBack();
    void series1SlotConflict();
    void earlyRevisionsNeedProgramMode();
    void replyFaults_data();
    void replyFaults();
    void blockFaults_data();
    void blockFaults();
    void readTimeOutModel();
    void bulkCodeStream();
    void bulkStreamWaitsForQuietPort();
    void recoversFromLineNoise();
    void faultText_data();
    void faultText();
};

// A long frame is five code bytes, a two-byte address, five data bytes and the low byte of their
// sum: 6 * 0xFF + 0xFD = 0x6F7, giving 0xF7. A short frame has 0xEC in place of the code: 0xEC +
// 0xFF + 0xFA = 0x2E5, giving 0xE5.
void TestSimulator::frameLayout()
{
    // The frames the test builds are byte for byte the ones on the wire.
    QCOMPARE(longFrame("", 0xFFFD), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 0, 0, 0xF7}));
    QCOMPARE(shortFrame(0xFFFA), (Bytes{0xEC, 0xFF, 0xFA, 0, 0, 0, 0, 0, 0xE5}));
    QCOMPARE(shortFrame(0xFFF9), (Bytes{0xEC, 0xFF, 0xF9, 0, 0, 0, 0, 0, 0xE4}));
}

// The reply carries 'F', the type, '#' for series 3 or '"' for series 2, the revision letter, the
// number of code blocks and a checksum. Series 2 sends a space for the letter even though the
// configuration holds 'c'.
void TestSimulator::loginReply_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("programMode");
    QTest::addColumn<bool>("badChecksum");
    // Bytes can be a column type because it is declared as a metatype above.
    QTest::addColumn<Bytes>("reply");

    QTest::newRow("empty code") << 3 << "" << "" << false << false << withSum({'F', 2, '#', 'c', 16});
    QTest::newRow("right code") << 2 << "1234" << "1234" << false << false << withSum({'F', 2, '"', ' ', 8});
    QTest::newRow("wrong code") << 3 << "1234" << "1235" << false << false << Bytes{'B'};
    QTest::newRow("no code sent") << 1 << "99" << "" << false << false << Bytes{'B'};
    // A decoder that holds no code accepts a login with whatever code is sent.
    QTest::newRow("no code held") << 3 << "" << "1234" << false << false << withSum({'F', 2, '#', 'c', 16});
    QTest::newRow("program mode") << 2 << "1234" << "" << true << false << withSum({'F', 2, '"', ' ', 8});
    // A damaged frame is met with silence, not with 'B', so the program sees a time-out.
    QTest::newRow("frame checksum wrong") << 3 << "" << "" << false << true << Bytes{};
}

void TestSimulator::loginReply()
{
    QFETCH(int, series);
    QFETCH(QString, stored);
    QFETCH(QString, sent);
    QFETCH(bool, programMode);
    QFETCH(bool, badChecksum);
    QFETCH(Bytes, reply);

    SimConfig c = config(QelType::QEL2, series, 'c', stored.toStdString());
    c.ProgramMode = programMode;
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    Bytes frame = longFrame(sent.toStdString(), 0xFFFD);
    if (badChecksum)
        --frame.back();
    QCOMPARE(exchange(link, frame, 6, 800), reply);
}

// The three replies together tell the series apart. Series 1 refuses the long type query, series 2
// answers it but ignores short frames, and series 3 answers short frames as well.
void TestSimulator::identification_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("ident");
    QTest::addColumn<Bytes>("typeReply");
    QTest::addColumn<Bytes>("confirmReply");
    QTest::addColumn<Bytes>("revisionReply");

    const int autoIdent = int(Identification::Auto), two = int(Identification::TwoByte);
    QTest::newRow("series 1") << 2 << 1 << 0 << autoIdent << Bytes{'B'} << Bytes{} << Bytes{};
    QTest::newRow("series 2 QEL2") << 2 << 2 << 0 << autoIdent << Bytes{2, 0x22} << Bytes{} << Bytes{};
    // Without a letter, series 3 still confirms its type but refuses the revision query.
    QTest::newRow("series 3 no letter") << 2 << 3 << 0 << autoIdent << Bytes{2, 0x22} << Bytes{2, 0x22} << Bytes{'B'};
    QTest::newRow("series 3 'a'") << 1 << 3 << int('a') << autoIdent << Bytes{1, 0x22} << Bytes{1, 0x22}
                                  << Bytes{1, 0x23, 'a'};
    // With automatic identification, 'c' puts its letter straight into the type reply, which 'a'
    // does not.
    QTest::newRow("series 3 'c' three bytes") << 1 << 3 << int('c') << autoIdent << Bytes{1, 0x23, 'c'}
                                              << Bytes{1, 0x22} << Bytes{1, 0x23, 'c'};
    // Forcing the two-byte form holds the letter back until the revision query, even for a later
    // revision.
    QTest::newRow("series 3 'd' two bytes") << 2 << 3 << int('d') << two << Bytes{2, 0x22} << Bytes{2, 0x22}
                                            << Bytes{2, 0x23, 'd'};
}

void TestSimulator::identification()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(int, revision);
    QFETCH(int, ident);
    QFETCH(Bytes, typeReply);
    QFETCH(Bytes, confirmReply);
    QFETCH(Bytes, revisionReply);

    SimConfig c = config(QelType(type), series, char(revision));
    c.Ident = Identification(ident);
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    QCOMPARE(login(link).size(), std::size_t(6));
    // Three bytes are requested so that the two-byte and three-byte forms can be told apart by
    // length.
    QCOMPARE(exchange(link, longFrame("", 0xFFFA), 3, 800), typeReply);
    QCOMPARE(exchange(link, shortFrame(0xFFFA), 2, 1000), confirmReply);
    QCOMPARE(exchange(link, shortFrame(0xFFF9), 3, 500), revisionReply);
}

// A block carries 50 records, so 400, 600 and 800 slots make 8, 12 and 16 blocks. In series 2
// compatibility a series 3 QEL2 sends only the first 8.
void TestSimulator::memoryRead_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<bool>("compatibility");
    QTest::addColumn<int>("blocks");

    QTest::newRow("series 1") << 2 << 1 << false << 8;
    QTest::newRow("series 2") << 1 << 2 << false << 8;
    QTest::newRow("series 3 QEL1") << 1 << 3 << false << 12;
    QTest::newRow("series 3 QEL2") << 2 << 3 << false << 16;
    QTest::newRow("series 3 QEL2 compatible") << 2 << 3 << true << 8;
}

void TestSimulator::memoryRead()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(bool, compatibility);
    QFETCH(int, blocks);

    SimConfig c = config(QelType(type), series, 'c', "4321");
    c.Settings.Series2Compatibility = compatibility ? 1 : 0;
    c.Settings.OP[0].DOTLTime = 300;
    // The third user sits in the last slot sent. With 8 blocks that is slot 399 again, and the
    // later entry must win, as the check for "*#1" below expects.
    c.Users = {{0, "1234", 1, 2}, {399, "99999", 2, 1}, {blocks * 50 - 1, "*#1", 1, 1}};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    QCOMPARE(login(link, "4321").size(), std::size_t(6));

    const MemoryRead r = readMemory(link, "4321", true);
    QCOMPARE(r.header, type);
    QCOMPARE(r.settings, mem(decoder.Memory().Settings.data(), 48));
    QCOMPARE(r.blocks, blocks);
    QCOMPARE(r.codes, mem(decoder.Memory().Codes.data(), std::size_t(blocks) * 250));
    // Codes are packed two digits to a byte and padded with 0xFF, so "4321" becomes 43 21 FF FF
    // FF.
    QCOMPARE(mem(&r.settings[43], 5), (Bytes{0x43, 0x21, 0xFF, 0xFF, 0xFF}));
    // 300 is stored high byte first, as 0x01 0x2C.
    QCOMPARE(mem(&r.settings[8], 2), (Bytes{0x01, 0x2C}));
    QCOMPARE(RecordCode(&r.codes[0]), std::string("1234"));
    // The low four bits of a record's fifth byte hold two bits for each door's mode. Modes 1 and 2
    // give 9 on a QEL2; a QEL1 keeps only the first door's, giving 1.
    QCOMPARE(r.codes[4] & 0x0F, type == 2 ? (2 << 2) | 1 : 1);
    QCOMPARE(RecordCode(&r.codes[std::size_t(blocks * 50 - 1) * 5]), std::string("*#1"));
    // One 'F' went out for the settings and one for each block, so 16 blocks make 17.
    QCOMPARE(decoder.AcknowledgementsReceived(), 1 + blocks);
    // Nothing follows the last block, and the decoder listens for frames again.
    link.AdvanceMs(100);
    QCOMPARE(link.InputCount(), std::size_t(0));
    QCOMPARE(login(link, "4321").size(), std::size_t(6));

    // Settings alone: 'D' ends the transfer after the settings block.
    const MemoryRead s = readMemory(link, "4321", false);
    QCOMPARE(s.settings.size(), std::size_t(48));
    // Three seconds are allowed to pass to show that no code block follows a 'D'.
    link.AdvanceMs(3000);
    QCOMPARE(link.InputCount(), std::size_t(0));
}

// A 'B' repeats the last piece without moving on. Slot 160 lies in block 3, which covers slots 150
// to 199, at byte 50 of that block.
void TestSimulator::blockResentAfterB()
{
    SimConfig c = config(QelType::QEL1, 3);
    c.Users = {{160, "5555", 2, 0}};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    login(link);
    Bytes first = exchange(link, longFrame("", 0xFFFE), 50, 1000);
    QCOMPARE(first.size(), std::size_t(50));
    // The settings are repeated from the header on, so 50 bytes come again and not just the 49
    // after the header.
    send(link, 'B');
    QCOMPARE(readN(link, 50), first); // header, block and checksum again
    send(link, 'F');
    for (int b = 0; b < 3; ++b) {
        QCOMPARE(readN(link, 251).size(), std::size_t(251));
        send(link, 'F');
    }
    const Bytes block3 = readN(link, 251);
    QCOMPARE(RecordCode(&block3[(160 - 150) * 5]), std::string("5555"));
    send(link, 'B');
    QCOMPARE(readN(link, 251), block3);
    // Only this 'F' moves the decoder on: the next piece must be block 4, starting at byte 1000 of
    // the codes, not block 3 or 5.
    send(link, 'F');
    const Bytes block4 = readN(link, 251);
    QCOMPARE(mem(block4.data(), 250), mem(decoder.Memory().Codes.data() + 4 * 250, 250));
}

// With no 'F' sent, the decoder must not start on the code blocks by itself, and after two seconds
// of silence it must accept a new login.
void TestSimulator::series1SettingsOnlyGetsNoAcknowledgement()
{
    DecoderSimulator decoder(config(QelType::QEL1, 1));
    SimulatedLink link(decoder);
    login(link);
    QCOMPARE(exchange(link, longFrame("", 0xFFFE), 50, 1000).size(), std::size_t(50));
    const std::uint32_t start = link.TickCount();
    // Idle moves the virtual clock, without which the loop would not end. The unsigned difference
    // stays right even if the tick count wraps.
    while (link.TickCount() - start < 2000) // the program's two-second wait, sending nothing
        link.Idle();
    QCOMPARE(link.InputCount(), std::size_t(0));
    QCOMPARE(decoder.AcknowledgementsReceived(), 0);
    QCOMPARE(login(link).size(), std::size_t(6));
}

namespace {
// Writes the two decimal digits of a location as hex digits, so 85 becomes 0xFF85. The location
// must lie between 0 and 99.
int bcdAddress(int location) { return 0xFF00 | ((location / 10) << 4) | (location % 10); }
} // namespace

// Follows a full Send in order: new code, door settings, options, refused values, erasing the
// users, then new users. Each step is checked in the decoder's memory or by its reply, and a
// complete read at the end checks the packed bytes.
void TestSimulator::series3SendReadsBack()
{
    SimConfig c = config(QelType::QEL2, 3, 'c', "1234");
    c.Users = {{10, "7777", 1, 1}};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    QCOMPARE(login(link, "1234").size(), std::size_t(6));

    const qel::CodeBytes newCode = qel::EncodeCode("98765");
    // Short frames carry no management code, so the steps after this one go on under the same
    // login; the long read request at the end must use the new code.
    QCOMPARE(exchange(link, shortFrame(0xFFFF, Bytes(newCode.begin(), newCode.end())), 1), Bytes{'F'});

    struct Write {
        int door, location, hi, lo, value;
    };
    // hi and lo are the raw bytes sent and value is what the decoder should then report. Location
    // 85 uses both bytes, 0x012C being 300, while the others take their value from hi alone.
    const Write doors[] = {{1, 85, 0x01, 0x2C, 300}, {1, 83, 0x0A, 0, 10}, {2, 81, 3, 0, 3},
                           {2, 88, 2, 0, 2},        {1, 80, 0, 0, 0},      {2, 84, 1, 0, 1}};
    for (const Write &w : doors) {
        // These two locations answer with three bytes, 'F', the door and a zero, so reading one
        // byte would leave two behind for the next exchange.
        const bool reportsInput = w.location == 81 || w.location == 84;
        const Bytes reply = exchange(link, shortFrame(bcdAddress(w.location), {Bytes::value_type(w.door),
                                                                               Bytes::value_type(w.hi),
                                                                               Bytes::value_type(w.lo), 0, 0}),
                                     reportsInput ? 3 : 1);
        QCOMPARE(reply, reportsInput ? (Bytes{'F', Bytes::value_type(w.door), 0}) : Bytes{'F'});
        QCOMPARE(decoder.Memory().DoorSetting(w.door, w.location, 3), w.value);
    }
    for (auto [location, value] : {std::pair{90, 9}, {91, 1}, {98, 2}}) {
        // An option has its value in the second data byte, with the rest filled with 0xFF.
        QCOMPARE(exchange(link, shortFrame(bcdAddress(location), {1, Bytes::value_type(value), 0xFF, 0xFF, 0xFF}), 1),
                 Bytes{'F'});
        QCOMPARE(decoder.Memory().Option(location), value);
    }
    // Values the decoder cannot hold are refused and change nothing.
    QCOMPARE(exchange(link, shortFrame(bcdAddress(90), {1, 3, 0xFF, 0xFF, 0xFF}), 1), Bytes{'B'});
    QCOMPARE(exchange(link, shortFrame(bcdAddress(95), {1, 0, 0xFF, 0xFF, 0xFF}), 1), Bytes{'B'});
    QCOMPARE(exchange(link, shortFrame(bcdAddress(83), {1, 0, 0, 0, 0}), 1), Bytes{'B'});
    // Both still hold the values written earlier, 9 and 10, so a refusal leaves memory alone.
    QCOMPARE(decoder.Memory().Option(90), 9);
    QCOMPARE(decoder.Memory().DoorSetting(1, 83, 3), 10);

    // This address erases the user records, which is why slot 10 reads back empty and why a longer
    // time-out is given.
    QCOMPARE(exchange(link, shortFrame(0xFFFB), 1, 3000), Bytes{'F'});
    QCOMPARE(RecordCode(decoder.Memory().RecordAt(10)), std::string());
    const Record r0 = MakeRecord("1357", 2, 1), r1 = MakeRecord("#2468", 1, 0), r5 = MakeRecord("123456789", 1, 2);
    // One pair frame fills two neighbouring slots, here 0 and 1.
    QCOMPARE(exchange(link, pairFrame(0, r0, r1), 1), Bytes{'F'});
    QCOMPARE(exchange(link, shortFrame(5, record(r5)), 1), Bytes{'F'});
    // Slots run from 0 to 799, so 800 is the first one refused.
    QCOMPARE(exchange(link, shortFrame(800, record(r5)), 1), Bytes{'B'});

    const MemoryRead r = readMemory(link, "98765", true);
    QCOMPARE(r.blocks, 16);
    QCOMPARE(mem(&r.settings[43], 5), Bytes(newCode.begin(), newCode.end()));
    QCOMPARE(mem(&r.settings[8], 2), (Bytes{0x01, 0x2C}));
    QCOMPARE(r.settings[4], std::uint8_t(10));
    QCOMPARE(r.settings[37], std::uint8_t(9));
    QCOMPARE((r.settings[2] >> 4) & 1, 1);   // auto relock 0, stored inverted
    // Location 81 is split over two settings bytes, so both have to be checked.
    QCOMPARE((r.settings[3] >> 3) & 1, 0);   // door 2 egress 3: low bit
    QCOMPARE(r.settings[13] & 1, 0);         // ... and high bit
    QCOMPARE((r.settings[3] >> 6) & 3, 1);   // door 2 high-security mode 2 as 3 - 2
    QCOMPARE(r.settings[3] & 1, 0);          // door 2 input enabled
    QCOMPARE((r.settings[36] >> 6) & 3, 1);  // DTA 2
    QCOMPARE((r.settings[36] >> 1) & 1, 0);  // momentary codes cancel toggle
    QCOMPARE(mem(&r.codes[0], 5), record(r0));
    QCOMPARE(mem(&r.codes[5], 5), record(r1));
    // Slot 5 starts at byte 25, as a record takes 5 bytes.
    QCOMPARE(mem(&r.codes[25], 5), record(r5));
    // An erased record is five 0xFF bytes, not zeros.
    QCOMPARE(mem(&r.codes[50], 5), Bytes(5, 0xFF));
}

// Series 2 takes only long frames, so the management code goes with every request and must change
// in step with the decoder's own.
void TestSimulator::series2SendReadsBack()
{
    SimConfig c = config(QelType::QEL1, 2, 0, "55");
    c.Users = {{3, "3333", 1, 0}};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    QCOMPARE(login(link, "55").size(), std::size_t(6));
    QCOMPARE(exchange(link, shortFrame(0xFFFA), 2), Bytes{}); // series 2 knows no short frames

    // 0x270F is 9999, sent high byte first.
    QCOMPARE(exchange(link, longFrame("55", 0xFF85, {1, 0x27, 0x0F, 0, 0}), 1), Bytes{'F'});
    QCOMPARE(decoder.Memory().DoorSetting(1, 85, 2), 9999);
    QCOMPARE(exchange(link, longFrame("55", 0xFF81, {1, 2, 0, 0, 0}), 3), Bytes{'B'}); // no edge modes here
    QCOMPARE(exchange(link, longFrame("55", 0xFF80, {2, 0, 0, 0, 0}), 1), Bytes{'B'}); // one door only
    QCOMPARE(exchange(link, longFrame("56", 0xFF80, {1, 0, 0, 0, 0}), 1), Bytes{'B'}); // wrong code

    // The long form names the code the decoder holds, then the new one.
    Bytes setCode = longFrame("55", 0xFFFF, {0x12, 0x3F, 0xFF, 0xFF, 0xFF});
    setCode[5] = setCode[6] = 0xFF;
    // The data and address are settled, so the old checksum is dropped before withSum appends a
    // new one; otherwise it would be summed as data and make the frame a byte too long.
    setCode.pop_back();
    setCode = withSum(setCode);
    QCOMPARE(exchange(link, setCode, 1), Bytes{'F'});
    // The new code "123" already applies here. Erasing is given up to 15 seconds, against 3 in the
    // series 3 test.
    QCOMPARE(exchange(link, longFrame("123", 0xFFFB), 1, 15000), Bytes{'F'});
    QCOMPARE(RecordCode(decoder.Memory().RecordAt(3)), std::string());
    const Record r = MakeRecord("2580", 2, 0);
    QCOMPARE(exchange(link, longFrame("123", 0, record(r)), 1, 1200), Bytes{'F'});
    QCOMPARE(exchange(link, longFrame("123", 400, record(r)), 1, 1200), Bytes{'B'}); // 400 slots

    const MemoryRead m = readMemory(link, "123", true);
    QCOMPARE(m.blocks, 8);
    QCOMPARE(mem(&m.settings[8], 2), (Bytes{0x27, 0x0F}));
    QCOMPARE(RecordCode(&m.settings[43]), std::string("123"));
    QCOMPARE(mem(&m.codes[0], 5), record(r));
}

// Series 1 will not hold the same code in two slots. It answers ']' and the slot already holding
// the code, high byte first, so slot 300 is reported as 1, 0x2C. The modes differ here, so the
// code digits alone decide.
void TestSimulator::series1SlotConflict()
{
    SimConfig c = config(QelType::QEL2, 1);
    c.Users = {{5, "1234", 1, 1}, {300, "4321", 1, 1}};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    login(link);
    const Bytes empty = record(MakeRecord("", 0, 0));
    QCOMPARE(exchange(link, longFrame("", 3, record(MakeRecord("1234", 1, 0))), 3, 1200), (Bytes{']', 0, 5}));
    QCOMPARE(exchange(link, longFrame("", 2, record(MakeRecord("4321", 1, 0))), 3, 1200), (Bytes{']', 1, 0x2C}));
    // The refused write has left its target slot empty.
    QCOMPARE(RecordCode(decoder.Memory().RecordAt(3)), std::string());
    // Clearing the named slot, then writing again, goes through; empty slots never clash.
    QCOMPARE(exchange(link, longFrame("", 5, empty), 3, 1000), Bytes{'F'});
    QCOMPARE(exchange(link, longFrame("", 3, record(MakeRecord("1234", 1, 0))), 3, 1200), Bytes{'F'});
    QCOMPARE(exchange(link, longFrame("", 7, empty), 3, 1200), Bytes{'F'});
    QCOMPARE(RecordCode(decoder.Memory().RecordAt(3)), std::string("1234"));
    QCOMPARE(RecordCode(decoder.Memory().RecordAt(5)), std::string());
}

// Revision 'a' refuses door settings and options until program mode is on, while 'b' and 'c' take
// the same frame without it.
void TestSimulator::earlyRevisionsNeedProgramMode()
{
    DecoderSimulator a(config(QelType::QEL2, 3, 'a'));
    SimulatedLink la(a);
    login(la);
    const Bytes relockOff = shortFrame(bcdAddress(80), {1, 0, 0, 0, 0});
    QCOMPARE(exchange(la, relockOff, 1), Bytes{'B'});
    QCOMPARE(exchange(la, shortFrame(bcdAddress(91), {1, 1, 0xFF, 0xFF, 0xFF}), 1), Bytes{'B'});
    QCOMPARE(a.Memory().DoorSetting(1, 80, 3), 1);
    a.SetProgramMode(true); // the installer presses the button
    QCOMPARE(exchange(la, relockOff, 1), Bytes{'F'});
    QCOMPARE(a.Memory().DoorSetting(1, 80, 3), 0);

    // Revision 'b' takes settings outside program mode, but answers 'B' to location 88.
    for (char revision : {'b', 'c'}) {
        DecoderSimulator b(config(QelType::QEL2, 3, revision));
        SimulatedLink lb(b);
        login(lb);
        QCOMPARE(exchange(lb, relockOff, 1), Bytes{'F'});
        QCOMPARE(exchange(lb, shortFrame(bcdAddress(88), {1, 3, 0, 0, 0}), 1), Bytes{std::uint8_t(revision == 'b' ? 'B' : 'F')});
        // The value is stored even when revision 'b' answers 'B', so for this location that reply
        // does not mean the setting was refused.
        QCOMPARE(b.Memory().DoorSetting(1, 88, 3), 3);
    }
}

namespace {
// One exchange of the kind named, on a freshly logged-in decoder; returns the reply.
Bytes runStep(DecoderSimulator &decoder, SimulatedLink &link, const QString &step, std::size_t n)
{
    // Series 3 gets its settings and users in short frames, the others in long frames with an
    // empty code.
    const bool s3 = decoder.Config().Series == 3;
    const auto frame = [&](int address, Bytes data) {
        return s3 ? shortFrame(address, data) : longFrame("", address, data);
    };
    // Handled before the shared login below, so that a login fault meets the frame under test.
    if (step == "login")
        return exchange(link, longFrame("", 0xFFFD), n, 800);
    login(link);
    if (step == "type")
        return exchange(link, longFrame("", 0xFFFA), n, 800);
    if (step == "door80")
        return exchange(link, frame(bcdAddress(80), {1, 0, 0, 0, 0}), n);
    if (step == "option91")
        return exchange(link, frame(bcdAddress(91), {1, 1, 0xFF, 0xFF, 0xFF}), n);
    if (step == "user5")
        return exchange(link, frame(5, record(MakeRecord("2468", 1, 1))), n);
    return {};
}

// Looks in memory for what the step writes, independently of the reply. The login and type steps
// write nothing and so count as carried out.
bool stepCarriedOut(const DecoderSimulator &d, const QString &step)
{
    if (step == "door80")
        return d.Memory().DoorSetting(1, 80, d.Config().Series) == 0;
    if (step == "option91")
        return d.Memory().Option(91) == 1;
    if (step == "user5")
        return RecordCode(d.Memory().RecordAt(5)) == "2468";
    return true;
}
} // namespace

// A fault names its kind, then '@' and the place, ':' with a number or location, '/' with a door,
// '=' with a value, '+' with matches to let pass and '*' with a repeat count. The reply and the
// effect on memory are separate columns because some faults answer 'F' and store nothing.
void TestSimulator::replyFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("readCount");
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<bool>("carriedOut");

    const Bytes ok3 = withSum({'F', 2, '#', 'c', 16});
    // Stray bytes are zeros. Two of them before a six-byte reply need a read of eight.
    Bytes strayed = {0, 0};
    strayed.insert(strayed.end(), ok3.begin(), ok3.end());
    QTest::newRow("refused login") << "refuse-login" << 3 << "login" << 6 << Bytes{'B'} << true;
    QTest::newRow("login unanswered") << "no-reply@login" << 3 << "login" << 6 << Bytes{} << true;
    QTest::newRow("stray before login reply") << "stray-before@login=2" << 3 << "login" << 8 << strayed << true;
    QTest::newRow("stray after type reply") << "stray-after@type-query=2" << 3 << "type" << 5
                                            << Bytes{2, 0x23, 'c', 0, 0} << true;
    // Frames are counted from 0: the login is frame 0, so frame 1 is the type query.
    QTest::newRow("'B' to a frame") << "reply-b@frame:1" << 3 << "type" << 3 << Bytes{'B'} << true;
    QTest::newRow("refused setting") << "refuse-setting@door:80" << 3 << "door80" << 1 << Bytes{'B'} << false;
    // The fault is tied to door 2 and the step writes door 1, so nothing goes wrong.
    QTest::newRow("refused setting, other door") << "refuse-setting@door:80/2" << 3 << "door80" << 1 << Bytes{'F'}
                                                 << true;
    QTest::newRow("refused setting series 2") << "refuse-setting" << 2 << "door80" << 1 << Bytes{'B'} << false;
    QTest::newRow("refused option") << "refuse-setting@option:91" << 3 << "option91" << 1 << Bytes{'B'} << false;
    QTest::newRow("option unanswered") << "no-reply@option" << 3 << "option91" << 1 << Bytes{} << false;
    QTest::newRow("user write unanswered") << "unanswered-user@user:5" << 3 << "user5" << 1 << Bytes{} << false;
    QTest::newRow("other user unanswered") << "unanswered-user@user:6" << 3 << "user5" << 1 << Bytes{'F'} << true;
    // "+1" lets the first matching write pass, and the step makes only one.
    QTest::newRow("user write skipped once") << "no-reply@user+1" << 3 << "user5" << 1 << Bytes{'F'} << true;
    // Slot 300 comes back as the bytes 1 and 0x2C, which is 256 + 44.
    QTest::newRow("slot conflict") << "conflict@user:5=300" << 2 << "user5" << 3 << Bytes{']', 1, 0x2C} << false;
    QTest::newRow("conflict without slot") << "conflict-no-slot@user:5" << 1 << "user5" << 3 << Bytes{']'}
                                           << false;
    QTest::newRow("dropped link") << "drop@frame:1" << 3 << "type" << 3 << Bytes{} << true;
    // The decoder answers 'F' but stores nothing, so only a read back can reveal the loss.
    QTest::newRow("user write dropped") << "drop-write@user:5" << 3 << "user5" << 1 << Bytes{'F'} << false;
    QTest::newRow("user write dropped, series 2") << "drop-write" << 2 << "user5" << 1 << Bytes{'F'} << false;
    QTest::newRow("setting dropped") << "drop-write@door:80" << 3 << "door80" << 1 << Bytes{'F'} << false;
    // The record is stored, yet zeros take the place of the 'F'; 40 bytes are read to show that
    // they keep coming.
    QTest::newRow("babbling after a user write") << "babble@user:5" << 3 << "user5" << 40 << Bytes(40, 0x00) << true;
    // The value is decimal, and 66 is the character 'B'.
    QTest::newRow("babbling 'B'") << "babble@user=66" << 3 << "user5" << 40 << Bytes(40, 'B') << true;
}

void TestSimulator::replyFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, series);
    QFETCH(QString, step);
    QFETCH(int, readCount);
    QFETCH(Bytes, reply);
    QFETCH(bool, carriedOut);

    SimConfig c = config(QelType::QEL2, series);
    const auto f = ParseFault(fault.toStdString());
    QVERIFY(f);
    c.Faults = {*f};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    QCOMPARE(runStep(decoder, link, step, std::size_t(readCount)), reply);
    QCOMPARE(stepCarriedOut(decoder, step), carriedOut);
    if (f->Kind == FaultKind::Babble) {
        // It goes on as long as the port is open, and stops when it closes.
        link.AdvanceMs(5000);
        QVERIFY(decoder.Babbling());
        // The line carries about 57,600 bytes in five seconds, so more than 40,000 shows an
        // unbroken stream.
        QVERIFY(link.InputCount() > 40000);
        link.Close();
        QVERIFY(!decoder.Babbling());
    } else if (f->Kind == FaultKind::DropLink) {
        QVERIFY(decoder.LinkDropped());
        // A dropped link stays dead: even a correct login goes unanswered.
        QCOMPARE(login(link), Bytes{});
    } else if (step != "login" || fault.startsWith("stray")) {
        // Late stray bytes are given time to arrive and are then thrown away, so the login reads
        // only its own reply.
        link.AdvanceMs(100);
        link.ClearBuffers();
        QCOMPARE(login(link).size(), std::size_t(6)); // the fault was once only
    }
}

// The trace lists what the program's side saw: H and the header value, S or B with a block number
// for a bad or short piece, and done with the number of good blocks. Good pieces leave no entry of
// their own.
void TestSimulator::blockFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("trace");

    QTest::newRow("none") << "" << "H2 done16";
    QTest::newRow("wrong header") << "wrong-header=3" << "H3";
    // The refusal is read as the header, and 'B' is 66.
    QTest::newRow("refused read") << "reply-b@read-header" << "H66";
    QTest::newRow("no header") << "no-reply@read-header" << "H-";
    // The stray zero is taken for the header, and since only 1 and 2 are accepted the transfer
    // stops.
    QTest::newRow("stray byte before header") << "stray-before@read-header=1" << "H0";
    // The second H2 is there because a repeat starts from the header again.
    QTest::newRow("settings checksum once") << "bad-checksum@settings" << "H2 Sbad H2 done16";
    QTest::newRow("settings checksum twice") << "bad-checksum@settings*2" << "H2 Sbad H2 Sbad";
    QTest::newRow("settings short") << "short-block@settings=10" << "H2 Sshort10";
    QTest::newRow("no settings block") << "no-reply@settings" << "H2 Sshort0";
    QTest::newRow("code block checksum once") << "bad-checksum@code-block:2" << "H2 B2bad done16";
    QTest::newRow("code block checksum twice") << "bad-checksum@code-block:2*2" << "H2 B2bad B2bad";
    QTest::newRow("last block checksum once") << "bad-checksum@code-block:15" << "H2 B15bad done16";
    QTest::newRow("code block short") << "short-block@code-block:1=100" << "H2 B1short100";
    QTest::newRow("dropped in the blocks") << "drop@code-block:3" << "H2 B3short0";
}

void TestSimulator::blockFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, trace);

    SimConfig c = config(QelType::QEL2, 3);
    if (!fault.isEmpty())
        c.Faults = {*ParseFault(fault.toStdString())};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    login(link);

    // The program's side of the transfer: one retry per block, one failure counter.
    QStringList events;
    // Shared by the settings and the code blocks, and cleared only by a good code block. A
    // settings retry followed by a bad block 0 would therefore end the transfer at once.
    int failures = 0;
    Bytes h = exchange(link, longFrame("", 0xFFFE), 1, 1000);
    events << (h.empty() ? QString("H-") : QString("H%1").arg(h[0]));
    bool ok = h.size() == 1 && (h[0] == 1 || h[0] == 2);
    while (ok) {
        link.SetReadTotalConstant(200);
        const Bytes s = readN(link, 49);
        // A short piece is not retried; only a wrong checksum is.
        if (s.size() < 49) {
            events << QString("Sshort%1").arg(s.size());
            ok = false;
            break;
        }
        const unsigned sum = std::accumulate(s.begin(), s.end() - 1, unsigned(h[0]));
        if ((sum & 0xFF) == s.back()) {
            send(link, 'F');
            break;
        }
        events << "Sbad";
        if (++failures == 2) {
            ok = false;
            break;
        }
        send(link, 'B');
        // The repeated header has to be taken off first, as the checksum of the settings that
        // follow starts from it.
        h = readN(link, 1);
        events << QString("H%1").arg(h.empty() ? -1 : h[0]);
    }
    link.SetReadTotalConstant(1000);
    int blocks = 0;
    while (ok && blocks < 16) {
        const Bytes b = readN(link, 251);
        if (b.size() < 251) {
            events << QString("B%1short%2").arg(blocks).arg(b.size());
            ok = false;
            break;
        }
        if ((std::accumulate(b.begin(), b.end() - 1, 0u) & 0xFF) == b.back()) {
            send(link, 'F');
            failures = 0;
            // The number moves only after a good block, so a repeated one keeps its number in the
            // trace.
            ++blocks;
            continue;
        }
        events << QString("B%1bad").arg(blocks);
        if (++failures == 2) {
            ok = false;
            break;
        }
        send(link, 'B');
    }
    if (ok)
        events << QString("done%1").arg(blocks);
    QCOMPARE(events.join(' '), trace);
}

// Pins down the two ways a read can end, to the nanosecond: by the total time-out, or by the gap
// after the last byte.
void TestSimulator::readTimeOutModel()
{
    DecoderSimulator decoder(config(QelType::QEL2, 3, 'c', "1111"));
    SimulatedLink link(decoder);
    link.SetReadTotalConstant(800);

    // Nothing comes: the read lasts the whole total time-out.
    std::uint64_t start = link.NowNs();
    QCOMPARE(readN(link, 6), Bytes{});
    // The total is 50 ms for each byte asked for plus the constant: 50 * 6 + 800 = 1,100 ms.
    QCOMPARE(link.NowNs() - start, (50 * 6 + 800) * NsPerMs);

    // The reply ends early: the read returns ReadInterval after the last byte.
    start = link.NowNs();
    const Bytes frame = longFrame("1111", 0xFFFD);
    link.Write(frame.data(), frame.size());
    QCOMPARE(readN(link, 10).size(), std::size_t(6));
    // The last byte arrives after the 13 frame bytes have gone out, the decoder has taken its
    // command time, and 6 reply bytes have come back.
    const std::uint64_t lastByte =
        start + frame.size() * ByteTimeNs + SimTiming{}.CommandMs * NsPerMs + 6 * ByteTimeNs;
    QCOMPARE(link.NowNs(), lastByte + qel::Link::ReadInterval * NsPerMs);
    QCOMPARE(link.TickCount(), std::uint32_t(link.NowNs() / NsPerMs));
}

// '*' is sent as ':' and '#' as ';', and '=' closes a code. Whatever byte the program replies lets
// the next code go and is kept in order, with -1 for a code that got no reply.
void TestSimulator::bulkCodeStream()
{
    SimConfig c = config(QelType::QEL2, 3);
    c.BulkCodes = {"1234", "*#5", "12"};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    link.SetReadTotalConstant(2000);
    QCOMPARE(readN(link, 5), (Bytes{'1', '2', '3', '4', '='}));
    send(link, 'F');
    QCOMPARE(readN(link, 4), (Bytes{':', ';', '5', '='}));
    // A reply other than 'F' also moves the stream on.
    send(link, 0xC2);
    QCOMPARE(readN(link, 3), (Bytes{'1', '2', '='}));
    link.AdvanceMs(5000); // this one goes unanswered
    QCOMPARE(decoder.BulkReplies(), (std::vector<int>{'F', 0xC2, -1}));
    QCOMPARE(link.InputCount(), std::size_t(0));
}

void TestSimulator::bulkStreamWaitsForQuietPort()
{
    SimConfig c = config(QelType::QEL2, 3);
    c.BulkCodes = {"1234"};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    QCOMPARE(login(link).size(), std::size_t(6)); // a Get talks at once: no codes into it
    link.AdvanceMs(5000);
    QCOMPARE(link.InputCount(), std::size_t(0));
    // Reopening the port gives the stream a new chance, and this time nothing is sent before the
    // read.
    link.Close();
    link.Open();
    link.SetReadTotalConstant(2000);
    QCOMPARE(readN(link, 5), (Bytes{'1', '2', '3', '4', '='}));
}

void TestSimulator::recoversFromLineNoise()
{
    // Garbage of every kind, in bursts with pauses, must leave a guarded decoder unchanged
    // and listening: after a quiet moment a login goes through.
    DecoderSimulator decoder(config(QelType::QEL2, 3, 'c', "1234"));
    SimulatedLink link(decoder);
    // A copy taken before the noise, to compare with at the end.
    const DecoderMemory before = decoder.Memory();
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(20261215);
    for (int burst = 0; burst < 400; ++burst) {
        Bytes noise(random() % 40);
        for (auto &b : noise)
            b = std::uint8_t(random());
        // Starts every seventh burst with 0xEC when the burst number is odd and 0xED when it is
        // even, so that the decoder begins to collect a frame that random bytes would seldom open.
        if (burst % 7 == 0 && !noise.empty())
            noise[0] = burst % 2 ? 0xEC : 0xED; // something that looks like a short or pair frame
        link.Write(noise.data(), noise.size());
        // Pauses of 0 to 149 ms let some bursts run together and set others apart.
        link.AdvanceMs(random() % 150);
        link.ClearBuffers();
    }
    // Gives the decoder time to abandon a half-received frame, which would otherwise swallow the
    // start of the login.
    link.AdvanceMs(2000);
    link.ClearBuffers();
    QCOMPARE(login(link, "1234"), withSum({'F', 2, '#', 'c', 16}));
    QVERIFY(decoder.Memory().Settings == before.Settings);
    QVERIFY(decoder.Memory().Codes == before.Codes);
}

void TestSimulator::faultText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // Together these use a value, a repeat count, a number, a door, a skip count and a hexadecimal
    // value.
    for (const char *ok : {"refuse-login", "no-reply@login", "wrong-header=3", "bad-checksum@settings*2",
                           "bad-checksum@code-block:3", "short-block@code-block:0=100", "stray-before@type-query=2",
                           "reply-b@door:83/2", "conflict@user:7=300", "drop@frame:4+1", "stray-after@user=0x10"})
        QTest::newRow(ok) << ok << true;
    // Rejected in turn: no text, an unknown kind, an unknown place, a location that is not a
    // number, a repeat count of zero, a negative frame, door 3 and a value that is not a number.
    for (const char *bad : {"", "bogus", "bad-checksum@nowhere", "reply-b@door:x", "stray-after*0", "drop@frame:-1",
                            "reply-b@door:83/3", "wrong-header=zz"})
        QTest::newRow(bad[0] ? bad : "empty") << bad << false;
}

void TestSimulator::faultText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    std::string why;
    const auto f = ParseFault(text.toStdString(), &why);
    QCOMPARE(bool(f), valid);
    if (!valid) {
        // A rejected text must also come with a reason.
        QVERIFY(!why.empty());
        return;
    }
    // Both sides are optionals, so this fails as well if the canonical text cannot be parsed.
    QCOMPARE(ParseFault(FaultToString(*f)), f); // the canonical text means the same fault
}

// No application object is created, since these tests run on the virtual clock and need no event
// loop, processes or ports.
QTEST_APPLESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
