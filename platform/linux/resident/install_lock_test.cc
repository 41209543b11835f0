/*
 * Sets install locks against each other within one process. That works because Acquire opens the
 * lock file anew and flock belongs to the open file description, so two InstallLock objects
 * contend as two processes would.
 */
#include "platform/linux/resident/install_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/fault.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

using namespace std::chrono_literals;

class InstallLockTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Opened from dir's path, so it must stay declared after dir.
  UniqueFd directory{open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

TEST_F(InstallLockTest, SecondContenderWaitsUntilTheFirstLetsGo) {
  InstallLock first;
  InstallLock second;
  ASSERT_TRUE(first.Acquire(directory.Get()));

  std::atomic<bool> secondHasIt = false;
  std::thread contender([&] { secondHasIt = second.Acquire(directory.Get(), 10s); });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(secondHasIt);  // waiting, whatever the machine's load

  first.Release();
  // Held() reads a plain member that the thread writes, so second is looked at only after the
  // join.
  contender.join();
  EXPECT_TRUE(secondHasIt);
  EXPECT_TRUE(second.Held());
  EXPECT_FALSE(first.Held());
}

TEST_F(InstallLockTest, ContenderGivesUpAfterItsPatience) {
  InstallLock holder;
  ASSERT_TRUE(holder.Acquire(directory.Get()));
  InstallLock contender;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(contender.Acquire(directory.Get(), 300ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Take gives up only once its deadline has passed, so the wait is never shorter than the
  // patience; the upper bound leaves room for a slow machine.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);
  EXPECT_FALSE(contender.Held());
}

TEST_F(InstallLockTest, LockFileThatIsNoPlainFileIsRefused) {
  ASSERT_EQ(mkfifo((dir / "lock").c_str(), 0600), 0);  // would block an open that waits
  InstallLock lock;
  // OpenFile refuses the FIFO by its file type before Take is reached, so the patience of 0 plays
  // no part.
  EXPECT_EQ(FaultOf([&] { lock.Acquire(directory.Get(), 0ms); }),
            (Fault{FaultNumber::AccessDenied, FaultLocation::Multiplex}));
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace volka::gnulinux
