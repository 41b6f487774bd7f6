#pragma once
// The account page's list of the devices signed in to the account, each but this one with a way
// to sign it out.

#include "widgets/glyphs.h"
#include "widgets/settings_card.h"

#include <QDateTime>
#include <QList>
#include <df_api/relay_models.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class AppState;
class Clock;

// How long ago `at` was, as a device row tells it: "" without a time, "active now" under five
// minutes (also for times ahead), then whole minutes, hours and days.
QString agoText(const std::optional<QDateTime> &at, const QDateTime &now);

class DevicesCard : public SettingsCard
{
    Q_OBJECT
public:
    static inline const QString kLoading = QStringLiteral("Loading…");
    static inline const QString kCouldNotLoad = QStringLiteral("Could not load your devices.");

    // The list is asked for when the card first shows.
    DevicesCard(AppState &state, Clock &clock, QWidget *parent = nullptr);
    ~DevicesCard() override;

    struct Row
    {
        QString title;
        QString ago;
        Glyph glyph;
        bool canSignOut;
    };
    QList<Row> rows() const;
    bool isLoading() const { return _loading > 0; }

    // Asks for the list again; the rows of the last list stay until it arrives.
    void reload();
    // Signs the device out of the account, then reloads the list.
    void signOut(const QString &deviceId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load(int generation);
    QCoro::Task<> remove(QString deviceId);
    void setList(const api::DeviceList &list);
    void refreshSubtitle();

    AppState &_state;
    Clock &_clock;
    bool _asked = false;
    int _loading = 0;
    int _generation = 0;
    bool _failed = false;
    QList<Row> _rows;
    QWidget *_list;
};

} // namespace df
