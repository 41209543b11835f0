// The probe methods: one row each, numbered by their place in the table.
// ProbePort, PortLooksFree, the command line and the help screen all read
// them from here. Header only: the end-to-end tests need the help lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace volka {

// What a method reads second; the first read is always the port itself.
enum class SecondRead : std::uint8_t {
  NextPort,  // port + 1
  SamePort,  // the port again
};

// When a method calls the two bytes free.
enum class FreeWhen : std::uint8_t {
  BothFFh,    // nothing drives the bus
  BothEqual,  // the value holds still
};

struct ProbeMethodRow {
  std::string_view keyword;  // typed as the first word of the command line
  SecondRead secondRead;
  FreeWhen freeWhen;
};

// Method n is row n; its keyword is Mn.
inline constexpr ProbeMethodRow ProbeMethods[] = {
    {"M0", SecondRead::NextPort, FreeWhen::BothFFh},
    {"M1", SecondRead::NextPort, FreeWhen::BothEqual},
    {"M2", SecondRead::SamePort, FreeWhen::BothFFh},
    {"M3", SecondRead::SamePort, FreeWhen::BothEqual},
};

// The help screen's lines on the methods: they count and name the rows.
inline constexpr std::string_view ProbeMethodHelp[] = {
    "Program can *try* 4 methods to check whether I/O ports are used or not.",
    "To specify survey method, enter M0, M1, M2 or M3 as the *first* parameter.",
    "Default is M0. Beware: once program is TSR, you CAN'T change survey method!",
};

// The rules of the two columns. Each switch names every value of its enum,
// so that the compiler stops a new value that has no rule yet; the last
// value's rule follows the switch, which keeps each choice to one test.

// The address of the second read. Not reduced to ten address bits: 03FFh
// reads 0400h as its neighbour, and FFFFh reads 0000h.
constexpr std::uint16_t SecondPort(SecondRead read, std::uint16_t port) {
  switch (read) {
    case SecondRead::NextPort: return static_cast<std::uint16_t>(port + 1);
    case SecondRead::SamePort: break;
  }
  return port;
}

constexpr bool BytesLookFree(FreeWhen rule, std::int16_t first, std::int16_t second) {
  switch (rule) {
    case FreeWhen::BothFFh: return first == 0xFF && second == 0xFF;
    case FreeWhen::BothEqual: break;
  }
  return first == second;
}

}  // namespace volka
