/*
 * Decides which text the code fields accept and whether such a field may be left. An attached
 * field's key and mouse events pass through eventFilter before the field handles them, which
 * discards unwanted keys and remembers the selection. Text that changes by any other route is
 * checked afterwards in CodeEditChange and put back if it holds a foreign character. The shared
 * EditState describes the field being edited, while accepted_ keeps a last good text per field.
 * The exit checks take their verdict from the grid rules and return the focus to a refused field.
 */
#include "editing/FieldEntry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/AcceptedEditState.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/Codec.h"
#include "editing/CodeGrid.h"
#include "editing/GridRules.h"
#include "model/UserTable.h"

namespace qel {

std::pair<int, int> SelectionOf(const QLineEdit *field)
{
    // QLineEdit gives a selectionStart of -1 when nothing is selected, so that case uses the
    // cursor position.
    if (field->hasSelectedText())
        return {field->selectionStart(), field->selectionLength()};
    return {field->cursorPosition(), 0};
}

void SetSelection(QLineEdit *field, int start, int length)
{
    const int size = int(field->text().size());
    // start is clamped first so that size - start, the upper bound for length, cannot be negative.
    // In a four-character text (6, 3) becomes (4, 0), which puts the cursor at the end.
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    if (length > 0)
        field->setSelection(start, length);
    else
        field->setCursorPosition(start);
}

namespace {

bool onlyCodeCharacters(const QString &text)
{
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || c == u'*' || c == u'#'))
            return false;
    return true;
}

} // namespace

// The grid is the QObject parent, so this object is deleted along with it.
FieldEntry::FieldEntry(MainWindow &main, CodeGrid &grid) : QObject(&grid), main_(main), grid_(grid) {}

void FieldEntry::AttachCodeField(QLineEdit *field)
{
    field->installEventFilter(this);
    accepted_[field] = field->text();
    connect(field, &QLineEdit::textChanged, this, [this, field] { CodeEditChange(field); });
}

void FieldEntry::AttachManagementCode(QLineEdit *field)
{
    field->installEventFilter(this);
    accepted_[field] = field->text();
    // textChanged reports later changes only, so the bytes for the text already in the field are
    // set here.
    main_.ManagementCodeBytes = EncodeCode(field->text().toStdString());
    connect(field, &QLineEdit::textChanged, this, &FieldEntry::ManagementCodeChange);
}

bool FieldEntry::hasFocus(QLineEdit *field) const
{
    // The window's own focusWidget stays set while another window is active, so a field still
    // counts as the edited one then.
    return main_.focusWidget() == field;
}

void FieldEntry::recordSelection(QLineEdit *field)
{
    if (!hasFocus(field))
        return;
    const auto [start, length] = SelectionOf(field);
    EditState.SelStart = start;
    EditState.SelLength = length;
}

void FieldEntry::EditEnter(QLineEdit *field)
{
    const auto [start, length] = SelectionOf(field);
    EditState.Text = field->text();
    EditState.SelStart = start;
    EditState.SelLength = length;
}

void FieldEntry::CodeEditChange(QLineEdit *field)
{
    if (field == suspended_)
        return;
    const QString text = field->text();
    if (onlyCodeCharacters(text)) {
        accepted_[field] = text;
        // Text set by the program in a field without the focus must not overwrite the state of the
        // field being edited.
        if (hasFocus(field)) {
            const auto [start, length] = SelectionOf(field);
            EditState.Text = text;
            EditState.SelStart = start;
            EditState.SelLength = length;
        }
        return;
    }
    // Refused: back to the last accepted text and selection. A field without the focus has
    // its own last text; the shared state belongs to whichever field is being edited.
    QString back;
    int start, length;
    if (hasFocus(field)) {
        back = EditState.Text;
        start = EditState.SelStart;
        length = EditState.SelLength;
    } else {
        back = accepted_.value(field);
        start = int(back.size());
        length = 0;
    }
    // EditEnter records whatever the field holds without checking it, so the remembered text can
    // itself have foreign characters; the field is then emptied.
    if (!onlyCodeCharacters(back))
        back.clear();
    accepted_[field] = back;
    // setText emits textChanged again before it returns. The mark makes that nested call return at
    // once, so the selection still to be restored is not overwritten.
    suspended_ = field;
    field->setText(back);
    SetSelection(field, start, length);
    suspended_ = nullptr;
}

void FieldEntry::ManagementCodeChange()
{
    QLineEdit *field = main_.ManagementCode;
    // This is the nested change made while the text is put back; the outer call encodes the final
    // text once the filter is done.
    if (field == suspended_)
        return;
    CodeEditChange(field);
    // Whatever the filter decided, the wire form follows the text the field now holds.
    main_.ManagementCodeBytes = EncodeCode(field->text().toStdString());
}

// Takes the same decision as UserCodeEditExit but stores nothing, shows nothing and leaves the
// focus alone.
QString FieldEntry::PendingExitMessage(QLineEdit *field) const
{
    const int user = field->property(TagProperty).toInt();
    const ExitDecision d = DecideUserCodeExit(field->text().toStdString(),
                                              main_.ManagementCode->text().toStdString(),
                                              main_.Users, user);
    return QString::fromStdString(CodeErrorText(d));
}

bool FieldEntry::UserCodeEditExit(QLineEdit *field)
{
    const int user = field->property(TagProperty).toInt();
    const std::string text = field->text().toStdString();
    const ExitDecision d = DecideUserCodeExit(text, main_.ManagementCode->text().toStdString(),
                                              main_.Users, user);
    if (d.Outcome == ExitOutcome::Accept) {
        // A tag outside the active users stores nothing, yet the field may still be left.
        if (user >= 0 && user < main_.Users.ActiveUserCount && user < MaxUsers)
            main_.Users[user].code = text;
        return true;
    }
    const QString message = QString::fromStdString(CodeErrorText(d));
    if (!message.isEmpty()) {
        // Focus moves while the dialog is up find Busy() true. A count, unlike a flag, stays right
        // when such spans nest.
        ++busy_;
        ShowMessageDialog(QString::fromLatin1(CodeErrorTitle), message, QStringLiteral("OK"),
                          IconError, 1);
        --busy_;
    }
    refocus(field);
    return false;
}

bool FieldEntry::ManagementCodeExit()
{
    QLineEdit *field = main_.ManagementCode;
    const ExitDecision d = DecideManagementCodeExit(field->text().toStdString(), main_.Users);
    if (d.Outcome == ExitOutcome::Accept)
        return true;
    const QString message = QString::fromStdString(CodeErrorText(d));
    if (!message.isEmpty()) {
        ++busy_;
        ShowMessageDialog(QString::fromLatin1(CodeErrorTitle), message, QStringLiteral("OK"),
                          IconError, 1);
        --busy_;
    }
    refocus(field);
    return false;
}

void FieldEntry::refocus(QLineEdit *field)
{
    // Called directly (the grid before a move, a menu heading) the focus never left: nothing
    // changes, not even the selection.
    if (main_.focusWidget() == field && QApplication::focusWidget() == field)
        return;
    ++busy_;
    field->setFocus(Qt::OtherFocusReason);
    --busy_;
    // setFocus can fail to take, for example on a disabled field. EditEnter comes after selectAll
    // so that the remembered selection is the whole text.
    if (main_.focusWidget() == field) {
        field->selectAll();
        EditEnter(field);
        grid_.UpdateTravelButtons(field);
    }
}

bool FieldEntry::CodeEditKeyPress(QLineEdit *field, QKeyEvent *k)
{
    // Recorded before the key acts, so a change that is refused later can return to the selection
    // the user had.
    recordSelection(field);
    if (field != main_.ManagementCode && grid_.CodeEditKeyDown(field, k->key(), k->modifiers()))
        return true;
    // Must come before the tests below, which would discard Ctrl+A like any other shortcut.
    if (k->matches(QKeySequence::SelectAll)) {
        // Selects, so that what is typed next replaces the code; it inserts nothing.
        field->selectAll();
        recordSelection(field);
        return true;
    }
    const QString t = k->text();
    // Shift and the numeric keypad's modifier are left out, since "*" and "#" may need Shift and
    // digits may come from the keypad.
    const bool command = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!t.isEmpty() && t.at(0).isPrint()) {
        // A typed character: only the keypad's own reach the field.
        return command || t.size() != 1 || !IsCodeKeyCharacter(t.at(0).unicode());
    }
    // Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z and the like do nothing here; editing keys without a
    // character (erase-back, Delete, arrows, Home, End, Tab) are the field's.
    return k->key() < Qt::Key_Escape;
}

bool FieldEntry::CodeEditKeyUp(QLineEdit *field, QKeyEvent *k)
{
    recordSelection(field);
    return field != main_.ManagementCode && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down);
}

bool FieldEntry::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return CodeEditKeyPress(field, static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease:
        return CodeEditKeyUp(field, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The field has not handled the mouse event yet, so this records the selection as it stood
        // before it; returning false then lets the field act.
        EditMouseUpDown(field);
        return false;
    case QEvent::MouseMove:
        EditMouseMove(field);
        return false;
    default:
        return false;
    }
}

} // namespace qel
