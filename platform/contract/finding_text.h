// Texts for the findings of the platform contract, without <cstdio>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/register_block.h"

namespace volka::contract {

// The parts one after the other.
std::string Join(std::initializer_list<std::string_view> parts);
// "03E8h": at least `digits` digits, more where the value needs them.
std::string Hex(std::uint32_t value, std::size_t digits);
std::string Decimal(std::uint32_t value);
// "fault 5 at 41h", or "no fault".
std::string FaultText(std::optional<Fault> fault);
// In double quotes, each byte but printable ASCII as \xNN.
std::string Quoted(std::string_view bytes);
// "AX=3000 BX=0000 ... ES=0000".
std::string Registers(const RegisterBlock& regs);

}  // namespace volka::contract
