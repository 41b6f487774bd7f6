#pragma once
// Whose turn it is. An owner moves its turns on whenever earlier work must no longer touch it (a
// sign-in, a sign-out, a restart); work that started in an earlier turn finds, after each wait,
// that its turn is over and leaves everything to the newer one. A turn outlives its owner safely:
// once the owner is gone, no turn of it is current.

#include <QtGlobal>
#include <memory>

namespace df {

class Turns
{
public:
    // One claim on the owner, current until the owner moves on or goes.
    class Turn
    {
    public:
        // A turn of nobody: never current.
        Turn() = default;
        bool current() const
        {
            const std::shared_ptr<const quint64> count = _count.lock();
            return count && *count == _number;
        }

    private:
        friend class Turns;
        Turn(std::weak_ptr<const quint64> count, quint64 number)
            : _count(std::move(count))
            , _number(number)
        { }

        std::weak_ptr<const quint64> _count;
        quint64 _number = 0;
    };

    Turns() = default;
    Turns(const Turns &) = delete;
    Turns &operator=(const Turns &) = delete;

    // The turn running now.
    Turn now() const { return Turn(_count, *_count); }
    // Ends every turn handed out so far.
    void next() { ++*_count; }
    // How many times the turns moved on.
    quint64 count() const { return *_count; }

private:
    std::shared_ptr<quint64> _count = std::make_shared<quint64>(0);
};

} // namespace df
