// The decoder model's pure rules: the code rule, the duplicate scans, the type/series rule
// and the time-field rules.
#include <QtTest>

#include "model/TimeFieldRules.h"
#include "model/TypeRule.h"
#include "model/UserTable.h"

using namespace qel;

namespace {

// Keeps the order of the entries, so that a list from the model can be compared with a literal
// QStringList.
QStringList toQt(const std::vector<std::string> &v)
{
    QStringList out;
    for (const auto &s : v)
        out << QString::fromStdString(s);
    return out;
}

// The code read in base 12 (the value test of the code rule), for building boundary codes.
std::string base12(std::uint64_t v, int width)
{
    // Starts as all zeros, so positions the value does not reach remain as leading zeros. A value
    // that needs more than width digits loses its highest ones.
    std::string s(static_cast<std::size_t>(width), '0');
    // Fills from the right, lowest digit first. With width 9, 4294967295 becomes "9#*461593" and
    // 4294967296 becomes "9#*461594".
    for (int i = width - 1; i >= 0; --i, v /= 12) {
        const int d = static_cast<int>(v % 12);
        s[static_cast<std::size_t>(i)] = d == 10 ? '*' : d == 11 ? '#' : char('0' + d);
    }
    return s;
}

// Builds the rule's input from list positions counted from 0: type 0 is QEL1 and 1 is QEL2, series
// 0 to 2 are series 1 to 3, and compat 1 is Enabled. The defaults describe a change made by code
// rather than by the user, with the first entry selected in the egress and default mode lists.
TypeRuleInput input(int type, int series, int compat, bool senderSeries = false, int egress1 = 0,
                    int egress2 = 0, int dcm = 0)
{
    TypeRuleInput in;
    in.DecoderType = type;
    in.DecoderSeries = series;
    in.Series2Compatibility = compat;
    in.SenderIsDecoderSeries = senderSeries;
    in.OP1Egress = egress1;
    in.OP2Egress = egress2;
    in.DefaultCodeMode = dcm;
    return in;
}

} // namespace

// Tests with a _data partner run once for each row it adds. Each test builds its own values, so
// they can run singly or in any order.
class tst_ModelCore : public QObject {
    Q_OBJECT
private slots:
    void isValidCode_data();
    void isValidCode();
    void duplicateScans();
    void resultingStates_data();
    void resultingStates();
    void revisionEmptiedOnlyByUserSeriesChoice_data();
    void revisionEmptiedOnlyByUserSeriesChoice();
    void egressRemap_data();
    void egressRemap();
    void defaultCodeModeRemap_data();
    void defaultCodeModeRemap();
    void applyTypeRuleOnRecord();
    void timeChange_data();
    void timeChange();
    void timeKeyDown_data();
    void timeKeyDown();
    void typedSequence_data();
    void typedSequence();
    void spinnerWraps_data();
    void spinnerWraps();
    void timeExitStrict_data();
    void timeExitStrict();
    void timeExitRestores_data();
    void timeExitRestores();
    void timeText_data();
    void timeText();
};

// Together the rows pin the rule down: a code is empty or has 3 to 9 characters, starts with a
// digit, continues with digits, '*' or '#', and read in base 12 stays below 2^32.
void tst_ModelCore::isValidCode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("one digit") << QByteArray("5") << false;
    QTest::newRow("two characters") << QByteArray("1*") << false;
    QTest::newRow("three zeros") << QByteArray("000") << true;
    QTest::newRow("nine characters") << QByteArray("12*#12*#1") << true;
    QTest::newRow("ten digits") << QByteArray("1234567890") << false;
    QTest::newRow("leading star") << QByteArray("*123") << false;
    QTest::newRow("leading hash") << QByteArray("#123") << false;
    QTest::newRow("star and hash after the first") << QByteArray("1*#2") << true;
    QTest::newRow("letter") << QByteArray("12a4") << false;
    QTest::newRow("blank") << QByteArray("12 4") << false;
    // Nine nines are 4221638469 in base 12, still below 2^32, so a code of digits alone cannot
    // fail the value test within the permitted length.
    QTest::newRow("nine nines") << QByteArray("999999999") << true;
    // This row and the next differ in their last character alone, "9#*461593" and "9#*461594", so
    // they show the exact limit and not some other part of the rule.
    QTest::newRow("2^32-1 in base 12")
        << QByteArray::fromStdString(base12(4294967295ull, 9)) << true;
    QTest::newRow("2^32 in base 12")
        << QByteArray::fromStdString(base12(4294967296ull, 9)) << false;
    // The first '#' is replaced because a leading '#' is refused anyway. "9########" passes the
    // tests of length and characters and fails on its value, 4299816959, which is above
    // 4294967295.
    QTest::newRow("largest nine characters") << QByteArray("#########").replace(0, 1, "9")
                                             << false;
}

void tst_ModelCore::isValidCode()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidCode(text.toStdString()), valid);
}

void tst_ModelCore::duplicateScans()
{
    // The table is changed step by step below, so later checks depend on the active count set just
    // before them.
    UserTable t;
    t.ActiveUserCount = 400;
    t[12].code = "1234";
    t[40].code = "1234";
    t[450].code = "5555"; // beyond the active users
    t[7].code = "0123";

    // The lowest active user wins; a field's own slot is no duplicate.
    QCOMPARE(t.FindUserWithCode("1234", std::nullopt), std::optional<int>(12));
    // Leaving out slot 12 does not end the scan; it goes on to the next match, slot 40.
    QCOMPARE(t.FindUserWithCode("1234", 12), std::optional<int>(40));
    QCOMPARE(t.FindUserWithCode("1234", 40), std::optional<int>(12));
    // Slots at or above the count are not scanned, until the count rises again.
    QCOMPARE(t.FindUserWithCode("5555", std::nullopt), std::nullopt);
    // Slot 450 kept its code while it was out of range. Raising the count is enough to bring it
    // back into the scan.
    t.ActiveUserCount = 600;
    QCOMPARE(t.FindUserWithCode("5555", std::nullopt), std::optional<int>(450));
    t.ActiveUserCount = 400;
    // Exact text: leading zeros make another code.
    QCOMPARE(t.FindUserWithCode("123", std::nullopt), std::nullopt);

    // A run over users 10..41 sees only what lies outside it and below the count.
    QVERIFY(!t.CodeUsedOutside("1234", 10, 41));
    // The run includes its first user and excludes its end, so 10 to 41 above covered both holders
    // of "1234", and moving either bound by enough leaves one of them outside.
    QVERIFY(t.CodeUsedOutside("1234", 13, 41));  // user 12 is below first
    QVERIFY(t.CodeUsedOutside("1234", 10, 40));  // user 40 is at end
    QVERIFY(t.CodeUsedOutside("0123", 8, 20));
    // An empty run excludes nobody, yet "5555" is not found, because slot 450 lies above the
    // active count of 400.
    QVERIFY(!t.CodeUsedOutside("5555", 0, 0));
    t.ActiveUserCount = 800;
    QVERIFY(t.CodeUsedOutside("5555", 0, 0));
    // The end is exclusive, so 451 is the smallest end that takes slot 450 into the run.
    QVERIFY(!t.CodeUsedOutside("5555", 0, 451));

    t.Clear();
    // Goes through the whole table and not just the active users: codes beyond the count must be
    // emptied as well, or they would return when the count rises.
    for (int u = 0; u < MaxUsers; ++u)
        QCOMPARE(t[u], UserSlot{});
}

// Covers all combinations of two types, three series and two compatibility values, 12 rows in all.
// A new type or series needs its rows here.
void tst_ModelCore::resultingStates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("compat");
    QTest::addColumn<int>("users");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("door2");       // the door-2 output settings
    QTest::addColumn<QString>("s3live");   // live series-3 lists: C compat, D default mode,
                                           // M momentary cancel, T DTA input
    QTest::addColumn<int>("egressEntries");
    QTest::addColumn<int>("dcmEntries");   // 0: left as they are
    QTest::addColumn<bool>("revisionShown");

    // On series 1 neither type nor compatibility makes a difference to these columns: 400 users,
    // settings disabled and the short egress list.
    for (int type : {0, 1}) {
        for (int compat : {0, 1}) {
            const QByteArray name = "series 1 type " + QByteArray::number(type) + " compat " +
                                    QByteArray::number(compat);
            QTest::newRow(name) << type << 0 << compat << 400 << false << false << "" << 2 << 0
                                << false;
        }
    }
    // Compatibility has no effect on series 2 either, so both values expect the same. The type
    // decides whether the door-2 settings are live.
    for (int compat : {0, 1}) {
        QTest::newRow(("QEL1 series 2 compat " + QByteArray::number(compat)).constData())
            << 0 << 1 << compat << 400 << true << false << "" << 2 << 0 << false;
        QTest::newRow(("QEL2 series 2 compat " + QByteArray::number(compat)).constData())
            << 1 << 1 << compat << 400 << true << true << "" << 2 << 0 << false;
    }
    // Compatibility brings series 3 back to the 400 users and two egress entries of series 2. Its
    // own control has to stay live, since the user could not switch it off again otherwise.
    QTest::newRow("QEL1 series 3 compat Enabled")
        << 0 << 2 << 1 << 400 << true << false << "C" << 2 << 0 << true;
    QTest::newRow("QEL2 series 3 compat Enabled")
        << 1 << 2 << 1 << 400 << true << true << "C" << 2 << 0 << true;
    // Without compatibility the type also decides the size: 600 users and 2 default modes for
    // QEL1, 800 users and 8 modes for QEL2, which is also the one case with a live DTA input.
    QTest::newRow("QEL1 series 3 compat Disabled")
        << 0 << 2 << 0 << 600 << true << false << "CDM" << 4 << 2 << true;
    QTest::newRow("QEL2 series 3 compat Disabled")
        << 1 << 2 << 0 << 800 << true << true << "CDMT" << 4 << 8 << true;
}

void tst_ModelCore::resultingStates()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(int, compat);
    QFETCH(int, users);
    QFETCH(bool, settings);
    QFETCH(bool, door2);
    QFETCH(QString, s3live);
    QFETCH(int, egressEntries);
    QFETCH(int, dcmEntries);
    QFETCH(bool, revisionShown);

    const TypeRuleResult r = DecoderTypeSeriesChange(input(type, series, compat));
    QCOMPARE(r.ActiveUserCount, users);
    // The scroll range follows the user count: 385, 585 or 785 for 400, 600 or 800 users.
    QCOMPARE(r.ScrollMaximum, users - 15);
    QCOMPARE(r.TwoDoor, type == 1); // menu item, grid heading and grid lists follow the type
    QCOMPARE(r.SettingsEnabled, settings);
    QCOMPARE(r.Door1ControlsEnabled, settings);
    QCOMPARE(r.Door2ControlsEnabled, door2);
    QCOMPARE(r.Series3GroupEnabled, series == 2);
    QCOMPARE(r.Series2CompatibilityEnabled, s3live.contains('C'));
    QCOMPARE(r.DefaultCodeModeEnabled, s3live.contains('D'));
    QCOMPARE(r.MomentaryCodesCancelToggleEnabled, s3live.contains('M'));
    QCOMPARE(r.DTAInputtoDoorControlEnabled, s3live.contains('T'));
    QCOMPARE(int(r.EgressEntries.size()), egressEntries);
    // Zero in dcmEntries means that the rule leaves the list alone, so its entries are then not
    // compared.
    QCOMPARE(r.DefaultCodeModeReloaded, dcmEntries != 0);
    if (dcmEntries)
        QCOMPARE(int(r.DefaultCodeModeEntries.size()), dcmEntries);
    QCOMPARE(r.RevisionShown, revisionShown);
    // The input is built with its sender flag false. The case that does clear the revision has its
    // own test below.
    QVERIFY(!r.RevisionCleared);

    // The two lists need different widths but share a right edge: 253 + 97 and 166 + 184 are both
    // 350. The label moves along with the list and stays 47 to its left, at 206 and 119. A change
    // to one of these numbers has to keep the others in step.
    if (dcmEntries == 2) {
        QCOMPARE(toQt(r.DefaultCodeModeEntries), QStringList({"Momentary", "Toggle"}));
        QCOMPARE(r.DefaultCodeModeLeft, 253);
        QCOMPARE(r.DefaultCodeModeWidth, 97);
        QCOMPARE(r.Memory90LabelLeft, 206);
    } else if (dcmEntries == 8) {
        // The first and last texts are compared here; the number of entries was checked above.
        QCOMPARE(r.DefaultCodeModeEntries.front(), std::string("OP1 Momentary, OP2 Momentary"));
        QCOMPARE(r.DefaultCodeModeEntries.back(), std::string("OP1 Disabled, OP2 Toggle"));
        QCOMPARE(r.DefaultCodeModeLeft, 166);
        QCOMPARE(r.DefaultCodeModeWidth, 184);
        QCOMPARE(r.Memory90LabelLeft, 119);
    }
    QCOMPARE(toQt(r.EgressEntries),
             egressEntries == 4
                 ? QStringList({"NO Level", "NC Level", "NO Edge", "NC Edge"})
                 : QStringList({"Normally Open", "Normally Closed"}));
}

void tst_ModelCore::revisionEmptiedOnlyByUserSeriesChoice_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<bool>("senderSeries");
    QTest::addColumn<bool>("cleared");
    // Clearing takes both conditions, series 3 as the new value and the series field as the
    // sender. The other two rows each drop one of them.
    QTest::newRow("user picks series 3") << 2 << true << true;
    QTest::newRow("code sets series 3") << 2 << false << false;
    QTest::newRow("user picks series 2: hidden, kept") << 1 << true << false;
}

void tst_ModelCore::revisionEmptiedOnlyByUserSeriesChoice()
{
    QFETCH(int, series);
    QFETCH(bool, senderSeries);
    QFETCH(bool, cleared);
    QCOMPARE(DecoderTypeSeriesChange(input(0, series, 0, senderSeries)).RevisionCleared, cleared);
}

// The four entries are NO Level, NC Level, NO Edge and NC Edge; the two are Normally Open and
// Normally Closed. Going to two entries keeps open or closed and drops level or edge, so 2 becomes
// 0 and 3 becomes 1. In the other direction the position stays. -1 means that nothing is selected.
void tst_ModelCore::egressRemap_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("compat");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("NC Edge, compat on") << 2 << 1 << 3 << 1;
    QTest::newRow("NO Edge, series 2") << 1 << 0 << 2 << 0;
    QTest::newRow("NC Level, series 1") << 0 << 0 << 1 << 1;
    QTest::newRow("none stays none, 2 entries") << 1 << 0 << -1 << -1;
    QTest::newRow("Normally Closed to NC Level") << 2 << 0 << 1 << 1;
    QTest::newRow("none stays none, 4 entries") << 2 << 0 << -1 << -1;
    // The last valid position is 3, so 4 selects nothing instead of being moved to the nearest
    // entry.
    QTest::newRow("beyond 4 entries selects none") << 2 << 0 << 4 << -1;
}

void tst_ModelCore::egressRemap()
{
    QFETCH(int, series);
    QFETCH(int, compat);
    QFETCH(int, before);
    QFETCH(int, after);
    // Type must not influence the egress lists, so each row runs for both types, with the same
    // value on both doors.
    for (int type : {0, 1}) {
        const TypeRuleResult r =
            DecoderTypeSeriesChange(input(type, series, compat, false, before, before));
        QCOMPARE(r.OP1Egress, after);
        QCOMPARE(r.OP2Egress, after);
    }
    // The two doors are remapped independently.
    const TypeRuleResult r = DecoderTypeSeriesChange(input(1, 1, 0, false, 3, 0));
    QCOMPARE(r.OP1Egress, 1);
    QCOMPARE(r.OP2Egress, 0);
}

void tst_ModelCore::defaultCodeModeRemap_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("compat");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // Indexed by the position in the two-door list, giving the position in the one-door list,
    // where 0 is Momentary and 1 is Toggle. Entry 7, "OP1 Disabled, OP2 Toggle", becomes
    // Momentary. Positions 0 and 1 map to themselves, so applying the rule again to a converted
    // value changes nothing.
    const int toOneDoor[] = {0, 1, 0, 0, 1, 1, 0, 0};
    for (int d = 0; d < 8; ++d)
        QTest::newRow(("to QEL1 from " + QByteArray::number(d)).constData())
            << 0 << 0 << d << toOneDoor[d];
    QTest::newRow("to QEL1, none stays") << 0 << 0 << -1 << -1;
    // There is no mapping towards QEL2: the position is kept and simply refers to the longer list,
    // as long as it lies within its eight entries.
    QTest::newRow("to QEL2, Momentary stays 0") << 1 << 0 << 0 << 0;
    QTest::newRow("to QEL2, Toggle stays 1") << 1 << 0 << 1 << 1;
    QTest::newRow("to QEL2, 7 stays") << 1 << 0 << 7 << 7;
    QTest::newRow("to QEL2, none stays") << 1 << 0 << -1 << -1;
    QTest::newRow("to QEL2, beyond the list selects none") << 1 << 0 << 8 << -1;
    // With compatibility on the list is not reloaded and so nothing is remapped: 5 stays 5,
    // whereas the same change with compatibility off gives 1.
    QTest::newRow("compat on leaves the value") << 0 << 1 << 5 << 5;
}

void tst_ModelCore::defaultCodeModeRemap()
{
    QFETCH(int, type);
    QFETCH(int, compat);
    QFETCH(int, before);
    QFETCH(int, after);
    // The series is fixed at position 2, series 3, the one for which the default mode list is
    // reloaded.
    const TypeRuleResult r = DecoderTypeSeriesChange(input(type, 2, compat, false, 0, 0, before));
    QCOMPARE(r.DefaultCodeMode, after);
}

// Takes one record through three changes in a row. ApplyTypeRule rewrites the record in place and
// returns the active user count, so each step starts from the values the previous one left and the
// order matters.
void tst_ModelCore::applyTypeRuleOnRecord()
{
    DecoderSettings s;
    s.DecoderType = 1;
    s.DecoderSeries = 2;
    s.OP[0].Egress = 3;
    s.OP[1].Egress = 2;
    s.DefaultCodeMode = 5;
    s.OP[0].ELCTime = 77;
    QCOMPARE(ApplyTypeRule(s), 800);
    QCOMPARE(s.DefaultCodeMode, 5);
    s.DecoderType = 0;
    QCOMPARE(ApplyTypeRule(s), 600);
    // Moving to QEL1 turns mode 5 into Toggle, position 1. The egress values are untouched by this
    // step, as the list still has four entries.
    QCOMPARE(s.DefaultCodeMode, 1);
    s.Series2Compatibility = 1;
    QCOMPARE(ApplyTypeRule(s), 400);
    // Only now does the egress list shrink to two entries, so NC Edge goes from 3 to 1 and NO Edge
    // from 2 to 0.
    QCOMPARE(s.OP[0].Egress, 1);
    QCOMPARE(s.OP[1].Egress, 0);
    QCOMPARE(s.OP[0].ELCTime, 77); // other fields survive
}

// ---- time fields -------------------------------------------------------------------

namespace {
// Any name other than "ELC" and "DOTL" selects the two-codes range, so a misspelt name in a data
// row would be tested against that one. The rows below show ELC and two codes running from 1 to
// 255 and DOTL from 0 to 9999.
const TimeRange &rangeNamed(const QString &kind)
{
    return kind == "ELC" ? ELCTimeRange : kind == "DOTL" ? DOTLTimeRange : TwoCodesTimeRange;
}
} // namespace

void tst_ModelCore::timeChange_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("position");
    QTest::newRow("ELC in range") << "ELC" << "42" << "42" << 42;
    QTest::newRow("ELC zero to minimum") << "ELC" << "0" << "1" << 1;
    QTest::newRow("ELC over maximum") << "ELC" << "300" << "255" << 255;
    QTest::newRow("ELC leading zeros") << "ELC" << "007" << "7" << 7;
    // Empty text is left empty, so the user can clear the field before typing a new value; the
    // position meanwhile goes to the minimum.
    QTest::newRow("ELC empty stays empty") << "ELC" << "" << "" << 1;
    QTest::newRow("ELC not a number") << "ELC" << "1a" << "1" << 1;
    // A number too large to convert counts as no number and gives the minimum, 1, while 300
    // converts and is held at the maximum, 255.
    QTest::newRow("ELC far beyond int") << "ELC" << "99999999999" << "1" << 1;
    QTest::newRow("DOTL zero allowed") << "DOTL" << "0" << "0" << 0;
    QTest::newRow("DOTL empty") << "DOTL" << "" << "" << 0;
    QTest::newRow("DOTL maximum") << "DOTL" << "9999" << "9999" << 9999;
    QTest::newRow("DOTL over") << "DOTL" << "12345" << "9999" << 9999;
    // The sign is accepted in conversion, so -5 is a number below the range and is raised to 0.
    QTest::newRow("DOTL negative") << "DOTL" << "-5" << "0" << 0;
    QTest::newRow("two codes low") << "TwoCodes" << "0" << "1" << 1;
    QTest::newRow("two codes high") << "TwoCodes" << "256" << "255" << 255;
}

void tst_ModelCore::timeChange()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, newText);
    QFETCH(int, position);
    const TimeChangeResult r = TimeChange(rangeNamed(kind), text.toStdString());
    QCOMPARE(QString::fromStdString(r.Text), newText);
    QCOMPARE(r.Position, position);
}

void tst_ModelCore::timeKeyDown_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    // Keys are stored in the table as plain integers; timeKeyDown turns them back into TimeKey.
    const int up = int(TimeKey::Up), down = int(TimeKey::Down), other = int(TimeKey::Other);
    QTest::newRow("ELC up") << "ELC" << 10 << false << up << 11;
    QTest::newRow("ELC up at 255 wraps") << "ELC" << 255 << false << up << 1;
    QTest::newRow("ELC down at 1 wraps") << "ELC" << 1 << false << down << 255;
    // On empty text Up first brings back the position itself, 1 and not 2. Down steps at once,
    // here from 1 round to 255.
    QTest::newRow("ELC up on empty shows the position") << "ELC" << 1 << true << up << 1;
    QTest::newRow("ELC down on empty") << "ELC" << 1 << true << down << 255;
    QTest::newRow("ELC other key on empty") << "ELC" << 1 << true << other << 1;
    QTest::newRow("DOTL down at 0 wraps") << "DOTL" << 0 << false << down << 9999;
    QTest::newRow("DOTL up at 9999 wraps") << "DOTL" << 9999 << false << up << 0;
    QTest::newRow("DOTL up on empty") << "DOTL" << 0 << true << up << 0;
    QTest::newRow("two codes up at 255") << "TwoCodes" << 255 << false << up << 1;
    QTest::newRow("other key keeps") << "TwoCodes" << 60 << false << other << 60;
}

void tst_ModelCore::timeKeyDown()
{
    QFETCH(QString, kind);
    QFETCH(int, position);
    QFETCH(bool, empty);
    QFETCH(int, key);
    QFETCH(int, value);
    const TimeKeyResult r = TimeKeyDown(rangeNamed(kind), position, empty, TimeKey(key));
    QCOMPARE(r.Value, value);
    // The arrow keys are used up by the rule. Other keys have to go on to the field, or typing
    // would have no effect.
    QCOMPARE(r.Consumed, TimeKey(key) != TimeKey::Other);
    // Only a typed key on an empty text leaves the text alone: the digit typed is the value.
    QCOMPARE(r.Shows, !(empty && TimeKey(key) == TimeKey::Other));
}

// Typing into a wholly selected field: each key first rewrites the text from the position,
// then the character replaces the selection or is appended at the caret (the end).
void tst_ModelCore::typedSequence_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("ELC 0") << "ELC" << "0" << "1";
    // The text is corrected after each key: "3", then "30", then "300", which becomes "255".
    QTest::newRow("ELC 3 0 0") << "ELC" << "300" << "255";
    QTest::newRow("ELC 2 5") << "ELC" << "25" << "25";
    // Leading zeros vanish as they are typed: "0", then "00" becomes "0", then "07" becomes "7".
    QTest::newRow("DOTL 0 0 7") << "DOTL" << "007" << "7";
    QTest::newRow("DOTL 9 9 9 9") << "DOTL" << "9999" << "9999";
}

void tst_ModelCore::typedSequence()
{
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    const TimeRange &range = rangeNamed(kind);
    // Starts from the text the field shows for the range's initial value, passed through the same
    // rule as typed text.
    TimeChangeResult state = TimeChange(range, std::to_string(range.Initial));
    // True for the first character only: it replaces the selected text, and later ones are
    // appended.
    bool selected = true;
    for (QChar c : typed) {
        // The key rule has to run before the text changes, and it sees the text and position that
        // the previous character left.
        const TimeKeyResult k = TimeKeyDown(range, state.Position, state.Text.empty(), TimeKey::Other);
        if (k.Shows)
            QCOMPARE(std::to_string(k.Value), state.Text); // a non-empty text already shows it
        else
            QVERIFY(state.Text.empty());
        std::string text = selected ? std::string() : state.Text;
        text += char(c.unicode());
        state = TimeChange(range, text);
        selected = false;
    }
    QCOMPARE(QString::fromStdString(state.Text), result);
}

// Stepping past one end continues at the other. What follows the maximum depends on the range: 255
// goes to 1 for ELC, but 9999 goes to 0 for DOTL.
void tst_ModelCore::spinnerWraps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("after");
    QTest::newRow("ELC up") << "ELC" << 254 << 1 << 255;
    QTest::newRow("ELC past max") << "ELC" << 255 << 1 << 1;
    QTest::newRow("ELC past min") << "ELC" << 1 << -1 << 255;
    QTest::newRow("DOTL past min") << "DOTL" << 0 << -1 << 9999;
    QTest::newRow("DOTL past max") << "DOTL" << 9999 << 1 << 0;
    QTest::newRow("two codes down") << "TwoCodes" << 60 << -1 << 59;
}

void tst_ModelCore::spinnerWraps()
{
    QFETCH(QString, kind);
    QFETCH(int, position);
    QFETCH(int, delta);
    QFETCH(int, after);
    QCOMPARE(TimeSpinnerStep(rangeNamed(kind), position, delta), after);
}

void tst_ModelCore::timeExitStrict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position"); // -1: conversion fails
    QTest::addColumn<QString>("message");
    QTest::newRow("number") << "200" << 200 << "";
    QTest::newRow("over the range is held") << "999" << 255 << "";
    // Empty text, which TimeChange tolerates during typing, is refused when the field is left. The
    // message quotes the text exactly as entered.
    QTest::newRow("empty") << "" << -1 << "'' is not a valid integer value";
    QTest::newRow("letters") << "x1" << -1 << "'x1' is not a valid integer value";
    QTest::newRow("double sign") << "++1" << -1 << "'++1' is not a valid integer value";
}

void tst_ModelCore::timeExitStrict()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QString, message);
    // Positions are not negative, so -1 can mark the rows that must throw. The others are finished
    // here.
    if (position >= 0) {
        QCOMPARE(TimeExit(ELCTimeRange, text.toStdString()), position);
        return;
    }
    try {
        TimeExit(ELCTimeRange, text.toStdString());
        // Reached when TimeExit returns normally. Without it a row that expects an exception would
        // pass although none came.
        QFAIL("no exception");
    } catch (const ConvertError &e) {
        // ConvertError alone is caught, so an exception of another type also fails the test.
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void tst_ModelCore::timeExitRestores_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lastGood");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("refused");
    QTest::newRow("number kept") << "25" << 10 << 25 << false;
    QTest::newRow("number held in range") << "999" << 10 << 255 << false;
    QTest::newRow("empty gets the last value back") << "" << 25 << 25 << true;
    // The value restored is held in the range as well: a last value of 0 comes back as 1, the ELC
    // minimum.
    QTest::newRow("empty, last value out of range") << "" << 0 << 1 << true;
}

void tst_ModelCore::timeExitRestores()
{
    QFETCH(QString, text);
    QFETCH(int, lastGood);
    QFETCH(int, position);
    QFETCH(bool, refused);
    // Unlike TimeExit, this reports refused text in its result and supplies a position to go on
    // with, instead of throwing.
    const TimeExitResult r = TimeExitOrRestore(ELCTimeRange, text.toStdString(), lastGood);
    QCOMPARE(r.Position, position);
    QCOMPARE(r.Refused, refused);
    // The refused rows here all have empty text, which is why the expected message can be fixed.
    // Accepted text must leave the message empty.
    QCOMPARE(QString::fromStdString(r.Message), refused ? QStringLiteral("'' is not a valid integer value") : QString());
}

// This check looks at characters and not at the value: nothing but digits passes, and empty text
// does too. "-5" is refused here although TimeChange can convert it.
void tst_ModelCore::timeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digits") << "0600" << true;
    QTest::newRow("letters inside") << "12ab34" << false;
    QTest::newRow("unit") << "60 s" << false;
    QTest::newRow("sign") << "-5" << false;
}

void tst_ModelCore::timeText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(IsTimeText(text.toStdString()), accepted);
}

// The model functions need neither an event loop nor a window, so the tests run without creating
// an application object.
QTEST_APPLESS_MAIN(tst_ModelCore)
#include "tst_modelcore.moc"
