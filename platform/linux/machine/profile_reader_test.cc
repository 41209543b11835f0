#include "platform/linux/machine/profile_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/linux/system/unique_fd.h"
#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

// Sets a C: drive so that a test can tell a default that was kept from one that the profile
// replaced.
DosPersonality Defaults() {
  DosPersonality dos;
  dos.drives['C'] = "/tmp";
  return dos;
}

// The base directory is plain text to these tests: relative drive directories are expected to be
// joined to it as written.
MachineProfile Read(const std::string& text) { return ReadProfile(text, "/profiles", Defaults()); }

TEST(ProfileReaderTest, ReadsEveryConstruct) {
  // Mixes upper and lower case hex, a tab before a comment, and drive letters with and without a
  // colon, so that one pass covers the variants of spelling.
  const MachineProfile profile = Read(
      "# a comment line\n"
      "\n"
      "port 3F8 0\t# receive buffer\n"
      "port 300-31f FF\n"
      "cycle 3DA 00 09 01\n"
      "cycle 40-42 12 34\n"
      "floating 7e\n"
      "alias off\n"
      "dos 3.30\n"
      "ems 0\n"
      "drive D /srv/dos\n"
      "drive e: data files\n");
  // Definitions are expected in the order of the text. A range stays one definition, so 300-31f
  // gives first 0x300 and last 0x31F with a single value.
  const std::vector<PortDefinition> expected = {{0x3F8, 0x3F8, {0x00}},
                                                {0x300, 0x31F, {0xFF}},
                                                {0x3DA, 0x3DA, {0x00, 0x09, 0x01}},
                                                {0x40, 0x42, {0x12, 0x34}}};
  EXPECT_EQ(profile.ports.definitions, expected);
  EXPECT_EQ(profile.ports.floatingBus, 0x7E);
  EXPECT_FALSE(profile.ports.aliasing);
  EXPECT_EQ(profile.dos.dosMajor, 3);
  EXPECT_EQ(profile.dos.dosMinor, 30);
  EXPECT_EQ(profile.dos.emsFreePages, 0);
  // C: survives from Defaults, the absolute directory of D is kept as it is, and the relative one
  // of E is joined to /profiles with its inner blank intact.
  const std::map<char, std::string> drives = {
      {'C', "/tmp"}, {'D', "/srv/dos"}, {'E', "/profiles/data files"}};
  EXPECT_EQ(profile.dos.drives, drives);
}

TEST(ProfileReaderTest, WhatTheTextDoesNotSetKeepsItsDefault) {
  // The floating line has to be there: without a port, cycle or floating line the text would be
  // refused. The lines before it are a comment, an empty one ending in CR LF and one of blanks,
  // and none of them may count as a bad line.
  const MachineProfile profile = Read("# nothing but the bus\r\n\r\n   \nfloating FF\n");
  EXPECT_TRUE(profile.ports.definitions.empty());
  EXPECT_EQ(profile.ports.floatingBus, 0xFF);
  EXPECT_TRUE(profile.ports.aliasing);
  EXPECT_EQ(profile.dos.dosMajor, 6);
  EXPECT_EQ(profile.dos.dosMinor, 22);
  EXPECT_EQ(profile.dos.emsFreePages, 1024);
  EXPECT_EQ(profile.dos.drives, Defaults().drives);
}

TEST(ProfileReaderTest, LinesEndingInCrLfKeywordsInAnyCase) {
  // The comment after the directory must be cut together with the blank before it, and the .. is
  // expected to stay in the joined path unresolved.
  const MachineProfile profile = Read("PORT 3F8 42\r\nAlias ON\r\ndrive c ../dos # its C:\r\n");
  ASSERT_EQ(profile.ports.definitions.size(), 1u);
  EXPECT_EQ(profile.ports.definitions[0].values, std::vector<std::uint8_t>{0x42});
  EXPECT_TRUE(profile.ports.aliasing);
  EXPECT_EQ(profile.dos.drives.at('C'), "/profiles/../dos");  // replaces the default C:
}

// The PC's own facts: the BIOS's port table and upper memory's areas, in
// address order whatever the order of the lines; areas may touch.
TEST(ProfileReaderTest, ReadsTheBiosTableAndUpperMemory) {
  const MachineProfile profile = Read(
      "port 21 B8\n"
      "bios 3F8 2f8 0 0 378 0 3BC\n"
      "RAM d000 64   # a page frame\n"
      "rom C000 32\n"
      "rom C800 2\n"
      "ram CF80 2\n"
      "rom E800 32\n");
  EXPECT_EQ(profile.memory.biosPorts,
            (std::array<std::uint16_t, 7>{0x3F8, 0x2F8, 0, 0, 0x378, 0, 0x3BC}));
  const std::vector<UpperMemoryArea> upper = {{0xC0000, 0x8000, true},
                                              {0xC8000, 0x800, true},
                                              {0xCF800, 0x800, false},
                                              {0xD0000, 0x10000, false},
                                              {0xE8000, 0x8000, true}};
  EXPECT_EQ(profile.memory.upperMemory, upper);
  // Without those lines the PC shows neither.
  const MachineProfile bare = Read("port 21 B8\n");
  EXPECT_EQ(bare.memory.biosPorts, std::nullopt);
  EXPECT_TRUE(bare.memory.upperMemory.empty());
}

// What the user is told comes with the fault: the line and what is wrong.
ProfileRefusal RefusalOf(const std::string& text) {
  // An exception of another type is not caught here, so it fails the calling test.
  try {
    Read(text);
  } catch (const ProfileRefusal& refusal) {
    return refusal;
  }
  // This failure does not end the test: the empty refusal returned next goes on to the caller's
  // comparisons, and its loop continues with the next text.
  ADD_FAILURE() << "accepted: " << text;
  return {};
}

TEST(ProfileReaderTest, RefusesABadLineWithItsNumberAndWhatIsWrong) {
  struct Case {
    const char* text;
    std::uint32_t line;
    const char* problem;
  };
  const Case cases[] = {
      {"serial 3F8 00\n", 1,
       "'serial' is not a keyword (port, cycle, floating, alias, dos, ems, drive, captured, bios, "
       "rom, ram)"},
      {"port 3F8 00\nport 3G8 00\n", 2, "'3G8' is not a port or a range of ports"},
      {"port 0x3F8 00\n", 1,  // no prefixes: hex is bare
       "'0x3F8' is not a port or a range of ports"},
      {"port 3F8 00#comment\n", 1,  // a comment needs a blank before it
       "'00#comment' is not a byte"},
      {"port 10000 00\n", 1, "'10000' is not a port or a range of ports"},
      {"port 3F8 100\n", 1, "'100' is not a byte"},
      {"floating ff\nport 300 zz\n", 2, "'zz' is not a byte"},
      {"port 3FF-3F8 00\n", 1, "'3FF-3F8' ends below its start"},
      {"port 3F8- 00\n", 1, "'3F8-' is not a port or a range of ports"},
      {"port 3F8\n", 1, "expected 'port PORT[-LAST] BYTE'"},
      {"port 3F8 00 01\n", 1,  // trailing garbage: a cycle says cycle
       "expected 'port PORT[-LAST] BYTE'"},
      {"cycle 3DA 09\n", 1, "expected 'cycle PORT[-LAST] BYTE BYTE...'"},
      {"cycle 3DA 09 0x1\n", 1, "'0x1' is not a byte"},
      {"port 3F8-3FF 00\n\nport 3FC 0B\n", 3, "port 3FC is defined twice"},
      {"cycle 3F8 00 01\nport 3F0-3F8 00\n", 2, "port 3F8 is defined twice"},
      {"floating\n", 1, "expected 'floating BYTE'"},
      {"floating FF FF\n", 1, "expected 'floating BYTE'"},
      {"floating FF\nfloating 00\n", 2, "'floating' is given twice"},
      {"alias yes\n", 1, "'yes' is not on or off"},
      {"alias on\nalias off\n", 2, "'alias' is given twice"},
      {"dos 3.1\n", 1, "'3.1' is not a DOS version such as 6.22 or 3.10"},  // two digits
      {"dos 3\n", 1, "'3' is not a DOS version such as 6.22 or 3.10"},
      {"dos 3.100\n", 1, "'3.100' is not a DOS version such as 6.22 or 3.10"},
      {"dos 100.00\n", 1, "'100.00' is not a DOS version such as 6.22 or 3.10"},
      {"dos 6.22\ndos 6.22\n", 2, "'dos' is given twice"},
      {"ems 65536\n", 1, "'65536' is not a count of pages (0..65535)"},
      {"ems -1\n", 1, "'-1' is not a count of pages (0..65535)"},
      {"ems 1O\n", 1, "'1O' is not a count of pages (0..65535)"},
      {"drive D\n", 1, "expected 'drive LETTER DIRECTORY'"},
      {"drive 1 /srv\n", 1, "'1' is not a drive letter"},
      {"drive DE /srv\n", 1, "'DE' is not a drive letter"},
      {"drive D /srv\ndrive d: /opt\n", 2, "drive D is given twice"},
      {"bios 3F8 2F8 0 0 378 0\n", 1, "expected 'bios COM1 COM2 COM3 COM4 LPT1 LPT2 LPT3'"},
      {"bios 3F8 2F8 0 0 378 0 0 0\n", 1, "expected 'bios COM1 COM2 COM3 COM4 LPT1 LPT2 LPT3'"},
      {"bios 3F8 2F8 0 0 378h 0 0\n", 1, "'378h' is not a port (0 for none)"},
      {"bios 3F8 2F8 0 0 10000 0 0\n", 1, "'10000' is not a port (0 for none)"},
      {"bios 3F8 0 0 0 0 0 0\nbios 2F8 0 0 0 0 0 0\n", 2, "'bios' is given twice"},
      {"rom C000\n", 1, "expected 'rom SEGMENT KB'"},
      {"ram D000 64 KB\n", 1, "expected 'ram SEGMENT KB'"},
      {"rom C000h 32\n", 1, "'C000h' is not a segment"},
      {"rom BF80 32\n", 1, "'BF80' is not in upper memory (C000..EFFF)"},
      {"ram F000 2\n", 1, "'F000' is not in upper memory (C000..EFFF)"},
      {"rom C840 16\n", 1, "'C840' is not on a 2 KB boundary (a multiple of 80)"},
      {"rom C000 31\n", 1, "'31' is not a size of 2..126 KB in steps of 2"},
      {"rom C000 0\n", 1, "'0' is not a size of 2..126 KB in steps of 2"},
      {"ram C000 194\n", 1, "'194' is not a size of 2..192 KB in steps of 2"},
      {"rom C000 128\n", 1, "'128' is not a size of 2..126 KB in steps of 2"},
      {"rom C000 0x20\n", 1, "'0x20' is not a size of 2..126 KB in steps of 2"},
      {"ram C000 192\nram C000 2\n", 2, "the area at C000 overlaps the one at C000"},
      {"ram E800 34\n", 1, "the area at E800 runs past EFFFFh"},
      {"rom C000 32\nram D000 64\nrom C780 4\n", 3, "the area at C780 overlaps the one at C000"},
      {"ram d000 64\nrom CF80 4\n", 2, "the area at CF80 overlaps the one at D000"},
      // What a message shows of a word: no control byte, nothing endless.
      {"port 3F8 \x1B[2J\n", 1, "'\\x1B[2J' is not a byte"},
      {"port 3F8 0000000000111111111122222222223333333333\n", 1,
       "'0000000000111111111122222222223333333333' is not a byte"},
      {"port 3F8 00000000001111111111222222222233333333334\n", 1,
       "'0000000000111111111122222222223333333333...' is not a byte"},
  };
  for (const Case& c : cases) {
    const ProfileRefusal refusal = RefusalOf(c.text);
    EXPECT_EQ(static_cast<const Fault&>(refusal), (Fault{FaultNumber::InvalidData, c.line}))
        << c.text;
    EXPECT_EQ(refusal.problem, "line " + std::to_string(c.line) + ": " + c.problem) << c.text;
  }
}

// A text that sets nothing of a port space would replay as a PC whose every
// port is free, as a failed `volka-capture > my.profile` leaves it.
TEST(ProfileReaderTest, RefusesATextThatDescribesNoMachine) {
  // The last text is made of valid lines, which shows that DOS settings and aliasing alone do not
  // make a machine.
  const char* const texts[] = {
      "",
      "\n\n",
      "# volka-capture: Ports 0200h..03FFh and 0400h, each read 8 times\n",
      "dos 3.30\nems 0\nalias off\ndrive D /srv\n",
  };
  for (const char* text : texts) {
    const ProfileRefusal refusal = RefusalOf(text);
    EXPECT_EQ(static_cast<const Fault&>(refusal), (Fault{FaultNumber::InvalidData, 0})) << text;
    // No line is at fault, so the message has no "line N:" before it, in keeping with location 0.
    EXPECT_EQ(refusal.problem, "no port, cycle or floating line: it describes no machine")
        << text;
  }
  // One line of the three is a machine.
  for (const char* text : {"port 3F8 00\n", "cycle 3DA 00 08\n", "floating FF\n"}) {
    EXPECT_NO_THROW(Read(std::string("dos 3.30\n") + text)) << text;
  }
}

// Files that are no place for a profile, and files at and past the size cap.
class ProfileFileTest : public testing::Test {
 protected:
  // What ReadProfileFile did, run in a child given a few seconds. A reader
  // that waits or reads without end is killed, and the test fails instead
  // of hanging or eating memory.
  struct Outcome {
    // T is the starting value and stays when nothing arrives in time; a pipe or fork that fails
    // leaves it as well.
    char kind = 'T';  // A accepted, F a fault, X another exception, T out of time
    Fault fault{};
  };
  // The child sends its Outcome as raw bytes through a pipe and the parent waits at most five
  // seconds for them. Both sides are the same program, so the layout agrees.
  static Outcome ReadInChild(const std::string& path) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      // Starts as X, so the empty catch-all below needs to set nothing.
      Outcome outcome{'X'};
      try {
        ReadProfileFile(path, Defaults());
        outcome.kind = 'A';
      } catch (const Fault& fault) {
        // Copies just the Fault part of a ProfileRefusal. Its string could not cross the pipe,
        // since its pointer would mean nothing in the parent.
        outcome = {'F', fault};
      } catch (...) {
      }
      // _exit skips the exit handlers and static destructors that the child inherited, and does
      // not unwind into the parent's test code.
      _exit(write(ends[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
    }
    // The parent must give up its copy of the write end. Otherwise a child that died without
    // writing would cause no end of file, and poll would wait out its full time.
    close(ends[1]);
    Outcome outcome;
    pollfd ready{ends[0], POLLIN, 0};
    // poll also returns 1 when the child has gone and the pipe is merely closed; read then gives 0
    // bytes, and the outcome becomes X instead of T.
    if (child > 0 && poll(&ready, 1, 5000) == 1 &&
        read(ends[0], &outcome, sizeof outcome) != sizeof outcome) {
      outcome.kind = 'X';
    }
    if (child > 0) {
      // Sent even to a child that has finished: until waitpid collects it, its process number
      // cannot pass to another process. For one still blocked, the kill is what lets waitpid
      // return.
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(ends[0]);
    return outcome;
  }

  // Comment lines of 64 bytes each.
  static std::string Lines(std::size_t count) {
    // 1 + 62 + 1 = 64 bytes, on which the arithmetic with LinesInCap rests.
    std::string line = "#" + std::string(62, '-') + "\n";
    std::string text;
    text.reserve(count * line.size());
    for (std::size_t i = 0; i < count; ++i) text += line;
    return text;
  }

  ScratchDir scratch_;
};

// How many 64-byte lines make the cap.
constexpr std::size_t LinesInCap = MaxProfileFileSize / 64;

TEST_F(ProfileFileTest, RefusesWhatIsNoRegularFileAtOnce) {
  ASSERT_EQ(mkfifo((scratch_ / "lonely.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((scratch_ / "fed.fifo").c_str(), 0600), 0);
  // A writer that holds the FIFO open with a good profile in it, and never
  // closes it while the child reads.
  const UniqueFd reader(open((scratch_ / "fed.fifo").c_str(), O_RDONLY | O_NONBLOCK));
  // Must come after the reader: a non-blocking open for writing fails with ENXIO while no one has
  // the FIFO open for reading.
  const UniqueFd writer(open((scratch_ / "fed.fifo").c_str(), O_WRONLY | O_NONBLOCK));
  ASSERT_TRUE(reader && writer);
  // A valid profile, so a reader that took the bytes and stopped there would show up as A.
  const std::string good = "port 3F8 42\n";
  ASSERT_EQ(write(writer.Get(), good.data(), good.size()), static_cast<ssize_t>(good.size()));
  scratch_.MakeDir("dir.profile");
  ASSERT_EQ(symlink("/dev/zero", (scratch_ / "zero.profile").c_str()), 0);
  const UniqueFd listener(socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = scratch_ / "profile.sock";
  // Strictly less, because strcpy below also writes the terminating zero.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // bind is what creates the socket file; nothing needs to listen on it.
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const std::string paths[] = {
      scratch_ / "lonely.fifo",  // opening it for reading would wait for a writer
      scratch_ / "fed.fifo",     // reading it would wait for more
      "/dev/zero",               // never ends
      "/dev/null",               // ends at once, but is no profile
      scratch_ / "dir.profile",
      socketPath,
      scratch_ / "zero.profile",  // a link is followed to what it names
  };
  for (const std::string& path : paths) {
    const Outcome outcome = ReadInChild(path);
    EXPECT_EQ(outcome.kind, 'F') << "T: still reading after 5 s, A: accepted, X: another "
                                    "exception: " << path;
    // The fault is filled in only for F, so comparing it otherwise would add misleading failures.
    if (outcome.kind != 'F') continue;
    EXPECT_EQ(outcome.fault.number, FaultNumber::AccessDenied) << path;
    EXPECT_EQ(outcome.fault.location, 0u) << path;
  }
  char left[32];
  // The full length is still in the FIFO, so the child consumed none of it. The descriptor is
  // non-blocking, so an emptied FIFO would give an error here and not a hang.
  EXPECT_EQ(read(reader.Get(), left, sizeof left), static_cast<ssize_t>(good.size()))
      << "nothing was read from the FIFO";
}

TEST_F(ProfileFileTest, AFileOfExactlyTheCapIsReadToItsLastLine) {
  const std::string last = "port 3F8 42\n";
  // The cap is 16384 lines of 64 bytes. These are 16383 of them, and the last 64 bytes are a
  // padding line of 52 and the 12 of the port line.
  const std::string head = Lines(LinesInCap - 1);
  // The line before the last pads the file to the byte.
  const std::string text = head + "#" + std::string(64 - last.size() - 2, '-') + "\n" + last;
  ASSERT_EQ(text.size(), MaxProfileFileSize);
  scratch_.MakeFile("big.profile", text);
  const MachineProfile profile = ReadProfileFile(scratch_ / "big.profile", Defaults());
  // The port line ends on the last byte allowed, so finding its definition shows that nothing was
  // cut off.
  const std::vector<PortDefinition> expected = {{0x3F8, 0x3F8, {0x42}}};
  EXPECT_EQ(profile.ports.definitions, expected);
}

TEST_F(ProfileFileTest, AFileLongerThanTheCapIsRefusedAtTheLineThatCrossesIt) {
  // An unknown keyword, padded to 64 bytes so that it takes the place of one comment line without
  // shifting the cap.
  const std::string badLine = "serial 3F8 #" + std::string(51, '-') + "\n";
  ASSERT_EQ(badLine.size(), 64u);
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t line;
  };
  const Case cases[] = {
      {"one byte more starts a line", Lines(LinesInCap) + "p", LinesInCap + 1},
      {"the last line ends one byte late",
       Lines(LinesInCap - 1) + "#" + std::string(63, '-') + "\n", LinesInCap},
      {"one line, far past the cap", "#" + std::string(2 * MaxProfileFileSize, '-'), 1},
      {"a bad line before the cap: the size decides",
       badLine + Lines(3 * LinesInCap), LinesInCap + 1},
  };
  for (const Case& c : cases) {
    scratch_.MakeFile("long.profile", c.text);
    try {
      ReadProfileFile(scratch_ / "long.profile", Defaults());
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const ProfileRefusal& refusal) {
      EXPECT_EQ(static_cast<const Fault&>(refusal), (Fault{FaultNumber::InvalidData, c.line}))
          << c.what;
      EXPECT_EQ(refusal.problem, "line " + std::to_string(c.line) + ": the profile passes 1 MiB")
          << c.what;
    }
  }
}

TEST_F(ProfileFileTest, ALinkToAProfileIsFollowed) {
  scratch_.MakeFile("real.profile", "port 3F8 42\n");
  // The target is relative, so it resolves against the directory of the link, not the current
  // directory of the test.
  ASSERT_EQ(symlink("real.profile", (scratch_ / "link.profile").c_str()), 0);
  const MachineProfile profile = ReadProfileFile(scratch_ / "link.profile", Defaults());
  ASSERT_EQ(profile.ports.definitions.size(), 1u);
  EXPECT_EQ(profile.ports.definitions[0].values, std::vector<std::uint8_t>{0x42});
}

// The refusal a reader run for a caller of real user and group id `real`
// gives, its effective ids root's (a set-user-ID root program, or root run
// with the caller's environment kept): what it says, "accepted", or why
// the child could not tell.
std::string ProblemForCaller(const std::string& path, uid_t real) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    std::string said = "could not take the caller's ids";
    if (setresgid(real, 0, 0) == 0 && setresuid(real, 0, 0) == 0) {
      try {
        ReadProfileFile(path, Defaults());
        said = "accepted";
      } catch (const ProfileRefusal& refusal) {
        said = refusal.problem;
      } catch (...) {
        said = "another exception";
      }
    }
    _exit(write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(ends[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return said;
}

// A file that only root may read reaches a caller who is not root through
// no message: the line and the reason, none of its text. What the caller
// could read anyway is quoted as ever.
TEST_F(ProfileFileTest, ARootOnlyFileIsNotQuotedToACallerWhoCannotReadIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to read for another user";
  constexpr uid_t Nobody = 65534;
  ASSERT_EQ(chmod(scratch_.Path().c_str(), 0755), 0);
  const struct {
    const char* text;
    std::string hidden;  // what a caller who cannot read the file is told
    std::string quoted;  // what one who can is told
  } cases[] = {
      {"floating FF\nroot:$y$j9T$secret:19000:0:99999:7:::\n",
       "line 2: a word is not a keyword (port, cycle, floating, alias, dos, ems, drive, captured, "
       "bios, rom, ram)",
       "line 2: 'root:$y$j9T$secret:19000:0:99999:7:::' is not a keyword (port, cycle, "
       "floating, alias, dos, ems, drive, captured, bios, rom, ram)"},
      {"port 3F8 secret\n", "line 1: a word is not a byte", "line 1: 'secret' is not a byte"},
      {"port 3F8-3F0 00\n", "line 1: a range ends below its start",
       "line 1: '3F8-3F0' ends below its start"},
      {"port 3F8 00\nport 3F0-3FF 01\n", "line 2: a port is defined twice",
       "line 2: port 3F8 is defined twice"},
      {"floating FF\ndrive C /a\ndrive c: /b\n", "line 3: a drive is given twice",
       "line 3: drive C is given twice"},
      {"floating FF\nrom C840 16\n", "line 2: a segment is not on a 2 KB boundary (a multiple of 80)",
       "line 2: 'C840' is not on a 2 KB boundary (a multiple of 80)"},
  };
  for (const auto& c : cases) {
    scratch_.MakeFile("root-only.profile", c.text, 0600);
    scratch_.MakeFile("readable.profile", c.text, 0644);
    EXPECT_EQ(ProblemForCaller(scratch_ / "root-only.profile", Nobody), c.hidden) << c.text;
    EXPECT_EQ(ProblemForCaller(scratch_ / "root-only.profile", 0), c.quoted) << c.text;
    EXPECT_EQ(ProblemForCaller(scratch_ / "readable.profile", Nobody), c.quoted) << c.text;
  }
  // Readable itself, but in a directory the caller may not enter.
  scratch_.MakeDir("closed");
  ASSERT_EQ(chmod((scratch_ / "closed").c_str(), 0700), 0);
  scratch_.MakeFile("closed/readable.profile", "port 3F8 secret\n", 0644);
  EXPECT_EQ(ProblemForCaller(scratch_ / "closed/readable.profile", Nobody),
            "line 1: a word is not a byte");
}

}  // namespace
}  // namespace volka::gnulinux
