#pragma once
// TMain: the one main window. It holds the model (the settings controls, the user table and
// the management code's wire form) and hands every command to its subsystem.
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "comm/ExchangeThread.h"
#include "model/UserTable.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qel {

class StatusBarWidget;
class SettingsPanel;
class CodeGrid;
class CodeCommands;
class FileCommands;
class TransferCommands;
class PrintCommands;
class UndoCommands;
class FindBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Arguments after the program name; the first one, if any, is a settings file to load.
    explicit MainWindow(const QStringList &arguments = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // ---- the model -------------------------------------------------------------------
    UserTable Users;
    std::array<std::uint8_t, 5> ManagementCodeBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    // ---- top-level controls (names as their objectName) ------------------------------
    QWidget *FormPanel = nullptr;
    QPushButton *GetButton = nullptr, *GetSettingsButton = nullptr, *GetUsersButton = nullptr;
    QPushButton *SendButton = nullptr, *SendSettingsButton = nullptr, *SendUsersButton = nullptr;
    QLabel *DecoderTypeLabel = nullptr, *SeriesLabel = nullptr, *DecoderRevisionLabel = nullptr;
    QComboBox *DecoderType = nullptr, *DecoderSeries = nullptr;
    QLabel *ManagementCodeLabel = nullptr, *Memory9Label = nullptr;
    QLineEdit *ManagementCode = nullptr;
    QGroupBox *OutputSettingsGroupBox = nullptr, *Series3GroupBox = nullptr, *CodesGroupBox = nullptr;
    StatusBarWidget *StatusBar = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QTimer *CheckPortTimer = nullptr;

    QMenu *FileMenu = nullptr, *CodesMenu = nullptr, *ComPortMenu = nullptr, *ToolsMenu = nullptr,
          *HelpMenu = nullptr;
    QMenu *SetOP1MenuItem = nullptr, *SetOP2MenuItem = nullptr;
    QMenu *ComPortPopupMenu = nullptr, *Output1PopupMenu = nullptr, *Output2PopupMenu = nullptr;
    QAction *LoadSettingsMenuItem = nullptr, *SaveSettingsMenuItem = nullptr,
            *ExportUsersMenuItem = nullptr, *ImportUsersMenuItem = nullptr, *PrintSettingsMenuItem = nullptr,
            *ExitMenuItem = nullptr;
    QAction *OP1DisabledMenuItem = nullptr, *OP1MomentaryMenuItem = nullptr,
            *OP1ToggleMenuItem = nullptr;
    QAction *OP2DisabledMenuItem = nullptr, *OP2MomentaryMenuItem = nullptr,
            *OP2ToggleMenuItem = nullptr;
    QAction *BulkAddMenuItem = nullptr, *BatchAddMenuItem = nullptr,
            *ClearCodesMenuItem = nullptr, *FindMenuItem = nullptr, *FindNextMenuItem = nullptr;
    QAction *HelpContentsMenuItem = nullptr, *AboutMenuItem = nullptr;

    // ---- subsystems ------------------------------------------------------------------
    PrintCommands *Print = nullptr;
    UndoCommands *Undo = nullptr; // null until the window is built and any start file loaded
    SettingsPanel *Settings = nullptr;
    CodeGrid *Grid = nullptr;
    CodeCommands *Codes = nullptr;
    FileCommands *Files = nullptr;
    TransferCommands *Transfer = nullptr;
    FindBar *Find = nullptr;

    // ---- shell services ----------------------------------------------------------------
    // Every menu command starts with this: false while a transfer runs (also in the moment
    // after a failed Get reported, while its thread closes the port).
    bool IsIdle() const { return isEnabled() && !ExchangeThreadRunning(); }

    // The exit handler a field registers so that a menu command commits what it holds first.
    // It returns false when the field refuses its text (and keeps the focus).
    using ExitHandler = std::function<bool(QWidget *)>;
    void RegisterExitHandler(QWidget *field, ExitHandler handler);
    // Runs the focused field's exit handler as if the focus had left it. False when the field
    // refused its text; a conversion error is then in *error when given, else reported at once.
    bool CommitFocusedField(QString *error = nullptr);
    // A menu heading opens: commits the focused field; a refusal closes the menu again.
    void MenuHeadingClick();
    // True for an action of this window's menus (every heading, submenu and item).
    bool IsMenuCommand(const QAction *action) const;

    void SetStatusText(const QString &text); // status-bar panel 0
    QString StatusText() const;
    QString CurrentHint() const { return currentHint_; }
    void RestoreHint(); // panel 0 := the current hint, after a long operation

    void ExitMenuItemClick();
    void AboutMenuItemClick();
    void HelpContentsMenuItemClick();
    // Opens a help topic ("" for the default topic) in the help window.
    void ShowHelpTopic(const QString &topic);

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildControls();
    void buildMenus();
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, const QString &hint,
                     const QKeySequence &shortcut = {});

    bool routeWheel(QWidget *target, QEvent *e);

    std::map<QWidget *, ExitHandler> exitHandlers_;
    QString currentHint_;
};

// RAII busy guard: the main window disabled, the hourglass shown, until it goes out of scope.
class BusyGuard {
public:
    explicit BusyGuard(MainWindow &main);
    ~BusyGuard();
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    MainWindow &main_;
};

// The single instance while it exists.
extern MainWindow *Main;

} // namespace qel
