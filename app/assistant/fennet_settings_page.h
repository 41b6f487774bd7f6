#pragma once
// The assistant's settings: the on/off switch, and while it is on the connection (with
// "Disconnect"), the advice mode and clearing the saved chat. It reads the store at each change.

#include <QWidget>
#include <df_fennet/fennet_store.h>

class QComboBox;
class QLabel;
class QPushButton;

namespace df {

class SettingsCard;
class SwitchRow;

class FennetSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit FennetSettingsPage(fennet::FennetStore &store, QWidget *parent = nullptr);

    // "Not set up yet", "Free Fennet (your Dovel Fennet account)" or the provider's label with
    // the model.
    static QString connectionText(const fennet::FennetStore &store);

    // For tests and screenshots.
    SwitchRow *enabledRow() const { return _enabled; }
    SettingsCard *connectionCard() const { return _card; }
    QLabel *connectionLabel() const { return _connection; }
    QPushButton *disconnectButton() const { return _disconnect; }
    QComboBox *modeChoice() const { return _mode; }
    QLabel *modeLabel() const { return _modeText; }
    QPushButton *clearButton() const { return _clear; }

private:
    void refresh();

    fennet::FennetStore &_store;
    SwitchRow *_enabled;
    SettingsCard *_card;
    QLabel *_connection;
    QPushButton *_disconnect;
    QComboBox *_mode;
    QLabel *_modeText;
    QPushButton *_clear;
};

} // namespace df
