#pragma once
// What the stand-in is told at start and what tests may change while it runs.

#include <QString>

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
};

} // namespace df::standin
