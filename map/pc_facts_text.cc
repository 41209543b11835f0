#include <array>

#include "map/facts_text.h"

// Built for VMAP.EXE as well (freestanding, one segment): no stdio, no
// exceptions, no map; numbers are written by hand.

namespace volka::map {

namespace {

constexpr std::size_t Width = 79;

void AppendHex(std::string& text, std::uint32_t value, int digits) {
  constexpr char Digits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) text += Digits[(value >> (4 * i)) & 0xF];
}

void AppendDecimal(std::string& text, std::uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text += digits[--n];
}

// "COM1 03F8h"
std::string PortName(std::string_view kind, std::size_t index, std::uint16_t port) {
  std::string name(kind);
  name += static_cast<char>('1' + index);
  name += ' ';
  AppendHex(name, port, 4);
  name += 'h';
  return name;
}

// Lines longer than Width broken at a blank (else cut hard), the rest
// indented by two blanks: a long machine name must not push a title past
// the screen's edge.
std::string Fitted(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    bool continued = false;
    while (true) {
      std::string piece = continued ? "  " : "";
      if (piece.size() + line.size() <= Width) {
        out += piece;
        out += line;
        out += '\n';
        break;
      }
      const std::size_t room = Width - piece.size();
      std::size_t cut = line.substr(0, room + 1).rfind(' ');
      if (cut == std::string_view::npos || cut == 0) cut = room;
      out += piece;
      out += line.substr(0, cut);
      out += '\n';
      line = line.substr(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      continued = true;
    }
  }
  return out;
}

// "SUBJECT of OF, from SOURCE"; `of` in printable ASCII.
std::string Title(std::string_view subject, std::string_view of, std::string_view source) {
  std::string title(subject);
  if (!of.empty()) {
    title += " of ";
    for (const char c : of) title += c >= ' ' && c <= '~' ? c : '?';
  }
  title += ", from ";
  title += source;
  return title;
}

// A table's title may pass the width when it names a long machine: it is
// fitted with its colon, which TableText and MemoryText add.
std::string FittedTitle(const std::string& title) {
  std::string fitted = Fitted(title + ":");
  fitted.pop_back();  // the newline
  fitted.pop_back();  // the colon
  return fitted;
}

// The owner the BIOS's port table names on the line its port usually
// takes: COM1 and COM3 on IRQ 4, COM2 and COM4 on IRQ 3, LPT1 on 7, LPT2
// on 5. Empty when the table names none there.
std::string BiosOwner(const BiosPorts& bios, int irq) {
  struct Usual {
    int irq;
    bool com;
    std::size_t index;
  };
  static constexpr Usual Lines[] = {{4, true, 0}, {4, true, 2}, {3, true, 1},
                                    {3, true, 3}, {7, false, 0}, {5, false, 1}};
  std::string owner;
  for (const Usual& usual : Lines) {
    if (usual.irq != irq) continue;
    const std::uint16_t port = usual.com ? bios.com[usual.index] : bios.lpt[usual.index];
    if (port == 0) continue;
    if (!owner.empty()) owner += '/';
    owner += PortName(usual.com ? "COM" : "LPT", usual.index, port);
  }
  return owner;
}

constexpr std::string_view IrqLegend =
    "open: the BIOS or a driver unmasked the line. masked: no one has yet; "
    "a driver may unmask its line only when its device is opened, so a "
    "masked line is a candidate, not a promise.";

std::string IrqText(const PcFacts& facts, std::string_view of) {
  const std::string title = Title("IRQs", of, "the interrupt controllers' masks at 21h and A1h");
  if (!facts.masks) {
    const std::string_view why =
        facts.masksUnknown == MasksUnknown::AllOpen        ? "the masks read 00h, every line open"
        : facts.masksUnknown == MasksUnknown::NoController ? "the masks read FFh, no controller answers"
                                                           : "the PC cannot show them";
    return Fitted(UnknownText(title, why));
  }
  std::array<FactLine, IrqLines> lines;
  for (int irq = 0; irq < IrqLines; ++irq) {
    FactLine& line = lines[static_cast<std::size_t>(irq)];
    line.state = facts.masks->Masked(irq) ? "masked" : "open";
    if (facts.bios) line.owner = BiosOwner(*facts.bios, irq);
    if (line.owner.empty()) line.owner = UsualIrqOwner(irq);
  }
  return TableText(FittedTitle(title), lines, IrqLegend);
}

std::string BiosText(const PcFacts& facts, std::string_view of) {
  const std::string title = Title("COM and LPT ports", of, "the BIOS data area (0040:0000)");
  if (!facts.bios) return Fitted(UnknownText(title, "the PC cannot show it"));
  std::string text = FittedTitle(title) + ":\n";
  std::string line;
  const auto Add = [&](std::string_view kind, std::size_t index, std::uint16_t port) {
    if (port == 0) return;
    const std::string name = PortName(kind, index, port);
    // All seven do not fit in one line: a port is never cut in two.
    if (line.size() + 2 + name.size() > Width) {
      text += line + '\n';
      line.clear();
    }
    line += "  ";
    line += name;
  };
  for (std::size_t i = 0; i < facts.bios->com.size(); ++i) Add("COM", i, facts.bios->com[i]);
  for (std::size_t i = 0; i < facts.bios->lpt.size(); ++i) Add("LPT", i, facts.bios->lpt[i]);
  text += line.empty() ? "  none" : line;
  text += '\n';
  return text;
}

std::string UpperText(const PcFacts& facts, std::string_view of) {
  const std::string title = Title("Upper memory C0000h-EFFFFh", of, "reads of it as memory");
  if (!facts.upper) return Fitted(UnknownText(title, "the PC cannot show it"));
  std::vector<MemoryLine> lines;
  for (const UpperArea& area : *facts.upper) {
    MemoryLine line{area.first, area.first + area.bytes - 1, {}};
    line.what = area.kind == UpperKind::Rom     ? "option ROM, "
                : area.kind == UpperKind::Empty ? "empty (reads FFh), "
                                                : "answers, no ROM signature (RAM, page frame, shadow), ";
    AppendDecimal(line.what, area.bytes / 1024);
    line.what += " KB";
    lines.push_back(std::move(line));
  }
  std::string footer = "Empty 16 KB windows, where a card's ROM or RAM can go:";
  const std::vector<std::uint32_t> windows = EmptyWindows(*facts.upper);
  for (const std::uint32_t base : windows) {
    footer += ' ';
    AppendHex(footer, base, 5);
    footer += 'h';
  }
  if (windows.empty()) footer += " none";
  return MemoryText(FittedTitle(title), lines, footer);
}

}  // namespace

std::string_view UsualIrqOwner(int irq) {
  static constexpr std::string_view Owners[IrqLines] = {
      "timer",  "keyboard",        "cascade",          "COM2/COM4", "COM1/COM3",  "LPT2",
      "floppy", "LPT1",            "real-time clock",  "IRQ 2 on the bus", "", "",
      "PS/2 mouse", "coprocessor", "primary IDE",      "secondary IDE"};
  return irq >= 0 && irq < IrqLines ? Owners[irq] : std::string_view();
}

std::string PcFactsText(const PcFacts& facts, std::string_view of) {
  std::string text = IrqText(facts, of);
  text += '\n';
  text += BiosText(facts, of);
  text += '\n';
  text += UpperText(facts, of);
  return text;
}

}  // namespace volka::map
