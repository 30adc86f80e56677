#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QPointer>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QTimer>
#include <QWheelEvent>
#include <exception>

#include "app/AppTexts.h"
#include "app/Application.h"
#include "app/FormControls.h"
#include "app/HelpWindow.h"
#include "app/AboutBox.h"
#include "app/ScreenFit.h"
#include "app/StatusBarWidget.h"
#include "comm/TransferCommands.h"
#include "editing/CodeCommands.h"
#include "editing/CodeGrid.h"
#include "editing/FindBar.h"
#include "editing/UndoCommands.h"
#include "files/FileCommands.h"
#include "model/SettingsPanel.h"
#include "print/PrintCommands.h"

namespace qel {

MainWindow *Main = nullptr;

namespace {

template <typename W>
W *place(W *w, const char *name, int x, int y, int width = -1, int height = -1)
{
    w->setObjectName(QLatin1String(name));
    if (width < 0) {
        w->adjustSize();
        w->move(x, y);
    } else {
        w->setGeometry(x, y, width, height);
    }
    return w;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                    int x, int y)
{
    auto *b = place(new QPushButton(caption, parent), name, x, y, 117, 25);
    b->setStatusTip(hint);
    b->setAutoDefault(false);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, int x, int y)
{
    return place(new QLabel(caption, parent), name, x, y);
}

} // namespace

MainWindow::MainWindow(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
{
    Main = this;
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(AppTitle);

    // 1. The window and its design-time controls.
    buildControls();
    buildMenus();
    Settings = new SettingsPanel(*this);
    Grid = new CodeGrid(*this);
    Codes = new CodeCommands(*this);
    Files = new FileCommands(*this);
    Transfer = new TransferCommands(*this);
    Print = new PrintCommands(*this);
    // Above the Name column, in the room the column adds beside the top controls.
    Find = new FindBar(FindWindow{FormPanel, QRect(694, 4, NameColumnWidth - 6, 58), &Users,
                                  [this](int user) { Grid->ShowUser(user); },
                                  [this](int user) { Grid->MarkUser(user); }});
    connect(FindMenuItem, &QAction::triggered, Find, [this] {
        if (IsIdle())
            Find->FindMenuItemClick();
    });
    connect(FindNextMenuItem, &QAction::triggered, Find, [this] {
        if (IsIdle())
            Find->FindNextMenuItemClick();
    });

    // 2. Stored print preferences.
    Print->LoadPreferences();
    // 3. All 800 slots empty, both modes Disabled.
    Users.Clear();
    // 4. Time edits paired with their spinners; 5. settings defaults.
    Settings->PairTimeFields();
    Settings->SetDefaults();
    // 6. Type "QEL1", series "3"; selecting from code runs no change handler.
    DecoderRevisionLabel->clear();
    DecoderType->setCurrentIndex(0);
    DecoderSeries->setCurrentIndex(2);
    // 7. The type rule, with a sender other than DecoderSeries.
    Settings->DecoderTypeSeriesChange(DecoderType);
    // 8. The first fifteen users.
    Grid->CodesScrollBarChange();
    // 9. Hints reach panel 0 through event(); nothing to attach.
    // 10. The first argument, if any, is a settings file; further ones are ignored.
    if (!arguments.isEmpty())
        Files->LoadSettingsFromFile(arguments.first());
    // 11. Undo and redo start from the state just built, which has nothing unsaved.
    Undo = new UndoCommands(UndoWindow{this, CodesMenu, StatusBar,
                                       [this] { return ModelOfWindow(*this); },
                                       [this](const SettingsModel &m) { Files->ApplyModel(m); },
                                       [this] { return IsIdle(); },
                                       [this] { return CommitFocusedField(); },
                                       [this] { return Files->SaveSettingsMenuItemClick(); }});

    // Shortcuts, the menu bar and the wheel are watched application-wide: a shortcut reaches
    // its action, and a wheel event its widget, before any handler of the window sees it.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The fields die after this map; their destroyed signals must not reach it.
    for (const auto &entry : exitHandlers_)
        disconnect(entry.first, nullptr, this, nullptr);
    if (Main == this)
        Main = nullptr;
}

void MainWindow::buildControls()
{
    // 8 point on the 96-dpi screen the layout was drawn for: 11 device-independent pixels.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    FormPanel = new QWidget(this);
    FormPanel->setObjectName(QStringLiteral("FormPanel"));
    // The design's 692 pixels and the grid's Name column beside the Codes group.
    FormPanel->setFixedSize(692 + NameColumnWidth, 481);
    setCentralWidget(FormPanel);
    QWidget *p = FormPanel;

    GetButton = button(p, "GetButton", QStringLiteral("&Get Settings && Users"),
                       QStringLiteral("Gets User Codes and Settings from QEL"), 4, 4);
    GetSettingsButton = button(p, "GetSettingsButton", QStringLiteral("Get Settings Only"),
                               QStringLiteral("Gets Settings from QEL"), 134, 4);
    GetUsersButton = button(p, "GetUsersButton", QStringLiteral("Get Users Only"),
                            QStringLiteral("Gets User Codes from QEL"), 264, 4);
    SendButton = button(p, "SendButton", QStringLiteral("&Send Settings && Users"),
                        QStringLiteral("Sends User Codes and Settings to QEL"), 4, 35);
    SendSettingsButton = button(p, "SendSettingsButton", QStringLiteral("Send Settings Only"),
                                QStringLiteral("Sends Settings to QEL"), 134, 35);
    SendUsersButton = button(p, "SendUsersButton", QStringLiteral("Send Users Only"),
                             QStringLiteral("Sends User Codes to QEL"), 264, 35);

    DecoderTypeLabel = label(p, "DecoderTypeLabel", QStringLiteral("&Decoder Type"), 437, 9);
    // Their popups are built when first opened.
    DecoderType = place(static_cast<QComboBox *>(new form::LazyPopupList(p)), "DecoderType", 510, 6, 67, 21);
    DecoderType->addItems({QStringLiteral("QEL1"), QStringLiteral("QEL2")});
    DecoderType->setStatusTip(QStringLiteral("Select type of QEL decoder"));
    DecoderTypeLabel->setBuddy(DecoderType);

    SeriesLabel = label(p, "SeriesLabel", QStringLiteral("S&eries"), 582, 9);
    DecoderSeries = place(static_cast<QComboBox *>(new form::LazyPopupList(p)), "DecoderSeries", 616, 6, 40, 21);
    DecoderSeries->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    DecoderSeries->setStatusTip(QStringLiteral("Select type of QEL decoder"));
    SeriesLabel->setBuddy(DecoderSeries);

    DecoderRevisionLabel = label(p, "DecoderRevisionLabel", QString(), 659, 9);
    DecoderRevisionLabel->resize(30, 13);
    DecoderRevisionLabel->hide();

    ManagementCodeLabel =
        label(p, "ManagementCodeLabel", QStringLiteral("&Management Code"), 479, 41);
    Memory9Label = label(p, "Memory9Label", QStringLiteral("(Mem 9)"), 575, 41);
    ManagementCode = place(new QLineEdit(p), "ManagementCode", 616, 38, 72, 21);
    ManagementCode->setMaxLength(9);
    ManagementCode->setStatusTip(QStringLiteral("Management code for connected QEL"));
    ManagementCodeLabel->setBuddy(ManagementCode);

    OutputSettingsGroupBox = place(new QGroupBox(QStringLiteral("&Output Settings"), p),
                                   "OutputSettingsGroupBox", 3, 66, 358, 272);
    Series3GroupBox = place(new QGroupBox(QStringLiteral("Series &3 Options"), p),
                            "Series3GroupBox", 4, 337, 358, 120);
    CodesGroupBox = place(new QGroupBox(QStringLiteral("Co&des"), p), "CodesGroupBox", 367, 65,
                          321 + NameColumnWidth, 392);

    StatusBar = place(new StatusBarWidget(p), "StatusBar", 4, 460, 533, 19);
    ProgressBar = place(new QProgressBar(p), "ProgressBar", 539, 462, 149, 17);
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    CheckPortTimer = new QTimer(this);
    CheckPortTimer->setObjectName(QStringLiteral("CheckPortTimer"));
    CheckPortTimer->setInterval(100);

    // Tab order of the top row; the groups append theirs as they build their controls.
    QWidget::setTabOrder(GetButton, GetSettingsButton);
    QWidget::setTabOrder(GetSettingsButton, GetUsersButton);
    QWidget::setTabOrder(GetUsersButton, SendButton);
    QWidget::setTabOrder(SendButton, SendSettingsButton);
    QWidget::setTabOrder(SendSettingsButton, SendUsersButton);
    QWidget::setTabOrder(SendUsersButton, DecoderType);
    QWidget::setTabOrder(DecoderType, DecoderSeries);
    QWidget::setTabOrder(DecoderSeries, ManagementCode);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    FitToWorkArea(*this, FormPanel, 0, 103);
}

QAction *MainWindow::addItem(QMenu *menu, const char *name, const QString &caption,
                             const QString &hint, const QKeySequence &shortcut)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    a->setStatusTip(hint);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    menu->addAction(a);
    return a;
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    auto heading = [&](const char *name, const QString &caption, const QString &hint) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        m->menuAction()->setStatusTip(hint);
        // Opening a menu moves no focus, so commit the field being edited first.
        connect(m, &QMenu::aboutToShow, this, &MainWindow::MenuHeadingClick);
        return m;
    };

    FileMenu = heading("FileMenu", QStringLiteral("&File"), QStringLiteral("File Menu"));
    LoadSettingsMenuItem = addItem(FileMenu, "LoadSettingsMenuItem", QStringLiteral("&Load Settings"),
                                   QStringLiteral("Loads previously saved decoder settings from a file"),
                                   QKeySequence(Qt::CTRL | Qt::Key_L));
    SaveSettingsMenuItem = addItem(FileMenu, "SaveSettingsMenuItem", QStringLiteral("&Save Settings"),
                                   QStringLiteral("Saves current decoder settings and codes to a file"),
                                   QKeySequence(Qt::CTRL | Qt::Key_S));
    ExportUsersMenuItem = addItem(FileMenu, "ExportUsersMenuItem", QStringLiteral("&Export Users"),
                                  QString(), QKeySequence(Qt::CTRL | Qt::Key_E));
    ImportUsersMenuItem = addItem(FileMenu, "ImportUsersMenuItem", QStringLiteral("&Import Users..."),
                                  QStringLiteral("Adds users, their names and codes from a CSV file"));
    FileMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
    PrintSettingsMenuItem = addItem(FileMenu, "PrintSettingsMenuItem", QStringLiteral("&Print Settings"),
                                    QStringLiteral("Prints the current decoder settings"),
                                    QKeySequence(Qt::CTRL | Qt::Key_P));
    FileMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
    ExitMenuItem = addItem(FileMenu, "ExitMenuItem", QStringLiteral("E&xit"),
                           QStringLiteral("Exits RUX QEL Programmer software"),
                           QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(ExitMenuItem, &QAction::triggered, this, &MainWindow::ExitMenuItemClick);

    CodesMenu = heading("CodesMenu", QStringLiteral("&Codes"), QStringLiteral("Codes Menu"));
    SetOP1MenuItem = CodesMenu->addMenu(QStringLiteral("Set all Output &1 to"));
    SetOP1MenuItem->setObjectName(QStringLiteral("SetOP1MenuItem"));
    SetOP1MenuItem->menuAction()->setStatusTip(QStringLiteral("Sets output 1 for all codes to..."));
    OP1DisabledMenuItem = addItem(SetOP1MenuItem, "OP1DisabledMenuItem", QStringLiteral("&Disabled"),
                                  QStringLiteral("Sets output 1 for all codes to Disabled"));
    OP1MomentaryMenuItem = addItem(SetOP1MenuItem, "OP1MomentaryMenuItem", QStringLiteral("&Momentary"),
                                   QStringLiteral("Sets output 1 for all codes to Momentary"));
    OP1ToggleMenuItem = addItem(SetOP1MenuItem, "OP1ToggleMenuItem", QStringLiteral("&Toggle"),
                                QStringLiteral("Sets output 1 for all codes to Toggle"));
    SetOP2MenuItem = CodesMenu->addMenu(QStringLiteral("Set all Output &2 to"));
    SetOP2MenuItem->setObjectName(QStringLiteral("SetOP2MenuItem"));
    SetOP2MenuItem->menuAction()->setStatusTip(QStringLiteral("Sets output 2 for all codes to..."));
    OP2DisabledMenuItem = addItem(SetOP2MenuItem, "OP2DisabledMenuItem", QStringLiteral("&Disabled"),
                                  QStringLiteral("Sets output 2 for all codes to Disabled"));
    OP2MomentaryMenuItem = addItem(SetOP2MenuItem, "OP2MomentaryMenuItem", QStringLiteral("&Momentary"),
                                   QStringLiteral("Sets output 2 for all codes to Momentary"));
    OP2ToggleMenuItem = addItem(SetOP2MenuItem, "OP2ToggleMenuItem", QStringLiteral("&Toggle"),
                                QStringLiteral("Sets output 2 for all codes to Toggle"));
    BulkAddMenuItem = addItem(CodesMenu, "BulkAddMenuItem", QStringLiteral("&Bulk Add"),
                              QStringLiteral("Allows a batch of codes to be added through the RUX"));
    BatchAddMenuItem = addItem(CodesMenu, "BatchAddMenuItem", QStringLiteral("Batch &Add"),
                               QStringLiteral("Allows a batch of sequential codes to be added"));
    ClearCodesMenuItem = addItem(CodesMenu, "ClearCodesMenuItem", QStringLiteral("&Clear all codes"),
                                 QStringLiteral("Clears all user codes and resets outputs to Disabled"));
    CodesMenu->addSeparator()->setObjectName(QStringLiteral("FindSeparator"));
    FindMenuItem = addItem(CodesMenu, "FindMenuItem", QStringLiteral("&Find..."),
                           QStringLiteral("Finds a user by number, name or code"), QKeySequence(Qt::CTRL | Qt::Key_F));
    FindNextMenuItem = addItem(CodesMenu, "FindNextMenuItem", QStringLiteral("Find &Next"),
                               QStringLiteral("Shows the next user found"), QKeySequence(Qt::Key_F3));

    ComPortMenu = heading("ComPortMenu", QStringLiteral("Com&Port"), QStringLiteral("Select COM Port menu"));

    // Tools that go beyond editing: compare with the decoder, the communication log, backups.
    // Each subsystem adds its own items.
    ToolsMenu = heading("ToolsMenu", QStringLiteral("&Tools"), QStringLiteral("Tools Menu"));

    HelpMenu = heading("HelpMenu", QStringLiteral("&Help"), QStringLiteral("Help Menu"));
    HelpContentsMenuItem = addItem(HelpMenu, "HelpContentsMenuItem", QStringLiteral("&Contents"),
                                   QStringLiteral("Displays help information"), QKeySequence(Qt::Key_F1));
    HelpMenu->addSeparator()->setObjectName(QStringLiteral("N3"));
    AboutMenuItem = addItem(HelpMenu, "AboutMenuItem", QStringLiteral("&About"),
                            QStringLiteral("Displays version and copyright information"));
    connect(HelpContentsMenuItem, &QAction::triggered, this, &MainWindow::HelpContentsMenuItemClick);
    connect(AboutMenuItem, &QAction::triggered, this, &MainWindow::AboutMenuItemClick);

    ComPortPopupMenu = new QMenu(this);
    ComPortPopupMenu->setObjectName(QStringLiteral("ComPortPopupMenu"));
    Output1PopupMenu = new QMenu(this);
    Output1PopupMenu->setObjectName(QStringLiteral("Output1PopupMenu"));
    Output2PopupMenu = new QMenu(this);
    Output2PopupMenu->setObjectName(QStringLiteral("Output2PopupMenu"));
}

void MainWindow::RegisterExitHandler(QWidget *field, ExitHandler handler)
{
    exitHandlers_[field] = std::move(handler);
    connect(field, &QObject::destroyed, this, [this, field] { exitHandlers_.erase(field); });
}

bool MainWindow::CommitFocusedField(QString *error)
{
    // The window's own focus child also while the window waits to be active again (just
    // after a message box closed), so that nothing slips past uncommitted.
    QWidget *active = QApplication::focusWidget();
    if (!active || active->window() != this)
        active = focusWidget();
    if (!active)
        return true;
    auto it = exitHandlers_.find(active);
    if (it == exitHandlers_.end())
        return true;
    const QString name = active->objectName();
    if (!name.startsWith(QLatin1String("OP")) && !name.startsWith(QLatin1String("CodeEdit")) &&
        name != QLatin1String("ManagementCode"))
        return true;
    try {
        return it->second(active);
    } catch (const std::exception &e) {
        // An empty time field: the field keeps its (empty) text and the command does not run.
        const QString message = QString::fromLocal8Bit(e.what());
        if (error)
            *error = message;
        else
            Application::ShowException(message);
    }
    return false;
}

void MainWindow::MenuHeadingClick()
{
    QString error;
    if (CommitFocusedField(&error))
        return;
    // The menu is on its way up; an error box or an exception from here would leave the menu
    // bar in a half-open state. Close the menu once it is up, then report.
    QTimer::singleShot(0, this, [this, error] {
        for (QAction *heading : menuBar()->actions())
            if (QMenu *m = heading->menu(); m && m->isVisible())
                m->hide();
        menuBar()->setActiveAction(nullptr);
        if (!error.isEmpty())
            Application::ShowException(error);
    });
}

bool MainWindow::IsMenuCommand(const QAction *action) const
{
    if (!action)
        return false;
    std::function<bool(const QMenu *)> holds = [&](const QMenu *menu) {
        for (const QAction *a : menu->actions()) {
            if (a == action)
                return true;
            if (a->menu() && holds(a->menu()))
                return true;
        }
        return false;
    };
    for (const QAction *heading : menuBar()->actions())
        if (heading == action || (heading->menu() && holds(heading->menu())))
            return true;
    return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::Shortcut:
        // A menu command by its shortcut (Ctrl+S, F1, ...) or a heading by its access key
        // commits the field being edited first, as a heading click does; a refusal stops it.
        if (IsIdle() && (watched == menuBar() ||
                         (qobject_cast<QAction *>(watched) &&
                          IsMenuCommand(static_cast<QAction *>(watched)))))
            return !CommitFocusedField();
        break;
    case QEvent::ShortcutOverride: {
        // A line edit claims some Ctrl keys for itself (Ctrl+E moves to the end); the menus'
        // shortcuts win from every field of the window.
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || w->window() != this)
            break;
        const QKeySequence pressed(static_cast<QKeyEvent *>(e)->keyCombination());
        std::function<bool(const QMenu *)> claims = [&](const QMenu *menu) {
            for (const QAction *a : menu->actions()) {
                if (a->menu() ? claims(a->menu()) : a->shortcuts().contains(pressed))
                    return true;
            }
            return false;
        };
        for (const QAction *heading : menuBar()->actions())
            if (heading->menu() && claims(heading->menu()))
                return true; // not accepted: the shortcut runs
        break;
    }
    case QEvent::MouseButtonPress:
        // A click on a heading commits before the menu bar opens anything, so that a refusal
        // (and its message) leaves no menu half open.
        if (watched == menuBar() && IsIdle() && !QApplication::activePopupWidget() &&
            static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            QAction *a = menuBar()->actionAt(static_cast<QMouseEvent *>(e)->position().toPoint());
            if (a && a->menu() && a->isEnabled())
                return !CommitFocusedField();
        }
        break;
    case QEvent::Wheel:
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->window() == this)
            return routeWheel(w, e);
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

bool MainWindow::routeWheel(QWidget *target, QEvent *e)
{
    // A list changes by the wheel only while it has the keyboard focus; over the code grid the
    // wheel moves the grid by rows through its scroll bar, elsewhere it does nothing.
    QComboBox *list = nullptr;
    for (QWidget *w = target; w && w != this; w = w->parentWidget())
        if ((list = qobject_cast<QComboBox *>(w)))
            break;
    if (list && list->hasFocus())
        return false;
    QScrollBar *bar = Grid ? Grid->CodesScrollBar : nullptr;
    if (!bar || target == bar)
        return list != nullptr;
    if (target == CodesGroupBox || CodesGroupBox->isAncestorOf(target)) {
        auto *wheel = static_cast<QWheelEvent *>(e);
        const QPointF at = bar->mapFromGlobal(wheel->globalPosition());
        QWheelEvent copy(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source());
        if (bar->isEnabled())
            QApplication::sendEvent(bar, &copy);
        return true;
    }
    return list != nullptr;
}

void MainWindow::SetStatusText(const QString &text) { StatusBar->setPanelText(0, text); }
QString MainWindow::StatusText() const { return StatusBar->panelText(0); }
void MainWindow::RestoreHint() { SetStatusText(currentHint_); }

bool MainWindow::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        // Hints appear in panel 0 only; no pop-ups anywhere.
        currentHint_ = static_cast<QStatusTipEvent *>(e)->tip();
        SetStatusText(currentHint_);
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::ExitMenuItemClick()
{
    if (!IsIdle())
        return;
    close();
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // While a Get, Send or Bulk Add runs (or any of the program's dialogs is up) a close is
    // refused like every other command: the exchange must end and report. Otherwise unsaved
    // changes are asked about first, and the print preferences are kept every time.
    if (!IsIdle() || QApplication::activeModalWidget()) {
        SetStatusText(IsIdle() ? CloseRefusedDialogText : CloseRefusedBusyText);
        e->ignore();
        return;
    }
    if (Undo && !Undo->MayReplaceChanges()) {
        e->ignore();
        return;
    }
    Print->SavePreferences();
    e->accept();
}

void MainWindow::AboutMenuItemClick()
{
    if (!IsIdle())
        return;
    TAboutBox box(this);
    // Centred on the main window's outer frame, wherever it has been moved.
    const QRect frame = frameGeometry();
    box.move(frame.x() + (frame.width() - box.width()) / 2,
             frame.y() + (frame.height() - box.height()) / 2);
    box.exec();
}

void MainWindow::HelpContentsMenuItemClick()
{
    if (!IsIdle())
        return;
    ShowHelpTopic(QString());
}

void MainWindow::ShowHelpTopic(const QString &topic)
{
    HelpWindow::Open(topic);
}

BusyGuard::BusyGuard(MainWindow &main) : main_(main)
{
    main_.setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyGuard::~BusyGuard()
{
    QApplication::restoreOverrideCursor();
    main_.setEnabled(true);
}

} // namespace qel
