#pragma once
// A section button of the sidebar: an icon over a short label, filled softly while selected.

#include <QAbstractButton>

namespace df {

class NavButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Icon { chats, fennet, watch, studio, settings };

    NavButton(Icon icon, const QString &label, QWidget *parent = nullptr);

    bool selected() const { return _selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _icon;
    bool _selected = false;
};

} // namespace df
