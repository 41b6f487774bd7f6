/*
 * Checks how a host name becomes a device name: one exact trailing .local goes, hyphens turn into
 * spaces, ends are trimmed, nothing left gives Computer, and length stops at 80.
 */
#include "platform/device_name.h"

#include <df_testkit/testkit.h>

TEST(DeviceName, TidiesTheHostName)
{
    const std::vector<std::pair<QString, QString>> cases = {
        { "my-pc.local", "my pc" },
        { "---", "Computer" },
        { "", "Computer" },
        { "  studio-mac  ", "studio mac" },
        { "office.LOCAL", "office.LOCAL" }, // only the exact suffix goes
        { "box.local.local", "box.local" },
        { QString(100, 'a'), QString(80, 'a') },
    };
    for (const auto &[host, name] : cases)
        EXPECT_EQ(df::deviceNameFrom(host), name) << host.toStdString();
}
