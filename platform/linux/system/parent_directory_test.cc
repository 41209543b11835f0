/*
 * Checks ParentOf on a table of paths. A slash at the end counts as a separator before an empty
 * entry, so "a/b/" gives "a/b" and not "a".
 */
#include "platform/linux/system/parent_directory.h"

#include <gtest/gtest.h>

namespace volka::gnulinux {
namespace {

TEST(ParentOfTest, DropsTheLastEntryAndTheSlashesBeforeIt) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"VOLKA.RPT", ""},      {"/VOLKA.RPT", "/"},       {"//x", "/"},
      {"a/b", "a"},           {"a//b", "a"},             {"/tmp/volka/x.swp", "/tmp/volka"},
      {"a/b/", "a/b"},        {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentOf(c.path), c.parent) << c.path;
}

}  // namespace
}  // namespace volka::gnulinux
