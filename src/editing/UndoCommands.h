#pragma once
// Undo, Redo and the unsaved-changes question: the window's face of EditHistory.
//
// Hand edits (a code stored, a list chosen, a time or the management code left) become a
// step the next time the window settles: the focus moves, a list is chosen, a mouse button
// is released, or a command starts. Commands that change many things at once (Batch Add,
// Clear all codes, a Load, a Get) name their own step with a Step held while they run.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "editing/EditHistory.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace qel {
class StatusBarWidget;
}

namespace qel {

// What the history needs from the window, and nothing more.
struct UndoWindow {
    QWidget *Window = nullptr;     // enabled state; the controls whose changes are watched
    QMenu *Menu = nullptr;         // Undo and Redo are added at its end
    StatusBarWidget *StatusBar = nullptr; // gets the "Modified" panel
    std::function<SettingsModel()> Read;                 // the window's state
    std::function<void(const SettingsModel &)> Apply;    // shows a state, as Load does
    std::function<bool()> Idle;                          // no transfer running
    std::function<bool()> CommitField;                   // the exit rule for the focused field
    std::function<bool()> Save;                          // the Save command; true when written
};

class UndoCommands : public QObject {
    Q_OBJECT
public:
    explicit UndoCommands(UndoWindow window, std::size_t limit = EditHistory::DefaultLimit);

    QAction *UndoMenuItem = nullptr;
    QAction *RedoMenuItem = nullptr;
    QLabel *ModifiedPanel = nullptr;

    void UndoMenuItemClick();
    void RedoMenuItemClick();

    // Records what changed by hand since the last step, named by what it was.
    void Checkpoint();

    // One command's step: hand edits before it are recorded first, and whatever the command
    // changed becomes one step with its name when the Step ends ("Batch Add (40 users)" when
    // countUsers). Nothing is recorded when nothing changed.
    class Step {
    public:
        Step(UndoCommands *commands, QString name, bool countUsers = true);
        ~Step();
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        // The state it ends in is what the file or decoder holds: no unsaved changes.
        void MarkClean() { clean_ = true; }

    private:
        UndoCommands *commands_;
        QString name_;
        bool countUsers_;
        bool clean_ = false;
    };

    // Before something replaces the window's state or closes it: with unsaved changes, asks
    // "Save changes to the settings and users?" (Save / Discard / Cancel). True when the
    // caller may go on: nothing unsaved, saved, or discarded.
    // forGet: a Get is about to run, which needs the management code typed for it.
    bool MayReplaceChanges(bool forGet = false);

    // A Save wrote the window's state to a file; a complete Send wrote it to the decoder.
    void Saved();
    void Sent();

    bool IsModified() const { return !history_.IsClean(); }
    const EditHistory &History() const { return history_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void record(const QString &name, SettingsModel after, bool clean);
    void show(const SettingsModel &state);
    void queueCheckpoint();
    void refresh();
    bool recording() const;

    UndoWindow w_;
    EditHistory history_;
    int paused_ = 0;        // a command or a state being shown: no hand-edit steps
    bool queued_ = false;
};

} // namespace qel
