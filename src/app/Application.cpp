#include "app/Application.h"

#include <QIcon>
#include <QIconEngine>
#include <QMessageBox>
#include <exception>

#include "app/AppTexts.h"

static void InitIconResources() { Q_INIT_RESOURCE(icon); }

namespace qel {

namespace {

// The icon's pictures are decoded when it is first drawn or asked about (on a desktop that
// shows window icons, when the window is made): decoding all seven in the constructor of the
// application delayed the window's first paint by about 8 ms.
class ProgramIconEngine : public QIconEngine {
public:
    QIconEngine *clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("ruxs4-qel-program-icon"); }
    bool isNull() override { return false; }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

private:
    QIcon &icon()
    {
        if (icon_.isNull()) {
            InitIconResources();
            for (int size : {16, 24, 32, 48, 64, 128, 256})
                icon_.addFile(QStringLiteral(":/icons/ruxs4-qel-%1.png").arg(size), QSize(size, size));
        }
        return icon_;
    }

    QIcon icon_;
};

} // namespace

QIcon Application::ProgramIcon()
{
    return QIcon(new ProgramIconEngine);
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(AppTitle);
    // No display name: Qt would append it to every window's title ("Batch Add — RUXs4 ...").
    setDesktopFileName(QStringLiteral("ruxs4-qel"));
    // Every window of the program shows its icon.
    setWindowIcon(ProgramIcon());
    setOrganizationName(QStringLiteral("VELOR"));
    setApplicationVersion(QStringLiteral(QEL_VERSION));
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return false;
}

void Application::ShowException(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, AppTitle, message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ExceptionBox"));
    box.exec();
}

} // namespace qel
