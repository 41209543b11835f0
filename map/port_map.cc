/*
 * Reads lines of verdicts on I/O ports into a packed map and finds the free blocks in it.
 * LineReader cuts the incoming pieces at LF, Take hands each line to ParseLine, and PortMap::Add
 * merges the result into the map. A refused line ends the reading, but the lines before it stay in
 * the map. Finish belongs after the last piece, since a final line without an LF waits in partial_
 * until then.
 */
#include "map/port_map.h"

namespace volka::map {

namespace {

constexpr std::string_view Prefix = "I/O port $";

// Exactly four upper-case hexadecimal digits, as volka writes a port or
// its two bytes.
std::optional<std::uint16_t> FourDigits(std::string_view text) {
  // Only the first four characters are judged; ParseLine deals with what follows them.
  if (text.size() < 4) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint16_t>(value);
}

// What may follow the port, and what it says. A survey line ends with the
// two bytes read, "($HHHH)".
struct Verdict {
  std::string_view text;
  bool bytesFollow;
  PortState state;
};
constexpr Verdict Verdicts[] = {
    {" is probably free ($", true, PortState::Free},
    {" is probably NOT free ($", true, PortState::Used},
    {" is probably free", false, PortState::Free},
    {" is probably NOT free", false, PortState::Used},
    {" has not been tested YET: how did you get here ? ;-)", false, PortState::Untested},
};

// The report's "not tested" line, and its CR.
constexpr std::size_t LongestLine = 66 + 1;

}  // namespace

std::optional<PortLine> ParseLine(std::string_view line) {
  if (!line.starts_with(Prefix)) return std::nullopt;
  line.remove_prefix(Prefix.size());
  const std::optional<std::uint16_t> port = FourDigits(line);
  if (!port) return std::nullopt;
  line.remove_prefix(4);
  for (const Verdict& verdict : Verdicts) {
    if (!line.starts_with(verdict.text)) continue;
    std::string_view rest = line.substr(verdict.text.size());
    if (verdict.bytesFollow) {
      // Four digits and the bracket make five characters, "FFFF)"; the size is tested first, so
      // rest[4] exists.
      if (rest.size() != 5 || !FourDigits(rest) || rest[4] != ')') return std::nullopt;
    } else if (!rest.empty()) {
      continue;  // " is probably free" also begins the survey's line
    }
    return PortLine{*port, verdict.state};
  }
  return std::nullopt;
}

void PortMap::Add(PortLine line) {
  const unsigned port = line.port;
  const unsigned shift = port % PortsPerByte * 2;
  const PortState state = Combine(At(static_cast<int>(port)), line.state);
  std::uint8_t& bits = states_[port / PortsPerByte];
  // The old two bits are cleared first: Free (2) or-ed onto Untested (1) would give 3, which is
  // Used. Port 0221h is 545, so its state sits in byte 136 at shift 2, and its row, 34, is bit 2
  // of touched_[4].
  bits = static_cast<std::uint8_t>((bits & ~(3U << shift)) | static_cast<unsigned>(state) << shift);
  const unsigned row = port / RowPorts;
  touched_[row / 8] = static_cast<std::uint8_t>(touched_[row / 8] | 1U << (row % 8));
  added_ = true;
}

std::vector<int> PortMap::Rows() const {
  std::vector<int> rows;
  for (int row = 0; row < Ports; row += RowPorts) {
    if (Touched(row)) rows.push_back(row);
  }
  return rows;
}

bool LineReader::Take(std::string_view line) {
  ++line_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::optional<PortLine> parsed = ParseLine(line);
  if (!parsed) return false;
  map_.Add(*parsed);
  return true;
}

bool LineReader::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partial_ += piece;
      // Longer than any line of volka's: refused without reading on.
      if (partial_.size() > LongestLine) {
        // Take does not see this line, so it is counted here.
        ++line_;
        return false;
      }
      return true;
    }
    bool taken;
    // A line whole within the piece is parsed in place; it is copied only when refused, for
    // Refused().
    if (partial_.empty()) {
      taken = Take(piece.substr(0, end));
      if (!taken) partial_ = piece.substr(0, end);
    } else {
      partial_ += piece.substr(0, end);
      taken = Take(partial_);
      if (taken) partial_.clear();
    }
    if (!taken) return false;
    piece.remove_prefix(end + 1);
  }
  return true;
}

bool LineReader::Finish() {
  // A text that ended in LF leaves nothing here, so no extra empty line is counted or refused.
  if (partial_.empty()) return true;
  if (!Take(partial_)) return false;
  partial_.clear();
  return true;
}

std::optional<std::size_t> ReadLines(std::string_view text, PortMap& map) {
  LineReader reader(map);
  if (reader.Feed(text) && reader.Finish()) return std::nullopt;
  return reader.Line();
}

std::vector<int> FreeBlocks(const PortMap& map, int size) {
  std::vector<int> bases;
  for (int base = 0; base + size <= IsaPorts; base += size) {
    int port = base;
    while (port < base + size && map.At(port) == PortState::Free) ++port;
    // An absent or untested port stops the scan just as a used one does, so only a wholly free
    // block gets here with `port` at its end.
    if (port == base + size) bases.push_back(base);
  }
  return bases;
}

}  // namespace volka::map
