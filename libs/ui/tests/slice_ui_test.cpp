// The Slice and Slice Select tools: the gesture table whole (drawn rectangles, clicks, moves by
// whole pixels, a locked session), the hit test's ranking, Promote of an automatic slice by
// number and then by id, the Divide and Slice Options forms' first values, and the numbered
// overlay with its label rules, colour preference and mirrored view.
#include "corvanthel_ui/slice_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/tool.hpp"
#include "widget_fixture.hpp"

namespace slice_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace slice_ui = corvanthel_ui::slice_ui;
using corvanthel_doc::Document;
using corvanthel_doc::slices::Slice;
using corvanthel_doc::slices::SliceOrigin;
using corvanthel_ui::Tool;
using corvanthel_ui::canvas::Phase;
using corvanthel_ui::canvas::ToolEvent;
using Cmd = std::pair<std::string, json::Value>;

// The four numbers are edges (x0, y0, x1, y1), not a width and height. Fields not set here keep
// their defaults, so the image kind that the Slice Options test expects for slice 2 comes from a
// default-built Slice.
Slice stored(std::uint32_t id, corvanthel_geom::Rect r, SliceOrigin origin = SliceOrigin::user) {
  Slice s;
  s.id = id;
  s.rect = r;
  s.origin = origin;
  return s;
}

// An 80 × 60 document with user slices 1 (10..30 × 10..30) and 2 (20..40 × 20..40, later in
// the list, so it wins where they overlap); the rest is automatic.
Document slice_doc() {
  Document d = Document::with_background(
      "web", 80, 60, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // Append order matters as much as the rectangles. At (25, 25) both slices contain the point, and
  // the hit test and the move test both expect slice 2, the later entry.
  d.slices.list.push_back(stored(1, {10, 10, 30, 30}));
  d.slices.list.push_back(stored(2, {20, 20, 40, 40}));
  return d;
}

// Session with one open document and a log of the commands that ran. The tests check the log for
// what was sent and the document for its effect, as when a drawn slice is looked up at the end of
// the stored list.
struct Slices {
  app_fixture::Harness h;
  std::vector<Cmd> ran;
  explicit Slices(Document doc = slice_doc()) {
    h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    // The hook captures this, so a fixture must stay where it was built; copying or moving it
    // would leave the hook writing to the old object. It is installed after the document is added,
    // which keeps the setup out of the log.
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
  }
  slice_ui::SliceToolState& state() { return slice_ui::slice_tool(h.app); }
  // Looks up the active document on each call, so a read after a command sees the current state.
  // There is no check for a missing document, so tests without one use a bare Harness instead.
  const Document& doc() { return *h.app.engine.active_doc()->doc; }
  // Also asserts that the slice tool consumes the event, which therefore holds for every gesture
  // in the table, including locked sessions and presses off the canvas.
  void event(Phase phase, double x, double y) {
    EXPECT_TRUE(slice_ui::pointer(h.app, ToolEvent{phase, 1.0f, x, y}));
  }
  // The halfway drag shows that a move is measured from the press and not summed from rounded
  // steps. From x 12 to 15.4 the total 3.4 rounds to 3, while two steps of 1.7 would round to 2
  // each and give 4.
  void gesture(std::array<double, 2> from, std::array<double, 2> to) {
    event(Phase::Pressed, from[0], from[1]);
    event(Phase::Dragged, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
    event(Phase::Dragged, to[0], to[1]);
    event(Phase::Released, to[0], to[1]);
  }
  // Turns a lasting id into the number shown to the user, which is what the selection holds.
  // Numbers come from resolving the whole document, automatic slices included, so call this after
  // the change being tested. Automatic slices have no id and never match; an unknown id gives
  // nothing.
  std::optional<std::uint64_t> number_of(std::uint32_t id) {
    for (const auto& s : corvanthel_doc::slices::resolve(doc()))
      if (s.id == id) return s.number;
    return std::nullopt;
  }
  // Gives the number of the first automatic slice in resolved order, or nothing if stored slices
  // cover the whole canvas.
  std::optional<std::uint64_t> auto_number() {
    for (const auto& s : corvanthel_doc::slices::resolve(doc()))
      if (s.origin == SliceOrigin::auto_) return s.number;
    return std::nullopt;
  }
};

// Commands carry x, y, width and height, unlike the edges that stored takes: slice 1 with edges
// 10, 10, 30, 30 is written here as 10, 10, 20, 20.
json::Value rect_json(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return json::Array{x, y, w, h};
}

TEST(SliceGestures, TheWholeTable) {
  struct Case {
    const char* what;
    Tool tool;
    bool locked;
    std::array<double, 2> from, to;
    // Empty means that no command at all may be sent, not just that its content is left unchecked.
    std::optional<Cmd> sent;
    // The selection afterwards: a stored slice's id, the automatic slice at the release, none,
    // or the new slice (0).
    enum { None, StoredId, AutoAtRelease, Made, Unchanged } selects;
    // Read only when selects is StoredId; the other outcomes find their slice without it.
    std::uint32_t id = 0;
  };
  // Drawn rectangles grow outwards to whole pixels: x from 10.4 to 20.2 becomes 10 to 21, width
  // 11. The click rule applies after that growth, so 12.2 to 13.8 becomes 12 to 14, and 2 by 2
  // counts as a click while 3 by 1 is drawn. A click selects at its release: the zero-width row
  // starts over an automatic slice at (25, 5) and ends in slice 2 at (25, 35).
  const Case cases[] = {
      {"a drawn rectangle", Tool::Slice, false, {10.4, 10.6}, {20.2, 30.0},
       Cmd{"slice.new", json::Object{{"rect", rect_json(10, 10, 11, 20)}}}, Case::Made},
      {"drawn backwards", Tool::Slice, false, {60.5, 50.5}, {45.0, 41.2},
       Cmd{"slice.new", json::Object{{"rect", rect_json(45, 41, 16, 10)}}}, Case::Made},
      {"2 by 2 is a click on a user slice", Tool::Slice, false, {12.2, 12.2}, {13.8, 13.8},
       std::nullopt, Case::StoredId, 1},
      {"2 by 2 is a click on an automatic slice", Tool::Slice, false, {60.5, 50.5}, {61.5, 51.5},
       std::nullopt, Case::AutoAtRelease},
      {"zero width is a click", Tool::Slice, false, {25.0, 5.0}, {25.0, 35.0}, std::nullopt,
       Case::StoredId, 2},
      {"3 by 1 is drawn", Tool::Slice, false, {50.0, 5.0}, {53.0, 6.0},
       Cmd{"slice.new", json::Object{{"rect", rect_json(50, 5, 3, 1)}}}, Case::Made},
      {"locked draws nothing", Tool::Slice, true, {10.4, 10.6}, {20.2, 30.0}, std::nullopt,
       Case::Unchanged},
      {"a move by whole pixels, halves away from zero", Tool::SliceSelect, false, {12.0, 12.0}, {15.4, 9.5},
       Cmd{"slice.set", json::Object{{"slice", 1u}, {"rect", rect_json(13, 7, 20, 20)}}},
       Case::StoredId, 1},
      {"the overlap moves the later slice", Tool::SliceSelect, false, {25.0, 25.0}, {26.6, 25.0},
       Cmd{"slice.set", json::Object{{"slice", 2u}, {"rect", rect_json(22, 20, 20, 20)}}},
       Case::StoredId, 2},
      {"under half a pixel sends nothing", Tool::SliceSelect, false, {12.0, 12.0}, {12.4, 11.6},
       std::nullopt, Case::StoredId, 1},
      {"an automatic slice is only selected", Tool::SliceSelect, false, {60.5, 50.5},
       {70.0, 55.0}, std::nullopt, Case::AutoAtRelease},
      {"a press off the canvas selects nothing", Tool::SliceSelect, false, {-5.0, -5.0},
       {10.0, 10.0}, std::nullopt, Case::None},
      {"locked selects and moves nothing", Tool::SliceSelect, true, {12.0, 12.0}, {18.0, 18.0},
       std::nullopt, Case::StoredId, 1},
  };
  for (const Case& c : cases) {
    // A fresh session for each row, since a drawn or moved slice would change the numbers and hits
    // of the rows after it.
    Slices s;
    s.h.app.ui_state.tool = c.tool;
    s.h.app.engine.slices_locked = c.locked;
    // A number this small document does not reach. It tells a selection left alone (still 99) from
    // one that was cleared or set by the gesture.
    s.state().selected = 99;
    // For moves, the offset is rounded and the size kept: y from 12 to 9.5 is -2.5, which rounds
    // away from zero to -3, so the top edge goes from 10 to 7. In the locked Slice Select row the
    // press still selects slice 1; only the move command is held back.
    s.gesture(c.from, c.to);
    if (c.sent) {
      // Must stop the test here, because the next line indexes the log.
      ASSERT_EQ(s.ran.size(), 1u) << c.what;
      EXPECT_EQ(s.ran[0], *c.sent) << c.what;
    } else {
      EXPECT_TRUE(s.ran.empty()) << c.what;
    }
    // Holds for every row: no gesture, whether sent, refused or treated as a click, may leave a
    // drag pending after the release.
    EXPECT_EQ(s.state().drag, slice_ui::SliceDragKind::Idle) << c.what;
    // Stays empty for Case::None, which then demands a cleared selection. The numbers below are
    // looked up after the gesture because a new or moved slice can renumber the others.
    std::optional<std::uint64_t> want;
    switch (c.selects) {
      case Case::None: break;
      case Case::StoredId: want = s.number_of(c.id); break;
      // Dereferenced without a check, so a row with this outcome must release inside the canvas,
      // as (61.5, 51.5) and (70, 55) do.
      case Case::AutoAtRelease: want = slice_ui::slice_at(s.doc(), c.to[0], c.to[1])->number; break;
      // A new slice is appended to the stored list, so the last entry is the one just drawn.
      case Case::Made: want = s.number_of(s.doc().slices.list.back().id); break;
      case Case::Unchanged: want = 99; break;
    }
    // Guards the table itself: if the press point fell in a stored slice, the row would pass
    // without testing an automatic one.
    if (c.selects == Case::AutoAtRelease) {
      const auto hit = slice_ui::slice_at(s.doc(), c.from[0], c.from[1]);
      ASSERT_TRUE(hit) << c.what;
      EXPECT_EQ(hit->origin, SliceOrigin::auto_) << c.what;
    }
    EXPECT_EQ(s.state().selected, want) << c.what;
  }
}

// Without a document the Slice tool still consumes the press but starts no drag. Only the press
// with the Brush returns false and is left for other handlers.
TEST(SliceGestures, OtherToolsAndNoDocumentAreNotConsumed) {
  app_fixture::Harness h;
  h.app.ui_state.tool = Tool::Slice;
  EXPECT_TRUE(slice_ui::pointer(h.app, ToolEvent{Phase::Pressed, 1.0f, 5, 5}));
  EXPECT_EQ(slice_ui::slice_tool(h.app).drag, slice_ui::SliceDragKind::Idle);
  h.app.ui_state.tool = Tool::Brush;
  EXPECT_FALSE(slice_ui::pointer(h.app, ToolEvent{Phase::Pressed, 1.0f, 5, 5}));
}

TEST(SliceHitTest, RanksByTheStoredListAndAutomaticSlicesNeverWin) {
  Document d = slice_doc();
  // A layer-based slice over the first user slice, later in the list: it wins there.
  d.slices.list.push_back(stored(3, {10, 10, 15, 15}, SliceOrigin::layer));
  struct Case {
    double x, y;
    std::optional<std::uint32_t> id;  // none: automatic
  };
  // Edges are half-open: 14.99 is still inside the slice that ends at 15, while 15.0 falls through
  // to slice 1 beneath it. At (29.5, 21) slices 1 and 2 overlap and the later one wins. A point in
  // neither gives an automatic slice, which has no id.
  const Case cases[] = {
      {10.0, 10.0, 3}, {14.99, 14.99, 3}, {15.0, 15.0, 1}, {29.5, 21.0, 2},
      {39.99, 39.99, 2}, {40.0, 40.0, std::nullopt}, {9.99, 10.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hit = slice_ui::slice_at(d, c.x, c.y);
    ASSERT_TRUE(hit) << c.x << "," << c.y;
    EXPECT_EQ(hit->id, c.id) << c.x << "," << c.y;
  }
  // The canvas is half-open too: x = 80 on an 80-pixel-wide document is outside and hits nothing,
  // not even an automatic slice.
  EXPECT_FALSE(slice_ui::slice_at(d, 80.0, 10.0));
  EXPECT_FALSE(slice_ui::slice_at(d, -0.5, 10.0));
}

// The options bar drawn over the application's session in a region of its own.
struct SliceBar : Slices {
  // The tool is read when the frame runs, not when the closure is made, so a test can switch tools
  // and simply draw again.
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{0, 0}, {780, 30}}, [this](uik::Ui& ui) {
      ui.horizontal([&](uik::Ui& row) {
        (void)slice_ui::options_bar(h.app, row, h.app.ui_state.tool);
      });
    });
  }
  // Runs a whole frame before searching, so the answer reflects the current state. The text must
  // match exactly, and the first match is returned.
  std::optional<uik::Vec2> text_at(std::string_view text) {
    h.backend.frame(draw());
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  // The small offset moves the pointer from the text's corner onto its letters. A missing label
  // fails the test, but the assertion only returns from this helper, so the caller carries on.
  void click(std::string_view text) {
    const auto at = text_at(text);
    ASSERT_TRUE(at) << text;
    h.backend.click({at->x + 3.0f, at->y + 5.0f}, draw());
  }
};

TEST(SliceBar, PromoteAnAutomaticSliceByNumberThenById) {
  SliceBar b;
  b.h.app.ui_state.tool = Tool::SliceSelect;
  const auto automatic = b.auto_number();
  ASSERT_TRUE(automatic);
  b.state().selected = automatic;
  // Delete is inert for a slice without an id.
  b.click("Delete");
  EXPECT_TRUE(b.ran.empty());
  // One click sends two commands. An automatic slice has no id, so the first names it by number;
  // that stores it, and the second names the stored slice by its new id.
  b.click("Promote");
  ASSERT_EQ(b.ran.size(), 2u);
  EXPECT_EQ(b.ran[0], (Cmd{"slice.promote", json::Object{{"number", *automatic}}}));
  ASSERT_EQ(b.ran[1].first, "slice.promote");
  const std::uint32_t made = b.doc().slices.list.back().id;
  EXPECT_EQ(b.ran[1].second, (json::Value(json::Object{{"slice", std::uint64_t(made)}})));
  EXPECT_EQ(b.doc().slices.list.back().origin, SliceOrigin::user);
  // The promoted slice has an id: Delete sends it and clears the selection.
  b.state().selected = b.number_of(made);
  b.ran.clear();
  b.click("Delete");
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.ran[0], (Cmd{"slice.delete", json::Object{{"slice", std::uint64_t(made)}}}));
  EXPECT_FALSE(b.state().selected);
}

TEST(SliceBar, TheDivideAndOptionsFormsStartFromTheSelectedSlice) {
  SliceBar b;
  b.h.app.ui_state.tool = Tool::SliceSelect;
  b.state().selected = b.number_of(2);
  const std::uint64_t n = *b.state().selected;
  b.click("Divide…");
  ASSERT_EQ(b.h.app.ui_state.dialogs.size(), 1u);
  // Compares the whole form, so an added or dropped field fails here. The Slice Options form below
  // is checked key by key instead.
  EXPECT_EQ(json::Value(b.h.app.ui_state.dialogs[0].fields),
            json::Value(json::Object{{"__command", "slice.divide"},
                                     {"__label", "Divide Slice"},
                                     {"__form", true},
                                     {"__choices", json::Object{}},
                                     {"number", n},
                                     {"horizontal", 2},
                                     {"vertical", 1}}));
  b.click("Slice Options…");
  // The Divide form is still open beneath, so Slice Options is the second entry.
  ASSERT_EQ(b.h.app.ui_state.dialogs.size(), 2u);
  const json::Value fields(b.h.app.ui_state.dialogs[1].fields);
  // A marker replaces an absent key, so a field that is missing cannot pass for one that is
  // present but blank.
  const auto f = [&](const char* key) {
    const json::Value* v = fields.find(key);
    return v != nullptr ? *v : json::Value("<missing>");
  };
  EXPECT_EQ(f("__command"), json::Value("slice.set"));
  EXPECT_EQ(f("__label"), json::Value("Slice Options"));
  EXPECT_EQ(f("__choices"),
            json::Value(json::Object{{"kind", json::Array{"image", "noImage"}}}));
  EXPECT_EQ(f("number"), json::Value(n));
  EXPECT_EQ(f("kind"), json::Value("image"));
  EXPECT_EQ(f("url"), json::Value(""));
  EXPECT_EQ(f("background"), json::Value("none"));
  for (const char* key : {"name", "target", "alt", "message", "cellText"})
    EXPECT_NE(f(key), json::Value("<missing>")) << key;
  // The errors of Slice Options, in their order.
  b.state().selected.reset();
  EXPECT_EQ(slice_ui::open_options(b.h.app).error(), "select a slice with the Slice Select tool");
  b.state().selected = 999;
  EXPECT_EQ(slice_ui::open_options(b.h.app).error(), "no such slice");
  // A number is selected in this session without documents, so the error cannot be blamed on a
  // missing selection.
  app_fixture::Harness empty;
  slice_ui::slice_tool(empty.app).selected = 1;
  EXPECT_EQ(slice_ui::open_options(empty.app).error(), "no document");
}

TEST(SliceBar, LockedDisablesEveryChangeAndSaysSo) {
  SliceBar b;
  b.h.app.ui_state.tool = Tool::SliceSelect;
  b.h.app.engine.slices_locked = true;
  b.state().selected = b.number_of(1);
  // The click helper needs to find each label, so this also shows that the locked buttons are
  // still drawn, only inert.
  for (const char* label : {"Promote", "Divide…", "Delete", "Slice Options…"}) b.click(label);
  EXPECT_TRUE(b.ran.empty());
  EXPECT_TRUE(b.h.app.ui_state.dialogs.empty());
  EXPECT_TRUE(b.text_at("Slices are locked (View › Lock Slices)"));
  b.h.app.ui_state.tool = Tool::Slice;
  b.click("Slices From Guides");
  EXPECT_TRUE(b.ran.empty());
  b.h.app.engine.slices_locked = false;
  EXPECT_FALSE(b.text_at("Slices are locked (View › Lock Slices)"));
  // The same click after unlocking proves that the lock stopped it before, not a missed button.
  b.click("Slices From Guides");
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.ran[0].first, "slice.fromGuides");
  b.h.app.ui_state.tool = Tool::Brush;
  EXPECT_FALSE(b.text_at("Slices From Guides"));
}

TEST(SliceOverlay, ColoursAndLabels) {
  struct ColorCase {
    const char* text;
    std::array<std::uint8_t, 3> want;
  };
  // Leading # signs are optional and may repeat, and the hex digits may be in either case. Five or
  // eight digits, or a letter past f, fall back to the default 0x38, 0xb5, 0xff.
  const ColorCase colors[] = {
      {"#ff0080", {255, 0, 128}}, {"##38b5ff", {0x38, 0xb5, 0xff}}, {"00FF00", {0, 255, 0}},
      {"#12345", {0x38, 0xb5, 0xff}}, {"#12345678", {0x38, 0xb5, 0xff}},
      {"#gg0000", {0x38, 0xb5, 0xff}}, {"", {0x38, 0xb5, 0xff}},
  };
  for (const ColorCase& c : colors) EXPECT_EQ(slice_ui::slice_color(c.text), c.want) << c.text;
  corvanthel_doc::slices::ResolvedSlice r;
  const std::pair<std::uint64_t, SliceOrigin> labels[] = {
      {1, SliceOrigin::user}, {12, SliceOrigin::auto_}, {7, SliceOrigin::layer},
      {123, SliceOrigin::layer}};
  // Numbers are padded to at least two digits and never cut: 1 gives 01 and 123 stays 123. Only
  // layer-based slices get the square mark.
  const char* want[] = {"01", "12", "07 \u25aa", "123 \u25aa"};
  for (std::size_t i = 0; i < 4; ++i) {
    r.number = labels[i].first;
    r.origin = labels[i].second;
    EXPECT_EQ(slice_ui::number_label(r), want[i]);
  }
}

// The overlay of the active document drawn at zoom 1 with document point (100, 100) at the
// centre of a 200 × 200 canvas, so that document and screen points coincide (or mirror).
std::vector<std::pair<std::string, uik::Vec2>> overlay_texts(Slices& s, bool flip) {
  const auto xf = corvanthel_ui::canvas::ViewXform::for_canvas({{0, 0}, {200, 200}}, 1.0f,
                                                               {100, 100}, flip, false);
  s.h.backend.frame([&](uik::Context& ctx) {
    const uik::Painter painter(ctx, uik::LayerId::background(), ctx.screen_rect());
    slice_ui::draw_overlay(s.h.app, ctx, painter, xf);
  });
  return widget_fixture::texts(s.h.backend.last_output());
}

TEST(SliceOverlay, NumbersFollowTheSizeRuleTheToolAndTheMirror) {
  Document d = Document::with_background(
      "web", 80, 60, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  d.slices.list.push_back(stored(1, {0, 0, 12, 20}));   // 12 wide: no label
  d.slices.list.push_back(stored(2, {40, 0, 59, 13}));  // 19 × 13: labelled
  Slices s(std::move(d));
  s.h.app.ui_state.tool = Tool::SliceSelect;
  const auto labelled = [&](const auto& texts) {
    std::vector<std::string> out;
    for (const auto& [t, pos] : texts) out.push_back(t);
    return out;
  };
  // At zoom 1 a slice is labelled when wider than 18 and higher than 12 pixels: the automatic
  // ones first, then the 19 × 13 user slice.
  std::vector<std::string> want;
  // The expected automatic labels are worked out from the resolved slices, so the test does not
  // depend on how the free area is split up. The comparisons are strict: exactly 18 wide or 12
  // high gets no label.
  for (const auto& r : corvanthel_doc::slices::resolve(s.doc()))
    if (r.origin == SliceOrigin::auto_ && r.rect.x1 - r.rect.x0 > 18 && r.rect.y1 - r.rect.y0 > 12)
      want.push_back(slice_ui::number_label(r));
  const std::string second = slice_ui::number_label(*slice_ui::slice_at(s.doc(), 45, 5));
  want.push_back(second);
  auto texts = overlay_texts(s, false);
  EXPECT_EQ(labelled(texts), want);
  // The label stands 5 right of and 3 below the slice's top left corner: (40, 0) gives (45, 3).
  EXPECT_EQ(texts.back().second, (uik::Vec2{45.0f, 3.0f}));
  // Hidden automatic slices, then another tool with the extras on: the user slices only.
  s.state().hide_auto = true;
  EXPECT_EQ(labelled(overlay_texts(s, false)), std::vector<std::string>{second});
  s.state().hide_auto = false;
  // The automatic slices are no longer hidden by the flag here; they are absent because the slice
  // tools are not active.
  s.h.app.ui_state.tool = Tool::Brush;
  EXPECT_EQ(labelled(overlay_texts(s, false)), std::vector<std::string>{second});
  s.h.app.ui_state.view_options.show.slices = false;
  EXPECT_TRUE(overlay_texts(s, false).empty());
  // Mirrored: the label sits at the mirrored rectangle's left edge (200 - 59 = 141).
  s.h.app.ui_state.view_options.show.slices = true;
  // The Brush is still active, which is why a single label is expected.
  texts = overlay_texts(s, true);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].second, (uik::Vec2{141.0f + 5.0f, 3.0f}));
  // Without numbers, nothing is written; the slices are resolved once for the snapshot.
  const std::uint64_t resolves = slice_ui::slice_cache(s.h.app).resolves();
  s.h.app.engine.prefs.guides_grid_and_slices.show_slice_numbers = false;
  EXPECT_TRUE(overlay_texts(s, false).empty());
  EXPECT_EQ(slice_ui::slice_cache(s.h.app).resolves(), resolves);
}

}  // namespace
}  // namespace slice_ui_test
