#pragma once
// A small rounded label with an optional rose action button, and the one that shows while the
// user shares a screen: "You are sharing your screen" with "Stop".

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace df {

class WatchRoom;

struct ChipStyle
{
    int left = 12;
    int inner = 6; // top, right and bottom; the end without an action
    int gap = 8; // between the text and the action
};

class Chip : public QFrame
{
    Q_OBJECT
public:
    Chip(const QString &text,
         std::optional<QString> actionLabel,
         std::function<void()> action,
         QWidget *parent = nullptr,
         ChipStyle style = {});

    QString text() const;
    // The action's button; null without an action label.
    QPushButton *actionButton() const { return _button; }

private:
    QLabel *_text;
    QPushButton *_button = nullptr;
};

class SharingChip : public Chip
{
    Q_OBJECT
public:
    // `room` outlives the chip.
    SharingChip(WatchRoom &room, QWidget *parent = nullptr);
};

} // namespace df
