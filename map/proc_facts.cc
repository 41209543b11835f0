#include "map/proc_facts.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "map/pc_facts.h"
#include "map/visible_text.h"

namespace volka::map {

namespace {

constexpr std::size_t IrqCount = 16, DmaCount = 8;
// The longest name kept whole in a memory line; like a port claim's.
constexpr std::size_t MaxMemoryName = 40;
// What TableText keeps of an owner.
constexpr std::size_t MaxOwner = 25;

// The lines of `text` in turn, counted from 1; `each` returns false to
// stop, and the number of the line it stopped at is returned, else 0.
template <typename Each>
std::size_t ForEachLine(std::string_view text, Each each) {
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);  // a copy saved the DOS way
    if (!each(line, number)) return number;
  }
  return 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The next blank-separated word of `text`, taken off it.
std::string_view Word(std::string_view& text) {
  text = Trimmed(text);
  const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line number of the kernel's, nullopt past any the map shows (and past
// what an int holds).
std::optional<unsigned> Number(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "CPU0 CPU1 ...": the header of /proc/interrupts.
bool IsCpuHeader(std::string_view line) {
  bool any = false;
  for (std::string_view word = Word(line); !word.empty(); word = Word(line)) {
    if (!word.starts_with("CPU") || !AllDigits(word.substr(3))) return false;
    any = true;
  }
  return any;
}

// The label before the colon of a line of counters ("12", "NMI"), or
// nullopt for a line of another form.
std::optional<std::string_view> Label(std::string_view line, std::string_view& rest) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view label = Trimmed(line.substr(0, colon));
  if (label.empty() || label.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  rest = line.substr(colon + 1);
  return label;
}

// "2-edge", "-fasteoi", "458752-edge": the hardware line and the flow
// type of an ISA line, as the kernel prints them after the chip.
bool IsHwirqType(std::string_view word) {
  const std::size_t dash = word.find('-');
  return dash != std::string_view::npos && dash + 1 < word.size() &&
         (dash == 0 || AllDigits(word.substr(0, dash)));
}

// The names after an IRQ's counts, chip and type; empty when no driver
// requested the line (it had interrupts all the same).
std::string_view RequestNames(std::string_view rest) {
  std::string_view word;
  do {
    word = Word(rest);
  } while (AllDigits(word));  // a count a CPU
  // `word` is the chip ("IO-APIC", "XT-PIC", "IO-APIC-edge" of older
  // kernels); then a hardware line, an "Edge" or "Level", the flow type.
  std::string_view after = rest;
  if (AllDigits(Word(after))) rest = after;
  after = rest;
  if (const std::string_view type = Word(after); type == "Edge" || type == "Level") rest = after;
  after = rest;
  if (IsHwirqType(Word(after))) rest = after;
  return Trimmed(rest);
}

// A name cut to at most `bytes`, at a whole UTF-8 character.
std::string Cut(std::string name, std::size_t bytes, std::string_view mark) {
  if (name.size() <= bytes) return name;
  std::size_t end = bytes - mark.size();
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name + std::string(mark);
}

struct MemoryEntry {
  std::size_t depth = 0;
  std::uint64_t first = 0, last = 0;
  std::string_view name;
};

std::optional<std::uint64_t> Hex(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<MemoryEntry> ParseMemoryEntry(std::string_view line) {
  MemoryEntry entry;
  std::size_t blanks = 0;
  while (blanks < line.size() && line[blanks] == ' ') ++blanks;
  line.remove_prefix(blanks);
  entry.depth = blanks + 1;  // deeper than the whole, depth 0
  const std::size_t dash = line.find('-');
  const std::size_t colon = line.find(" : ");
  if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> first = Hex(line.substr(0, dash));
  const std::optional<std::uint64_t> last = Hex(line.substr(dash + 1, colon - dash - 1));
  if (!first || !last || *first > *last) return std::nullopt;
  entry.first = *first;
  entry.last = *last;
  entry.name = line.substr(colon + 3);
  return entry;
}

constexpr std::string_view Unclaimed = "claimed by nothing";

void Emit(std::vector<MemoryLine>& lines, std::uint64_t first, std::uint64_t last,
          std::string_view what) {
  if (!lines.empty() && lines.back().what == what && lines.back().last + 1 == first) {
    lines.back().last = static_cast<std::uint32_t>(last);
    return;
  }
  lines.push_back(
      {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), std::string(what)});
}

// Emits [lo, hi] as the entries from `i` on that lie deeper than `depth`
// name it, the rest as `owner`; `i` ends past them. An entry outside its
// holder's span (or the window) is cut to it, and its own entries with
// it; lo > hi is an empty span.
void Walk(const std::vector<MemoryEntry>& entries, std::size_t& i, std::size_t depth,
          std::uint64_t lo, std::uint64_t hi, std::string_view owner,
          std::vector<MemoryLine>& lines) {
  std::uint64_t at = lo;  // the first address not yet emitted
  while (i < entries.size() && entries[i].depth > depth) {
    const MemoryEntry& entry = entries[i++];
    // A bus's window routes addresses to the bus: it claims none of them.
    const std::string_view name = entry.name.starts_with("PCI Bus ") ? owner : entry.name;
    const std::uint64_t first = std::max(entry.first, at), last = std::min(entry.last, hi);
    if (at > hi || first > last) {
      Walk(entries, i, entry.depth, 1, 0, name, lines);
      continue;
    }
    if (first > at) Emit(lines, at, first - 1, owner);
    Walk(entries, i, entry.depth, first, last, name, lines);
    at = last + 1;
  }
  if (at <= hi) Emit(lines, at, hi, owner);
}

std::string Shown(std::string_view name, std::size_t bytes, std::string_view mark) {
  return Cut(VisibleName(name), bytes, mark);
}

std::string BadLine(std::string_view source, std::size_t number, ProcFile file) {
  const std::string_view format = file == ProcFile::Interrupts ? ProcInterrupts
                                  : file == ProcFile::Dma      ? ProcDma
                                                               : ProcIomem;
  return std::string(source) + ":" + std::to_string(number) + ": not a line of " +
         std::string(format);
}

constexpr std::string_view IrqLegend =
    "in use: a driver requested the line, by the names it gave. -: no driver requested it "
    "now; yet a device without a Linux driver (an ISA card among them) may use it, and a "
    "driver may request its line only while its device is open (a serial port, a printer).";
constexpr std::string_view UsualLegend = " (name): the line's usual owner on an ISA PC.";
constexpr std::string_view DmaLegend =
    "in use: a driver requested the channel. -: no driver requested it now; a card without a "
    "Linux driver may still use it.";
constexpr std::string_view UpperFooter =
    "claimed by nothing: no driver and no firmware range names it, which does not make it "
    "empty. The kernel names the ROMs it finds at boot Video ROM and Adapter ROM; the "
    "firmware may call a card's ROM only Reserved; a card's RAM window is named only while "
    "its driver holds it.";

}  // namespace

std::optional<std::size_t> ReadInterrupts(std::string_view text, IrqRequests& requests) {
  IrqRequests read;
  const std::size_t bad = ForEachLine(text, [&](std::string_view line, std::size_t number) {
    if (number == 1 && IsCpuHeader(line)) return true;
    std::string_view rest;
    const std::optional<std::string_view> label = Label(line, rest);
    if (!label) return false;
    if (!AllDigits(*label)) return true;  // NMI, LOC, ERR...: no ISA line
    const std::optional<unsigned> irq = Number(*label);
    if (irq && *irq < IrqCount) {
      const std::string_view names = RequestNames(rest);
      if (!names.empty()) read[*irq] = std::string(names);
    }
    return true;
  });
  if (bad != 0) return bad;
  requests = std::move(read);
  return std::nullopt;
}

bool PastIsaLines(std::string_view text) {
  const std::size_t lastEnd = text.rfind('\n');
  if (lastEnd == std::string_view::npos) return false;
  return ForEachLine(text.substr(0, lastEnd), [](std::string_view line, std::size_t number) {
           if (number == 1 && IsCpuHeader(line)) return true;
           std::string_view rest;
           const std::optional<std::string_view> label = Label(line, rest);
           if (!label || !AllDigits(*label)) return false;
           const std::optional<unsigned> irq = Number(*label);
           return irq && *irq < IrqCount;
         }) != 0;
}

std::optional<std::size_t> ReadDma(std::string_view text, DmaRequests& requests) {
  DmaRequests read;
  const std::size_t bad = ForEachLine(text, [&](std::string_view line, std::size_t) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view label = Trimmed(line.substr(0, colon));
    if (!AllDigits(label)) return false;
    std::string_view name = line.substr(colon + 1);
    if (name.starts_with(' ')) name.remove_prefix(1);
    const std::optional<unsigned> channel = Number(label);
    if (channel && *channel < DmaCount) read[*channel] = std::string(name);
    return true;
  });
  if (bad != 0) return bad;
  requests = std::move(read);
  return std::nullopt;
}

std::optional<std::size_t> ReadIomem(std::string_view text, UpperClaims& claims) {
  std::vector<MemoryEntry> entries;
  const std::size_t bad = ForEachLine(text, [&](std::string_view line, std::size_t) {
    std::optional<MemoryEntry> entry = ParseMemoryEntry(line);
    if (!entry) return false;
    entries.push_back(*entry);
    return true;
  });
  if (bad != 0) return bad;
  const bool shown = std::any_of(entries.begin(), entries.end(),
                                 [](const MemoryEntry& e) { return e.first != 0 || e.last != 0; });
  claims.hidden = !entries.empty() && !shown;
  claims.lines.clear();
  if (claims.hidden) return std::nullopt;
  std::vector<MemoryLine> lines;
  std::size_t i = 0;
  Walk(entries, i, 0, UpperFirst, UpperEnd - 1, Unclaimed, lines);
  claims.lines = std::move(lines);
  return std::nullopt;
}

std::string ProcTitle(ProcFile file, std::string_view source) {
  const std::string_view what = file == ProcFile::Interrupts ? "IRQs"
                                : file == ProcFile::Dma      ? "DMA channels"
                                                             : "Upper memory C0000h-EFFFFh";
  return std::string(what) + ", from " + std::string(source);
}

std::string ProcSectionText(ProcFile file, std::string_view text, std::string_view source,
                            std::string_view (*usual)(int)) {
  const std::string title = ProcTitle(file, source);
  if (text.empty()) return UnknownText(title, std::string(source) + " is empty");
  switch (file) {
    case ProcFile::Interrupts: {
      IrqRequests requests;
      if (const auto bad = ReadInterrupts(text, requests)) {
        return UnknownText(title, BadLine(source, *bad, file));
      }
      std::vector<FactLine> lines(IrqCount);
      for (std::size_t irq = 0; irq < IrqCount; ++irq) {
        if (requests[irq]) {
          lines[irq] = {"in use", Shown(*requests[irq], MaxOwner, "")};
        } else {
          const std::string_view owner = usual ? usual(static_cast<int>(irq)) : "";
          lines[irq] = {"-", owner.empty() ? "" : "(" + std::string(owner) + ")"};
        }
      }
      return TableText(
          title, lines,
          usual ? std::string(IrqLegend) + std::string(UsualLegend) : std::string(IrqLegend));
    }
    case ProcFile::Dma: {
      DmaRequests requests;
      if (const auto bad = ReadDma(text, requests)) {
        return UnknownText(title, BadLine(source, *bad, file));
      }
      std::vector<FactLine> lines(DmaCount);
      for (std::size_t channel = 0; channel < DmaCount; ++channel) {
        lines[channel] = requests[channel]
                             ? FactLine{"in use", Shown(*requests[channel], MaxOwner, "")}
                             : FactLine{"-", ""};
      }
      return TableText(title, lines, DmaLegend);
    }
    case ProcFile::Iomem: {
      UpperClaims claims;
      if (const auto bad = ReadIomem(text, claims)) {
        return UnknownText(title, BadLine(source, *bad, file));
      }
      if (claims.hidden) return UnknownText(title, "addresses shown to root only");
      for (MemoryLine& line : claims.lines) line.what = Shown(line.what, MaxMemoryName, "...");
      return MemoryText(title, claims.lines, UpperFooter);
    }
  }
  return UnknownText(title, "not a file volka-map reads");
}

}  // namespace volka::map
