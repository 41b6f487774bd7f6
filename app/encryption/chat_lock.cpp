/*
 * Shows or hides a lock button by asking the engine whether the chat with the friend is encrypted.
 * The engine's changed signal and setFriend() both lead to refresh(), which reads isLocked() anew,
 * so no lock state is kept here. A press goes to showSafetyCode(), which asks the engine again
 * before it builds the dialog.
 */
#include "chat_lock.h"

#include "encryption/e2ee.h"
#include "encryption/e2ee_screens.h"
#include "widgets/glyphs.h"
#include "widgets/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace df {

ChatLock::ChatLock(E2ee *engine, QString friendId, QString displayName, QWidget *parent)
    : QWidget(parent)
    , _engine(engine)
    , _friendId(std::move(friendId))
    , _displayName(std::move(displayName))
{
    // Without an engine the widget takes no room and _button stays null. setFriend() can still be
    // called: isLocked() tests the engine first, so refresh() keeps the widget hidden.
    if (!_engine) {
        hide();
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(0, 0);
        return;
    }
    const EncryptionStyle style;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _button = new QToolButton(this);
    _button->setIcon(glyphIcon(Glyph::lock, ThemeColors {}.plum, style.icon));
    _button->setIconSize(QSize(style.icon, style.icon));
    _button->setAutoRaise(true);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setToolTip(QStringLiteral("End-to-end encrypted"));
    _button->setAccessibleName(QStringLiteral("End-to-end encrypted"));
    row->addWidget(_button);
    connect(_button, &QToolButton::clicked, this, [this] { showSafetyCode(); });
    connect(_engine, &E2ee::changed, this, &ChatLock::refresh);
    // The signal tells only of later changes, so the present state is read once here.
    refresh();
}

ChatLock::~ChatLock() = default;

void ChatLock::setFriend(QString friendId, QString displayName)
{
    _friendId = std::move(friendId);
    _displayName = std::move(displayName);
    refresh();
}

bool ChatLock::isLocked() const
{
    return _engine && _engine->ready() && _engine->isEncryptedWith(_friendId);
}

void ChatLock::refresh()
{
    setVisible(isLocked());
}

QDialog *ChatLock::showSafetyCode()
{
    if (!isLocked())
        return nullptr;
    // Read once: the label below does not follow a key change while the dialog is open.
    const std::optional<QString> code = _engine->safetyCodeWith(_friendId);
    if (!code)
        return nullptr;
    const EncryptionStyle style;
    AlertDialog *dialog = codeDialog(
        QStringLiteral("Security code with ") + _displayName,
        QStringLiteral("Messages and sparks in this chat are end-to-end encrypted. To be extra "
                       "sure, compare this code with the one on your friend’s screen, in person "
                       "or on a call. If they match, nobody is in between."),
        style.safetyCodeGap,
        this);
    auto *codeText = new QLabel(*code, dialog);
    // Keeps the label from guessing whether its text is rich text.
    codeText->setTextFormat(Qt::PlainText);
    codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeText->setFont(codeFont(style.safetyCodePixels));
    codeText->setObjectName(QStringLiteral("safetyCode"));
    dialog->content()->addWidget(codeText);
    openDialog(dialog);
    return dialog;
}

} // namespace df
