#pragma once
// A chat pane on the central state's fake network and fake clock: signed in as "ME" with the
// friend "B1" (Bea), sends answered and recorded, the pane inside a host with its message area.

#include "../../state/tests/fake_state.h"
#include "chat/chat_pane.h"
#include "reminders/tests/fake_scheduled_sends.h"
#include "widgets/message_area.h"

#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace df::testing {

class ChatFixture : public FakeState
{
protected:
    ChatFixture()
    {
        world["connections"] = { bea() };
        handlers[QStringLiteral("POST v2/moments")]
            = [](const FakeRequest &) { return Answer::json(Json::object()); };
    }

    ~ChatFixture() override
    {
        host.reset();
        drain();
    }

    static Json bea(bool online = true)
    {
        Json profile = person(QStringLiteral("B1"), QStringLiteral("Bea"));
        profile["online"] = online;
        return profile;
    }

    // Seconds since the epoch of a fake-clock time `offsetSeconds` from now.
    double at(double offsetSeconds = 0) const
    {
        return double(clock.now().toMSecsSinceEpoch()) / 1000 + offsetSeconds;
    }

    // Adds a moment to the world; the next sync brings it.
    void addMoment(const QString &id,
                   const QString &sender,
                   const QString &spark = {},
                   const QString &text = {},
                   const char *gesture = "hug",
                   bool partner = false)
    {
        Json item = moment(id,
                           sender,
                           sender == kMe ? QStringLiteral("B1") : kMe,
                           at(-3600) + double(world["moments"].size()),
                           spark,
                           text);
        item["gesture"] = gesture;
        if (partner)
            item["tone"] = "partner";
        world["moments"].push_back(item);
    }

    // One turn of the sync loop.
    void tick()
    {
        clock.advance(AppState::kSyncPause);
        drain();
    }

    // Signs in and opens the pane on Bea.
    ChatPane &open(ChatServices services = {}, QSize size = { 900, 760 })
    {
        startReady();
        services.clock = &clock;
        host = std::make_unique<QWidget>();
        host->resize(size);
        auto *column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        pane = new ChatPane(*state, *state->personById(QStringLiteral("B1")), false, services);
        column->addWidget(pane);
        messages = new MessageArea(host.get(), clock);
        host->show();
        drain();
        return *pane;
    }

    ChatServices withSends() { return { .scheduledSends = &sends }; }

    // The moments sent so far: gesture, surprise (or "-") and text, "|"-separated.
    QStringList sentMoments() const
    {
        QStringList sent;
        for (const FakeRequest &request : network.to(QStringLiteral("v2/moments"))) {
            const Json &body = *request.body;
            sent << QString::fromStdString(body.value("gesture", std::string())) + u'|'
                    + QString::fromStdString(body.value("surprise", std::string("-"))) + u'|'
                    + QString::fromStdString(body.value("text", std::string()));
        }
        return sent;
    }

    FakeScheduledSends sends { clock };
    std::unique_ptr<QWidget> host;
    QPointer<ChatPane> pane;
    MessageArea *messages = nullptr;
};

} // namespace df::testing
