// The run of sequential codes and the store step shared by Batch Add and Bulk Add.
#include <QtTest>

#include "editing/BatchSequence.h"

using namespace qel;

namespace {

// "user=code/output1/output2" entries separated by ';'.
void Preset(UserTable &t, const QString &entries)
{
    for (const QString &entry : entries.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList kv = entry.split(QLatin1Char('='));
        const QStringList f = kv[1].split(QLatin1Char('/'));
        UserSlot &s = t[kv[0].toInt()];
        s.code = f[0].toStdString();
        s.output1 = static_cast<std::uint8_t>(f[1].toInt());
        s.output2 = static_cast<std::uint8_t>(f[2].toInt());
    }
}

QString Describe(const UserSlot &s)
{
    return QStringLiteral("%1/%2/%3").arg(QString::fromStdString(s.code)).arg(s.output1).arg(s.output2);
}

std::vector<std::string> Codes(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &c : list)
        out.push_back(c.toStdString());
    return out;
}

} // namespace

class TestBatchCore : public QObject {
    Q_OBJECT
private slots:
    void sequence_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("base12");
        QTest::addColumn<QString>("expected"); // the codes from the start code on

        QTest::newRow("base 10, plain count") << "1230" << false << "1230 1231 1232 1233 1234";
        QTest::newRow("base 10, carry across three nines") << "4999" << false << "4999 5000 5001";
        QTest::newRow("base 10, all nines grow a character") << "999" << false << "999 1000 1001";
        QTest::newRow("base 10, leading zeros stay") << "0009" << false << "0009 0010";
        QTest::newRow("base 10, nine nines wrap to nine zeros")
            << "999999999" << false << "999999999 000000000 000000001";
        QTest::newRow("base 12, last position 8 9 * # 0 with carry")
            << "1238" << true << "1238 1239 123* 123# 1240 1241";
        QTest::newRow("base 12, carry turns a 9 into *") << "129#" << true << "129# 12*0";
        QTest::newRow("base 10, a * ending counts through #") << "123*" << false << "123* 123# 1240";
        QTest::newRow("base 10, # carries in the middle too") << "1#9" << false << "1#9 200";
        QTest::newRow("base 12, leading 9 becomes *") << "9##" << true << "9## *00 *01";
        QTest::newRow("base 12, all # grow a character") << "###" << true << "### 1000";
        QTest::newRow("base 12, nine # wrap") << "#########" << true << "######### 000000000";
    }
    void sequence()
    {
        QFETCH(QString, start);
        QFETCH(bool, base12);
        QFETCH(QString, expected);
        const QStringList want = expected.split(QLatin1Char(' '));
        QStringList got;
        for (const std::string &c : BatchCodes(start.toStdString(), static_cast<int>(want.size()), base12))
            got << QString::fromStdString(c);
        QCOMPARE(got, want);
    }

    void zeroOrNegativeCountGivesNothing()
    {
        QVERIFY(BatchCodes("1000", 0, false).empty());
        QVERIFY(BatchCodes("1000", -3, false).empty());
    }

    void store_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("expected"); // slots to look at afterwards
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("refused");

        const QStringList five{"1000", "1001", "1002", "1003", "1004"};
        QTest::newRow("plain run")
            << 600 << "5=77777/2/0" << 0 << five
            << "0=1000/1/1;4=1004/1/1;5=77777/2/0" << false << false;
        QTest::newRow("held outside: slot emptied, modes kept, run goes on")
            << 600 << "2=555/2/0;50=1002/0/2" << 0 << five
            << "1=1001/1/1;2=/2/0;3=1003/1/1;4=1004/1/1;50=1002/0/2" << false << true;
        QTest::newRow("held below the run")
            << 800 << "0=1001/0/0" << 10 << five
            << "0=1001/0/0;10=1000/1/1;11=/0/0;12=1002/1/1" << false << true;
        QTest::newRow("held inside the run is overwritten, no conflict")
            << 600 << "2=1002/0/0;3=1002/0/0" << 0 << five
            << "2=1002/1/1;3=1003/1/1" << false << false;
        QTest::newRow("held only above the active users is no conflict")
            << 400 << "500=1001/0/0" << 0 << five
            << "1=1001/1/1;500=1001/0/0" << false << false;
        QTest::newRow("run past the active users is cut")
            << 400 << "400=9/0/0" << 397 << five
            << "397=1000/1/1;399=1002/1/1;400=9/0/0" << true << false;
        QTest::newRow("start 795, ten codes on 800 slots")
            << 800 << "" << 795 << QStringList{"1011", "1012", "1013", "1014", "1015", "1016", "1017", "1018", "1019", "1020"}
            << "795=1011/1/1;799=1015/1/1" << true << false;
        QTest::newRow("zero codes change nothing")
            << 600 << "0=123/2/2" << 0 << QStringList{} << "0=123/2/2" << false << false;
        QTest::newRow("long codes keep their first nine characters")
            << 600 << "" << 0 << QStringList{"12345678901"} << "0=123456789/1/1" << false << false;
    }
    void store()
    {
        QFETCH(int, active);
        QFETCH(QString, preset);
        QFETCH(int, start);
        QFETCH(QStringList, codes);
        QFETCH(QString, expected);
        QFETCH(bool, cut);
        QFETCH(bool, refused);

        UserTable t;
        t.ActiveUserCount = active;
        Preset(t, preset);
        UserTable before = t;
        const RunOutcome r = StoreRun(t, start, Codes(codes), Momentary, Momentary);
        QCOMPARE(r.Cut, cut);
        QCOMPARE(r.Refused, refused);
        for (const QString &entry : expected.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList kv = entry.split(QLatin1Char('='));
            QCOMPARE(Describe(t[kv[0].toInt()]), kv[1]);
        }
        // Nothing outside the written range moves.
        for (int u = 0; u < MaxUsers; ++u)
            if (u < r.Start || u >= r.End)
                QVERIFY2(t[u] == before[u], qPrintable(QString::number(u)));
        QCOMPARE(r.End - r.Start, std::min<int>(static_cast<int>(codes.size()), active - start));
    }

    // The example run: a batch from the start code into a table, end to end in the core.
    void batchRunThirdUserHeldElsewhere()
    {
        UserTable t;
        t.ActiveUserCount = 600;
        t[100].code = "2222";
        const auto codes = BatchCodes("2220", 5, false);
        const RunOutcome r = StoreRun(t, 0, codes, Toggle, Disabled);
        QVERIFY(r.Refused);
        QCOMPARE(QString::fromStdString(t[2].code), QString());
        QCOMPARE(QString::fromStdString(t[3].code), QStringLiteral("2223"));
        QCOMPARE(QString::fromStdString(t[4].code), QStringLiteral("2224"));
        QCOMPARE(int(t[4].output1), int(Toggle));
    }
};

QTEST_APPLESS_MAIN(TestBatchCore)
#include "tst_batch_core.moc"
