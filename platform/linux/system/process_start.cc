/*
 * Captures what the process was started with, readies its standard streams, and writes text for
 * the host to standard output. FromProcess copies everything into owned strings, and AsksTheHost
 * looks only at those copies. The two Show functions build their whole text first and hand it to
 * ShowText, which turns WriteAll's errno into a fault; EPIPE can reach it only once
 * IgnoreBrokenPipes has run.
 */
#include "platform/linux/system/process_start.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/linux/services/cp437.h"
#include "platform/linux/system/descriptors.h"
#include "platform/linux/system/errno_faults.h"
#include "platform/linux/system/version.h"

extern char** environ;

namespace volka::gnulinux {

ProcessStart ProcessStart::FromProcess(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past argv + argc, a reversed range, so the list then stays
  // empty.
  ProcessStart start;
  // Each list allocated once: in an emulated PC every first call at the
  // start of a process costs microseconds.
  if (argc > 1) start.arguments.assign(argv + 1, argv + argc);
  if (environ != nullptr) {
    char** end = environ;
    while (*end != nullptr) ++end;
    start.environment.assign(environ, end);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) start.xdgRuntimeDir = runtime;
  std::array<char, PATH_MAX> path;  // left unset: readlink says how much it wrote
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a count that fills the buffer may be a
  // truncated path and is refused.
  if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
    start.executablePath.assign(path.data(), static_cast<std::size_t>(length));
  } else if (argc > 0) {
    start.executablePath = argv[0];
  }
  return start;
}

ProcessStart::HostOption ProcessStart::AsksTheHost() const {
  // Whole arguments are compared at any position and the first match wins: "x --help --version"
  // gives Help.
  for (const std::string& argument : arguments) {
    if (argument == "--version") return HostOption::Version;
    if (argument == "--help") return HostOption::Help;
  }
  return HostOption::None;
}

void OpenClosedStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as the ones below are open.
    const int null = open("/dev/null", O_RDWR | O_NOCTTY);
    // If opening failed for 0 but works for 1, it lands on 0 and is closed again.
    if (null >= 0 && null != stream) close(null);
  }
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

std::optional<Fault> ShowText(std::string_view text) {
  const int error = WriteAll(STDOUT_FILENO, text);
  if (error == 0 || error == EPIPE) return std::nullopt;
  return Fault{FaultNumberForErrno(error, FaultNumber::WriteFault), FaultLocation::WriteHandle};
}

}  // namespace

const std::string_view LinuxHelpLines =
    "\n"
    "On Linux:\n"
    "- 0x3F8 is $3F8 and needs no quotes; a $ must be quoted: volka '$3F8' 8\n"
    "- quote ? too, volka '?': unquoted, a file named u makes it volka u (UNLOAD)\n"
    "- VOLKA_MACHINE=pc volka FREE surveys the built-in reference PC, and\n"
    "  VOLKA_MACHINE=<file> the machine a profile describes\n"
    "- unset, volka reads this computer's ports, which takes root\n"
    "- man volka tells the rest";

std::optional<Fault> ShowVersion() {
  return ShowText(std::string(PackageName) + " " + PackageVersion + "\n");
}

std::optional<Fault> ShowOnStandardOutput(std::string_view screen) {
  std::string text;
  // An empty last piece still gets its line end: "A" gives "A\n", "A\n" gives "A\n\n", and an
  // empty screen gives "\n".
  for (;;) {
    const std::size_t end = screen.find('\n');
    text += Cp437ToUtf8(screen.substr(0, end));
    text += '\n';
    if (end == std::string_view::npos) break;
    screen.remove_prefix(end + 1);
  }
  return ShowText(text);
}

}  // namespace volka::gnulinux
