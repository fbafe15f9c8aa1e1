// The tests' compositor on a confined machine: where the kernel refuses a user namespace
// (inside a chroot) sway runs as an unprivileged user that the test's clients still
// reach; where that is refused too, the tests skip with the reason.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <unistd.h>

#include "support/sway.h"

namespace qo::test {
namespace {

TEST(SwayAccess, WithoutAUserNamespaceSwayRunsAsAnUnprivilegedUserAndWithoutEitherTheTestsSkip) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root needs another way to run sway";

  const SwayAccess otherUser = SwayAccess::probe({QStringLiteral("namespace")});
  if (otherUser.way == SwayAccess::Way::refused) GTEST_SKIP() << otherUser.refusal.toStdString();
  ASSERT_EQ(otherUser.way, SwayAccess::Way::otherUser);
  {
    Sway sway(otherUser);
    ASSERT_TRUE(sway.ok()) << sway.log().right(2000).toStdString();
    EXPECT_EQ(QFileInfo(sway.socket()).ownerId(), otherUser.uid);
    // A client of root's reaches the other user's socket.
    EXPECT_EQ(sway.grab().size(), QSize(1280, 720));
  }

  const SwayAccess none = SwayAccess::probe({QStringLiteral("namespace"), QStringLiteral("user")});
  EXPECT_EQ(none.way, SwayAccess::Way::refused);
  Sway refused(none);
  EXPECT_TRUE(refused.refused());
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.refusal().contains(QStringLiteral("user namespace"))) << refused.refusal().toStdString();
}

}  // namespace
}  // namespace qo::test
