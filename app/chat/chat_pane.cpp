#include "chat_pane.h"

#include "state/app_state.h"

namespace df {

ChatPane::ChatPane(
    AppState &state, api::Profile person, bool reduceMotion, ChatServices services, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _person(std::move(person))
    , _reduceMotion(reduceMotion)
    , _services(services)
{ }

ChatPane::~ChatPane() = default;

void ChatPane::setFriend(const api::Profile &person)
{
    _person = person;
}

void ChatPane::setReduceMotion(bool reduce)
{
    _reduceMotion = reduce;
}

} // namespace df
