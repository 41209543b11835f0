// The program's identity strings: fixed for the whole run, read-only.
#pragma once

#include <string_view>

#include "shell/version.h"

namespace volka {

inline constexpr std::string_view Title = "Z&O Volkaport";
inline constexpr std::string_view ProgramName = "VOLKA";
inline constexpr std::string_view VersionText = VOLKA_VERSION_TEXT "\xE1";  // CP437 beta sign
inline constexpr std::string_view NoticeText = "- finds free ISA I/O ports";
inline constexpr std::string_view SwapFileName = "~VOLKA.TMP";
inline constexpr std::string_view ReportExtension = "RPT";
inline constexpr std::string_view BackupExtension = "BAK";
inline constexpr std::string_view Banner =
    "Z&O Volkaport " VOLKA_VERSION_TEXT "\xE1 - finds free ISA I/O ports";
// Title + " " + VersionText + " " + NoticeText.
static_assert(Banner.size() == Title.size() + VersionText.size() + NoticeText.size() + 2 &&
              Banner.starts_with(Title) && Banner.ends_with(NoticeText) &&
              Banner.substr(Title.size() + 1, VersionText.size()) == VersionText);

// The report file, in the current directory at the moment it is used. A
// REPORT run moves the old one aside and the resident copy, another
// process, writes the new one: nothing passes the name between them, they
// agree because both use this one. Never make it depend on a run.
inline constexpr std::string_view ReportFileName = "VOLKA.RPT";
static_assert(ReportFileName.substr(0, ProgramName.size()) == ProgramName &&
              ReportFileName[ProgramName.size()] == '.' &&
              ReportFileName.substr(ProgramName.size() + 1) == ReportExtension);

// The words that identify this program on INT 2Fh (AH is the multiplex
// number) and the value a resident copy answers with in BX.
inline constexpr unsigned short SignatureAX = 0xE456;
inline constexpr unsigned short SignatureDX = 0x4F4B;
inline constexpr unsigned short AnswerCode = 8;

}  // namespace volka
