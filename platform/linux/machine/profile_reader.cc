#include "platform/linux/machine/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/fault.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/parent_directory.h"
#include "platform/linux/system/unique_fd.h"

namespace volka::gnulinux {
namespace {

// Thrown by a keyword's reader with what is wrong; the loop turns it into
// the line's refusal. `problem` may quote the line; `reason` holds nothing
// of it, for a file whose text the caller may not see.
struct BadLine {
  std::string problem;
  std::string reason = problem;
};

// A word of the line, quoted for a message, and cut when it is long.
std::string Quoted(std::string_view word) {
  constexpr std::size_t Shown = 40;
  if (word.size() <= Shown) return "'" + Printable(word) + "'";
  return "'" + Printable(word.substr(0, Shown)) + "...'";
}

BadLine NotA(std::string_view word, std::string_view what) {
  return BadLine{Quoted(word) + " is not " + std::string(what), "a word is not " + std::string(what)};
}

ProfileRefusal Refusal(std::uint32_t line, std::string problem) {
  return ProfileRefusal{{FaultNumber::InvalidData, line}, std::move(problem)};
}

constexpr std::uint32_t MaxPort = 0xFFFF;
constexpr std::uint32_t MaxByte = 0xFF;
constexpr std::uint32_t MaxEmsPages = 0xFFFF;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `path` read from `base`: itself when absolute, else below it.
std::string PathFrom(const std::string& base, std::string_view path) {
  if (path.starts_with('/') || base.empty()) return std::string(path);
  return base.ends_with('/') ? base + std::string(path) : base + '/' + std::string(path);
}

// The directory part of `path`: empty for a bare name, "/" for a name in
// the root.


bool SameWord(std::string_view word, std::string_view lowerCase) {
  if (word.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (AsciiLower(word[i]) != lowerCase[i]) return false;
  }
  return true;
}

int DigitValue(char c, int base) {
  int value = 99;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

std::optional<std::uint32_t> Number(std::string_view word, int base, std::uint32_t max) {
  if (word.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : word) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > max) return std::nullopt;
  }
  return value;
}

std::uint8_t HexByte(std::string_view word) {
  const auto value = Number(word, 16, MaxByte);
  if (!value) throw NotA(word, "a byte");
  return static_cast<std::uint8_t>(*value);
}

// One line without its comment, cut into words.
struct Line {
  std::string_view text;
  std::vector<std::string_view> words;

  // `form` says what the line holds, for the message when it does not.
  void Expect(std::size_t least, std::size_t most, std::string_view form) const {
    if (words.size() < least || words.size() > most) {
      throw BadLine{"expected '" + std::string(form) + "'"};
    }
  }
  // The text from word `index` to the end of the line.
  std::string_view RestFrom(std::size_t index) const {
    return text.substr(static_cast<std::size_t>(words[index].data() - text.data()));
  }
};

// A comment starts with '#' at the start of a line or after a blank.
void SplitLine(std::string_view raw, Line& line) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && (i == 0 || IsBlank(raw[i - 1]))) {
      raw = raw.substr(0, i);
      break;
    }
  }
  while (!raw.empty() && IsBlank(raw.back())) raw.remove_suffix(1);
  line.text = raw;
  line.words.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    while (i < raw.size() && IsBlank(raw[i])) ++i;
    const std::size_t start = i;
    while (i < raw.size() && !IsBlank(raw[i])) ++i;
    if (i > start) line.words.push_back(raw.substr(start, i - start));
  }
}

class Reader {
 public:
  Reader(const std::string& baseDir, DosPersonality dos, bool showText)
      : baseDir_(baseDir), showText_(showText) {
    profile_.dos = std::move(dos);
  }

  void Read(std::string_view text) {
    std::uint32_t number = 0;
    Line line;
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\n');
      SplitLine(text.substr(0, end), line);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      if (line.words.empty()) continue;
      try {
        ReadLine(line);
      } catch (const BadLine& bad) {
        throw Refusal(number,
                      "line " + std::to_string(number) + ": " + (showText_ ? bad.problem : bad.reason));
      }
    }
    // Without a port, a cycle or the floating value the text describes no
    // machine: every port would read FFh and look free.
    if (profile_.ports.definitions.empty() && !settingsGiven_.contains("floating")) {
      throw Refusal(0, "no port, cycle or floating line: it describes no machine");
    }
  }

  MachineProfile Result() && { return std::move(profile_); }

 private:
  using KeywordReader = void (Reader::*)(const Line&);
  struct Keyword {
    std::string_view name;
    KeywordReader read;
    bool once;  // a setting that a profile may give only once
  };

  void ReadLine(const Line& line) {
    static constexpr Keyword Keywords[] = {
        {"port", &Reader::ReadPort, false},        {"cycle", &Reader::ReadCycle, false},
        {"floating", &Reader::ReadFloating, true}, {"alias", &Reader::ReadAlias, true},
        {"dos", &Reader::ReadDos, true},           {"ems", &Reader::ReadEms, true},
        {"drive", &Reader::ReadDrive, false},      {"captured", &Reader::ReadCaptured, false},
        {"bios", &Reader::ReadBios, true},         {"rom", &Reader::ReadRom, false},
        {"ram", &Reader::ReadRam, false},
    };
    for (const Keyword& keyword : Keywords) {
      if (!SameWord(line.words[0], keyword.name)) continue;
      if (keyword.once && !settingsGiven_.insert(keyword.name).second) {
        throw BadLine{"'" + std::string(keyword.name) + "' is given twice"};
      }
      (this->*keyword.read)(line);
      return;
    }
    throw NotA(line.words[0], "a keyword (port, cycle, floating, alias, dos, ems, drive, captured, bios, "
                           "rom, ram)");
  }

  // port PORT[-LAST] BYTE
  void ReadPort(const Line& line) {
    line.Expect(3, 3, "port PORT[-LAST] BYTE");
    Define(line.words[1], {HexByte(line.words[2])});
  }

  // cycle PORT[-LAST] BYTE BYTE...
  void ReadCycle(const Line& line) {
    line.Expect(4, SIZE_MAX, "cycle PORT[-LAST] BYTE BYTE...");
    std::vector<std::uint8_t> values;
    for (std::size_t i = 2; i < line.words.size(); ++i) values.push_back(HexByte(line.words[i]));
    Define(line.words[1], std::move(values));
  }

  // captured PORT[-LAST]: ports a capture read; the rest it did not.
  void ReadCaptured(const Line& line) {
    line.Expect(2, 2, "captured PORT[-LAST]");
    const auto [first, last] = Ports(line.words[1]);
    profile_.captured.emplace_back(static_cast<std::uint16_t>(first),
                                   static_cast<std::uint16_t>(last));
  }

  std::pair<std::uint32_t, std::uint32_t> Ports(std::string_view ports) {
    const std::size_t dash = ports.find('-');
    const auto first = Number(ports.substr(0, dash), 16, MaxPort);
    const auto last =
        dash == std::string_view::npos ? first : Number(ports.substr(dash + 1), 16, MaxPort);
    if (!first || !last) throw NotA(ports, "a port or a range of ports");
    if (*last < *first) throw BadLine{Quoted(ports) + " ends below its start", "a range ends below its start"};
    return {*first, *last};
  }

  void Define(std::string_view ports, std::vector<std::uint8_t> values) {
    const auto [firstPort, lastPort] = Ports(ports);
    const std::optional<std::uint32_t> first = firstPort, last = lastPort;
    for (std::uint32_t port = *first; port <= *last; ++port) {
      if (!defined_[port]) continue;
      char text[8];
      std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(port));
      throw BadLine{"port " + std::string(text) + " is defined twice", "a port is defined twice"};
    }
    for (std::uint32_t port = *first; port <= *last; ++port) defined_[port] = true;
    profile_.ports.definitions.push_back({static_cast<std::uint16_t>(*first),
                                          static_cast<std::uint16_t>(*last), std::move(values)});
  }

  // floating BYTE
  void ReadFloating(const Line& line) {
    line.Expect(2, 2, "floating BYTE");
    profile_.ports.floatingBus = HexByte(line.words[1]);
  }

  // alias on|off
  void ReadAlias(const Line& line) {
    line.Expect(2, 2, "alias on|off");
    if (SameWord(line.words[1], "on")) {
      profile_.ports.aliasing = true;
    } else if (SameWord(line.words[1], "off")) {
      profile_.ports.aliasing = false;
    } else {
      throw NotA(line.words[1], "on or off");
    }
  }

  // dos MAJOR.MINOR, the minor always in two digits: 3.10, 6.22
  void ReadDos(const Line& line) {
    line.Expect(2, 2, "dos MAJOR.MINOR");
    const std::string_view version = line.words[1];
    const std::size_t dot = version.find('.');
    const auto NotAVersion = [&] { return NotA(version, "a DOS version such as 6.22 or 3.10"); };
    if (dot == std::string_view::npos || dot > 2 || version.size() - dot - 1 != 2) {
      throw NotAVersion();
    }
    const auto major = Number(version.substr(0, dot), 10, 99);
    const auto minor = Number(version.substr(dot + 1), 10, 99);
    if (!major || !minor) throw NotAVersion();
    profile_.dos.dosMajor = static_cast<std::uint8_t>(*major);
    profile_.dos.dosMinor = static_cast<std::uint8_t>(*minor);
  }

  // ems PAGES (decimal; 0 = no EMS driver)
  void ReadEms(const Line& line) {
    line.Expect(2, 2, "ems PAGES");
    const auto pages = Number(line.words[1], 10, MaxEmsPages);
    if (!pages) throw NotA(line.words[1], "a count of pages (0..65535)");
    profile_.dos.emsFreePages = static_cast<std::uint16_t>(*pages);
  }

  // drive LETTER[:] DIRECTORY (the rest of the line, blanks and all)
  void ReadDrive(const Line& line) {
    line.Expect(3, SIZE_MAX, "drive LETTER DIRECTORY");
    std::string_view letter = line.words[1];
    if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
    const char upper = letter.size() == 1 ? AsciiUpper(letter[0]) : 0;
    if (upper < 'A' || upper > 'Z') throw NotA(line.words[1], "a drive letter");
    if (!drivesGiven_.insert(upper).second) {
      throw BadLine{"drive " + std::string(1, upper) + " is given twice", "a drive is given twice"};
    }
    profile_.dos.drives[upper] = PathFrom(baseDir_, line.RestFrom(2));
  }

  // bios COM1 COM2 COM3 COM4 LPT1 LPT2 LPT3 (ports, 0 for none)
  void ReadBios(const Line& line) {
    line.Expect(8, 8, "bios COM1 COM2 COM3 COM4 LPT1 LPT2 LPT3");
    std::array<std::uint16_t, 7> ports{};
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const auto port = Number(line.words[i + 1], 16, MaxPort);
      if (!port) throw NotA(line.words[i + 1], "a port (0 for none)");
      ports[i] = static_cast<std::uint16_t>(*port);
    }
    profile_.memory.biosPorts = ports;
  }

  // rom SEGMENT KB: an option ROM
  void ReadRom(const Line& line) { ReadUpperArea(line, true, "rom SEGMENT KB"); }
  // ram SEGMENT KB: upper memory that answers without a ROM's signature
  void ReadRam(const Line& line) { ReadUpperArea(line, false, "ram SEGMENT KB"); }

  void ReadUpperArea(const Line& line, bool rom, std::string_view form) {
    line.Expect(3, 3, form);
    const std::string_view segmentWord = line.words[1], sizeWord = line.words[2];
    const auto segment = Number(segmentWord, 16, 0xFFFF);
    if (!segment) throw NotA(segmentWord, "a segment");
    if (*segment < 0xC000 || *segment > 0xEFFF) {
      throw BadLine{Quoted(segmentWord) + " is not in upper memory (C000..EFFF)",
                    "a segment is not in upper memory (C000..EFFF)"};
    }
    if (*segment % 0x80 != 0) {
      throw BadLine{Quoted(segmentWord) + " is not on a 2 KB boundary (a multiple of 80)",
                    "a segment is not on a 2 KB boundary (a multiple of 80)"};
    }
    // A ROM's length byte counts 512-byte units, so it tells 127 KB at most.
    const std::uint32_t most = rom ? 126 : 192;
    const auto kb = Number(sizeWord, 10, most);
    if (!kb || *kb == 0 || *kb % 2 != 0) {
      throw NotA(sizeWord, "a size of 2.." + std::to_string(most) + " KB in steps of 2");
    }
    const std::uint32_t first = *segment * 16, bytes = *kb * 1024;
    const auto Segment = [](std::uint32_t address) {
      char text[8];
      std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(address / 16));
      return std::string(text);
    };
    if (first + bytes > 0xF0000) {
      throw BadLine{"the area at " + Segment(first) + " runs past EFFFFh",
                    "an area runs past EFFFFh"};
    }
    std::vector<UpperMemoryArea>& areas = profile_.memory.upperMemory;
    for (const UpperMemoryArea& area : areas) {
      if (first < area.first + area.bytes && area.first < first + bytes) {
        throw BadLine{"the area at " + Segment(first) + " overlaps the one at " + Segment(area.first),
                      "an area overlaps another"};
      }
    }
    const UpperMemoryArea area{first, bytes, rom};
    areas.insert(std::find_if(areas.begin(), areas.end(),
                              [&](const UpperMemoryArea& next) { return next.first > first; }),
                 area);
  }

  std::string baseDir_;
  bool showText_;
  MachineProfile profile_;
  std::vector<bool> defined_ = std::vector<bool>(MaxPort + 1, false);
  std::set<std::string_view> settingsGiven_;
  std::set<char> drivesGiven_;
};

// The DOS error for a profile file that cannot be opened or read. A missing
// file in a missing directory is a path not found, as DOS tells them apart.
ProfileRefusal FileFault(int error, const std::string& path) {
  std::uint8_t number = FaultNumberForErrnoAt(error, AT_FDCWD, path);
  // Opening a socket, or a device without its driver, for reading.
  if (error == ENXIO) number = FaultNumber::AccessDenied;
  return ProfileRefusal{{number, 0}, std::strerror(error)};
}

// Anything but a regular file may block, never end, or change as it is
// read: a FIFO, a device, a directory, a socket.
ProfileRefusal NotARegularFile(mode_t mode) {
  const char* what = S_ISDIR(mode)    ? "a directory"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "something";
  return ProfileRefusal{{FaultNumber::AccessDenied, 0},
                        std::string(what) + ", not a regular file"};
}

// The line that holds byte `index` of `text`, counted from 1.
std::uint32_t LineOfByte(std::string_view text, std::size_t index) {
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < index; ++i) line += text[i] == '\n';
  return line;
}

// Whether the caller could read the file opened as `fd` at `path` without
// this run: by its real ids, not the effective ones, which may be root's (a
// set-user-ID program, or root's rights given with the caller's environment
// kept). A file only root may read must not reach the caller through a
// message quoting its lines.
bool CallerMayRead(int fd, const std::string& path) {
  // The name as the caller reaches it, every directory on the way...
  if (faccessat(AT_FDCWD, path.c_str(), R_OK, 0) != 0) return false;
  // ...and the file that was opened, which the name may no longer lead to.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  if (faccessat(AT_FDCWD, opened.c_str(), R_OK, 0) == 0) return true;
  if (errno != ENOENT) return false;
  // Without /proc: the opened file's mode and owner against the real ids.
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const uid_t uid = getuid();
  if (uid == 0) return true;
  if (info.st_uid == uid) return (info.st_mode & S_IRUSR) != 0;
  bool inGroup = info.st_gid == getgid();
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  if (!groups.empty() && getgroups(static_cast<int>(groups.size()), groups.data()) >= 0) {
    inGroup = inGroup || std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
  }
  return (info.st_mode & (inGroup ? S_IRGRP : S_IROTH)) != 0;
}

struct FileText {
  std::string text;
  bool callerMayRead = false;
};

FileText ReadWholeFile(const std::string& path) {
  // Opening a device can do something of its own (a tape rewinds, a
  // watchdog starts), so a name that is plainly no regular file is not
  // opened at all. The name can change before the open; the check on the
  // open descriptor is the one that counts.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw NotARegularFile(info.st_mode);
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) throw FileFault(errno, path);
  if (fstat(fd.Get(), &info) != 0) throw FileFault(errno, path);
  if (!S_ISREG(info.st_mode)) throw NotARegularFile(info.st_mode);
  // A regular file ignores O_NONBLOCK on most file systems, not on all.
  const int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw FileFault(errno, path);
  }

  // The file may grow while it is read, so its size is found by reading:
  // one byte past the cap tells a file that is too long.
  const bool callerMayRead = CallerMayRead(fd.Get(), path);
  std::string text;
  char buffer[16384];
  while (text.size() <= MaxProfileFileSize) {
    const std::size_t want = std::min(sizeof buffer, MaxProfileFileSize + 1 - text.size());
    const ssize_t got = read(fd.Get(), buffer, want);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileFault(errno, path);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > MaxProfileFileSize) {
    const std::uint32_t line = LineOfByte(text, MaxProfileFileSize);
    throw Refusal(line, "line " + std::to_string(line) + ": the profile passes 1 MiB");
  }
  return {std::move(text), callerMayRead};
}

}  // namespace

MachineProfile ReadProfile(std::string_view text, const std::string& baseDir, DosPersonality dos,
                           bool showText) {
  Reader reader(baseDir, std::move(dos), showText);
  reader.Read(text);
  return std::move(reader).Result();
}

MachineProfile ReadProfileFile(const std::string& path, DosPersonality dos) {
  const FileText file = ReadWholeFile(path);
  return ReadProfile(file.text, ParentOf(PathFrom(CurrentDirectory(), path)), std::move(dos),
                     file.callerMayRead);
}

std::string Printable(std::string_view text) {
  std::string printable;
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      printable += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      printable += escaped;
    }
  }
  return printable;
}

std::string CurrentDirectory() {
  std::string directory(256, '\0');
  while (getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return {};
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  return directory;
}

}  // namespace volka::gnulinux
