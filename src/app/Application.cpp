#include "app/Application.h"

#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "app/AppTexts.h"

static void InitIconResources() { Q_INIT_RESOURCE(icon); }

namespace qel {

QIcon Application::ProgramIcon()
{
    InitIconResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/ruxs4-qel-%1.png").arg(size), QSize(size, size));
    return icon;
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
