// REPORT without a resident copy: the old report becomes the backup first,
// then the request finds nobody.
#include <sys/stat.h>

#include "e2e/volka_runner.h"

namespace volka::e2e {
namespace {

using ReportBackupTest = VolkaTest;

// Each row gives the two files before and after one run. With report "new" and backup "old", the
// run must leave no report and a backup holding "new", though it still exits with 17.
TEST_F(ReportBackupTest, OldReportBecomesTheBackupBeforeTheRequestFails) {
  const struct {
    const char* name;
    // nullopt means the file is absent, which differs from an empty string, a file with no
    // content.
    std::optional<std::string> report, backup;  // before the run
    bool readOnlyBackup;
    std::optional<std::string> reportAfter, backupAfter;
    std::string message;
    int exitCode;
  } cases[] = {
      {"no report", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
       "Nonsense, for program is not in memory", 17},
      {"report only", "new", std::nullopt, false, std::nullopt, "new",
       "Nonsense, for program is not in memory", 17},
      {"report and backup", "new", "old", false, std::nullopt, "new",
       "Nonsense, for program is not in memory", 17},
      {"read-only backup", "new", "old", true, "new", "old",
       "Problem while trying to create backup copy of report", 8},
  };
  for (const auto& c : cases) {
    // The rows share one directory, so leftovers go first; a failed remove just means there was
    // none.
    std::remove(Cwd("VOLKA.RPT").c_str());
    std::remove(Cwd("VOLKA.BAK").c_str());
    if (c.report) WriteFile(Cwd("VOLKA.RPT"), *c.report);
    if (c.backup) WriteFile(Cwd("VOLKA.BAK"), *c.backup);
    // The mode is set after the content is written, since 0444 would stop an ordinary user's
    // write. It would not by itself stop a rename over the file.
    if (c.readOnlyBackup) chmod(Cwd("VOLKA.BAK").c_str(), 0444);

    const RunResult run = Run({"REPORT"});
    EXPECT_EQ(run.err, ErrorLine(c.message)) << c.name;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(FileExists(Cwd("VOLKA.RPT")), c.reportAfter.has_value()) << c.name;
    EXPECT_EQ(FileExists(Cwd("VOLKA.BAK")), c.backupAfter.has_value()) << c.name;
    if (c.reportAfter) {
      EXPECT_EQ(ReadFile(Cwd("VOLKA.RPT")), *c.reportAfter) << c.name;
    }
    if (c.backupAfter) {
      EXPECT_EQ(ReadFile(Cwd("VOLKA.BAK")), *c.backupAfter) << c.name;
    }
  }
}

TEST_F(ReportBackupTest, ReportNameKeepsItsCase) {
  // A report written by another tool in lower case is not VOLKA.RPT.
  WriteFile(Cwd("volka.rpt"), "other");
  // Exit code 17 would also follow a successful backup, so the two file checks below tell the
  // cases apart.
  EXPECT_EQ(Run({"REPORT"}).exitCode, 17);
  EXPECT_TRUE(FileExists(Cwd("volka.rpt")));
  EXPECT_FALSE(FileExists(Cwd("VOLKA.BAK")));
}

}  // namespace
}  // namespace volka::e2e
