#pragma once
// The friend views over a central state on the fake network and the fake clock, signed in as "ME"
// with the friends Bea (B1) and Cy (C2), in a window of their own.

#include "state/tests/fake_state.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace df::testing {

inline Json circleJson(const char *id, const char *name, const QStringList &members, bool owner)
{
    Json list = Json::array();
    for (const QString &member : members)
        list.push_back(member.toStdString());
    return { { "id", id }, { "name", name }, { "members", std::move(list) }, { "isOwner", owner } };
}

inline Json
circleMoment(const char *id, const char *circle, const char *sender, double date, const char *text)
{
    Json item = { { "id", id },
                  { "circle", circle },
                  { "sender", sender },
                  { "gesture", "wave" },
                  { "date", date } };
    if (text)
        item["text"] = text;
    return item;
}

inline Json requestJson(const char *id, const char *direction, Json other)
{
    return { { "id", id }, { "direction", direction }, { "sender", std::move(other) } };
}

class FriendsFixture : public FakeState
{
protected:
    FriendsFixture()
    {
        world["connections"] = { person(QStringLiteral("B1"), QStringLiteral("Bea")),
                                 person(QStringLiteral("C2"), QStringLiteral("Cy")) };
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Puts `view` alone in the window at `size` and lays it out.
    void showAlone(QWidget *view, QSize size)
    {
        window.layout()->addWidget(view);
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
    }

    // One sync cycle of the loop.
    void tick()
    {
        clock.advance(std::chrono::seconds(1));
        drain();
    }

    static void deleteLeftovers()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget window;
};

} // namespace df::testing
