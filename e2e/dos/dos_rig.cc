/*
 * Boots one DOS PC through the rig's shell script and turns what it leaves behind into values a
 * test can compare. AddRun appends the steps for one numbered command line to a batch, RunInDos
 * runs the whole batch and reads the resulting files into memory, and ShownBy picks out the files
 * of one number. That number is the only link between the two, so both calls must use the same
 * one.
 */
#include "e2e/dos/dos_rig.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace volka::dos_e2e {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rig's own exit code; the command line holds only paths of ours and
// the rig's fixed options, so the shell sees no outside text.
int RunRig(const std::vector<std::string>& arguments) {
  // These pointers borrow the strings' own buffers, so `arguments` must stay unchanged until
  // execv.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    // _exit keeps the child from flushing stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string DosRun::File(const std::string& name) const {
  const auto found = files.find(name);
  return found == files.end() ? "(missing " + name + ")" : found->second;
}

DosRun RunInDos(const DosPc& pc, const std::vector<std::string>& batch,
                const std::vector<std::string>& files) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/volka-dos-XXXXXX";
  const fs::path work = mkdtemp(pattern.data());
  {
    // The inner scope closes the stream, so the batch is fully on disk before the rig starts.
    std::ofstream out(work / "batch.bat", std::ios::binary);
    for (const std::string& line : batch) out << line << '\n';
  }
  std::vector<std::string> arguments = {VOLKA_DOS_RIG "/run-in-dos.sh", "-k", pc.kind, "-t", "240",
                                        "-o", (work / "c").string()};
  arguments.insert(arguments.end(), pc.options.begin(), pc.options.end());
  for (const std::string& file : files) {
    arguments.push_back("-f");
    arguments.push_back(file);
  }
  arguments.push_back((work / "batch.bat").string());
  DosRun run;
  run.rigExitCode = RunRig(arguments);
  std::error_code ignored;
  // With the error code, an absent directory gives an empty loop instead of an exception; File
  // then answers "(missing ...)" for each name.
  for (const auto& entry : fs::directory_iterator(work / "c", ignored)) {
    if (entry.is_regular_file()) run.files[entry.path().filename().string()] = Slurp(entry.path());
  }
  fs::remove_all(work, ignored);
  return run;
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // "A\r\n\r\nB" gives "A", "" and "B (no CR LF)"; a final CR LF adds no empty line.
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + " (no CR LF)");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

int SavedExitCode(const std::string& file) {
  std::istringstream in(file);
  int code = -1;
  // A failed read can set `code` to 0, which would look like success, hence the explicit -1.
  return in >> code ? code : -1;
}

void AddRun(std::vector<std::string>& batch, int n, const std::string& command,
            const std::string& out) {
  const std::string id = std::to_string(n);
  // Order matters: clear old rows first, save the exit code before another program replaces it,
  // then dump the screen.
  batch.push_back("CLS");
  batch.push_back(command + " > " + (out.empty() ? "O" + id + ".TXT" : out));
  batch.push_back("CALL RCSAVE R" + id + ".TXT");
  batch.push_back("SCRDUMP S" + id + ".TXT");
}

Shown ShownBy(const DosRun& run, int n) {
  const std::string id = std::to_string(n);
  // A command given its own `out` has no O file under this number; read that one with File.
  return {CrLfLines(run.File("S" + id + ".TXT")), run.File("O" + id + ".TXT"),
          SavedExitCode(run.File("R" + id + ".TXT"))};
}

}  // namespace volka::dos_e2e
