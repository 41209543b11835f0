// Test support, for the unit and the end-to-end tests: the bytes of a zone
// file (TZif, version 1) of one zone without transitions, `offsetSeconds`
// east of UTC, so that no test depends on the zones a machine installed.
#pragma once

#include <cstdint>
#include <string>

namespace volka {

inline std::string ZoneFileText(std::int32_t offsetSeconds, const std::string& abbreviation) {
  auto be32 = [](std::string& text, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(value >> shift);
  };
  std::string text = "TZif";
  text.append(16, '\0');  // version 1, then reserved bytes
  // Counts: UT/local and standard/wall indicators, leap seconds,
  // transitions, local time types, designation bytes.
  for (const std::uint32_t count : {0U, 0U, 0U, 0U, 1U}) be32(text, count);
  be32(text, static_cast<std::uint32_t>(abbreviation.size() + 1));
  be32(text, static_cast<std::uint32_t>(offsetSeconds));
  text += '\0';  // not daylight saving time
  text += '\0';  // its designation at byte 0
  text += abbreviation;
  text += '\0';
  return text;
}

}  // namespace volka
