/*
 * Keeps fifteen rows of controls in step with a window of the user table and writes edits back to
 * it. Each control carries its user number in the Tag property, and the storing code reads that
 * tag rather than the row. A scroll first settles the focused control, then asks DecideScroll for
 * a position, and the bar's value change refills the rows. Text that has to survive the refill
 * waits in restore_, so it must be queued before the bar moves. Focus changes run the same exit
 * checks and also drive the two travel buttons, which turn Tab at the grid's ends into a scroll or
 * a way out.
 */
#include "editing/CodeGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "app/FormControls.h"
#include "app/MainWindow.h"
#include "editing/FieldEntry.h"
#include "model/UserNames.h"
#include "model/UserTable.h"

namespace qel {

// The bar of the grid. It never takes the focus, so the field being edited keeps it.
class CodesScrollBarWidget : public QScrollBar {
public:
    explicit CodesScrollBarWidget(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

    // Ends a press on an arrow, the track or the thumb. A message shown while the button is
    // down would otherwise leave the bar repeating its action under the dialog.
    void CancelPress()
    {
        // The handler is called directly, so the press has ended by the time CancelPress returns.
        // A held thumb makes QScrollBar emit sliderReleased here, which re-enters
        // CodesScrollBarScroll and is turned away there by scrolling_.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        mouseReleaseEvent(&release);
    }
};

namespace {

// Layout inside the group, in client pixels of the group box.
constexpr int HeadingTop = 19;
// Row r starts at 35 + 23 * r, so row 14 starts at 357 and ends at 378, and neighbouring rows are
// 2 pixels apart. The columns must not overlap: the second list ends at 220 + 78 = 298, just
// before the bar at 300.
constexpr int RowTop = 35;
constexpr int RowPitch = 23;
constexpr int RowHeight = 21;
constexpr int UserLabelLeft = 8, UserLabelWidth = 48;
constexpr int CodeLeft = 58, CodeWidth = 76;
constexpr int OP1Left = 138, OP2Left = 220, ListWidth = 78;
constexpr int BarLeft = 300, BarWidth = 17;
constexpr int NameLeft = BarLeft + BarWidth + 4, NameWidth = NameColumnWidth - 4;

const QStringList &outputModes()
{
    // The order is part of the data: an item's index is stored in the user's slot as the mode, so
    // reordering these texts would change what existing slots mean.
    static const QStringList modes{QStringLiteral("Disabled"), QStringLiteral("Momentary"),
                                   QStringLiteral("Toggle")};
    return modes;
}

// The lists were drawn for a narrower bitmap font and a slim drop-down button: with the
// metrics of form::List "Momentary" shows whole, and the opened list, built when first opened,
// is wide enough in any case.
QString rowName(const char *prefix, int row)
{
    // Pads the row to two digits, so row 3 of the code fields is named "CodeEdit03".
    return QString::asprintf("%s%02d", prefix, row);
}

QString userText(const char *format, int user)
{
    // The format must hold exactly one int conversion. With "User %.3d" user 7 reads "User 007".
    return QString::asprintf(format, user);
}

bool canTakeFocus(const QWidget *w, const QWidget *window)
{
    // The TabFocus bit is tested, so a widget that accepts focus by click alone does not count. A
    // null widget gives false, which lets callers pass a failed lookup straight in.
    return w && w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

} // namespace

// CodesGroupBox and ManagementCode must exist before this runs, and Entry is made first because
// every code field is attached to it. The rows get no user here: CodesScrollBarChange has to run
// before they are used, since a Tag that was never set reads as 0, a valid user number.
CodeGrid::CodeGrid(MainWindow &main) : QObject(&main), main_(main)
{
    QGroupBox *g = main.CodesGroupBox;
    Entry = new FieldEntry(main, *this);

    // Widgets are created in tab order: the travel trap before row 00, the rows, the trap after.
    BackwardTabButton = new QPushButton(QStringLiteral("Bwd"), g);
    BackwardTabButton->setObjectName(QStringLiteral("BackwardTabButton"));
    // One pixel is enough for the button to take the focus from Tab without being noticed in the
    // layout.
    BackwardTabButton->setGeometry(1, 1, 1, 1);
    BackwardTabButton->setAutoDefault(false);
    BackwardTabButton->hide();

    auto heading = [g](const char *name, const QString &caption, int x) {
        auto *l = new QLabel(caption, g);
        l->setObjectName(QLatin1String(name));
        l->adjustSize();
        l->move(x, HeadingTop);
        return l;
    };
    CodeLabel = heading("CodeLabel", QStringLiteral("User Code"), CodeLeft + 2);
    CodesDoor1Label = heading("CodesDoor1Label", QStringLiteral("Door 1"), OP1Left + 2);
    CodesDoor2Label = heading("CodesDoor2Label", QStringLiteral("Door 2"), OP2Left + 2);
    NameLabel = heading("NameLabel", QStringLiteral("Name"), NameLeft + 2);

    for (int r = 0; r < GridRows; ++r) {
        const int y = RowTop + r * RowPitch;
        auto *label = new QLabel(g);
        label->setObjectName(rowName("UserLabel", r));
        label->setGeometry(UserLabelLeft, y, UserLabelWidth, RowHeight);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        UserLabels[r] = label;

        auto *edit = new QLineEdit(g);
        edit->setObjectName(rowName("CodeEdit", r));
        edit->setGeometry(CodeLeft, y, CodeWidth, RowHeight);
        edit->setMaxLength(MaxCodeLength);
        CodeEdits[r] = edit;
        Entry->AttachCodeField(edit);
        main.RegisterExitHandler(edit, [this](QWidget *w) {
            return Entry->UserCodeEditExit(static_cast<QLineEdit *>(w));
        });

        for (int column = 0; column < 2; ++column) {
            auto *list = new form::List(g);
            list->setObjectName(rowName(column == 0 ? "OP1User" : "OP2User", r));
            list->setGeometry(column == 0 ? OP1Left : OP2Left, y, ListWidth, RowHeight);
            list->addItems(outputModes());
            (column == 0 ? OP1Users : OP2Users)[r] = list;
            // A list has no input to refuse, so its handler reports true in every case, unlike the
            // code fields, whose check can fail.
            main.RegisterExitHandler(list, [this](QWidget *w) {
                OutputListExit(static_cast<QComboBox *>(w));
                return true;
            });
            // A choice is stored at once as well: a list can change without ever having the
            // focus (the mouse wheel over it), and then no exit would follow.
            connect(list, &QComboBox::activated, this, [this, list] { OutputListExit(list); });
        }

        auto *name = new QLineEdit(g);
        name->setObjectName(rowName("NameEdit", r));
        name->setGeometry(NameLeft, y, NameWidth, RowHeight);
        name->setMaxLength(MaxNameLength);
        NameEdits[r] = name;
        // Stored as typed, so a scroll, a command or a close never finds a name half-kept.
        connect(name, &QLineEdit::textEdited, this, [this, name](const QString &text) {
            // textEdited comes from typing and not from setText, so the refill in
            // CodesScrollBarChange does not write names back. The tag is read at each keystroke
            // because the same field shows another user after a scroll.
            const int user = name->property(TagProperty).toInt();
            if (user >= 0 && user < MaxUsers)
                main_.Users[user].name = CleanUserName(text.toStdString());
        });
    }

    bar_ = new CodesScrollBarWidget(g);
    CodesScrollBar = bar_;
    bar_->setObjectName(QStringLiteral("CodesScrollBar"));
    bar_->setGeometry(BarLeft, RowTop, BarWidth, (GridRows - 1) * RowPitch + RowHeight);
    bar_->setFocusPolicy(Qt::NoFocus);
    // Its "scroll here" entry would move the window past the rules below.
    bar_->setContextMenuPolicy(Qt::NoContextMenu);
    bar_->setSingleStep(1);
    bar_->setPageStep(GridRows);
    // The highest position puts the last active user on the bottom row: with 100 active users it
    // is 85, showing 085 to 099. With fewer than fifteen the bar stays at 0 and the rows go on
    // past the active count.
    bar_->setRange(0, std::max(0, main.Users.ActiveUserCount - GridRows));
    bar_->setValue(0);

    ForwardTabButton = new QPushButton(QStringLiteral("Fwd"), g);
    ForwardTabButton->setObjectName(QStringLiteral("ForwardTabButton"));
    ForwardTabButton->setGeometry(g->width() - 3, g->height() - 3, 1, 1);
    ForwardTabButton->setAutoDefault(false);
    ForwardTabButton->hide();

    // Tab runs along a row (code, output 1, output 2, name) before it drops to the next, with a
    // travel button at either end of the chain.
    QWidget *previous = BackwardTabButton;
    for (int r = 0; r < GridRows; ++r) {
        for (QWidget *w : {static_cast<QWidget *>(CodeEdits[r]), static_cast<QWidget *>(OP1Users[r]),
                           static_cast<QWidget *>(OP2Users[r]), static_cast<QWidget *>(NameEdits[r])}) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    QWidget::setTabOrder(previous, ForwardTabButton);

    Entry->AttachManagementCode(main.ManagementCode);
    main.RegisterExitHandler(main.ManagementCode,
                             [this](QWidget *) { return Entry->ManagementCodeExit(); });

    // Connected after the range and value are set, so building the bar does not trigger a refill.
    connect(bar_, &QAbstractSlider::valueChanged, this, &CodeGrid::CodesScrollBarChange);
    // Qt emits actionTriggered when the slider position is already the proposed one but the value
    // is still the old one. The handler can therefore replace the target with setSliderPosition
    // before the bar takes it.
    connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        ScrollAction kind;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: kind = ScrollAction::LineBack; break;
        case QAbstractSlider::SliderSingleStepAdd: kind = ScrollAction::LineForward; break;
        case QAbstractSlider::SliderPageStepSub: kind = ScrollAction::PageBack; break;
        case QAbstractSlider::SliderPageStepAdd: kind = ScrollAction::PageForward; break;
        case QAbstractSlider::SliderToMinimum: kind = ScrollAction::ToTop; break;
        case QAbstractSlider::SliderToMaximum: kind = ScrollAction::ToBottom; break;
        case QAbstractSlider::SliderMove:
            // A wheel step jumps like a released thumb; only a held thumb is a drag.
            kind = bar_->isSliderDown() ? ScrollAction::ThumbDragged : ScrollAction::ThumbReleased;
            break;
        default:
            return;
        }
        CodesScrollBarScroll(kind, true);
    });
    // No bar action is under way at this point, so false tells the handler to move the bar itself.
    connect(bar_, &QAbstractSlider::sliderReleased, this,
            [this] { CodesScrollBarScroll(ScrollAction::ThumbReleased, false); });
    // The signal covers the whole application, which is why FocusChanged compares windows before
    // it acts.
    connect(qApp, &QApplication::focusChanged, this, &CodeGrid::FocusChanged);
}

int CodeGrid::Position() const { return bar_->value(); }

int CodeGrid::NameRow(const QWidget *w) const
{
    for (int r = 0; r < GridRows; ++r)
        if (NameEdits[r] == w)
            return r;
    return -1;
}

void CodeGrid::ShowUser(int user)
{
    // When the bar already stands at the right position, setValue would emit nothing and changed
    // table data would stay unseen, so the refresh is called directly.
    const int position = FindPosition(user, bar_->maximum());
    if (position != bar_->value())
        moveTo(position);
    else
        CodesScrollBarChange();
}

// The mark belongs to the user and not to the row, so it moves with the user on a scroll and comes
// back when the user returns to view.
void CodeGrid::MarkUser(int user)
{
    marked_ = user;
    CodesScrollBarChange();
}

int CodeGrid::CodeRow(const QWidget *w) const
{
    for (int r = 0; r < GridRows; ++r)
        if (CodeEdits[r] == w)
            return r;
    return -1;
}

int CodeGrid::ListRow(const QWidget *w) const
{
    for (int r = 0; r < GridRows; ++r)
        if (OP1Users[r] == w || OP2Users[r] == w)
            return r;
    return -1;
}

QLineEdit *CodeGrid::focusedCodeEdit() const
{
    // This is the window's own focus child, which Qt remembers even while another window is
    // active, so the lookup also works under a dialog.
    QWidget *f = main_.focusWidget();
    return CodeRow(f) >= 0 ? static_cast<QLineEdit *>(f) : nullptr;
}

// Does nothing when the bar already stands at this position, as Qt reports only real changes. A
// caller that needs a refill in that case has to call CodesScrollBarChange itself.
void CodeGrid::moveTo(int position)
{
    bar_->setValue(position); // the refresh follows from the value change
}

void CodeGrid::CodesScrollBarChange()
{
    // The rows index the table directly, so the position is held to 0 through 785 for 800 users,
    // whatever range the bar has.
    const int P = std::clamp(bar_->value(), 0, MaxUsers - GridRows);
    for (int r = 0; r < GridRows; ++r) {
        const int u = P + r;
        const UserSlot &slot = main_.Users[u];
        UserLabels[r]->setText(userText("User %.3d", u));
        CodeEdits[r]->setProperty(TagProperty, u);
        CodeEdits[r]->setStatusTip(userText("Code for User %.3d", u));
        // This overwrites whatever is in the field, including a code still being typed. Code that
        // must keep such text queues it in restore_ first or runs the exit check before moving.
        CodeEdits[r]->setText(QString::fromLatin1(slot.code.data(), qsizetype(slot.code.size())));
        OP1Users[r]->setProperty(TagProperty, u);
        OP1Users[r]->setStatusTip(userText("Output 1 mode for User %.3d", u));
        // setCurrentIndex does not emit activated, so the refill stores nothing. A mode above
        // Toggle is shown as the first item, while the slot keeps its value until the list is left
        // or chosen in.
        OP1Users[r]->setCurrentIndex(slot.output1 <= Toggle ? slot.output1 : 0);
        OP2Users[r]->setProperty(TagProperty, u);
        OP2Users[r]->setStatusTip(userText("Output 2 mode for User %.3d", u));
        OP2Users[r]->setCurrentIndex(slot.output2 <= Toggle ? slot.output2 : 0);
        NameEdits[r]->setProperty(TagProperty, u);
        NameEdits[r]->setStatusTip(userText("Name for User %.3d", u));
        const QString name = QString::fromStdString(slot.name);
        // setText would put the cursor at the end, so a name that already matches is left alone
        // and a refresh does not disturb typing in it.
        if (NameEdits[r]->text() != name)
            NameEdits[r]->setText(name);
        // A find's match: the row's label drawn as selected text.
        const bool marked = u == marked_;
        if (UserLabels[r]->autoFillBackground() != marked) {
            UserLabels[r]->setAutoFillBackground(marked);
            UserLabels[r]->setBackgroundRole(marked ? QPalette::Highlight : QPalette::Window);
            UserLabels[r]->setForegroundRole(marked ? QPalette::HighlightedText : QPalette::WindowText);
            UserLabels[r]->setProperty("Marked", marked);
        }
    }
    // Setting the text dropped the selection; with the whole code selected again, the next key
    // replaces it.
    if (QLineEdit *f = focusedCodeEdit())
        f->selectAll();

    if (restore_) {
        // Taken out before it is applied, because setFocus below can run focus handlers that
        // refresh again, and a second pass must not restore twice.
        const PendingRestore r = *restore_;
        restore_.reset();
        if (!r.Target)
            return;
        if (main_.focusWidget() != r.Target)
            r.Target->setFocus(Qt::OtherFocusReason);
        // The text may break the code rule: it is pending input, not stored.
        r.Target->setText(r.Text);
        SetSelection(r.Target, r.SelStart, r.SelLength);
        // Comes after the text is in place, and also covers the case where the target already had
        // the focus and FocusChanged made no such call.
        Entry->EditEnter(r.Target);
    }
}

// Works in a fixed order: settle the focused control, collect the input, decide, queue the
// restore, move. Settling comes first because the refill replaces the field's text and tag, after
// which the old user's input could no longer be stored.
void CodeGrid::CodesScrollBarScroll(ScrollAction action, bool inAction)
{
    if (scrolling_) {
        // A repeat of the bar firing while a message of this handler is up: hold still.
        if (inAction)
            bar_->setSliderPosition(bar_->value());
        return;
    }
    // Cleared on every return path, including the early one for a drag that was stopped.
    QScopedValueRollback<bool> guard(scrolling_, true);

    ScrollInput in;
    in.Action = action;
    in.Position = bar_->value();
    in.Proposed = bar_->sliderPosition();
    in.Maximum = bar_->maximum();

    QWidget *focus = main_.focusWidget();
    const int codeRow = CodeRow(focus);
    const int listRow = ListRow(focus);
    QString text;
    std::pair<int, int> selection{0, 0};

    if (codeRow >= 0) {
        auto *field = static_cast<QLineEdit *>(focus);
        in.Focus = GridFocus::CodeField;
        in.Row = codeRow;
        in.User = field->property(TagProperty).toInt();

        // Asks whether leaving the field would raise a message before anything is shown, so the
        // press can be ended in time.
        if (!Entry->PendingExitMessage(field).isEmpty()) {
            // The message takes the mouse: end the press first. A drag stops where it is.
            if (action == ScrollAction::ThumbDragged)
                bar_->setSliderPosition(in.Position);
            bar_->CancelPress();
            Entry->UserCodeEditExit(field);
            if (action == ScrollAction::ThumbDragged) {
                held_.reset();
                return;
            }
        } else {
            Entry->UserCodeEditExit(field);
        }

        // Read after the exit check, so whatever the check left in the field is what gets carried
        // along.
        text = field->text();
        selection = SelectionOf(field);
        if (action == ScrollAction::ThumbDragged) {
            // Only the first invalid text of a drag is kept. Later steps find the field refilled
            // with another user's code, and taking that would lose what was typed.
            if (!held_ && !IsValidCode(text.toStdString()))
                held_ = HeldCode{field, in.User, text, selection.first, selection.second};
        } else if (action == ScrollAction::ThumbReleased && held_) {
            // The held text counts only if the focus is still in the field it came from. The
            // decision then works with the user being edited when the drag began, not the one now
            // shown in that row.
            if (held_->Field == field) {
                in.User = held_->User;
                in.HeldText = true;
                text = held_->Text;
                selection = {held_->SelStart, held_->SelLength};
            }
            held_.reset();
        }
        in.Valid = IsValidCode(text.toStdString());
    } else if (listRow >= 0) {
        in.Focus = GridFocus::OutputList;
        in.Row = listRow;
        in.User = focus->property(TagProperty).toInt();
        OutputListExit(static_cast<QComboBox *>(focus));
        held_.reset();
    } else {
        held_.reset();
    }

    const ScrollDecision d = DecideScroll(in);

    if (d.SelectWhole && codeRow >= 0)
        static_cast<QLineEdit *>(focus)->selectAll();
    if (d.Restore) {
        PendingRestore r;
        r.Target = CodeEdits[d.Restore->Row];
        if (d.Restore->Source == RestoreSource::TableCode) {
            const std::string &code = main_.Users[d.Restore->TableUser].code;
            r.Text = QString::fromLatin1(code.data(), qsizetype(code.size()));
        } else {
            r.Text = text;
        }
        if (d.Restore->WholeSelection) {
            r.SelStart = 0;
            r.SelLength = WholeSelectionLength;
        } else {
            r.SelStart = selection.first;
            r.SelLength = selection.second;
        }
        // Must be set before any move below, since the refresh that the move causes is what
        // consumes it.
        restore_ = r;
    }

    if (inAction)
        bar_->setSliderPosition(d.Position); // the bar takes it when the handler returns
    // Within a bar action the refill normally waits until the bar takes the position. RefreshNow
    // forces it at once, and the bar's own later setValue then finds nothing to change. After a
    // thumb release nobody else moves the bar, so it is done here.
    if (d.RefreshNow || !inAction) {
        if (d.Position != bar_->value())
            moveTo(d.Position);
        else if (d.RefreshNow)
            CodesScrollBarChange();
    }

    if (d.FocusListRow >= 0 && listRow >= 0) {
        // The focus stays in its output column and only the row may change, so someone setting
        // output 2 modes is not thrown over to output 1.
        const bool door1 = OP1Users[listRow] == focus;
        QComboBox *target = (door1 ? OP1Users : OP2Users)[d.FocusListRow];
        if (target != focus)
            target->setFocus(Qt::OtherFocusReason);
    }
}

// The caller keeps any key answered with false. For a travel key the field is settled before the
// grid moves, because the move refills it for another user.
bool CodeGrid::CodeEditKeyDown(QLineEdit *field, int key, Qt::KeyboardModifiers modifiers)
{
    TravelKey k;
    switch (key) {
    case Qt::Key_Up: k = TravelKey::Up; break;
    case Qt::Key_Down: k = TravelKey::Down; break;
    case Qt::Key_PageUp: k = TravelKey::PageUp; break;
    case Qt::Key_PageDown: k = TravelKey::PageDown; break;
    default: return false;
    }
    const int row = CodeRow(field);
    if (row < 0)
        return false;
    KeyTravelInput in;
    in.Key = k;
    in.Ctrl = modifiers & Qt::ControlModifier;
    in.Row = row;
    in.Position = bar_->value();
    in.Maximum = bar_->maximum();
    in.Valid = IsValidCode(field->text().toStdString());
    const KeyTravelDecision d = DecideKeyTravel(in);

    if (d.Exit)
        Entry->UserCodeEditExit(field);
    if (d.Position != in.Position)
        moveTo(d.Position);
    // QLineEdit selects its whole text when it gains focus with a Tab reason, so the reason given
    // here matters.
    if (d.FocusRow >= 0 && main_.focusWidget() != CodeEdits[d.FocusRow])
        CodeEdits[d.FocusRow]->setFocus(Qt::TabFocusReason); // selects the whole code
    if (d.SelectWhole)
        if (QLineEdit *f = focusedCodeEdit())
            f->selectAll();
    return true;
}

void CodeGrid::ForwardTabButtonEnter()
{
    // Tabbing past the last row's name scrolls on and continues in the code field of the bottom
    // row. Only when ForwardTabTravel says to leave does the focus go out of the grid.
    const TabTravelDecision d = ForwardTabTravel(bar_->value(), bar_->maximum());
    if (!d.LeaveGrid) {
        moveTo(d.Position);
        CodeEdits[LastGridRow]->setFocus(Qt::TabFocusReason);
        return;
    }
    // The first control of the window's tab order; the Get buttons are disabled while no
    // interface module is present, and the focus must not stay in the hidden trap.
    QWidget *w = main_.GetButton;
    // The focus chain is a ring, so the count ends the search when no widget in it can take the
    // focus.
    for (int guard = 0; w && !canTakeFocus(w, &main_) && guard < 500; ++guard)
        w = w->nextInFocusChain();
    if (w && canTakeFocus(w, &main_))
        w->setFocus(Qt::TabFocusReason);
}

void CodeGrid::BackwardTabButtonEnter()
{
    // Mirrors the forward case: going back from the first row's code scrolls up and lands on the
    // name, the last field of the new top row.
    const TabTravelDecision d = BackwardTabTravel(bar_->value());
    if (!d.LeaveGrid) {
        moveTo(d.Position);
        NameEdits[0]->setFocus(Qt::BacktabFocusReason);
        return;
    }
    // Tried from the nearest control backwards, and one that is absent, disabled or not shown is
    // passed over. The management code field is the fallback.
    for (const char *name : {"Series2Compatibility", "OP2TwoCodesTime", "OP1TwoCodesTime"}) {
        auto *w = main_.FormPanel->findChild<QWidget *>(QLatin1String(name));
        if (canTakeFocus(w, &main_)) {
            w->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
    main_.ManagementCode->setFocus(Qt::BacktabFocusReason);
}

void CodeGrid::OutputListExit(QComboBox *list)
{
    const int row = ListRow(list);
    if (row < 0)
        return;
    if (OP1Users[row] == list)
        OP1UserExit(list);
    else
        OP2UserExit(list);
}

namespace {
// The list's item index is the mode, without translation.
std::optional<std::pair<int, std::uint8_t>> listMode(const QComboBox *list)
{
    // Gives nothing for a tag outside the table or for index -1, a list without a current item, so
    // the callers leave the slots untouched.
    const int user = list->property(TagProperty).toInt();
    const int mode = list->currentIndex();
    if (user < 0 || user >= MaxUsers || mode < 0 || mode > Toggle)
        return std::nullopt;
    return std::pair{user, static_cast<std::uint8_t>(mode)};
}
} // namespace

void CodeGrid::OP1UserExit(QComboBox *list)
{
    if (auto m = listMode(list))
        main_.Users[m->first].output1 = m->second;
}

void CodeGrid::OP2UserExit(QComboBox *list)
{
    if (auto m = listMode(list))
        main_.Users[m->first].output2 = m->second;
}

// The buttons are shown only while the focus is inside. If they were visible earlier, Tab coming
// into the group would land on BackwardTabButton, whose handler sends the focus out again.
void CodeGrid::CodesGroupBoxEnter()
{
    BackwardTabButton->show();
    ForwardTabButton->show();
}

void CodeGrid::CodesGroupBoxExit()
{
    BackwardTabButton->hide();
    ForwardTabButton->hide();
}

void CodeGrid::UpdateTravelButtons(QWidget *focus)
{
    // The backward button's own visibility serves as the record of the last state, so moves within
    // the group change nothing.
    const bool inside = focus && main_.CodesGroupBox->isAncestorOf(focus);
    if (BackwardTabButton->isVisibleTo(main_.CodesGroupBox) == inside)
        return;
    if (inside)
        CodesGroupBoxEnter();
    else
        CodesGroupBoxExit();
}

void CodeGrid::FocusChanged(QWidget *old, QWidget *now)
{
    // A focus move made by an exit check (its message, its refocus) is none of the user's;
    // neither are those of a window being torn down.
    if (Entry->Busy() || Main != &main_)
        return;
    // A move to another window, such as a dialog, is not an exit: the field is not checked and its
    // text stays pending.
    const bool oldHere = old && old->window() == &main_;
    const bool nowHere = now && now->window() == &main_;
    if (oldHere && nowHere) {
        // A failed check stops here, so the new control gets no EditEnter and no travel takes
        // place. Name fields need no branch, as they are stored while typed.
        if (CodeRow(old) >= 0) {
            if (!Entry->UserCodeEditExit(static_cast<QLineEdit *>(old)))
                return;
        } else if (old == main_.ManagementCode) {
            if (!Entry->ManagementCodeExit())
                return;
        } else if (ListRow(old) >= 0) {
            OutputListExit(static_cast<QComboBox *>(old));
        }
    }
    // The exit checks above may have moved the focus again, and then this notice is out of date.
    if (!nowHere || main_.focusWidget() != now)
        return;
    if (CodeRow(now) >= 0 || now == main_.ManagementCode)
        Entry->EditEnter(static_cast<QLineEdit *>(now));
    UpdateTravelButtons(now);
    if (now == ForwardTabButton)
        ForwardTabButtonEnter();
    else if (now == BackwardTabButton)
        BackwardTabButtonEnter();
}

} // namespace qel
