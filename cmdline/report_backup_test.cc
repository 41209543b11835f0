/*
 * Checks the directory lookups, the naming of the backup and the whole path from a REPORT tail to
 * the renamed file. The local ParseReport runs the real parser, so those tests also cover the
 * decision whether a backup is needed at all. They compare the files left in the double
 * afterwards, including after a failure part way, where the order of delete and rename decides
 * what survives.
 */
#include "cmdline/report_backup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cmdline/parse_command_line.h"
#include "platform/double/test_double.h"
#include "shell/program.h"
#include "shell/error_handler.h"
#include "test_support/fault.h"

namespace volka {
namespace {

using Attr = std::uint8_t;
constexpr Attr Plain = FileAttribute::Archive;

// A missing entry and a read-only one both give false from NotReadOnly, so false alone does not
// prove that a file is there.
TEST(ReportBackupTest, SearchSeesEveryKindOfEntry) {
  const struct {
    const char* name;
    std::optional<Attr> attributes;  // nullopt: no such entry
    bool exists, notReadOnly;
  } cases[] = {
      {"plain", Plain, true, true},
      {"read-only", FileAttribute::ReadOnly, true, false},
      {"hidden", FileAttribute::Hidden, true, true},
      {"system", FileAttribute::System, true, true},
      {"directory", FileAttribute::Directory, true, true},
      {"hidden read-only", FileAttribute::Hidden | FileAttribute::ReadOnly, true, false},
      {"missing", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    TestDouble dos;
    if (c.attributes) dos.AddFile("VOLKA.BAK", "", *c.attributes);
    EXPECT_EQ(FileExists(dos, "VOLKA.BAK"), c.exists) << c.name;
    EXPECT_EQ(NotReadOnly(dos, "VOLKA.BAK"), c.notReadOnly) << c.name;
  }
}

// REPORT through the parser, as a run would do it: the raised error, or 0;
// a fault of the machine goes on to the caller.
std::int16_t ParseReport(TestDouble& dos) {
  dos.SetCommandTail(" REPORT");
  Program program(dos);
  if (const std::optional<Failure> failure = CatchFailure([&] { ParseCommandLine(program); })) {
    // Numbers from Help to TicksOutOfRange are the parser's own errors and are returned for
    // comparison. Anything else came from a file operation and is raised again, so that a test can
    // catch it as a Fault.
    if (failure->number < Error::Help || failure->number > Error::TicksOutOfRange) {
      RaiseFailure(*failure);
    }
    return static_cast<std::int16_t>(failure->number);
  }
  EXPECT_EQ(program.job.command, CommandCode::Report);
  return 0;
}

// The report is looked for first, so without one an existing backup is left alone. With both
// present the older content is lost and the new report takes its name, unless the old backup is
// read-only: then 'new' and 'old' both stay where they were.
TEST(ReportBackupTest, ReportBecomesTheOneBackup) {
  const struct {
    const char* name;
    std::optional<std::string> report, backup;  // contents before
    Attr backupAttributes;
    std::int16_t error;
    std::optional<std::string> reportAfter, backupAfter;
  } cases[] = {
      {"no report file", std::nullopt, std::nullopt, Plain, 0, std::nullopt, std::nullopt},
      {"backup but no report", std::nullopt, "old", Plain, 0, std::nullopt, "old"},
      {"report only", "new", std::nullopt, Plain, 0, std::nullopt, "new"},
      {"both, backup writable", "new", "old", Plain, 0, std::nullopt, "new"},
      {"both, backup hidden", "new", "old", FileAttribute::Hidden, 0, std::nullopt, "new"},
      {"both, backup read-only", "new", "old", FileAttribute::ReadOnly, Error::BackupFailed, "new",
       "old"},
  };
  for (const auto& c : cases) {
    TestDouble dos;
    if (c.report) dos.AddFile("VOLKA.RPT", *c.report);
    if (c.backup) dos.AddFile("VOLKA.BAK", *c.backup, c.backupAttributes);
    EXPECT_EQ(ParseReport(dos), c.error) << c.name;
    const auto report = dos.FileNamed("VOLKA.RPT");
    const auto backup = dos.FileNamed("VOLKA.BAK");
    // Reduces each file to its content, or to nullopt when it is gone, so one comparison covers
    // both presence and text.
    EXPECT_EQ(report ? std::optional(report->content) : std::nullopt, c.reportAfter) << c.name;
    EXPECT_EQ(backup ? std::optional(backup->content) : std::nullopt, c.backupAfter) << c.name;
    if (c.error != 0 && backup) {
      EXPECT_EQ(backup->attributes, c.backupAttributes) << c.name;
    }
    // Counts the files as well, so a stray third file left by the backup would show.
    EXPECT_EQ(dos.Files().size(), (report ? 1u : 0u) + (backup ? 1u : 0u)) << c.name;
  }
}

// The delete has already happened when the rename fails, so the old backup cannot come back. The
// report itself must remain under its own name with its content intact.
TEST(ReportBackupTest, FailedRenameFaultsAfterTheOldBackupIsGone) {
  TestDouble dos;
  dos.AddFile("VOLKA.RPT", "new");
  dos.AddFile("VOLKA.BAK", "old");
  dos.FailOperation(TestDouble::Operation::Rename, Fault{FaultNumber::WriteProtected, 0x56});
  EXPECT_EQ(FaultOf([&] { ParseReport(dos); }).number, FaultNumber::WriteProtected);
  EXPECT_FALSE(dos.FileNamed("VOLKA.BAK"));
  ASSERT_TRUE(dos.FileNamed("VOLKA.RPT"));
  EXPECT_EQ(dos.FileNamed("VOLKA.RPT")->content, "new");
}

// A directory passes both lookups: it is found, and it carries no read-only bit. The delete is
// therefore tried and faults, and the rename after it is never reached, which leaves both entries
// in place.
TEST(ReportBackupTest, BackupNameHeldByADirectoryFaultsAtTheDelete) {
  TestDouble dos;
  dos.AddFile("VOLKA.RPT", "new");
  dos.AddFile("VOLKA.BAK", "", FileAttribute::Directory);
  EXPECT_THROW(ParseReport(dos), Fault);
  EXPECT_TRUE(dos.FileNamed("VOLKA.BAK"));
  EXPECT_TRUE(dos.FileNamed("VOLKA.RPT"));
}

TEST(MakeBackupTest, BackupNameIsTheBaseNamePlusTheExtension) {
  const struct {
    const char* name;
    const char* extension;
    const char* backup;
  } cases[] = {
      {"VOLKA.RPT", "BAK", "VOLKA.BAK"},
      {"VOLKA.RPT", ".BAK", "VOLKA.BAK"},  // one leading dot is dropped
      {"VOLKA", "BAK", "VOLKA.BAK"},
      {"A.B.RPT", "BAK", "A.BAK"},  // the base ends at the first dot
  };
  for (const auto& c : cases) {
    TestDouble dos;
    dos.AddFile(c.name, "report");
    EXPECT_TRUE(MakeBackup(dos, c.name, c.extension)) << c.name;
    // The old name must be gone, which tells a rename from a copy.
    EXPECT_FALSE(dos.FileNamed(c.name)) << c.name;
    ASSERT_TRUE(dos.FileNamed(c.backup)) << c.name;
    EXPECT_EQ(dos.FileNamed(c.backup)->content, "report") << c.name;
  }
}

}  // namespace
}  // namespace volka
