#pragma once
#include <QString>

namespace qel {
inline const QString AppTitle = QStringLiteral("RUXs4 QEL Programmer");
inline const QString HelpFileName = QStringLiteral("RUXs4-QEL");
// Why a close request did nothing: said in the status bar, as a refusal without a word looks
// like a window that hangs.
inline const QString CloseRefusedBusyText =
    QStringLiteral("The program cannot close while it talks to the decoder: wait until it has finished");
inline const QString CloseRefusedDialogText = QStringLiteral("Close the open window first");
} // namespace qel
