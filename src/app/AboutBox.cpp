#include "app/AboutBox.h"

namespace qel {

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("AboutBox"));
    setFixedSize(207, 221);
}

} // namespace qel
