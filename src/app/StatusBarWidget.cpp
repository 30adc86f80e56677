#include "app/StatusBarWidget.h"

#include <QLabel>

namespace qel {

StatusBarWidget::StatusBarWidget(QWidget *parent) : QFrame(parent)
{
    const int widths[2] = {420, 50};
    int x = 0;
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setGeometry(x, 0, widths[i], 19);
        panels_[i]->setIndent(2);
        x += widths[i] + 2;
    }
    panels_[1]->setAlignment(Qt::AlignCenter);
}

void StatusBarWidget::setPanelText(int panel, const QString &text)
{
    panels_[panel]->setText(text);
}

QString StatusBarWidget::panelText(int panel) const { return panels_[panel]->text(); }

} // namespace qel
