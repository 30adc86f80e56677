#pragma once
#include <QDialog>

class QFrame;
class QLabel;

namespace qel {

// The borderless About box: what the program is, its version, copyright and maker.
// Any key or a mouse press anywhere closes it, except on "by" (which does nothing) and on
// the web address (which opens the maker's site and leaves the box open).
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    // The maker's web address without a scheme: the "WebSite" setting, or our default.
    static QString WebSiteAddress();

    QFrame *Panel1 = nullptr;
    QLabel *DantryLogo = nullptr, *ByLabel = nullptr, *VelorLogo = nullptr;
    QLabel *TitleLabel1 = nullptr, *TitleLabel2 = nullptr;
    QLabel *VersionLabel = nullptr, *CopyrightLabel = nullptr, *CompanyLabel = nullptr;
    QLabel *VelorWebSiteLabel = nullptr;

    void WebSiteLabelClick();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FormCreate();
};

} // namespace qel
