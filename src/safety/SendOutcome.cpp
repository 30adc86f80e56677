/*
 * Shows the error dialog for a Send that stopped part way and turns the button pressed into the
 * action the caller is to carry out; nothing is restored or loaded here.
 */
#include "safety/SendOutcome.h"

#include <QFileInfo>

#include "app/MessageDialog.h"

namespace qel {

AfterFailedSend ShowFailedSend(const QString &title, const QString &text, const SendReport &report)
{
    QString message = text + QStringLiteral("\n\n") + QString::fromStdString(SendDoneText(report));
    if (!report.BackupTaken) {
        message += QStringLiteral("\n\nNo backup was taken before this Send.");
        ShowMessageDialog(title, message, QStringLiteral("OK"), IconError, 1);
        return AfterFailedSend::Close;
    }
    const QString backup = QString::fromStdString(report.BackupName);
    message += QStringLiteral("\n\nThe QEL as it was before this Send is in the backup %1.\n"
                              "Restore sends it back to the QEL; Open loads it into the window.")
                   .arg(QFileInfo(backup).fileName());
    // Buttons count from 1 in label order, so the last argument 3 makes Close the default, and a
    // result other than 1 or 2 also ends as Close.
    switch (ShowMessageDialog(title, message, QStringLiteral("Restore\r\nOpen\r\nClose"), IconError, 3)) {
    case 1: return AfterFailedSend::Restore;
    case 2: return AfterFailedSend::Open;
    default: return AfterFailedSend::Close;
    }
}

} // namespace qel
