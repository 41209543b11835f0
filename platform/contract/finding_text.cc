/*
 * Builds the texts that findings are made of by appending to std::string, turning numbers into
 * digits by hand. The fault, quoting and register texts are put together from the same small digit
 * and joining helpers. Nothing is kept between calls.
 */
#include "platform/contract/finding_text.h"

namespace volka::contract {
namespace {

std::string HexDigits(std::uint32_t value, std::size_t digits) {
  std::string text;
  // The body runs once even for 0, which gives "0". For 3E8h it puts 8, E and 3 in front in turn,
  // and padding to 4 digits then makes 03E8.
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() < digits) text.insert(text.begin(), digits - text.size(), '0');
  return text;
}

}  // namespace

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string Hex(std::uint32_t value, std::size_t digits) { return HexDigits(value, digits) + 'h'; }

std::string Decimal(std::uint32_t value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return text;
}

std::string FaultText(std::optional<Fault> fault) {
  if (!fault) return "no fault";
  return Join({"fault ", Decimal(fault->number), " at ", Hex(fault->location, 2)});
}

std::string Quoted(std::string_view bytes) {
  std::string text = "\"";
  for (const char ch : bytes) {
    // Made unsigned first: where char is signed, byte 82h would otherwise widen to FFFFFF82h and
    // HexDigits would write eight digits. A quote inside the bytes is written as \x22, so it
    // cannot be taken for the closing one.
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte >= 0x20 && byte < 0x7F && ch != '"') {
      text += ch;
    } else {
      text += "\\x";
      text += HexDigits(byte, 2);
    }
  }
  return text + '"';
}

std::string Registers(const RegisterBlock& regs) {
  const struct {
    const char* name;
    std::uint16_t value;
  } fields[] = {{"AX", regs.ax}, {"BX", regs.bx}, {"CX", regs.cx}, {"DX", regs.dx},
                {"SI", regs.si}, {"DI", regs.di}, {"BP", regs.bp}, {"DS", regs.ds},
                {"ES", regs.es}};
  std::string text;
  for (const auto& field : fields) {
    if (!text.empty()) text += ' ';
    text += field.name;
    text += '=';
    text += HexDigits(field.value, 4);
  }
  return text;
}

}  // namespace volka::contract
