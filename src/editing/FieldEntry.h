#pragma once
// Entry rules of the grid's code fields and the management code: the key filter, the change
// filter that undoes a change bringing in a foreign character, the remembered selection, and
// the checks run when such a field is left.
#include <QHash>
#include <QObject>
#include <QString>
#include <utility>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace qel {

class MainWindow;
class CodeGrid;

// A line edit's selection as (start, length); with nothing selected, (cursor, 0).
std::pair<int, int> SelectionOf(const QLineEdit *field);
// Selects length characters from start, both clamped to the text; a length of 0 places the
// cursor at start.
void SetSelection(QLineEdit *field, int start, int length);

class FieldEntry : public QObject {
    Q_OBJECT
public:
    FieldEntry(MainWindow &main, CodeGrid &grid);

    // A grid code field (navigation keys go to the grid) or the management code field.
    void AttachCodeField(QLineEdit *field);
    void AttachManagementCode(QLineEdit *field);

    // Records the field's text and selection as the accepted state.
    void EditEnter(QLineEdit *field);
    // The change filter of both kinds of field.
    void CodeEditChange(QLineEdit *field);
    void ManagementCodeChange();

    // Leaving a grid code field: true when its text was stored in the slot of its tag.
    // A refusal brings the focus back to the field (a duplicate is reported first).
    bool UserCodeEditExit(QLineEdit *field);
    // Leaving the management code field: true when it may be left.
    bool ManagementCodeExit();

    // The key filter: true when the keystroke is discarded (or was a grid navigation key).
    bool CodeEditKeyPress(QLineEdit *field, QKeyEvent *key);
    // Key release: the selection is remembered; the release of Up and Down is consumed.
    bool CodeEditKeyUp(QLineEdit *field, QKeyEvent *key);
    // Mouse over the field: the selection is remembered.
    void EditMouseUpDown(QLineEdit *field) { recordSelection(field); }
    void EditMouseMove(QLineEdit *field) { recordSelection(field); }

    // True while an exit check or its refocus runs: focus moves then are not the user's.
    bool Busy() const { return busy_ > 0; }

    // What a refused exit with a message would show, so that a caller can get out of a
    // mouse press first; empty when the exit would be silent.
    QString PendingExitMessage(QLineEdit *field) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recordSelection(QLineEdit *field);
    void refocus(QLineEdit *field);
    bool hasFocus(QLineEdit *field) const;

    MainWindow &main_;
    CodeGrid &grid_;
    QHash<QLineEdit *, QString> accepted_; // each field's own last accepted text
    QLineEdit *suspended_ = nullptr;        // change handling off while it is put back
    int busy_ = 0;
};

} // namespace qel
