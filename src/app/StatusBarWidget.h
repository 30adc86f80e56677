#pragma once
#include <QFrame>

class QLabel;

namespace qel {

// A two-panel status bar placed like any other control: panel 0 for hints and progress
// texts, panel 1 (centred) for the serial port.
class StatusBarWidget : public QFrame {
    Q_OBJECT
public:
    explicit StatusBarWidget(QWidget *parent = nullptr);
    void setPanelText(int panel, const QString &text);
    QString panelText(int panel) const;
    QLabel *panel(int panel) const { return panels_[panel]; }

private:
    void fitPortPanel();
    QLabel *panels_[2];
};

} // namespace qel
