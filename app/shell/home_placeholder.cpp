/*
 * Shows one fixed-width card with the user's name and a line saying they are signed in. The name
 * is read from the state's snapshot, once at construction and again on each change signal, so the
 * label follows the state without anyone pushing a name in.
 */
#include "home_placeholder.h"

#include "state/app_state.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace df {
namespace {

struct HomePlaceholderStyle
{
    int cardWidth = 280;
    int namePixels = 24;
    int padding = 28;
};

} // namespace

HomePlaceholder::HomePlaceholder(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    const HomePlaceholderStyle style;
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = new QVBoxLayout(this);
    // Equal stretches above and below keep the card in the middle vertically.
    outer->addStretch(1);
    auto *card = new QFrame(this);
    card->setProperty("variant", QStringLiteral("card"));
    card->setFixedWidth(style.cardWidth);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
    _name = new QLabel(card);
    // A name is shown as typed: one holding "<b>" must not be read as markup.
    _name->setTextFormat(Qt::PlainText);
    _name->setAlignment(Qt::AlignHCenter);
    QFont nameFont = _name->font();
    nameFont.setBold(true);
    nameFont.setPixelSize(style.namePixels);
    _name->setFont(nameFont);
    rows->addWidget(_name);
    auto *signedIn = new QLabel(QStringLiteral("You are signed in."), card);
    signedIn->setProperty("variant", QStringLiteral("muted"));
    signedIn->setAlignment(Qt::AlignHCenter);
    rows->addWidget(signedIn);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    connect(&_state, &AppState::changed, this, &HomePlaceholder::refresh);
    refresh();
}

QString HomePlaceholder::name() const
{
    return _name->text();
}

void HomePlaceholder::refresh()
{
    const auto &snapshot = _state.snapshot();
    // Without a snapshot the name is empty, and the label is cleared.
    const QString name = snapshot ? snapshot->profile.name() : QString();
    if (_name->text() != name)
        _name->setText(name);
}

} // namespace df
