#pragma once
// Relay clients for users of a fresh stand-in. Only the client's own limits run on the fake
// clock; the stand-in keeps real time.

#include "relay_support.h"

#include <df_api/relay_client.h>
#include <df_testkit/fake_clock.h>
#include <standin_process.h>

namespace df::testing {

inline const QString kDevice = QStringLiteral("Ana's laptop");
inline const QByteArray kInstall = "00112233445566778899aabbccddeeff";

class StandinRelay : public ::testing::Test
{
protected:
    std::unique_ptr<api::RelayClient> clientFor(const StandinUser &user,
                                                const QByteArray &installId = kInstall)
    {
        return std::make_unique<api::RelayClient>(
            api::BackendConfig::build().withBaseUrl(standin.baseUrl()),
            kDevice,
            QString::fromLatin1(installId),
            fixedToken(user.accessToken),
            clock);
    }

    StandinProcess standin;
    FakeClock clock;
};

} // namespace df::testing
