// Live strokes: fed in uneven batches they end with the pixels the stroke command paints with the
// same points and seed, on every target; dropping one leaves the session as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/live_stroke.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/symmetry.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {
namespace paint_live_stroke_test {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using LivePoint = LiveStroke::StrokePoint;

// A wavy stroke of 40 samples across the 32 × 32 canvas, with the pressure changing.
std::vector<LivePoint> wave() {
  // Forty samples run from x = 2.0 to 2.0 + 0.7 · 39 = 29.3, with y within 16 ± 9, so every sample
  // centre lies on the 32 × 32 canvas.
  std::vector<LivePoint> out;
  for (int i = 0; i < 40; ++i) {
    LivePoint p;
    p.x = 2.0 + 0.7 * i;
    p.y = 16.0 + 9.0 * std::sin(i * 0.31);
    // The pressure climbs from 0.4 to 0.4 + 0.015 · 39 = 0.985, so it stays below 1 and no two
    // samples share a value.
    p.pressure = 0.4f + 0.015f * float(i);
    out.push_back(p);
  }
  return out;
}

// Each sample becomes an [x, y, pressure] triple, so a committed command is given the same
// pressures that a live stroke gets through push.
json::Value points_json(std::span<const LivePoint> points) {
  json::Array out;
  for (const LivePoint& p : points) out.emplace_back(json::Array{p.x, p.y, double(p.pressure)});
  return out;
}

// The values of the surface `params` targets over the canvas.
std::vector<float> target_values(const Session& s, const Document& doc, const json::Value& params) {
  // The lookup works on a copy, so the const document handed in is left as it was.
  Document copy = doc;
  // The target is resolved from the session while the values come from `doc`. The session must
  // therefore still have the same active layer and editing mode that the stroke was begun with.
  const auto target = channel_cmds::run_target(s, "paint.stroke", params);
  std::optional<LayerId> layer;
  // Pixels and masks belong to a layer, so these two kinds need the active one; for the other
  // kinds the id stays empty.
  if (target.kind == channel_cmds::ParamTarget::Kind::Pixels ||
      target.kind == channel_cmds::ParamTarget::Kind::Mask)
    layer = s.active_doc()->active_layer();
  auto surface = channel_cmds::target_surface(copy, layer, target);
  EXPECT_TRUE(surface.has_value()) << error_text(surface);
  // EXPECT_TRUE records the failure without leaving the function, so this return keeps a missing
  // surface from being dereferenced.
  if (!surface) return {};
  return surface->surface->read_region({0, 0, 32, 32});
}

// Feeds the wave after its first 3 samples in batches of 5, 0, 11, 2, 9 and 10 samples.
Result<LiveStroke> fed(const Session& s, std::string_view command, json::Object params) {
  // The batches add up to the wave: 3 samples at the start, then 5 + 0 + 11 + 2 + 9 + 10 = 37,
  // makes 40. The offset goes 3, 8, 8, 19, 21, 30, 40.
  const std::vector<LivePoint> all = wave();
  // The opening samples travel in the `points` parameter, replacing any that the caller set; the
  // later ones go through push alone.
  params.insert_or_assign("points", points_json(std::span(all).first(3)));
  auto live = LiveStroke::begin_with(s, command, params);
  if (!live) return live;
  std::size_t at = 3;
  for (std::size_t n : {5u, 0u, 11u, 2u, 9u, 10u}) {
    auto damage = live->push(std::span(all).subspan(at, n));
    // An EXPECT rather than an ASSERT, because gtest's fatal assertions need a function returning
    // void.
    EXPECT_TRUE(damage.has_value()) << error_text(damage);
    at += n;
  }
  // Catches a change to the batch sizes or the wave that would leave samples unfed, which would
  // make the comparison with the whole committed wave meaningless.
  EXPECT_EQ(at, all.size());
  return live;
}

// One case of the table below. `prepare` runs after the small document is added and before the
// stroke begins, and `params` serves the live stroke, the committed one and the lookup of the
// surface to compare.
struct Target {
  const char* name;
  std::function<void(Session&)> prepare;
  const char* params;  // besides the points
  const char* command = "paint.stroke";
};

// The counterpart of the small document at 16 bits: a white background and, at index 1, a layer
// holding an opaque red square from (4, 4) up to (12, 12).
Document sixteen_bit() {
  Document doc =
      Document::with_background("Doc", 32, 32, ColorMode::Rgb, SampleType::U16,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface px(PixelFormat{ColorMode::Rgb, SampleType::U16, true});
  px.fill_rect({4, 4, 12, 12}, std::vector<float>{1, 0, 0, 1});
  doc.layers.push_back(Layer("Layer 1", LayerContent::raster(std::move(px))));
  return doc;
}

// Replaces the document with an edited copy instead of changing it in place, so holders of the old
// pointer still see the old state. No command runs and no other field of the document state is
// set. A document must be active.
void edit_doc(Session& s, const std::function<void(Document&)>& f) {
  auto doc = std::make_shared<Document>(*s.active_doc()->doc);
  f(*doc);
  s.active_doc()->doc = std::move(doc);
}

// For each target the live result and the starting values are both read before the command runs,
// since the command replaces the session's document. The comparison is exact, with no tolerance on
// the floats.
TEST(LiveStrokeTest, EndsAsTheCommittedStroke) {
  // Columns 0 to 19 are fully selected and 20 to 23 half selected, with nothing filled from 24 on.
  // The wave reaches x = 29.3, so it crosses both borders.
  const auto select_half = [](Session& s) {
    edit_doc(s, [](Document& d) {
      Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      mask.fill_rect({0, 0, 20, 32}, std::vector<float>{1});
      mask.fill_rect({20, 0, 24, 32}, std::vector<float>{0.5f});
      d.selection = std::move(mask);
    });
  };
  // Each case must leave the stroke something to change, because the loop ends by requiring values
  // that differ from the start. The mask that is erased therefore starts out hidden, and the new
  // alpha channel is painted white.
  const Target targets[] = {
      {"pixels", [](Session&) {}, R"({"size": 7, "hardness": 0.3, "color": "#2040c0"})"},
      {"sixteen bits",
       [](Session& s) {
         (void)s.close(0);
         // The loop has already added the small document; closing it leaves the 16-bit one as the
         // session's only document.
         s.add_document(sixteen_bit(), std::nullopt);
       },
       R"({"size": 7, "hardness": 0.3, "color": "#2040c0"})"},
      {"selection", select_half, R"({"size": 9, "opacity": 0.6})"},
      {"erasing", [](Session&) {}, R"({"size": 9, "erase": true})"},
      {"mask", [](Session& s) { run(s, "layer.layerMask.revealAll"); },
       R"({"size": 6, "target": "mask"})"},
      {"mask erased", [](Session& s) { run(s, "layer.layerMask.hideAll"); },
       R"({"size": 6, "target": "mask", "erase": true})"},
      {"alpha channel", [](Session& s) { run(s, "channel.new"); },
       R"({"size": 6, "target": {"channel": 0}, "color": "#ffffff"})"},
      {"quick mask", [](Session& s) { run(s, "select.editInQuickMaskMode"); },
       R"({"size": 6, "target": "quickMask"})"},
      {"transparency locked",
       [](Session& s) {
         // The lock goes on layers[1], the layer whose pixels the strokes change. Erasing under it
         // must still alter the values for the case to pass.
         edit_doc(s, [](Document& d) { d.layer_mut(d.layers[1].id)->locks.transparency = true; });
       },
       R"({"size": 8, "erase": true})"},
      {"pencil", [](Session&) {}, R"({"size": 5, "autoErase": true, "color": "#ff0000"})",
       "paint.pencil"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    Session s;
    s.add_document(small_document(), std::nullopt);
    t.prepare(s);
    const json::Value params = parse(t.params);
    auto live = fed(s, t.command, params.as_object());
    ASSERT_TRUE(live.has_value()) << error_text(live);
    const std::vector<float> shown = target_values(s, *live->document(), params);
    // Feeding the live stroke has not touched the session, so its own document still gives the
    // values from before the stroke.
    const std::vector<float> before = target_values(s, *s.active_doc()->doc, params);

    json::Object command = params.as_object();
    command.insert_or_assign("points", points_json(wave()));
    // The parameters name no seed, so the one the live stroke drew with is handed over; otherwise
    // the two strokes could differ in anything that depends on it.
    command.insert_or_assign("seed", live->seed());
    run(s, t.command, json::write_compact(command));
    EXPECT_EQ(shown, target_values(s, *s.active_doc()->doc, params));
    // The stroke was drawn somewhere.
    EXPECT_NE(shown, before);
  }
}

// Every update shows the stroke as if it ended there: the pixels the stroke command paints with
// the points so far and the same seed. The path runs right along y = 72, just below the tiles'
// edge at 64, and back along y = 52 above it: the second pass lies in other tiles than the first,
// and a dual tip of 70 pixels reaches back over the first pass and reshapes it.
TEST(LiveStrokeTest, EveryUpdateShowsTheStrokeSoFar) {
  // The path has 31 samples out and 31 back, 62 in all. A 12-pixel tip reaches 6 pixels each way,
  // so the passes cover y = 66 to 78 and 46 to 58, and neither crosses the edge at 64.
  std::vector<LivePoint> path;
  for (int i = 0; i <= 30; ++i) {
    LivePoint p;
    p.x = 10.0 + 6.0 * i;
    p.y = 72.0;
    path.push_back(p);
  }
  for (int i = 30; i >= 0; --i) {
    LivePoint p;
    p.x = 10.0 + 6.0 * i;
    p.y = 52.0;
    path.push_back(p);
  }
  // Three ways of redrawing: a plain soft tip, a dual tip, and a dual tip that erases. On the way
  // back the 70-pixel tip reaches 35 pixels below y = 52, to 87, and so covers the whole first
  // pass.
  const char* brushes[] = {
      R"({"size": 12, "hardness": 0.2, "color": "#2040c0"})",
      R"({"size": 12, "color": "#2040c0", "brush": {"dualBrush":
          {"enabled": true, "size": 70, "hardness": 0, "spacing": 0.5}}})",
      R"({"size": 12, "erase": true, "brush": {"dualBrush":
          {"enabled": true, "mode": "darken", "size": 70, "hardness": 0.5}}})",
  };
  const Rect canvas{0, 0, 200, 130};
  for (const char* brush : brushes) {
    SCOPED_TRACE(brush);
    Session s;
    s.add_document(small_document(200, 130), std::nullopt);
    // An opaque fill gives the erasing brush something to remove wherever the path goes.
    edit_doc(s, [&](Document& d) {
      Surface filled(kRgba8);
      filled.fill_rect(canvas, std::vector<float>{0.9f, 0.8f, 0.1f, 1});
      d.layer_mut(d.layers[1].id)->content = LayerContent::raster(std::move(filled));
    });
    json::Object params = parse(brush).as_object();
    params.insert_or_assign("points", points_json(std::span(path).first(2)));
    auto live = LiveStroke::begin_with(s, "paint.stroke", params);
    ASSERT_TRUE(live.has_value()) << error_text(live);
    // Fixed once for all rounds, so the committed strokes differ from each other only in their
    // points.
    params.insert_or_assign("seed", live->seed());
    std::size_t at = 2;
    // With the 2 opening samples the totals are 9, 22, 22, 31, 49, 53 and 62. The total of 31 ends
    // exactly with the first pass, so the next batch starts the way back.
    for (std::size_t n : {7u, 13u, 0u, 9u, 18u, 4u, 9u}) {
      ASSERT_TRUE(live->push(std::span(path).subspan(at, n)).has_value());
      at += n;
      SCOPED_TRACE(at);
      // A new session each round starts from the unpainted document, which the live stroke leaves
      // alone in `s`. Reusing one would paint each longer stroke over the shorter ones.
      Session committed;
      committed.add_document(Document(*s.active_doc()->doc), std::nullopt);
      params.insert_or_assign("points", points_json(std::span(path).first(at)));
      run(committed, "paint.stroke", json::write_compact(params));
      EXPECT_EQ(live->document()->layers[1].content.as_raster()->read_region(canvas),
                committed.active_doc()->doc->layers[1].content.as_raster()->read_region(canvas));
    }
    EXPECT_EQ(at, path.size());
  }
}

TEST(LiveStrokeTest, DroppingLeavesTheSession) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // A committed stroke comes first, so the values compared below stem from a real edit.
  run(s, "paint.stroke", R"({"points": [[1, 1]]})");
  const DocState& d = *s.active_doc();
  // Holding the shared pointer keeps this document alive, so the pointer comparison at the end
  // cannot be fooled by a new document at the same address. `d` itself is a reference and would
  // show any change.
  const auto doc = d.doc;
  const auto history = d.history.entries();
  const auto hint = d.dirty_rect;
  const std::uint64_t revision = d.revision;
  {
    auto live = fed(s, "paint.stroke", json::Object{{"size", 10}});
    ASSERT_TRUE(live.has_value());
    // The stroke draws into a document of its own; the end of this block then drops it without
    // committing.
    EXPECT_NE(live->document(), doc);
  }
  EXPECT_EQ(d.doc, doc);
  EXPECT_EQ(d.history.entries(), history);
  EXPECT_EQ(d.dirty_rect, hint);
  EXPECT_EQ(d.revision, revision);
}

TEST(LiveStrokeTest, EmptyBatchRedrawsTheTail) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  auto live = fed(s, "paint.stroke", json::Object{{"size", 6}, {"spacing", 2}});
  ASSERT_TRUE(live.has_value());
  // Copied before the push, because the damage has to cover the old tail, which is taken away, as
  // well as the new one.
  const Rect before = live->last_rect();
  const auto pixels = live->document()->layers[1].content.as_raster()->read_region({0, 0, 32, 32});
  auto damage = live->push({});
  ASSERT_TRUE(damage.has_value());
  EXPECT_TRUE(damage->contains(before));
  EXPECT_TRUE(damage->contains(live->last_rect()));
  // Nothing new was drawn: the same tail again.
  EXPECT_EQ(live->document()->layers[1].content.as_raster()->read_region({0, 0, 32, 32}), pixels);
}

TEST(LiveStrokeTest, SymmetryOnAndBesideTheAxis) {
  // The axis is the vertical line x = 16, so a point at x has its mirror at 32 − x.
  const auto axis = std::make_shared<const SymmetryAxis>(SymmetryAxis{"work", {{16, 0, 16, 32}}});
  const auto pixels = [](const LiveStroke& l) {
    return l.document()->layers[1].content.as_raster()->read_region({0, 0, 32, 32});
  };
  // Along the axis the stroke is drawn once, as without one.
  std::vector<LivePoint> along;
  // Twelve samples from y = 4 to 26, all exactly on the axis, where each dab and its mirror
  // coincide. Painting both would build up soft edges twice and differ from the plain session.
  for (int i = 0; i < 12; ++i) {
    LivePoint p;
    p.x = 16;
    p.y = 4.0 + 2.0 * i;
    along.push_back(p);
  }
  Session plain, mirrored;
  for (Session* s : {&plain, &mirrored}) s->add_document(small_document(), std::nullopt);
  // The axis is set on the document state, so both sessions still hold the same pixels.
  mirrored.active_doc()->symmetry = axis;
  const json::Value params = json::Object{{"points", points_json(along)}, {"size", 5}};
  auto a = LiveStroke::begin_with(plain, "paint.stroke", params);
  auto b = LiveStroke::begin_with(mirrored, "paint.stroke", params);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pixels(*a), pixels(*b));

  // Beside it both halves show, as the committed stroke paints them.
  auto beside = fed(mirrored, "paint.stroke", json::Object{{"size", 5}});
  ASSERT_TRUE(beside.has_value());
  const std::vector<float> shown = pixels(*beside);
  run(mirrored, "paint.stroke",
      json::write_compact(
          json::Object{{"points", points_json(wave())}, {"size", 5}, {"seed", beside->seed()}}));
  EXPECT_EQ(shown,
            mirrored.active_doc()->doc->layers[1].content.as_raster()->read_region({0, 0, 32, 32}));
  // The mirror of (2, 16) is (30, 16).
  EXPECT_GT(mirrored.active_doc()->doc->layers[1].content.as_raster()->rgba(30, 16)[3], 0.0f);
}

TEST(LiveStrokeTest, StrokesBeyondMemoryAreRefusedBeforeDrawing) {
  // Across two million pixels with a 5000-pixel brush, at the start or in one update: only the
  // dabs that meet the canvas are drawn, and only over it, so a machine of a gigabyte paints it;
  // on one with less memory than the canvas's coverage tiles take the stroke is refused before
  // they are allocated, and the stroke keeps what it had.
  Session s;
  s.add_document(small_document(), std::nullopt);
  constexpr std::string_view kAcross =
      R"({"points": [[-1000000, 16], [1000000, 16]], "size": 5000})";
  // Begun before any limit is set and with its only point far off the canvas, so the long segment
  // arrives entirely in the update.
  auto live = LiveStroke::begin_with(s, "paint.stroke",
                                     parse(R"({"points": [[-1000000, 16]], "size": 5000})"));
  ASSERT_TRUE(live.has_value()) << error_text(live);
  LivePoint far;
  far.x = 1000000;
  far.y = 16;
  {
    // The limit of 4 MB lasts until the end of this block, for the start and the update alike.
    const memory::ScopedLimit limit(4e6);
    EXPECT_THAT(error_text(LiveStroke::begin_with(s, "paint.stroke", parse(std::string(kAcross)))),
                HasSubstr("not enough memory: the stroke needs "));
    EXPECT_THAT(error_text(live->push(std::span(&far, 1))),
                HasSubstr("not enough memory: the stroke needs "));
  }
  const memory::ScopedLimit limit(1e9);
  EXPECT_TRUE(LiveStroke::begin_with(s, "paint.stroke", parse(std::string(kAcross))).has_value());
  // The very push that was refused above now succeeds, which shows that the refusal left the
  // stroke usable.
  EXPECT_TRUE(live->push(std::span(&far, 1)).has_value());
  LivePoint near;
  near.x = 20;
  near.y = 16;
  // A brush 300 pixels in radius at (0, 16) covers the whole canvas in an ordinary short stroke,
  // still under the gigabyte limit.
  auto small =
      LiveStroke::begin_with(s, "paint.stroke", parse(R"({"points": [[0, 16]], "size": 600})"));
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->push(std::span(&near, 1)).has_value());
}

// A live stroke across the whole range over a small document draws only the dabs that meet the
// canvas, in updates too, and shows what the committed stroke paints.
TEST(LiveStrokeTest, AStrokeAcrossTheWholeRangeShowsTheCommittedStroke) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // The path spans two million pixels each way. Coverage for that whole square would need 4 · 10¹²
  // samples, far beyond this limit of 100 MB, so the stroke can only pass by keeping to the
  // canvas.
  const memory::ScopedLimit limit(1e8);
  auto live = LiveStroke::begin_with(
      s, "paint.stroke", parse(R"({"points": [[-1000000, -1000000], [0, 0]], "size": 3})"));
  ASSERT_TRUE(live.has_value()) << error_text(live);
  LivePoint far;
  far.x = 1000000;
  far.y = 1000000;
  const auto damage = live->push(std::span(&far, 1));
  ASSERT_TRUE(damage.has_value()) << error_text(damage);
  // The 32-pixel canvas lies within the first tile, which ends at 64. Damage that followed the
  // path would reach to about 1000000.
  EXPECT_LE(damage->x1, 64);
  const Rect canvas{0, 0, 32, 32};
  const auto shown = live->document()->layers[1].content.as_raster()->read_region(canvas);
  json::Object command = parse(R"({"size": 3})").as_object();
  // The points carry no pressure here, matching the opening points above and the pushed one, whose
  // pressure keeps its default.
  command.insert_or_assign("points", json::Array{json::Array{-1000000, -1000000}, json::Array{0, 0},
                                                 json::Array{1000000, 1000000}});
  command.insert_or_assign("seed", live->seed());
  run(s, "paint.stroke", json::write_compact(command));
  const Surface& painted = *s.active_doc()->doc->layers[1].content.as_raster();
  EXPECT_EQ(shown, painted.read_region(canvas));
  // (20, 20) lies on the diagonal path, so it must be opaque in the default black; this also rules
  // out two equal but empty results.
  EXPECT_EQ(painted.rgba(20, 20), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(LiveStrokeTest, Refusals) {
  Session s;
  const json::Value points = parse(R"({"points": [[1, 1]]})");
  // Must come before the document is added, since this refusal depends on the session being empty.
  EXPECT_THAT(error_text(LiveStroke::begin_with(s, "paint.stroke", points)),
              HasSubstr("no document open"));
  s.add_document(small_document(), std::nullopt);
  EXPECT_THAT(error_text(LiveStroke::begin_with(s, "paint.mixerBrush", points)),
              HasSubstr("live strokes are `paint.stroke` or `paint.pencil`"));
  EXPECT_THAT(error_text(LiveStroke::begin_with(s, "paint.stroke", parse(R"({"points": []})"))),
              HasSubstr("`points` is empty"));
  // One pixel over the limit; a size of exactly 5000 is accepted in the memory test above.
  EXPECT_THAT(error_text(LiveStroke::begin_with(s, "paint.pencil",
                                                parse(R"({"points": [[1, 1]], "size": 5001})"))),
              HasSubstr("brush size must be finite and at most 5000 px"));
  EXPECT_THAT(error_text(LiveStroke::begin_with(
                  s, "paint.stroke", parse(R"({"points": [[1, 1]], "target": {"channel": 2}})"))),
              HasSubstr("no alpha channel 2"));
  // The new group becomes the active layer and would affect every later check, so this case stays
  // last.
  run(s, "layer.new.group", "{}");
  EXPECT_THAT(error_text(LiveStroke::begin_with(s, "paint.stroke", points)),
              HasSubstr("active layer is a Group layer without a mask"));
}

}  // namespace
}  // namespace paint_live_stroke_test
}  // namespace corvanthel_engine
