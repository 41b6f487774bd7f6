#pragma once
// One on/off setting of a settings page: its title, an optional explanation under it, and a
// switch at the end. The row never flips itself: a press only reports the wished value, and the
// switch moves when its owner shows the new value (after the setting was stored).

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace df {

class SwitchButton;

class SwitchRow : public QWidget
{
    Q_OBJECT
public:
    // Called with the value the user asked for.
    using OnChanged = std::function<void(bool)>;

    // Without `onChanged` the switch shows disabled.
    SwitchRow(const QString &title,
              const std::optional<QString> &subtitle,
              bool value,
              OnChanged onChanged,
              QWidget *parent = nullptr);

    QString title() const;
    bool value() const { return _value; }
    // What the owner shows; returns at once when it is already shown.
    void setValue(bool value);
    SwitchButton *control() const { return _switch; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void ask();

    bool _value;
    OnChanged _onChanged;
    QLabel *_title;
    SwitchButton *_switch;
};

} // namespace df
