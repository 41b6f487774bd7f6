#pragma once
// The settings section of the home screen.

#include <QWidget>

namespace df {

struct ScreenParts;

class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreen(const ScreenParts &parts, QWidget *parent = nullptr);
    ~SettingsScreen() override;
};

} // namespace df
