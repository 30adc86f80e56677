// Printer choice at start, the shown printer name and the margin fields' text rules.
#include <QtTest>

#include "print/PrintRules.h"

using namespace qel;

// The tables hold QString, while the functions under test take and return std::string, so the test
// slots convert on the way in and out. The three table-driven slots run once per row; keyChars
// tries its characters in a loop of its own.
class TestPrintRules : public QObject {
    Q_OBJECT
private slots:
    void selectStoredPrinter_data();
    void selectStoredPrinter();
    void printerLabel_data();
    void printerLabel();
    void marginText_data();
    void marginText();
    void keyChars();
};

void TestPrintRules::selectStoredPrinter_data()
{
    QTest::addColumn<QString>("defaultPrinter");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");

    const QStringList two{"Office", "Label Printer"};
    QTest::newRow("nothing stored") << "Office" << two << "" << "Office";
    QTest::newRow("stored installed") << "Office" << two << "Label Printer" << "Label Printer";
    QTest::newRow("stored gone") << "Office" << two << "Old Printer" << "Office";
    // The comparison is exact: a stored name that differs just in case counts as not installed,
    // and the default printer is taken.
    QTest::newRow("case differs") << "Office" << two << "label printer" << "Office";
    QTest::newRow("prefix only") << "Office" << two << "Label" << "Office";
    // An empty list can match nothing, so the result is the default name even when that is empty
    // too.
    QTest::newRow("no printers") << "" << QStringList{} << "Office" << "";
}

void TestPrintRules::selectStoredPrinter()
{
    QFETCH(QString, defaultPrinter);
    QFETCH(QStringList, installed);
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    std::vector<std::string> names;
    for (const QString &n : installed)
        names.push_back(n.toStdString());
    QCOMPARE(QString::fromStdString(
                 SelectStoredPrinter(defaultPrinter.toStdString(), names, stored.toStdString())),
             selected);
}

void TestPrintRules::printerLabel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain") << "Office_Laser" << "Office_Laser";
    // The cut falls right before "on", so the space ahead of it stays in the label.
    QTest::newRow("on port") << "HP LaserJet on LPT1:" << "HP LaserJet ";
    QTest::newRow("first on") << "A on B on C" << "A ";
    QTest::newRow("share") << "\\\\server\\Front Desk" << "Front Desk";
    // Once " on " has cut the name, the server part is kept: the two rules are not applied one
    // after the other.
    QTest::newRow("on wins over share") << "\\\\srv\\Desk on Ne01:" << "\\\\srv\\Desk ";
    // Nothing follows the last backslash, so the label is empty rather than the whole name.
    QTest::newRow("trailing backslash") << "server\\" << "";
    QTest::newRow("word containing on") << "Monochrome" << "Monochrome";
    QTest::newRow("empty") << "" << "";
}

void TestPrintRules::printerLabel()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(QString::fromStdString(PrinterLabelText(name.toStdString())), label);
}

void TestPrintRules::marginText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value"); // -1: not a number
    QTest::addColumn<int>("stored");

    QTest::newRow("empty") << "" << true << -1.0 << 10;
    QTest::newRow("whole") << "25" << true << 25.0 << 25;
    QTest::newRow("zero") << "0" << true << 0.0 << 0;
    QTest::newRow("leading zeros") << "007" << true << 7.0 << 7;
    // Accepted and stored are separate matters: 12.5 parses as a number, yet the stored whole
    // number is 10, the same as for text that is no number.
    QTest::newRow("fraction") << "12.5" << true << 12.5 << 10;
    QTest::newRow("point first") << ".5" << true << 0.5 << 10;
    QTest::newRow("point last") << "5." << true << 5.0 << 10;
    QTest::newRow("point alone") << "." << false << -1.0 << 10;
    QTest::newRow("two points") << "1.2.3" << false << -1.0 << 10;
    QTest::newRow("minus") << "-5" << false << -1.0 << 10;
    QTest::newRow("letters") << "1a" << false << -1.0 << 10;
    QTest::newRow("blank") << " 5" << false << -1.0 << 10;
    QTest::newRow("exponent") << "1e3" << false << -1.0 << 10;
    QTest::newRow("five nines") << "99999" << true << 99999.0 << 99999;
}

void TestPrintRules::marginText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    QFETCH(int, stored);
    const std::string t = text.toStdString();
    QCOMPARE(IsAcceptedMarginText(t), accepted);
    const auto parsed = ParseMarginText(t);
    // Accepted numbers have no sign, so -1 can mark "no number" without hiding a real result, and
    // 0 still counts as a number.
    QCOMPARE(parsed.has_value(), value >= 0);
    if (parsed)
        QCOMPARE(*parsed, value);
    QCOMPARE(StoredMarginValue(t), stored);
}

void TestPrintRules::keyChars()
{
    QString accepted;
    // The codes are tried in ascending order, so the expected string must list backspace first,
    // then the point, then the digits.
    for (int c = 1; c < 128; ++c)
        if (IsMarginKeyChar(char(c)))
            accepted += QChar(c);
    QCOMPARE(accepted, QStringLiteral("\b.0123456789"));
}

QTEST_APPLESS_MAIN(TestPrintRules)
#include "tst_printrules.moc"
