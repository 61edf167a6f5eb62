// The state file of the windows' places: reading broken files, keeping the
// most recent labels, the place a new window gets, and bringing a place
// back onto the screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_backend/window_places.hpp"

namespace {

using shell::ScreenRect;
using shell::WindowPlace;
using shell::WindowPlaces;

// Checks how window places are read from text, remembered, looked up, written back and fitted to
// the monitors, using plain values without real windows or files. Two small helpers build the
// expected places, one with a position and one without. Text is parsed into a list ordered from
// most to least recent; remembering a label moves it to the front, and that order decides both
// what is dropped at the limit and which size a new session takes. The last test covers the
// writer, which uses numbers handed out in advance to discard outdated texts.
WindowPlace sized(int width, int height, bool maximized = false) {
  WindowPlace place;
  place.width = width;
  place.height = height;
  place.maximized = maximized;
  return place;
}

// Adds a position to a place that is not maximized. A place from `sized` alone keeps `x` and `y`
// unset, and the comparisons below tell the two apart.
WindowPlace at(int x, int y, int width, int height) {
  WindowPlace place = sized(width, height);
  place.x = x;
  place.y = y;
  return place;
}

// Damage has three reaches: a broken document yields no places, a broken label, size or
// `maximized` drops that entry, and a broken position drops just the position.
TEST(WindowPlacesFile, ReadsWhatItCanAndNothingElse) {
  struct Case {
    const char* what;
    std::string text;
    // The number of places kept overall, which also catches an entry stored under a label other
    // than `main`.
    std::size_t kept;
    // What looking up `main` must give; nullopt when no usable entry is left.
    std::optional<WindowPlace> main;
  };
  // Sets all the fields, so the rows that embed it show that a sound entry survives whole beside
  // broken neighbours.
  const std::string good = R"({"label":"main","width":900,"height":600,"x":10,"y":20,"maximized":true})";
  WindowPlace good_place = at(10, 20, 900, 600);
  good_place.maximized = true;
  // The oversized numbers test the conversion: 99999999999999 does not fit a 32-bit int, and
  // 18446744073709551615 is 2^64 - 1, which would turn into a believable -1 if forced into a
  // signed 64-bit value.
  const std::vector<Case> cases = {
      {"empty", "", 0, std::nullopt},
      {"whitespace", " \n", 0, std::nullopt},
      {"garbage", "\x01\xff not json at all", 0, std::nullopt},
      {"truncated", R"({"windows":[)" + good.substr(0, good.size() / 2), 0, std::nullopt},
      {"truncated after an entry", R"({"windows":[)" + good + ",", 0, std::nullopt},
      {"not an object", "[" + good + "]", 0, std::nullopt},
      {"windows not a list", R"({"windows":{"main":1}})", 0, std::nullopt},
      {"whole", R"({"windows":[)" + good + "]}", 1, good_place},
      {"entry not an object", R"({"windows":[3,"main",null,)" + good + "]}", 1, good_place},
      {"label wrong type", R"({"windows":[{"label":7,"width":900,"height":600}]})", 0, std::nullopt},
      {"label empty", R"({"windows":[{"label":"","width":900,"height":600}]})", 0, std::nullopt},
      {"label very long",
       R"({"windows":[{"label":")" + std::string(1000, 'a') + R"(","width":900,"height":600}]})", 0, std::nullopt},
      {"size as text", R"({"windows":[{"label":"main","width":"900","height":600}]})", 0, std::nullopt},
      {"size fractional", R"({"windows":[{"label":"main","width":900.5,"height":600}]})", 0, std::nullopt},
      {"size missing", R"({"windows":[{"label":"main","width":900}]})", 0, std::nullopt},
      {"size negative", R"({"windows":[{"label":"main","width":-900,"height":600}]})", 0, std::nullopt},
      {"size zero", R"({"windows":[{"label":"main","width":0,"height":600}]})", 0, std::nullopt},
      {"size huge", R"({"windows":[{"label":"main","width":900,"height":99999999999999}]})", 0, std::nullopt},
      {"maximized wrong type", R"({"windows":[{"label":"main","width":900,"height":600,"maximized":1}]})", 0,
       std::nullopt},
      // A broken position alone loses only the position.
      {"position half", R"({"windows":[{"label":"main","width":900,"height":600,"x":5}]})", 1, sized(900, 600)},
      {"position wrong type", R"({"windows":[{"label":"main","width":900,"height":600,"x":"5","y":6}]})", 1,
       sized(900, 600)},
      {"position huge", R"({"windows":[{"label":"main","width":900,"height":600,"x":1e12,"y":6}]})", 1,
       sized(900, 600)},
      {"position beyond 64 bits",
       R"({"windows":[{"label":"main","width":900,"height":600,"x":18446744073709551615,"y":6}]})", 1,
       sized(900, 600)},
      {"unknown fields", R"({"version":9,"windows":[{"label":"main","width":900,"height":600,"z":1}]})", 1,
       sized(900, 600)},
      {"label twice: the first counts",
       R"({"windows":[{"label":"main","width":900,"height":600},{"label":"main","width":1,"height":1}]})", 1,
       sized(900, 600)},
  };
  for (const Case& c : cases) {
    // Parsing reports no error to its caller: unusable text gives an empty set of places.
    const WindowPlaces places = WindowPlaces::parse(c.text);
    EXPECT_EQ(places.size(), c.kept) << c.what;
    EXPECT_EQ(places.place_for("main"), c.main) << c.what;
  }
}

TEST(WindowPlacesFile, KeepsOnlyTheMostRecentLabels) {
  // Too many entries in a file: the first LIMIT (the most recent) count.
  std::string text = R"({"windows":[)";
  // Width 400 + i ties each entry to its index, so a lookup shows which entry was kept. The comma
  // goes before all entries but the first, to keep the JSON valid.
  for (std::size_t i = 0; i < WindowPlaces::LIMIT + 50; ++i)
    text += (i ? "," : "") + std::string(R"({"label":"win-)") + std::to_string(i) + R"(","width":)" +
            std::to_string(400 + i) + R"(,"height":300})";
  text += "]}";
  WindowPlaces places = WindowPlaces::parse(text);
  EXPECT_EQ(places.size(), WindowPlaces::LIMIT);
  EXPECT_EQ(places.place_for("win-0"), sized(400, 300));
  // Index LIMIT - 1 is the last one inside the limit, which fixes the cut at exactly that point.
  EXPECT_EQ(places.place_for("win-" + std::to_string(WindowPlaces::LIMIT - 1)),
            sized(400 + static_cast<int>(WindowPlaces::LIMIT) - 1, 300));

  // Remembering one more drops the least recent; remembering a kept label
  // again makes it the most recent without adding it twice.
  places.remember("win-" + std::to_string(WindowPlaces::LIMIT - 1), sized(500, 500));
  // The label was already there, so its place is replaced and nothing has to go.
  EXPECT_EQ(places.size(), WindowPlaces::LIMIT);
  // The list is full, so this new label pushes out the last one. That is now LIMIT - 2, since
  // LIMIT - 1 was moved to the front just before.
  places.remember("main", sized(900, 600));
  EXPECT_EQ(places.size(), WindowPlaces::LIMIT);
  EXPECT_EQ(places.place_for("win-" + std::to_string(WindowPlaces::LIMIT - 1)), sized(500, 500));
  EXPECT_EQ(places.place_for("win-" + std::to_string(WindowPlaces::LIMIT - 2)), std::nullopt);
}

TEST(WindowPlacesFile, WhatIsWrittenReadsBackTheSame) {
  WindowPlaces places;
  // The negative `x` is a valid position, as on a monitor left of the first, and has to survive
  // the round trip.
  places.remember("main", at(-40, 30, 1000, 700));
  places.remember("rd-a", sized(900, 600, true));
  places.remember("dashboard", sized(800, 500));
  const WindowPlaces read = WindowPlaces::parse(places.serialize());
  EXPECT_EQ(read.size(), 3U);
  for (const char* label : {"main", "rd-a", "dashboard"})
    EXPECT_EQ(read.place_for(label), places.place_for(label)) << label;
  // Comparing the texts also covers the order of the entries, which the lookups by label cannot
  // show.
  EXPECT_EQ(read.serialize(), places.serialize());
}

TEST(WindowPlaces, ANewSessionTakesTheSizeOfTheSessionLeftLast) {
  WindowPlaces places;
  // With nothing remembered there is no session to copy from, so even an "rd-" label gets no
  // place.
  EXPECT_EQ(places.place_for("rd-new"), std::nullopt);
  places.remember("rd-a", at(100, 50, 900, 600));
  places.remember("rd-b", sized(1000, 700, true));
  // `main` is remembered last on purpose: the most recent entry overall must not win over the most
  // recent "rd-" entry.
  places.remember("main", sized(1200, 800));
  // Its own place first; a new session gets the size and state of rd-b,
  // not main's; other new labels get their defaults.
  EXPECT_EQ(places.place_for("rd-a"), at(100, 50, 900, 600));
  EXPECT_EQ(places.place_for("rd-new"), sized(1000, 700, true));
  EXPECT_EQ(places.place_for("dashboard"), std::nullopt);
  // Another session's position is not taken along.
  places.remember("rd-a", at(100, 50, 900, 600));
  // Remembering `rd-a` again made it the latest session, so its 900 by 600 replaces the maximized
  // 1000 by 700 of `rd-b`.
  EXPECT_EQ(places.place_for("rd-new"), sized(900, 600));
}

TEST(WindowPlaces, PlacesLeftBeforeTheFileWasReadWinOverIt) {
  // The file says where rd-a, rd-b and main were; this run closed main and
  // rd-c before the file was read.
  WindowPlaces read;
  read.remember("main", sized(700, 500));
  read.remember("rd-b", sized(1000, 700));
  read.remember("rd-a", sized(900, 600));
  WindowPlaces meanwhile;
  meanwhile.remember("main", sized(1200, 800));
  meanwhile.remember("rd-c", sized(1100, 650));
  read.remember_all(meanwhile);
  EXPECT_EQ(read.size(), 4U);
  EXPECT_EQ(read.place_for("main"), sized(1200, 800));
  EXPECT_EQ(read.place_for("rd-a"), sized(900, 600));
  // The most recent session is still the one left last: rd-c.
  EXPECT_EQ(read.place_for("rd-new"), sized(1100, 650));
}

TEST(WindowPlaces, FitToScreen) {
  // The two monitors stand side by side and meet at x 1920; the first in the list is the one that
  // lost windows move to.
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    WindowPlace saved;
    std::vector<ScreenRect> monitors;
    WindowPlace fitted;
  };
  // Centring 800 by 600 on 1920 by 1080 gives x (1920 - 800) / 2 = 560 and y (1080 - 600) / 2 =
  // 240. The sliver row leaves 20 by 20 visible, too little to count as reachable. On the 320 by
  // 200 monitor the minimum of 400 by 300 wins over the monitor's size, and the position becomes
  // 0, 0 and not the negative one that centring would give.
  const std::vector<Case> cases = {
      {"on the first monitor", at(100, 100, 800, 600), two, at(100, 100, 800, 600)},
      {"on the second monitor", at(2000, 100, 800, 600), two, at(2000, 100, 800, 600)},
      {"partly off, still reachable", at(1800, 900, 800, 600), two, at(1800, 900, 800, 600)},
      // Its monitor is gone: centred on the first.
      {"off every monitor", at(4000, 100, 800, 600), two, at(560, 240, 800, 600)},
      {"above the screen", at(100, -500, 800, 600), two, at(560, 240, 800, 600)},
      {"a sliver left", at(1900, 1060, 800, 600), {{0, 0, 1920, 1080}}, at(560, 240, 800, 600)},
      {"larger than the monitor it moves to", at(-5000, 0, 3000, 2000), {{0, 0, 1920, 1080}},
       at(0, 0, 1920, 1080)},
      {"no position stays without", sized(800, 600), two, sized(800, 600)},
      {"no monitors known", at(100, 100, 800, 600), {}, sized(800, 600)},
      // Below the window's minimum: the minimum.
      {"smaller than the minimum", sized(100, 50), two, sized(400, 300)},
      {"moved and kept at least the minimum", at(9000, 9000, 800, 600), {{0, 0, 320, 200}}, at(0, 0, 400, 300)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::fit_to_screen(c.saved, 400, 300, c.monitors), c.fitted) << c.what;
}

// Texts made in one order may reach the writer in another (workers, then
// the application's end): the newest text written stays.
TEST(WindowPlacesFile, AnOlderTextNeverReplacesANewerOne) {
  // Declared before the writer, whose callback holds a reference to it.
  std::vector<std::string> written;
  shell::PlacesWriter writer([&](const std::string& text) { written.push_back(text); });
  // The numbers are taken in the order the texts are made, and this order, not that of the writes,
  // decides which text is newer.
  const auto first = writer.next();
  const auto second = writer.next();
  const auto third = writer.next();
  writer.write(second, "second");
  // Arrives after a newer text and is dropped without reaching the callback.
  writer.write(first, "first");
  // The same number again is dropped too: a text has to be strictly newer than the last one
  // written.
  writer.write(second, "second again");
  writer.write(third, "third");
  EXPECT_EQ(written, (std::vector<std::string>{"second", "third"}));
}

}  // namespace
