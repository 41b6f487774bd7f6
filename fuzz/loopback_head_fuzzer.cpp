// The loopback listener's request reading: any request head is answered from what it holds, and
// only a GET of the callback path on the listener's own address ever yields a result, whose
// address stays on that host, port and path.

#include "fuzz_support.h"
#include "loopback_listener.h"

using df::api::CallbackHead;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray self = "127.0.0.1:41234";
    const QByteArray path = "/auth-callback/q0Zr3xLmN8vT2bYcW5aKpE";
    const CallbackHead head = df::api::readCallbackHead(df::fuzz::bytesOf(data, size), self, path);
    if (!head.addressed || !head.carriesResult) {
        DF_FUZZ_CHECK(head.returned.isEmpty());
        return 0;
    }
    DF_FUZZ_CHECK(head.returned.isValid());
    DF_FUZZ_CHECK(head.returned.scheme() == QLatin1String("http"));
    DF_FUZZ_CHECK(head.returned.host() == QLatin1String("127.0.0.1"));
    DF_FUZZ_CHECK(head.returned.port() == 41234);
    DF_FUZZ_CHECK(head.returned.path().toLatin1() == path);
    DF_FUZZ_CHECK(head.returned.userInfo().isEmpty());
    return 0;
}
