// The code grid and its fields in a real main window, driven by key, mouse and focus events.
#include <QtTest>

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <memory>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/CodeGrid.h"

using namespace qel;

namespace {

// One message box as the responder saw it.
struct Message {
    QString title, text;
};

// Finds an arrow, page area or thumb in the bar's own coordinates. The option is filled by hand
// because the bar's own method for it is protected. The thumb and page areas move with the value,
// so ask only after the bar has been positioned.
QRect barPart(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

// The code stored in the table, which can differ from the text still being typed in the row.
QString code(const MainWindow &w, int user)
{
    return QString::fromStdString(w.Users[user].code);
}

} // namespace

// Throughout these tests the bar's value P is the user shown in row 0, so row r stands for user P
// + r. Most of them type into a row without leaving it, then scroll, press a key or move the
// focus, and check three things: which user is shown where, where the focus went, and whether the
// code was stored.
class TestCodeGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedListShowsEveryModeWhole();
    void refreshShowsWindow_data();
    void refreshShowsWindow();
    void smallTableBottom();
    void barClicksCarryFocus_data();
    void barClicksCarryFocus();
    void draggedThumbKeepsUncommittedCode();
    void duplicateUnderHeldMouse_data();
    void duplicateUnderHeldMouse();
    void keyboardTravel_data();
    void keyboardTravel();
    void tabOutOfBothEnds();
    void tabOutWithGetButtonDisabled();
    void menuHeadingCommits();
    void travelButtonsOnlyInGroup();
    void leavingCodeField_data();
    void leavingCodeField();
    void managementCodeExit_data();
    void managementCodeExit();
    void keyFilter();
    void pasteRefused_data();
    void pasteRefused();
    void managementCodeBytesFollowText();
    void managementCodeOutsideGridTravel();
    void outputListStoresMode();

private:
    QLineEdit *edit(int row) const { return grid_->CodeEdits[row]; }
    QScrollBar *bar() const { return grid_->CodesScrollBar; }
    int maximum() const { return bar()->maximum(); }
    int rowOf(QWidget *w) const { return grid_->CodeRow(w); }
    void focusOn(int r);
    void typeInto(QWidget *w, const QString &text);
    void collectMessages();
    void reactivate();

    // A new window for each test and data row, so neither table nor focus carries over.
    std::unique_ptr<MainWindow> w_;
    // Belongs to the window in w_ and is valid only between init and cleanup.
    CodeGrid *grid_ = nullptr;
    QList<Message> messages_;
};

void TestCodeGrid::initTestCase()
{
    // Sends the standard paths to test locations, so a run does not touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestCodeGrid::init()
{
    messages_.clear();
    w_ = std::make_unique<MainWindow>();
    grid_ = w_->Grid;
    w_->show();
    w_->activateWindow();
    // Focus events reach only an active window, and nearly all the tests depend on them.
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    collectMessages();
}

void TestCodeGrid::cleanup()
{
    // The responder appends to messages_, so it is removed before the window is taken down.
    SetMessageDialogResponder({});
    w_.reset();
}

// The lists' popups are built when first opened; opened, each is wide enough for the widest
// mode in the list's own (possibly tightened) font, and the closed lists show it whole.
void TestCodeGrid::openedListShowsEveryModeWhole()
{
    // One list from each output column, in the first and the last row.
    for (QComboBox *list : {grid_->OP1Users[0], grid_->OP2Users[14]}) {
        int widest = 0;
        for (int i = 0; i < list->count(); ++i)
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
        QVERIFY(widest > 0);
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.rect = list->rect();
        // The width the style leaves for the text, less a margin of 2 pixels. A mode wider than
        // that has to appear in the tooltip.
        const int room = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width() - 2;
        for (int i = 0; i < list->count(); ++i) { // shown whole, else whole in the tooltip
            list->setCurrentIndex(i);
            QVERIFY2(list->fontMetrics().horizontalAdvance(list->itemText(i)) <= room ||
                         list->toolTip() == list->itemText(i),
                     qPrintable(list->itemText(i)));
        }
        list->setCurrentIndex(0);
        list->showPopup();
        QVERIFY(list->view()->isVisible());
        // The popup's minimum is set when it opens: with a widest mode of 60 pixels it would be
        // 76.
        QCOMPARE(list->view()->minimumWidth(), widest + 16);
        QVERIFY(list->view()->width() >= widest + 16);
        list->hidePopup();
    }
}

void TestCodeGrid::collectMessages()
{
    SetMessageDialogResponder([this](TMessageForm &f) {
        messages_.append({f.windowTitle(), f.memo()->text()});
        // Presses the first button, so each message is closed as soon as it is recorded.
        f.button(1)->click();
    });
}

// The offscreen platform gives the activation back to no window when a dialog closes; a
// desktop gives it to the main window, whose focus then returns to its focus child.
void TestCodeGrid::reactivate()
{
    // Does nothing where the platform has already given the activation back.
    if (!w_->isActiveWindow()) {
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }
}

void TestCodeGrid::focusOn(int r)
{
    // A real click near the left edge, at mid height. It says nothing about the selection, so
    // tests that want to replace the text select it afterwards.
    QTest::mouseClick(edit(r), Qt::LeftButton, {}, QPoint(5, edit(r)->height() / 2));
    QCOMPARE(QApplication::focusWidget(), edit(r));
}

void TestCodeGrid::typeInto(QWidget *w, const QString &text)
{
    // Typed at the caret or over the selection, whichever the field has; the focus is not changed
    // here.
    QTest::keyClicks(w, text);
}

void TestCodeGrid::refreshShowsWindow_data()
{
    QTest::addColumn<int>("P");
    QTest::newRow("top") << 0;
    QTest::newRow("middle") << 100;
    // Data functions run before init, when there is no window to ask, so the test replaces the -1
    // itself.
    QTest::newRow("bottom") << -1; // the bar's maximum
}

void TestCodeGrid::refreshShowsWindow()
{
    QFETCH(int, P);
    if (P < 0)
        P = maximum();
    // User 104, for instance, gets code 1104 with modes 2 and 0. Neighbouring users differ in all
    // three values, so a row that is off by one cannot pass.
    for (int u = 0; u < 400; ++u) {
        w_->Users[u].code = std::to_string(1000 + u);
        w_->Users[u].output1 = u % 3;
        w_->Users[u].output2 = (u + 1) % 3;
    }
    bar()->setValue(P);
    // Called explicitly because setting the bar to the value it already has, as in the top row,
    // emits no signal.
    grid_->CodesScrollBarChange();
    for (int r = 0; r < 15; ++r) {
        const int u = P + r;
        // Padded to three digits, so user 7 reads 007.
        const QString n = QString::number(u).rightJustified(3, u'0');
        QCOMPARE(grid_->UserLabels[r]->text(), "User " + n);
        QCOMPARE(edit(r)->text(), code(*w_, u));
        // The tag is the number of the user now shown in the row, not the row itself, and has to
        // follow the window.
        QCOMPARE(edit(r)->property(TagProperty).toInt(), u);
        QCOMPARE(edit(r)->statusTip(), "Code for User " + n);
        QCOMPARE(grid_->OP1Users[r]->currentIndex(), int(w_->Users[u].output1));
        QCOMPARE(grid_->OP1Users[r]->property(TagProperty).toInt(), u);
        QCOMPARE(grid_->OP1Users[r]->statusTip(), "Output 1 mode for User " + n);
        QCOMPARE(grid_->OP2Users[r]->currentIndex(), int(w_->Users[u].output2));
        QCOMPARE(grid_->OP2Users[r]->property(TagProperty).toInt(), u);
        QCOMPARE(grid_->OP2Users[r]->statusTip(), "Output 2 mode for User " + n);
    }
}

void TestCodeGrid::smallTableBottom()
{
    // What the type rule does for a 400-user decoder.
    w_->Users.ActiveUserCount = 400;
    // 400 users less 15 rows gives 385, the last position at which every row has a user. The value
    // 1000 is held to it, and row 14 then shows user 385 + 14 = 399.
    bar()->setMaximum(400 - 15);
    bar()->setValue(1000);
    QCOMPARE(bar()->value(), 385);
    QCOMPARE(grid_->UserLabels[14]->text(), QStringLiteral("User 399"));
}

// A code typed into a row, then a click on a part of the bar.
void TestCodeGrid::barClicksCarryFocus_data()
{
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("newP");
    QTest::addColumn<int>("focusRow");
    QTest::addColumn<bool>("whole"); // the focused text wholly selected, else the caret kept

    const int subLine = QStyle::SC_ScrollBarSubLine, addLine = QStyle::SC_ScrollBarAddLine;
    const int subPage = QStyle::SC_ScrollBarSubPage, addPage = QStyle::SC_ScrollBarAddPage;
    // User 103 is in row 3. With the window one user higher he is in row 4, and the focus goes
    // with him, the caret staying where it was.
    QTest::newRow("up arrow follows the user") << 100 << 3 << "4567" << subLine << 99 << 4 << false;
    QTest::newRow("up arrow carries invalid code") << 100 << 3 << "45" << subLine << 99 << 4 << false;
    // One step up would push user 114 off the bottom of the grid. With an invalid code he may not
    // go out of sight, so the bar does not move.
    QTest::newRow("up arrow refused in row 14") << 100 << 14 << "45" << subLine << 100 << 14 << true;
    QTest::newRow("down arrow refused in row 0") << 100 << 0 << "45" << addLine << 100 << 0 << true;
    // User 106 is still visible at 101, in row 5, so the invalid code does not stop the step.
    QTest::newRow("down arrow follows the user") << 100 << 6 << "45" << addLine << 101 << 5 << false;
    // A whole page would go to 85, where user 105 is out of view. The move stops at 91, the
    // farthest position that still shows him: 91 + 14 = 105.
    QTest::newRow("page back keeps invalid code") << 100 << 5 << "12" << subPage << 91 << 14 << true;
    // Fewer than 15 users remain above, so the window stops at 0 and user 8 is simply in row 8.
    QTest::newRow("page back near top") << 3 << 5 << "12" << subPage << 0 << 8 << true;
    // The same limit in the other direction: at 105 the user has reached row 0, and 115 would lose
    // him.
    QTest::newRow("page forward keeps invalid code") << 100 << 5 << "12" << addPage << 105 << 0 << true;
    // A valid code is stored and frees the bar to go the whole 15. The focus stays in row 5, now
    // user 120.
    QTest::newRow("page forward valid moves a page") << 100 << 5 << "4567" << addPage << 115 << 5 << true;
}

void TestCodeGrid::barClicksCarryFocus()
{
    QFETCH(int, P);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(int, part);
    QFETCH(int, newP);
    QFETCH(int, focusRow);
    QFETCH(bool, whole);

    // Six digits each, so none of the typed codes is a duplicate and no message can interfere.
    for (int u = 0; u < 200; ++u)
        w_->Users[u].code = std::to_string(100000 + u);
    bar()->setValue(P);
    focusOn(row);
    const int user = P + row;
    const QString before = code(*w_, user);
    edit(row)->selectAll();
    typeInto(edit(row), typed);
    // The typed codes in this table are all digits, so length alone decides: three characters or
    // more are valid.
    const bool valid = typed.size() >= 3;

    const QRect r = barPart(bar(), QStyle::SubControl(part));
    // With the bar at 3 the area above the thumb can be less than 2 pixels high.
    if (r.height() >= 2) {
        QTest::mouseClick(bar(), Qt::LeftButton, {}, r.center());
    } else {
        // Near an end the page area is too thin to hit; the bar's own action is the same.
        QCOMPARE(part, int(QStyle::SC_ScrollBarSubPage));
        bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    }

    QCOMPARE(bar()->value(), newP);
    QWidget *focus = QApplication::focusWidget();
    QCOMPARE(rowOf(focus), focusRow);
    auto *f = static_cast<QLineEdit *>(focus);
    // Two outcomes: either the row with the focus still belongs to the edited user, or his code
    // was committed and he has scrolled away. Only the last data row takes the second way.
    if (newP + focusRow == user) {
        // The focus stayed with the user being edited, and so did the typed text.
        QCOMPARE(f->text(), typed);
        QCOMPARE(f->property(TagProperty).toInt(), user);
    } else {
        // A committed code scrolled away: the row shows its new user.
        QCOMPARE(f->text(), code(*w_, newP + focusRow));
    }
    if (whole)
        QCOMPARE(f->selectedText(), f->text());
    else
        QCOMPARE(f->cursorPosition(), int(typed.size()));
    // A valid code is stored even when its user stays in view, while an invalid one leaves the
    // stored code as it was.
    QCOMPARE(code(*w_, user), valid ? typed : before);
    QVERIFY(messages_.isEmpty());
}

void TestCodeGrid::draggedThumbKeepsUncommittedCode()
{
    w_->Users[105].code = "5555";
    bar()->setValue(100);
    focusOn(5);
    edit(5)->selectAll();
    typeInto(edit(5), QStringLiteral("12"));

    // Found after the bar has been set to 100, since the thumb's place depends on the value.
    const QPoint grab = barPart(bar(), QStyle::SC_ScrollBarSlider).center();
    QMouseEvent press(QEvent::MouseButtonPress, grab, bar()->mapToGlobal(grab), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar(), &press);
    QVERIFY(bar()->isSliderDown());
    // Six small moves, each with the left button reported as held, as in a real drag.
    for (int dy = 10; dy <= 60; dy += 10) {
        const QPoint p = grab + QPoint(0, dy);
        QMouseEvent move(QEvent::MouseMove, p, bar()->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar(), &move);
    }
    // While dragging, the row shows the users passing through it.
    QVERIFY(bar()->value() > 105);
    // The typed 12 is put aside during the drag, and the row shows the stored code of whichever
    // user passes.
    QCOMPARE(edit(5)->text(), code(*w_, bar()->value() + 5));
    const QPoint end = grab + QPoint(0, 60);
    QMouseEvent release(QEvent::MouseButtonRelease, end, bar()->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar(), &release);

    // Released past the user: the window comes back to show it in row 00, with the typed text.
    QCOMPARE(bar()->value(), 105);
    QCOMPARE(QApplication::focusWidget(), edit(0));
    QCOMPARE(edit(0)->text(), QStringLiteral("12"));
    QCOMPARE(edit(0)->selectedText(), QStringLiteral("12"));
    // The text has travelled with the focus, but the table still has the old code.
    QCOMPARE(code(*w_, 105), QStringLiteral("5555"));
}

// A duplicate's message while the mouse button is still down on the bar: one message, and
// the bar does not go on repeating or dragging under it.
void TestCodeGrid::duplicateUnderHeldMouse_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("newP");
    // One step and no more: without the message the held arrow would go on repeating.
    QTest::newRow("up arrow held") << int(QStyle::SC_ScrollBarSubLine) << 99;
    QTest::newRow("thumb dragged") << int(QStyle::SC_ScrollBarSlider) << 100;
}

void TestCodeGrid::duplicateUnderHeldMouse()
{
    QFETCH(int, part);
    QFETCH(int, newP);
    // The code about to be typed for user 105 already belongs to user 12.
    w_->Users[12].code = "12345";
    bar()->setValue(100);
    focusOn(5);
    edit(5)->selectAll();
    typeInto(edit(5), QStringLiteral("12345"));

    const QPoint at = barPart(bar(), QStyle::SubControl(part)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar(), &press);
    // A press on the thumb moves nothing by itself, so a first movement is needed to start the
    // scroll.
    if (part == QStyle::SC_ScrollBarSlider) {
        const QPoint p = at + QPoint(0, 40);
        QMouseEvent move(QEvent::MouseMove, p, bar()->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar(), &move);
    }
    QTest::qWait(800); // past the bar's repeat delay
    reactivate();
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, QStringLiteral("This code already exists as User 012."));
    // The test never sends a release, so the bar must have let go of the mouse by itself.
    QVERIFY(!bar()->isSliderDown());
    // For the thumb this is the starting value: the attempted drag has had no lasting effect.
    QCOMPARE(bar()->value(), newP);
    QCOMPARE(code(*w_, 105), QString());
}

void TestCodeGrid::keyboardTravel_data()
{
    QTest::addColumn<int>("P"); // -1: the maximum, -2: three below it
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<int>("newP");
    QTest::addColumn<int>("focusRow");
    QTest::addColumn<bool>("stored");

    // There is nowhere to go, so the field is not left, and even a valid code remains unstored.
    QTest::newRow("up at the very top") << 0 << 0 << "123" << int(Qt::Key_Up) << false << 0 << 0 << false;
    QTest::newRow("down at the very bottom") << -1 << 14 << "123" << int(Qt::Key_Down) << false << -1 << 14 << false;
    // User 114 is stored, the window moves down by one, and the focus stays in row 14, which now
    // shows user 115.
    QTest::newRow("down from row 14 scrolls") << 100 << 14 << "123" << int(Qt::Key_Down) << false << 101 << 14 << true;
    QTest::newRow("down from row 14 invalid") << 100 << 14 << "12" << int(Qt::Key_Down) << false << 100 << 14 << false;
    QTest::newRow("up from row 0 scrolls") << 100 << 0 << "123" << int(Qt::Key_Up) << false << 99 << 0 << true;
    QTest::newRow("up moves a row") << 100 << 5 << "123" << int(Qt::Key_Up) << false << 100 << 4 << true;
    QTest::newRow("up refused for invalid code") << 100 << 5 << "12" << int(Qt::Key_Up) << false << 100 << 5 << false;
    // A page up from 7 would pass the top. The window stops at 0 and the focus goes to row 0
    // instead of keeping row 6.
    QTest::newRow("page up near top") << 7 << 6 << "123" << int(Qt::Key_PageUp) << false << 0 << 0 << true;
    // A full page of 15 leads to 85, and the focus keeps its row.
    QTest::newRow("page up") << 100 << 6 << "123" << int(Qt::Key_PageUp) << false << 85 << 6 << true;
    // With Ctrl the key goes all the way to the first user.
    QTest::newRow("ctrl page up") << 300 << 6 << "123" << int(Qt::Key_PageUp) << true << 0 << 0 << true;
    // Only three positions are left below, so the window stops at the maximum and the focus goes
    // to the last row.
    QTest::newRow("page down near bottom") << -2 << 3 << "123" << int(Qt::Key_PageDown) << false << -1 << 14 << true;
    QTest::newRow("page down invalid") << 100 << 3 << "1" << int(Qt::Key_PageDown) << false << 100 << 3 << false;
}

void TestCodeGrid::keyboardTravel()
{
    QFETCH(int, P);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, ctrl);
    QFETCH(int, newP);
    QFETCH(int, focusRow);
    QFETCH(bool, stored);
    // Turns the placeholders into positions now that the window exists.
    auto resolve = [this](int p) { return p == -1 ? maximum() : p == -2 ? maximum() - 3 : p; };
    P = resolve(P);
    newP = resolve(newP);

    bar()->setValue(P);
    focusOn(row);
    edit(row)->selectAll();
    typeInto(edit(row), typed);
    QTest::keyClick(edit(row), Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);

    QCOMPARE(bar()->value(), newP);
    QCOMPARE(rowOf(QApplication::focusWidget()), focusRow);
    // Uses the position before the key, since P + row is the user who was edited. The table starts
    // empty, so a code that was not stored reads as an empty string.
    QCOMPARE(code(*w_, P + row), stored ? typed : QString());
    if (typed.size() < 3) // refused: the typed text stays, wholly selected, for the user to fix
        QCOMPARE(edit(row)->selectedText(), typed);
}

void TestCodeGrid::tabOutOfBothEnds()
{
    // Tab from the last control of row 14: its name.
    QLineEdit *last = grid_->NameEdits[14];
    // Away from both ends, so there is a user below the last row to scroll to.
    bar()->setValue(200);
    last->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    QCOMPARE(bar()->value(), 201);
    // The window has moved down by one, so the Tab continues with the code of the next user, 215,
    // in the same row.
    QCOMPARE(QApplication::focusWidget(), edit(14));

    bar()->setValue(maximum());
    w_->GetButton->setEnabled(true); // as with an interface module present
    last->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    // At the last user there is nothing to scroll to, and the Tab leaves the grid for the next
    // control of the window.
    QCOMPARE(bar()->value(), maximum());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w_->GetButton));

    // Shift+Tab from row 00.
    bar()->setValue(10);
    focusOn(0);
    QTest::keyClick(edit(0), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(bar()->value(), 9);
    // Going backwards, the stop before a user's code is the previous user's name. The window has
    // scrolled up, so that is in row 0 again.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid_->NameEdits[0]));

    bar()->setValue(0);
    focusOn(0);
    QTest::keyClick(edit(0), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(bar()->value(), 0);
    // Series 3 with its options shown, as at start.
    auto *s2 = w_->findChild<QWidget *>(QStringLiteral("Series2Compatibility"));
    QVERIFY(s2 && s2->isVisible());
    QCOMPARE(QApplication::focusWidget(), s2);
}

void TestCodeGrid::tabOutWithGetButtonDisabled()
{
    // No interface module: the Get and Send buttons are disabled, and the focus must not stay
    // in the hidden trap after the grid.
    for (QPushButton *b : {w_->GetButton, w_->GetSettingsButton, w_->GetUsersButton,
                           w_->SendButton, w_->SendSettingsButton, w_->SendUsersButton})
        b->setEnabled(false);
    bar()->setValue(maximum());
    grid_->OP1Users[14]->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(grid_->OP1Users[14], Qt::Key_Tab);
    // The second output's list is a stop only when it is enabled; a disabled one is passed over by
    // the first Tab.
    if (grid_->OP2Users[14]->isEnabled())
        QTest::keyClick(grid_->OP2Users[14], Qt::Key_Tab);
    QTest::keyClick(grid_->NameEdits[14], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w_->DecoderType));
    QVERIFY(!grid_->ForwardTabButton->isVisible());
}

void TestCodeGrid::menuHeadingCommits()
{
    w_->Users[9].code = "9999";
    bar()->setValue(0);
    focusOn(9);
    edit(9)->selectAll();
    typeInto(edit(9), QStringLiteral("24"));
    w_->MenuHeadingClick();
    // 24 is too short, so the stored code stays and the focus is still in the field.
    QCOMPARE(code(*w_, 9), QStringLiteral("9999")); // refused under the code rule
    QCOMPARE(QApplication::focusWidget(), edit(9));
    // The refused text was not selected, so these digits are added behind it and complete 2468.
    // Had it been selected, they would have replaced it and been too short again.
    typeInto(edit(9), QStringLiteral("68"));
    w_->MenuHeadingClick();
    QCOMPARE(code(*w_, 9), QStringLiteral("2468"));

    QComboBox *list = grid_->OP1Users[9];
    list->setFocus(Qt::MouseFocusReason);
    // Setting the index does not store the mode; the menu heading does, as leaving the list would.
    list->setCurrentIndex(1); // as a selection that has not been left yet
    w_->MenuHeadingClick();
    QCOMPARE(int(w_->Users[9].output1), 1);
}

void TestCodeGrid::travelButtonsOnlyInGroup()
{
    QVERIFY(!grid_->BackwardTabButton->isVisible());
    QVERIFY(!grid_->ForwardTabButton->isVisible());
    // They catch the focus at either end of the grid and are kept to a single pixel.
    QCOMPARE(grid_->BackwardTabButton->size(), QSize(1, 1));
    focusOn(3);
    // They appear once the focus enters the grid and go when it leaves, so a Tab elsewhere in the
    // window cannot land on them.
    QVERIFY(grid_->BackwardTabButton->isVisible());
    QVERIFY(grid_->ForwardTabButton->isVisible());
    QTest::mouseClick(w_->ManagementCode, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w_->ManagementCode));
    QVERIFY(!grid_->BackwardTabButton->isVisible());
    QVERIFY(!grid_->ForwardTabButton->isVisible());
    // The bar never takes the focus.
    QCOMPARE(bar()->focusPolicy(), Qt::NoFocus);
}

void TestCodeGrid::leavingCodeField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("focusKept");
    QTest::newRow("new code") << "2468" << "" << true << false;
    // An empty code is valid and means that the user has none, so the old 9999 is erased.
    QTest::newRow("erased") << "" << "" << true << false;
    QTest::newRow("two characters") << "24" << "" << false << true;
    QTest::newRow("leading star") << "*246" << "" << false << true;
    QTest::newRow("management code") << "4321" << "This code already exists as the Management Code."
                                     << false << true;
    // Two users hold the code, and the message names the lower number.
    QTest::newRow("held by users 12 and 40") << "12345" << "This code already exists as User 012."
                                             << false << true;
    QTest::newRow("held by user 7") << "777" << "This code already exists as User 007." << false
                                    << true;
    // User 650 is beyond the 600 active ones, so his code does not count as taken.
    QTest::newRow("held only above the active users") << "888" << "" << true << false;
}

void TestCodeGrid::leavingCodeField()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(bool, stored);
    QFETCH(bool, focusKept);
    w_->Users[7].code = "777";
    w_->Users[12].code = "12345";
    w_->Users[40].code = "12345";
    w_->Users[3].code = "9999";
    w_->Users.ActiveUserCount = 600;
    w_->Users[650].code = "888";
    w_->ManagementCode->setText(QStringLiteral("4321"));
    // Shows the codes just written. The bar is at 0, so row 3 is user 3.
    grid_->CodesScrollBarChange();

    focusOn(3);
    edit(3)->selectAll();
    // Empties the field first, which is all the editing that the erased row needs.
    QTest::keyClick(edit(3), Qt::Key_Backspace);
    typeInto(edit(3), typed);
    QTest::keyClick(edit(3), Qt::Key_Tab);

    if (message.isEmpty()) {
        QVERIFY(messages_.isEmpty());
    } else {
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].title, QStringLiteral("Code Error"));
        QCOMPARE(messages_[0].text, message);
    }
    // A refused code leaves the user's previous 9999 in the table.
    QCOMPARE(code(*w_, 3), stored ? typed : QStringLiteral("9999"));
    // The message box may have cost the main window its activation, and the focus can be judged
    // only with it.
    reactivate();
    // One comparison covers both directions: a refused code must keep the focus and an accepted
    // one must give it up.
    QCOMPARE(QApplication::focusWidget() == edit(3), focusKept);
    if (focusKept)
        QCOMPARE(edit(3)->text(), typed);
    else
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid_->OP1Users[3]));
}

void TestCodeGrid::managementCodeExit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusKept");
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("free code") << "2468" << "" << false;
    QTest::newRow("too short") << "24" << "" << true;
    QTest::newRow("active user's code") << "12345" << "This code already exists as User 012."
                                        << true;
    // As in the grid, only active users are searched for a duplicate.
    QTest::newRow("code above the active users") << "888" << "" << false;
}

void TestCodeGrid::managementCodeExit()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(bool, focusKept);
    w_->Users.ActiveUserCount = 600;
    w_->Users[12].code = "12345";
    w_->Users[650].code = "888";
    QTest::mouseClick(w_->ManagementCode, Qt::LeftButton);
    typeInto(w_->ManagementCode, typed);
    // The click asks for the focus in row 0, and an invalid code has to win against it.
    QTest::mouseClick(edit(0), Qt::LeftButton); // leave it with the mouse
    reactivate();
    QCOMPARE(QApplication::focusWidget() == w_->ManagementCode, focusKept);
    QCOMPARE(messages_.isEmpty(), message.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(messages_[0].title, QStringLiteral("Code Error"));
        QCOMPARE(messages_[0].text, message);
    }
    // The field keeps what was typed, so a refused code can be corrected.
    QCOMPARE(w_->ManagementCode->text(), typed);
}

void TestCodeGrid::keyFilter()
{
    focusOn(2);
    typeInto(edit(2), QStringLiteral("1a2 -+*Z#9"));
    // Digits, * and # get through; letters, the space and the other signs are dropped one by one,
    // and typing goes on after them.
    QCOMPARE(edit(2)->text(), QStringLiteral("12*#9"));
    QTest::keyClick(edit(2), Qt::Key_Backspace);
    QCOMPARE(edit(2)->text(), QStringLiteral("12*#"));
    QApplication::clipboard()->setText(QStringLiteral("555"));
    // Paste, select all and cut from the keyboard leave the text alone, although the clipboard has
    // a valid 555.
    QTest::keyClick(edit(2), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit(2), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit(2), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit(2)->text(), QStringLiteral("12*#"));
    // The editing keys still work: Home and Delete take away the leading 1.
    QTest::keyClick(edit(2), Qt::Key_Home);
    QTest::keyClick(edit(2), Qt::Key_Delete);
    QCOMPARE(edit(2)->text(), QStringLiteral("2*#"));
}

void TestCodeGrid::pasteRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("management code") << "ManagementCode";
    QTest::newRow("row 00") << "CodeEdit00";
    QTest::newRow("row 07") << "CodeEdit07";
    QTest::newRow("row 14") << "CodeEdit14";
}

void TestCodeGrid::pasteRefused()
{
    QFETCH(QString, field);
    auto *f = w_->findChild<QLineEdit *>(field);
    QVERIFY(f);
    QTest::mouseClick(f, Qt::LeftButton);
    typeInto(f, QStringLiteral("1234"));
    // Selects the last two characters backwards, so that the paste has something to replace.
    QTest::keyClick(f, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(f, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(f->selectedText(), QStringLiteral("34"));
    const auto bytes = w_->ManagementCodeBytes;

    QApplication::clipboard()->setText(QStringLiteral("5x"));
    // Applied, it would give 125x. The paste is refused as a whole, not reduced to its valid 5,
    // and the old selection is restored too.
    f->paste(); // as the context menu does
    QCOMPARE(f->text(), QStringLiteral("1234"));
    QCOMPARE(f->selectionStart(), 2);
    QCOMPARE(f->selectedText(), QStringLiteral("34"));
    QCOMPARE(w_->ManagementCodeBytes, bytes);

    QApplication::clipboard()->setText(QStringLiteral("99"));
    f->paste();
    // A clean paste does replace the selection: 34 gives way to 99.
    QCOMPARE(f->text(), QStringLiteral("1299"));
}

void TestCodeGrid::managementCodeBytesFollowText()
{
    // Without a code all ten half bytes are filled with F.
    const std::array<std::uint8_t, 5> empty{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(w_->ManagementCodeBytes, empty);
    QTest::mouseClick(w_->ManagementCode, Qt::LeftButton);
    typeInto(w_->ManagementCode, QStringLiteral("12#"));
    // One half byte for each character: 1 and 2 share the first byte, # is B, and F fills the
    // rest, giving 0x12 and 0xBF.
    const std::array<std::uint8_t, 5> typed{0x12, 0xBF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(w_->ManagementCodeBytes, typed);
    typeInto(w_->ManagementCode, QStringLiteral("x"));
    QCOMPARE(w_->ManagementCodeBytes, typed);
    // Text set by the program (Get, loading a file) is followed as well.
    w_->ManagementCode->setText(QStringLiteral("*0"));
    // * is stored as A, so *0 fills exactly one byte, 0xA0.
    const std::array<std::uint8_t, 5> set{0xA0, 0xFF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(w_->ManagementCodeBytes, set);
    w_->ManagementCode->setText(QStringLiteral("ab"));
    // Unsuitable text is undone even when the program sets it, and the bytes stay with the text
    // that was kept.
    QCOMPARE(w_->ManagementCode->text(), QStringLiteral("*0"));
    QCOMPARE(w_->ManagementCodeBytes, set);
}

void TestCodeGrid::managementCodeOutsideGridTravel()
{
    // Away from both ends, so that a travel key that reached the grid would visibly move the bar.
    bar()->setValue(40);
    QTest::mouseClick(w_->ManagementCode, Qt::LeftButton);
    typeInto(w_->ManagementCode, QStringLiteral("123"));
    // These keys scroll or change rows inside the grid; here neither they nor their Ctrl forms may
    // do so.
    for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) {
        QTest::keyClick(w_->ManagementCode, k);
        QTest::keyClick(w_->ManagementCode, k, Qt::ControlModifier);
    }
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w_->ManagementCode));
    QCOMPARE(bar()->value(), 40);
    QCOMPARE(w_->ManagementCode->text(), QStringLiteral("123"));
}

void TestCodeGrid::outputListStoresMode()
{
    // Row 4 now stands for user 54.
    bar()->setValue(50);
    QComboBox *list = grid_->OP1Users[4];
    list->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), 2);
    // Leaving the list stores the mode reached with the two steps down, 2, in that output only.
    QTest::keyClick(list, Qt::Key_Tab);
    QCOMPARE(int(w_->Users[54].output1), 2);
    QCOMPARE(int(w_->Users[54].output2), 0);

    // Up arrow of the bar: the list of the same column keeps the user.
    QComboBox *list2 = grid_->OP1Users[6];
    // Row 6 is user 56. After the step up to 49 he is in row 7, and the focus has to follow him
    // there.
    list2->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(bar(), Qt::LeftButton, {}, barPart(bar(), QStyle::SC_ScrollBarSubLine).center());
    QCOMPARE(bar()->value(), 49);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid_->OP1Users[7]));
    QCOMPARE(grid_->OP1Users[7]->property(TagProperty).toInt(), 56);

    // The wheel over a list that does not have the focus leaves its user's mode alone and
    // scrolls the grid instead, the focused list keeping its user.
    QComboBox *other = grid_->OP1Users[10];
    QVERIFY(QApplication::focusWidget() != other);
    // The list in row 10 belongs to user 59 at this position.
    const int before = int(w_->Users[49 + 10].output1);
    const QPoint c = other->rect().center();
    // An angle of -120 is one notch towards the user, which scrolls down.
    QWheelEvent wheel(c, other->mapToGlobal(c), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(other, &wheel);
    QCOMPARE(int(w_->Users[49 + 10].output1), before);
    // How far one notch goes depends on the platform's setting, so the distance is measured and
    // used below.
    const int moved = bar()->value() - 49;
    QVERIFY(moved > 0);
    QCOMPARE(grid_->OP1Users[10]->property(TagProperty).toInt(), 49 + moved + 10);
    // The row of the focus has changed with the scroll, so its user is identified by the tag.
    QCOMPARE(QApplication::focusWidget()->property(TagProperty).toInt(), 56);
}

// Creates the QApplication that the window, its focus handling and the clipboard need.
QTEST_MAIN(TestCodeGrid)
#include "tst_codegrid.moc"
