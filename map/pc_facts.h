// What a PC says of itself where a card's IRQ and upper-memory window go,
// read with port and memory reads only: the interrupt controllers' mask
// registers (ports 21h and A1h, nothing else at the controllers), the
// BIOS data area's table of serial and parallel ports, and the option ROMs
// and empty windows between C0000h and EFFFFh. The same reading serves
// the PC itself (VMAP.EXE on DOS) and a described one (a machine profile,
// a test's fixture).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace volka::map {

enum class PcPart : std::uint8_t { IrqMasks, BiosData, UpperMemory };

// A PC as the facts are read from it.
class PcView {
 public:
  virtual ~PcView() = default;
  // Whether this PC can show `part` at all. A simulated PC whose profile
  // does not describe it cannot: the part is unknown, never free.
  virtual bool Shows(PcPart part) const = 0;
  virtual std::uint8_t PortIn(std::uint16_t port) = 0;
  // The byte at a linear address below 100000h.
  virtual std::uint8_t Peek(std::uint32_t address) = 0;
  // Whether every byte of [address, address + bytes) reads FFh; byte by
  // byte through Peek unless the PC has a faster way.
  virtual bool ReadsEmpty(std::uint32_t address, std::uint32_t bytes);
};

inline constexpr int IrqLines = 16;
inline constexpr std::uint16_t MasterMaskPort = 0x21, SlaveMaskPort = 0xA1;

// The mask registers: a set bit masks its line (the master's bit n is IRQ
// n, the slave's IRQ 8 + n).
struct IrqMasks {
  std::uint8_t master = 0xFF;
  std::uint8_t slave = 0xFF;
  bool Masked(int irq) const { return (irq < 8 ? master >> irq : slave >> (irq - 8)) & 1; }
  friend bool operator==(const IrqMasks&, const IrqMasks&) = default;
};

// Why the masks tell nothing.
enum class MasksUnknown : std::uint8_t {
  NotShown,      // the PC cannot show them (PcView::Shows)
  AllOpen,       // both read 00h: every line open, as an emulator leaves them
  NoController,  // both read FFh: nothing answers there, or the floating bus
};

// The BIOS data area's port table at 0040:0000: COM1..COM4, then
// LPT1..LPT3; 0 where the BIOS found no port.
inline constexpr std::uint32_t BiosPortTable = 0x400;
struct BiosPorts {
  std::array<std::uint16_t, 4> com{};
  std::array<std::uint16_t, 3> lpt{};
  friend bool operator==(const BiosPorts&, const BiosPorts&) = default;
};

// Upper memory as a card sees it.
inline constexpr std::uint32_t UpperFirst = 0xC0000;
inline constexpr std::uint32_t UpperEnd = 0xF0000;  // one past EFFFFh
inline constexpr std::uint32_t RomStep = 0x800;     // an option ROM starts on a 2 KB boundary
inline constexpr std::uint32_t WindowSize = 0x4000; // a card's ROM or RAM window, 16 KB

enum class UpperKind : std::uint8_t {
  Rom,      // 55h AAh and a length byte: an option ROM (or a shadowed copy)
  Empty,    // FFh throughout: nothing answers
  Answers,  // something answers without a ROM's signature: RAM, a page frame
};

struct UpperArea {
  std::uint32_t first = 0;
  std::uint32_t bytes = 0;
  UpperKind kind = UpperKind::Empty;
  friend bool operator==(const UpperArea&, const UpperArea&) = default;
};

struct PcFacts {
  std::optional<IrqMasks> masks;
  MasksUnknown masksUnknown = MasksUnknown::NotShown;  // when masks is empty
  std::optional<BiosPorts> bios;
  // C0000h..EFFFFh whole, in address order, neighbours of one kind
  // merged; an option ROM is one area of its own, its length rounded up to
  // 2 KB and cut at EFFFFh.
  std::optional<std::vector<UpperArea>> upper;
};

// Reads the PC: two port reads, the port table, and a walk of upper
// memory in 2 KB steps (a ROM's signature at each step, else whether the
// step reads empty). Writes nothing anywhere.
PcFacts ReadPcFacts(PcView& pc);

// The bases of the 16 KB windows (aligned to 16 KB) that read empty
// throughout, where a card's ROM or RAM can go.
std::vector<std::uint32_t> EmptyWindows(const std::vector<UpperArea>& upper);

}  // namespace volka::map
