#pragma once
// How an operation of the central state ended, for callers that act on more than success.

namespace df {

enum class OperationOutcome {
    done,
    notSignedIn, // nothing was sent: there is no sign-in
    busy, // nothing was sent: another operation runs
    failed, // the error line tells why
    overtaken, // a sign-out or another sign-in came first; its answer went to nobody
};

// How a sign-up ended: a session at once, or an account that waits for its e-mailed code.
enum class SignUpOutcome { signedIn, codeSent, failed, busy };

} // namespace df
