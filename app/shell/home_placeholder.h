#pragma once
// The signed-in page until the home screen arrives: who is signed in, on the app's surface.

#include <QWidget>

class QLabel;

namespace df {

class AppState;

class HomePlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit HomePlaceholder(AppState &state, QWidget *parent = nullptr);

    QString name() const;

private:
    void refresh();

    AppState &_state;
    QLabel *_name;
};

} // namespace df
