#include "app/Application.h"

#include <QMessageBox>
#include <exception>

#include "app/AppTexts.h"

namespace qel {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(AppTitle);
    setApplicationDisplayName(AppTitle);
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
