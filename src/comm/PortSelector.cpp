#include "comm/PortSelector.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/MainWindow.h"
#include "app/StatusBarWidget.h"
#include "comm/PortScanner.h"

namespace qel {

namespace {

// Windows programs traditionally start on the first COM port; elsewhere there is no such
// convention, so nothing is shown until the first scan.
std::string InitialPort()
{
#ifdef Q_OS_WIN
    return "COM1";
#else
    return {};
#endif
}

// The port of the decoder simulator started for this window ("./dev run") says what it is,
// so nobody takes it for a module; no access key, as a path has no number of its own.
QString MenuCaption(const std::string &port, const QString &simulatorPort)
{
    const QString name = QString::fromStdString(port);
    if (!simulatorPort.isEmpty() && name == simulatorPort)
        return QStringLiteral("Simulated decoder (%1)").arg(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    return QString::fromStdString(PortMenuCaption(port));
}

QActionGroup *RadioGroup(QMenu *menu)
{
    auto *group = new QActionGroup(menu);
    // Radio items, but none checked while the selected port is not among them.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    return group;
}

} // namespace

PortSelector::PortSelector(MainWindow &main, std::unique_ptr<PortScanner> scanner)
    : QObject(&main), main_(main),
      scanner_(scanner ? std::move(scanner) : std::make_unique<SystemPortScanner>()),
      state_(InitialPort()), simulatorPort_(qEnvironmentVariable(SimulatorPortVariable).trimmed())
{
    menuGroup_ = RadioGroup(main_.ComPortMenu);
    popupGroup_ = RadioGroup(main_.ComPortPopupMenu);
    statusBar_ = main_.StatusBar;
    statusBar_->installEventFilter(this);
    // Port names outside Windows (ttyUSB0, a pseudo-terminal's path) and " - Connected" need
    // more room than COMn: give the port panel the rest of the status bar.
    QLabel *panel = main_.StatusBar->panel(1);
    panel->resize(std::max(panel->width(), main_.StatusBar->portPanelRight() - panel->x()), panel->height());
    // The first tick comes soon after start so the menus are ready almost at once.
    main_.CheckPortTimer->setInterval(100);
    main_.CheckPortTimer->start();
}

PortSelector::~PortSelector()
{
    if (scan_) {
        scan_->wait();
        delete scan_;
    }
}

QString PortSelector::PortName() const { return QString::fromStdString(state_.SelectedPort()); }

void PortSelector::SetScanner(std::unique_ptr<PortScanner> scanner)
{
    scanner_ = std::move(scanner);
    PortDiscovery fresh(state_.SelectedPort());
    state_ = std::move(fresh);
}

void PortSelector::CheckPortTimerTimer()
{
    QTimer *timer = main_.CheckPortTimer;
    timer->stop();
    timer->setInterval(1000);
    applyScan(scanner_->PortNames());
}

void PortSelector::CheckPortTimerTimerInBackground()
{
    QTimer *timer = main_.CheckPortTimer;
    timer->stop();
    timer->setInterval(1000);
    if (scan_)
        return; // the scan under way restarts the timer when it ends
    struct Scan {
        std::vector<std::string> names;
        std::optional<std::vector<PortRecord>> records; // when the set of ports changed
    };
    std::shared_ptr<PortScanner> scanner = scanner_;
    auto scan = std::make_shared<Scan>();
    scan_ = QThread::create([scanner, scan, last = state_.LastSignature()] {
        scan->names = scanner->PortNames();
        if (!last || *last != PortSignature(scan->names))
            scan->records = scanner->Ports();
    });
    connect(scan_, &QThread::finished, this, [this, scanner, scan] {
        scan_->wait();
        delete scan_;
        scan_ = nullptr;
        // A scanner replaced meanwhile is asked again on the next tick.
        if (scanner == scanner_)
            applyScan(scan->names, scan->records ? &*scan->records : nullptr);
        else
            main_.CheckPortTimer->start();
    });
    scan_->start();
}

void PortSelector::applyScan(const std::vector<std::string> &names, const std::vector<PortRecord> *records)
{
    QTimer *timer = main_.CheckPortTimer;
    if (state_.Tick(names, [this, records] { return records ? *records : scanner_->Ports(); }))
        RebuildMenus();
    main_.StatusBar->setPanelText(1, QString::fromStdString(state_.PanelText()));
    ShowSelection();
    const bool enabled = state_.TransferEnabled();
    for (QPushButton *b : {main_.GetButton, main_.GetSettingsButton, main_.GetUsersButton,
                           main_.SendUsersButton})
        b->setEnabled(enabled);
    // Bulk Add reads through the module too; its hint stays as it is.
    main_.BulkAddMenuItem->setEnabled(enabled);
    // A series-1 decoder takes no settings: the type rule's disabling of these two must not
    // be undone by the next tick.
    const bool settings = enabled && main_.DecoderSeries->currentIndex() != 0;
    main_.SendButton->setEnabled(settings);
    main_.SendSettingsButton->setEnabled(settings);
    // Where no hint or progress text is shown, say why nothing can be got or sent.
    const QString noModule = QString::fromLatin1(NoModuleStatusText);
    if (state_.PanelText().empty() && main_.IsIdle() && main_.StatusText().isEmpty())
        main_.SetStatusText(noModule);
    else if (!state_.PanelText().empty() && main_.StatusText() == noModule)
        main_.RestoreHint();
    timer->start();
}

void PortSelector::RebuildMenus()
{
    qDeleteAll(menuGroup_->actions());
    qDeleteAll(popupGroup_->actions());
    for (const std::string &port : state_.ModulePorts()) {
        const QString name = QString::fromStdString(port);
        const QString caption = MenuCaption(port, simulatorPort_);
        const QString hint = QString::fromStdString(PortMenuHint(port));
        for (auto [menu, group] : {std::pair{main_.ComPortMenu, menuGroup_},
                                   std::pair{main_.ComPortPopupMenu, popupGroup_}}) {
            // Owned by the window, as the design-time items are: a hint goes to the action's
            // parent when no menu bar caused the menu, and only the window shows hints.
            auto *item = new QAction(caption, &main_);
            item->setObjectName(QStringLiteral("ComPortMenuItem"));
            item->setCheckable(true);
            item->setStatusTip(hint);
            item->setData(name);
            group->addAction(item);
            menu->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { ComPortMenuItemClick(item); });
        }
    }
}

void PortSelector::ShowSelection()
{
    // The same position is checked in both menus; none when the port is not a module's.
    const int index = state_.SelectedIndex();
    for (QActionGroup *group : {menuGroup_, popupGroup_}) {
        const auto items = group->actions();
        for (int i = 0; i < items.size(); ++i)
            items[i]->setChecked(i == index);
    }
}

void PortSelector::ComPortMenuItemClick(QAction *item)
{
    // A click during a Get or Send changes nothing; the radio mark goes back too.
    if (main_.IsIdle() && state_.Select(item->data().toString().toStdString()))
        main_.StatusBar->setPanelText(1, QString::fromStdString(state_.PanelText()));
    ShowSelection();
}

void PortSelector::ComPortAfterOpen()
{
    state_.SetOpenPort(state_.SelectedPort());
    main_.StatusBar->setPanelText(1, QString::fromStdString(state_.PanelText()));
    main_.StatusBar->repaint();
}

void PortSelector::ComPortAfterClose()
{
    state_.ClearOpenPort();
    main_.StatusBar->setPanelText(1, QString::fromStdString(state_.PanelText()));
    main_.StatusBar->repaint();
}

bool PortSelector::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the filter also sees the status bar's events while the window is
    // being torn down, when main_ must not be touched.
    if (event->type() == QEvent::MouseButtonRelease && watched == statusBar_) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Panel 1 shows the port; a right click there offers the ports to choose from.
        if (mouse->button() == Qt::RightButton && main_.ComPortMenu->isEnabled() &&
            main_.IsIdle() && mouse->position().x() > main_.StatusBar->panel(0)->width())
            main_.ComPortPopupMenu->popup(QCursor::pos());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qel
