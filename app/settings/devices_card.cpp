/*
 * Lists the account's devices and signs one out on request. The first showing starts a load;
 * reload numbers each request, load awaits the state's answer and hands it to setList, which
 * builds the row widgets and their plain copies together. A sign-out that succeeds ends in another
 * reload. The subtitle follows the load count and the flags, so it must be refreshed after they
 * change.
 */
#include "devices_card.h"

#include "state/app_state.h"
#include "widgets/message_area.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_core/clock.h>
#include <df_core/text.h>

namespace df {
namespace {

struct DeviceRowStyle
{
    int icon = 22;
    int gap = 12;
    int rowGap = 8;
    int namePixels = ThemeType {}.rowTitle;
    int agoPixels = ThemeType {}.small;
};

const QString kCouldNotSignOut = QStringLiteral("Could not sign out that device.");

} // namespace

// Units are cut down, not rounded: 299 seconds make 4 minutes and read as active, 300 make 5 and
// read as "seen 5 min ago", and 47 hours count as 1 day. A time ahead of `now` gives a negative or
// zero count, which the first test catches.
QString agoText(const std::optional<QDateTime> &at, const QDateTime &now)
{
    if (!at)
        return {};
    const qint64 minutes = at->secsTo(now) / 60;
    if (minutes < 5)
        return QStringLiteral("active now");
    if (minutes < 60)
        return QStringLiteral("seen %1 min ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("seen %1 h ago").arg(hours);
    const qint64 days = hours / 24;
    return QStringLiteral("seen %1 ago")
        .arg(counted(days, QStringLiteral("day"), QStringLiteral("days")));
}

DevicesCard::DevicesCard(AppState &state, Clock &clock, QWidget *parent)
    : SettingsCard(QStringLiteral("Your devices"), parent)
    , _state(state)
    , _clock(clock)
{
    _list = new QWidget(this);
    auto *column = new QVBoxLayout(_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(DeviceRowStyle {}.rowGap);
    body()->addWidget(_list);
    refreshSubtitle();
}

DevicesCard::~DevicesCard() = default;

void DevicesCard::showEvent(QShowEvent *event)
{
    SettingsCard::showEvent(event);
    // reload sets this flag too, so a card reloaded before its first showing does not ask twice.
    if (_asked)
        return;
    _asked = true;
    reload();
}

QList<DevicesCard::Row> DevicesCard::rows() const
{
    return _rows;
}

void DevicesCard::reload()
{
    _asked = true;
    ++_loading;
    refreshSubtitle();
    detach(load(++_generation), QStringLiteral("Loading the device list"));
}

QCoro::Task<> DevicesCard::load(int generation)
{
    std::optional<api::DeviceList> list;
    try {
        // The outer optional is empty when the card is gone, and then no member may be touched;
        // the inner one is empty when there is no list.
        std::optional<std::optional<api::DeviceList>> answer
            = co_await whileAlive(this, [this] { return _state.devices(); });
        if (!answer)
            co_return;
        list = std::move(*answer);
    } catch (...) {
        // Counts as no list.
    }
    // Outdated answers count down too, or the card would stay loading. With two requests answered
    // in order, the first takes _loading from 2 to 1 and is dropped, being generation 1 against 2;
    // the second reaches 0 and is shown.
    --_loading;
    // Only the newest request's answer is shown.
    if (generation == _generation) {
        _failed = !list;
        if (list)
            setList(*list);
        else
            setList({});
    }
    refreshSubtitle();
}

// Loading is tested first, so a retry after a failure does not still read as failed.
void DevicesCard::refreshSubtitle()
{
    if (_loading > 0)
        setSubtitle(kLoading);
    else if (_failed)
        setSubtitle(kCouldNotLoad);
    else if (!_asked)
        setSubtitle(kLoading);
    else
        setSubtitle(std::nullopt);
}

// _rows and the widgets are filled in one pass and share the list's order. An empty list, which
// load also passes after a failure, leaves no rows.
void DevicesCard::setList(const api::DeviceList &list)
{
    const DeviceRowStyle style;
    const ThemeColors colors;
    // A new list makes new rows; nothing else does.
    // Later: the press that led here may still be running in one of them.
    for (QWidget *row : _list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        row->hide();
        // Detached at once, so neither the layout nor the next search for direct children meets a
        // row that is still waiting to be deleted.
        row->setParent(nullptr);
        row->deleteLater();
    }
    _rows.clear();
    const QDateTime now = _clock.now();
    for (const api::Device &device : list.devices) {
        Row row { device.name + (device.current ? QStringLiteral(" (this one)") : QString()),
                  agoText(device.lastSeen, now),
                  deviceGlyph(device.platform),
                  !device.current };
        _rows.append(row);

        auto *line = new QWidget(_list);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(style.gap);
        auto *icon = new QLabel(line);
        icon->setPixmap(
            glyphIcon(row.glyph, colors.muted, style.icon).pixmap(style.icon, style.icon));
        layout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(plainText(row.title, style.namePixels, line));
        QLabel *ago = plainText(row.ago, style.agoPixels, line);
        ago->setProperty("variant", QStringLiteral("muted"));
        texts->addWidget(ago);
        layout->addLayout(texts, 1);
        if (row.canSignOut) {
            auto *signOut = new QPushButton(QStringLiteral("Sign out"), line);
            signOut->setProperty("variant", QStringLiteral("text"));
            signOut->setAccessibleName(QStringLiteral("Sign out"));
            signOut->setAccessibleDescription(device.name);
            signOut->setCursor(Qt::PointingHandCursor);
            signOut->setAutoDefault(false);
            // The id is copied because `device` belongs to a list that may be gone by the time of
            // the press.
            connect(signOut, &QPushButton::clicked, this, [this, id = device.id] {
                this->signOut(id);
            });
            layout->addWidget(signOut);
        }
        _list->layout()->addWidget(line);
    }
}

void DevicesCard::signOut(const QString &deviceId)
{
    detach(remove(deviceId), QStringLiteral("Signing a device out"));
}

// Takes the id by value: the coroutine keeps its own copy across the wait, while the caller's
// string may go with the button that held it.
QCoro::Task<> DevicesCard::remove(QString deviceId)
{
    AppState &state = _state;
    const std::optional<OperationOutcome> outcome
        = co_await whileAlive(this, [&state, &deviceId] { return state.removeDevice(deviceId); });
    if (!outcome)
        co_return;
    if (*outcome == OperationOutcome::done) {
        reload();
        co_return;
    }
    // The settings section shows no error line of the state's, so the failure is told here.
    const QString error = state.error();
    say(this, error.isEmpty() ? kCouldNotSignOut : error);
}

} // namespace df
