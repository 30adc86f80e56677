#include "app/HelpWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppTexts.h"

namespace qel {

namespace {
QPointer<HelpWindow> instance;
QString folderOverride;

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString TitleOf(const QString &html, const QString &fallback)
{
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const auto m = title.match(html);
    const QString text = m.hasMatch() ? m.captured(1).simplified() : QString();
    return text.isEmpty() ? fallback : text;
}
} // namespace

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(AppTitle + QStringLiteral(" Help"));
    // Help left open must not keep the program alive once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(780, 540);

    auto *splitter = new QSplitter(this);
    Contents = new QListWidget(splitter);
    Contents->setObjectName(QStringLiteral("HelpContents"));
    Topic = new QTextBrowser(splitter);
    Topic->setObjectName(QStringLiteral("HelpTopic"));
    Topic->setOpenExternalLinks(true);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({210, 570});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    LoadContents();
    connect(Contents, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            ShowTopic(item->data(Qt::UserRole).toString());
    });
    connect(Topic, &QTextBrowser::sourceChanged, this, &HelpWindow::TopicChanged);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete this; });
}

HelpWindow *HelpWindow::Instance() { return instance; }

QString HelpWindow::HelpFolder()
{
    if (!folderOverride.isEmpty())
        return folderOverride;
    return HelpFolderFor(QCoreApplication::applicationDirPath());
}

QString HelpWindow::HelpFolderFor(const QString &programFolder)
{
#ifdef QEL_HELP_FROM_BINDIR
    // Installed: the data folder found from the program's own, so a moved tree still works.
    const QString installed =
        QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(QEL_HELP_FROM_BINDIR)));
    if (QFileInfo::exists(QDir(installed).filePath(DefaultTopic)))
        return installed;
#endif
    // A build tree, and Windows: beside the program.
    return QDir(programFolder).filePath(QStringLiteral("help"));
}

void HelpWindow::SetHelpFolder(const QString &folder) { folderOverride = folder; }

// The contents follow the default topic's own links, in their order, each named by its title.
void HelpWindow::LoadContents()
{
    const QDir dir(HelpFolder());
    const QString index = ReadText(dir.filePath(DefaultTopic));
    if (index.isEmpty())
        return;
    QStringList topics{DefaultTopic};
    static const QRegularExpression link(QStringLiteral("href\\s*=\\s*\"([A-Za-z0-9_-]+\\.htm)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = link.globalMatch(index); it.hasNext();) {
        const QString file = it.next().captured(1);
        if (!topics.contains(file, Qt::CaseInsensitive) && QFileInfo::exists(dir.filePath(file)))
            topics << file;
    }
    for (const QString &file : topics) {
        auto *item = new QListWidgetItem(TitleOf(ReadText(dir.filePath(file)), file), Contents);
        item->setData(Qt::UserRole, file);
    }
}

void HelpWindow::ShowTopic(const QString &topic)
{
    const QString path = QDir(HelpFolder()).filePath(topic);
    if (!QFileInfo::exists(path)) {
        // Nothing to show: say so in the topic pane rather than leave it blank.
        Topic->clear();
        Topic->setHtml(QStringLiteral("<p>The help topic <b>%1</b> was not found in %2.</p>")
                           .arg(topic.toHtmlEscaped(), QDir::toNativeSeparators(HelpFolder()).toHtmlEscaped()));
        TopicChanged(QUrl());
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (Topic->source() == url)
        Topic->reload();
    else
        Topic->setSource(url);
}

QString HelpWindow::CurrentTopic() const
{
    const QUrl source = Topic->source();
    return source.isEmpty() ? QString() : QFileInfo(source.toLocalFile()).fileName();
}

// The browser reports the new address before its source() follows, so go by the address given.
void HelpWindow::TopicChanged(const QUrl &source)
{
    const QString current = source.isEmpty() ? QString() : QFileInfo(source.toLocalFile()).fileName();
    const QSignalBlocker block(Contents);
    Contents->setCurrentItem(nullptr);
    for (int i = 0; i < Contents->count(); ++i) {
        if (Contents->item(i)->data(Qt::UserRole).toString().compare(current, Qt::CaseInsensitive) == 0) {
            Contents->setCurrentRow(i);
            break;
        }
    }
}

void HelpWindow::Open(const QString &topic)
{
    const bool first = !instance;
    if (first)
        instance = new HelpWindow;
    HelpWindow *w = instance;
    if (first) {
        // Opened the first time, it lies over the program's active window and wholly inside
        // the work area (left to itself, a window manager may put part of it off the screen).
        QWidget *over = QApplication::activeWindow();
        const QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect work = screen->availableGeometry();
            QRect r(QPoint(), w->size());
            r.moveCenter(over ? over->frameGeometry().center() : work.center());
            r.moveRight(std::min(r.right(), work.right() - 8));
            r.moveBottom(std::min(r.bottom(), work.bottom() - 32)); // room for the title bar
            r.moveLeft(std::max(r.left(), work.left()));
            r.moveTop(std::max(r.top(), work.top() + 24));
            w->move(r.topLeft());
        }
    }
    w->ShowTopic(topic.isEmpty() ? DefaultTopic : topic);
    // Opened from a modal dialog's Help button, the window must stay usable while the
    // dialog is up: it becomes that dialog's transient, which a modal dialog does not block.
    w->winId();
    QWidget *modal = QApplication::activeModalWidget();
    if (w->windowHandle())
        w->windowHandle()->setTransientParent(modal && modal != w ? modal->windowHandle() : nullptr);
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

} // namespace qel
