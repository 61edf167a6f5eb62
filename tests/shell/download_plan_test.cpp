// Where a download goes while it is written, which responses are downloads,
// and whether what arrived is the whole file.

#include "shell_backend/download_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace downloads = shell::downloads;

TEST(DownloadPlan, FolderAndPartName) {
  EXPECT_EQ(downloads::folder("/home/ann/Hämtningar", "/home/ann"), "/home/ann/Hämtningar");
  EXPECT_EQ(downloads::folder("", "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(downloads::folder("", "/"), "/Downloads");
  // Hidden beside the final file, unique by the random part, always 8 digits.
  EXPECT_EQ(downloads::part_path("/d", "report.pdf", 0xbeef), "/d/.report.pdf.0000beef.part");
  EXPECT_EQ(downloads::part_path("/d", "a", 0xffffffffU), "/d/.a.ffffffff.part");
}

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
  EXPECT_FALSE(downloads::is_top_response(downloads::TopResponse{}, ""));
}

TEST(DownloadPlan, FinishedIsCompleteOnlyWithTheAnnouncedBytes) {
  struct Case {
    const char* why;
    std::uint64_t announced;
    std::uint64_t received;
    std::optional<std::string_view> coding;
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

}  // namespace
