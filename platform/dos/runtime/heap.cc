// First fit over one run of blocks, each with a header before it. A block
// remembers when it was allocated (the mark in force then), so a fault can
// give back what the failed work took without knowing what it was.
#include "platform/dos/runtime/heap.h"

namespace volka::dos {

namespace {

struct Header {
  std::uint16_t bytes;  // the whole block, header included; a multiple of 16
  std::uint16_t used;
  HeapMark allocatedAt;
};
static_assert(sizeof(Header) == 8);

constexpr std::size_t Granule = 16;

// Blocks start 8 bytes past a multiple of 16, so that what follows each
// header is aligned to 16.
std::uintptr_t first = 0;
std::uintptr_t top = 0;    // just after the last block
std::uintptr_t limit = 0;  // the heap's end
HeapMark now = 0;
std::size_t peak = 0;

Header* At(std::uintptr_t address) { return reinterpret_cast<Header*>(address); }

// Joins the free blocks that follow the free block at `address` to it, and
// ends the run there when nothing used follows.
void Coalesce(std::uintptr_t address) {
  Header* block = At(address);
  for (std::uintptr_t next = address + block->bytes; next < top && !At(next)->used;
       next = address + block->bytes) {
    block->bytes = static_cast<std::uint16_t>(block->bytes + At(next)->bytes);
  }
  if (address + block->bytes >= top) top = address;
}

}  // namespace

void HeapInit(std::uintptr_t begin, std::uintptr_t end) {
  first = (begin + Granule - 1) / Granule * Granule + sizeof(Header);
  top = first;
  HeapSetEnd(end);
}

std::uintptr_t HeapUsedEnd() { return top; }

void HeapSetEnd(std::uintptr_t end) {
  limit = end < top + sizeof(Header) ? top
                                      : (end - sizeof(Header)) / Granule * Granule + sizeof(Header);
  if (limit < top) limit = top;
}

void* HeapAllocate(std::size_t bytes) {
  if (bytes > limit - first) return nullptr;
  const std::size_t need = (bytes + sizeof(Header) + Granule - 1) / Granule * Granule;
  for (std::uintptr_t address = first; address < top; address += At(address)->bytes) {
    if (At(address)->used) continue;
    Coalesce(address);
    if (address >= top) break;
    Header* block = At(address);
    if (block->bytes < need) continue;
    if (block->bytes - need >= Granule) {
      Header* rest = At(address + need);
      rest->bytes = static_cast<std::uint16_t>(block->bytes - need);
      rest->used = 0;
      block->bytes = static_cast<std::uint16_t>(need);
    }
    block->used = 1;
    block->allocatedAt = now;
    return block + 1;
  }
  if (limit - top < need) return nullptr;
  Header* block = At(top);
  block->bytes = static_cast<std::uint16_t>(need);
  block->used = 1;
  block->allocatedAt = now;
  top += need;
  if (top - first > peak) peak = top - first;
  return block + 1;
}

void HeapFree(void* memory) {
  if (memory == nullptr) return;
  Header* block = static_cast<Header*>(memory) - 1;
  block->used = 0;
  Coalesce(reinterpret_cast<std::uintptr_t>(block));
}

HeapMark MarkHeap() { return ++now; }

void HeapRelease(HeapMark mark) {
  for (std::uintptr_t address = first; address < top; address += At(address)->bytes) {
    if (At(address)->allocatedAt >= mark) At(address)->used = 0;
  }
  for (std::uintptr_t address = first; address < top; address += At(address)->bytes) {
    if (!At(address)->used) Coalesce(address);
  }
}

std::size_t HeapPeakBytes() { return peak; }

}  // namespace volka::dos
