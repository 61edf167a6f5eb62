// Where a download goes while it is written, which responses are downloads,
// and whether what arrived is the whole file.

#include "shell_backend/download_plan.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace downloads = shell::downloads;

// The first argument of folder wins when it is not empty; otherwise the result is "Downloads"
// under the second. A second argument of "/" must not produce a doubled slash.
TEST(DownloadPlan, FolderAndPartName) {
  EXPECT_EQ(downloads::folder("/home/ann/Hämtningar", "/home/ann"), "/home/ann/Hämtningar");
  EXPECT_EQ(downloads::folder("", "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(downloads::folder("", "/"), "/Downloads");
  // Hidden beside the final file, unique by the random part, always 8 digits.
  EXPECT_EQ(downloads::part_path("/d", "report.pdf", 0xbeef), "/d/.report.pdf.0000beef.part");
  // The largest 32-bit value fills the eight digits by itself, where 0xbeef above needs four
  // leading zeros.
  EXPECT_EQ(downloads::part_path("/d", "a", 0xffffffffU), "/d/.a.ffffffff.part");
}

// Only the part before the first semicolon decides, trimmed of spaces and tabs and compared whole
// without regard to case. So "attachments" and "attachment=1" do not count, and neither does the
// word inside a filename parameter.
TEST(DownloadPlan, AttachmentDisposition) {
  struct Case {
    const char* value;
    bool attachment;
  };
  const Case cases[] = {
      {"attachment", true},
      {"Attachment; filename=\"a.pdf\"", true},
      {"  \tattachment ; filename=a", true},
      {"inline", false},
      {"inline; filename=attachment", false},
      {"attachments", false},
      {"attachment=1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(downloads::is_attachment(c.value), c.attachment) << c.value;
}

TEST(DownloadPlan, ATopResponseMatchesItsRequestOrItsRedirectTarget) {
  const downloads::TopResponse top{"http://h/get", "http://h/files/a.pdf"};
  EXPECT_TRUE(downloads::is_top_response(top, "http://h/get"));
  EXPECT_TRUE(downloads::is_top_response(top, "http://h/files/a.pdf"));
  EXPECT_FALSE(downloads::is_top_response(top, "http://h/other"));
  // With nothing recorded, an empty address must not match by being equal to the empty fields.
  EXPECT_FALSE(downloads::is_top_response(downloads::TopResponse{}, ""));
}

TEST(DownloadPlan, FinishedIsCompleteOnlyWithTheAnnouncedBytes) {
  struct Case {
    const char* why;
    // Zero stands for a length that was not announced, so there is nothing to fall short of.
    std::uint64_t announced;
    std::uint64_t received;
    // Any coding other than identity switches the check off, because the announced length then
    // counts encoded bytes: 40 of 100 under gzip is no failure.
    std::optional<std::string_view> coding;
    // Empty means the download counts as complete.
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"all bytes", 100, 100, std::nullopt, std::nullopt},
      {"cut short", 100, 40, std::nullopt, "the connection ended after 40 of 100 bytes"},
      {"cut short to nothing", 100, 0, "identity", "the connection ended after 0 of 100 bytes"},
      {"identity in any case is plain", 5, 4, "IDENTITY", "the connection ended after 4 of 5 bytes"},
      {"compressed: the length counts other bytes", 100, 40, "gzip", std::nullopt},
      {"nothing announced", 0, 40, std::nullopt, std::nullopt},
      {"more than announced", 100, 140, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(downloads::short_of_announced(c.announced, c.received, c.coding), c.failure) << c.why;
}

TEST(DownloadPlan, StateWords) {
  EXPECT_EQ(downloads::state_text(downloads::State::Running), "Downloading");
  EXPECT_EQ(downloads::state_text(downloads::State::Done), "Done");
  EXPECT_EQ(downloads::state_text(downloads::State::Failed), "Failed");
  EXPECT_EQ(downloads::state_text(downloads::State::Cancelled), "Cancelled");
}

// A download folder of its own per test, with a finished download's hidden
// file in it.
class DownloadFolder : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs a writable string, and the
    // finished name is taken from that same string afterwards.
    std::string templ = (std::filesystem::temp_directory_path() / "qx-downloads-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The stream is a temporary that closes at the end of the statement, so the text can be read
  // back as soon as this returns.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Directory order is unspecified, hence the sort. Hidden files are listed too, so a leftover
  // ".part" file shows up in the comparison.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) out.push_back(entry.path().filename());
    std::ranges::sort(out);
    return out;
  }

  std::filesystem::path dir_;
};

// The suggestion first loses its folders and becomes "report.pdf". That name exists on disk, "(1)"
// is a link, "(2)" is held by the predicate, and "(3)" is the first one free.
TEST_F(DownloadFolder, PlaceTakesASafeNameNotOnDiskNorHeld) {
  write("report.pdf", "old");
  // A check that follows links would report this name as free, since its target does not exist.
  // The link itself has to count as taken.
  std::filesystem::create_symlink(path("gone"), path("report (1).pdf"));  // dangling
  const std::set<std::string> held{path("report (2).pdf")};
  // The predicate is asked with full paths, not bare names, so the held set stores full paths as
  // well.
  const auto reserved = [&](const std::string& p) { return held.contains(p); };
  const downloads::Placed placed = downloads::place(dir_.string(), "../../etc/report.pdf", reserved);
  EXPECT_EQ(placed.name, "report (3).pdf");
  EXPECT_EQ(placed.path, path("report (3).pdf"));
  EXPECT_EQ(downloads::place(dir_.string(), "new.txt", reserved).name, "new.txt");
}

// Each row plays the end of a download: the hidden file is written, the folder changes behind its
// back, then finish checks the arrival and moves the file. The planned name is only a wish: if
// "a.txt" was taken meanwhile and "a (1).txt" is held, the file lands on "a (2).txt". On failure
// the hidden file must be gone too.
TEST_F(DownloadFolder, FinishMovesTheFileUnderAFreeNameOrFailsLeavingNothing) {
  struct Case {
    const char* why;
    // Done to the folder after the name was planned, before the download ends.
    void (*meanwhile)(const DownloadFolder&);
    // Rows with {} announce no length, so the completeness check has nothing to object to. The
    // others count the four bytes of "ours".
    downloads::Arrival arrival;
    std::set<std::string> held;  // names other downloads hold
    std::optional<std::string> name;          // the file's final name, if it finishes
    std::optional<std::string> error;         // else the log line ("{folder}": the folder)
    std::vector<std::string> left;            // the folder afterwards
  };
  const auto nothing = [](const DownloadFolder&) {};
  const auto taken = [](const DownloadFolder& f) { f.write("a.txt", "theirs"); };
  const auto part_gone = [](const DownloadFolder& f) { std::filesystem::remove(f.path(".a.txt.part")); };
  const Case cases[] = {
      {"the name is free", nothing, {}, {}, "a.txt", std::nullopt, {"a.txt"}},
      {"all bytes announced arrived", nothing, {.announced = 4, .received = 4}, {}, "a.txt", std::nullopt, {"a.txt"}},
      {"the name was taken meanwhile", taken, {}, {}, "a (1).txt", std::nullopt, {"a (1).txt", "a.txt"}},
      {"and the next is held by another download", taken, {}, {"a (1).txt"}, "a (2).txt", std::nullopt,
       {"a (2).txt", "a.txt"}},
      {"the hidden file went away", part_gone, {}, {}, std::nullopt,
       "cannot move the download to {folder}/a.txt (No such file or directory)", {}},
      {"the connection ended early", nothing, {.announced = 100, .received = 4}, {}, std::nullopt,
       "the download of a.txt failed (the connection ended after 4 of 100 bytes)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // All rows share the fixture's one folder, so it is emptied and made anew to keep files of an
    // earlier row out of the final listing.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    write(".a.txt.part", "ours");
    // Must run after the hidden file is written, since one row removes it, and before finish looks
    // for a free name.
    c.meanwhile(*this);
    // Strips the folder and the slash after it, because the rows hold bare names: the folder's
    // random name is not known when the table is written.
    const auto reserved = [&](const std::string& p) { return c.held.contains(p.substr(dir_.string().size() + 1)); };
    const auto done = downloads::finish(c.arrival, path(".a.txt.part"), dir_.string(), "a.txt", reserved);
    if (c.name) {
      ASSERT_TRUE(done.has_value()) << done.error();
      EXPECT_EQ(done->name, *c.name);
      EXPECT_EQ(done->path, path(*c.name));
      // The content shows that the downloaded file itself was moved, not merely that something
      // exists under the name.
      EXPECT_EQ(read(*c.name), "ours");
    } else {
      ASSERT_FALSE(done.has_value()) << done->path;
      std::string expected = *c.error;
      // The 8 is the length of "{folder}". The row about the early end has no placeholder and is
      // compared as it stands.
      if (auto at = expected.find("{folder}"); at != std::string::npos) expected.replace(at, 8, dir_.string());
      EXPECT_EQ(done.error(), expected);
    }
    EXPECT_EQ(names(), c.left);
    // Nobody else's file is ever replaced.
    if (std::filesystem::exists(path("a.txt")) && c.name != "a.txt") EXPECT_EQ(read("a.txt"), "theirs");
  }
}

// An empty address or reason is replaced by a word in brackets, so a log line never has a silent
// gap.
TEST(DownloadPlan, LogLinesTellWhatIsNotKnown) {
  EXPECT_EQ(downloads::refused_text("http://other/x.zip"),
            "refused a download of http://other/x.zip started by a page that is not the server's");
  EXPECT_EQ(downloads::refused_text(""), "refused a download of (unknown) started by a page that is not the server's");
  EXPECT_EQ(downloads::failed_text("a.zip", "timed out"), "the download of a.zip failed (timed out)");
  EXPECT_EQ(downloads::failed_text("a.zip", ""), "the download of a.zip failed (unknown error)");
  EXPECT_EQ(downloads::cannot_open_text("file:///d/a.zip", ""), "cannot open file:///d/a.zip (unknown error)");
}

}  // namespace
