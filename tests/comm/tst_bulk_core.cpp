// The interface module's code stream during Bulk Add: assembling, deciding, replying.
#include <QtTest>

#include "comm/CodeAssembler.h"

using namespace qel;

namespace {

// Holds what one run leaves behind for comparison: the reply bytes in order, the listed codes and
// the last status. Feed yields a code at the end marker, so Replies has one byte per completed
// code, not one per input byte.
struct Outcome {
    QByteArray Replies;
    QStringList Codes;
    QString Status;
};

// Starts with a fresh assembler and list on each call, so no row of the table depends on another.
// The value active is passed on with each code as the limit of the list.
Outcome Run(const QByteArray &bytes, int active)
{
    CodeAssembler a;
    BulkCodeList list;
    Outcome o;
    // Plain char may be signed, so a byte such as 0xB1 can arrive negative; the cast to
    // std::uint8_t gives Feed the value as it was on the wire.
    for (char b : bytes)
        if (const auto code = a.Feed(static_cast<std::uint8_t>(b)))
            o.Replies.append(static_cast<char>(list.Accept(*code, active)));
    for (const std::string &c : list.Codes())
        o.Codes << QString::fromStdString(c);
    o.Status = QString::fromStdString(list.Status());
    return o;
}

} // namespace

class TestBulkCore : public QObject {
    Q_OBJECT
private slots:
    void stream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("active");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("status");

        // F is the reply to a code that was taken and R, the single byte 0xC2, the reply to a
        // refused one. Rows join them in the order in which the codes end, so F + R means taken,
        // then refused.
        const QByteArray F("F"), R("\xC2");
        QTest::newRow("four digits") << QByteArray("1234=") << 600 << F << QStringList{"1234"} << "1 codes read";
        QTest::newRow(": and ; are * and #") << QByteArray("1:2;=") << 600 << F << QStringList{"1*2#"}
                                             << "1 codes read";
        QTest::newRow("* first is invalid") << QByteArray(":123=") << 600 << R << QStringList{}
                                            << "Invalid Code, 0 codes read";
        QTest::newRow("same card twice") << QByteArray("1234=1234=") << 600 << F + R << QStringList{"1234"}
                                         << "Card already read, 1 codes read";
        // With the top bit cleared, 0xB1 becomes 0x31, which is '1', and 0xBD becomes 0x3D, the
        // '=' that ends the code.
        QTest::newRow("top bit cleared") << QByteArray("\xB1\xB2\xB3\xB4\xBD") << 600 << F
                                         << QStringList{"1234"} << "1 codes read";
        QTest::newRow("two characters are too short") << QByteArray("12=") << 600 << R << QStringList{}
                                                      << "Invalid Code, 0 codes read";
        QTest::newRow("end marker alone") << QByteArray("=") << 600 << R << QStringList{}
                                          << "Invalid Code, 0 codes read";
        // Nine symbols are the longest code that fits, as a later row shows. One more must not
        // yield the first nine as if they were the code; it has to end as an invalid code with
        // nothing listed.
        QTest::newRow("ten symbols wrap and are refused") << QByteArray("1234567890=") << 600 << R
                                                          << QStringList{} << "Invalid Code, 0 codes read";
        QTest::newRow("eleven symbols leave one character") << QByteArray("12345678901=") << 600 << R
                                                            << QStringList{} << "Invalid Code, 0 codes read";
        QTest::newRow("nine symbols fit") << QByteArray("123456789=") << 600 << F << QStringList{"123456789"}
                                          << "1 codes read";
        // Nine symbols pass on length, so the value is what gets this code refused. Read in base
        // 12 with * as ten and # as eleven, 9######## is 10 * 12^8 - 1 = 4299816959, above 2^32 -
        // 1 = 4294967295.
        QTest::newRow("value past 32 bits") << QByteArray("9;;;;;;;;=") << 600 << R << QStringList{}
                                            << "Invalid Code, 0 codes read";
        QTest::newRow("stray byte drops the partial code") << QByteArray("98\r5678=") << 600 << F
                                                           << QStringList{"5678"} << "1 codes read";
        QTest::newRow("blank drops it too") << QByteArray("12 345=") << 600 << F << QStringList{"345"}
                                            << "1 codes read";
        // The limit is 2 here, so 333 is refused although it is valid and new. The status goes on
        // showing the count reached.
        QTest::newRow("list full") << QByteArray("111=222=333=") << 2 << F + F + R
                                   << QStringList{"111", "222"} << "2 codes read, no more allowed";
        QTest::newRow("refusals keep the count") << QByteArray("555=5=") << 600 << F + R << QStringList{"555"}
                                                 << "Invalid Code, 1 codes read";
        // Duplicates are told by their text, not by their numeric value: 0123 and 123 would be
        // equal as numbers but are listed separately.
        QTest::newRow("codes differing in leading zeros are two cards")
            << QByteArray("0123=123=") << 600 << F + F << QStringList{"0123", "123"} << "2 codes read";
    }
    void stream()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, active);
        QFETCH(QByteArray, replies);
        QFETCH(QStringList, codes);
        QFETCH(QString, status);
        const Outcome o = Run(bytes, active);
        // Compared as hex text so that a failure prints readable bytes; 0xC2 alone is not a
        // printable character.
        QCOMPARE(o.Replies.toHex(' '), replies.toHex(' '));
        QCOMPARE(o.Codes, codes);
        QCOMPARE(o.Status, status);
    }

    void openingStatus() { QCOMPARE(QString::fromStdString(BulkCodeList().Status()), QStringLiteral("0 codes read")); }

    // A read that brings nothing ends the partial code; nothing already used is taken again.
    void emptyReadDiscardsPartialCode()
    {
        CodeAssembler a;
        for (char c : QByteArray("12"))
            QVERIFY(!a.Feed(static_cast<std::uint8_t>(c)));
        QVERIFY(a.Pending());
        a.EmptyRead();
        // Position 0 shows that the two digits are gone, not just that no code is reported as
        // pending.
        QCOMPARE(a.Position(), 0);
        // Overwritten by every byte, so what remains after the loop is the result of '='. Had the
        // 12 survived the empty read, it would be 12345.
        std::optional<std::string> code;
        for (char c : QByteArray("345="))
            code = a.Feed(static_cast<std::uint8_t>(c));
        QVERIFY(code);
        QCOMPARE(QString::fromStdString(*code), QStringLiteral("345"));
    }

    // The position carries over between calls: a code may arrive in pieces.
    void codeInPieces()
    {
        CodeAssembler a;
        QVERIFY(!a.Feed('4'));
        QVERIFY(!a.Feed('3'));
        QCOMPARE(a.Position(), 2);
        QVERIFY(!a.Feed('2'));
        // 0xBD is the end marker with its top bit set, so masking has to happen before the marker
        // is recognised.
        const auto code = a.Feed(0xBD);
        QVERIFY(code);
        QCOMPARE(QString::fromStdString(*code), QStringLiteral("432"));
        QVERIFY(!a.Pending());
    }

    void portMessage()
    {
        QCOMPARE(QString::fromStdString(UnableToOpenPortText("COM4")),
                 QStringLiteral("Unable to open COM4.\n\nPort may be in use by another program."));
    }

    // The list's font is sized by the longest status line: no status a full run of codes
    // brings may be longer.
    void longestStatus_data()
    {
        // The count is part of the status text, so the limits cover one, two and three digits.
        QTest::addColumn<int>("active");
        QTest::newRow("3") << 3;
        QTest::newRow("10") << 10;
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
    }
    void longestStatus()
    {
        QFETCH(int, active);
        BulkCodeList list;
        std::size_t longest = list.Status().size();
        // Keeps the longest text seen after any single code, since the widest status may come in
        // the middle of the run and not at its end.
        auto feed = [&](const std::string &code) {
            list.Accept(code, active);
            longest = std::max(longest, list.Status().size());
        };
        // Brings out the three kinds of status at each count. The numbers 100000 + k are six
        // digits long and distinct, so each is taken once and then refused as a repeat; a code
        // that starts with * is refused as invalid.
        for (int k = 0; k < active; ++k) {
            feed(std::to_string(100000 + k));
            feed(std::to_string(100000 + k)); // already read
            feed("*" + std::to_string(k));    // invalid
        }
        feed("999"); // no more allowed
        // The repeats and invalid codes must not have used up places, or the list would hold fewer
        // codes than the limit.
        QCOMPARE(static_cast<int>(list.Codes().size()), active);
        // Equality is stricter than the upper bound needs: a longer prediction would pass as a
        // bound but make the font smaller than necessary.
        QCOMPARE(longest, LongestBulkStatus(active).size());
    }
};

QTEST_APPLESS_MAIN(TestBulkCore)
#include "tst_bulk_core.moc"
