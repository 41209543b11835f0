// KPCHECK.EXE: the resident kernel's sample pass (kernel_sample.S) and the
// bits it keeps (port_bits.h) against the core's SamplePass, on the ports
// of a rig PC. For each row of the table, each method and each state the
// ports had before, two passes run the core's rule on a PortState and the
// kernel's on its bits, with the UART scratch registers (3FFh, 2FFh: they
// read back what is written) set for each pass; both tables must agree at
// every port. One line for each disagreement, then "cases N" with the
// number of combinations; exit code 1 when any disagreed. A test tool of
// the DOS rig's PCs: it writes those two ports, which volka never does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "platform/dos/services/dos_calls.h"
#include "platform/dos/services/dos_platform.h"
#include "platform/dos/kernel/kernel_state.h"
#include "platform/dos/resident/port_bits.h"
#include "platform/dos/runtime/runtime_start.h"
#include "resident/sample_pass.h"
#include "shell/program.h"
#include "textutil/decimal_text.h"

namespace volka::dos {
namespace {

struct Row {
  std::int16_t first, last;
  std::array<std::uint8_t, 2> scratch;  // both registers, at the first and the second pass
};

// Ports that hold still between two reads: the scratch registers, 0400h
// (the neighbour of 03FFh) and ports nothing answers (FFh).
constexpr Row Rows[] = {
    {0x3FF, 0x3FF, {0xFF, 0x00}},  // a range ending at 03FFh
    {0x3FF, 0x3FF, {0x00, 0xFF}},
    {0x3FF, 0x3FF, {0x55, 0x55}},
    {0x3FF, 0x40F, {0x00, 0x55}},  // past the table: clipped
    {0x2FF, 0x2FF, {0x55, 0xFF}},
    {0x100, 0x11A, {0xFF, 0xFF}},  // more than a byte of bits, the last one part full
    {0x2F0, 0x2F7, {0x00, 0x00}},  // one whole byte
    {0x400, 0x4FF, {0x00, 0x00}},  // wholly past the table: nothing sampled
    {-4, -1, {0x00, 0x00}},        // ports FFFCh..FFFFh as signed: before the table
    {0x110, 0x100, {0x00, 0x00}},  // first after last
};

void Write(Platform& dos, const std::string& text) { dos.WriteHandle(1, text); }

std::string Hex(unsigned value) {
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return text;
}

}  // namespace
}  // namespace volka::dos

extern "C" [[noreturn]] void volka_dos_start(std::uint32_t memoryEnd) {
  using namespace volka;
  using namespace volka::dos;
  StartRuntime(memoryEnd);
  DosPlatform platform;
  // Never destroyed: the program ends with INT 21h 4Ch.
  alignas(Program) static std::byte coreBytes[sizeof(Program)];
  Program& core = *new (coreBytes) Program(platform);
  static PortState kernelState;
  static std::array<std::uint8_t, PortBitsBytes(PortState::Size)> bits;
  unsigned combinations = 0;
  bool agree = true;
  for (unsigned r = 0; r < std::size(Rows); ++r) {
    const Row& row = Rows[r];
    for (std::int16_t method = 0; method < 4; ++method) {
      for (int before = 0; before < 3; ++before) {
        ++combinations;
        core.resident.probeMethod = method;
        core.resident.settings.firstPort = row.first;
        core.resident.settings.lastPort = row.last;
        for (int port = 0; port < PortState::Size; ++port) {
          core.resident.portState[port] = static_cast<std::int16_t>((port + before) % 3);
        }
        kernelState = core.resident.portState;
        const SampledPorts ports = PortsInTable(core.resident.settings);
        PackPortBits(kernelState, ports, bits.data());
        const KernelSampler sampler{ports.first, ports.count, OffsetOf(bits.data()),
                                    static_cast<std::uint8_t>(method)};
        for (const std::uint8_t scratch : row.scratch) {
          for (const std::uint16_t port : {std::uint16_t{0x3FF}, std::uint16_t{0x2FF}}) {
            asm volatile("outb %0, %1" : : "a"(scratch), "Nd"(port));
          }
          SamplePass(core);
          volka_kernel_sample_ports(&sampler);
        }
        UnpackPortBits(bits.data(), ports, kernelState);
        for (int port = 0; port < PortState::Size; ++port) {
          if (kernelState[port] == core.resident.portState[port]) continue;
          agree = false;
          Write(platform, "differs: row " + DecimalText(r) + " M" + DecimalText(method) +
                              " before " + DecimalText(before) + " port " + Hex(port) +
                              " core " + DecimalText(core.resident.portState[port]) +
                              " kernel " + DecimalText(kernelState[port]) + "\r\n");
        }
      }
    }
  }
  Write(platform, "cases " + DecimalText(combinations) + "\r\n");
  platform.Terminate(agree ? 0 : 1);
}
