#pragma once
// The local link to the browser extension. For now it listens nowhere, until the bridge arrives.

#include <qcoro/qcorotask.h>

namespace df {

class BrowserBridge
{
public:
    QCoro::Task<> start() { co_return; }
};

} // namespace df
