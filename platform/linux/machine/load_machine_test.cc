/*
 * Runs LoadMachine on each kind of selector: unset or "host", "pc", and the path of a profile
 * written to a scratch directory. A good selector is checked by the ports and DOS values of the
 * returned Machine. A bad one comes back as a startFault with a message, not as an exception, so
 * the tests look at startFault before they rely on the rest. The temporary directory passed in
 * shows up as drive C throughout.
 */
#include "platform/linux/machine/machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

class LoadMachineTest : public testing::Test {
 protected:
  ScratchDir scratch_;
};

// Neither read nor given access: no test touches this computer's ports.
TEST_F(LoadMachineTest, UnsetOrHostIsThisComputer) {
  // The cast gives the braced list a single element type; a bare nullptr next to string literals
  // would not compile here.
  for (const char* selector : {static_cast<const char*>(nullptr), "", "host"}) {
    const Machine machine = LoadMachine(selector, "/tmp");
    EXPECT_FALSE(machine.startFault) << (selector ? selector : "unset");
    EXPECT_NE(machine.ports, nullptr);
    EXPECT_EQ(machine.dos.dosMajor, 6);
    EXPECT_EQ(machine.dos.drives, (std::map<char, std::string>{{'C', "/tmp"}}));
  }
}

TEST_F(LoadMachineTest, PcIsTheReferencePc) {
  const Machine machine = LoadMachine("pc", "/var/tmp");
  ASSERT_FALSE(machine.startFault);
  EXPECT_EQ(machine.ports->In(0x3FD), 0x60);  // COM1 line status
  EXPECT_EQ(machine.ports->In(0x2E8), 0xFF);  // no COM4
  EXPECT_EQ(machine.dos.drives, (std::map<char, std::string>{{'C', "/var/tmp"}}));
}

TEST_F(LoadMachineTest, AProfileFileSetsPortsAndDos) {
  scratch_.MakeDir("machines");
  // The port value is hexadecimal, so 42 reads back as 0x42, while the DOS version is decimal, so
  // 3.30 gives minor 30. The relative "games" is joined to the directory of the profile, and drive
  // C, which the profile leaves out, keeps the default.
  scratch_.MakeFile("machines/old.profile",
                    "dos 3.30\nems 0\nport 3F8 42\ndrive D games\n");
  const Machine machine = LoadMachine((scratch_ / "machines/old.profile").c_str(), "/tmp");
  ASSERT_FALSE(machine.startFault);
  EXPECT_EQ(machine.ports->In(0x3F8), 0x42);
  EXPECT_EQ(machine.dos.dosMajor, 3);
  EXPECT_EQ(machine.dos.dosMinor, 30);
  EXPECT_EQ(machine.dos.emsFreePages, 0);
  EXPECT_EQ(machine.dos.drives,
            (std::map<char, std::string>{{'C', "/tmp"}, {'D', scratch_ / "machines/games"}}));
}

// A relative profile path, and the relative drives in it, read from the
// directory the run stands in.
TEST_F(LoadMachineTest, ARelativeProfileIsFoundFromTheCurrentDirectory) {
  scratch_.MakeDir("machines");
  scratch_.MakeDir("other");
  // A profile without a port, cycle or floating line is refused, so the floating line is what lets
  // this one load.
  scratch_.MakeFile("machines/old.profile", "floating FF\ndrive D games\n");
  // Paths are joined as text and not normalized, so "." and ".." survive into the expected drive.
  // From other, "../machines/old.profile" becomes other/../machines/old.profile; its directory
  // part plus "games" gives other/../machines/games.
  const struct {
    std::string cwd, selector, driveD;
  } cases[] = {
      {scratch_.Path(), "machines/old.profile", scratch_ / "machines/games"},
      {scratch_ / "machines", "old.profile", scratch_ / "machines/games"},
      {scratch_ / "machines", "./old.profile", scratch_ / "machines/./games"},
      {scratch_ / "other", "../machines/old.profile", scratch_ / "other/../machines/games"},
  };
  // The current directory belongs to the whole process, so it is noted here and put back after the
  // last case.
  const std::filesystem::path before = std::filesystem::current_path();
  for (const auto& c : cases) {
    ASSERT_EQ(chdir(c.cwd.c_str()), 0);
    const Machine machine = LoadMachine(c.selector.c_str(), "/tmp");
    ASSERT_FALSE(machine.startFault) << c.selector;
    EXPECT_EQ(machine.dos.drives.at('D'), c.driveD) << c.selector;
  }
  std::filesystem::current_path(before);
}

TEST_F(LoadMachineTest, ABadProfileIsAStartFaultAndNothingOfItIsUsed) {
  // Three valid lines come before the bad one. In the fourth, 4242 is read as hexadecimal and is
  // refused at its third digit, when 0x424 passes 0xFF.
  scratch_.MakeFile("bad.profile", "dos 3.30\nems 0\ndrive D /srv\nport 3F8 4242\n");
  const Machine machine = LoadMachine((scratch_ / "bad.profile").c_str(), "/tmp");
  ASSERT_TRUE(machine.startFault);
  EXPECT_EQ(machine.startFault->number, FaultNumber::InvalidData);
  EXPECT_EQ(machine.startFault->location, 4u);
  EXPECT_EQ(machine.startProblem, "VOLKA_MACHINE=" + (scratch_ / "bad.profile") +
                                      ": line 4: '4242' is not a byte");
  // The profile is built apart and moved into the machine only once it has been read to the end,
  // so the defaults 6.22 and 1024 pages stand and no drive D appears.
  EXPECT_EQ(machine.dos.dosMajor, 6);
  EXPECT_EQ(machine.dos.dosMinor, 22);
  EXPECT_EQ(machine.dos.emsFreePages, 1024);
  EXPECT_EQ(machine.dos.drives, (std::map<char, std::string>{{'C', "/tmp"}}));
  ASSERT_NE(machine.ports, nullptr);
}

TEST_F(LoadMachineTest, AProfileThatCannotBeReadIsAStartFault) {
  scratch_.MakeDir("dir.profile");
  scratch_.MakeFile("empty.profile", "");
  struct Case {
    std::string path;
    std::uint8_t expected;
    std::string problem;
  };
  // The first two cases share the same system message and differ only in the fault number, which
  // depends on whether the parent directory exists. The directory and the device are refused for
  // their type, before any content is read. The empty file is read, and then refused for
  // describing no machine.
  const Case cases[] = {
      {scratch_ / "missing.profile", FaultNumber::FileNotFound, "No such file or directory"},
      {scratch_ / "nowhere/missing.profile", FaultNumber::PathNotFound,
       "No such file or directory"},
      {scratch_ / "dir.profile", FaultNumber::AccessDenied, "a directory, not a regular file"},
      {"/dev/null", FaultNumber::AccessDenied, "a device, not a regular file"},
      {scratch_ / "empty.profile", FaultNumber::InvalidData,
       "no port, cycle or floating line: it describes no machine"},
      {"bad\x1B[2J.profile", FaultNumber::FileNotFound, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const Machine machine = LoadMachine(c.path.c_str(), "/tmp");
    ASSERT_TRUE(machine.startFault) << c.path;
    EXPECT_EQ(machine.startFault->number, c.expected) << c.path;
    // Location 0 means that the fault lies with the file as a whole and not with one of its lines.
    EXPECT_EQ(machine.startFault->location, 0u) << c.path;
    std::string shown = c.path;
    // The message shows an unprintable byte as four plain characters, \x1B, so the raw escape
    // never reaches a terminal. The expected text gets the same replacement; a single one is
    // enough, as the table holds one such byte.
    if (const std::size_t escape = shown.find('\x1B'); escape != std::string::npos) {
      shown.replace(escape, 1, "\\x1B");
    }
    EXPECT_EQ(machine.startProblem, "VOLKA_MACHINE=" + shown + ": " + c.problem) << c.path;
  }
}

TEST_F(LoadMachineTest, EveryShippedProfileLoads) {
  int profiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VOLKA_PROFILES_DIR)) {
    if (entry.path().extension() != ".profile") continue;
    ++profiles;
    const Machine machine = LoadMachine(entry.path().c_str(), "/tmp");
    // The location is the line number of the refusal; it is read only when there is a fault, since
    // an empty optional must not be dereferenced.
    EXPECT_FALSE(machine.startFault) << entry.path() << " line "
                                     << (machine.startFault ? machine.startFault->location : 0);
  }
  // Without this floor, a directory holding no profiles would pass with nothing loaded.
  EXPECT_GE(profiles, 3);
}

}  // namespace
}  // namespace volka::gnulinux
