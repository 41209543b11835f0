// The DOS heap's bookkeeping, run on the Linux host: it is plain C++ over
// a range of addresses.
#include "platform/dos/runtime/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace volka::dos {
namespace {

class HeapTest : public ::testing::Test {
 protected:
  static constexpr std::size_t Bytes = 4096;

  HeapTest() { HeapInit(Begin(), End()); }

  std::uintptr_t Begin() const { return reinterpret_cast<std::uintptr_t>(memory_); }
  std::uintptr_t End() const { return Begin() + Bytes; }
  bool Inside(const void* block, std::size_t bytes) const {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    return at >= Begin() && at + bytes <= End();
  }

  // Takes blocks of `bytes` until there is no room; returns them.
  std::vector<void*> Exhaust(std::size_t bytes) {
    std::vector<void*> blocks;
    while (void* block = HeapAllocate(bytes)) blocks.push_back(block);
    return blocks;
  }

 private:
  alignas(16) unsigned char memory_[Bytes];
};

TEST_F(HeapTest, BlocksAreAlignedApartAndInside) {
  std::vector<void*> blocks;
  for (std::size_t bytes : {1u, 15u, 16u, 17u, 100u, 0u, 300u}) {
    void* block = HeapAllocate(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << bytes;
    EXPECT_TRUE(Inside(block, bytes)) << bytes;
    std::memset(block, static_cast<int>(bytes), bytes);
    blocks.push_back(block);
  }
  // No block overwrote another.
  const std::size_t sizes[] = {1, 15, 16, 17, 100, 0, 300};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    for (std::size_t j = 0; j < sizes[i]; ++j) ASSERT_EQ(bytes[j], sizes[i] & 0xFF) << i;
  }
}

TEST_F(HeapTest, NoRoomIsNullAndFreedRoomIsUsedAgain) {
  EXPECT_EQ(HeapAllocate(Bytes), nullptr);
  EXPECT_EQ(HeapAllocate(std::size_t{1} << 20), nullptr);
  std::vector<void*> blocks = Exhaust(100);
  ASSERT_GT(blocks.size(), 20u);  // the headers cost little
  EXPECT_EQ(HeapAllocate(100), nullptr);
  HeapFree(blocks[3]);
  EXPECT_EQ(HeapAllocate(100), blocks[3]);
  EXPECT_EQ(HeapAllocate(100), nullptr);
}

TEST_F(HeapTest, FreedNeighboursJoinIntoOneBlock) {
  void* a = HeapAllocate(200);
  void* b = HeapAllocate(200);
  void* c = HeapAllocate(200);
  ASSERT_NE(c, nullptr);
  HeapFree(b);
  HeapFree(a);
  // a and b together hold 400 bytes; c stays where it is.
  EXPECT_EQ(HeapAllocate(400), a);
  std::memset(a, 0x11, 400);
  EXPECT_TRUE(Inside(c, 200));
}

TEST_F(HeapTest, FreeingEverythingInAnyOrderGivesTheWholeHeapBack) {
  std::vector<void*> blocks = Exhaust(48);
  ASSERT_GT(blocks.size(), 4u);
  // Every other block first, so that each later free joins three blocks.
  for (std::size_t i = 1; i < blocks.size(); i += 2) HeapFree(blocks[i]);
  EXPECT_EQ(HeapAllocate(200), nullptr);
  for (std::size_t i = 0; i < blocks.size(); i += 2) HeapFree(blocks[i]);
  EXPECT_NE(HeapAllocate(Bytes - 64), nullptr);
}

TEST_F(HeapTest, ReleaseGivesBackWhatCameAfterTheMark) {
  void* before = HeapAllocate(64);
  std::memset(before, 0x5A, 64);
  const HeapMark mark = MarkHeap();
  std::vector<void*> after = Exhaust(64);
  ASSERT_FALSE(after.empty());
  HeapRelease(mark);
  // The same room again, and the block from before the mark untouched.
  EXPECT_EQ(Exhaust(64).size(), after.size());
  const auto* kept = static_cast<const unsigned char*>(before);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(kept[i], 0x5A);
}

TEST_F(HeapTest, AnInnerReleaseKeepsWhatTheOuterWorkTookBeforeAndAfterIt) {
  const HeapMark outer = MarkHeap();
  void* outerBefore = HeapAllocate(64);
  const HeapMark inner = MarkHeap();
  void* innerBlock = HeapAllocate(64);
  HeapRelease(inner);
  void* outerAfter = HeapAllocate(64);
  EXPECT_EQ(outerAfter, innerBlock);  // the inner block's room, given back
  // A later inner release leaves the outer work's blocks alone.
  const HeapMark second = MarkHeap();
  void* other = HeapAllocate(64);
  HeapRelease(second);
  EXPECT_NE(HeapAllocate(64), outerBefore);
  EXPECT_NE(other, outerAfter);
  HeapRelease(outer);
  EXPECT_EQ(HeapAllocate(64), outerBefore);
}

// How the memory block of a program going resident is cut: to the end of
// the blocks in use, never below it, then grown again.
TEST_F(HeapTest, CutToItsUsedEndItHasRoomOnlyWhereItGrowsAgain) {
  void* kept = HeapAllocate(100);
  ASSERT_NE(kept, nullptr);
  const std::uintptr_t used = HeapUsedEnd();
  EXPECT_GT(used, reinterpret_cast<std::uintptr_t>(kept));
  HeapSetEnd(Begin());  // below what is in use: cut to the used end
  EXPECT_EQ(HeapAllocate(1), nullptr);
  HeapSetEnd(used + 256);
  void* grown = HeapAllocate(200);
  ASSERT_NE(grown, nullptr);
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(grown) + 200, used + 256);
  EXPECT_EQ(HeapAllocate(100), nullptr);
  HeapFree(grown);
  HeapFree(kept);
}

}  // namespace
}  // namespace volka::dos
