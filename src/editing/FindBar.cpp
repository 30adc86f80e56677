/*
 * Runs the find bar: each change of the text searches the user table again, and the result goes
 * through showMatch, which sets the count and tells the window which user to show and mark.
 * matches_ and current_ belong together, current_ being an index into matches_ or -1. The window
 * must supply Users, which is read on every search, while Show and Mark may be left empty.
 */
#include "editing/FindBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "editing/FindUsers.h"

namespace qel {

// The base class is initialised before w_, so window.Parent is read before window is moved from.
FindBar::FindBar(FindWindow window) : QWidget(window.Parent), w_(std::move(window))
{
    setObjectName(QStringLiteral("FindBar"));
    setGeometry(w_.Place);
    const int width = w_.Place.width();

    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setGeometry(0, 2, width, 21);
    FindEdit->setPlaceholderText(QStringLiteral("User, name or code"));
    FindEdit->setStatusTip(QStringLiteral("Finds a user by number, name or whole code"));
    FindEdit->setClearButtonEnabled(false);
    FindEdit->installEventFilter(this);

    FindCountLabel = new QLabel(this);
    FindCountLabel->setObjectName(QStringLiteral("FindCountLabel"));
    // With a width of 120 the label ends at 78, the next button spans 80 to 100 and the close
    // button 102 to 120.
    FindCountLabel->setGeometry(0, 34, width - 42, 21);

    FindNextButton = new QToolButton(this);
    FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
    FindNextButton->setArrowType(Qt::DownArrow);
    FindNextButton->setStatusTip(QStringLiteral("Shows the next user found (Enter, F3)"));
    FindNextButton->setGeometry(width - 40, 34, 20, 21);
    // Without a focus policy a click leaves the focus in the field, so typing, Enter and Escape go
    // on working there.
    FindNextButton->setFocusPolicy(Qt::NoFocus);

    FindCloseButton = new QToolButton(this);
    FindCloseButton->setObjectName(QStringLiteral("FindCloseButton"));
    FindCloseButton->setText(QStringLiteral("X"));
    FindCloseButton->setStatusTip(QStringLiteral("Closes the find bar (Esc)"));
    FindCloseButton->setGeometry(width - 18, 34, 18, 21);
    FindCloseButton->setFocusPolicy(Qt::NoFocus);

    connect(FindEdit, &QLineEdit::textChanged, this, &FindBar::search);
    connect(FindEdit, &QLineEdit::returnPressed, this, &FindBar::FindNextMenuItemClick);
    connect(FindNextButton, &QToolButton::clicked, this, &FindBar::FindNextMenuItemClick);
    connect(FindCloseButton, &QToolButton::clicked, this, &FindBar::CloseFind);
    // A child hidden explicitly stays hidden when its parent is shown, so the bar waits for
    // FindMenuItemClick.
    hide();
}

void FindBar::FindMenuItemClick()
{
    show();
    raise();
    FindEdit->setFocus(Qt::ShortcutFocusReason);
    FindEdit->selectAll();
    // Opening the bar again starts from the first match, whichever was shown before.
    if (!FindEdit->text().isEmpty())
        search(); // the table may have changed since
}

void FindBar::FindNextMenuItemClick()
{
    // With the bar closed there is no match to go on from, so F3 opens it instead.
    if (!isVisible()) {
        FindMenuItemClick();
        return;
    }
    // The table may have changed since the text was typed: find again, then go on from the
    // user shown.
    const int shown = current_ >= 0 ? matches_[static_cast<std::size_t>(current_)] : -1;
    matches_ = FindUsers(*w_.Users, FindEdit->text().toStdString());
    if (matches_.empty()) {
        showMatch(-1);
        return;
    }
    // FindUsers returns ascending slots, so the first one above shown is the next. With matches 3,
    // 17 and 42, user 17 leads to 42, and 42 leads back to index 0, user 3. This also works when
    // the user shown no longer matches.
    int next = 0;
    for (std::size_t i = 0; i < matches_.size(); ++i)
        if (matches_[i] > shown) {
            next = static_cast<int>(i);
            break;
        }
    showMatch(next);
}

void FindBar::CloseFind()
{
    // The text stays in the field, so opening the bar again can repeat the search.
    matches_.clear();
    current_ = -1;
    if (w_.Mark)
        w_.Mark(-1);
    hide();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FindEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        CloseFind();
        // Consumed, so that Escape does not also reach the window.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::search()
{
    matches_ = FindUsers(*w_.Users, FindEdit->text().toStdString());
    showMatch(matches_.empty() ? -1 : 0);
}

void FindBar::showMatch(int index)
{
    current_ = index;
    if (index < 0) {
        // A blank field shows no count at all; "No match" is kept for a text that found nothing.
        FindCountLabel->setText(FindEdit->text().trimmed().isEmpty() ? QString()
                                                                      : QString::fromStdString(FindCountText(0, 0)));
        if (w_.Mark)
            w_.Mark(-1);
        return;
    }
    const int user = matches_[static_cast<std::size_t>(index)];
    FindCountLabel->setText(QString::fromStdString(FindCountText(static_cast<std::size_t>(index), matches_.size())));
    if (w_.Show)
        w_.Show(user);
    if (w_.Mark)
        w_.Mark(user);
}

} // namespace qel
