#pragma once
// The small dot beside a person that says whether they are online.

#include <QWidget>

namespace df {

class PresenceDot : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kSide = 9;
    static constexpr double kBorder = 1.5;

    explicit PresenceDot(bool online, QWidget *parent = nullptr);

    bool online() const { return _online; }
    void setOnline(bool online);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _online;
};

} // namespace df
