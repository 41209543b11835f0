// The program's identity strings: fixed for the whole run, read-only.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "shell/version.h"

namespace volka {

// The pieces end to end, as one constant: each text below that is made of
// others is written once, in its pieces.
template <const std::string_view&... Pieces>
inline constexpr auto JoinedChars = [] {
  std::array<char, (Pieces.size() + ...)> text{};
  std::size_t at = 0;
  for (const std::string_view piece : {Pieces...}) {
    for (const char c : piece) text[at++] = c;
  }
  return text;
}();
template <const std::string_view&... Pieces>
inline constexpr std::string_view Joined{JoinedChars<Pieces...>.data(),
                                         JoinedChars<Pieces...>.size()};

inline constexpr std::string_view Space = " ";
inline constexpr std::string_view Dot = ".";

inline constexpr std::string_view Title = "Z&O Volkaport";
inline constexpr std::string_view ProgramName = "VOLKA";
inline constexpr std::string_view VersionText = VOLKA_VERSION_TEXT "\xE1";  // CP437 beta sign
inline constexpr std::string_view NoticeText = "- finds free ISA I/O ports";
inline constexpr std::string_view SwapFileName = "~VOLKA.TMP";
inline constexpr std::string_view ReportExtension = "RPT";
inline constexpr std::string_view BackupExtension = "BAK";
inline constexpr std::string_view Banner = Joined<Title, Space, VersionText, Space, NoticeText>;

// The report file, in the current directory at the moment it is used. A
// REPORT run moves the old one aside and the resident copy, another
// process, writes the new one: nothing passes the name between them, they
// agree because both use this one. Never make it depend on a run.
inline constexpr std::string_view ReportFileName = Joined<ProgramName, Dot, ReportExtension>;

// The words that identify this program on INT 2Fh (AH is the multiplex
// number) and the value a resident copy answers with in BX.
inline constexpr unsigned short SignatureAX = 0xE456;
inline constexpr unsigned short SignatureDX = 0x4F4B;
inline constexpr unsigned short AnswerCode = 8;

}  // namespace volka
