// The print preferences in an isolated store: round trip, missing and mistyped values, and
// the printer chosen at start.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QPageLayout>
#include <QPushButton>
#include <QTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

#include "app/MainWindow.h"
#include "print/PrintForm.h"
#include "print/PrintCommands.h"
#include "print/PrintPreferences.h"
#include "print/PrintRules.h"

using namespace qel;

// Runs the preference functions and the main window against an INI file in a temporary directory
// that is replaced before each test function and data row. Some tests write values and compare
// what ReadPreferences gives back; others open and close a MainWindow and then inspect what the
// close left in the file. Both sides reach the same file, the tests through store() and the window
// through the factory that init() installs. QtTest runs the slots in declaration order, so the
// check of an untouched print system has to stay first: later tests select a printer, and a loaded
// plugin would show up in that check.
class TestPrintPrefs : public QObject {
    Q_OBJECT
private slots:
    // First: nothing in this process has asked the print system anything yet.
    void printSystemNotAskedAtStart();
    void init();
    void cleanup();
    void roundTrip();
    void missingValuesKeepDefaults();
    void mistypedValues_data();
    void mistypedValues();
    void fontStyleBits_data();
    void fontStyleBits();
    void startAndCloseOfTheWindow();
    void storedPrinterGone();
    void printSettingsSelectsTheStoredPrinter();
    void closeOfARunThatNeverPrinted_data();
    void closeOfARunThatNeverPrinted();

private:
    QString storePath() const { return dir_->filePath(QStringLiteral("prefs.ini")); }
    // Opens a new QSettings on each call. Its destructor writes pending changes, so a temporary
    // such as *store() is flushed at the end of its statement and the next reader sees the values.
    std::unique_ptr<QSettings> store() const
    {
        return std::make_unique<QSettings>(storePath(), QSettings::IniFormat);
    }
    // Set by init(), so storePath() and store() may be called only after it has run. Replacing the
    // pointer deletes the previous directory together with its file.
    std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

// Whether Qt's print system plugin (the CUPS one on Linux) is loaded into this process.
bool printPluginLoaded()
{
    // The kernel lists the path of every mapped file here, so a loaded plugin shows up by its
    // directory name. A failure to open the list also gives false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/printsupport/");
}

} // namespace

void TestPrintPrefs::printSystemNotAskedAtStart()
{
    // A first run: nothing stored. Neither the start nor the close asks the print system.
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.Print->PrinterSelected());
        QVERIFY(w.close());
        QVERIFY(!w.Print->PrinterSelected());
#ifdef Q_OS_LINUX
        QVERIFY(!printPluginLoaded());
#endif
    }
    // What follows the printer stays absent; the rest is stored.
    {
        auto s = store();
        QVERIFY(!s->contains(QStringLiteral("Portrait")));
        QVERIFY(!s->contains(QStringLiteral("SettingsPrinter")));
        // These are the 12 values of a full write less Portrait and SettingsPrinter, the two that
        // follow the printer.
        QCOMPARE(s->allKeys().size(), 10);
    }
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.Print->PrinterSelected());
        // Asked for, the printer is selected then.
        (void)w.Print->Printer();
        QVERIFY(w.Print->PrinterSelected());
#ifdef Q_OS_LINUX
        const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/printsupport");
        // With an empty or absent plugin directory there is nothing to load, so the check applies
        // only where Qt has such plugins installed.
        if (!QDir(plugins).isEmpty())
            QVERIFY(printPluginLoaded());
#endif
        w.close();
    }
    // Taken from the printer in this run, the orientation is stored now.
    QVERIFY(ReadPreferences(*store()).portraitRead);
}

void TestPrintPrefs::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QString path = storePath();
    // The path is captured by value, so the factory does not depend on this object. Each call
    // hands out a separate QSettings on the file that store() opens.
    SetPreferencesStoreFactory([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
}

// An empty factory takes the place of the test's own, so no path into a directory that the next
// init() deletes stays installed.
void TestPrintPrefs::cleanup() { SetPreferencesStoreFactory({}); }

void TestPrintPrefs::roundTrip()
{
    PrintPreferences p;
    p.TopMargin = 5;
    p.BottomMargin = 0;
    p.LeftMargin = 25;
    // Together with the 0 above, a deliberately extreme margin: the comparison below holds only if
    // reading returns both unchanged, without limiting them to a range.
    p.RightMargin = 99999;
    p.Portrait = 0;
    p.PrintDecoderSettings = 0;
    p.PrintUserCodes = 1;
    p.PrintBlankCodes = 1;
    p.FontName = QStringLiteral("Courier New");
    p.FontSize = 14;
    p.FontStyle = 3;
    WritePreferences(*store(), p, QStringLiteral("Front Desk"));

    const LoadedPreferences l = ReadPreferences(*store());
    QCOMPARE(l.storedPrinter, QStringLiteral("Front Desk"));
    QVERIFY(l.portraitRead);
    QCOMPARE(l.prefs, p);

    // Every value is written, defaults included.
    auto s = store();
    QCOMPARE(s->allKeys().size(), 12);
}

void TestPrintPrefs::missingValuesKeepDefaults()
{
    {
        auto s = store();
        s->setValue(QStringLiteral("LeftMargin"), 3);
    }
    const LoadedPreferences l = ReadPreferences(*store());
    PrintPreferences expected;
    expected.LeftMargin = 3;
    QCOMPARE(l.prefs, expected);
    // The flag tells a missing orientation from a stored one, which the Portrait value alone
    // cannot do.
    QVERIFY(!l.portraitRead);
    QVERIFY(l.storedPrinter.isEmpty());
}

void TestPrintPrefs::mistypedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("kept"); // false: counts as missing

    QTest::newRow("margin as text") << "TopMargin" << QVariant(QStringLiteral("ten")) << false;
    QTest::newRow("margin as size") << "TopMargin" << QVariant(QSize(1, 2)) << false;
    QTest::newRow("flag as list") << "PrintUserCodes" << QVariant(QStringList{"1", "0"}) << false;
    QTest::newRow("font name as list") << "FontName" << QVariant(QStringList{"A", "B"}) << false;
    QTest::newRow("font name as bytes") << "FontName" << QVariant(QByteArray("\x01\x02")) << false;
    // The type is right here but the value is not usable, so it counts as missing too.
    QTest::newRow("font size 0") << "FontSize" << QVariant(0) << false;
    // Any nonzero number sets a flag, and it is read back as 1, not as 7.
    QTest::newRow("flag 7 is set") << "PrintBlankCodes" << QVariant(7) << true;
    QTest::newRow("portrait 0") << "Portrait" << QVariant(0) << true;
}

// Each row stores a single key and checks the one field that belongs to it. A row with a new key
// needs its own branch below, since an unmatched key compares nothing.
void TestPrintPrefs::mistypedValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, kept);
    {
        auto s = store();
        s->setValue(key, value);
    }
    const LoadedPreferences l = ReadPreferences(*store());
    const PrintPreferences d;
    if (key == QLatin1String("TopMargin"))
        QCOMPARE(l.prefs.TopMargin, d.TopMargin);
    else if (key == QLatin1String("PrintUserCodes"))
        QCOMPARE(l.prefs.PrintUserCodes, d.PrintUserCodes);
    else if (key == QLatin1String("FontName"))
        QCOMPARE(l.prefs.FontName, d.FontName);
    else if (key == QLatin1String("FontSize"))
        QCOMPARE(l.prefs.FontSize, d.FontSize);
    else if (key == QLatin1String("PrintBlankCodes"))
        QCOMPARE(l.prefs.PrintBlankCodes, kept ? 1 : d.PrintBlankCodes);
    else if (key == QLatin1String("Portrait")) {
        // For the orientation, being kept shows in portraitRead, as that is what decides whether
        // the printer is asked later.
        QCOMPARE(l.portraitRead, kept);
        QCOMPARE(l.prefs.Portrait, 0);
    }
}

void TestPrintPrefs::fontStyleBits_data()
{
    QTest::addColumn<int>("bits");
    // Covers no bit, each of the four bits alone, 1 and 2 together as 3, and all four as 15.
    for (int bits : {0, 1, 2, 3, 4, 8, 15})
        QTest::addRow("style %d", bits) << bits;
}

// Sends the bits through a QFont and back. They are checked twice, directly on the font and after
// StoreReportFont has put them into a fresh PrintPreferences.
void TestPrintPrefs::fontStyleBits()
{
    QFETCH(int, bits);
    PrintPreferences p;
    p.FontStyle = bits;
    const QFont f = ReportFont(p);
    QCOMPARE(FontStyleBits(f), bits);
    PrintPreferences back;
    StoreReportFont(back, f);
    QCOMPARE(back.FontStyle, bits);
    QCOMPARE(back.FontSize, 10);
}

void TestPrintPrefs::startAndCloseOfTheWindow()
{
    {
        PrintPreferences p;
        p.TopMargin = 17;
        p.FontStyle = 3;
        p.PrintBlankCodes = 1;
        WritePreferences(*store(), p, QString());
        // The call above writes every value, Portrait included, so the key is removed afterwards
        // to get a store without an orientation.
        store()->remove(QStringLiteral("Portrait"));
    }
    {
        MainWindow w;
        // A reference to the window's own preferences, not a copy: the margin assigned through it
        // below is what the close writes to the store.
        PrintPreferences &p = w.Print->Preferences();
        QCOMPARE(p.TopMargin, 17);
        QCOMPARE(p.FontStyle, 3);
        QCOMPARE(p.PrintBlankCodes, 1);
        // No stored orientation: it follows the selected printer's.
        const int expected = w.Print->Printer().pageLayout().orientation() == QPageLayout::Portrait;
        QCOMPARE(p.Portrait, expected);
        p.RightMargin = 33;
        w.close(); // every close stores the preferences
    }
    const LoadedPreferences l = ReadPreferences(*store());
    QCOMPARE(l.prefs.TopMargin, 17);
    QCOMPARE(l.prefs.RightMargin, 33);
    QVERIFY(l.portraitRead);
}

void TestPrintPrefs::storedPrinterGone()
{
    WritePreferences(*store(), PrintPreferences{}, QStringLiteral("No Such Printer 4711"));
    MainWindow w;
    // Asking for the printer makes the window select one. The stored name matches no queue, so the
    // outcome depends on whether this machine has a default printer.
    QPrinter &printer = w.Print->Printer();
    const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
    if (defaultPrinter.isEmpty()) {
        // No queue on this machine: the report goes to a PDF file.
        QCOMPARE(printer.outputFormat(), QPrinter::PdfFormat);
    } else {
        QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
        QCOMPARE(printer.printerName(), defaultPrinter);
    }
    w.close();
    // With a queue selected its name is kept; with none the stored name survives.
    const QString expected = defaultPrinter.isEmpty() ? QStringLiteral("No Such Printer 4711")
                                                      : defaultPrinter;
    QCOMPARE(ReadPreferences(*store()).storedPrinter, expected);
}

void TestPrintPrefs::printSettingsSelectsTheStoredPrinter()
{
    WritePreferences(*store(), PrintPreferences{}, QStringLiteral("No Such Printer 4711"));
    MainWindow w;
    QVERIFY(!w.Print->PrinterSelected());
    QString shown;
    // The action opens a modal form and trigger() returns only once that is closed, so the timer
    // must be set up first. It fires inside the form's event loop, reads the label and cancels.
    QTimer::singleShot(0, &w, [&] {
        if (auto *form = qobject_cast<TPrintForm *>(QApplication::activeModalWidget())) {
            shown = form->PrinterNameLabel->text();
            form->CancelButton->click();
        }
    });
    w.PrintSettingsMenuItem->trigger();
    QVERIFY(w.Print->PrinterSelected());
    // The stored printer is gone: the default printer, or a PDF file without any queue.
    const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
    QCOMPARE(shown, defaultPrinter.isEmpty() ? QStringLiteral("PDF file")
                                             : QString::fromStdString(PrinterLabelText(defaultPrinter.toStdString())));
}

void TestPrintPrefs::closeOfARunThatNeverPrinted_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("portraitStored");
    QTest::newRow("printer and orientation stored") << QStringLiteral("No Such Printer 4711") << true;
    QTest::newRow("no printer stored") << QString() << true;
    QTest::newRow("no orientation stored") << QStringLiteral("No Such Printer 4711") << false;
    QTest::newRow("neither stored") << QString() << false;
}

void TestPrintPrefs::closeOfARunThatNeverPrinted()
{
    QFETCH(QString, stored);
    QFETCH(bool, portraitStored);
    PrintPreferences p;
    p.Portrait = 0;
    p.LeftMargin = 21;
    p.FontStyle = 2;
    // The last argument says which of the two printer-dependent keys are written, first the
    // printer name, then the orientation. With {false, true} the store gets Portrait but no
    // SettingsPrinter.
    WritePreferences(*store(), p, stored, {!stored.isEmpty(), portraitStored});
    // Starts as true so that the check after the block passes only if the window really reported
    // false.
    bool selected = true;
    {
        MainWindow w;
        w.close();
        selected = w.Print->PrinterSelected();
    }
    // Nothing needed the printer: the print system was not asked, and what follows the
    // printer stays as stored, or absent.
    QVERIFY(!selected);
    const LoadedPreferences l = ReadPreferences(*store());
    QCOMPARE(l.prefs.LeftMargin, 21);
    QCOMPARE(l.prefs.FontStyle, 2);
    QCOMPARE(l.storedPrinter, stored);
    QCOMPARE(l.portraitRead, portraitStored);
    if (portraitStored)
        QCOMPARE(l.prefs.Portrait, 0);
    // An empty storedPrinter could also come from a key holding an empty string, so the presence
    // of the key is checked separately.
    QCOMPARE(store()->contains(QStringLiteral("SettingsPrinter")), !stored.isEmpty());
    // Ten values are always written, plus one for each stored key: 12 when both are stored, 11
    // with one and 10 with neither.
    QCOMPARE(store()->allKeys().size(), 10 + int(!stored.isEmpty()) + int(portraitStored));

    // The next run takes the missing orientation from the printer when it is asked for.
    if (!portraitStored) {
        MainWindow w;
        // With no orientation stored, reading the preferences is enough to select the printer, as
        // the next line confirms.
        const int portrait = w.Print->Preferences().Portrait;
        QVERIFY(w.Print->PrinterSelected());
        QCOMPARE(portrait, int(w.Print->Printer().pageLayout().orientation() == QPageLayout::Portrait));
        w.close();
        QVERIFY(ReadPreferences(*store()).portraitRead);
        QCOMPARE(ReadPreferences(*store()).prefs.Portrait, portrait);
    }
}

// Supplies main() with the application object that the windows need, then runs the private slots.
QTEST_MAIN(TestPrintPrefs)
#include "tst_printprefs.moc"
