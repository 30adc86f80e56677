#pragma once
// Small builders shared by the dialogs that lay their controls out at fixed places.
#include <QComboBox>
#include <QPushButton>

#include "model/UserTable.h"

namespace qel::form {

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
    auto *c = place(new QComboBox(parent), name, x, y, 97, 21);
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
