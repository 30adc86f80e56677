/*
 * Connects the menus and the two door headings of the grid to commands that change many user slots
 * at once. A right click on a heading opens a popup menu, whose items end in SetOutputClick just
 * as the main menu's do. Each command that changes the table returns unless the window is idle,
 * creates an undo step before the change and refreshes the grid after it. The window's menus and
 * grid must exist before the constructor runs.
 */
#include "editing/CodeCommands.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/BatchAddForm.h"
#include "editing/BatchSequence.h"
#include "editing/BulkEdits.h"
#include "editing/CodeGrid.h"
#include "editing/UndoCommands.h"

namespace qel {

namespace {

QAction *popupItem(QMenu *menu, const char *name, const QString &caption)
{
    // The menu owns the new action, so the pointers kept from here are not to be deleted.
    QAction *a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

CodeCommands::CodeCommands(MainWindow &main) : QObject(&main), main_(main)
{
    // The captions are more than labels: SetOutputClick reads the mode from them. An item reworded
    // without \"Toggle\" or \"Momentary\" would set Disabled.
    SetalltoDisable1 = popupItem(main.Output1PopupMenu, "SetalltoDisable1", QStringLiteral("Set all to Disabled"));
    SetalltoMomentary1 = popupItem(main.Output1PopupMenu, "SetalltoMomentary1", QStringLiteral("Set all to Momentary"));
    SetalltoToggle1 = popupItem(main.Output1PopupMenu, "SetalltoToggle1", QStringLiteral("Set all to Toggle"));
    MenuItem1 = popupItem(main.Output2PopupMenu, "MenuItem1", QStringLiteral("Set all to Disabled"));
    MenuItem2 = popupItem(main.Output2PopupMenu, "MenuItem2", QStringLiteral("Set all to Momentary"));
    MenuItem3 = popupItem(main.Output2PopupMenu, "MenuItem3", QStringLiteral("Set all to Toggle"));

    // The triggered signal does not say which item sent it, so each lambda carries its own. The
    // pointer is captured by value because the loop variable is gone when the signal comes.
    for (QAction *a : {main.OP1DisabledMenuItem, main.OP1MomentaryMenuItem, main.OP1ToggleMenuItem,
                       SetalltoDisable1, SetalltoMomentary1, SetalltoToggle1})
        connect(a, &QAction::triggered, this, [this, a] { SetOutput1Click(a); });
    for (QAction *a : {main.OP2DisabledMenuItem, main.OP2MomentaryMenuItem, main.OP2ToggleMenuItem,
                       MenuItem1, MenuItem2, MenuItem3})
        connect(a, &QAction::triggered, this, [this, a] { SetOutput2Click(a); });
    connect(main.BatchAddMenuItem, &QAction::triggered, this, &CodeCommands::BatchAddMenuItemClick);
    connect(main.ClearCodesMenuItem, &QAction::triggered, this, &CodeCommands::ClearCodesMenuItemClick);

    // The grid builds its headings before this controller exists.
    door1Label_ = main.Grid->CodesDoor1Label;
    door2Label_ = main.Grid->CodesDoor2Label;
    door1Label_->installEventFilter(this);
    door2Label_->installEventFilter(this);
}

bool CodeCommands::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, which is valid only for mouse events.
    if ((watched == door1Label_ || watched == door2Label_) && event->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(event);
        CodesDoorLabelMouseUp(static_cast<QWidget *>(watched), m->button(), m->globalPosition().toPoint());
    }
    // The release is not swallowed: the base filter returns false, so the label still receives it.
    return QObject::eventFilter(watched, event);
}

void CodeCommands::CodesDoorLabelMouseUp(QWidget *heading, Qt::MouseButton button, const QPoint &globalPos)
{
    // A disabled heading (door 2 of the one-door type) opens nothing.
    if (button != Qt::RightButton || !heading || !heading->isEnabled())
        return;
    QMenu *menu = heading == door1Label_ ? main_.Output1PopupMenu : main_.Output2PopupMenu;
    // popup returns at once; the choice arrives later through the item's triggered signal.
    menu->popup(globalPos);
}

void CodeCommands::SetOutput1Click(QAction *item) { SetOutputClick(1, item); }
void CodeCommands::SetOutput2Click(QAction *item) { SetOutputClick(2, item); }

void CodeCommands::SetOutputClick(int output, QAction *item)
{
    // Idleness is tested when the item is chosen, not when the popup opens.
    if (!main_.IsIdle() || !item)
        return;
    const OutputMode mode = OutputModeFromCaption(item->text().toStdString());
    // Indexed by the mode's value, so the names must stay in the order of OutputMode.
    static const char *const modeNames[] = {"Disabled", "Momentary", "Toggle"};
    const UndoCommands::Step step(main_.Undo, QStringLiteral("Set all Output %1 to %2")
                                                  .arg(output)
                                                  .arg(QLatin1String(modeNames[mode])));
    SetAllOutputs(main_.Users, output, mode);
    RefreshOutputColumn(output);
}

void CodeCommands::RefreshOutputColumn(int output)
{
    CodeGrid &grid = *main_.Grid;
    // The first row can be at most MaxUsers - GridRows, which keeps position + row inside the
    // table on the last page.
    const int position = std::clamp(grid.Position(), 0, MaxUsers - GridRows);
    const auto &lists = output == 1 ? grid.OP1Users : grid.OP2Users;
    for (int row = 0; row < GridRows; ++row) {
        const int user = position + row;
        const UserSlot &slot = main_.Users[user];
        // The stored mode serves directly as the list index, so the entries of the lists must keep
        // the order of the modes.
        lists[row]->setCurrentIndex(output == 1 ? slot.output1 : slot.output2);
        lists[row]->setProperty(TagProperty, user);
    }
}

void CodeCommands::BatchAddMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const bool twoDoor = main_.DecoderType->currentIndex() == 1;
    // Created before the dialog opens, so it spans a cancelled dialog as well as a run.
    const UndoCommands::Step step(main_.Undo, QStringLiteral("Batch Add"));
    {
        TBatchAdd dialog(main_.Users.ActiveUserCount, twoDoor, &main_);
        // Has to come before exec, since it sets the first user offered and arms the question
        // asked on OK.
        dialog.AskBeforeReplacing(main_.Users);
        dialog.move(main_.pos() + QPoint(20, 50));
        main_.SetStatusText(QString::fromLatin1(BatchAddStatusText));
        // Nothing is stored on Cancel. On OK, BatchRun is evaluated as the argument, so the table
        // has already changed when the messages appear. The inner block destroys the dialog before
        // the hint and the grid are restored.
        if (dialog.exec() == QDialog::Accepted)
            ShowRunMessages(BatchRun(main_.Users, dialog.StartUser(), dialog.CodeCount(),
                                     dialog.StartCode().toStdString(), dialog.Base12(),
                                     static_cast<std::uint8_t>(dialog.Output1Mode()),
                                     static_cast<std::uint8_t>(dialog.Output2Mode()),
                                     main_.ManagementCode->text().toStdString()));
    }
    main_.RestoreHint();
    main_.Grid->CodesScrollBarChange();
}

void CodeCommands::ClearCodesMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    // Only the result 1, the Yes button, goes on; any other result leaves the codes as they are.
    if (ShowMessageDialog(QString::fromLatin1(ClearCodesTitle), QString::fromLatin1(ClearCodesText),
                          QStringLiteral("Yes\r\nNo"), IconQuestion, 1) != 1)
        return;
    // Created after the answer, so a refusal makes no undo step.
    const UndoCommands::Step step(main_.Undo, QStringLiteral("Clear all codes"));
    main_.Users.Clear();
    main_.Grid->CodesScrollBarChange();
}

} // namespace qel
