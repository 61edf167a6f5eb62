/*
 * Checks how a name suggested for a download becomes the name of a file. First safe_name reduces
 * the suggestion to a single cleaned file name of limited length, with "download" when nothing is
 * left. Then unique_name numbers a name until the caller's test says that it is free. Both are
 * tried here as functions from text to text, without touching the disk.
 */
#include "shell_core/download_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using shell::downloads::MAX_NAME_BYTES;
using shell::downloads::safe_name;
using shell::downloads::unique_name;

// The reason is printed when a row fails, as several of the names differ only in characters that
// cannot be seen.
struct NameCase {
  const char* why;
  std::string suggested;
  std::string expected;
};

TEST(DownloadNames, SafeNameTable) {
  const NameCase cases[] = {
      {"plain name kept", "report.pdf", "report.pdf"},
      {"unicode kept", "Bericht über Größe.pdf", "Bericht über Größe.pdf"},
      {"parent folders dropped", "../../etc/passwd", "passwd"},
      {"absolute path dropped", "/tmp/x.sh", "x.sh"},
      {"backslash path dropped", "..\\..\\win.ini", "win.ini"},
      {"C0 control removed", std::string("re\x01port\n.pdf"), "report.pdf"},
      {"DEL removed", "a\x7f" "b.txt", "ab.txt"},
      {"C1 control removed", "a\xc2\x85" "b.txt", "ab.txt"},
      {"bidi override removed", "inv\xe2\x80\xaegpj.exe", "invgpj.exe"},
      {"ill-formed UTF-8 removed", "a\xff\xfe" "b.txt", "ab.txt"},
      {"overlong encoding removed", "a\xc0\xaf" "b", "ab"},
      {"leading dot removed", ".bashrc", "bashrc"},
      {"leading dots and spaces removed", " . .hidden.txt", "hidden.txt"},
      {"trailing dots and spaces removed", "name.txt. . ", "name.txt"},
      {"empty gives fallback", "", "download"},
      {"dot gives fallback", ".", "download"},
      {"dot-dot gives fallback", "..", "download"},
      {"trailing slash gives fallback", "folder/", "download"},
      {"only controls give fallback", "\x01\x02", "download"},
      // Names that look like something they are not.
      {"one dot leader is no extension", "report\u2024pdf", "report_pdf"},
      {"fullwidth and small full stops", "a\uff0eexe b\ufe52sh", "a_exe b_sh"},
      {"look-alike dot before a real extension", "invoice\u2024pdf.desktop", "invoice_pdf.desktop"},
      {"spaces before the extension dropped", "report.pdf                    .desktop", "report.pdf.desktop"},
      {"dots and spaces before the extension dropped", "photo . . .jpg", "photo.jpg"},
      {"runs of spaces collapse", "my    big   file.txt", "my big file.txt"},
      {"other spaces count as spaces", "a\u00a0\u2003\u3000b.txt", "a b.txt"},
      {"wide spaces before the extension dropped", "report.pdf\u2003\u2003.sh", "report.pdf.sh"},
      {"invisible characters dropped", "re\u200bport\u200d\u00ad.pdf\ufeff", "report.pdf"},
      {"zero-width space hides no extension gap", "doc.pdf \u200b .exe", "doc.pdf.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_name(c.suggested), c.expected) << c.why;
}

// The limit counts bytes, not characters, so two-byte letters show whether a cut falls inside one.
TEST(DownloadNames, LongNameCutKeepsExtensionAndCharacters) {
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "é";  // two bytes each
  // The stem is 300 bytes long. It is the stem that must be shortened, and both parts of .tar.gz
  // must remain.
  const std::string name = safe_name(stem + ".tar.gz");
  EXPECT_LE(name.size(), MAX_NAME_BYTES);
  EXPECT_TRUE(name.ends_with("é.tar.gz")) << name;

  // A long "extension" is not kept whole; the cut never splits a character.
  const std::string odd = safe_name("a." + stem);
  EXPECT_LE(odd.size(), MAX_NAME_BYTES);
  // Leaving out the two bytes of "a.", what remains must be whole two-byte letters. An odd count
  // would mean that half a letter was left at the end.
  EXPECT_EQ((odd.size() - 2) % 2, 0u) << odd;
}

// The number goes before the extension and starts at 1. For v1.2.zip only .zip counts as the
// extension, giving "v1.2 (1).zip", while .tar.gz is moved as one piece.
TEST(DownloadNames, UniqueNameCountsPastTakenOnes) {
  struct Case {
    const char* why;
    std::string name;
    std::set<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {"free name kept", "report.pdf", {}, "report.pdf"},
      {"first copy", "report.pdf", {"report.pdf"}, "report (1).pdf"},
      {"next free number", "report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}, "report (3).pdf"},
      {"no extension", "README", {"README"}, "README (1)"},
      {"compound tar extension kept whole", "logs.tar.gz", {"logs.tar.gz"}, "logs (1).tar.gz"},
      {"dot inside stem", "v1.2.zip", {"v1.2.zip"}, "v1.2 (1).zip"},
  };
  // Whether a name is taken is asked through a callback, which here looks in the row's set, so
  // each candidate is tested in turn until one is not in it.
  for (const auto& c : cases)
    EXPECT_EQ(unique_name(c.name, [&](const std::string& n) { return c.taken.contains(n); }), c.expected) << c.why;
}

}  // namespace
