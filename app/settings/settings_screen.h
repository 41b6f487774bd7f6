#pragma once
// The settings section of the home screen: the account page, scrollable.

#include <QWidget>

namespace df {

class AccountPage;
struct ScreenParts;

class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreen(const ScreenParts &parts, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    AccountPage *accountPage() const { return _page; }

private:
    AccountPage *_page;
};

} // namespace df
