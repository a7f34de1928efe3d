// Artboards in the interface: the pasteboard's rectangles (none, a half, a gap and the parts
// under a shorter board, clipped boards, a mirrored view), the Properties rows' values and the
// "layer.artboard.set" parameters their choices send, and the frames' names.
#include "corvanthel_ui/artboard_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/lib.hpp"
#include "widget_fixture.hpp"

namespace artboard_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace art = corvanthel_ui::artboard_ui;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::ArtboardBackground;
using corvanthel_ui::canvas::ViewXform;

// An artboard is a group layer with its artboard field set. The group has no children, so the
// tests see only the effect of the rectangle, background and preset.
Layer board(std::string name, corvanthel_geom::Rect r, ArtboardBackground bg = {},
            std::string preset = {}) {
  Layer l(std::move(name), corvanthel_doc::LayerContent::group());
  l.content.as_group()->artboard = Artboard{r, bg, std::move(preset)};
  return l;
}

// The boards go in after the layers the document starts with, in the order given, so the last one
// is on top.
Document with_boards(std::uint32_t w, std::uint32_t h, std::vector<Layer> boards) {
  Document d("d", w, h, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8);
  for (Layer& l : boards) d.layers.emplace_back(std::move(l));
  return d;
}

// Document points are screen points: zoom 1, document (100, 100) at the centre of 200 × 200.
ViewXform identity_view(bool flip = false) {
  // At this zoom and centre a document point keeps its coordinates on the screen; with flip set, x
  // becomes 200 - x and y stays.
  return ViewXform::for_canvas({{0, 0}, {200, 200}}, 1.0f, {100, 100}, flip, false);
}

// The result is compared as a list, so the order counts too: strips come from left to right, and
// from top to bottom within one column.
TEST(ArtboardPasteboard, TheStripsOfEveryLayoutWhole) {
  using R = uik::Rect;
  struct Case {
    const char* what;
    std::vector<corvanthel_geom::Rect> boards;
    std::vector<R> want;
  };
  // The left and right edges of the boards cut the canvas into columns. For the gap case these are
  // 0–30, covered, 30–50, free over the full height, and 50–100, free above 10 and below 60. Where
  // two boards overlap, as in 40–60 of the last case, only the space outside both is left.
  const Case cases[] = {
      {"one board covers the canvas", {{0, 0, 100, 80}}, {}},
      {"the left half", {{0, 0, 50, 80}}, {R{{50, 0}, {100, 80}}}},
      {"a gap and a shorter board",
       {{0, 0, 30, 80}, {50, 10, 100, 60}},
       {R{{30, 0}, {50, 80}}, R{{50, 0}, {100, 10}}, R{{50, 60}, {100, 80}}}},
      {"a board past the canvas is clipped", {{-20, -20, 40, 200}}, {R{{40, 0}, {100, 80}}}},
      {"a board wholly outside counts for nothing",
       {{200, 0, 300, 80}},
       {R{{0, 0}, {100, 80}}}},
      {"overlapping boards",
       {{10, 10, 60, 40}, {40, 20, 90, 70}},
       {R{{0, 0}, {10, 80}}, R{{10, 0}, {40, 10}}, R{{10, 40}, {40, 80}}, R{{40, 0}, {60, 10}},
        R{{40, 70}, {60, 80}}, R{{60, 0}, {90, 20}}, R{{60, 70}, {90, 80}}, R{{90, 0}, {100, 80}}}},
  };
  for (const Case& c : cases) {
    std::vector<Layer> layers;
    for (const auto& r : c.boards) layers.push_back(board("B", r));
    const Document d = with_boards(100, 80, std::move(layers));
    // The view maps points to themselves, so the rectangles can be written in document
    // coordinates.
    const auto got = art::pasteboard_rects(identity_view(), d);
    EXPECT_EQ(got, c.want) << c.what;
    // The parts and the boards cover the canvas once: the areas add up.
    double area = 0;
    for (const R& r : got) area += double(r.width()) * double(r.height());
    double boards = 0;
    // One cell per canvas pixel, so pixels under two boards count once and parts outside the
    // canvas do not count. The left half gives 4000 cells and a strip of 4000, together 100 × 80.
    std::vector<std::vector<bool>> cells(100, std::vector<bool>(80, false));
    for (const auto& r : c.boards)
      for (int x = std::max(r.x0, 0); x < std::min(r.x1, 100); ++x)
        for (int y = std::max(r.y0, 0); y < std::min(r.y1, 80); ++y) cells[x][y] = true;
    for (const auto& col : cells) boards += double(std::ranges::count(col, true));
    EXPECT_EQ(area + boards, 100.0 * 80.0) << c.what;
  }
  // Mirrored: the right half's strip becomes the left half of the screen.
  const Document half = with_boards(100, 80, [] {
    std::vector<Layer> l;
    l.push_back(board("B", {0, 0, 50, 80}));
    return l;
  }());
  // The free strip from 50 to 100 is mirrored to 200 - 100 and 200 - 50, that is from 100 to 150.
  EXPECT_EQ(art::pasteboard_rects(identity_view(true), half),
            (std::vector<R>{R{{100, 0}, {150, 80}}}));
}

// The section's rows drawn alone for one artboard layer; what they left pending.
struct ArtboardRows {
  widget_fixture::Backend b{corvanthel_ui::ThemeKind::Ondrel};
  Layer layer;
  // The last parameters a row asked to send; it stays null while no choice has sent anything.
  json::Value pending;
  explicit ArtboardRows(Layer l) : layer(std::move(l)) {}
  // The closure keeps a pointer to this object, so it must not outlive it.
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{0, 0}, {320, 400}}, [this](uik::Ui& ui) {
      // Fresh in each frame. Only a value that was set is kept, so the quiet frames after a click
      // do not wipe out the choice.
      json::Value p;
      art::rows(ui, layer, p);
      if (!p.is_null()) pending = p;
    });
  }
  std::vector<std::string> texts() {
    b.frame(draw());
    std::vector<std::string> out;
    for (const auto& [t, pos] : widget_fixture::texts(b.last_output())) out.push_back(t);
    return out;
  }
  // Draws a frame first, so the position is current, and returns the first text that matches
  // exactly or nothing.
  std::optional<uik::Vec2> text_at(std::string_view text) {
    b.frame(draw());
    for (const auto& [t, pos] : widget_fixture::texts(b.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  void click(std::string_view text) {
    const auto at = text_at(text);
    // A failure here leaves only this method; the calling test goes on and fails at its own check.
    ASSERT_TRUE(at) << text;
    // Moves the clock on, so that two clicks in a row are a second apart.
    b.advance_time(1.0);
    // The offset moves the click from the text's position onto its letters. The frame after it
    // lets the change show, such as an opened list.
    b.click(*at + uik::Vec2{3.0f, 5.0f}, draw());
    b.frame(draw());
  }
};

TEST(ArtboardRows, ValuesShownAndWhatTheChoicesSend) {
  // The size shown is derived from the edges: 1180 - 100 is 1080 and 1870 - (-50) is 1920. The
  // board's negative top must appear as it is.
  ArtboardRows r(board("Phone", {100, -50, 1180, 1870}, {}, "iPhone 14"));
  const std::uint64_t id = r.layer.id.value;
  const auto texts = r.texts();
  for (const char* want : {"Size", "iPhone 14", "W", "1080", "H", "1920", "X", "100", "Y", "-50",
                           "Artboard Background Color", "White"})
    EXPECT_NE(std::ranges::find(texts, want), texts.end()) << want;
  struct Case {
    const char* open;  // the drop-down's shown value
    const char* pick;
    json::Value want;  // null: nothing sent
  };
  // Choosing Custom sends nothing, since it names no size to apply. The rows only report a choice
  // and leave the layer alone, so the same shown value can be opened again in the next case.
  const Case cases[] = {
      {"iPhone 14", "A4", json::Object{{"layer", id}, {"preset", "A4"}}},
      {"iPhone 14", "Custom", json::Value()},
      {"White", "Black", json::Object{{"layer", id}, {"background", "black"}}},
      {"White", "Other…", json::Object{{"layer", id}, {"background", "custom"}}},
  };
  for (const Case& c : cases) {
    // Cleared before each choice, so that a choice which sends nothing is not credited with the
    // previous one's parameters.
    r.pending = json::Value();
    r.click(c.open);
    r.click(c.pick);
    EXPECT_EQ(r.pending, c.want) << c.pick;
  }
  // Two boards never share an identifier or key: both carry the layer id.
  ArtboardRows other(board("Other", {0, 0, 10, 10}));
  EXPECT_NE(other.layer.id, r.layer.id);
}

// Two boards that differ in background are compared: the custom one shows "Other…" in its row and
// needs more shapes, which is the extra button.
TEST(ArtboardRows, ACustomBackgroundShowsItsColourButtonOnly) {
  ArtboardBackground custom;
  custom.kind = ArtboardBackground::Custom{
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 1.0f}};
  ArtboardRows with(board("C", {0, 0, 10, 10}, custom));
  ArtboardRows without(board("W", {0, 0, 10, 10}));
  const auto shapes = [](ArtboardRows& r) {
    r.b.frame(r.draw());
    return r.b.last_output().shapes.size();
  };
  EXPECT_TRUE(with.text_at("Other…"));
  EXPECT_GT(shapes(with), shapes(without));
}

TEST(ArtboardFrames, NamesSitAboveTheirBoards) {
  app_fixture::Harness h;
  std::vector<Layer> boards;
  boards.push_back(board("Left", {0, 20, 40, 60}));
  boards.push_back(board("Right", {60, 30, 100, 60}));
  h.app.engine.add_document(with_boards(100, 80, std::move(boards)), std::nullopt);
  // The document was given to the engine directly, so the interface's views have to be brought
  // into line before drawing.
  h.app.sync_views();
  h.backend.frame([&](uik::Context& ctx) {
    const uik::Painter painter(ctx, uik::LayerId::background(), ctx.screen_rect());
    art::draw_frames(h.app, ctx, painter, identity_view());
  });
  const auto texts = widget_fixture::texts(h.backend.last_output());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].first, "Left");
  EXPECT_EQ(texts[1].first, "Right");
  // Each name starts at the left edge of its own board, which is 0 and 60 on the screen under this
  // view.
  EXPECT_FLOAT_EQ(texts[0].second.x, 0.0f);
  EXPECT_FLOAT_EQ(texts[1].second.x, 60.0f);
  // The text must start more than 4 points above the board's top edge, so above 16 for the left
  // board and above 26 for the right one.
  EXPECT_LT(texts[0].second.y, 20.0f - 4.0f);
  EXPECT_LT(texts[1].second.y, 30.0f - 4.0f);
}

}  // namespace
}  // namespace artboard_ui_test
