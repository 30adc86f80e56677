// The settings groups of the main window: controls, the type/series rule as the user meets
// it, the time fields under real key and mouse events, and settings read and written.
#include <QtTest>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <memory>

#include "app/AcceptedEditState.h"
#include "app/Application.h"
#include "app/FormControls.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "model/SettingsPanel.h"
#include "model/TimeField.h"

using namespace qel;

namespace {

// The texts come back in index order, so one comparison with a literal list checks wording, order
// and count together. A list without entries gives an empty QStringList.
QStringList entries(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The user's choice in a list: the selection changes and the list reports it as activated.
void userPicks(QComboBox *c, int index)
{
    // The index is set before the signal, so a handler of activated already reads the new choice.
    // setCurrentIndex alone does not emit activated; that is why the signal is sent by hand.
    c->setCurrentIndex(index);
    emit c->activated(index);
}

// Keys as typed: digits and letters as characters, U and D for the Up and Down arrows,
// B for Backspace, E for End.
void type(QWidget *w, const QString &keys)
{
    // The capitals U, D, B and E are taken as key names here, so a test cannot type them as
    // letters. Other characters go through toLatin1() and must therefore lie within Latin-1.
    for (QChar k : keys) {
        if (k == QLatin1Char('U'))
            QTest::keyClick(w, Qt::Key_Up);
        else if (k == QLatin1Char('D'))
            QTest::keyClick(w, Qt::Key_Down);
        else if (k == QLatin1Char('B'))
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (k == QLatin1Char('E'))
            QTest::keyClick(w, Qt::Key_End);

        else
            QTest::keyClick(w, k.toLatin1());
    }
}

// Answers every message dialog with its first button, recording its title and text.
class ErrorBoxWatcher {
public:
    // The two lists grow in step, one entry per dialog, so their size is also the number of
    // messages shown.
    QStringList texts;
    QStringList titles;
    // The responder keeps a pointer to this object, which must therefore stay where it is for as
    // long as it is installed. Create the watcher before the action that brings up the message.
    ErrorBoxWatcher()
    {
        SetMessageDialogResponder([this](TMessageForm &f) {
            texts << f.memo()->text();
            titles << f.windowTitle();
            // The click answers the dialog, so the test does not hang waiting for a user. Text and
            // title are taken beforehand, while the form is certainly still open.
            f.button(1)->click();
        });
    }
    // Takes the responder out again, since its captured pointer would dangle once the watcher is
    // gone.
    ~ErrorBoxWatcher() { SetMessageDialogResponder(nullptr); }
};

// Every entry of every settings list can be read whole: in the list's text field while it is
// the one shown, its letters set at most 6 % closer, or else in the tooltip; and always in the
// opened list.
void verifyListsShowWholeEntries(MainWindow &main)
{
    // A failing check in this helper returns from the helper only: the test is marked as failed,
    // but the calling test method goes on with its next line.
    for (QGroupBox *box : {main.OutputSettingsGroupBox, main.Series3GroupBox}) {
        for (QComboBox *c : box->findChildren<QComboBox *>(Qt::FindDirectChildrenOnly)) {
            QStyleOptionComboBox option;
            option.initFrom(c);
            option.rect = c->rect();
            // Asks the style for the part of the box that holds the current text, because arrow
            // and frame take up the rest. Two pixels come off as a margin, so a 75 pixel field
            // counts as 73.
            const int room = c->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, c)
                                 .width() - 2;
            c->showPopup(); // the opened list is sized when it opens
            QTRY_VERIFY(c->view()->isVisible());
            // Must be read while the popup is open, as the view gets its minimum width on opening.
            // The wider of list and view counts, less 8 pixels: a list 97 wide with a view minimum
            // of 60 leaves 89, with a minimum of 184 it leaves 176.
            const int popup = qMax(c->width(), c->view()->minimumWidth()) - 8;
            c->hidePopup();
            // The selection is put back after the loop. Stepping through the entries with
            // setCurrentIndex emits no activated signal, so the type and series rule does not run
            // meanwhile.
            const int shown = c->currentIndex();
            for (int i = 0; i < c->count(); ++i) {
                c->setCurrentIndex(i);
                const QString e = c->itemText(i);
                const QString where = c->objectName() + ": " + e;
                // Font and tooltip are read again after each change of entry, since both may
                // depend on the entry shown.
                const qreal spacing = c->font().letterSpacing();
                // Zero is what a font reports when no spacing was set. Otherwise the value is a
                // percentage: 94 passes, 93 fails.
                QVERIFY2(spacing == 0 || spacing >= 94, qPrintable(where));
                // An entry too wide for the field passes only if the tooltip is exactly its text.
                QVERIFY2(c->fontMetrics().horizontalAdvance(e) <= room || c->toolTip() == e,
                         qPrintable(where));
                // Measured with the view's own font, which may differ from the font of the closed
                // list.
                QVERIFY2(QFontMetrics(c->view()->font()).horizontalAdvance(e) <= popup ||
                             QFontMetrics(c->view()->font()).horizontalAdvance(e) <= room,
                         qPrintable(where));
            }
            c->setCurrentIndex(shown);
        }
    }
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row and fetches its columns by name with
// QFETCH. The tests share nothing but the window pointer, and that is renewed around each run.
class tst_SettingsPanel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startState();
    void listPopupsBuiltWhenOpened();
    void layoutAndHints();
    void tabOrder();
    void userPicksTypeSeriesCompatibility_data();
    void userPicksTypeSeriesCompatibility();
    void defaultCodeModeFollowsTheType_data();
    void defaultCodeModeFollowsTheType();
    void egressFollowsCompatibility();
    void revisionLabel();
    void timeFieldKeys_data();
    void timeFieldKeys();
    void spinnerClicks_data();
    void spinnerClicks();
    void emptyTimeFieldLeft();
    void menuHeadingCommitsTimeField();
    void refusedHeadingClickLeavesTheMenuBarWorking();
    void writeAndRead_data();
    void writeAndRead();

private:
    // Searches the whole window, so it also finds edits nested in the time panels. It returns null
    // if no TimeEdit has that name.
    TimeEdit *edit(const QString &name) const { return main->findChild<TimeEdit *>(name); }
    // Inside the methods this member hides the global function main().
    std::unique_ptr<MainWindow> main;
};

// Called before each test function and each data row, so picks made in one row cannot influence
// the next. The window is built but not shown; tests that need focus, painting or menus show it
// themselves.
void tst_SettingsPanel::init()
{
    main = std::make_unique<MainWindow>();
}

// Runs after a failed test as well, so a check that returns early leaves no window behind.
void tst_SettingsPanel::cleanup()
{
    main.reset();
}

// No list of the window has built its popup by the first paint, though each has a style and
// perhaps a closer font of its own; opened, a list's popup has what an eagerly built one has.
void tst_SettingsPanel::listPopupsBuiltWhenOpened()
{
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    // Searches for item views at any depth of the window. Adding a table or list view elsewhere in
    // the window would make this fail too.
    QVERIFY(main->findChildren<QAbstractItemView *>().isEmpty());

    SettingsPanel &s = *main->Settings;
    // Two settings lists and one from the codes area stand for the rest. The casts give the braces
    // a single element type, which the loop needs.
    for (QComboBox *c : {static_cast<QComboBox *>(s.OP[0].TwoCodesMode), static_cast<QComboBox *>(s.DefaultCodeMode),
                         main->findChild<QComboBox *>(QStringLiteral("OP1User00"))}) {
        auto *list = dynamic_cast<form::List *>(c);
        QVERIFY2(list, qPrintable(c->objectName()));
        // A closer font given before opening: still nothing built.
        QFont f = c->font();
        f.setLetterSpacing(QFont::PercentageSpacing, 95);
        c->setFont(f);
        // The check must not call c->view(), because QComboBox builds the popup when asked for its
        // view. Searching the children looks without creating anything.
        QVERIFY(c->findChildren<QAbstractItemView *>().isEmpty());

        c->showPopup();
        QTRY_VERIFY(c->view()->isVisible());
        // The popup is expected in the list's font but with normal letter spacing: 95 % in the
        // closed list, 100 % in the opened one.
        QFont plain = f;
        plain.setLetterSpacing(QFont::PercentageSpacing, 100);
        QCOMPARE(c->view()->font(), plain);
        // The minimum must match popupWidth() exactly, while the actual width may be larger.
        QCOMPARE(c->view()->minimumWidth(), list->popupWidth());
        QVERIFY(c->view()->width() >= list->popupWidth());
        // The popup and its entries drawn as the list's style has them.
        QComboBox eager; // its popup built as soon as it is given the style
        eager.setStyle(c->style());
        eager.addItem(QStringLiteral("x"));
        // The delegates are two separate objects, so their class names are compared. The class
        // shows which way of drawing entries was chosen for the popup.
        QCOMPARE(QByteArray(c->view()->itemDelegate()->metaObject()->className()),
                 QByteArray(eager.view()->itemDelegate()->metaObject()->className()));
        // Here the style pointers themselves are compared, on the container around each view, so a
        // popup that had fallen back to another style object would fail.
        QCOMPARE(c->view()->parentWidget()->style(), eager.view()->parentWidget()->style());
        c->hidePopup();
    }
}

// Checks the window as constructed, with no pick made and nothing shown. The rows of the type and
// series test start from this same state.
void tst_SettingsPanel::startState()
{
    SettingsPanel &s = *main->Settings;
    QCOMPARE(main->DecoderType->currentText(), QStringLiteral("QEL1"));
    QCOMPARE(main->DecoderSeries->currentText(), QStringLiteral("3"));
    QCOMPARE(s.Series2Compatibility->currentText(), QStringLiteral("Disabled"));
    QCOMPARE(main->Users.ActiveUserCount, 600);
    // The scroll bar's maximum is the number of codes less 15, here 600 - 15 = 585.
    QCOMPARE(main->findChild<QScrollBar *>(QStringLiteral("CodesScrollBar"))->maximum(), 585);

    const QStringList egress{"NO Level", "NC Level", "NO Edge", "NC Edge"};
    for (auto &d : s.OP) {
        QCOMPARE(entries(d.Egress), egress);
        QCOMPARE(d.Egress->currentText(), QStringLiteral("NO Level"));
    }
    QCOMPARE(entries(s.DefaultCodeMode), QStringList({"Momentary", "Toggle"}));
    QCOMPARE(s.DefaultCodeMode->currentText(), QStringLiteral("Momentary"));
    QCOMPARE(s.DefaultCodeMode->geometry(), QRect(253, 20, 97, 21));
    QCOMPARE(s.Memory90Label->x(), 206);

    // Every door-2 control greyed, the edit and spinner inside its time panels too.
    int door1 = 0, door2 = 0;
    // Only direct children count, so a time panel is one control, and its edit and spinner are
    // looked at separately in the inner loop.
    for (QWidget *w : main->OutputSettingsGroupBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QString name = w->objectName();
        if (!name.startsWith(QLatin1String("OP")))
            continue;
        const bool two = name.startsWith(QLatin1String("OP2"));
        (two ? door2 : door1)++;
        // The comparison covers both cases: a door 1 control must be enabled, a door 2 control
        // must not.
        QVERIFY2(w->isEnabled() != two, qPrintable(name));
        for (QWidget *inner : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(inner->testAttribute(Qt::WA_Disabled) == two, qPrintable(inner->objectName()));
    }
    // Guards the loop above, which would pass without checking anything if the names no longer
    // began with OP. Each door has ten rows, a time panel counting as one control.
    QCOMPARE(door1, 10);
    QCOMPARE(door2, 10);
    verifyListsShowWholeEntries(*main);
    // The label's name does not begin with OP, so the loop above passes it over.
    QVERIFY(!s.Door2SettingsLabel->isEnabled());
    // A submenu appears in its parent menu through its menuAction(), so this is where the greying
    // shows.
    QVERIFY(!main->SetOP2MenuItem->menuAction()->isEnabled());
    QVERIFY(!main->findChild<QWidget *>(QStringLiteral("CodesDoor2Label"))->isEnabled());
    QVERIFY(!main->findChild<QWidget *>(QStringLiteral("OP2User00"))->isEnabled());
    // The one list of the series 3 group that is off at the start: it is live for the two-door
    // type only, as the row "QEL2" of the type and series test shows.
    QVERIFY(!s.DTAInputtoDoorControl->isEnabled());
    QVERIFY(s.DefaultCodeMode->isEnabled());
    QVERIFY(s.MomentaryCodesCancelToggle->isEnabled());
    QVERIFY(s.Series2Compatibility->isEnabled());
    QVERIFY(main->SendButton->isEnabled());
    QVERIFY(main->SendSettingsButton->isEnabled());

    // isHidden() is used because the window is not shown here. isVisible() would be false for
    // every child, whatever its own state.
    QVERIFY(!main->DecoderRevisionLabel->isHidden());
    QVERIFY(main->DecoderRevisionLabel->text().isEmpty());

    // The defaults, as one record.
    QVERIFY(s.Read() == DecoderSettings{});
    // Read() gives numbers, so the text shown and the spinner's position are checked here as well.
    QCOMPARE(s.OP[0].ELCTime->text(), QStringLiteral("10"));
    QCOMPARE(s.OP[1].DOTLTime->text(), QStringLiteral("60"));
    QCOMPARE(s.OP[1].TwoCodesTimeUpDown->Position(), 60);
}

void tst_SettingsPanel::layoutAndHints()
{
    QGroupBox *g = main->OutputSettingsGroupBox;
    // A missing widget gives an empty rectangle and a warning with its name. The comparison that
    // follows then fails in the normal way instead of following a null pointer.
    auto at = [&](const QString &name) {
        QWidget *w = main->findChild<QWidget *>(name);
        if (!w)
            qWarning() << "missing" << name;
        return w ? w->geometry() : QRect();
    };
    QCOMPARE(at("Door1SettingsLabel").topLeft(), QPoint(173, 10));
    QCOMPARE(at("Door2SettingsLabel").topLeft(), QPoint(277, 9));
    QCOMPARE(main->findChild<QLabel *>("Door2SettingsLabel")->text(), QStringLiteral("Door 2"));

    // This table and the two below run in parallel, indexed by row. A name is built from door and
    // field, so row 3 for door 2 is OP2ELCTime inside OP2ELCTimePanel.
    const char *fields[] = {"AutoRelock", "Egress",     "ELCType",    "ELCTime",      "DoorInput",
                            "DOTLTime",   "DoorForced", "MinLockout", "TwoCodesMode", "TwoCodesTime"};
    // Null marks a row with a plain list. A name marks a row whose edit and spinner sit together
    // in a panel.
    const char *panels[] = {nullptr, nullptr, nullptr, "ELCTimePanel", nullptr,
                            "DOTLPanel", nullptr, nullptr, nullptr, "TwoCodesPanel"};
    const char *hints[] = {"Enable/Disable Automatic Relock for Output %1",
                           "Set Egress switch type for Output %1",
                           "Set ELC relay type for Output %1",
                           "ELC release time for Output %1, 1 to 255 seconds",
                           "Enable/Disable Door input for Output %1",
                           "DOTL time for Output %1, 0 to 9999 seconds",
                           "Enable/Disable Door Forced Open detection for Output %1",
                           "Enable/Disable 1 Minute lockout after 5 incorrect attempts for Output %1",
                           "Select Two codes mode for Output %1",
                           "Two codes time for Output %1, 1 to 255 seconds"};
    for (int r = 0; r < 10; ++r) {
        const QString mem = QStringLiteral("Mem%1Label").arg(80 + r);
        // Rows are 24 pixels apart, but the label of row 3 sits one pixel lower: 30 + 72 + 1 =
        // 103, while row 4 is back on the grid at 30 + 96 = 126.
        QCOMPARE(at(mem).topLeft(), QPoint(102, 30 + 24 * r + (r == 3 ? 1 : 0)));
        QCOMPARE(main->findChild<QLabel *>(mem)->text(), QStringLiteral("(Mem %1)").arg(80 + r));
        for (int door = 1; door <= 2; ++door) {
            const QString prefix = QStringLiteral("OP%1").arg(door);
            // Lists and time panels share one grid: door 1 at x 149, door 2 at x 253. The last row
            // starts at y 28 + 24 * 9 = 244.
            const QRect cell(door == 1 ? 149 : 253, 28 + 24 * r, 97, 21);
            const QString hint = QString::fromLatin1(hints[r]).arg(door);
            // Rows with a plain list are done after this block; what follows holds for time panels
            // only.
            if (!panels[r]) {
                auto *c = g->findChild<QComboBox *>(prefix + fields[r], Qt::FindDirectChildrenOnly);
                QVERIFY2(c, fields[r]);
                QCOMPARE(c->geometry(), cell);
                QCOMPARE(c->statusTip(), hint);
                continue;
            }
            QWidget *panel = g->findChild<QWidget *>(prefix + panels[r], Qt::FindDirectChildrenOnly);
            QVERIFY2(panel, panels[r]);
            QCOMPARE(panel->geometry(), cell);
            auto *e = panel->findChild<TimeEdit *>(prefix + fields[r]);
            auto *u = panel->findChild<TimeUpDown *>(prefix + fields[r] + QStringLiteral("UpDown"));
            QVERIFY(e && u);
            // The link is needed both ways, because typing moves the spinner and a click on the
            // spinner changes the text.
            QCOMPARE(e->Associate(), u);
            QCOMPARE(u->Associate(), e);
            QCOMPARE(e->hasFrame(), false);
            // The spinner itself is no tab stop and takes no focus when clicked.
            QCOMPARE(u->focusPolicy(), Qt::NoFocus);
            for (QWidget *w : {panel, static_cast<QWidget *>(e), static_cast<QWidget *>(u)})
                QCOMPARE(w->statusTip(), hint);
            // Edit and spinner inside the panel's border, side by side.
            QVERIFY(panel->contentsRect().contains(e->geometry()));
            QVERIFY(panel->contentsRect().contains(u->geometry()));
            // Touching edges are allowed, since intersects() is true only if the two share at
            // least one pixel.
            QVERIFY(!e->geometry().intersects(u->geometry()));
        }
    }
    QCOMPARE(entries(main->Settings->OP[0].TwoCodesMode),
             QStringList({"Normal Mode", "Any Two Codes", "Code 000 or 001 & Any Other",
                          "Sequential User Codes"}));

    // One row per list: its name, the name of its memory label, both positions, the hint and the
    // number of entries. The wider DTA list ends where the others do: 186 + 164 = 253 + 97 = 350.
    struct Series3 {
        const char *name, *mem;
        QRect list;
        QPoint memAt;
        const char *hint;
        int entries;
    } const series3[] = {
        {"MomentaryCodesCancelToggle", "Memory91Label", {253, 44, 97, 21}, {206, 46},
         "Enable/Disable momentary codes to cancel toggle operation", 2},
        {"DTAInputtoDoorControl", "Memory98Label", {186, 67, 164, 21}, {139, 70},
         "Select which doors are controlled by each DTA input", 3},
        {"Series2Compatibility", "Memory99Label", {253, 92, 97, 21}, {206, 94},
         "Enable/Disable Series 2 compatibility", 2},
    };
    for (const Series3 &s : series3) {
        auto *c = main->Series3GroupBox->findChild<QComboBox *>(s.name);
        QVERIFY2(c, s.name);
        QCOMPARE(c->geometry(), s.list);
        QCOMPARE(at(s.mem).topLeft(), s.memAt);
        QCOMPARE(c->statusTip(), QString::fromLatin1(s.hint));
        QCOMPARE(c->count(), s.entries);
    }
    QCOMPARE(main->Settings->DefaultCodeMode->statusTip(),
             QStringLiteral("Select the default mode for codes added via keypad"));

    // No caption runs into the control after it on its row.
    for (QGroupBox *box : {main->OutputSettingsGroupBox, main->Series3GroupBox}) {
        const auto children = box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QLabel *l : box->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            // Uses the width of the text rather than of the label, whose box may be wider or
            // narrower than what is drawn.
            const int textRight = l->x() + l->fontMetrics().horizontalAdvance(l->text());
            // A control is on the label's row if it starts at most 8 pixels below the label's top
            // and ends at least 4 below it. For a label at y 54, the list spanning 52 to 72
            // counts. The one above, 28 to 48, ends too early and the one below, from 76, starts
            // too late.
            for (QWidget *other : children)
                if (other != l && other->y() <= l->y() + 8 && other->geometry().bottom() >= l->y() + 4 &&
                    other->x() > l->x())
                    QVERIFY2(textRight <= other->x(),
                             qPrintable(l->objectName() + " runs into " + other->objectName()));
        }
    }
}

void tst_SettingsPanel::tabOrder()
{
    // The order is not simply top to bottom: OP1AutoRelock comes after all the door 2 fields. Door
    // 2 is greyed at the start and still listed, because the walk follows the focus chain, which
    // keeps disabled widgets, where a pressed Tab key would skip them.
    const QStringList expected{
        "ManagementCode", "OP1Egress", "OP1ELCType", "OP1ELCTime", "OP1DoorInput", "OP1DOTLTime",
        "OP1DoorForced", "OP1MinLockout", "OP1TwoCodesMode", "OP1TwoCodesTime", "OP2AutoRelock",
        "OP2Egress", "OP2ELCType", "OP2ELCTime", "OP2DoorInput", "OP2DOTLTime", "OP2DoorForced",
        "OP2MinLockout", "OP2TwoCodesMode", "OP2TwoCodesTime", "OP1AutoRelock", "DefaultCodeMode",
        "MomentaryCodesCancelToggle", "DTAInputtoDoorControl", "Series2Compatibility"};
    QStringList seen;
    QWidget *w = main->ManagementCode;
    while (seen.size() < expected.size()) {
        // Leaves out whatever Tab does not stop at, such as labels and the spinners.
        if (w->focusPolicy() & Qt::TabFocus)
            seen << w->objectName();
        w = w->nextInFocusChain();
        // The focus chain is a ring. Without this stop the loop would run forever if there were
        // fewer tab stops than expected.
        if (w == main->ManagementCode)
            break;
    }
    QCOMPARE(seen, expected);
}

void tst_SettingsPanel::userPicksTypeSeriesCompatibility_data()
{
    // picks: T<type> S<series index> C<compat>, in order, each as the user's choice.
    QTest::addColumn<QString>("picks");
    // The expected number of codes, from which the test also derives the scroll bar's maximum.
    QTest::addColumn<int>("users");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("door2");
    QTest::addColumn<int>("egressEntries");
    // C stands for Series2Compatibility, D for DefaultCodeMode, M for MomentaryCodesCancelToggle
    // and T for DTAInputtoDoorControl. A letter left out means that the list must be disabled.
    QTest::addColumn<QString>("live"); // series-3 lists live: C, D, M, T
    QTest::addColumn<bool>("revisionShown");
    // Each row starts from QEL1, series 3, compatibility disabled. The series index is one less
    // than the series, so S0 is series 1 and S2 is series 3.
    QTest::newRow("QEL2") << "T1" << 800 << true << true << 4 << "CDMT" << true;
    // Series 1 switches off the whole group of output settings, which is why door 2 is off in the
    // next row even with the two-door type.
    QTest::newRow("series 1") << "S0" << 400 << false << false << 2 << "" << false;
    QTest::newRow("QEL2 series 1") << "T1 S0" << 400 << false << false << 2 << "" << false;
    QTest::newRow("QEL2 series 2") << "T1 S1" << 400 << true << true << 2 << "" << false;
    QTest::newRow("QEL1 series 2") << "S1" << 400 << true << false << 2 << "" << false;
    // Compatibility keeps series 3 chosen and the revision label shown, but gives 400 codes and
    // two egress entries. Its own list stays live, or the user could not turn it off again.
    QTest::newRow("compat on") << "C1" << 400 << true << false << 2 << "C" << true;
    QTest::newRow("QEL2 compat on") << "T1 C1" << 400 << true << true << 2 << "C" << true;
    QTest::newRow("compat on, series 2") << "C1 S1" << 400 << true << false << 2 << "" << false;
    // C0 is picked while series 2 is chosen and the compatibility list is greyed. A program can
    // still set it, and the row checks that returning to series 3 brings back 600 codes, four
    // egress entries and the live lists.
    QTest::newRow("and back to series 3") << "C1 S1 C0 S2" << 600 << true << false << 4 << "CDM"
                                          << true;
}

void tst_SettingsPanel::userPicksTypeSeriesCompatibility()
{
    QFETCH(QString, picks);
    QFETCH(int, users);
    QFETCH(bool, settings);
    QFETCH(bool, door2);
    QFETCH(int, egressEntries);
    QFETCH(QString, live);
    QFETCH(bool, revisionShown);
    SettingsPanel &s = *main->Settings;

    for (const QString &p : picks.split(' ')) {
        const int index = p.mid(1).toInt();
        // The first character selects the list and the rest is the index: T1 is index 1 of
        // DecoderType. Anything but T or S falls to the compatibility list.
        QComboBox *c = p[0] == 'T' ? main->DecoderType
                     : p[0] == 'S' ? main->DecoderSeries
                                   : s.Series2Compatibility;
        // Choosing from the program's code runs nothing; only the user's choice does.
        const int before = main->Users.ActiveUserCount;
        // The index is set alone first. userPicks then sets the same index again, which changes
        // nothing, so the rule can only have run because of activated. Tying it to index changes
        // instead would fail the next comparison.
        c->setCurrentIndex(index);
        QCOMPARE(main->Users.ActiveUserCount, before);
        userPicks(c, index);
    }
    QCOMPARE(main->Users.ActiveUserCount, users);
    QCOMPARE(main->findChild<QScrollBar *>(QStringLiteral("CodesScrollBar"))->maximum(), users - 15);
    QCOMPARE(main->OutputSettingsGroupBox->isEnabled(), settings);
    QCOMPARE(main->SendButton->isEnabled(), settings);
    QCOMPARE(main->SendSettingsButton->isEnabled(), settings);
    // Sending users stays possible in every row, even for series 1, where the other two send
    // buttons are off.
    QVERIFY(main->SendUsersButton->isEnabled());
    QCOMPARE(s.OP[0].AutoRelock->isEnabled(), settings);
    QCOMPARE(s.OP[1].AutoRelock->isEnabled(), door2);
    QCOMPARE(s.OP[1].ELCTime->isEnabled(), door2);
    QCOMPARE(s.OP[1].DOTLTimeUpDown->isEnabled(), door2);
    // The door 2 code fields and menu follow the type alone, whereas the door 2 settings also need
    // a series that has settings. In "QEL2 series 1" the codes are live and the settings are not.
    const bool twoDoor = main->DecoderType->currentIndex() == 1;
    QCOMPARE(main->SetOP2MenuItem->menuAction()->isEnabled(), twoDoor);
    QCOMPARE(main->findChild<QWidget *>(QStringLiteral("OP2User00"))->isEnabled(), twoDoor);
    QCOMPARE(s.OP[0].Egress->count(), egressEntries);
    QCOMPARE(s.OP[1].Egress->count(), egressEntries);
    QCOMPARE(s.Series2Compatibility->isEnabled(), live.contains('C'));
    QCOMPARE(s.DefaultCodeMode->isEnabled(), live.contains('D'));
    QCOMPARE(s.MomentaryCodesCancelToggle->isEnabled(), live.contains('M'));
    QCOMPARE(s.DTAInputtoDoorControl->isEnabled(), live.contains('T'));
    QCOMPARE(!main->DecoderRevisionLabel->isHidden(), revisionShown);
    // Runs again after the picks, because entries and widths of the lists change with type, series
    // and compatibility.
    verifyListsShowWholeEntries(*main);
}

void tst_SettingsPanel::defaultCodeModeFollowsTheType_data()
{
    // The index chosen among the eight two-door entries, then the text after switching to the
    // one-door type, then the index after switching back.
    QTest::addColumn<int>("twoDoorMode");
    QTest::addColumn<QString>("oneDoor");
    QTest::addColumn<int>("backToTwoDoor");
    // Only the door 1 half survives the trip: index 5 becomes "Toggle", and coming back gives
    // index 1, where both doors toggle.
    QTest::newRow("OP1 Toggle, OP2 Disabled") << 5 << "Toggle" << 1;
    QTest::newRow("OP1 Momentary, OP2 Toggle") << 2 << "Momentary" << 0;
    // "Disabled" has no counterpart in the one-door list, so door 1 falls back to "Momentary" and
    // returns as index 0.
    QTest::newRow("OP1 Disabled, OP2 Toggle") << 7 << "Momentary" << 0;
    QTest::newRow("OP1 Toggle, OP2 Toggle") << 1 << "Toggle" << 1;
    // An empty selection must stay empty both ways and not turn into the first entry.
    QTest::newRow("nothing selected") << -1 << "" << -1;
}

void tst_SettingsPanel::defaultCodeModeFollowsTheType()
{
    QFETCH(int, twoDoorMode);
    QFETCH(QString, oneDoor);
    QFETCH(int, backToTwoDoor);
    QComboBox *mode = main->Settings->DefaultCodeMode;
    // The two-door type has to come first: the starting list has only two entries, so most of the
    // indices in the table would not exist.
    userPicks(main->DecoderType, 1);
    QCOMPARE(mode->count(), 8);
    // The list grows to the left with its right edge fixed: 166 + 184 = 253 + 97 = 350. List and
    // label both move by 87 pixels, 253 to 166 and 206 to 119.
    QCOMPARE(mode->geometry(), QRect(166, 20, 184, 21));
    QCOMPARE(main->Settings->Memory90Label->x(), 119);
    mode->setCurrentIndex(twoDoorMode);

    userPicks(main->DecoderType, 0);
    QCOMPARE(entries(mode), QStringList({"Momentary", "Toggle"}));
    QCOMPARE(mode->currentText(), oneDoor);
    QCOMPARE(mode->geometry(), QRect(253, 20, 97, 21));

    userPicks(main->DecoderType, 1);
    QCOMPARE(mode->count(), 8);
    QCOMPARE(mode->currentIndex(), backToTwoDoor);
}

void tst_SettingsPanel::egressFollowsCompatibility()
{
    SettingsPanel &s = *main->Settings;
    userPicks(main->DecoderType, 1);
    // The two doors get different choices, so a conversion that mixed them up or treated both
    // alike would show.
    s.OP[0].Egress->setCurrentIndex(3); // NC Edge
    s.OP[1].Egress->setCurrentIndex(2); // NO Edge
    userPicks(s.Series2Compatibility, 1);
    // With two entries left, only normally open or closed is kept: "NC Edge" becomes "Normally
    // Closed".
    QCOMPARE(s.OP[0].Egress->currentText(), QStringLiteral("Normally Closed"));
    QCOMPARE(s.OP[1].Egress->currentText(), QStringLiteral("Normally Open"));
    userPicks(s.Series2Compatibility, 0);
    // Going back gives the level variant, since the edge choice was lost in the shorter list: NC
    // Edge, Normally Closed, NC Level.
    QCOMPARE(s.OP[0].Egress->currentText(), QStringLiteral("NC Level"));
    QCOMPARE(s.OP[1].Egress->currentText(), QStringLiteral("NO Level"));
    // A list without a selection must still have none after its entries are exchanged.
    s.OP[0].Egress->setCurrentIndex(-1);
    userPicks(main->DecoderSeries, 1);
    QCOMPARE(s.OP[0].Egress->currentIndex(), -1);
}

void tst_SettingsPanel::revisionLabel()
{
    QLabel *rev = main->DecoderRevisionLabel;
    // What identification does: writes the letter, selects series 3, runs the rule itself.
    rev->setText(QStringLiteral("'a'"));
    // Index 2 is series 3 and was already selected, so the rule runs with type and series
    // unchanged and must leave the letter alone.
    main->DecoderSeries->setCurrentIndex(2);
    main->Settings->DecoderTypeSeriesChange(main->DecoderType);
    QCOMPARE(rev->text(), QStringLiteral("'a'"));
    QVERIFY(!rev->isHidden());
    // The user picking another type or the compatibility keeps it too.
    userPicks(main->DecoderType, 1);
    userPicks(main->Settings->Series2Compatibility, 1);
    QCOMPARE(rev->text(), QStringLiteral("'a'"));
    // Series 2 hides it; the user then picking series 3 shows it empty.
    userPicks(main->DecoderSeries, 1);
    QVERIFY(rev->isHidden());
    userPicks(main->DecoderSeries, 2);
    QVERIFY(!rev->isHidden());
    QVERIFY(rev->text().isEmpty());
}

void tst_SettingsPanel::timeFieldKeys_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");   // text set by the program first
    // A caret of 9 lies past the end of every start text and stands for the end, while 0 and 1 are
    // real positions.
    QTest::addColumn<int>("caret"); // -1: whole text selected
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::newRow("ELC selected, 0") << "OP1ELCTime" << "10" << -1 << "0" << "1" << 1;
    // Typed key by key: 3 replaces the selected 10, the next key makes 30, and the last would make
    // 300, which is clamped to 255.
    QTest::newRow("ELC selected, 3 0 0") << "OP1ELCTime" << "10" << -1 << "300" << "255" << 255;
    // The arrow keys wrap at both ends of the range, here from 255 to 1; typed values are clamped
    // instead.
    QTest::newRow("ELC Up at 255") << "OP1ELCTime" << "255" << 9 << "U" << "1" << 1;
    QTest::newRow("ELC Down at 1") << "OP1ELCTime" << "1" << 9 << "D" << "255" << 255;
    QTest::newRow("ELC Up Up") << "OP2ELCTime" << "10" << 9 << "UU" << "12" << 12;
    // On an empty field the first Up brings up the minimum itself and does not add to it.
    QTest::newRow("ELC empty, Up shows the minimum") << "OP1ELCTime" << "" << 9 << "U" << "1" << 1;
    // The text may stay empty while the field has focus. The position is then the minimum, 1, and
    // not the former 10.
    QTest::newRow("ELC emptied by Backspace") << "OP1ELCTime" << "10" << -1 << "B" << "" << 1;
    QTest::newRow("ELC letters refused") << "OP1ELCTime" << "10" << -1 << "a-" << "10" << 10;
    QTest::newRow("ELC appended at the caret") << "OP1ELCTime" << "10" << 9 << "5" << "105" << 105;
    QTest::newRow("ELC typed mid-text, caret to the end") << "OP1ELCTime" << "10" << 1 << "5" << "150" << 150;
    // The digit is refused rather than clamped: 1059 cut to the range would have shown 255.
    QTest::newRow("ELC no fourth digit") << "OP1ELCTime" << "105" << 9 << "9" << "105" << 105;
    QTest::newRow("DOTL Down at 0") << "OP1DOTLTime" << "0" << 9 << "D" << "9999" << 9999;
    QTest::newRow("DOTL Up at 9999") << "OP2DOTLTime" << "9999" << 9 << "U" << "0" << 0;
    QTest::newRow("DOTL selected, 0 0 7") << "OP1DOTLTime" << "60" << -1 << "007" << "7" << 7;
    QTest::newRow("DOTL empty, Up") << "OP1DOTLTime" << "" << 9 << "U" << "0" << 0;
    QTest::newRow("two codes selected, 2 5 6") << "OP1TwoCodesTime" << "60" << -1 << "256" << "255" << 255;
    QTest::newRow("two codes Down at 1") << "OP2TwoCodesTime" << "1" << 9 << "D" << "255" << 255;
    // An emptied field takes exactly the digits typed, then the usual clamping.
    QTest::newRow("ELC select all, Backspace, 5") << "OP1ELCTime" << "10" << -1 << "B5" << "5" << 5;
    // The caret starts at 0, where Backspace has nothing to delete, so End comes first. The third
    // Backspace meets an empty field and must do no harm.
    QTest::newRow("ELC End, Backspace x3, 2 0 0") << "OP1ELCTime" << "10" << 0 << "EBBB200" << "200" << 200;
    QTest::newRow("ELC emptied, 0 clamps to 1") << "OP1ELCTime" << "10" << -1 << "B0" << "1" << 1;
    QTest::newRow("ELC emptied, 4 0 0 clamps") << "OP1ELCTime" << "10" << -1 << "B400" << "255" << 255;
    // The empty field counts as 1, so one step down wraps to 255.
    QTest::newRow("ELC emptied, Down wraps from the minimum") << "OP1ELCTime" << "10" << -1 << "BD" << "255" << 255;
    QTest::newRow("ELC emptied, Up shows the minimum") << "OP1ELCTime" << "10" << -1 << "BU" << "1" << 1;
    QTest::newRow("DOTL emptied, 5") << "OP1DOTLTime" << "60" << -1 << "B5" << "5" << 5;
    // The range of the DOTL fields starts at 0, so a typed 0 stands, where the ELC field would
    // turn it into 1.
    QTest::newRow("DOTL emptied, 0 stays 0") << "OP1DOTLTime" << "60" << -1 << "B0" << "0" << 0;
    QTest::newRow("DOTL emptied, 0 0 7") << "OP1DOTLTime" << "60" << -1 << "B007" << "7" << 7;
    QTest::newRow("DOTL End, Backspace x2, 1 2 3 4") << "OP1DOTLTime" << "60" << 0 << "EBB1234" << "1234" << 1234;
    QTest::newRow("two codes emptied, 9") << "OP1TwoCodesTime" << "60" << -1 << "B9" << "9" << 9;
}

void tst_SettingsPanel::timeFieldKeys()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, position);
    TimeEdit *e = edit(field);
    QVERIFY(e);
    // Setting the text from the program is the starting point; caret and selection come after it,
    // since setText() resets both.
    e->setText(start);
    if (caret < 0)
        e->selectAll();
    else
        e->setCursorPosition(caret);
    type(e, keys);
    QCOMPARE(e->text(), text);
    // Edit and spinner each report a position, and both must agree even where the text is empty.
    QCOMPARE(e->Position(), position);
    QCOMPARE(e->Associate()->Position(), position);
    // After the last key the caret is at the end, also when a digit was typed in the middle of the
    // text.
    QCOMPARE(e->cursorPosition(), e->text().size());
    // The selection after the last key, as the undo of a refused change would restore it.
    QCOMPARE(EditState.SelStart, e->hasSelectedText() ? e->selectionStart() : e->cursorPosition());
    // EditState is shared by the whole program, and this shows that the last key in this field
    // updated it.
    QCOMPARE(EditState.SelLength, e->selectedText().size());
}

void tst_SettingsPanel::spinnerClicks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("clicks"); // U up arrow, D down arrow
    QTest::addColumn<QString>("text");
    QTest::newRow("ELC up at 255") << "OP1ELCTime" << "255" << "U" << "1";
    QTest::newRow("ELC down at 1") << "OP1ELCTime" << "1" << "D" << "255";
    QTest::newRow("ELC up up down") << "OP1ELCTime" << "10" << "UUD" << "11";
    QTest::newRow("DOTL down at 0") << "OP1DOTLTime" << "0" << "D" << "9999";
    // A thousands separator would also make toInt() in the test return 0 instead of 1000.
    QTest::newRow("DOTL up, 1000 without separator") << "OP1DOTLTime" << "999" << "U" << "1000";
    // This differs from the Up key: a click on an empty field counts from the minimum, 1, and
    // shows 2, where the key shows 1.
    QTest::newRow("empty field steps from the minimum") << "OP1TwoCodesTime" << "" << "U" << "2";
}

void tst_SettingsPanel::spinnerClicks()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(QString, clicks);
    QFETCH(QString, text);
    TimeEdit *e = edit(field);
    e->setText(start);
    for (QChar c : clicks)
        QTest::mouseClick(c == 'U' ? e->Associate()->UpButton() : e->Associate()->DownButton(),
                          Qt::LeftButton);
    QCOMPARE(e->text(), text);
    QCOMPARE(e->Position(), text.toInt());
}

void tst_SettingsPanel::emptyTimeFieldLeft()
{
    main->show();
    // Focus events arrive only in an active window, so the test waits for that before it moves the
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    TimeEdit *e = edit("OP1ELCTime");
    e->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(e->hasFocus());
    // Focus by Tab has selected the whole text, so 25 replaces the 10. Appended digits would have
    // ended at the limit of 255.
    type(e, "25");
    e->selectAll();
    type(e, "B");
    QCOMPARE(e->text(), QString());

    // Has to be in place before the focus moves, because the move is what raises the message.
    ErrorBoxWatcher watcher;
    // Clicking another control: the message dialog says why, the field shows its last value
    // again and keeps the focus, and that value is the one every reader sees.
    main->Settings->OP[0].DoorInput->setFocus(Qt::MouseFocusReason);
    // The empty pair of quotes in the message is the refused text. The comparison waits, as the
    // dialog need not appear within the setFocus() call.
    QTRY_COMPARE(watcher.texts, QStringList{"'' is not a valid integer value"});
    QCOMPARE(watcher.titles.first(), main->windowTitle());
    // focusWidget() names the window's focus child even while the window is inactive, which it may
    // be just after the dialog. hasFocus() is checked only after the window is active again.
    QTRY_COMPARE(main->focusWidget(), e);
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    QTRY_VERIFY(e->hasFocus());
    QCOMPARE(e->text(), QStringLiteral("25"));
    QCOMPARE(e->Position(), 25);
    QCOMPARE(main->Settings->Read().OP[0].ELCTime, 25);

    // The restored text is selected: a value typed now replaces it and leaves quietly.
    type(e, "27");
    main->Settings->OP[0].DoorInput->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(main->Settings->OP[0].DoorInput->hasFocus());
    // Still the one message from before, so leaving with 27 raised no second one.
    QCOMPARE(watcher.texts.size(), 1);
    QCOMPARE(e->Position(), 27);
}

void tst_SettingsPanel::menuHeadingCommitsTimeField()
{
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    TimeEdit *e = edit("OP1DOTLTime");
    e->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(e->hasFocus());
    type(e, "1234");
    QCOMPARE(e->text(), QStringLiteral("1234"));
    // Put the spinner out of step, so only the exit handler can bring it back.
    e->Associate()->SetPosition(3);
    main->FileMenu->popup(main->mapToGlobal(QPoint(0, 0)));
    // Compared at once, without waiting: the value has to be committed by the time popup()
    // returns.
    QCOMPARE(e->Associate()->Position(), 1234);
    // Closes the menu so that the field can take the focus again for the second half.
    main->FileMenu->hide();

    // An empty field committed as a menu opens is refused: the message is shown, the menu
    // closes, and the field has its last value back.
    e->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(e->hasFocus());
    // Empties the field from the program; the last good value to come back is 1234.
    e->clear();
    ErrorBoxWatcher watcher;
    main->FileMenu->popup(main->mapToGlobal(QPoint(0, 0)));
    QTRY_COMPARE(watcher.texts, QStringList{"'' is not a valid integer value"});
    QTRY_VERIFY(!main->FileMenu->isVisible());
    QCOMPARE(e->text(), QStringLiteral("1234"));
    QCOMPARE(e->Associate()->Position(), 1234);
}

// A heading clicked while the field is empty: the menu stays shut and the message is shown;
// the field then holds its last value again, so the next click on a heading opens its menu.
void tst_SettingsPanel::refusedHeadingClickLeavesTheMenuBarWorking()
{
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    TimeEdit *e = edit("OP1ELCTime");
    e->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(e->hasFocus());
    // One Backspace is enough, because focus by Tab has selected the whole text.
    type(e, "B");
    QCOMPARE(e->text(), QString());
    QMenuBar *bar = main->menuBar();
    // The centres of the two headings are points inside the menu bar, as mouseClick() expects them
    // relative to the widget it clicks.
    const QPoint file = bar->actionGeometry(main->FileMenu->menuAction()).center();
    const QPoint codes = bar->actionGeometry(main->CodesMenu->menuAction()).center();
    {
        // Lives in its own block, so the responder is gone before the second click, for which no
        // message is expected.
        ErrorBoxWatcher watcher;
        QTest::mouseClick(bar, Qt::LeftButton, {}, file);
        QTRY_COMPARE(watcher.texts, QStringList{"'' is not a valid integer value"});
        QVERIFY(!main->FileMenu->isVisible());
        QCOMPARE(e->text(), QStringLiteral("10"));
    }
    // The dialog may have taken the activation, and the field gets the focus back only in an
    // active window.
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    QTRY_VERIFY(e->hasFocus());
    QTest::mouseClick(bar, Qt::LeftButton, {}, codes);
    QTRY_VERIFY(main->CodesMenu->isVisible());
    // The second click commits the restored 10, so the spinner agrees with the text.
    QCOMPARE(e->Associate()->Position(), 10);
    main->CodesMenu->hide();
}

void tst_SettingsPanel::writeAndRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    // Differs from the value written where that is outside the list or the range.
    QTest::addColumn<int>("read"); // what the window shows afterwards
    QTest::newRow("egress NC Edge") << "OP1Egress" << 3 << 3;
    // Four entries have the indices 0 to 3, so 4 selects nothing and reads back as -1. Lists drop
    // a bad value, while time fields clamp it.
    QTest::newRow("egress beyond the list") << "OP2Egress" << 4 << -1;
    QTest::newRow("egress none") << "OP1Egress" << -1 << -1;
    QTest::newRow("relock beyond the list") << "OP1AutoRelock" << 2 << -1;
    QTest::newRow("two codes mode 3") << "OP2TwoCodesMode" << 3 << 3;
    // Index 7 exists only because the record written has the two-door type, which gives this list
    // eight entries.
    QTest::newRow("default mode 7") << "DefaultCodeMode" << 7 << 7;
    QTest::newRow("default mode beyond") << "DefaultCodeMode" << 8 << -1;
    QTest::newRow("DTA 2") << "DTAInputtoDoorControl" << 2 << 2;
    QTest::newRow("ELC 0 clamped") << "OP1ELCTime" << 0 << 1;
    QTest::newRow("ELC 1000 clamped") << "OP2ELCTime" << 1000 << 255;
    QTest::newRow("DOTL 0") << "OP1DOTLTime" << 0 << 0;
    QTest::newRow("DOTL 12345 clamped") << "OP2DOTLTime" << 12345 << 9999;
    QTest::newRow("two codes time -3 clamped") << "OP1TwoCodesTime" << -3 << 1;
    QTest::newRow("two codes time 200") << "OP2TwoCodesTime" << 200 << 200;
}

void tst_SettingsPanel::writeAndRead()
{
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(int, read);

    // A two-door series-3 record, every field off its default.
    DecoderSettings s;
    // Type and series decide how many entries the lists have. This pair gives four egress entries
    // and eight default modes, on which the rows above depend.
    s.DecoderType = 1;
    s.DecoderSeries = 2;
    s.DefaultCodeMode = 4;
    s.MomentaryCodesCancelToggle = 1;
    s.DTAInputtoDoorControl = 1;
    s.ManagementCode = "12*#5";
    for (int d = 0; d < 2; ++d) {
        // Four values differ between the doors: 2 and 3, 30 and 31, 120 and 121, 5 and 6. Writing
        // one door's values to the other would therefore show.
        s.OP[d] = {0, 2 + d, 1, 30 + d, 1, 120 + d, 0, 1, 2, 5 + d};
    }
    // Gives a reference to the tested field in whichever record is passed, so the same lookup
    // serves for writing, expecting and reading. "OP2ELCTime" becomes door index 1 and "ELCTime".
    auto ref = [&](DecoderSettings &x) -> int & {
        const int d = field.startsWith("OP2") ? 1 : 0;
        const QString f = field.startsWith("OP") ? field.mid(3) : field;
        DoorSettings &o = x.OP[d];
        if (f == "Egress") return o.Egress;
        if (f == "AutoRelock") return o.AutoRelock;
        if (f == "TwoCodesMode") return o.TwoCodesMode;
        if (f == "ELCTime") return o.ELCTime;
        if (f == "DOTLTime") return o.DOTLTime;
        if (f == "TwoCodesTime") return o.TwoCodesTime;
        if (f == "DefaultCodeMode") return x.DefaultCodeMode;
        // Every name not listed above ends up here, so a row for a new field also needs a line of
        // its own in this lambda.
        return x.DTAInputtoDoorControl;
    };
    ref(s) = value;
    main->Settings->Write(s);

    // A copy of the full record with just one field adjusted, so the comparison also proves that a
    // value out of range leaves its neighbours alone.
    DecoderSettings expected = s;
    ref(expected) = read;
    const DecoderSettings got = main->Settings->Read();
    // ref() takes a record it could change, hence the cast; here the field is only read.
    QCOMPARE(ref(const_cast<DecoderSettings &>(got)), read);
    QVERIFY(got == expected);
    // Write() must apply the type and series rule itself, as no list reports a user's choice here:
    // two doors and series 3 give 800 codes.
    QCOMPARE(main->Users.ActiveUserCount, 800);
    QCOMPARE(main->ManagementCode->text(), QStringLiteral("12*#5"));
}

int main(int argc, char **argv)
{
    // Sends QStandardPaths to separate test locations, so a run leaves the user's own files alone.
    // It comes first, so that paths asked for while the application object is built are covered
    // too.
    QStandardPaths::setTestModeEnabled(true);
    Application app(argc, argv); // its notify() reports exceptions escaping a handler
    // The test object is declared after the application and so destroyed before it. Its windows
    // are widgets and need a living application object.
    tst_SettingsPanel t;
    // The result is nonzero if a test failed, which tells the calling build or script.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settingspanel.moc"
