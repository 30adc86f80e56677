#pragma once
#include <QString>

namespace qel {
inline const QString AppTitle = QStringLiteral("RUXs4 QEL Programmer");
inline const QString HelpFileName = QStringLiteral("RUXs4-QEL");
} // namespace qel
