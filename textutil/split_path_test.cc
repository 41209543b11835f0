/*
 * Runs tables of paths and names through the splitting functions and checks each piece. The same
 * rows also check FileNameOf and BaseNameOf, so the views cannot drift from the pieces that
 * SplitPath and SplitFileName store.
 */
#include "textutil/split_path.h"

#include <gtest/gtest.h>

namespace volka {
namespace {

TEST(SplitPathTest, KeepsTheSeparatorsWithTheirPieces) {
  struct Case {
    const char* path;
    const char* drive;
    const char* directory;
    const char* file;
  };
  // The rows cover paths without a drive, directory or file, and ones with two colons, where the
  // rightmost colon left of the last "\" ends the drive.
  const Case cases[] = {
      {"C:\\UTIL\\VOLKA.EXE", "C:", "\\UTIL\\", "VOLKA.EXE"},
      {"VOLKA.EXE", "", "", "VOLKA.EXE"},
      {"C:VOLKA.EXE", "C:", "", "VOLKA.EXE"},
      {"C:\\", "C:", "\\", ""},
      {"C:\\UTIL\\", "C:", "\\UTIL\\", ""},
      {"..\\VOLKA.EXE", "", "..\\", "VOLKA.EXE"},
      {"\\\\SERVER\\SHARE\\X.EXE", "", "\\\\SERVER\\SHARE\\", "X.EXE"},
      {"", "", "", ""},
      {"A:B:\\X", "A:B:", "\\", "X"},
      {"C:\\A:B\\X", "C:\\A:", "B\\", "X"},
      {"C:", "C:", "", ""},
  };
  for (const Case& c : cases) {
    // The old text shows that a piece missing from the path is emptied, not left alone.
    std::string drive = "old", directory = "old", file = "old";
    SplitPath(c.path, drive, directory, file);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.file) << c.path;
  }
}

TEST(SplitFileNameTest, SplitsAtTheFirstDot) {
  struct Case {
    const char* name;
    const char* baseName;
    const char* extension;
  };
  // Only the first dot cuts, so "A.B.C" keeps "B.C" as its extension, and a leading dot leaves an
  // empty base name.
  const Case cases[] = {
      {"VOLKA.EXE", "VOLKA", "EXE"}, {"VOLKA", "VOLKA", ""}, {"A.B.C", "A", "B.C"},
      {".EXE", "", "EXE"},           {"VOLKA.", "VOLKA", ""}, {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string baseName = "old", extension = "old";
    SplitFileName(c.name, baseName, extension);
    EXPECT_EQ(baseName, c.baseName) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
    EXPECT_EQ(BaseNameOf(c.name), c.baseName) << c.name;
  }
}

}  // namespace
}  // namespace volka
