#pragma once
// What the stand-in is told at start and what tests may change while it runs.

#include <QString>
#include <df_core/json_limits.h>

namespace df::standin {

struct Settings
{
    QString publishableKey;
    // True: a sign-up gets an e-mailed code to confirm; false: it is signed in at once.
    bool confirmSignups = true;
    // Lifetimes apply to what is issued after a change. Zero issues things already expired.
    int tokenLifetimeSeconds = 3600;
    // E-mailed codes, consent-page flows and Google auth codes.
    int codeLifetimeSeconds = 600;
    // The request log also keeps each request's headers and, for the relay, its body.
    bool recordDetails = false;
    // How far the stand-in's wall clock runs ahead of the real one, so tests can let tokens and
    // link requests expire without waiting. Timers are not affected.
    long long clockOffsetSeconds = 0;
    // What "v2/watch/ice" hands out. None by default: calls between processes on one machine
    // need no STUN or TURN server.
    Json iceServers = Json::array();
};

} // namespace df::standin
