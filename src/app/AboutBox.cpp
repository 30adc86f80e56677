#include "app/AboutBox.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QUrl>

#include "BuildInfo.h"
#include "app/Version.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside qel.
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

namespace qel {

namespace {

// A pointSize of 0 keeps the inherited size. The font is set only when size or weight is asked
// for; other labels go on following their parent's font. The parent owns the label.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int x, int y, int w,
                  int h, int pointSize = 0, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(x, y, w, h);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (pointSize > 0 || bold) {
        QFont f = label->font();
        if (pointSize > 0)
            f.setPointSize(pointSize);
        f.setBold(bold);
        label->setFont(f);
    }
    return label;
}

// Scaled contents stretch the picture to exactly w by h, whatever its own proportions.
QLabel *MakeLogo(QWidget *parent, const char *name, const QString &resource, int x, int y, int w,
                 int h)
{
    auto *logo = new QLabel(parent);
    logo->setObjectName(QLatin1String(name));
    logo->setGeometry(x, y, w, h);
    logo->setPixmap(QPixmap(resource));
    logo->setScaledContents(true);
    return logo;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    // Has to run before MakeLogo loads anything from ":/about/": resources linked in from a static
    // library are not registered without it, and the logos would be blank.
    InitAboutResources();
    setObjectName(QStringLiteral("AboutBox"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(207, 221);
    setFocusPolicy(Qt::StrongFocus);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 207, 221);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    DantryLogo = MakeLogo(Panel1, "DantryLogo", QStringLiteral(":/about/DantryLogo.png"), 8, 12, 191, 33);
    // Created with no size and then fitted to its text, since the label takes presses and its area
    // should be no larger than the word.
    ByLabel = MakeLabel(Panel1, "ByLabel", QStringLiteral("by"), 16, 59, 0, 0, 12, true);
    ByLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ByLabel->adjustSize();
    ByLabel->move(16, 59);
    VelorLogo = MakeLogo(Panel1, "VelorLogo", QStringLiteral(":/about/VelorLogo.png"), 46, 52, 145, 33);
    TitleLabel1 = MakeLabel(Panel1, "TitleLabel1", QStringLiteral("RUX Series 4 software"), 3, 96, 201, 17, 10, true);
    TitleLabel2 = MakeLabel(Panel1, "TitleLabel2", QStringLiteral("for QEL controllers"), 4, 113, 201, 17, 10, true);
    VersionLabel = MakeLabel(Panel1, "VersionLabel", QStringLiteral("Version 0.0.0"), 3, 136, 201, 13);
    CopyrightLabel = MakeLabel(Panel1, "CopyrightLabel", QStringLiteral("Copyright \u00A9 VELOR"), 3, 160, 201, 17);
    CopyrightLabel->setWordWrap(true);
    CompanyLabel = MakeLabel(Panel1, "CompanyLabel", QString::fromStdString(CompanyName()), 3, 176, 201, 13);
    VelorWebSiteLabel = MakeLabel(Panel1, "VelorWebSiteLabel", WebSiteAddress(), 3, 196, 201, 13);
    {
        QFont f = VelorWebSiteLabel->font();
        f.setUnderline(true);
        VelorWebSiteLabel->setFont(f);
        QPalette pal = VelorWebSiteLabel->palette();
        pal.setColor(QPalette::WindowText, Qt::blue);
        VelorWebSiteLabel->setPalette(pal);
        VelorWebSiteLabel->setCursor(Qt::PointingHandCursor);
    }
    // "by" swallows its presses; the web address handles its own.
    ByLabel->installEventFilter(this);
    VelorWebSiteLabel->installEventFilter(this);

    FormCreate();
}

// The default is used only when the key is absent; a stored empty value is returned as it is.
QString TAboutBox::WebSiteAddress()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VELOR"),
                       QStringLiteral("Dantry"));
    settings.beginGroup(QStringLiteral("RUXs4-QEL"));
    return settings.value(QStringLiteral("WebSite"), QStringLiteral(QEL_BUILD_WEBSITE)).toString();
}

void TAboutBox::FormCreate()
{
    const std::string version = ProgramVersion();
    if (version.empty())
        return; // no version compiled in: the design texts stay
    VersionLabel->setText(QString::fromStdString(VersionLine(version)));
    const std::string copyright = ProgramCopyright();
    if (!copyright.empty())
        CopyrightLabel->setText(QString::fromStdString(copyright));
}

void TAboutBox::WebSiteLabelClick()
{
    // The scheme is ours, so the setting can only ever name a web page.
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + VelorWebSiteLabel->text()));
}

// Does not call the base class, so Enter and Escape get no special handling and even a modifier
// key alone closes the box.
void TAboutBox::keyPressEvent(QKeyEvent *)
{
    reject();
}

void TAboutBox::mousePressEvent(QMouseEvent *)
{
    reject();
}

// Returning true ends the event at the label, so it does not travel up to mousePressEvent and
// close the box.
bool TAboutBox::eventFilter(QObject *watched, QEvent *e)
{
    const auto type = e->type();
    // The second press of a quick pair arrives as a double click, which Qt's default handler
    // treats as a press. Without this case, double-clicking the address would close the box.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (watched == ByLabel && press)
        return true;
    if (watched == VelorWebSiteLabel) {
        if (press)
            return true;
        if (type == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(e);
            // Qt sends the release to the label that was pressed even if the pointer has left it,
            // so the position is tested: dragging off cancels the click. The label is 201 by 13,
            // so a release at x 200 can count and one at x 201 does not.
            if (me->button() == Qt::LeftButton && VelorWebSiteLabel->rect().contains(me->position().toPoint()))
                WebSiteLabelClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace qel
