#pragma once
#include <QDialog>

namespace qel {

// The borderless About box; closes on any key or click but on "by".
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
};

} // namespace qel
