/*
 * Holds the person's own last play, pause or seek across a lost link, so that it can go out again
 * afterwards. made() fills the slot, setOut() moves it from out to waiting, and due() hands the
 * record over and marks it carried. Meanwhile takes() decides whether an incoming record beats it.
 */
#include "df_watch/away_acts.h"

namespace df::watch {

void AwayActs::add(std::optional<Kept> &slot, OwnAct act, const Playback &record, qint64 now)
{
    const bool running = act != OwnAct::seek;
    // Acts within one outage merge: a pause followed by a seek still counts as having chosen
    // whether to run.
    if (slot && slot->phase == Phase::out) {
        slot->choseRunning = slot->choseRunning || running;
    } else {
        slot = Kept {};
        slot->choseRunning = running;
    }
    slot->act = act;
    slot->record = record;
    slot->madeAt = now;
    slot->told = false;
}

void AwayActs::made(OwnAct act, const Playback &record, qint64 now)
{
    if (_out) {
        add(_kept, act, record, now);
        return;
    }
    // A new act that reaches the others outdates whatever was kept.
    _kept.reset();
    if (_recent && now - _recent->madeAt > kUnsure.count())
        _recent.reset();
    add(_recent, act, record, now);
}

void AwayActs::setOut(bool out, qint64 now)
{
    if (out == _out)
        return;
    _out = out;
    if (out) {
        if (_kept) {
            _kept->phase = Phase::out;
        } else if (_recent && now - _recent->madeAt <= kUnsure.count()) {
            // An act made up to kUnsure before the loss may not have got through, so it is kept
            // too.
            _kept = _recent;
            _kept->phase = Phase::out;
        }
        _recent.reset();
        return;
    }
    if (_kept && _kept->phase == Phase::out) {
        _kept->phase = Phase::waiting;
        // A play or pause is due at once; a lone seek first waits for a record showing whether the
        // room plays.
        _kept->until = now + (_kept->choseRunning ? 0 : kSeekSettle.count());
    }
}

bool AwayActs::takes(const Playback &record, qint64 now)
{
    if (!_kept)
        return true;
    // Made after the act (the same moment decided by author, as numbers are): it wins.
    const qint64 mine = _kept->madeAt;
    if (record.at > mine || (record.at == mine && record.by > _kept->record.by)) {
        _kept.reset();
        return true;
    }
    if (!_kept->older || record.at >= _kept->older->at)
        _kept->older = record;
    // Carried out again above it; a seek alone waits no longer, now that it knows whether the
    // room plays.
    if (_kept->phase != Phase::out) {
        _kept->phase = Phase::waiting;
        _kept->until = now;
    }
    return false;
}

std::optional<Playback> AwayActs::due(qint64 now)
{
    if (!_kept || _out)
        return std::nullopt;
    // Until kGuard passes, takes() still turns away older records, and one turned away makes the
    // act due again.
    if (_kept->phase == Phase::carried) {
        if (now >= _kept->until)
            _kept.reset();
        return std::nullopt;
    }
    if (_kept->phase != Phase::waiting || now < _kept->until)
        return std::nullopt;
    Playback record = _kept->record;
    // A lone seek changes only the place: if the room plays at 1.5, the record goes out playing at
    // 1.5.
    if (!_kept->choseRunning && _kept->older) {
        record.playing = _kept->older->playing;
        record.rate = _kept->older->rate;
    }
    _kept->phase = Phase::carried;
    _kept->until = now + kGuard.count();
    return record;
}

std::optional<OwnAct> AwayActs::overdue(qint64 now)
{
    if (!_kept || !_out || _kept->told || now - _kept->madeAt < kTellAfter.count())
        return std::nullopt;
    // Told once per act; add() clears this for the next one.
    _kept->told = true;
    return _kept->act;
}

} // namespace df::watch
