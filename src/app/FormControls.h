#pragma once
// Small builders shared by the dialogs that lay their controls out at fixed places.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QWindow>

#include "model/UserTable.h"

namespace qel::form {

// A fixed-size modal dialog offers no title-bar button to minimise or maximise it: the window
// flags say so to Windows and to the X11 window managers that read the Motif hints. The window
// keeps the plain dialog type everywhere: typed as a toolbar (which openbox draws without
// those two buttons), it lost its title bar, and so the message's title, under metacity.
inline void noMinimiseMaximise(QWidget *dialog)
{
    const Qt::WindowFlags flags = dialog->windowFlags();
    const Qt::WindowFlags without = flags & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    if (without != flags)
        dialog->setWindowFlags(without);
}

// The lists were drawn for a narrower bitmap font and a slim drop-down button. The application
// style spends more of a list's width on its button and margins (Fusion: 19 and 5 pixels);
// these metrics, a 15-pixel button and the text 3 pixels in, give the text the room the layout
// had, so the lists keep their places and sizes.
class ListMetrics : public QProxyStyle {
public:
    static constexpr int ButtonWidth = 15;
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *option, SubControl sc,
                         const QWidget *widget) const override
    {
        if (cc == CC_ComboBox) {
            const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
            if (combo && !combo->editable) {
                const QRect r = option->rect;
                if (sc == SC_ComboBoxArrow)
                    return visualRect(option->direction, r,
                                      QRect(r.right() - ButtonWidth, r.top(), ButtonWidth, r.height()));
                if (sc == SC_ComboBoxEditField)
                    return visualRect(option->direction, r,
                                      QRect(r.left() + 2, r.top() + 2, r.width() - ButtonWidth - 3,
                                            r.height() - 4));
            }
        }
        return QProxyStyle::subControlRect(cc, option, sc, widget);
    }

    // An entry longer than the list ends in an ellipsis, so that it is not taken for a shorter one.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (element == CE_ComboBoxLabel && combo && !combo->editable) {
            QStyleOptionComboBox copy(*combo);
            const int room = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget).width() - 2;
            // Measured as the list measures it when it fits its entry.
            if (combo->fontMetrics.horizontalAdvance(combo->currentText) > room)
                copy.currentText = combo->fontMetrics.elidedText(combo->currentText, Qt::ElideRight, room);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    static QStyle *instance()
    {
        static QPointer<QStyle> style;
        if (!style) {
            // Over a fresh instance of the application's own style (the proxy owns its base).
            style = new ListMetrics(QStyleFactory::create(QApplication::style()->name()));
            style->setParent(qApp); // goes with the application
        }
        return style;
    }
};

// The closest letter spacing, from the font's own (100 %) down to tightest percent, at which
// text fits in room pixels; 0 when even the closest does not fit.
inline int fittingSpacing(QFont font, const QString &text, int room, int tightest)
{
    for (int percent = 100; percent >= tightest; --percent) {
        font.setLetterSpacing(QFont::PercentageSpacing, percent);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            return percent;
    }
    return 0;
}

// The pixels a list has for its text (the style draws it one pixel in from each side).
inline int listTextRoom(const QComboBox *c)
{
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.rect = c->rect();
    return c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c).width() - 2;
}

// A list that builds its popup (a frame, the list view, two scroll bars) when first opened.
// On a new style or font a QComboBox hands it to its popup, building the popup first: a style
// or a closer font of a list's own would build every popup of the main window before it could
// first paint. A popup built later takes the list's style, delegate and font then, and a size
// hint not yet asked for has nothing to forget.
class LazyPopupList : public QComboBox {
public:
    explicit LazyPopupList(QWidget *parent = nullptr) : QComboBox(parent)
    {
        // Not Qt's WheelFocus: a real (spontaneous) wheel event gives such a widget the focus
        // before any event filter sees it, so a list would always look focused to the wheel
        // rule and change as the pointer passes. Clicks and Tab still focus it.
        setFocusPolicy(Qt::StrongFocus);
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
    void changeEvent(QEvent *event) override
    {
        if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) && !sized_ &&
            !findChild<QAbstractItemView *>()) {
            QWidget::changeEvent(event);
            return;
        }
        QComboBox::changeEvent(event);
    }

private:
    mutable bool sized_ = false;
};

// A list with those metrics. Its opened list is wide enough for every entry, in the plain font
// whatever the closed list uses; it is built only when first opened, as asking a list for its
// view builds the whole popup, and the main window has some fifty lists.
// The entry shown is set at most 6 % closer where that makes it fit (not enough to show);
// one longer still ends in an ellipsis and is shown whole in the tooltip.
class List : public LazyPopupList {
public:
    static constexpr int TightestSpacing = 94; // percent of the font's own letter spacing

    explicit List(QWidget *parent) : LazyPopupList(parent)
    {
        setStyle(ListMetrics::instance());
        connect(this, &QComboBox::currentTextChanged, this, [this] { fitShown(); });
    }

    void fitShown()
    {
        const QString text = currentText();
        const int room = listTextRoom(this);
        QFont f = font();
        const int percent = fittingSpacing(f, text, room, TightestSpacing);
        const bool fits = percent != 0;
        f.setLetterSpacing(QFont::PercentageSpacing, fits ? percent : 100);
        if (!(f == font()))
            setFont(f);
        setToolTip(fits ? QString() : text);
    }

    int popupWidth() const
    {
        QFont plain = font();
        plain.setLetterSpacing(QFont::PercentageSpacing, 100);
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, QFontMetrics(plain).horizontalAdvance(itemText(i)));
        return widest + 16;
    }

    void showPopup() override
    {
        QFont plain = font();
        plain.setLetterSpacing(QFont::PercentageSpacing, 100);
        view()->setFont(plain);
        view()->setMinimumWidth(popupWidth());
        QComboBox::showPopup();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QComboBox::resizeEvent(event);
        fitShown();
    }
};

template <typename W>
W *place(W *w, const char *name, int x, int y, int width, int height)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// An output-mode list ("Disabled", "Momentary", "Toggle"), preset to Momentary.
inline QComboBox *outputList(QWidget *parent, const char *name, int x, int y)
{
    auto *c = place(new List(parent), name, x, y, 97, 21);
    c->addItems({QStringLiteral("Disabled"), QStringLiteral("Momentary"), QStringLiteral("Toggle")});
    c->setCurrentIndex(Momentary);
    return c;
}

inline QPushButton *dialogButton(QWidget *parent, const char *name, const QString &caption, int x,
                                 int y)
{
    auto *b = place(new QPushButton(caption, parent), name, x, y, 75, 25);
    b->setAutoDefault(false);
    return b;
}

} // namespace qel::form
