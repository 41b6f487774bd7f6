#pragma once
// Finding and pressing what a person would see in the account and encryption views, and
// photographing them in the app's theme.

#include "tests/save_shot.h"
#include "tests/themed.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df::testing {

// The shown button whose accessible name is `name`; null when none.
inline QAbstractButton *buttonNamed(const QWidget *in, const QString &name)
{
    for (QAbstractButton *b : in->findChildren<QAbstractButton *>())
        if (b->accessibleName() == name && b->isVisibleTo(in->window()) && !b->isHidden())
            return b;
    return nullptr;
}

inline QLineEdit *fieldNamed(const QWidget *in, const QString &hint)
{
    for (QLineEdit *f : in->findChildren<QLineEdit *>())
        if (f->placeholderText() == hint && f->isVisibleTo(in->window()))
            return f;
    return nullptr;
}

// Whether a label that is shown says exactly `text`.
inline bool shows(const QWidget *in, const QString &text)
{
    for (const QLabel *l : in->findChildren<QLabel *>())
        if (l->text() == text && l->isVisibleTo(in->window()))
            return true;
    return false;
}

// The open dialog of type T, waiting for it a while; null when none opened.
template<typename T = QDialog> T *shownDialog()
{
    T *found = nullptr;
    waitUntil(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) {
                    found = d;
                    return true;
                }
            }
            return false;
        },
        5000);
    return found;
}

inline void shoot(QWidget &window, const QString &name, QSize size)
{
    window.resize(size);
    window.show();
    settle();
    waitUntil([] { return false; }, 50);
    saveShot(window, name);
}

} // namespace df::testing
