/*
 * Keeps an undo history of whole-window states and drives the Undo and Redo items, the Modified
 * panel and the save question from it. Focus moves, list choices and mouse releases queue a
 * checkpoint, which reads the window and records any difference from the history's present state
 * as a named step. Undo and redo go the other way, applying a stored state while recording is
 * paused. A Step holds the same pause for a whole command and records its result at the end.
 */
#include "editing/UndoCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "app/AppTexts.h"
#include "app/StatusBarWidget.h"
#include "app/MessageDialog.h"

namespace qel {

namespace {

// A step's name in a menu caption: "&" would mark an access key.
QString menuText(const std::string &name) { return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

// w_ is declared before history_, so Read is already in place when it supplies the first state.
UndoCommands::UndoCommands(UndoWindow window, std::size_t limit)
    : QObject(window.Window), w_(std::move(window)), history_(w_.Read(), limit)
{
    // The state the window starts in (a file given at start included) has nothing to lose.
    history_.MarkClean();

    w_.Menu->addSeparator()->setObjectName(QStringLiteral("N4"));
    UndoMenuItem = w_.Menu->addAction(QString());
    UndoMenuItem->setObjectName(QStringLiteral("UndoMenuItem"));
    UndoMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    UndoMenuItem->setStatusTip(QStringLiteral("Takes back the last change to the settings or codes"));
    RedoMenuItem = w_.Menu->addAction(QString());
    RedoMenuItem->setObjectName(QStringLiteral("RedoMenuItem"));
    RedoMenuItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    RedoMenuItem->setStatusTip(QStringLiteral("Makes the last change taken back again"));
    connect(UndoMenuItem, &QAction::triggered, this, &UndoCommands::UndoMenuItemClick);
    connect(RedoMenuItem, &QAction::triggered, this, &UndoCommands::RedoMenuItemClick);
    // The menu's own heading commits the field being edited; what that stored becomes a
    // step before the menu shows its captions.
    connect(w_.Menu, &QMenu::aboutToShow, this, &UndoCommands::Checkpoint);

    // Beside the port panel, in the status bar's last 59 pixels; the port panel gives way.
    ModifiedPanel = w_.StatusBar->addRightPanel(QStringLiteral("StatusPanel2"), 59);

    // A list choice is a step as soon as it is made; the lists change nothing else first.
    for (QComboBox *list : w_.Window->findChildren<QComboBox *>())
        connect(list, &QComboBox::activated, this, &UndoCommands::queueCheckpoint);
    connect(qApp, &QApplication::focusChanged, this, &UndoCommands::queueCheckpoint);
    qApp->installEventFilter(this);
    w_.Window->installEventFilter(this);
    refresh();
}

bool UndoCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // A spinner click or a list's item: settled. A click inside a field being typed in
        // is not, its text is stored when the field is left.
        auto *w = qobject_cast<QWidget *>(watched);
        // The filter runs before the widget handles the release, so the checkpoint is queued and
        // reads the value the click leaves behind.
        if (w && w->window() == w_.Window && !(qobject_cast<QLineEdit *>(w) && w->hasFocus()))
            queueCheckpoint();
    } else if (watched == w_.Window && event->type() == QEvent::EnabledChange) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

bool UndoCommands::recording() const { return paused_ == 0 && w_.Window->isEnabled() && w_.Idle(); }

// Merges a burst of signals into one checkpoint: a click that moves the focus and picks a list
// item queues once. The zero timer fires from the event loop, after the current handlers are done.
void UndoCommands::queueCheckpoint()
{
    if (queued_)
        return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        Checkpoint();
    });
}

void UndoCommands::Checkpoint()
{
    if (!recording())
        return;
    SettingsModel now = w_.Read();
    if (now == history_.Present())
        return;
    const std::string name = DescribeChange(history_.Present(), now);
    record(QString::fromStdString(name), std::move(now), false);
}

void UndoCommands::record(const QString &name, SettingsModel after, bool clean)
{
    history_.Record(name.toStdString(), std::move(after));
    if (clean)
        history_.MarkClean();
    refresh();
}

void UndoCommands::show(const SettingsModel &state)
{
    // Without the pause, a Checkpoint reached while the controls are being set could record a
    // half-applied state. A count, not a flag, lets pauses nest.
    ++paused_;
    w_.Apply(state);
    --paused_;
    refresh();
}

void UndoCommands::UndoMenuItemClick()
{
    if (!w_.Idle() || !w_.Window->isEnabled() || !w_.CommitField())
        return;
    // A code just typed is stored by CommitField and becomes a step here, so Undo takes back that
    // code and not the change before it.
    Checkpoint();
    if (history_.CanUndo())
        show(history_.Undo());
}

void UndoCommands::RedoMenuItemClick()
{
    if (!w_.Idle() || !w_.Window->isEnabled() || !w_.CommitField())
        return;
    Checkpoint();
    if (history_.CanRedo())
        show(history_.Redo());
}

void UndoCommands::refresh()
{
    const bool usable = w_.Window->isEnabled();
    // A step named "Load a&b.qel" keeps its ampersand in the caption because menuText doubles it;
    // the single one before Undo marks the access key.
    UndoMenuItem->setText(history_.CanUndo() ? QStringLiteral("&Undo ") + menuText(history_.UndoName())
                                             : QStringLiteral("&Undo"));
    RedoMenuItem->setText(history_.CanRedo() ? QStringLiteral("&Redo ") + menuText(history_.RedoName())
                                             : QStringLiteral("&Redo"));
    UndoMenuItem->setEnabled(usable && history_.CanUndo());
    RedoMenuItem->setEnabled(usable && history_.CanRedo());
    ModifiedPanel->setText(history_.IsClean() ? QString() : QStringLiteral("Modified"));
}

bool UndoCommands::MayReplaceChanges(bool forGet)
{
    if (!w_.CommitField())
        return false;
    Checkpoint();
    if (forGet ? history_.IsCleanButManagementCode() : history_.IsClean())
        return true;
    QString text = QStringLiteral("Save changes to the settings and users?");
    if (history_.DecoderHoldsPresent())
        text += QStringLiteral("\r\n\r\nThe decoder holds these changes (they were sent to it), but no file does.");
    // Buttons count from 1 in the order listed, and any other answer counts as Cancel. A Save that
    // fails also returns false, so the caller stops.
    switch (ShowMessageDialog(AppTitle, text, QStringLiteral("Save\r\nDiscard\r\nCancel"), IconQuestion, 1)) {
    case 1: return w_.Save();
    case 2: return true;
    default: return false;
    }
}

void UndoCommands::Saved()
{
    // An edit not yet recorded was saved too; marking first would let the next checkpoint turn it
    // into an unsaved change.
    Checkpoint();
    history_.MarkClean();
    refresh();
}

void UndoCommands::Sent()
{
    Checkpoint();
    history_.MarkSent();
}

UndoCommands::Step::Step(UndoCommands *commands, QString name, bool countUsers)
    : commands_(commands), name_(std::move(name)), countUsers_(countUsers)
{
    if (!commands_)
        return;
    // Must precede the pause: Checkpoint does nothing while paused, and earlier hand edits would
    // merge into the command's step.
    commands_->Checkpoint();
    ++commands_->paused_;
}

// Runs however the command's scope is left, early returns included. It calls record directly, so
// the step does not depend on the window being enabled or idle, as a Checkpoint does.
UndoCommands::Step::~Step()
{
    if (!commands_)
        return;
    --commands_->paused_;
    SettingsModel after = commands_->w_.Read();
    const QString name = countUsers_ ? QString::fromStdString(WithUserCount(
                                           name_.toStdString(), commands_->history_.Present(), after))
                                     : name_;
    commands_->record(name, std::move(after), clean_);
}

} // namespace qel
