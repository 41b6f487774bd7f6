// AccountSession.fromJson: any token reply or stored entry gives a session or a DfFailure. A
// session that is read is stored and read back unchanged, as the keychain store does it.

#include "fuzz_support.h"

#include <df_api/account_session.h>
#include <df_api/df_failure.h>

using df::api::AccountSession;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    df::Json json;
    try {
        json = df::parseJson(df::fuzz::bytesOf(data, size));
    } catch (const df::JsonError &) {
        return 0;
    }
    AccountSession session;
    try {
        session = AccountSession::fromJson(json);
    } catch (const df::api::DfFailure &) {
        return 0;
    }
    const std::string stored = session.toJson().dump();
    const AccountSession restored
        = AccountSession::fromJson(df::parseJson(QByteArray::fromStdString(stored)));
    DF_FUZZ_CHECK(restored == session);
    return 0;
}
