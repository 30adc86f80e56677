// The Print Settings dialog driven as a user would, printing to PDF files in a temp folder.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QPrintDialog>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"
#include "editing/UndoCommands.h"
#include "print/PrintCommands.h"
#include "print/PrintRules.h"
#include "print/PrintForm.h"
#include "print/ReportPainter.h"

using namespace qel;

namespace {

// Pages in a PDF written by Qt: one "/Type /Page" object each.
int PdfPageCount(const QString &path)
{
    QFile f(path);
    // No report has -1 pages, so a file that cannot be opened fails the comparison in pdfPages.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString data = QString::fromLatin1(f.readAll());
    // Latin-1 turns each byte into one character, so binary streams do no harm to the search. The
    // lookahead keeps "/Type /Pages" out of the count.
    return int(data.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-z])"))));
}

// A missing file and an empty one both give an empty array; pdfNotWrittenKeepsOldFile also lists
// the folder to tell them apart.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Answers the program's own questions with the queued buttons (1 when none is left).
struct Questions {
    // The question texts in the order they were asked, so a test can check both their number and
    // their wording.
    QStringList texts;
    // Taken from the front, one per question. In the overwrite question 1 is Yes and 2 is No.
    QList<int> answers;
    Questions()
    {
        // The responder captures this object, so the destructor has to remove it; a later question
        // would otherwise reach a dead object.
        SetMessageDialogResponder([this](TMessageForm &f) {
            texts << f.memo()->text();
            f.button(answers.isEmpty() ? 1 : answers.takeFirst())->click();
        });
    }
    ~Questions() { SetMessageDialogResponder({}); }
};

// Files of this process may not grow past a few KiB while it lives: a write fails part-way,
// as on a full disk.
struct FullDisk {
#ifdef Q_OS_UNIX
    // Holds both the soft and the hard limit as they were, for the destructor to put back.
    rlimit saved{};
    void (*handler)(int) = nullptr;
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. Ignored, a write past the limit returns an error
        // that the program can handle.
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered: a process may raise it again up to the hard limit
        // without special rights, which the destructor depends on.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk()
    {
        // The limit goes back before the signal handler, so no write can meet the small limit with
        // the default action in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
#endif
};

} // namespace

// init gives each test, and each data row, a new folder, printer, preferences and user table.
// makeForm opens the dialog on them, the test works its widgets, and the outcome is read from
// printer_, prefs_, errors_ and the files in dir_.
class TestPrintForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openingShowsPreferences();
    void marginKeys();
    void marginPasteRestoresTextAndCaret();
    void emptyMarginBecomesZero();
    void blankCodesFollowUserCodes();
    void cancelRestoresPrinter_data();
    void cancelRestoresPrinter();
    void printStoresPreferences();
    void errorsKeepDialogOpen_data();
    void errorsKeepDialogOpen();
    void pdfPages_data();
    void pdfPages();
    void pdfFileAskedWhenMissing();
    void unwritableFileReported();
    void menuItem();
    void windowTexts();
    void pdfNotWrittenKeepsOldFile_data();
    void pdfNotWrittenKeepsOldFile();
    void pdfReplaceAsked_data();
    void pdfReplaceAsked();
    void failedFileAskedAgain();
    void printerSetupButtonSaysOK();
    void fontKeptUnlessChanged_data();
    void fontKeptUnlessChanged();
    void unusableStoredMargin_data();
    void unusableStoredMargin();
    void reportTextsOfLoadedFile_data();
    void reportTextsOfLoadedFile();

private:
    std::unique_ptr<TPrintForm> makeForm();
    // Builds a name inside the current test's folder; it neither creates nor checks the file.
    QString path(const char *name) const { return dir_->filePath(QLatin1String(name)); }

    // Held by pointer so that init can replace the folder, which deletes the files of the test
    // before.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QPrinter> printer_;
    // The dialog reads its first values from here and a successful print writes back here; after
    // Cancel or a failed print the tests expect it unchanged.
    PrintPreferences prefs_;
    UserTable users_;
    DecoderSettings settings_;
    // Filled by the errorBox hook. The hook from init joins caption and text with a bar; some
    // tests install their own, which joins them without one.
    QStringList errors_;
    int fontDialogs_ = 0;
};

void TestPrintForm::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Output to a PDF file means that these tests need no printer on the machine.
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(path("report.pdf"));
    prefs_ = PrintPreferences{};
    users_ = UserTable{};
    // Two filled slots out of 400: pdfPages expects two code rows without blank codes and 400 with
    // them.
    users_.ActiveUserCount = 400;
    users_[0].code = "1234";
    users_[0].output1 = Momentary;
    users_[17].code = "999999999";
    users_[17].output1 = Toggle;
    settings_ = DecoderSettings{};
    settings_.DecoderType = 1;
    errors_.clear();
    fontDialogs_ = 0;

    PrintFormHooks hooks;
    // Records the message and returns at once; a real message box would be modal and block the
    // test.
    hooks.errorBox = [this](QWidget *, const QString &caption, const QString &text) {
        errors_ << caption + QLatin1Char('|') + text;
    };
    // Changes only the style, so printStoresPreferences can check that name and size stay as they
    // were. Returning true stands for OK.
    hooks.fontDialog = [this](QFont &f, QWidget *) {
        ++fontDialogs_;
        f.setBold(true);
        f.setItalic(true);
        return true;
    };
    // "Choosing another printer": the report goes to another file.
    hooks.printerSetup = [this](QPrinter &p, QWidget *) {
        p.setOutputFileName(path("other.pdf"));
        return true;
    };
    // An empty name is the answer of a user who cancels the file dialog.
    hooks.pdfFileName = [](QWidget *) { return QString(); };
    SetPrintFormHooks(hooks);
}

// The hooks capture the test object or a test's local variables, so they are removed after each
// test. An empty set brings back the real dialogs, as printerSetupButtonSaysOK uses.
void TestPrintForm::cleanup() { SetPrintFormHooks({}); }

std::unique_ptr<TPrintForm> TestPrintForm::makeForm()
{
    // The form gets a function that supplies the report's contents. The user table goes in by
    // pointer, so users_ has to outlive the form.
    auto form = std::make_unique<TPrintForm>(*printer_, prefs_, [this] {
        ReportInput in;
        in.settings = ShownSettingsText(settings_);
        in.users = &users_;
        return in;
    });
    // Shown with show() and not exec(), so control stays with the test, which can work the widgets
    // directly.
    form->show();
    form->activateWindow();
    // Only a warning, because most tests do not depend on keyboard focus; emptyMarginBecomesZero,
    // which does, checks the focus itself.
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("dialog not active");
    return form;
}

void TestPrintForm::openingShowsPreferences()
{
    prefs_.TopMargin = 7;
    prefs_.BottomMargin = -5; // a stored DWORD read back signed
    prefs_.RightMargin = 0;
    prefs_.Portrait = 0;
    prefs_.PrintDecoderSettings = 0;
    prefs_.PrintUserCodes = 0;
    prefs_.PrintBlankCodes = 1;
    auto f = makeForm();
    QCOMPARE(f->windowTitle(), QStringLiteral("Print Settings"));
    QCOMPARE(f->size(), QSize(329, 250));
    QCOMPARE(f->TopMarginEdit->text(), QStringLiteral("7"));
    QCOMPARE(f->RightMarginEdit->text(), QStringLiteral("0"));
    // Not set above, so this is the default of 10.
    QCOMPARE(f->LeftMarginEdit->text(), QStringLiteral("10"));
    QCOMPARE(f->BottomMarginEdit->text(), QStringLiteral("10")); // a stored -5: the default
    QVERIFY(f->LandscapeRadio->isChecked());
    QVERIFY(!f->PrintDecoderSettingCheckBox->isChecked());
    QVERIFY(!f->PrintUsersCheckBox->isChecked());
    QVERIFY(f->PrintBlankCodesCheckBox->isChecked());
    // The tick for blank codes is shown as stored, but the box is disabled because user codes are
    // not printed.
    QVERIFY(!f->PrintBlankCodesCheckBox->isEnabled());
    // The label shows the file name without its folder.
    QCOMPARE(f->PrinterNameLabel->text(), QStringLiteral("report.pdf"));
    QVERIFY(f->PrintButton->isDefault());
}

void TestPrintForm::marginKeys()
{
    auto f = makeForm();
    QLineEdit *e = f->LeftMarginEdit;
    e->setFocus();
    e->selectAll();
    // The letters and the minus sign are dropped one by one as typed: 1, 2, the point and 5
    // remain, giving 12.5.
    QTest::keyClicks(e, "1a2-.5x");
    QCOMPARE(e->text(), QStringLiteral("12.5"));
    // A second point is refused and the caret stays where it was.
    e->setCursorPosition(1);
    QTest::keyClick(e, '.');
    QCOMPARE(e->text(), QStringLiteral("12.5"));
    QCOMPARE(e->cursorPosition(), 1);
    // The caret is still at 1, so Backspace removes the leading 1 of 12.5.
    QTest::keyClick(e, Qt::Key_Backspace);
    QCOMPARE(e->text(), QStringLiteral("2.5"));
    // At most five characters.
    e->selectAll();
    // The first key replaces the selected text; after 12345 the field is full and 6 and 7 are
    // dropped.
    QTest::keyClicks(e, "1234567");
    QCOMPARE(e->text(), QStringLiteral("12345"));
}

void TestPrintForm::marginPasteRestoresTextAndCaret()
{
    auto f = makeForm();
    QLineEdit *e = f->TopMarginEdit;
    e->setFocus();
    e->setText(QStringLiteral("25"));
    e->setCursorPosition(1);
    QTest::keyClick(e, Qt::Key_Shift); // key down/up record the caret
    // Pasted at caret 1 this would give "2-55". The minus sign makes that text invalid, so the
    // field goes back to 25 with the caret where it was.
    QApplication::clipboard()->setText(QStringLiteral("-5"));
    e->paste();
    QCOMPARE(e->text(), QStringLiteral("25"));
    QCOMPARE(e->cursorPosition(), 1);

    // A selection is put back as it was.
    e->setSelection(0, 2);
    QTest::keyClick(e, Qt::Key_Shift);
    // Pasting over a selection first removes it, so both the text and the selection have to be
    // restored.
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    e->paste();
    QCOMPARE(e->text(), QStringLiteral("25"));
    QCOMPARE(e->selectedText(), QStringLiteral("25"));

    // Relies on the selection just restored: the valid number replaces all of 25 instead of being
    // inserted into it.
    QApplication::clipboard()->setText(QStringLiteral("4.75"));
    e->paste();
    QCOMPARE(e->text(), QStringLiteral("4.75"));
}

void TestPrintForm::emptyMarginBecomesZero()
{
    auto f = makeForm();
    QLineEdit *e = f->BottomMarginEdit;
    e->setFocus();
    // The zero is filled in when the field loses focus, so without focus here the rest of the test
    // would prove nothing.
    QVERIFY(e->hasFocus());
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    // The field may stay empty while it is being edited; the zero comes only on leaving it.
    QCOMPARE(e->text(), QString());
    f->RightMarginEdit->setFocus();
    QCOMPARE(e->text(), QStringLiteral("0"));
}

void TestPrintForm::blankCodesFollowUserCodes()
{
    prefs_.PrintBlankCodes = 1;
    auto f = makeForm();
    QVERIFY(f->PrintBlankCodesCheckBox->isEnabled());
    f->PrintUsersCheckBox->click();
    QVERIFY(!f->PrintUsersCheckBox->isChecked());
    // Unticking user codes disables the blank codes box but keeps its tick, so ticking user codes
    // again brings the earlier choice back.
    QVERIFY(!f->PrintBlankCodesCheckBox->isEnabled());
    QVERIFY(f->PrintBlankCodesCheckBox->isChecked());
    f->PrintUsersCheckBox->click();
    QVERIFY(f->PrintBlankCodesCheckBox->isEnabled());
    QVERIFY(f->PrintBlankCodesCheckBox->isChecked());
}

void TestPrintForm::cancelRestoresPrinter_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("cancel") << false;
    QTest::newRow("close box") << true;
}

void TestPrintForm::cancelRestoresPrinter()
{
    QFETCH(bool, closeBox);
    // A copy, since the dialog works on prefs_ itself.
    const PrintPreferences before = prefs_;
    auto f = makeForm();
    f->TopMarginEdit->setText(QStringLiteral("30"));
    f->LandscapeRadio->setChecked(true);
    // The hook changes the printer's file name at once, before the dialog is accepted, so both
    // ways of leaving have to undo it.
    f->SelectPrinterButton->click();
    QCOMPARE(f->PrinterNameLabel->text(), QStringLiteral("other.pdf"));
    if (closeBox)
        f->close();
    else
        f->CancelButton->click();
    // Closing the window must count as Cancel, with the same result code and the same restoring of
    // the printer.
    QCOMPARE(f->result(), int(QDialog::Rejected));
    QCOMPARE(printer_->outputFileName(), path("report.pdf"));
    QCOMPARE(prefs_, before);
    QVERIFY(!QFile::exists(path("report.pdf")));
}

void TestPrintForm::printStoresPreferences()
{
    auto f = makeForm();
    f->TopMarginEdit->setText(QStringLiteral("12.5"));
    f->LeftMarginEdit->setText(QStringLiteral("20"));
    f->LandscapeRadio->setChecked(true);
    // The hook sends the report to other.pdf, which is why report.pdf must not exist afterwards.
    f->SelectPrinterButton->click();
    f->FontButton->click();
    QCOMPARE(fontDialogs_, 1);
    f->PrintButton->click();

    QVERIFY(errors_.isEmpty());
    QVERIFY(f->printed());
    QCOMPARE(f->result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(path("other.pdf")).size() > 0);
    QVERIFY(!QFile::exists(path("report.pdf")));
    // The printer chosen in the dialog stays selected.
    QCOMPARE(printer_->outputFileName(), path("other.pdf"));

    // 12.5 mm was printed with its fraction and is kept as 10.
    const ReportLayout &l = f->lastLayout();
    const PageDevice page = ReadPageDevice(*printer_);
    // The printed top is the margin in pixels less the page's offset, but never less than the
    // offset itself.
    QCOMPARE(l.area.top, std::max(MarginPixels(12.5, page.dpiY) - page.offsetY, page.offsetY));
    // Makes sure that 12.5 and 12 mm differ at this resolution; if they gave the same pixels, the
    // line above could not show that the fraction was used.
    QVERIFY(MarginPixels(12.5, page.dpiY) != MarginPixels(12, page.dpiY));
    // A margin with a fraction is not stored as typed: the stored value is 10, the default, and
    // neither 12 nor 13.
    QCOMPARE(prefs_.TopMargin, 10);
    QCOMPARE(prefs_.LeftMargin, 20);
    QCOMPARE(prefs_.Portrait, 0);
    // Bold and italic together are stored as 3.
    QCOMPARE(prefs_.FontStyle, 3);
    QCOMPARE(prefs_.FontName, PrintPreferences{}.FontName);
    QCOMPARE(prefs_.FontSize, 10);

    // The next opening shows the stored choices, the font bold italic.
    auto again = makeForm();
    QVERIFY(again->reportFont().bold());
    QVERIFY(again->reportFont().italic());
    QVERIFY(again->LandscapeRadio->isChecked());
    // The reopened dialog shows the stored 10, not the 12.5 that was printed.
    QCOMPARE(again->TopMarginEdit->text(), QStringLiteral("10"));
}

void TestPrintForm::errorsKeepDialogOpen_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("users");
    QTest::addColumn<QString>("margin");
    QTest::addColumn<QString>("message");

    // With both boxes cleared the margins are fine, so the message can only come from the empty
    // selection.
    QTest::newRow("nothing ticked") << false << false << "10"
                                    << "Error|Nothing to print.\n\nSelect Settings and Options and/or User Codes.";
    // 99999 is five characters, the most the field takes, and far more than any page has.
    QTest::newRow("huge margins") << true << true << "99999"
                                  << "Error|Margins leave no printable area.\n\nReset margins and try again.";
    // 143 mm top and bottom leave 11 mm of A4: two lines of a 10 point font, no room for a row.
    QTest::newRow("two lines") << true << false << "143"
                                  << "Error|Margins leave no printable area.\n\nReset margins and try again.";
}

void TestPrintForm::errorsKeepDialogOpen()
{
    QFETCH(bool, settings);
    QFETCH(bool, users);
    QFETCH(QString, margin);
    QFETCH(QString, message);
    // The paper is fixed because the 143 mm row counts on the A4 height: 297 less twice 143 leaves
    // 11 mm.
    printer_->setPageSize(QPageSize(QPageSize::A4));
    const PrintPreferences before = prefs_;
    auto f = makeForm();
    f->PrintDecoderSettingCheckBox->setChecked(settings);
    f->PrintUsersCheckBox->setChecked(users);
    f->TopMarginEdit->setText(margin);
    f->BottomMarginEdit->setText(margin);
    f->PrintButton->click();
    // Compares the whole list, so a second message would fail the test as well.
    QCOMPARE(errors_, QStringList{message});
    QVERIFY(f->isVisible());
    QVERIFY(!f->printed());
    QVERIFY(!QFile::exists(path("report.pdf")));
    QCOMPARE(f->TopMarginEdit->text(), margin);
    // Two lines on each page are not available for rows, as the page count in pdfPages shows. A
    // layout with one or two lines therefore exists but has no room for a row, and must be refused
    // like one with no area at all.
    if (margin == QLatin1String("143"))
        QVERIFY(f->lastLayout().linesPerPage >= 1 && f->lastLayout().linesPerPage < 3);
    f->CancelButton->click();
    QCOMPARE(prefs_, before);
}

void TestPrintForm::pdfPages_data()
{
    // The rows vary what decides the page count: paper direction, blank slots printed or left out,
    // and the number of active users.
    QTest::addColumn<bool>("portrait");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<int>("active");

    QTest::newRow("codes only") << true << false << 400;
    QTest::newRow("400 blank portrait") << true << true << 400;
    QTest::newRow("400 blank landscape") << false << true << 400;
    QTest::newRow("800 blank") << true << true << 800;
}

void TestPrintForm::pdfPages()
{
    QFETCH(bool, portrait);
    QFETCH(bool, blank);
    QFETCH(int, active);
    users_.ActiveUserCount = active;
    // The 800 user case is set up as series value 2, the 400 user cases as 1; the number of
    // settings rows expected below differs with it.
    settings_.DecoderSeries = active == 800 ? 2 : 1;
    prefs_.PrintBlankCodes = blank;
    prefs_.Portrait = portrait;
    auto f = makeForm();
    f->PrintButton->click();
    QVERIFY(f->printed());
    const ReportLayout &l = f->lastLayout();
    const int settingsRows = active == 800 ? 20 : 15;
    // One extra row, then either all active slots or just the two codes from init.
    const int userRows = 1 + (blank ? active : 2);
    QCOMPARE(l.rowCount, settingsRows + userRows);
    // Division rounded up, with two lines per page not used for rows. With 50 lines and 15 + 401 =
    // 416 rows, (416 + 47) / 48 gives 9 pages, as 416 / 48 is a little over 8.
    QCOMPARE(l.totalPages, (l.rowCount + l.linesPerPage - 3) / (l.linesPerPage - 2));
    // Checks the finished file too, so the layout's own count is not the only evidence.
    QCOMPARE(PdfPageCount(path("report.pdf")), l.totalPages);
    const PageDevice page = ReadPageDevice(*printer_);
    // A page wider than high is landscape, so the result must be the opposite of portrait.
    QCOMPARE(page.physicalWidth > page.physicalHeight, !portrait);
}

void TestPrintForm::pdfFileAskedWhenMissing()
{
    // No file name is set, so the dialog has to ask for one when Print is clicked.
    printer_->setOutputFileName(QString());
    QStringList asked;
    QString answer;
    PrintFormHooks hooks;
    hooks.errorBox = [this](QWidget *, const QString &c, const QString &t) { errors_ << c + t; };
    // Captures answer by reference, so the test can give another reply to the second click.
    hooks.pdfFileName = [&](QWidget *) {
        asked << QStringLiteral("asked");
        return answer;
    };
    SetPrintFormHooks(hooks);

    auto f = makeForm();
    // With no file chosen the label shows a general text in place of a name.
    QCOMPARE(f->PrinterNameLabel->text(), QStringLiteral("PDF file"));
    f->PrintButton->click(); // no file given: nothing printed, no message
    QCOMPARE(asked.size(), 1);
    QVERIFY(!f->printed());
    QVERIFY(errors_.isEmpty());
    QVERIFY(f->isVisible());

    // Given without an extension; the report is expected in chosen.pdf.
    answer = path("chosen");
    f->PrintButton->click();
    QCOMPARE(asked.size(), 2);
    QVERIFY(f->printed());
    QVERIFY(QFileInfo(path("chosen.pdf")).size() > 0);
}

void TestPrintForm::unwritableFileReported()
{
    // A document that cannot begin is no printed report: said so, and the dialog stays.
    printer_->setOutputFileName(path("no/such/folder/r.pdf"));
    const PrintPreferences before = prefs_;
    auto f = makeForm();
    f->TopMarginEdit->setText(QStringLiteral("20"));
    f->PrintButton->click();
    QCOMPARE(errors_.size(), 1);
    // Only the start is compared, which leaves the rest of the message free to change.
    QVERIFY(errors_.first().startsWith(QStringLiteral("Error|The printer could not start the report.")));
    QVERIFY(f->isVisible());
    QVERIFY(!f->printed());
    f->close();
    // The margin of 20 typed above must not be stored, because nothing was printed.
    QCOMPARE(prefs_, before);
}

void TestPrintForm::menuItem()
{
    QTemporaryDir storeDir;
    const QString store = storeDir.filePath(QStringLiteral("prefs.ini"));
    // The window reads and writes its preferences in the temp folder, so the settings of whoever
    // runs the test are neither used nor changed.
    SetPreferencesStoreFactory([store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
    MainWindow w;
    w.show();
    w.Print->Printer().setOutputFormat(QPrinter::PdfFormat);
    w.Print->Printer().setOutputFileName(path("menu.pdf"));

    QStringList seen;
    // Meant to run from a timer while the modal dialog is open. With no dialog active it does
    // nothing, so seen stays empty.
    auto answer = [&seen] {
        if (auto *form = qobject_cast<TPrintForm *>(QApplication::activeModalWidget())) {
            seen << form->windowTitle() + QLatin1Char('|') + form->PrinterNameLabel->text();
            form->PrintButton->click();
        }
    };
    {
        // While the guard lives the program counts as busy, and the menu item must not open the
        // dialog.
        BusyGuard busy(w);
        QTimer::singleShot(0, &w, answer);
        w.PrintSettingsMenuItem->trigger();
        // Lets the queued timer fire while nothing is open. Left pending, it could run later
        // inside the second dialog and add to seen.
        QTest::qWait(20);
    }
    QVERIFY(seen.isEmpty());
    QVERIFY(!QFile::exists(path("menu.pdf")));

    // Queued again because a single shot timer fires once. It must come before trigger(), which
    // returns only when the dialog has closed.
    QTimer::singleShot(0, &w, answer);
    w.PrintSettingsMenuItem->trigger();
    QCOMPARE(seen, QStringList{QStringLiteral("Print Settings|menu.pdf")});
    QVERIFY(QFileInfo(path("menu.pdf")).size() > 0);
    w.Undo->Saved(); // the settings shown are this test's set-up, nothing to save
    w.close();
    // The factory refers to a file in this test's own folder, which is deleted when the function
    // ends.
    SetPreferencesStoreFactory({});
}

void TestPrintForm::windowTexts()
{
    QTemporaryDir storeDir;
    const QString store = storeDir.filePath(QStringLiteral("prefs.ini"));
    SetPreferencesStoreFactory([store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
    MainWindow w;
    DecoderSettings s;
    s.DecoderType = 1;
    s.DecoderSeries = 2;
    s.ManagementCode = "2580";
    // The two doors get different values, so texts mixed up between them would show in the
    // comparison below.
    s.OP[0] = {0, 3, 1, 5, 1, 9999, 0, 1, 3, 255};
    s.OP[1] = {1, 2, 0, 1, 0, 0, 1, 0, 2, 30};
    s.DefaultCodeMode = 6;
    s.MomentaryCodesCancelToggle = 1;
    s.DTAInputtoDoorControl = 2;
    // Puts the record into the window's controls, from which ShownSettingsFromWindow then reads
    // the texts.
    w.Settings->Write(s);

    // The report prints what the controls show, which is what the record's indexes name.
    const SettingsShownText shown = ShownSettingsFromWindow(w);
    // The same record turned into texts without the window, to compare both ways against each
    // other.
    const SettingsShownText expected = ShownSettingsText(s);
    // Some texts are also compared with fixed strings, since the two ways could agree and still
    // both be wrong. Type 1 reads QEL2 and series value 2 reads 3.
    QCOMPARE(shown.DecoderType, std::string("QEL2"));
    QCOMPARE(shown.DecoderSeries, std::string("3"));
    QCOMPARE(shown.ManagementCode, std::string("2580"));
    for (std::size_t d = 0; d < 2; ++d)
        for (std::size_t r = 0; r < 10; ++r)
            QCOMPARE(shown.Door[d][r], expected.Door[d][r]);
    QCOMPARE(shown.DefaultCodeMode, std::string("OP1 Disabled, OP2 Momentary"));
    QCOMPARE(shown.MomentaryCodesCancelToggle, expected.MomentaryCodesCancelToggle);
    QCOMPARE(shown.DTAInputtoDoorControl, std::string("Door 1 from both DTAs"));
    // Not set in the record above, so this is the text of its default.
    QCOMPARE(shown.Series2Compatibility, std::string("Disabled"));
    QVERIFY(shown.TwoDoor);
    QVERIFY(shown.Series3);

    // A time field left empty prints as it shows: empty.
    w.findChild<QLineEdit *>(QStringLiteral("OP2DOTLTime"))->setText(QString());
    // Second door, sixth row: the text that belongs to the field cleared above.
    QCOMPARE(ShownSettingsFromWindow(w).Door[1][5], std::string());
    w.Undo->Saved(); // the settings shown are this test's set-up, nothing to save
    w.close();
    SetPreferencesStoreFactory({});
}

void TestPrintForm::pdfNotWrittenKeepsOldFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("file from an earlier report") << true;
}

void TestPrintForm::pdfNotWrittenKeepsOldFile()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to stand in for a full disk");
#else
    QFETCH(bool, existing);
    const QByteArray old = "%PDF the report printed last week";
    if (existing)
        WriteAll(path("report.pdf"), old);
    // No answer is queued, so the overwrite question is answered with 1, Yes, and printing goes on
    // to the write that fails.
    Questions questions;
    const PrintPreferences before = prefs_;
    auto f = makeForm();
    f->TopMarginEdit->setText(QStringLiteral("20"));
    {
        // The limit holds for the click alone; the earlier file has already been written by then.
        FullDisk full;
        f->PrintButton->click();
    }
    // Said so, nothing counted as printed, the dialog open and the preferences as they were.
    QCOMPARE(errors_, QStringList{QStringLiteral("Error|Error writing to file '%1'").arg(path("report.pdf"))});
    QVERIFY(!f->printed());
    QVERIFY(f->isVisible());
    // The question comes before the write, and only when the file exists.
    QCOMPARE(questions.texts.size(), existing ? 1 : 0);
    // Agreeing to overwrite must not cost the old report: its bytes are still there after the
    // failed write.
    QCOMPARE(ReadAll(path("report.pdf")), existing ? old : QByteArray());
    // The listing also shows that no partial or temporary file is left in the folder.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), existing ? QStringList{"report.pdf"} : QStringList{});
    f->close();
    QCOMPARE(prefs_, before);
#endif
}

void TestPrintForm::pdfReplaceAsked_data()
{
    QTest::addColumn<QString>("typed");    // answer of the file dialog; empty: none shown
    QTest::addColumn<QString>("existing"); // a file there before
    QTest::addColumn<int>("answer");       // 1 Yes, 2 No
    QTest::addColumn<QString>("written");  // the file the report is in; empty: none
    QTest::addColumn<int>("questions");

    // The extension is added before the check for an existing file, so typing r asks about r.pdf.
    QTest::newRow("typed without .pdf, existing kept on No") << "r" << "r.pdf" << 2 << "" << 1;
    QTest::newRow("typed without .pdf, replaced on Yes") << "r" << "r.pdf" << 1 << "r.pdf" << 1;
    // The queued No would stop the printing if a question came up after all, so a needless
    // question also shows as a missing file.
    QTest::newRow("typed new name gets .pdf, no question") << "new" << "r.pdf" << 2 << "new.pdf" << 0;
    // The extension is compared with its case, so R.PDF gets another .pdf. The report goes to a
    // new name and R.PDF stays as it was.
    QTest::newRow("upper-case extension gets .pdf") << "R.PDF" << "R.PDF" << 2 << "R.PDF.pdf" << 0;
    // Nothing typed means that the printer keeps report.pdf from init and no file dialog is shown;
    // the overwrite question still has to come.
    QTest::newRow("second report to the same file, No") << "" << "report.pdf" << 2 << "" << 1;
    QTest::newRow("second report to the same file, Yes") << "" << "report.pdf" << 1 << "report.pdf" << 1;
}

void TestPrintForm::pdfReplaceAsked()
{
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(int, answer);
    QFETCH(QString, written);
    QFETCH(int, questions);
    const QByteArray old = "%PDF an earlier report";
    WriteAll(path(existing.toLatin1().constData()), old);
    if (!typed.isEmpty())
        printer_->setOutputFileName(QString()); // no file chosen yet: the dialog asks
    PrintFormHooks hooks;
    hooks.errorBox = [this](QWidget *, const QString &c, const QString &t) { errors_ << c + t; };
    hooks.pdfFileName = [&](QWidget *) { return path(typed.toLatin1().constData()); };
    SetPrintFormHooks(hooks);
    Questions asked;
    // Queued before the click, since the question is asked and answered while the click is being
    // handled.
    asked.answers << answer;

    auto f = makeForm();
    f->PrintButton->click();
    QCOMPARE(asked.texts.size(), questions);
    if (questions)
        QCOMPARE(asked.texts.first(), QStringLiteral("Overwrite existing file?"));
    QVERIFY(errors_.isEmpty());
    QCOMPARE(f->printed(), !written.isEmpty());
    const QString existingPath = path(existing.toLatin1().constData());
    // Whenever the report went elsewhere or was not printed, the file that was there first must be
    // unchanged.
    if (written != existing)
        QCOMPARE(ReadAll(existingPath), old);
    // The earlier file begins with "%PDF" and a space, so the hyphen shows that a new document has
    // been written.
    if (!written.isEmpty())
        QVERIFY(ReadAll(path(written.toLatin1().constData())).startsWith("%PDF-"));
}

void TestPrintForm::failedFileAskedAgain()
{
    // A file that cannot be written is not tried again and again: the next Print asks.
    printer_->setOutputFileName(path("no/such/folder/r.pdf"));
    QStringList asked;
    PrintFormHooks hooks;
    hooks.errorBox = [this](QWidget *, const QString &c, const QString &t) { errors_ << c + t; };
    hooks.pdfFileName = [&](QWidget *) {
        asked << QStringLiteral("asked");
        return path("second try");
    };
    SetPrintFormHooks(hooks);
    auto f = makeForm();
    // The printer already has a file name, so the first click tries it without asking, and fails.
    f->PrintButton->click();
    QCOMPARE(errors_.size(), 1);
    QVERIFY(asked.isEmpty());
    QVERIFY(!f->printed());
    // The failed name has been dropped by now, so this click asks for a file and prints to it.
    f->PrintButton->click();
    QCOMPARE(asked.size(), 1);
    // Still the one message from the first click; the second added none.
    QCOMPARE(errors_.size(), 1);
    QVERIFY(f->printed());
    QVERIFY(QFileInfo(path("second try.pdf")).size() > 0);
}

void TestPrintForm::printerSetupButtonSaysOK()
{
    // The real dialog: it selects a printer, so its accept button does not say "Print".
    SetPrintFormHooks({});
    auto f = makeForm();
    QStringList seen;
    // Queued before the click because the printer dialog is modal and the click returns only after
    // it closes.
    QTimer::singleShot(0, f.get(), [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            // Leaves a readable text in the failed comparison when the expected dialog is not the
            // active one.
            seen << QStringLiteral("no dialog");
            return;
        }
        seen << dialog->objectName() << dialog->windowTitle();
        if (auto *box = dialog->findChild<QDialogButtonBox *>())
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    seen << b->text();
        // Closes the dialog without choosing a printer. Left open, it would keep the click from
        // ever returning.
        dialog->reject();
    });
    f->SelectPrinterButton->click();
    QCOMPARE(seen, (QStringList{"PrinterSetupDialog", "Printer Setup", "OK"}));
}

void TestPrintForm::fontKeptUnlessChanged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("picked"); // empty: OK without a change
    QTest::addColumn<QString>("kept");
    // On a machine without Arial the dialog shows and returns the face standing in for it.
    QTest::newRow("OK unchanged keeps Arial") << "Arial" << "" << "Arial";
    // No machine should have this face, so the dialog surely returns another family than the
    // stored one, even where Arial is installed.
    QTest::newRow("OK unchanged keeps a missing face") << "No Such Face QEL" << "" << "No Such Face QEL";
    QTest::newRow("another face picked") << "Arial" << "Liberation Serif" << "Liberation Serif";
}

void TestPrintForm::fontKeptUnlessChanged()
{
    QFETCH(QString, stored);
    QFETCH(QString, picked);
    QFETCH(QString, kept);
    prefs_.FontName = stored;
    PrintFormHooks hooks;
    hooks.errorBox = [this](QWidget *, const QString &c, const QString &t) { errors_ << c + t; };
    hooks.pdfFileName = [](QWidget *) { return QString(); };
    // As the platform dialog answers: the resolved face, or the user's pick.
    hooks.fontDialog = [&](QFont &f, QWidget *) {
        // QFontInfo gives the family really in use, which may differ from the one asked for. The
        // form must not take that difference for a choice by the user.
        f = QFont(picked.isEmpty() ? QFontInfo(f).family() : picked, f.pointSize());
        return true;
    };
    SetPrintFormHooks(hooks);
    auto f = makeForm();
    f->FontButton->click();
    f->PrintButton->click();
    QVERIFY(f->printed());
    QCOMPARE(prefs_.FontName, kept);
    // The hook passes the point size on, so the default of 10 has to come back unchanged.
    QCOMPARE(prefs_.FontSize, 10);
}

void TestPrintForm::unusableStoredMargin_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("printedAs");
    QTest::newRow("negative") << -5 << 10;
    // Six digits, while the field takes five.
    QTest::newRow("too long for the field") << 123456 << 10;
    QTest::newRow("usable") << 25 << 25;
    // Zero is a valid margin and must not be replaced by the default, as a negative one is.
    QTest::newRow("zero") << 0 << 0;
}

void TestPrintForm::unusableStoredMargin()
{
    QFETCH(int, stored);
    QFETCH(int, printedAs);
    // The field, the printed page and the stored value agree.
    prefs_.LeftMargin = stored;
    auto f = makeForm();
    QCOMPARE(f->LeftMarginEdit->text(), QString::number(printedAs));
    f->PrintButton->click();
    QVERIFY(f->printed());
    const PageDevice page = ReadPageDevice(*printer_);
    // The same rule as for the top margin: the pixels less the offset, but at least the offset.
    QCOMPARE(f->lastLayout().area.left, std::max(MarginPixels(printedAs, page.dpiX) - page.offsetX, page.offsetX));
    f->close();
    // Printing stores what the field showed, so an unusable value such as -5 is replaced by 10.
    QCOMPARE(prefs_.LeftMargin, printedAs);
}

void TestPrintForm::reportTextsOfLoadedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("door1Egress");
    QTest::addColumn<QString>("door2Egress");
    const QByteArray h = "[QEL SETTINGS FILES]\n";
    // With compatibility on, the egress list has two texts: 0 is Normally Open and 1 is Normally
    // Closed.
    QTest::newRow("series 3, compatibility Enabled")
        << h + "DecoderType = 5\nSeries2Compatibility = 1\nOP1Egress = 1\nOP2Egress = 0\n"
        << "Normally Closed" << "Normally Open";
    // With compatibility off the same number reads differently: 1 is now NC Level, and 3 is NC
    // Edge.
    QTest::newRow("series 3, compatibility Disabled")
        << h + "DecoderType = 5\nSeries2Compatibility = 0\nOP1Egress = 1\nOP2Egress = 3\n"
        << "NC Level" << "NC Edge";
    // The egress values come before the line that decides how they read. With compatibility on, 2
    // ends as Normally Open and 3 as Normally Closed, whatever the order of the lines.
    QTest::newRow("hand-edited: egress before compatibility")
        << h + "DecoderType = 5\nOP2Egress = 3\nOP1Egress = 2\nSeries2Compatibility = 1\n"
        << "Normally Open" << "Normally Closed";
    // The compatibility line is absent here, and 1 reads Normally Closed.
    QTest::newRow("series 2") << h + "DecoderType = 3\nOP1Egress = 1\nOP2Egress = 1\n"
                              << "Normally Closed" << "Normally Closed";
}

void TestPrintForm::reportTextsOfLoadedFile()
{
    // The window's report and qelctl's (the model as the reader leaves it) print the same.
    QFETCH(QByteArray, file);
    QFETCH(QString, door1Egress);
    QFETCH(QString, door2Egress);
    // The window loads this file while the model below reads the same bytes from memory, so a
    // difference can only come from the two ways of reading them.
    WriteAll(path("site.qel"), file);
    QTemporaryDir storeDir;
    const QString store = storeDir.filePath(QStringLiteral("prefs.ini"));
    SetPreferencesStoreFactory([store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
    MainWindow w;
    w.Files->LoadSettingsFromFile(path("site.qel"));
    const SettingsShownText window = ShownSettingsFromWindow(w);

    // Begins from the model's start values, so settings that the file does not name have their
    // defaults.
    SettingsModel m = SettingsModel::Start();
    QVERIFY(ReadSettingsFile(file.toStdString(), m));
    const SettingsShownText cli = ShownSettingsTextOf(m);

    // The egress texts sit in the second row of each door. They are compared with fixed strings
    // for both reports, directly here and through the door loop below.
    QCOMPARE(QString::fromStdString(window.Door[0][1]), door1Egress);
    QCOMPARE(QString::fromStdString(window.Door[1][1]), door2Egress);
    // From here on the two reports are compared with each other, field by field, without a fixed
    // text.
    QCOMPARE(window.DecoderType, cli.DecoderType);
    QCOMPARE(window.DecoderSeries, cli.DecoderSeries);
    QCOMPARE(window.ManagementCode, cli.ManagementCode);
    for (std::size_t d = 0; d < 2; ++d)
        for (std::size_t r = 0; r < 10; ++r)
            QCOMPARE(window.Door[d][r], cli.Door[d][r]);
    QCOMPARE(window.DefaultCodeMode, cli.DefaultCodeMode);
    QCOMPARE(window.MomentaryCodesCancelToggle, cli.MomentaryCodesCancelToggle);
    QCOMPARE(window.DTAInputtoDoorControl, cli.DTAInputtoDoorControl);
    QCOMPARE(window.Series2Compatibility, cli.Series2Compatibility);
    // And the window's lists show it so.
    QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("OP2Egress"))->currentText(), door2Egress);
    w.Undo->Saved(); // the settings shown are this test's set-up, nothing to save
    w.close();
    SetPreferencesStoreFactory({});
}

QTEST_MAIN(TestPrintForm)
#include "tst_printform.moc"
