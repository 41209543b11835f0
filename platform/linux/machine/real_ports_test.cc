// The backend with a plain file standing in for /dev/port, and the mapping
// of access errors to faults: no test here reads this computer's ports, or
// asks for the privilege to.
#include "platform/linux/machine/real_ports.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support/fault.h"
#include "test_support/scratch_dir.h"

namespace volka::gnulinux {
namespace {

// The byte the stand-in device holds at `port`, for ports 0000h..0400h.
std::uint8_t DeviceByte(unsigned port) { return static_cast<std::uint8_t>(port ^ 0xA5); }

class DevicePortsTest : public ::testing::Test {
 protected:
  DevicePortsTest() {
    std::string bytes;
    for (unsigned port = 0; port <= 0x400; ++port) bytes += static_cast<char>(DeviceByte(port));
    dir.MakeFile("port", bytes);
  }
  ScratchDir dir;
};

TEST_F(DevicePortsTest, ReadsTheByteAtThePortsOffset) {
  const auto ports = MakeDevicePorts(dir / "port");
  for (const unsigned port : {0x000u, 0x3F8u, 0x3FFu, 0x400u}) {
    EXPECT_EQ(ports->In(static_cast<std::uint16_t>(port)), DeviceByte(port)) << port;
  }
  EXPECT_EQ(FaultOf([&] { ports->In(0x401); }), (Fault{FaultNumber::NotOffered, 0x401u}))
      << "past the end the device gives nothing";
}

// Read, the platform's way in, reads the device itself once it is open;
// before that, and where the device fails, it gives what In gives.
TEST_F(DevicePortsTest, ReadGivesWhatInGives) {
  const auto ports = MakeDevicePorts(dir / "port");
  for (const unsigned port : {0x3F8u, 0x000u, 0x3FFu, 0x400u}) {
    EXPECT_EQ(ports->Read(static_cast<std::uint16_t>(port)), DeviceByte(port)) << port;
  }
  EXPECT_EQ(FaultOf([&] { ports->Read(0x401); }), (Fault{FaultNumber::NotOffered, 0x401u}));
  const auto missing = MakeDevicePorts(dir / "none");
  EXPECT_EQ(FaultOf([&] { missing->Read(0x3F8); }), (Fault{FaultNumber::NotOffered, 0x3F8u}));
}

TEST_F(DevicePortsTest, AMissingDeviceIsAFaultAtThePort) {
  const auto ports = MakeDevicePorts(dir / "none");
  EXPECT_EQ(FaultOf([&] { ports->In(0x3F8); }), (Fault{FaultNumber::NotOffered, 0x3F8u}));
}

// Without port access the fault comes with a sentence for the console:
// what was tried, and what to do instead.
TEST_F(DevicePortsTest, AFaultOfAccessSaysWhatWasTriedAndWhatToDo) {
  const auto ports = MakeDevicePorts(dir / "none");
  try {
    ports->In(0x200);
    FAIL() << "a missing device is read";
  } catch (const NotedFault& fault) {
    EXPECT_EQ(fault.note,
              "cannot read port 0200h: this system offers no port I/O: /dev/port cannot be "
              "read, and there is no ioperm or iopl (a kernel built without them, or not "
              "x86). Choose a simulated machine: VOLKA_MACHINE=pc, or a profile file.");
  }
  EXPECT_EQ(PortAccessFault(EACCES, EPERM, 0x300).note,
            "cannot read port 0300h: access denied. Reading ports needs root (CAP_SYS_RAWIO), "
            "and a kernel in lockdown refuses it even to root. Run volka as root, or choose a "
            "simulated machine: VOLKA_MACHINE=pc, or a profile file.");
  EXPECT_EQ(PortAccessFault(ENOENT, ENOSYS, 0x300), (Fault{FaultNumber::NotOffered, 0x300u}));
}

// What going resident does to the process: fork, close every descriptor
// above the standard streams, then tell the ports. Other files take the
// freed numbers; the child must read the device, not one of them, and
// must leave those files open.
TEST_F(DevicePortsTest, AForkedCopyThatClosedItsDescriptorsStillReadsTheDevice) {
  dir.MakeFile("other", std::string(0x401, '\x55'));
  const auto ports = MakeDevicePorts(dir / "port");
  ports->EnsureAccess();
  ASSERT_EQ(ports->In(0x300), DeviceByte(0x300));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close_range(STDERR_FILENO + 1, ~0U, 0);
    int others[64];
    for (int& other : others) other = open((dir / "other").c_str(), O_RDONLY);
    int code = 1;
    try {
      ports->AfterFork();
      code = ports->In(0x300) == DeviceByte(0x300) ? 0 : 2;
    } catch (const Fault&) {
      code = 3;
    }
    for (const int other : others) {
      if (fcntl(other, F_GETFD) < 0) code = 4;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: read another file, 3: a fault, 4: closed another file";
  EXPECT_EQ(ports->In(0x301), DeviceByte(0x301)) << "the parent's descriptor is intact";
}

TEST(RealPortsTest, AccessErrorsBecomeFaultsAtThePort) {
  struct Case {
    int deviceError;
    int privilegeError;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {ENOENT, EPERM, FaultNumber::AccessDenied},   // no /dev/port, not root
      {EPERM, EPERM, FaultNumber::AccessDenied},    // kernel lockdown
      {EACCES, ENOSYS, FaultNumber::AccessDenied},  // /dev/port refused, no ioperm
      {ENOENT, ENOSYS, FaultNumber::NotOffered},    // no port I/O in this kernel
      {ENOENT, 0, FaultNumber::NotOffered},         // not x86: /dev/port was all
      {EACCES, 0, FaultNumber::AccessDenied},
      {EIO, 0, FaultNumber::NotOffered},            // /dev/port would not read
  };
  for (const Case& c : cases) {
    const Fault fault = PortAccessFault(c.deviceError, c.privilegeError, 0x3F8);
    EXPECT_EQ(fault.number, c.expected) << c.deviceError << " " << c.privilegeError;
    EXPECT_EQ(fault.location, 0x3F8u);
  }
}

}  // namespace
}  // namespace volka::gnulinux
