#pragma once
// What views last read of a store, so that the store announces a change only when there is one.

#include <utility>

namespace df {

template<typename Seen> class LastSeen
{
public:
    // Keeps `now`; true when it differs from what was kept.
    bool update(Seen now)
    {
        if (now == _seen)
            return false;
        _seen = std::move(now);
        return true;
    }
    // Keeps `now` without a question: a change announced anyway.
    void keep(Seen now) { _seen = std::move(now); }

private:
    Seen _seen {};
};

} // namespace df
