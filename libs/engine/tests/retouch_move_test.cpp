// Content-aware move by command: the record, the refusals, the structure table (band widths 2
// to 128) and the core erosion against a brute-force one, the windows' margins, colour
// adaptation 0, 5 and 10, extend and move modes, the selection following the content, the three
// cancel points, the document held while the job runs, and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "paint/retouch_cmds.hpp"

namespace corvanthel_engine {
namespace retouch_move_test {
namespace {

using namespace testing;
namespace cam = retouch_cmds::content_aware_move;
using retouch_cmds::Region;

// One sample per pixel, which is why `fill_rect` below is given a single value; 1.0 marks a fully
// selected pixel.
const PixelFormat kMask8{ColorMode::Grayscale, SampleType::U8, false};

// A 64 × 48 document whose top layer "Paint" (active) is a smooth picture with a dark square
// at (10, 10)-(20, 20), and the selection `sel`.
Session move_session(const Rect& sel) {
  // The fixture's last layer is swapped for "Paint", so `layers.back()` is the picture that
  // `pixels` reads and the cancel test addresses.
  Document doc = small_document(64, 48);
  doc.layers.pop_back();
  Surface paint(kRgba8);
  std::vector<float> values;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // Rectangles are half-open: the square covers columns and rows 10 to 19, exactly the
      // selection {10, 10, 20, 20} used by most tests.
      const bool square = x >= 10 && x < 20 && y >= 10 && y < 20;
      // The square takes 0.10, 0.12 or 0.14 along its diagonals, while the surroundings stay
      // within 0.2 to 0.8. Content and background therefore never share a first-channel value, and
      // the diagonal pattern shows a paste that is off by a pixel.
      const float v = square ? 0.1f + 0.02f * float((x + y) % 3)
                             : 0.5f + 0.3f * std::sin(0.2f * float(x)) * std::cos(0.15f * float(y));
      // The third channel rises by 0.004 per column, about one 8-bit level (0.004 × 255 = 1.02),
      // so neighbouring columns stay distinct after rounding. Alpha is 1 everywhere.
      values.insert(values.end(), {v, 0.8f - 0.5f * v, 0.4f + 0.004f * float(x), 1.0f});
    }
  paint.write_region(Rect::from_size(0, 0, 64, 48), values);
  doc.layers.push_back(Layer("Paint", LayerContent::raster(std::move(paint))));
  // An empty `sel` leaves the document without the selection added here. That is a different case
  // from a selection surface with nothing in it, which the refusal test builds by hand.
  if (!sel.is_empty()) {
    Surface selection(kMask8);
    selection.fill_rect(sel, std::vector<float>{1.0f});
    doc.selection = std::move(selection);
  }
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// Returns four floats per pixel, row by row, so pixel (x, y) of a region of width w starts at
// index (y * w + x) * 4. The last layer must be a raster layer, since the pointer is used
// unchecked.
std::vector<float> pixels(const Session& s, const Rect& r) {
  return s.active_doc()->doc->layers.back().content.as_raster()->read_region(r);
}

std::string move_error(std::string_view message) {
  return "invalid parameters for `paint.contentAwareMove`: " + std::string(message);
}

TEST(RetouchMoveTest, RecordAndGrammar) {
  const CommandSpec* spec = commands::find("paint.contentAwareMove");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Content-Aware Move");
  EXPECT_TRUE(spec->mutating);
  // `enabled` yields no value when the command may run and otherwise the reason it may not, as the
  // three calls at the end of this test show.
  EXPECT_EQ(spec->enabled, &cam::enabled);
  EXPECT_EQ(
      spec->params,
      R"({"offset":[dx,dy] (how far the selection was dragged),"mode":"move|extend"="move","structure":1..7=4 (7 keeps the content up to its edge, lower blends a wider edge band),"color":0..10=0 (how far the content's colour adapts to its new place),"sampleAllLayers":bool=false,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target} → {"damage","offset","mode"} (a background job; the selection moves with the content))");
  EXPECT_EQ(cam::enabled(Session{}), "no document open");
  EXPECT_EQ(cam::enabled(move_session({})), "select the area to move first");
  EXPECT_EQ(cam::enabled(move_session({10, 10, 20, 20})), std::nullopt);
}

TEST(RetouchMoveTest, RefusalsInTheOrderTheChecksRun) {
  struct Case {
    Rect selection;
    const char* params;
    const char* want;
  };
  // Rows with two faults fix the order. The first has a bad mode and a bad structure and must
  // report the mode; the parameter rows have no selection, yet report the parameter. A null
  // structure counts as left out, so that row gets as far as the missing offset. 1e8 is finite but
  // still refused, so the offset has a size limit too. For the canvas rows, 20 + 45 = 65 passes
  // the width of 64, and 10 - 11 = -1 lies above the top.
  const Case cases[] = {
      {{}, R"({"mode": "copy", "structure": 0})", "unknown mode `copy` (move|extend)"},
      {{}, R"({"structure": 0})", "`structure` must be a number 1..7"},
      {{}, R"({"structure": 8})", "`structure` must be a number 1..7"},
      {{}, R"({"structure": "4"})", "`structure` must be a number 1..7"},
      {{}, R"({"color": -1})", "`color` must be a number 0..10"},
      {{}, R"({"color": 11})", "`color` must be a number 0..10"},
      {{}, R"({"structure": null, "color": 3})", "missing `offset` ([dx, dy])"},
      {{}, R"({"offset": [1e8, 1]})", "`offset` must be two finite numbers"},
      {{}, R"({"offset": [1, 1]})", "select the area to move first"},
      {{10, 10, 20, 20}, R"({"offset": [0, 0]})",
       "drag the selection to where the content should go"},
      {{10, 10, 20, 20}, R"({"offset": [45, 0]})",
       "the moved selection must stay inside the canvas"},
      {{10, 10, 20, 20}, R"({"offset": [0, -11]})",
       "the moved selection must stay inside the canvas"},
  };
  // Each row gets its own session and calls the command's `run` directly; the history must stay
  // empty, since a refusal may not leave an undo step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s = move_session(c.selection);
    const CommandSpec* spec = commands::find("paint.contentAwareMove");
    RunCtx run;
    run.id = spec->id;
    EXPECT_EQ(error_text(spec->run(s, parse(c.params), run)), move_error(c.want));
    EXPECT_EQ(s.active_doc()->history.past().size(), 0u);
  }
  Session empty = move_session({10, 10, 20, 20});
  {
    // The session holds its document as a pointer to const, so the change is made on a copy that
    // is then swapped in. The selection now exists but covers no pixel, which has its own message.
    Document doc = *empty.active_doc()->doc;
    doc.selection = Surface(kMask8);
    empty.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
  }
  EXPECT_EQ(run_error(empty, "paint.contentAwareMove", R"({"offset": [3, 0]})"),
            move_error("the selection is empty"));
}

TEST(RetouchMoveTest, StructureTableAndWindows) {
  struct Case {
    Rect area;
    std::uint8_t structure;
    std::int32_t band;
  };
  // The band is a share of the shorter side: 0.30, 0.22, 0.15, 0.10, 0.06 and 0.03 for structures
  // 1 to 6. It is rounded, then held between 2 and 128. Structure 7 bypasses the lower limit and
  // gives 0.
  const Case cases[] = {
      {Rect::from_size(0, 0, 100, 60), 1, 18},   // 60 × 0.30
      {Rect::from_size(0, 0, 100, 60), 2, 13},   // 13.2
      {Rect::from_size(0, 0, 100, 60), 3, 9},    // 9
      {Rect::from_size(0, 0, 200, 100), 4, 10},  // 100 × 0.10
      {Rect::from_size(0, 0, 100, 50), 5, 3},    // 3
      {Rect::from_size(0, 0, 40, 40), 6, 2},     // 1.2 raised to 2
      {Rect::from_size(0, 0, 4, 4), 4, 2},       // 0.4 raised to 2
      {Rect::from_size(0, 0, 1000, 1000), 1, 128},  // 300 cut to 128
      {Rect::from_size(0, 0, 250, 250), 6, 8},   // 7.5, halves away from zero
      {Rect::from_size(0, 0, 100, 60), 7, 0},    // no band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.area.width()) + "x" +
                 ::testing::PrintToString(c.area.height()) + " s" + std::to_string(c.structure));
    EXPECT_EQ(cam::band_width(c.area, c.structure), c.band);
  }
  // The margin is three quarters of the larger side, held between 32 and 512, and is added on all
  // four sides even when the area is narrow. For 40 × 20 it is 30 raised to 32, so the window
  // starts at 100 - 32 = 68 and measures 40 + 64 by 20 + 64.
  const Rect canvas = Rect::from_size(0, 0, 4000, 3000);
  // Larger side 40 (3 × 40 < 128): 32; 1000: 512 at most; 100: 75.
  EXPECT_EQ(cam::window(Rect::from_size(100, 100, 40, 20), canvas), Rect::from_size(68, 68, 104, 84));
  EXPECT_EQ(cam::window(Rect::from_size(1000, 1000, 1000, 10), canvas),
            Rect::from_size(488, 488, 2024, 1034));
  EXPECT_EQ(cam::window(Rect::from_size(1000, 1000, 100, 10), canvas),
            Rect::from_size(925, 925, 250, 160));
  // The window is cut to the canvas: with a margin of 32 it would run from -22 to 82 across and
  // -22 to 62 down.
  EXPECT_EQ(cam::window(Rect::from_size(10, 10, 40, 20), Rect::from_size(0, 0, 64, 48)),
            Rect::from_size(0, 0, 64, 48));
}

TEST(RetouchMoveTest, CoreEqualsABruteForceErosion) {
  // An irregular footprint: a disc with a notch and a stray pixel.
  const std::size_t w = 37, h = 29;
  // One byte per pixel, row by row, nonzero meaning inside.
  std::vector<std::uint8_t> m(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const double dx = double(x) - 18, dy = double(y) - 14;
      // The disc's radius is about 12.6, so it stays clear of the grid's edge. The notch gives an
      // inward corner, and the stray pixel must vanish at every radius because its neighbours are
      // unset.
      m[y * w + x] = (dx * dx + dy * dy < 160 && !(x > 20 && y < 10)) || (x == 2 && y == 2);
    }
  // Radius 18 reaches over every row from any pixel, so its core must come out empty; at 5 a small
  // core still survives.
  for (std::int32_t r : {2, 3, 5, 18}) {
    SCOPED_TRACE(r);
    const auto k = cam::core(m, w, h, r);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        // A pixel stays in the core only if the whole square of side 2r + 1 around it is set.
        // Neighbours beyond the grid are skipped, so the grid's edge by itself erodes nothing.
        bool all = m[y * w + x] != 0;
        for (std::int64_t v = std::int64_t(y) - r; all && v <= std::int64_t(y) + r; ++v)
          for (std::int64_t u = std::int64_t(x) - r; all && u <= std::int64_t(x) + r; ++u)
            if (u >= 0 && v >= 0 && u < std::int64_t(w) && v < std::int64_t(h))
              all = m[std::size_t(v) * w + std::size_t(u)] != 0;
        EXPECT_EQ(k[y * w + x] != 0, all) << x << "," << y;
      }
  }
}

TEST(RetouchMoveTest, ColourAdaptationMixesTheHealedContent) {
  // Structure 7 and extend mode: the footprint is pasted with no band and nothing is vacated.
  const Rect moved{40, 20, 50, 30};
  // Filled in loop order: index 0 is colour 0, index 1 is colour 5 and index 2 is colour 10. Every
  // run starts from a new session, so adaptations do not pile up.
  std::vector<std::vector<float>> got;
  for (int color : {0, 5, 10}) {
    Session s = move_session({10, 10, 20, 20});
    run(s, "paint.contentAwareMove",
        R"({"offset": [30, 10], "mode": "extend", "structure": 7, "color": )" +
            std::to_string(color) + "}");
    got.push_back(pixels(s, moved));
  }
  // An untouched session supplies both the original content and the original destination for the
  // expected values.
  Session s = move_session({10, 10, 20, 20});
  const auto content = pixels(s, {10, 10, 20, 20});
  EXPECT_EQ(got[0], content);  // colour 0 pastes the content as it was
  // Colour 10 is the content healed into its new place; colour 5 lies halfway.
  // The oracle heals over the footprint and a ring of one pixel of the destination.
  const Rect ring{39, 19, 51, 31};
  // A 12 × 12 mask with the inner 10 × 10 set: the pixels to heal. The zero border is the ring
  // that stays fixed.
  std::vector<std::uint8_t> inside(12 * 12, 0);
  for (std::size_t y = 1; y < 11; ++y)
    for (std::size_t x = 1; x < 11; ++x) inside[y * 12 + x] = 1;
  // The source patch is read at {9, 9, 21, 21} but labelled with `ring`, which shifts it by the
  // offset (30, 10) so that both regions cover the same coordinates.
  const Region healed = retouch_cmds::heal_region(kRgba8, Region{pixels(s, {9, 9, 21, 21}), ring, 4},
                                                  Region{pixels(s, ring), ring, 4}, inside);
  const Region heal = healed.crop(moved);
  float worst_full = 0, worst_half = 0, shift = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    worst_full = std::max(worst_full, std::abs(got[2][i] - heal.data[i]));
    worst_half = std::max(worst_half, std::abs(got[1][i] - 0.5f * (content[i] + heal.data[i])));
    shift = std::max(shift, std::abs(got[2][i] - content[i]));
  }
  // The expected values are unrounded floats while the layer stores 8 bits, so half a level of
  // rounding is allowed. The halfway case gets a full level.
  EXPECT_LE(worst_full, 0.5f / 255.0f + 1e-6f);
  EXPECT_LE(worst_half, 1.0f / 255.0f + 1e-6f);
  // Without this check, a heal that returned its input unchanged would pass both bounds above.
  EXPECT_GT(shift, 0.05f);  // the adaptation does change the content
}

TEST(RetouchMoveTest, ExtendKeepsTheSourceAndMoveFillsOnlyVacatedPixels) {
  const Rect sel{10, 10, 20, 20};
  const auto source_before = pixels(move_session(sel), sel);
  Session extend = move_session(sel);
  const json::Value r =
      run(extend, "paint.contentAwareMove", R"({"offset": [30, 10], "mode": "extend"})");
  EXPECT_EQ(r.find("mode")->as_string(), "extend");
  EXPECT_EQ(pixels(extend, sel), source_before);
  EXPECT_EQ(extend.active_doc()->history.current_label(), "Content-Aware Extend");
  // The selection follows the content.
  const auto& moved_selection = *extend.active_doc()->doc->selection;
  EXPECT_EQ(moved_selection.content_bounds(), (Rect{40, 20, 50, 30}));

  // Move by 4 px: the overlap belongs to the moved content, the 4 px strip left behind is filled.
  Session move = move_session(sel);
  // Taken before the command runs, because source and footprint overlap in columns 14 to 19 and
  // the original values there are overwritten.
  const auto all_before = pixels(move, Rect::from_size(0, 0, 64, 48));
  const json::Value m =
      run(move, "paint.contentAwareMove", R"({"offset": [4, 0], "structure": 7})");
  EXPECT_EQ(m.find("mode")->as_string(), "move");
  EXPECT_EQ(m.find("offset")->as_array()[0].as_uint(), 4u);
  EXPECT_EQ(move.active_doc()->history.current_label(), "Content-Aware Move");
  const auto all_after = pixels(move, Rect::from_size(0, 0, 64, 48));
  bool vacated_changed = false;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::size_t i = (std::size_t(y) * 64 + std::size_t(x)) * 4;
      // The footprint is the source shifted by 4; the vacated strip is the part of the source the
      // footprint does not cover, columns 10 to 13.
      const bool footprint = x >= 14 && x < 24 && y >= 10 && y < 20;
      const bool vacated = x >= 10 && x < 14 && y >= 10 && y < 20;
      if (footprint) {
        // Each footprint pixel must equal the old pixel four columns to its left, so x = 14 takes
        // x = 10 and x = 23 takes x = 19. Exact equality holds because structure 7 has no band and
        // colour defaults to 0.
        const std::size_t j = (std::size_t(y) * 64 + std::size_t(x - 4)) * 4;
        for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(all_after[i + c], all_before[j + c]);
      } else if (vacated) {
        // One changed colour sample anywhere in the strip is enough, since a filled value may
        // happen to match the old one.
        for (std::size_t c = 0; c < 3; ++c) vacated_changed |= all_after[i + c] != all_before[i + c];
      } else {
        for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(all_after[i + c], all_before[i + c]) << x << "," << y;
      }
    }
  EXPECT_TRUE(vacated_changed);
  // The same request twice gives the same pixels.
  Session again = move_session(sel);
  // A new session is needed here: repeating the command on `move` would shift the already moved
  // content and selection again.
  run(again, "paint.contentAwareMove", R"({"offset": [4, 0], "structure": 7})");
  EXPECT_EQ(pixels(again, Rect::from_size(0, 0, 64, 48)), all_after);
}

TEST(RetouchMoveTest, EachCancelPointStopsTheJobWithNothingChanged) {
  Session s = move_session({10, 10, 20, 20});
  // The job is filled in by hand so that `work` can be called directly, with the test's own cancel
  // callback deciding when to stop.
  cam::MoveJob job;
  job.addressed = true;
  job.layer = s.active_doc()->doc->layers.back().id;
  job.canvas = Rect::from_size(0, 0, 64, 48);
  job.area = {10, 10, 20, 20};
  // The target (40, 20)-(50, 30) does not touch the source, so the whole source is vacated and
  // both the paste and the fill have work to do.
  job.offset = {30, 10};
  job.structure = 4;
  job.label = "Content-Aware Move";
  job.snapshot = s.active_doc()->doc;
  // A full run asks at every point.
  std::vector<cam::CancelPoint> asked;
  const auto done = cam::work(job, [&](cam::CancelPoint p) {
    // Consecutive repeats are folded into one entry, so the list shows the order of the stages and
    // not how often each one asks. Synthesis appears twice because another point is asked in
    // between.
    if (asked.empty() || asked.back() != p) asked.push_back(p);
    return false;
  }, [](float) {});
  ASSERT_TRUE(done.has_value()) << error_text(done);
  EXPECT_EQ(asked, (std::vector<cam::CancelPoint>{cam::CancelPoint::BeforePaste,
                                                  cam::CancelPoint::Synthesis,
                                                  cam::CancelPoint::BeforeVacated,
                                                  cam::CancelPoint::Synthesis}));
  // Answering true at Synthesis stops the job in the first of its two synthesis stages.
  for (auto point : {cam::CancelPoint::BeforePaste, cam::CancelPoint::Synthesis,
                     cam::CancelPoint::BeforeVacated}) {
    SCOPED_TRACE(int(point));
    const auto cancelled =
        cam::work(job, [&](cam::CancelPoint p) { return p == point; }, [](float) {});
    EXPECT_EQ(error_text(cancelled), "cancelled");
  }
  // Through the session: a job cancelled before it is applied leaves the document and its
  // history as they were; while it runs, the document refuses mutating commands.
  const auto before = s.active_doc()->doc;
  auto started = s.dispatch("paint.contentAwareMove", parse(R"({"offset": [30, 10]})"), true);
  ASSERT_TRUE(started.has_value()) << error_text(started);
  // Here `dispatch` hands back a job that is still to be waited for, unlike the `run` helper,
  // whose result the other tests read at once.
  ASSERT_TRUE(std::holds_alternative<Job>(*started));
  const JobId id = std::get<Job>(*started).id;
  // This must come before the cancel, while the job still holds the document.
  EXPECT_NE(run_error(s, "paint.patch", R"({"offset": [3, 0]})").find("is still running"),
            std::string::npos);
  EXPECT_TRUE(s.cancel_job(id));
  // Waiting on the cancelled job returns an error and no result.
  EXPECT_FALSE(s.wait_job(id).has_value());
  // Polling comes before the final checks, so anything the session still does with the ended job
  // has happened by then.
  s.poll_jobs();
  // This compares pointers: the session must hold the very same document object, not merely an
  // equal one.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), 0u);
}

}  // namespace
}  // namespace retouch_move_test
}  // namespace corvanthel_engine
