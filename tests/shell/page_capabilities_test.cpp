// Zoom steps and the zoom kept per window label, pop-up labels, and which
// documents get the server pages' capabilities.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell_backend/page_capabilities.hpp"

namespace {

using shell::DocumentTrust;
using shell::ZoomStep;

// EXPECT_DOUBLE_EQ allows only a few units in the last place, so a result has to be the step
// itself, not a level near it.
TEST(ZoomSteps, MoveToTheNeighbouringStepAndStopAtTheEnds) {
  struct Case {
    double from;
    ZoomStep step;
    double to;
  };
  // Positive levels outside the range are pulled to the nearer end, 9.0 to 3.0 and 0.1 to 0.3,
  // while zero and negative ones go to 1.0 whichever way the step points.
  const std::vector<Case> cases = {
      {1.0, ZoomStep::In, 1.1},   {1.0, ZoomStep::Out, 0.9},   {1.1, ZoomStep::Out, 1.0},
      {3.0, ZoomStep::In, 3.0},   {0.3, ZoomStep::Out, 0.3},   {2.5, ZoomStep::Reset, 1.0},
      // Off the steps (a level set elsewhere) goes to the next step beyond.
      {1.2, ZoomStep::In, 1.25},  {1.2, ZoomStep::Out, 1.1},   {9.0, ZoomStep::Out, 3.0},
      {0.1, ZoomStep::In, 0.3},
      // Rounding noise from the web view does not skip or repeat a step.
      {1.1000001, ZoomStep::In, 1.25}, {1.0999999, ZoomStep::Out, 1.0},
      // Nonsense resets.
      {0.0, ZoomStep::In, 1.0},   {-1.0, ZoomStep::Out, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(shell::next_zoom_level(c.from, c.step), c.to)
        << c.from << " step " << static_cast<int>(c.step);
}

// step() both returns the new level and stores it under its label, so the second In on "main"
// starts from 1.1 and gives 1.25.
TEST(ZoomMemory, KeepsEachLabelsZoomApart) {
  shell::ZoomMemory memory;
  EXPECT_DOUBLE_EQ(memory.level("main"), 1.0);
  EXPECT_DOUBLE_EQ(memory.step("main", ZoomStep::In), 1.1);
  EXPECT_DOUBLE_EQ(memory.step("main", ZoomStep::In), 1.25);
  // A label not seen before starts from 1.0, not from the level "main" has reached.
  EXPECT_DOUBLE_EQ(memory.step("rd-17", ZoomStep::Out), 0.9);
  // What a reopened window of the label starts with.
  EXPECT_DOUBLE_EQ(memory.level("main"), 1.25);
  EXPECT_DOUBLE_EQ(memory.level("rd-17"), 0.9);
  EXPECT_DOUBLE_EQ(memory.level("rd-18"), 1.0);
  // Reset touches just the label it names: "rd-17" still reads 0.9 below.
  EXPECT_DOUBLE_EQ(memory.step("main", ZoomStep::Reset), 1.0);
  EXPECT_DOUBLE_EQ(memory.level("main"), 1.0);
  EXPECT_DOUBLE_EQ(memory.level("rd-17"), 0.9);
}

// The labels handed out are never added to the taken set, so the second call avoids "popup:1"
// through the state kept in the PopupLabels object. The predicate accounts only for the skipped
// "popup:2".
TEST(PopupLabels, AreValidNeverRepeatAndSkipLabelsInUse) {
  shell::PopupLabels labels;
  std::set<std::string> taken{"popup:2"};
  const std::string first = labels.next([&](const std::string& l) { return taken.contains(l); });
  const std::string second = labels.next([&](const std::string& l) { return taken.contains(l); });
  EXPECT_EQ(first, "popup:1");
  EXPECT_EQ(second, "popup:3");
  EXPECT_TRUE(shell::is_valid_label(first));
}

TEST(PopupRules, WhereAPopUpMayGoAndItsSize) {
  // An empty address counts as allowed, like about:blank.
  for (const char* allowed : {"", "about:blank", "https://h/sign-in", "http://127.0.0.1:9/"})
    EXPECT_TRUE(shell::popup_target_allowed(allowed)) << allowed;
  // about:srcdoc shows that about:blank is accepted as an address, not for its scheme.
  for (const char* refused : {"file:///etc/passwd", "qxrd://localhost/index.html", "javascript:alert(1)",
                              "data:text/html,x", "about:srcdoc", "not an address"})
    EXPECT_FALSE(shell::popup_target_allowed(refused)) << refused;

  struct Case {
    const char* why;
    shell::PopupSize asked;
    shell::PopupSize area;
    shell::PopupSize expected;
  };
  // A width or height of zero or less means none was asked for and gives 800 by 640. The least
  // size wins over the screen: on a 150 by 100 area the default is held to the area, yet the
  // result is 200 by 200.
  const Case cases[] = {
      {"as asked", {500, 400}, {1920, 1080}, {500, 400}},
      {"not asked", {0, -1}, {1920, 1080}, {800, 640}},
      {"too small", {50, 10}, {1920, 1080}, {200, 200}},
      {"larger than the screen", {4000, 3000}, {1280, 720}, {1280, 720}},
      {"a screen smaller than the least size", {0, 0}, {150, 100}, {200, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::popup_size(c.asked, c.area), c.expected) << c.why;
}

TEST(ServerDocumentShowing, OnlyAServerDocumentStillOnScreen) {
  // Leaves the document's origin field at its default, so the rows differ only in address, trust
  // and what the view shows.
  auto doc = [](std::string url, DocumentTrust trust) {
    shell::Document d;
    d.id = 1;
    d.url = std::move(url);
    d.trust = trust;
    return d;
  };
  struct Case {
    shell::Document document;
    std::string view_url;
    bool expected;
  };
  // Two conditions must hold together: the trust is Server, and the view's address has the
  // document's origin. Path and fragment may differ, but http in place of https may not. The data:
  // row fails although both addresses are equal, since such an address has no origin to share.
  const std::vector<Case> cases = {
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Server), "https://rmm.example.com/dashboard", true},
      // Moved within its origin (history.pushState, a fragment).
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Server), "https://rmm.example.com/session/4#x", true},
      // The view already shows another site; its start has not arrived yet.
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Server), "https://evil.example/", false},
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Server), "http://rmm.example.com/dashboard", false},
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Server), "", false},
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Pending), "https://rmm.example.com/dashboard", false},
      {doc("https://rmm.example.com/dashboard", DocumentTrust::Other), "https://rmm.example.com/dashboard", false},
      {doc("qxrd://localhost/index.html", DocumentTrust::Local), "qxrd://localhost/index.html", false},
      {doc("data:text/html,x", DocumentTrust::Server), "data:text/html,x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::server_document_showing(&c.document, c.view_url), c.expected)
        << c.document.url << " / " << c.view_url;
  // The table holds its documents by value, so the case of no document stands apart.
  EXPECT_FALSE(shell::server_document_showing(nullptr, "https://rmm.example.com/"));
}

}  // namespace
