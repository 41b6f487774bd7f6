#pragma once
// The signed-in main screen: the sidebar on the left, the visible section on the right.

#include <QWidget>

namespace df {

class ScreenStack;
struct ScreenParts;

class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    explicit HomeScreen(const ScreenParts &parts, QWidget *parent = nullptr);
    ~HomeScreen() override;

    // The views of the sections, one showing at a time.
    ScreenStack *sections() const { return _sections; }

private:
    ScreenStack *_sections;
};

} // namespace df
