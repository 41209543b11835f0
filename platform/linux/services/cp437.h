// Code page 437, the character set of the DOS text screen, and UTF-8, the
// character set of Linux terminals, arguments and file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volka::gnulinux {

// The character a CP437 byte shows on a text screen, control bytes included
// (01h is a smiling face); 00h is U+0000.
char32_t Cp437Glyph(std::uint8_t byte);

// Each byte as its screen glyph, in UTF-8.
std::string Cp437ToUtf8(std::string_view cp437);

// ASCII stays as it is; any other character that CP437 can show becomes its
// byte. Bytes that are not valid UTF-8 (a Latin-1 name, say) and characters
// CP437 has no glyph for keep their bytes: nothing is dropped or replaced,
// so two different texts never become the same text.
std::string Utf8ToCp437(std::string_view utf8);

// Upper case as a DOS file system compares names: the ASCII letters and the
// accented letters whose capitals CP437 holds (e.g. 82h e-acute, 90h E-acute).
std::uint8_t Cp437Upper(std::uint8_t byte);

// True when two CP437 names are equal without regard to case.
bool Cp437EqualNoCase(std::string_view a, std::string_view b);

}  // namespace volka::gnulinux
