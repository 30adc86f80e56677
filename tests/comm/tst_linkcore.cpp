// Link layer: frames, the nibble code, Delay, identification and the memory read.
#include <QtTest>

#include "FakeLink.h"
#include "comm/Identify.h"
#include "comm/MemoryRead.h"

using namespace qel;
using qeltest::Bytes;
using qeltest::FakeDecoder;
using qeltest::FakeLink;

// Runs the link-layer functions against a scripted link that keeps the written frames, the read
// constants and a clock, so the protocol is checked byte by byte without a serial port. The pure
// codecs (code nibbles, settings block, user record) are tested on fixed byte rows alone. For the
// conversations, a fake decoder answers each written frame, and a test can put a hook in front of
// it to corrupt, shorten or withhold one reply. Each such test then compares the result code, the
// bytes sent back and the progress position, since together they show which path the transfer
// took.
Q_DECLARE_METATYPE(Bytes)

namespace {

// Turns space-separated hex pairs into bytes; an empty string gives an empty vector, which the
// tables use for silence. A token that is not hex becomes 00 without any warning, because the
// conversion's success flag is not requested, so a typing error in a row shows up only as a failed
// comparison.
Bytes hex(const char *s)
{
    Bytes out;
    for (const QByteArray &part : QByteArray(s).split(' '))
        if (!part.isEmpty())
            out.push_back(static_cast<std::uint8_t>(part.toUInt(nullptr, 16)));
    return out;
}

// Records how often the type rule ran and what it saw.
class CountingModel : public DecoderModel {
public:
    int changes = 0;
    // Counts the call and then runs the base rule, because identify() checks the user count that
    // this rule derives from type and series. Without the base call the count would stay at its
    // starting value of -1.
    void TypeSeriesChanged() override
    {
        ++changes;
        DecoderModel::TypeSeriesChanged();
    }
};

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
// itself: it fills the rows for the slot of the same name without the suffix, so the two names
// must stay in step.
class TestLinkCore : public QObject {
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void codec_data();
    void codec();
    void decodeOnly_data();
    void decodeOnly();
    void delayWrapsSafely();
    void flushDropsWaitingInput();
    void identify_data();
    void identify();
    void memoryReadHeader_data();
    void memoryReadHeader();
    void settingsBlockRetry();
    void settingsBlockFailsTwice();
    void settingsBlockRetryWithoutHeader();
    void codeBlockRetriedInPlace();
    void codeBlockFailureAfterSettingsRetry();
    void codeBlockShort();
    void settingsOnlyAcknowledgement_data();
    void settingsOnlyAcknowledgement();
    void series2CompatibilityReadsEightBlocks_data();
    void series2CompatibilityReadsEightBlocks();
    void settingsDecode_data();
    void settingsDecode();
    void userRecord_data();
    void userRecord();
};

void TestLinkCore::frames_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("shortForm");
    QTest::addColumn<Bytes>("expected");
    // Twelve bytes go out, followed by the low byte of their sum. Here six FF and one FD add up to
    // 0x6F7, so the last byte is F7.
    QTest::newRow("login, empty code") << "" << 0xFD << false
                                       << hex("FF FF FF FF FF FF FD 00 00 00 00 00 F7");
    QTest::newRow("type query, short") << "" << 0xFA << true << hex("EC FF FA 00 00 00 00 00 E5");
    QTest::newRow("revision query, short") << "" << 0xF9 << true << hex("EC FF F9 00 00 00 00 00 E4");
    // 12 34 FF FF FF FF FE: sum = 0x12 + 0x34 + 4 * 0xFF + 0xFE = 0x540
    QTest::newRow("read memory, code 1234") << "1234" << 0xFE << false
                                            << hex("12 34 FF FF FF FF FE 00 00 00 00 00 40");
}

void TestLinkCore::frames()
{
    QFETCH(QString, code);
    QFETCH(int, command);
    QFETCH(bool, shortForm);
    QFETCH(Bytes, expected);
    FakeLink link;
    FrameBuffer f = LongCommandFrame(EncodeCode(code.toStdString()), static_cast<std::uint8_t>(command));
    // The short form is the tail of the long frame. Byte 4 is overwritten with the mark EC, and 8
    // bytes are sent from there: mark, FF, command and five zeros. The checksum covers only these,
    // so EC + FF + FA = 0x2E5 ends in E5, and the code bytes in front play no part.
    if (shortForm) {
        f[4] = ShortFrameMark;
        SendFrame(link, f.data() + 4, 8);
    } else {
        SendFrame(link, f.data(), 12);
    }
    QCOMPARE(link.frames.size(), std::size_t(1));
    QCOMPARE(link.frames[0], expected);
}

void TestLinkCore::codec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("empty") << "" << hex("FF FF FF FF FF");
    // Each character takes one nibble, high nibble first, with * as A and # as B; unused nibbles
    // are F. So "*#5" becomes A, B, 5 and then F to the end.
    QTest::newRow("star hash digit") << "*#5" << hex("AB 5F FF FF FF");
    QTest::newRow("four digits") << "1234" << hex("12 34 FF FF FF");
    // Nine characters are the longest code in the table. They fill nine of the ten nibbles, and
    // the last low nibble stays F.
    QTest::newRow("nine characters") << "123456789" << hex("12 34 56 78 9F");
    QTest::newRow("odd length") << "90807" << hex("90 80 7F FF FF");
}

void TestLinkCore::codec()
{
    QFETCH(QString, text);
    QFETCH(Bytes, bytes);
    const CodeBytes enc = EncodeCode(text.toStdString());
    QCOMPARE(Bytes(enc.begin(), enc.end()), bytes);
    QCOMPARE(QString::fromStdString(DecodeCode(bytes.data())), text);
}

// These rows only decode, because encoding the result would not give the same bytes back. For
// example, 1C DE 2F reads as 1, 0, 0, 0, 2 and stops at F, while encoding "10002" gives 10 00 2F.
void TestLinkCore::decodeOnly_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("C D E read as 0") << hex("1C DE 2F FF FF") << "10002";
    QTest::newRow("F first") << hex("F1 23 45 67 89") << "";
    // The ninth digit is the high nibble of byte 4. Its low nibble is left out of the code because
    // a user record keeps the output modes there, as the rows in userRecord_data show.
    QTest::newRow("nine, low nibble of byte 4 ignored") << hex("98 76 54 32 10") << "987654321";
    QTest::newRow("stops at first F") << hex("12 F4 56 78 9F") << "12";
}

void TestLinkCore::decodeOnly()
{
    QFETCH(Bytes, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(DecodeCode(bytes.data())), text);
}

void TestLinkCore::delayWrapsSafely()
{
    FakeLink link;
    // The clock stands 256 ticks before the 32-bit limit, so a wait of 2000 has to pass through
    // zero. Elapsed time must therefore come from unsigned subtraction; comparing against a
    // precomputed end time would finish at once or far too late.
    link.clock = 0xFFFFFF00u; // wraps during the wait
    const std::uint32_t elapsed = Delay(link, 2000, true);
    QVERIFY(elapsed >= 2000 && elapsed < 2020);
    // The third argument asks for the link to be pumped during the wait, and this checks that it
    // happened at least once.
    QVERIFY(link.pumps > 0);
}

void TestLinkCore::flushDropsWaitingInput()
{
    FakeLink link;
    link.input = {1, 2, 3};
    FlushInput(link);
    QCOMPARE(link.InputCount(), std::size_t(0));
    QVERIFY(link.frames.empty());
}

void TestLinkCore::identify_data()
{
    QTest::addColumn<Bytes>("login");
    QTest::addColumn<Bytes>("ident");
    QTest::addColumn<Bytes>("confirm");
    QTest::addColumn<Bytes>("revision");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("type");     // starting type is 0 (QEL1), series 1 ("2")
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("rev");  // starting revision is "'x'"
    QTest::addColumn<int>("framesSent");
    QTest::addColumn<int>("users");

    const Bytes six = hex("01 02 03 04 05 06");
    // Result 1 means silence, 2 a refusal (the single byte 42) and 3 a reply that makes no sense.
    // A user count of -1 means the type rule never ran, so the model still has its starting type,
    // series and revision.
    QTest::newRow("no login reply") << Bytes{} << Bytes{} << Bytes{} << Bytes{} << 1 << 0 << 1 << "'x'" << 1 << -1;
    QTest::newRow("wrong code") << hex("42") << Bytes{} << Bytes{} << Bytes{} << 2 << 0 << 1 << "'x'" << 1 << -1;
    QTest::newRow("single other byte") << hex("46") << Bytes{} << Bytes{} << Bytes{} << 3 << 0 << 1 << "'x'" << 1 << -1;
    QTest::newRow("login of 3 bytes") << hex("01 02 03") << Bytes{} << Bytes{} << Bytes{} << 3 << 0 << 1 << "'x'" << 1 << -1;
    QTest::newRow("no type reply") << six << Bytes{} << Bytes{} << Bytes{} << 1 << 0 << 1 << "'x'" << 2 << -1;
    // A lone 42 in answer to the type query is not a refusal here: it marks series 1. The series
    // becomes 0, the type is left alone because the reply carries none, and no further frame is
    // sent.
    QTest::newRow("series 1 keeps type") << six << hex("42") << Bytes{} << Bytes{} << 0 << 0 << 0 << "'x'" << 2 << 400;
    QTest::newRow("one odd byte") << six << hex("47") << Bytes{} << Bytes{} << 3 << 0 << 1 << "'x'" << 2 << -1;
    // A two-byte type reply needs a second query in the short form. 02 22 sets type 1; if the
    // short query brings the same two bytes, the series is 2 and a revision query follows. A lone
    // 42 to that query is a valid answer meaning no letter, so the revision is cleared.
    QTest::newRow("series 3, no revision letter")
        << six << hex("02 22") << hex("02 22") << hex("42") << 0 << 1 << 2 << "" << 4 << 800;
    QTest::newRow("series 3, revision b")
        << six << hex("02 22") << hex("02 22") << hex("01 23 62") << 0 << 1 << 2 << "'b'" << 4 << 800;
    // The second byte of the revision reply must be 23. With 22 the result is 3, but type and
    // series were already stored, so the model keeps them, and the user count of 800, despite the
    // failure.
    QTest::newRow("series 3, bad revision marker")
        << six << hex("02 22") << hex("02 22") << hex("01 22 62") << 3 << 1 << 2 << "'x'" << 4 << 800;
    QTest::newRow("series 3, revision silent")
        << six << hex("02 22") << hex("02 22") << Bytes{} << 3 << 1 << 2 << "'x'" << 4 << 800;
    // Silence or a different answer to the short query is no error. It settles the series as 1 and
    // ends the identification successfully after three frames, without a revision query.
    QTest::newRow("series 2, no confirmation")
        << six << hex("02 22") << Bytes{} << Bytes{} << 0 << 1 << 1 << "'x'" << 3 << 400;
    QTest::newRow("series 2, other type confirms")
        << six << hex("02 22") << hex("01 22") << Bytes{} << 0 << 1 << 1 << "'x'" << 3 << 400;
    // A three-byte type reply settles everything at once: 01 is type 0, 23 is series 2 and 61 is
    // the letter a, stored with its quotes as 'a'. Two frames are enough.
    QTest::newRow("three bytes: series 3 with revision")
        << six << hex("01 23 61") << Bytes{} << Bytes{} << 0 << 0 << 2 << "'a'" << 2 << 600;
    QTest::newRow("three bytes: series 2") << six << hex("02 22 61") << Bytes{} << Bytes{} << 0 << 1 << 1 << "'a'" << 2 << 400;
    // Both bytes are checked before anything is stored: a bad type byte here, or a bad series byte
    // in the next row, leaves type, series and user count untouched.
    QTest::newRow("unknown type byte") << six << hex("03 22") << Bytes{} << Bytes{} << 3 << 0 << 1 << "'x'" << 2 << -1;
    QTest::newRow("unknown series byte") << six << hex("01 24 61") << Bytes{} << Bytes{} << 3 << 0 << 1 << "'x'" << 2 << -1;
}

void TestLinkCore::identify()
{
    QFETCH(Bytes, login);
    QFETCH(Bytes, ident);
    QFETCH(Bytes, confirm);
    QFETCH(Bytes, revision);
    QFETCH(int, result);
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(QString, rev);
    QFETCH(int, framesSent);
    QFETCH(int, users);

    FakeLink link;
    FakeDecoder dec;
    dec.loginReply = login;
    dec.identReply = ident;
    dec.confirmReply = confirm;
    dec.revisionReply = revision;
    // The decoder is passed by reference, so the link talks to this very object and not to a copy
    // of it.
    link.respond = std::ref(dec);
    link.input = {0x99, 0x98}; // stale bytes must be flushed before the login
    Progress progress;
    CountingModel model;
    model.Settings.DecoderType = 0;
    model.Settings.DecoderSeries = 1;
    model.Revision = "'x'";
    model.Users.ActiveUserCount = -1;
    model.ManagementCodeBytes = EncodeCode("4321");

    QCOMPARE(int(IdentifyDecoder(link, progress, model)), result);
    QCOMPARE(model.Settings.DecoderType, type);
    QCOMPARE(model.Settings.DecoderSeries, series);
    QCOMPARE(QString::fromStdString(model.Revision), rev);
    QCOMPARE(int(link.frames.size()), framesSent);
    // The login and the first type query carry the management code 4321, so their checksums depend
    // on it: 43 + 21 + four FF + FD = 0x55D. The later two frames use the short form, which has no
    // code in it.
    QCOMPARE(link.frames[0], hex("43 21 FF FF FF FF FD 00 00 00 00 00 5D"));
    if (framesSent >= 2)
        QCOMPARE(link.frames[1], hex("43 21 FF FF FF FF FA 00 00 00 00 00 5A"));
    if (framesSent >= 3)
        QCOMPARE(link.frames[2], hex("EC FF FA 00 00 00 00 00 E5"));
    if (framesSent >= 4)
        QCOMPARE(link.frames[3], hex("EC FF F9 00 00 00 00 00 E4"));
    // The rule has run whenever the type or series was set, so the user count follows it.
    QCOMPARE(model.Users.ActiveUserCount, users);
    // The position moves once for the login and once for the type query, even when the decoder
    // stays silent. The confirmation and revision queries add nothing.
    QCOMPARE(progress.Position(), framesSent >= 2 ? 2 : 1);
    // The last read constant tells which query was waiting: 800 for the login and first type
    // query, 1000 for the confirmation, 500 for the revision.
    QCOMPARE(link.readConstants.back(), framesSent == 4 ? 500 : framesSent == 3 ? 1000 : 800);
}

namespace {
// One memory read with all its inputs and outputs. Use a fresh object for each read, because
// frames and progress accumulate and acks() takes the first frame to be the command.
struct ReadRun {
    FakeLink link;
    FakeDecoder dec;
    Progress progress;
    SettingsBlock block{};
    CodeImage image{};
    LinkResult result = LinkOk;
    int blocksRead = 0;

    // The link keeps a reference to this object's own decoder, so a ReadRun must not be copied or
    // moved: the copy's link would still talk to the first object's decoder.
    ReadRun() { link.respond = std::ref(dec); }
    // With codes false the image pointer is null, which makes the transfer stop after the settings
    // block. The empty code encodes to five FF bytes.
    void run(int type, int series, bool codes)
    {
        result = ReadMemoryTransfer(link, progress, EncodeCode(""), type, series, block,
                                    codes ? &image : nullptr, &blocksRead);
    }
    // The bytes written after the read-memory command, as one string of acknowledgements.
    QByteArray acks() const
    {
        QByteArray a;
        for (std::size_t i = 1; i < link.frames.size(); ++i)
            for (std::uint8_t b : link.frames[i])
                a.append(char(b));
        return a;
    }
};
} // namespace

void TestLinkCore::memoryReadHeader_data()
{
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<int>("result");
    QTest::newRow("refused") << hex("42") << 2;
    QTest::newRow("header 3") << hex("03") << 3;
    QTest::newRow("nothing") << Bytes{} << 1;
}

void TestLinkCore::memoryReadHeader()
{
    QFETCH(Bytes, reply);
    QFETCH(int, result);
    ReadRun r;
    // The hook sees each write first. A returned value replaces the decoder's reply, and an empty
    // one means silence; nullopt lets the decoder answer as usual. A write of 13 bytes is the
    // read-memory command, since the acknowledgements are single bytes.
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w.size() == 13)
            return reply;
        return std::nullopt;
    };
    r.run(1, 2, true);
    QCOMPARE(int(r.result), result);
    QCOMPARE(r.link.frames.size(), std::size_t(1));
    QCOMPARE(r.link.frames[0], hex("FF FF FF FF FF FF FE 00 00 00 00 00 F8"));
    QCOMPARE(r.link.readConstants.front(), 1000);
    QCOMPARE(r.progress.Position(), 0);
}

void TestLinkCore::settingsBlockRetry()
{
    ReadRun r;
    r.dec.block[20] = 0x55;
    int sent = 0;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w.size() == 13) {
            r.dec.nextBlock = 0;
            Bytes s = r.dec.SettingsReply();
            if (sent++ == 0)
                s.back() ^= 1; // first checksum wrong
            return s;
        }
        if (w == Bytes{'B'})
            return r.dec.SettingsReply();
        return std::nullopt;
    };
    std::vector<int> positions;
    r.run(1, 2, false);
    QCOMPARE(int(r.result), 0);
    // B asks for the block again and D closes a settings-only read, so one B before the D proves
    // exactly one repeat.
    QCOMPARE(r.acks(), QByteArray("BD"));
    QCOMPARE(r.block[20], std::uint8_t(0x55));
    QCOMPARE(r.progress.Position(), 48); // stepped back 48 and through again
}

void TestLinkCore::settingsBlockFailsTwice()
{
    ReadRun r;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w.size() == 13 || w == Bytes{'B'}) {
            Bytes s = r.dec.SettingsReply();
            s.back() ^= 1;
            return s;
        }
        return std::nullopt;
    };
    r.run(1, 2, true);
    QCOMPARE(int(r.result), 4);
    QCOMPARE(r.acks(), QByteArray("B")); // nothing answers the second failure
}

void TestLinkCore::settingsBlockRetryWithoutHeader()
{
    // The repeated block comes without its header: the sum is off, so the block fails again.
    ReadRun r;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w.size() == 13) {
            Bytes s = r.dec.SettingsReply();
            s.back() ^= 1;
            return s;
        }
        if (w == Bytes{'B'}) {
            Bytes s = r.dec.SettingsReply();
            s.erase(s.begin());
            return s;
        }
        return std::nullopt;
    };
    r.run(1, 2, true);
    QCOMPARE(int(r.result), 4);
}

void TestLinkCore::codeBlockRetriedInPlace()
{
    ReadRun r;
    // Multiplying by 7 and keeping the low byte gives 256 different values in a row, so a byte
    // lost or shifted by one place shows in the image comparison.
    for (int i = 0; i < CodeImageSize; ++i)
        r.dec.image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
    bool corrupted = false;
    int lowestAfterRetry = 1 << 30;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        // The flag lets the error happen once. The counter is moved to 4 by hand because the hook
        // answers in the decoder's place; after the repeat of block 3 the decoder must carry on
        // with block 4.
        if (w == Bytes{'F'} && r.dec.nextBlock == 3 && !corrupted) {
            corrupted = true;
            r.dec.nextBlock = 4;
            Bytes b = r.dec.CodeBlock(3);
            b.back() ^= 0x80;
            return b;
        }
        if (w == Bytes{'B'}) {
            lowestAfterRetry = r.progress.Position();
            return r.dec.CodeBlock(3);
        }
        return std::nullopt;
    };
    r.run(1, 2, true);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.blocksRead, 16);
    QVERIFY(r.image == r.dec.image);
    // Each F accepts what came before it and asks for more. The first four accept the settings
    // block and blocks 0 to 2, B repeats block 3, and the last thirteen accept blocks 3 to 15: 17
    // F for one settings block and 16 code blocks.
    QCOMPARE(r.acks(), QByteArray("FFFFBFFFFFFFFFFFFF"));
    // The value is taken while the B is being answered, so it shows the position after the step
    // back: 48 + 750 = 798. Had no repeat been asked for, the starting value of 1 << 30 would fail
    // here.
    QCOMPARE(lowestAfterRetry, 48 + 3 * 250); // block 3's progress taken back
    QCOMPARE(r.progress.Position(), 48 + 16 * 250);
    QCOMPARE(r.link.readConstants.back(), 1000);
}

void TestLinkCore::codeBlockFailureAfterSettingsRetry()
{
    // The failure counter survives an accepted settings block: block 0 gets no second chance.
    ReadRun r;
    int settingsSent = 0;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        // The counter runs over both kinds of request: the command gets a bad checksum, the first
        // B a good block, and a further B would fall through to the decoder.
        if (w.size() == 13 || w == Bytes{'B'}) {
            if (settingsSent++ == 0) {
                Bytes s = r.dec.SettingsReply();
                s.back() ^= 1;
                return s;
            }
            if (settingsSent == 2) {
                r.dec.nextBlock = 0;
                return r.dec.SettingsReply();
            }
        }
        if (w == Bytes{'F'}) {
            Bytes b = r.dec.CodeBlock(0);
            b.back() ^= 1;
            return b;
        }
        return std::nullopt;
    };
    r.run(0, 2, true);
    QCOMPARE(int(r.result), 4);
    // B repeats the settings block and F accepts it. No second B follows the bad code block,
    // because the one repeat is already spent.
    QCOMPARE(r.acks(), QByteArray("BF"));
}

void TestLinkCore::codeBlockShort()
{
    ReadRun r;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w == Bytes{'F'} && r.dec.nextBlock == 2) {
            Bytes b = r.dec.CodeBlock(2);
            b.resize(100);
            // Moves the counter off 2, so this branch answers only once.
            r.dec.nextBlock = 99;
            return b;
        }
        return std::nullopt;
    };
    r.run(0, 1, true);
    QCOMPARE(int(r.result), 4);
    // A short block ends the read at once, with no B, unlike a wrong checksum, which gets a
    // repeat.
    QCOMPARE(r.acks(), QByteArray("FFF")); // the settings block and blocks 0 and 1
}

void TestLinkCore::settingsOnlyAcknowledgement_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<QByteArray>("acks");
    QTest::addColumn<bool>("waited");
    QTest::newRow("series 1 waits") << 0 << QByteArray() << true;
    QTest::newRow("series 2 answers D") << 1 << QByteArray("D") << false;
    QTest::newRow("series 3 answers D") << 2 << QByteArray("D") << false;
}

void TestLinkCore::settingsOnlyAcknowledgement()
{
    QFETCH(int, series);
    QFETCH(QByteArray, acks);
    QFETCH(bool, waited);
    ReadRun r;
    r.run(0, series, false);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.acks(), acks);
    // 48 + 1 reads at most cost the clock nothing; only the settling wait moves it 2 s.
    QCOMPARE(r.link.clock >= 2000, waited);
    QCOMPARE(r.progress.Position(), 48);
}

void TestLinkCore::series2CompatibilityReadsEightBlocks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("maxDrop");
    QTest::newRow("one door") << 0 << 1000;
    QTest::newRow("two doors") << 1 << 2000;
}

void TestLinkCore::series2CompatibilityReadsEightBlocks()
{
    QFETCH(int, type);
    QFETCH(int, maxDrop);
    ReadRun r;
    // The settings block itself decides how much follows: with this bit clear, a series 2 decoder
    // is read as 8 blocks instead of 16. The count is known only after the settings have arrived,
    // so the progress maximum is lowered during the read.
    r.dec.block[36] = 0xFE; // bit 0 clear: compatibility enabled
    r.dec.blocksToSend = 8;
    r.progress.SetMaximum(4050);
    r.run(type, 2, true);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.blocksRead, 8);
    // One F for the settings block and one for each of the eight code blocks.
    QCOMPARE(r.acks(), QByteArray(9, 'F'));
    // The amount taken off depends on the type, 1000 or 2000, although both types read the same
    // eight blocks. For two doors this leaves 2050, just above the final position of 2048.
    QCOMPARE(r.progress.Maximum(), 4050 - maxDrop);
    QCOMPARE(r.progress.Position(), 48 + 8 * 250);
}

void TestLinkCore::settingsDecode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<Bytes>("patch"); // pairs: offset, value
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    // The time is stored high byte first: 00 C8 is 200, and 27 0F in the next row is 9999. Door 1
    // uses offsets 8 and 9, door 2 uses 0A and 0B.
    QTest::newRow("DOTL 200") << 1 << 1 << hex("08 00 09 C8") << "OP1DOTLTime" << 200;
    QTest::newRow("DOTL 9999") << 1 << 1 << hex("0A 27 0B 0F") << "OP2DOTLTime" << 9999;
    // The flags are stored inverted: a set bit means off, so FF gives 0 for each field and 00
    // turns them on. The two-bit two codes mode is inverted as a whole, from 0 at FF to 3 at 00.
    QTest::newRow("byte 2 FF: relock") << 0 << 2 << hex("02 FF") << "OP1AutoRelock" << 0;
    QTest::newRow("byte 2 FF: egress") << 0 << 2 << hex("02 FF") << "OP1Egress" << 0;
    QTest::newRow("byte 2 FF: two codes") << 0 << 2 << hex("02 FF") << "OP1TwoCodesMode" << 0;
    QTest::newRow("byte 2 00: door input") << 0 << 2 << hex("02 00") << "OP1DoorInput" << 1;
    QTest::newRow("byte 2 00: forced") << 0 << 2 << hex("02 00") << "OP1DoorForced" << 1;
    QTest::newRow("byte 2 00: lockout") << 0 << 2 << hex("02 00") << "OP1MinLockout" << 1;
    QTest::newRow("byte 2 00: ELC type") << 0 << 2 << hex("02 00") << "OP1ELCType" << 1;
    QTest::newRow("byte 2 00: two codes") << 0 << 2 << hex("02 00") << "OP1TwoCodesMode" << 3;
    // The egress value is split over two bytes. F7 at offset 3 clears the bit worth 1, and FE at
    // offset 0D clears the one worth 2, giving 3. Series 1 does not use the second byte, so the
    // next row gives 1 from the same data.
    QTest::newRow("egress high bit, series 3") << 1 << 2 << hex("03 F7 0D FE") << "OP2Egress" << 3;
    QTest::newRow("egress high bit ignored, series 2") << 1 << 1 << hex("03 F7 0D FE") << "OP2Egress" << 1;
    QTest::newRow("ELC time") << 0 << 2 << hex("04 0A") << "OP1ELCTime" << 10;
    QTest::newRow("two codes time door 2") << 1 << 2 << hex("07 2D") << "OP2TwoCodesTime" << 45;
    // The stored mode counts from 1, so 8 reads as 7 and 2 as 1. Here 5 and 0 both fall back to 0
    // and must not become 4 or -1.
    QTest::newRow("code mode 5, QEL2 series 3") << 1 << 2 << hex("25 05") << "DefaultCodeMode" << 0;
    QTest::newRow("code mode 0, QEL2 series 3") << 1 << 2 << hex("25 00") << "DefaultCodeMode" << 0;
    QTest::newRow("code mode 8, QEL2 series 3") << 1 << 2 << hex("25 08") << "DefaultCodeMode" << 7;
    QTest::newRow("code mode 2, QEL1 series 3") << 0 << 2 << hex("25 02") << "DefaultCodeMode" << 1;
    QTest::newRow("code mode 2, QEL2 series 2") << 1 << 1 << hex("25 02") << "DefaultCodeMode" << 1;
    QTest::newRow("compatibility") << 1 << 2 << hex("24 FE") << "Series2Compatibility" << 1;
    QTest::newRow("momentary cancels toggle") << 1 << 2 << hex("24 FD") << "MomentaryCodesCancelToggle" << 1;
    QTest::newRow("DTA, two doors") << 1 << 2 << hex("24 BF") << "DTAInputtoDoorControl" << 1;
    // Bit 6 is clear here too, as in the row above, yet a one-door decoder reports 0: the type
    // decides before the bit counts.
    QTest::newRow("DTA, one door") << 0 << 2 << hex("24 3F") << "DTAInputtoDoorControl" << 0;
}

void TestLinkCore::settingsDecode()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(Bytes, patch);
    QFETCH(QString, field);
    QFETCH(int, value);
    SettingsBlock b;
    // All bits set is the neutral state for the inverted flags, so only the patched bytes can turn
    // one on.
    b.fill(0xFF);
    for (std::size_t i = 0; i + 1 < patch.size(); i += 2)
        b[patch[i]] = patch[i + 1];
    const DecoderSettings s = DecodeSettingsBlock(b, type, series);
    // Lets a row choose its field by name. A new field name in the table needs an entry here too;
    // otherwise the check below stops the test before at() could throw.
    const std::map<QString, int> fields{
        {"OP1AutoRelock", s.OP[0].AutoRelock}, {"OP1Egress", s.OP[0].Egress},
        {"OP1ELCType", s.OP[0].ELCType},       {"OP1ELCTime", s.OP[0].ELCTime},
        {"OP1DoorInput", s.OP[0].DoorInput},   {"OP1DOTLTime", s.OP[0].DOTLTime},
        {"OP1DoorForced", s.OP[0].DoorForced}, {"OP1MinLockout", s.OP[0].MinLockout},
        {"OP1TwoCodesMode", s.OP[0].TwoCodesMode}, {"OP2Egress", s.OP[1].Egress},
        {"OP2DOTLTime", s.OP[1].DOTLTime},     {"OP2TwoCodesTime", s.OP[1].TwoCodesTime},
        {"DefaultCodeMode", s.DefaultCodeMode},
        {"Series2Compatibility", s.Series2Compatibility},
        {"MomentaryCodesCancelToggle", s.MomentaryCodesCancelToggle},
        {"DTAInputtoDoorControl", s.DTAInputtoDoorControl}};
    QVERIFY2(fields.count(field), qPrintable(field));
    QCOMPARE(fields.at(field), value);
}

void TestLinkCore::userRecord_data()
{
    QTest::addColumn<Bytes>("record");
    QTest::addColumn<bool>("twoDoor");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("op1");
    QTest::addColumn<int>("op2"); // slot starts with output2 = Toggle
    QTest::addColumn<bool>("roundTrip");
    // The last low nibble holds both modes, output 1 in the lower two bits and output 2 in the
    // upper two: 6 = 2 + 4 * 1, so output 1 is 2 and output 2 is 1.
    QTest::newRow("five digits, toggle/momentary") << hex("12 34 5F FF F6") << true << "12345" << 2 << 1 << true;
    // Mode 3 is not one of the output values. With a code present it reads as 1, and without one,
    // as in the erased record, as 0. Encoding would write the replaced value, so such records
    // cannot round trip.
    QTest::newRow("mode 3 with a code") << hex("12 3F FF FF F3") << false << "123" << 1 << 2 << false;
    QTest::newRow("erased") << hex("FF FF FF FF FF") << true << "" << 0 << 0 << false;
    QTest::newRow("F first, rest ignored") << hex("F1 23 45 67 81") << true << "" << 1 << 0 << false;
    // With one door the record says nothing about output 2, so decoding leaves the slot's value in
    // place and encoding leaves it out: the nibble stays 1, not 1 + 4 * 2 = 9.
    QTest::newRow("one door keeps OP2") << hex("98 76 54 32 11") << false << "987654321" << 1 << 2 << true;
    QTest::newRow("empty slot, series 1 form") << hex("FF FF FF FF F0") << true << "" << 0 << 0 << true;
}

void TestLinkCore::userRecord()
{
    QFETCH(Bytes, record);
    QFETCH(bool, twoDoor);
    QFETCH(QString, code);
    QFETCH(int, op1);
    QFETCH(int, op2);
    QFETCH(bool, roundTrip);
    // The slot starts with old contents on purpose: "555" must be replaced even by an empty code,
    // and Toggle must survive only when there is one door.
    UserSlot slot{"555", Disabled, Toggle};
    DecodeUserRecord(record.data(), twoDoor, slot);
    QCOMPARE(QString::fromStdString(slot.code), code);
    QCOMPARE(int(slot.output1), op1);
    QCOMPARE(int(slot.output2), op2);
    if (roundTrip) {
        const UserRecord back = EncodeUserRecord(slot, twoDoor);
        QCOMPARE(Bytes(back.begin(), back.end()), record);
    }
}

// Supplies a main() with an application object but no GUI, so the tests need no display. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLinkCore)
#include "tst_linkcore.moc"
