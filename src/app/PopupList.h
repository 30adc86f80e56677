#pragma once
// A drop-down list whose popup (a frame, the list view, two scroll bars) is built when it is
// first opened. A plain QComboBox builds it as soon as it is given a font of its own or asked
// for its view; the window has dozens of lists, and their popups would otherwise be built
// before it could first paint.
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

namespace qel {

class PopupList : public QComboBox {
public:
    using QComboBox::QComboBox;

    // The opened list's least width, 0 for the list's own; applied when it opens.
    void SetPopupMinimumWidth(int width)
    {
        popupMinimumWidth_ = width;
        if (popupBuilt())
            view()->setMinimumWidth(width);
    }
    int PopupMinimumWidth() const { return popupMinimumWidth_; }

    void showPopup() override
    {
        view()->setMinimumWidth(popupMinimumWidth_);
        QComboBox::showPopup();
    }
    QSize sizeHint() const override
    {
        sized_ = true;
        return QComboBox::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        sized_ = true;
        return QComboBox::minimumSizeHint();
    }

protected:
    void changeEvent(QEvent *e) override
    {
        // QComboBox hands a new font to its popup (building it) and forgets its size hint.
        // A popup built later takes the list's font then; a size hint not yet asked for has
        // nothing to forget.
        if (e->type() == QEvent::FontChange && !sized_ && !popupBuilt()) {
            QWidget::changeEvent(e);
            return;
        }
        QComboBox::changeEvent(e);
    }

private:
    bool popupBuilt() const { return findChild<QAbstractItemView *>() != nullptr; }

    int popupMinimumWidth_ = 0;
    mutable bool sized_ = false;
};

} // namespace qel
