// The resident kernel's compiled part, all of it constant: its state, and
// the texts and numbers the request wake (kernel_request.S) shows and
// answers with, from the program's own headers. No code: the wakes are
// kernel_entry.S's and kernel_request.S's.
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/dos/kernel/hooked_vectors.h"
#include "platform/dos/kernel/kernel_state.h"
#include "platform/fault.h"
#include "resident/send_command.h"
#include "resident/unload_resident.h"
#include "shell/error_handler.h"
#include "shell/identity.h"
#include "shell/raise_error.h"

extern "C" {
// Constant-initialised: no start-up code of its own stays resident.
constinit volka::dos::KernelState volka_kernel_state{};
}

namespace volka::dos {

namespace {

// The pieces end to end and a zero after them, as the assembly shows a text.
template <const std::string_view&... Pieces>
constexpr auto ZeroEnded = [] {
  std::array<char, (Pieces.size() + ... + 1)> text{};
  std::size_t at = 0;
  for (const std::string_view piece : {Pieces...}) {
    for (const char c : piece) text[at++] = c;
  }
  return text;
}();

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view ErrorNumber = ": Error #";
constexpr std::string_view AtAddress = " at address $";
constexpr std::string_view ErrorEnd = "!";

// The multiplex interrupt's fault location as the error handler writes it:
// eight upper-case hex digits.
constexpr auto FaultLocationChars = [] {
  std::array<char, 8> digits{};
  std::uint32_t rest = FaultLocation::Multiplex;
  for (std::size_t i = digits.size(); i-- > 0; rest >>= 4) digits[i] = "0123456789ABCDEF"[rest & 0xF];
  return digits;
}();
constexpr std::string_view FaultLocationText{FaultLocationChars.data(), FaultLocationChars.size()};

}  // namespace

// What kernel_request.S shows and answers with.
// The title, in three of them, is its own text, shown before the rest of
// each (show_titled): once in memory.
extern "C" constexpr auto volka_kernel_text_title = ZeroEnded<Title>;
extern "C" constexpr auto volka_kernel_text_uninstalling = ZeroEnded<UninstallingText>;
extern "C" constexpr auto volka_kernel_text_uninstalling_end = ZeroEnded<UninstallingEnd, LineEnd>;
extern "C" constexpr auto volka_kernel_text_held_before = ZeroEnded<HeldVectorBefore>;
extern "C" constexpr auto volka_kernel_text_held_after = ZeroEnded<HeldVectorAfter>;
extern "C" constexpr auto volka_kernel_text_fault_before = ZeroEnded<ErrorNumber>;
extern "C" constexpr auto volka_kernel_text_fault_after =
    ZeroEnded<AtAddress, FaultLocationText, ErrorEnd>;
// The answer of a served request: AX, DX, BX.
extern "C" constexpr std::uint16_t volka_kernel_answer[3] = {SignatureAX, SignatureDX, AnswerCode};
extern "C" constexpr std::uint16_t volka_kernel_unload_command = Command::Unload;
extern "C" constexpr std::uint8_t volka_kernel_unload_failed_exit =
    ExitCodeFor(Error::UnloadFailed);
// The vector number of each hooked vector, in the entry table's order.
extern "C" constexpr auto volka_kernel_hooked_numbers = std::to_array(HookedVectorNumber);
// The request wake's exit code of a DOS error is ExitCodeFor's.
static_assert(ExitCodeFor(30) == static_cast<std::uint8_t>(30 - 100));

}  // namespace volka::dos
