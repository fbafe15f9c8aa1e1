#include <gtest/gtest.h>

#include "platform/linux/linuxsessionlock.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakebusservice.h"
#include "support/lockfixture.h"

namespace qo::test {
namespace {

// The lock path end to end: a screensaver service on a private bus drives the
// delegate through the Linux session lock.
class LockOverBus : public LockFixture {
 protected:
  void customise(Platform& p) override {
    ASSERT_FALSE(bus_.address().isEmpty());
    client_ = QDBusConnection::connectToBus(bus_.address(), "lockbus-client");
    service_ = std::make_unique<FakeBusService>(bus_.address(), "lockbus-svc", "org.gnome.ScreenSaver",
                                                "/org/gnome/ScreenSaver");
    sessionLock_ = std::make_shared<LinuxSessionLock>(client_, client_);
    p.sessionLock = sessionLock_;
  }
  void TearDown() override {
    LockFixture::TearDown();
    service_.reset();
    QDBusConnection::disconnectFromBus("lockbus-client");
  }

  DBusDaemon bus_;
  QDBusConnection client_{QString()};
  std::unique_ptr<FakeBusService> service_;
  std::shared_ptr<LinuxSessionLock> sessionLock_;
};

TEST_F(LockOverBus, ScreensaverSignalsAndAnswersDriveTheOverlay) {
  ASSERT_TRUE(waitUntil([&] { return sessionLock_->ownersKnown(); }));
  service_->emitSignal("org.gnome.ScreenSaver", "ActiveChanged", true);
  ASSERT_TRUE(waitUntil([&] { return state_.presentation() == Presentation::lock; }));
  EXPECT_TRUE(state_.onLockScreen());

  // The unlock signal is lost; the poll finds the screensaver inactive.
  service_->object.value = false;
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_FALSE(state_.onLockScreen());
  scheduler_.advance(0.3);
  EXPECT_EQ(state_.presentation(), Presentation::none);

  // And it finds a lock whose signal never came.
  service_->object.value = true;
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_EQ(state_.presentation(), Presentation::lock);
}

}  // namespace
}  // namespace qo::test
