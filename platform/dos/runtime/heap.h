// The program's heap: the memory between its data and its stack, in its
// own segment. Every allocation of the program comes from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volka::dos {

// Hands [begin, end) to the heap; once, before the first allocation.
void HeapInit(std::uintptr_t begin, std::uintptr_t end);

// `bytes` of memory aligned to 16, or nullptr when there is no room.
void* HeapAllocate(std::size_t bytes);
void HeapFree(void* block);

// A point in the heap's history: HeapRelease gives back every block
// allocated after it and not yet freed, whoever holds it.
using HeapMark = std::uint32_t;
HeapMark MarkHeap();
void HeapRelease(HeapMark mark);

// Where the blocks in use end, and a new end of the heap's memory (never
// below that point): the program's memory block follows it.
std::uintptr_t HeapUsedEnd();
void HeapSetEnd(std::uintptr_t end);

// The most the heap ever held at once, headers included (for measuring).
std::size_t HeapPeakBytes();

}  // namespace volka::dos
