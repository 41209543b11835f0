// The contract's checks of the file functions: search, create, write,
// close, delete and rename, in the current directory (C:\) and the
// fixture's directory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/contract/contract_checks.h"

namespace volka::contract {
namespace {

constexpr std::uint8_t Special =
    FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory;
constexpr std::string_view Missing = "CTNONE.TMP";
// A name in a directory that does not exist.
constexpr std::string_view Astray = "CTNODIR\\CTNONE.TMP";

std::string Call(std::string_view function, std::string_view name) {
  return Join({function, "(", Quoted(name), ")"});
}

// What a search found, for a finding.
std::string Shown(const std::optional<DirEntry>& entry) {
  if (!entry) return "nothing";
  return Join({Quoted(entry->name), " with attributes ", Hex(entry->attributes, 2)});
}

std::optional<DirEntry> Find(CheckRun& run, std::string_view name, std::uint8_t attributes) {
  std::optional<DirEntry> entry;
  run.Succeeds(Call("FindFirst", name), [&] { entry = run.Dos().FindFirst(name, attributes); });
  return entry;
}

// Creates `name` holding `content`, and closes it; false (a failure of the
// check) when that cannot be done.
bool MakeFile(CheckRun& run, std::string_view name, std::string_view content) {
  Platform& dos = run.Dos();
  std::uint16_t handle = 0;
  if (!run.Succeeds(Call("CreateTextFile", name), [&] { handle = dos.CreateTextFile(name); })) {
    return false;
  }
  const bool written =
      run.Succeeds(Call("WriteHandle", content), [&] { dos.WriteHandle(handle, content); });
  dos.CloseFile(handle);
  return written;
}

void ExpectContent(CheckRun& run, std::string_view name, std::string_view content) {
  const std::optional<std::string> read = run.ReadFile(name);
  if (!read) {
    run.Fail(Join({Quoted(name), " is not there"}));
  } else {
    run.Expect(*read == content,
               Join({Quoted(name), " holds ", Quoted(*read), ", not ", Quoted(content)}));
  }
}

void ExpectGone(CheckRun& run, std::string_view name) {
  run.Expect(!Find(run, name, Special), Join({Quoted(name), " is still there"}));
}

// The fixture is still there, as it was.
void ExpectFixture(CheckRun& run) {
  const std::optional<DirEntry> directory = Find(run, Fixture::Directory, Special);
  run.Expect(directory && (directory->attributes & FileAttribute::Directory) != 0,
             "the fixture's directory is gone");
  if (run.Setup().readOnlyFile) {
    const std::optional<DirEntry> file = Find(run, Fixture::ReadOnlyFile, 0);
    run.Expect(file && (file->attributes & FileAttribute::ReadOnly) != 0,
               "the fixture's read-only file is gone or no longer read-only");
  }
}

}  // namespace

// INT 21h 4Eh: the entry of a name, with hidden, system and directory
// entries only when the search asks for their kind; its name as the last
// part of the path; nullopt for a name that is not there, also in a
// directory that is not there. The current directory is C:\.
void FindFirst(CheckRun& run) {
  const std::string directory(Fixture::Directory);
  const struct {
    std::string name;
    std::uint8_t search;
    std::optional<std::uint8_t> found;  // the attribute that must show
  } cases[] = {
      {directory, 0, std::nullopt},
      {directory, FileAttribute::Hidden | FileAttribute::System, std::nullopt},
      {directory, FileAttribute::Directory, FileAttribute::Directory},
      {Join({"C:\\", directory}), FileAttribute::Directory, FileAttribute::Directory},
      {Join({"\\", directory}), Special, FileAttribute::Directory},
      {std::string(Fixture::ReadOnlyFile), 0, FileAttribute::ReadOnly},
      {std::string(Missing), Special, std::nullopt},
      {std::string(Astray), Special, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.name == Fixture::ReadOnlyFile && !run.Setup().readOnlyFile) {
      run.NotTried("the machine holds no read-only file");
      continue;
    }
    const std::optional<DirEntry> entry = Find(run, c.name, c.search);
    const std::size_t cut = c.name.find_last_of("\\:");
    const std::string last = cut == std::string::npos ? c.name : c.name.substr(cut + 1);
    const bool holds = c.found ? entry && (entry->attributes & *c.found) != 0 && entry->name == last
                               : !entry;
    run.Expect(holds, Join({Call("FindFirst", c.name), " for ", Hex(c.search, 2), " found ",
                            Shown(entry)}));
  }
}

// A file in a directory below the current one: made, found by its relative
// and its full name, named without its directory, deleted.
void FileInADirectory(CheckRun& run) {
  const std::string inside = Join({Fixture::Directory, "\\CTIN.TMP"});
  run.Remove(inside);
  if (!MakeFile(run, inside, "inside\r\n")) return;
  for (const std::string& name : {inside, Join({"C:\\", inside})}) {
    const std::optional<DirEntry> entry = Find(run, name, 0);
    run.Expect(entry && entry->name == "CTIN.TMP" && entry->attributes == FileAttribute::Archive,
               Join({Call("FindFirst", name), " found ", Shown(entry)}));
  }
  run.Succeeds(Call("DeleteFile", inside), [&] { run.Dos().DeleteFile(inside); });
  ExpectGone(run, inside);
}

// INT 21h 3Ch, 40h, 3Eh: a new file with ordinary attributes, each write's
// bytes in it, in order, once it is closed; its handle is none of the five
// standard ones.
void CreateWriteClose(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::string_view name = "CTNEW.TMP";
  run.Remove(name);
  std::uint16_t handle = 0;
  if (!run.Succeeds(Call("CreateTextFile", name), [&] { handle = dos.CreateTextFile(name); })) {
    return;
  }
  run.Expect(handle > 4, Join({"CreateTextFile gave standard handle ", Decimal(handle)}));
  for (const std::string_view line : {"first line\r\n", "second\r\n"}) {
    run.Succeeds(Call("WriteHandle", line), [&] { dos.WriteHandle(handle, line); });
  }
  dos.CloseFile(handle);
  ExpectContent(run, name, "first line\r\nsecond\r\n");
  const std::optional<DirEntry> entry = Find(run, name, 0);
  run.Expect(entry && entry->attributes == FileAttribute::Archive && entry->name == name,
             Join({"the new file is found as ", Shown(entry)}));
  run.Remove(name);
}

// INT 21h 3Ch on a file that exists: the file truncated, or (the Linux
// platform, which makes new files only) refused with 5 and left as it was.
void CreateAgain(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::string_view name = "CTAGAIN.TMP";
  run.Remove(name);
  if (!MakeFile(run, name, "old contents\r\n")) return;
  std::uint16_t handle = 0;
  const std::optional<Fault> fault = run.FaultOf([&] { handle = dos.CreateTextFile(name); });
  if (!fault) {
    run.Succeeds(Call("WriteHandle", "new\r\n"), [&] { dos.WriteHandle(handle, "new\r\n"); });
    dos.CloseFile(handle);
    ExpectContent(run, name, "new\r\n");
  } else {
    run.Expect(fault->number == FaultNumber::AccessDenied &&
                   fault->location == FaultLocation::CreateFile,
               Join({Call("CreateTextFile", name), " on a file that exists: ", FaultText(fault)}));
    ExpectContent(run, name, "old contents\r\n");
  }
  run.Remove(name);
}

// INT 21h 3Ch refuses a directory and a read-only file (5) and a name in a
// directory that is not there (3); nothing is made.
void CreateRefused(CheckRun& run) {
  Platform& dos = run.Dos();
  const struct {
    std::string_view name;
    std::uint8_t number;
  } cases[] = {
      {Fixture::Directory, FaultNumber::AccessDenied},
      {Fixture::ReadOnlyFile, FaultNumber::AccessDenied},
      {"CTNODIR\\CTNEW.TMP", FaultNumber::PathNotFound},
  };
  for (const auto& c : cases) {
    if (c.name == Fixture::ReadOnlyFile && !run.Setup().readOnlyFile) {
      run.NotTried("the machine holds no read-only file");
      continue;
    }
    std::uint16_t handle = 0;
    const std::optional<Fault> fault = run.FaultOf([&] { handle = dos.CreateTextFile(c.name); });
    if (!fault) dos.CloseFile(handle);
    run.Expect(fault && fault->number == c.number && fault->location == FaultLocation::CreateFile,
               Join({Call("CreateTextFile", c.name), ": ", FaultText(fault), ", not ",
                     FaultText(Fault{c.number, FaultLocation::CreateFile})}));
  }
  ExpectFixture(run);
}

// Two files open at once each get their own handle and their own bytes; a
// write to a closed handle faults 6 at 40h, closing it again is no fault,
// and the next create gets the handle back, as DOS hands out the lowest
// free one.
void Handles(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::string_view one = "CTONE.TMP", two = "CTTWO.TMP", three = "CTTHREE.TMP";
  for (const std::string_view name : {one, two, three}) run.Remove(name);
  std::uint16_t first = 0, second = 0, third = 0;
  if (!run.Succeeds(Call("CreateTextFile", one), [&] { first = dos.CreateTextFile(one); })) return;
  if (!run.Succeeds(Call("CreateTextFile", two), [&] { second = dos.CreateTextFile(two); })) {
    dos.CloseFile(first);
    run.Remove(one);
    return;
  }
  run.Expect(first != second, Join({"two open files share handle ", Decimal(first)}));
  const struct {
    std::uint16_t handle;
    std::string_view bytes;
  } writes[] = {{first, "one\r\n"}, {second, "two\r\n"}, {first, "one again\r\n"}};
  for (const auto& write : writes) {
    run.Succeeds(Call("WriteHandle", write.bytes), [&] { dos.WriteHandle(write.handle, write.bytes); });
  }
  dos.CloseFile(first);
  run.ExpectFault("WriteHandle to a closed handle",
                  Fault{FaultNumber::InvalidHandle, FaultLocation::WriteHandle},
                  [&] { dos.WriteHandle(first, "late\r\n"); });
  dos.CloseFile(first);
  if (run.Succeeds(Call("CreateTextFile", three), [&] { third = dos.CreateTextFile(three); })) {
    run.Expect(third == first, Join({"handle ", Decimal(first),
                                     " was given back, yet the next create got ", Decimal(third)}));
    dos.CloseFile(third);
  }
  dos.CloseFile(second);
  ExpectContent(run, one, "one\r\none again\r\n");
  ExpectContent(run, two, "two\r\n");
  for (const std::string_view name : {one, two, three}) run.Remove(name);
}

// INT 21h 41h deletes a file; it refuses a name that is not there (2), one
// in a directory that is not there (3), a directory and a read-only file
// (5), and leaves them as they were.
void DeleteFile(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::string_view name = "CTDEL.TMP";
  run.Remove(name);
  if (MakeFile(run, name, "delete me\r\n")) {
    run.Succeeds(Call("DeleteFile", name), [&] { dos.DeleteFile(name); });
    ExpectGone(run, name);
  }
  const struct {
    std::string_view name;
    std::uint8_t number;
  } cases[] = {
      {name, FaultNumber::FileNotFound},
      {Astray, FaultNumber::PathNotFound},
      {Fixture::Directory, FaultNumber::AccessDenied},
      {Fixture::ReadOnlyFile, FaultNumber::AccessDenied},
  };
  for (const auto& c : cases) {
    if (c.name == Fixture::ReadOnlyFile && !run.Setup().readOnlyFile) {
      run.NotTried("the machine holds no read-only file");
      continue;
    }
    run.ExpectFault(Call("DeleteFile", c.name), Fault{c.number, FaultLocation::DeleteFile},
                    [&] { dos.DeleteFile(c.name); });
  }
  ExpectFixture(run);
}

// INT 21h 56h renames within the directory; it never replaces a name that
// exists (5) and refuses a name that is not there (2).
void RenameFile(CheckRun& run) {
  Platform& dos = run.Dos();
  const std::string_view from = "CTFROM.TMP", to = "CTTO.TMP", other = "CTOTHER.TMP";
  for (const std::string_view name : {from, to, other}) run.Remove(name);
  if (!MakeFile(run, from, "renamed\r\n") || !MakeFile(run, other, "other\r\n")) {
    for (const std::string_view name : {from, other}) run.Remove(name);
    return;
  }
  run.Succeeds(Call("RenameFile", from), [&] { dos.RenameFile(from, to); });
  ExpectGone(run, from);
  ExpectContent(run, to, "renamed\r\n");
  run.ExpectFault("RenameFile onto a name that exists",
                  Fault{FaultNumber::AccessDenied, FaultLocation::RenameFile},
                  [&] { dos.RenameFile(to, other); });
  ExpectContent(run, to, "renamed\r\n");
  ExpectContent(run, other, "other\r\n");
  run.ExpectFault(Call("RenameFile", Missing),
                  Fault{FaultNumber::FileNotFound, FaultLocation::RenameFile},
                  [&] { dos.RenameFile(Missing, from); });
  ExpectGone(run, from);
  for (const std::string_view name : {to, other}) run.Remove(name);
}

}  // namespace volka::contract
