#include "corvanthel_ui/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/tool.hpp"
#include "widget_fixture.hpp"

namespace palette_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace uik = corvanthel_uikit;
using palette::fuzzy_score;
using palette::PaletteEntry;

TEST(FuzzyScore, EdgeCases) {
  struct Row {
    std::string_view query;
    std::string_view text;
    std::optional<std::int32_t> score;
  };
  const Row rows[] = {
      {"", "anything at all, however long it is", 0},
      {"ab", "ab", 14},             // 1 + 5 at the start, then 8 for the neighbour
      {"ab", "a b", 12},            // 6, then 1 + 5 after the space
      {"x", "abc", std::nullopt},
      {"a", "abcdefghijklmnop", 4},  // 16 characters lose 2
      {"a", "abcdefghijklmno", 5},   // 15 lose 1
      {"AB", "ab", 14},
      {"ab", "AB", 14},
      {"ba", "ab", std::nullopt},  // order counts
      {"a b", "a b", 27},          // the space is matched like any character
      {"a b", "ab", std::nullopt},
      {"b", "a\tb", 1},  // only U+0020 counts as a space
      {"ac", "abac", 7},  // greedy: the first "a" is taken, never a better one later
      {"i\u0307", "\u0130x", 14},  // full lower-casing: one character becomes two
      {"\u00e9t\u00e9", "\u00c9T\u00c9", 22},
      {"--", "---", 14},
  };
  for (const Row& row : rows)
    EXPECT_EQ(fuzzy_score(row.query, row.text), row.score)
        << "'" << row.query << "' in '" << row.text << "'";
}

const PaletteEntry* find_entry(const std::vector<PaletteEntry>& list, std::string_view id) {
  const auto it = std::ranges::find(list, id, &PaletteEntry::id);
  return it == list.end() ? nullptr : &*it;
}

TEST(PaletteEntries, RankingLabelsAndDetails) {
  Harness h;
  // The empty query lists the twelve tools whose labels sort first, each at score 2.
  const auto all = palette::entries(h.app, "");
  ASSERT_EQ(all.size(), 12u);
  std::vector<std::string> tool_labels;
  for (const Tool t : all_tools()) tool_labels.emplace_back(label(t));
  std::ranges::sort(tool_labels);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].score, 2);
    EXPECT_TRUE(all[i].id.starts_with("tool:")) << all[i].id;
    EXPECT_EQ(all[i].label, tool_labels[i]);
    EXPECT_TRUE(all[i].enabled);
  }
  // Upper and lower case find the same rows.
  EXPECT_EQ(palette::entries(h.app, "GAUSSIAN"), palette::entries(h.app, "gaussian"));
  // "Open…" shows as Open with its path and its shortcut.
  const auto open = palette::entries(h.app, "open");
  const PaletteEntry* file_open = find_entry(open, "file.open");
  ASSERT_NE(file_open, nullptr);
  EXPECT_EQ(file_open->label, "Open");
  EXPECT_EQ(file_open->detail, std::optional<std::string>("File   Ctrl+O"));
  EXPECT_TRUE(file_open->enabled);
  // A tool row: its identifier, its detail with the key letter, two points more.
  const auto clone = palette::entries(h.app, "clone stamp");
  const PaletteEntry* stamp = find_entry(clone, "tool:CloneStamp");
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->label, "Clone Stamp Tool");
  EXPECT_EQ(stamp->detail, std::optional<std::string>("Tool   S"));
  EXPECT_EQ(stamp->score,
            *fuzzy_score("clone stamp", "Clone Stamp Tool Clone Stamp Tool") + 2);
  // Separators take part: dim, unrunnable, shown as "---".
  const auto dashes = palette::entries(h.app, "---");
  ASSERT_FALSE(dashes.empty());
  EXPECT_EQ(dashes[0].id, "---");
  EXPECT_EQ(dashes[0].label, "---");
  EXPECT_FALSE(dashes[0].enabled);
  // No match, and the list sorted by score then label.
  EXPECT_TRUE(palette::entries(h.app, "zzzzqqqq").empty());
  const auto some = palette::entries(h.app, "la");
  ASSERT_EQ(some.size(), 12u);
  EXPECT_TRUE(std::ranges::is_sorted(some, [](const PaletteEntry& a, const PaletteEntry& b) {
    return a.score != b.score ? a.score > b.score : a.label < b.label;
  }));
}

// The palette on the null backend: the query typed, the arrows, Enter, Escape and the backdrop.
struct PaletteHarness {
  Harness h;
  void frame() { h.frame(); }
  // Opens the palette and lets its search field take the keyboard.
  void open() {
    h.app.ui_state.palette_open = true;
    for (int i = 0; i < 3; ++i) frame();
  }
  void type(std::string text) {
    h.backend.text(std::move(text));
    frame();
    frame();
  }
  void key(uik::Key k) {
    h.backend.key(k);
    frame();
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& [text, pos] : widget_fixture::texts(h.backend.last_output()))
      out.push_back(text);
    return out;
  }
  bool shows(std::string_view text) {
    const auto all = shown();
    return std::ranges::find(all, text) != all.end();
  }
};

TEST(PaletteKeys, TypeMoveRunAndClose) {
  PaletteHarness p;
  p.open();
  EXPECT_FALSE(p.shows("No matching commands"));
  p.type("clone stamp");
  const auto list = palette::entries(p.h.app, "clone stamp");
  ASSERT_GE(list.size(), 3u);
  EXPECT_TRUE(p.shows(list[0].label));
  // Up on the first row keeps it; Down moves; the index outlives a change of query.
  p.key(uik::Key::ArrowUp);
  p.key(uik::Key::ArrowDown);
  p.key(uik::Key::ArrowDown);
  for (int i = 0; i < 20; ++i) p.key(uik::Key::ArrowDown);  // stops on the last row
  p.key(uik::Key::ArrowUp);
  // Enter on the row before the last runs it only when it is enabled.
  const PaletteEntry chosen = list[list.size() - 2];
  const Tool before = p.h.app.ui_state.tool;
  p.key(uik::Key::Enter);
  EXPECT_EQ(p.h.app.ui_state.palette_open, !chosen.enabled) << chosen.id;
  if (chosen.id.starts_with("tool:"))
    EXPECT_EQ(std::string("tool:") + std::string(name(p.h.app.ui_state.tool)), chosen.id);
  else
    EXPECT_EQ(p.h.app.ui_state.tool, before);
  // Escape closes and keeps the query: reopened, the palette shows the same rows.
  p.open();
  p.type("q");
  p.key(uik::Key::Escape);
  EXPECT_FALSE(p.h.app.ui_state.palette_open);
  p.open();
  const auto kept = palette::entries(p.h.app, chosen.enabled ? "q" : "clone stampq");
  EXPECT_TRUE(kept.empty() ? p.shows("No matching commands") : p.shows(kept[0].label));
  p.type("qqqqzz");
  EXPECT_TRUE(p.shows("No matching commands"));
  p.key(uik::Key::Enter);  // nothing to run: stays open
  EXPECT_TRUE(p.h.app.ui_state.palette_open);
  // A click on the backdrop closes.
  p.h.backend.click({5.0f, 590.0f}, [&](uik::Context& c) {
    p.h.app.logic(c);
    p.h.app.ui(c);
  });
  EXPECT_FALSE(p.h.app.ui_state.palette_open);
}

TEST(PaletteKeys, ChoosingSearchOpensItAgainEmptyAndToolsSwitchDirectly) {
  PaletteHarness p;
  p.open();
  p.type("search\u2026");
  const auto list = palette::entries(p.h.app, "search\u2026");
  ASSERT_FALSE(list.empty());
  ASSERT_EQ(list[0].id, "edit.search");
  p.key(uik::Key::Enter);
  EXPECT_TRUE(p.h.app.ui_state.palette_open);
  p.frame();
  EXPECT_TRUE(p.shows(palette::entries(p.h.app, "")[0].label));
  // A tool row makes its tool current and sends nothing.
  p.frame();
  p.type("zoom tool");
  const auto zoom = palette::entries(p.h.app, "zoom tool");
  ASSERT_FALSE(zoom.empty());
  ASSERT_EQ(zoom[0].id, "tool:Zoom");
  std::vector<std::string> sent;
  p.h.app.command_hook = [&](std::string_view id, const auto&) { sent.emplace_back(id); };
  p.key(uik::Key::Enter);
  EXPECT_EQ(p.h.app.ui_state.tool, Tool::Zoom);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(p.h.app.ui_state.palette_open);
}

}  // namespace
}  // namespace palette_test
