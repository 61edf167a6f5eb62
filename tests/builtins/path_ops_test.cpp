// The `path` group's lexical operations.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "shell_core/path_ops.hpp"

namespace {

namespace paths = shell::paths;

// Runs fixed tables of paths through shell::paths and compares the results exactly. The first
// three tests only handle strings; the last one moves real files inside a temporary directory that
// it makes and removes. Each table loop names its row with SCOPED_TRACE, and a failed EXPECT lets
// the remaining rows run.
TEST(PathOps, SingleArgument) {
  struct Case {
    std::string path;
    std::string basename, dirname, extname, normalize;
    bool absolute;
  };
  // Only normalize works out dot segments: "a/../b" has dirname "a/.." but normalizes to "b".
  // Trailing slashes are ignored by basename and dirname, while normalize keeps one, so "a/b//c//"
  // gives "c", "a/b" and "a/b/c/".
  const Case cases[] = {
      // path            basename  dirname  extname  normalize     absolute
      {"", "", ".", "", ".", false},
      {"/", "/", "/", "", "/", true},
      {"///", "/", "/", "", "/", true},
      {"a", "a", ".", "", "a", false},
      {"a/", "a", ".", "", "a/", false},
      {"/a", "a", "/", "", "/a", true},
      {"//a", "a", "/", "", "/a", true},
      {"/a/b", "b", "/a", "", "/a/b", true},
      {"/a/b/", "b", "/a", "", "/a/b/", true},
      {"a//b", "b", "a", "", "a/b", false},
      {"a/b//c//", "c", "a/b", "", "a/b/c/", false},
      {"/x/file.txt", "file.txt", "/x", ".txt", "/x/file.txt", true},
      {"archive.tar.gz", "archive.tar.gz", ".", ".gz", "archive.tar.gz", false},
      {".profile", ".profile", ".", "", ".profile", false},
      {"a.", "a.", ".", ".", "a.", false},
      {"..", "..", ".", "", "..", false},
      {"..a", "..a", ".", ".a", "..a", false},
      {"/x.d/file", "file", "/x.d", "", "/x.d/file", true},
      {"a.b/", "a.b", ".", ".b", "a.b/", false},
      {"./", ".", ".", "", "./", false},
      {"a/./b", "b", "a/.", "", "a/b", false},
      {"a/../b", "b", "a/..", "", "b", false},
      {"a/..", "..", "a", "", ".", false},
      {"a/../", "..", "a", "", "./", false},
      {"../a", "a", "..", "", "../a", false},
      {"a/../../b", "b", "a/../..", "", "../b", false},
      {"/../a", "a", "/..", "", "/a", true},
      {"/a/b/../../..", "..", "/a/b/../..", "", "/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path: \"" + c.path + "\"");
    EXPECT_EQ(paths::basename(c.path), c.basename);
    EXPECT_EQ(paths::dirname(c.path), c.dirname);
    // The extension starts at the last dot of the final name, and a dot that opens the name does
    // not count: ".profile" has none, "..a" has ".a".
    EXPECT_EQ(paths::extname(c.path), c.extname);
    // A ".." that climbs above the root vanishes ("/../a" is "/a"), but a relative path must keep
    // it ("a/../../b" is "../b").
    EXPECT_EQ(paths::normalize(c.path), c.normalize);
    EXPECT_EQ(paths::is_absolute(c.path), c.absolute);
  }
}

TEST(PathOps, BasenameDropsAGivenExtension) {
  EXPECT_EQ(paths::basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(paths::basename("b.tar.gz", ".gz"), "b.tar");
  // The trailing slash goes before the extension is compared.
  EXPECT_EQ(paths::basename("/a/b.txt/", ".txt"), "b");
  EXPECT_EQ(paths::basename("/a/b.txt", ".md"), "b.txt");
  // Nothing would be left: the name stays whole.
  EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");
}

TEST(PathOps, JoinAndResolve) {
  using List = std::vector<std::string>;
  struct Case {
    List parts;
    std::string joined;
    std::string resolved;  // against /home/u
  };
  // A later absolute part is just another segment to join but a fresh start for resolve: "/x",
  // "/y", "z" give "/x/y/z" and "/y/z".
  const Case cases[] = {
      {{}, ".", "/home/u"},
      {{"", ""}, ".", "/home/u"},
      {{"a"}, "a", "/home/u/a"},
      {{"a", "b"}, "a/b", "/home/u/a/b"},
      {{"a", "", "b"}, "a/b", "/home/u/a/b"},
      {{"a/", "/b"}, "a/b", "/b"},
      {{"/", "a"}, "/a", "/a"},
      {{"/a", "../b"}, "/b", "/b"},
      {{"/x", "/y", "z"}, "/x/y/z", "/y/z"},
      {{"a/"}, "a/", "/home/u/a"},
      {{"..", ".."}, "../..", "/"},
      {{"../../../x"}, "../../../x", "/x"},
      {{"a", "./b/../c/"}, "a/c/", "/home/u/a/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    EXPECT_EQ(paths::join(c.parts), c.joined);
    // Unlike join, resolve drops a trailing slash.
    EXPECT_EQ(paths::resolve(c.parts, "/home/u"), c.resolved);
  }
}

// The one operation that touches the file system: whatever holds the name
// already (a file, a dangling link) stays, and the file does not move.
TEST(PathOps, MoveWithoutReplacing) {
  // mkdtemp writes the real name over the X's in this string, so the path is built from it only
  // afterwards.
  std::string templ = (std::filesystem::temp_directory_path() / "qx-move-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::filesystem::path dir = templ;
  const auto text = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
  };
  struct Case {
    const char* why;
    void (*before)(const std::filesystem::path& to);
    // An empty code means the move must succeed.
    std::error_code error;
  };
  const Case cases[] = {
      {"a free name", [](const std::filesystem::path&) {}, {}},
      {"a file there", [](const std::filesystem::path& to) { std::ofstream(to) << "theirs"; },
       std::make_error_code(std::errc::file_exists)},
      {"a dangling link there", [](const std::filesystem::path& to) { std::filesystem::create_symlink("gone", to); },
       std::make_error_code(std::errc::file_exists)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto from = dir / "from";
    const auto to = dir / "to";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // move.
    std::ofstream(from) << "ours";
    c.before(to);
    const auto moved = paths::move_without_replacing(from, to);
    if (!c.error) {
      EXPECT_TRUE(moved.has_value()) << moved.error().message();
      EXPECT_EQ(text(to), "ours");
      EXPECT_FALSE(std::filesystem::exists(from));
    } else {
      ASSERT_FALSE(moved.has_value());
      // Equality covers the category as well as the number, so the error must come in the generic
      // category.
      EXPECT_EQ(moved.error(), c.error);
      EXPECT_EQ(text(from), "ours");
      // is_symlink looks at the link itself; exists would follow it and report a dangling link as
      // absent.
      EXPECT_TRUE(std::filesystem::is_symlink(to) || text(to) == "theirs");
    }
    // Both names are reused by the next row. Removing a name that is already gone is no error.
    std::filesystem::remove(from);
    std::filesystem::remove(to);
  }
  // Nothing to move: the system's own reason.
  EXPECT_EQ(paths::move_without_replacing(dir / "none", dir / "to").error(),
            std::make_error_code(std::errc::no_such_file_or_directory));
  std::filesystem::remove_all(dir);
}

}  // namespace
