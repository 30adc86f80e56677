#include "app/HelpWindow.h"

namespace qel {

void HelpWindow::Open(const QString &) {}

} // namespace qel
