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
    // A further panel at the right end ("Modified"); the port panel then ends before it.
    QLabel *addRightPanel(const QString &name, int width);
    // Where the port panel may end: the status bar's right edge, or the right panel's left.
    int portPanelRight() const;

private:
    void fitPortPanel();
    QLabel *panels_[2];
    QLabel *right_ = nullptr;
};

} // namespace qel
