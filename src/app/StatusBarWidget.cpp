#include "app/StatusBarWidget.h"

#include <QLabel>
#include <algorithm>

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
    if (panel == 1)
        fitPortPanel();
}

void StatusBarWidget::fitPortPanel()
{
    // The port panel keeps its right edge and takes room from the hint panel only while its
    // text ("/dev/ttyUSB0 - Connected") needs it.
    constexpr int HintWidth = 420, Gap = 2, MinimumHintWidth = 200;
    QLabel *port = panels_[1];
    const int right = port->x() + port->width();
    const int usual = right - (HintWidth + Gap);
    const int needed = port->fontMetrics().horizontalAdvance(port->text()) + 2 * port->frameWidth() + 8;
    const int width = std::min(std::max(usual, needed), right - (MinimumHintWidth + Gap));
    port->setGeometry(right - width, 0, width, port->height());
    panels_[0]->resize(port->x() - Gap, panels_[0]->height());
}

QString StatusBarWidget::panelText(int panel) const { return panels_[panel]->text(); }

QLabel *StatusBarWidget::addRightPanel(const QString &name, int width)
{
    right_ = new QLabel(this);
    right_->setObjectName(name);
    right_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    right_->setAlignment(Qt::AlignCenter);
    right_->setGeometry(this->width() - width, 0, width, panels_[1]->height());
    // The port panel may have been given the rest of the bar: it now stops short of this one.
    QLabel *port = panels_[1];
    port->resize(std::min(port->width(), portPanelRight() - port->x()), port->height());
    fitPortPanel();
    return right_;
}

int StatusBarWidget::portPanelRight() const { return right_ ? right_->x() - 2 : width(); }

} // namespace qel
