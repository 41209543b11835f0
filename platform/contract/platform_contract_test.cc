/*
 * Runs the contract's checks on the test double and on the Linux platform, each with and without
 * expanded memory, and then on doubles that have one behaviour changed, to see that the checks
 * notice. A Subject owns its platform, describes the machine in a MachineSetup and serves as the
 * runner's hooks. A test makes a Subject, hands it to a CheckRun and judges the Report that comes
 * out. The Linux subject also moves the process into its scratch directory for as long as it
 * lives.
 */
#include "platform/contract/platform_contract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/double/test_double.h"
#include "platform/linux/services/linux_platform.h"
#include "platform/linux/machine/machine.h"
#include "test_support/scratch_dir.h"

namespace volka::contract {

// Test parameters print as their names.
void PrintTo(const Check& check, std::ostream* out) { *out << check.name; }

namespace {

// The command tail and TMP every machine here starts with.
constexpr std::string_view Tail = " M2 $3F8";
constexpr std::string_view Tmp = "C:\\TEMP";

// One implementation of platform.h, set up for the contract.
class Subject : public RunnerHooks {
 public:
  virtual Platform& Dos() = 0;
  const MachineSetup& Setup() const { return setup_; }
  // The names in the current directory, C:\, now.
  virtual std::set<std::string> Names() const = 0;

  // The platform's own way back, as a DOS runner takes it too.
  std::optional<Fault> FaultOf(void (*work)(void*), void* context) override {
    return CatchFault(work, context);
  }

 protected:
  // Filled in by the constructor of the derived class, and has to describe the machine that
  // constructor really sets up.
  MachineSetup setup_;
};

// The test double, set up with its setters.
class DoubleSubject final : public Subject {
 public:
  // Takes ownership of a double made elsewhere, so that a subclass with one behaviour changed gets
  // exactly the same machine as the plain one.
  DoubleSubject(std::unique_ptr<TestDouble> dos, bool ems, std::uint8_t major, std::uint8_t minor)
      : dos_(std::move(dos)) {
    // The version, the expanded memory flag, the tail, TMP and the program's name are given to the
    // double again below; the two places have to agree, or a check would expect a machine that is
    // not there.
    setup_ = {major, minor, ems, Tail, Tmp, "VOLKA.EXE", true};
    dos_->SetDosVersion(major, minor);
    dos_->SetCommandTail(Tail);
    dos_->SetEnvironment({"PATH=C:\\DOS", "TMP=" + std::string(Tmp)});
    dos_->SetExecutablePath("C:\\TOOLS\\VOLKA.EXE");
    // The counts of free and of all clusters differ on purpose of the check: were they equal,
    // FreeClustersTwice below would answer correctly.
    dos_->SetDiskFree(3, 20000, 4, 512, 60000);
    dos_->SetEmsPages(ems ? std::optional<std::uint16_t>(64) : std::nullopt);
    dos_->AddFile(std::string(Fixture::Directory), {}, FileAttribute::Directory);
    dos_->AddFile(std::string(Fixture::ReadOnlyFile), "read only\r\n",
                  FileAttribute::ReadOnly | FileAttribute::Archive);
  }

  Platform& Dos() override { return *dos_; }
  std::optional<std::string> ReadFile(std::string_view name) override {
    // A missing file gives nullopt and an empty one gives empty text, so a check can tell them
    // apart.
    const auto file = dos_->FileNamed(std::string(name));
    if (!file) return std::nullopt;
    return file->content;
  }
  std::set<std::string> Names() const override {
    std::set<std::string> names;
    for (const auto& [name, file] : dos_->Files()) names.insert(name);
    return names;
  }

 private:
  std::unique_ptr<TestDouble> dos_;
};

// The Linux platform on a simulated machine: a profile, C: mapped to a
// scratch directory that is also the current directory, a runtime
// directory of its own (where no resident copy listens).
class LinuxSubject final : public Subject {
 public:
  explicit LinuxSubject(bool ems) {
    // Has to agree with what follows: "dos 5.00" and the ems line of the profile, the two
    // arguments that make up Tail, and "volka" as the last part of executablePath.
    setup_ = {5, 0, ems, Tail, Tmp, "volka", true};
    disk_.MakeDir(std::string(Fixture::Directory));
    // Linux counts free space in bytes: a file larger than the largest
    // cluster (64 sectors) keeps the clusters it takes in view.
    disk_.MakeFile(std::string(Fixture::ReadOnlyFile), std::string(33 * 1024, 'r'), 0444);
    aside_.MakeDir("run");
    aside_.MakeFile("machine.profile", "dos 5.00\nems " + std::string(ems ? "64" : "0") +
                                           "\nport 300 42\ndrive C " + disk_.Path() + "\n");

    gnulinux::ProcessStart start;
    start.arguments = {"M2", "$3F8"};
    start.environment = {"PATH=/usr/bin", "TMP=" + std::string(Tmp)};
    start.executablePath = "/opt/volka/bin/volka";
    start.xdgRuntimeDir = aside_ / "run";
    platform_ = std::make_unique<gnulinux::LinuxPlatform>(
        gnulinux::LoadMachine((aside_ / "machine.profile").c_str(), aside_.Path()), start,
        gnulinux::RequestFile{});

    // The current directory belongs to the whole process, so the old one is held open here for the
    // destructor to return to. If two of these subjects were alive at once, they would have to end
    // in reverse order.
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(chdir(disk_.Path().c_str()), 0);
  }
  ~LinuxSubject() override {
    // The destructor's body runs before the members are destroyed, so the process has left the
    // scratch directory by the time disk_ goes.
    EXPECT_EQ(fchdir(previous_), 0);
    close(previous_);
  }

  Platform& Dos() override { return *platform_; }
  std::optional<std::string> ReadFile(std::string_view name) override {
    std::string path(name);
    // Only the separators change, CTNODIR\CTNONE.TMP becoming CTNODIR/CTNONE.TMP, so the name has
    // to be relative to C:\. Binary mode below keeps each CR LF as written.
    std::replace(path.begin(), path.end(), '\\', '/');
    std::ifstream in(disk_ / path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // With an empty file this sets failbit on bytes, but str() still gives the empty text wanted.
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::set<std::string> Names() const override {
    std::set<std::string> names;
    // Lists the top level only; a file left inside the fixture's directory would not show.
    for (const auto& entry : std::filesystem::directory_iterator(disk_.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  // Members are destroyed from the last to the first, so the platform goes before the directories
  // it was given.
  gnulinux::ScratchDir disk_;
  gnulinux::ScratchDir aside_;
  std::unique_ptr<gnulinux::LinuxPlatform> platform_;
  int previous_ = -1;
};

struct Implementation {
  const char* name;
  // A factory, because test parameters are copied while each test needs a machine of its own, made
  // only when the test runs.
  std::function<std::unique_ptr<Subject>()> make;
};

void PrintTo(const Implementation& implementation, std::ostream* out) {
  *out << implementation.name;
}

// The two doubles differ in DOS version as well, 6.22 and 3.10, so a check that took one version
// for granted would fail on the other.
const Implementation Implementations[] = {
    {"DoubleWithEms",
     [] { return std::make_unique<DoubleSubject>(std::make_unique<TestDouble>(), true, 6, 22); }},
    {"DoubleWithoutEms",
     [] { return std::make_unique<DoubleSubject>(std::make_unique<TestDouble>(), false, 3, 10); }},
    {"LinuxWithEms", [] { return std::make_unique<LinuxSubject>(true); }},
    {"LinuxWithoutEms", [] { return std::make_unique<LinuxSubject>(false); }},
};

// Passes over findings of other kinds, such as NotTried. The texts are returned, not a count, so
// that a failing EXPECT_EQ prints what was found.
std::vector<std::string> Failures(const Report& report) {
  std::vector<std::string> failures;
  for (const Report::Finding& finding : report.Findings()) {
    if (finding.kind == Report::Kind::Failed) {
      failures.push_back(std::string(finding.check) + ": " + finding.text);
    }
  }
  return failures;
}

// Each check on a fresh machine of each implementation.
class PlatformContractTest
    : public testing::TestWithParam<std::tuple<Implementation, Check>> {};

TEST_P(PlatformContractTest, Holds) {
  const auto& [implementation, check] = GetParam();
  const std::unique_ptr<Subject> subject = implementation.make();
  subject->Dos().BeginRun();
  Report report;
  CheckRun run(subject->Dos(), subject->Setup(), *subject, report);
  RunCheck(check, run);
  EXPECT_EQ(Failures(report), std::vector<std::string>{});
}

// Pairs each of the 4 implementations with each of the 18 checks, 72 tests in all, with names such
// as DoubleWithEms_FindFirst. Test names allow only letters, digits and underscores, so the names
// in both tables have to keep to that.
INSTANTIATE_TEST_SUITE_P(
    Every, PlatformContractTest,
    testing::Combine(testing::ValuesIn(Implementations),
                     testing::ValuesIn(Checks().begin(), Checks().end())),
    [](const testing::TestParamInfo<std::tuple<Implementation, Check>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" +
             std::string(std::get<1>(param.param).name);
    });

// Every check in one run on one machine, as a program on DOS runs them:
// none fails, and the current directory is left as it was found.
class WholeContractTest : public testing::TestWithParam<Implementation> {};

TEST_P(WholeContractTest, RunsOnOneMachineAndLeavesItAsFound) {
  const std::unique_ptr<Subject> subject = GetParam().make();
  const std::set<std::string> before = subject->Names();
  subject->Dos().BeginRun();
  Report report;
  RunContract(subject->Dos(), subject->Setup(), *subject, report);
  EXPECT_EQ(Failures(report), std::vector<std::string>{});
  std::vector<std::string_view> all;
  for (const Check& check : Checks()) all.push_back(check.name);
  // Compared in order, so a check left out, repeated or run out of turn fails here even if it has
  // no findings.
  EXPECT_EQ(report.ChecksRun(), all);
  EXPECT_EQ(subject->Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Every, WholeContractTest, testing::ValuesIn(Implementations),
                         [](const testing::TestParamInfo<Implementation>& param) {
                           return std::string(param.param.name);
                         });

// Machines that each break one promise, and the check that says so.
class SwappedVersion final : public TestDouble {
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override {
    // Decided before the call, since the answer overwrites the function number in AH. The next two
    // classes do the same.
    const bool version = vector == InterruptVector::Dos && HighByte(regs.ax) == 0x30;
    TestDouble::Interrupt(vector, regs);
    // DOS answers with the major version in AL and the minor in AH: 6.22 is 1606h, and becomes
    // 0616h here.
    if (version) regs.ax = MakeWord(LowByte(regs.ax), HighByte(regs.ax));
  }
};
class FreeClustersTwice final : public TestDouble {
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override {
    const bool diskFree = vector == InterruptVector::Dos && HighByte(regs.ax) == 0x36;
    TestDouble::Interrupt(vector, regs);
    // BX holds the free clusters and DX all of them, so DX drops from 60000 to 20000 on the
    // subject's disk.
    if (diskFree) regs.dx = regs.bx;
  }
};
class VectorAtTheHeader final : public TestDouble {
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override {
    // 35h in AH asks for a vector and 67h in AL is the one of expanded memory. The answer is
    // ES:BX, so clearing BX keeps the segment and points at its first byte.
    const bool ems = vector == InterruptVector::Dos && regs.ax == 0x3567;
    TestDouble::Interrupt(vector, regs);
    if (ems) regs.bx = 0;
  }
};
class MultiplexThatTouchesAl final : public TestDouble {
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override {
    TestDouble::Interrupt(vector, regs);
    // Sets AL to FFh, the customary answer of an installed program, and keeps AH.
    if (vector == InterruptVector::Multiplex) regs.ax |= 0x00FF;
  }
};
class DirectoriesUnasked final : public TestDouble {
  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes) override {
    // A search for plain files, with attributes 0, now finds directories too, where FindFirst
    // expects nothing.
    return TestDouble::FindFirst(name, attributes | FileAttribute::Directory);
  }
};
class WholePathAsName final : public TestDouble {
  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes) override {
    std::optional<DirEntry> entry = TestDouble::FindFirst(name, attributes);
    // Shows when the search name has a path: the entry of CTIN.TMP comes back with its directory
    // in front.
    if (entry) entry->name = name;
    return entry;
  }
};
class WritesAfterClose final : public TestDouble {
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override {
    // Swallows the fault, so a write to a closed handle returns as if it had worked and the
    // ExpectFault in Handles gets none.
    try {
      TestDouble::WriteHandle(handle, bytes);
    } catch (const Fault&) {
    }
  }
};
class DeleteFaultsNowhere final : public TestDouble {
  void DeleteFile(std::string_view name) override {
    try {
      TestDouble::DeleteFile(name);
    } catch (const Fault& fault) {
      // Keeps the number and loses the location, so it is noticed only if the check compares both.
      throw Fault{fault.number, 0};
    }
  }
};
class RenameReplaces final : public TestDouble {
  void RenameFile(std::string_view from, std::string_view to) override {
    // Frees the target name first, so the rename that should fault with 5 goes through and the
    // other file's content is lost.
    if (FileNamed(std::string(to))) TestDouble::DeleteFile(to);
    TestDouble::RenameFile(from, to);
  }
};

template <typename Broken>
std::function<std::unique_ptr<TestDouble>()> Make() {
  // Each Broken gives a lambda of its own type; std::function brings them to one type for the
  // table below.
  return [] { return std::make_unique<Broken>(); };
}

TEST(PlatformContractTest, EachBrokenPromiseIsFound) {
  const struct {
    const char* broken;
    std::function<std::unique_ptr<TestDouble>()> make;
    // The check that has to notice the change; it is the only one run on that double.
    std::string_view check;
  } cases[] = {
      {"AH major, AL minor", Make<SwappedVersion>(), "DosVersion"},
      {"DX the free clusters", Make<FreeClustersTwice>(), "FreeDiskSpace"},
      {"the EMS vector at the header", Make<VectorAtTheHeader>(), "InterruptVectors"},
      {"AL changed by nobody's answer", Make<MultiplexThatTouchesAl>(), "UnansweredMultiplex"},
      {"directories found unasked", Make<DirectoriesUnasked>(), "FindFirst"},
      {"the whole path as the name", Make<WholePathAsName>(), "FileInADirectory"},
      {"writes after the close taken", Make<WritesAfterClose>(), "Handles"},
      {"delete faults at no function", Make<DeleteFaultsNowhere>(), "DeleteFile"},
      {"rename replaces", Make<RenameReplaces>(), "RenameFile"},
  };
  for (const auto& c : cases) {
    // Checks() returns a span over the same static array at each call, so iterators from separate
    // calls can be compared.
    const auto check = std::find_if(Checks().begin(), Checks().end(),
                                    [&](const Check& each) { return each.name == c.check; });
    // ASSERT and not EXPECT, because a misspelt name would otherwise lead to dereferencing the end
    // below.
    ASSERT_NE(check, Checks().end()) << c.check;
    // The values matter: major and minor must differ for SwappedVersion to show, and
    // VectorAtTheHeader changes only the expanded memory vector.
    DoubleSubject subject(c.make(), true, 6, 22);
    Report report;
    CheckRun run(subject.Dos(), subject.Setup(), subject, report);
    RunCheck(*check, run);
    EXPECT_TRUE(report.Failed()) << c.broken;
  }
}

// What a DOS runner writes out: a line for each check, CR LF.
TEST(PlatformContractTest, TheReportIsOneLineForEachFinding) {
  Report report;
  report.Ran("DosVersion");
  report.Ran("FindFirst");
  report.Add("FindFirst", Report::Kind::NotTried, "the machine holds no read-only file");
  report.Ran("DeleteFile");
  report.Add("DeleteFile", Report::Kind::Failed, "DeleteFile(\"CTDIR\"): no fault");
  EXPECT_TRUE(report.Failed());
  // A check's findings come before its closing line. NotTried alone still ends in "ok", while a
  // failed check gets no "ok" line.
  EXPECT_EQ(report.Text(),
            "ok DosVersion\r\n"
            "not tried FindFirst: the machine holds no read-only file\r\n"
            "ok FindFirst\r\n"
            "FAIL DeleteFile: DeleteFile(\"CTDIR\"): no fault\r\n");
}

}  // namespace
}  // namespace volka::contract
