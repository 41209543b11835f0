/*
 * Two locks contend inside one process: each opens the lock file for itself, and flock sets
 * separate open file descriptions against each other, even between threads.
 */
#include "platform/host/install_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/scratch_dir_for_test.h"

namespace volka::host {
namespace {

TEST(InstallLockTest, SecondContenderWaitsUntilTheFirstLetsGo) {
  const ScratchDir dir;
  InstallLock first;
  InstallLock second;
  first.Acquire(dir.Path());
  ASSERT_TRUE(first.Held());

  std::atomic<bool> secondHasIt = false;
  std::thread contender([&] {
    second.Acquire(dir.Path());
    secondHasIt = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(secondHasIt);

  first.Release();
  // The join must come before `second` is read, since the contender thread writes it
  // unsynchronised.
  contender.join();
  EXPECT_TRUE(secondHasIt);
  EXPECT_TRUE(second.Held());
  EXPECT_FALSE(first.Held());
}

}  // namespace
}  // namespace volka::host
