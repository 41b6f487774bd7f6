#pragma once
// The development pages under "/_dev/": the mailbox a person reads codes from, and the handles
// tests use to read the request log, arrange faults and change settings while the stand-in runs.
// No API key: the server listens on loopback only and checks the Host header.

#include "fault_injector.h"
#include "http.h"
#include "request_log.h"
#include "settings.h"
#include "store.h"

namespace df::standin {

class DevService final : public Service
{
public:
    DevService(Store &store, Settings &settings, RequestLog &log, FaultInjector &faults);
    void addRoutes(Router &router) override;

private:
    Reply mailJson();
    Reply addFault(const Request &request);
    Reply changeSettings(const Request &request);
    Json settingsJson() const;

    Store &_store;
    Settings &_settings;
    RequestLog &_log;
    FaultInjector &_faults;
};

} // namespace df::standin
