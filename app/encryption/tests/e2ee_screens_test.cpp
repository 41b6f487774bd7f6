// The encryption screens.
#include "encryption/chat_lock.h"

#include <QAbstractButton>
#include <df_testkit/testkit.h>

TEST(ChatLock, ShowsNothingWithoutAnEngine)
{
    df::ChatLock lock(nullptr, QStringLiteral("B0B"), QStringLiteral("Bob"));
    lock.setFriend(QStringLiteral("C0C"), QStringLiteral("Cy"));
    EXPECT_TRUE(lock.findChildren<QAbstractButton *>().isEmpty());
}
