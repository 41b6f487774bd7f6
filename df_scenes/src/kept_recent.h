#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace df::scenes {

// What was made for the last few keys, the most recently used first: a scene asks for the same
// few things every frame (a path's measure, a card's words, a gradient's table). Kept per thread
// by its users. A reference it gives holds until the next get.
template<typename Key, typename Value, std::size_t kKept> class KeptRecent
{
public:
    template<typename Make> const Value &get(const Key &key, Make make)
    {
        for (auto it = _kept.begin(); it != _kept.end(); ++it) {
            if (it->first == key) {
                std::rotate(_kept.begin(), it, it + 1);
                return _kept.front().second;
            }
        }
        if (_kept.size() == kKept)
            _kept.pop_back();
        _kept.insert(_kept.begin(), { key, make() });
        return _kept.front().second;
    }

private:
    std::vector<std::pair<Key, Value>> _kept;
};

} // namespace df::scenes
