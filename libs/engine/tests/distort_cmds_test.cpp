// The distortion commands through dispatch: the records and their grammars, every refusal text,
// Zuruvov blended through the selection against the field rendered directly, the runner's lock
// and Background rules, a smart object's Zuruvov kept as a smart filter and applied again on
// render, one undo step and "coalesce", and the field's memory refused before it is made.
#include "distort/distort_cmds.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace distort_cmds_test {
namespace {

using namespace testing;
namespace zur = corvanthel_algo::zuruvov;

// One channel and no alpha, so a region of selection or mask reads and writes as one float per
// pixel, against four for the layers.
const PixelFormat kDzGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr Rect kDzCanvas{0, 0, 64, 48};

// A 64 × 48 layer of distinct colours, partly transparent on the right.
Layer dz_pattern_layer(std::string name = "P") {
  // Values go in row by row, four floats per pixel, in the order write_region takes them. At (10,
  // 2) red is (70 + 6) % 11 / 10 = 1.0, green 10 / 63, blue 2 / 4 and alpha 1. Neighbouring pixels
  // differ, so a shift of even one pixel shows in a comparison.
  Surface s(kRgba8);
  std::vector<float> v;
  for (std::int32_t y = 0; y < 48; ++y)
    for (std::int32_t x = 0; x < 64; ++x)
      v.insert(v.end(), {float((x * 7 + y * 3) % 11) / 10.0f, float(x) / 63.0f, float(y % 5) / 4.0f,
                         x < 50 ? 1.0f : 0.5f});
  s.write_region(kDzCanvas, v);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// An elliptic selection centred on (32, 24) with a soft rim.
Surface dz_ellipse() {
  Surface sel(kDzGray8);
  std::vector<float> v;
  for (std::int32_t y = 0; y < 48; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      // r is the distance from the centre in units of the two radii, 18 and 12, measured at pixel
      // centres. The next line turns it into coverage: 1 up to r = 0.85, 0.5 at r = 1 and 0 from
      // 1.15 on. The partial values in between are what exercise the blending.
      const double r = std::hypot((x + 0.5 - 32) / 18.0, (y + 0.5 - 24) / 12.0);
      v.push_back(float(std::clamp((1.15 - r) / 0.3, 0.0, 1.0)));
    }
  sel.write_region(kDzCanvas, v);
  sel.prune();
  return sel;
}

// These parameters name no layer. They serve both as input to the command and as the exact record
// a smart object is expected to keep.
constexpr const char* kTwirl =
    R"({"strokes":[{"tool":"twirlCw","size":40,"rate":100,"points":[[32,24],[33,24],[34,25]]}]})";

// The strokes go through the command's own parameter reader, so defaults such as the mesh size are
// the ones the command uses, and the two results can be compared exactly.
zur::ZuruvovField dz_twirl_field() {
  auto setup = distort_cmds::zuruvov_params("filter.zuruvov", parse(kTwirl), kDzCanvas);
  EXPECT_TRUE(setup);
  return zur::ZuruvovField::from_strokes(kDzCanvas, setup->strokes, setup->mesh_size);
}

// The reference points into the document as it is now. Tests that need the pixels from before a
// command copy the surface first. The layer has to be a pixel layer, since as_raster is
// dereferenced.
const Surface& dz_pixels(const Session& s, LayerId id) { return *current(s).layer(id)->content.as_raster(); }

TEST(DistortCmds, RecordsAndGrammars) {
  const CommandSpec* z = commands::find("filter.zuruvov");
  ASSERT_NE(z, nullptr);
  // The menu label ends in an ellipsis, while the history step the command records is plain
  // "Zuruvov", as a later test checks.
  EXPECT_EQ(z->label, "Zuruvov\u2026");
  EXPECT_EQ(z->shortcut, std::optional<std::string_view>("Cmd+Shift+X"));
  EXPECT_TRUE(z->mutating);
  ASSERT_EQ(z->menu.size(), 1u);
  EXPECT_EQ(z->menu[0], "Filter");
  EXPECT_EQ(z->params,
            R"({"strokes":[{"tool":"forwardWarp|reconstruct|smooth|twirlCw|twirlCcw|pucker|bloat|pushLeft|freeze|thaw|lassoMask|reconstructAll","size":px=100,"density":0-100=50,"pressure":0-100=100,"rate":0-100=80,"points":[[x,y,pressure?]…],"amount":%? (reconstructAll; lassoMask: 1 freezes the polygon in points, 0 thaws it)}…],"meshSize":px? (field resolution, px per node; default 2, or 4 above 4 MP),"layer":id?} — strokes replay in order on a fresh field; a selection limits the effect; on a smart object it becomes a smart filter)");
}

TEST(DistortCmds, ZuruvovRefusals) {
  const std::string prefix = "invalid parameters for `filter.zuruvov`: ";
  // An entry ending in ": " gives only the beginning of the message; the others are complete. Size
  // and mesh size are tried just outside their limits, 15000.5 against 15000 and 65 against 64. A
  // mesh size given as text gets a message of its own, different from the one for a number out of
  // range.
  const struct {
    const char* params;
    std::string error;
  } cases[] = {
      {R"({"strokes":5})", prefix + "bad `strokes`: "},
      {R"({"strokes":[{"tool":"spin"}]})", prefix + "bad `strokes`: "},
      {R"({"strokes":[{"size":"big"}]})", prefix + "bad `strokes`: "},
      {R"({"strokes":[{"size":0}]})", prefix + "brush size 0 out of range 1..15000"},
      {R"({"strokes":[{"size":15000.5}]})", prefix + "brush size 15000.5 out of range 1..15000"},
      {R"({"strokes":[{"points":[[1,2,3,4]]}]})", prefix + "stroke points are [x, y] or [x, y, pressure]"},
      {R"({"strokes":[{"points":[[1]]}]})", prefix + "stroke points are [x, y] or [x, y, pressure]"},
      {R"({"strokes":[{}],"meshSize":0.5})", prefix + "`meshSize` must be 1..64"},
      {R"({"strokes":[{}],"meshSize":65})", prefix + "`meshSize` must be 1..64"},
      {R"({"strokes":[{}],"meshSize":"2"})", prefix + "`meshSize` is px per field node (1..64)"},
  };
  for (const auto& c : cases) {
    Session s = holding(64, 48, {dz_pattern_layer()});
    const std::string got = run_error(s, "filter.zuruvov", c.params);
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.params;
    if (c.error.ends_with(": ")) {
      EXPECT_GT(got.size(), c.error.size()) << "the reader's own text follows: " << c.params;
    } else {
      EXPECT_EQ(got, c.error);
    }
    // A document that has just been opened has one history entry, so a count of 1 means that the
    // refused command recorded nothing.
    EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
  }
  Session none;
  EXPECT_EQ(run_error(none, "filter.zuruvov", kTwirl),
            "command `filter.zuruvov` is not available right now: no document open");
  // Locked pixels, also through an enclosing group, and a layer without pixels.
  Document doc("Doc", 64, 48, ColorMode::Rgb, SampleType::U8);
  Layer locked = dz_pattern_layer("Locked");
  locked.locks.pixels = true;
  // Ids are read before the layers are moved into the document, and the calls below use them to
  // name their targets.
  const LayerId locked_id = locked.id;
  doc.layers.push_back(std::move(locked));
  Layer inner = dz_pattern_layer("Inner");
  const LayerId inner_id = inner.id;
  corvanthel_doc::LayerList children;
  children.push_back(std::move(inner));
  Layer group("G", LayerContent::group(std::move(children)));
  // The inner layer has no lock of its own and must be refused because of the group around it.
  group.locks.pixels = true;
  const LayerId group_id = group.id;
  doc.layers.push_back(std::move(group));
  Layer open_group("H", LayerContent::group());
  const LayerId open_id = open_group.id;
  doc.layers.push_back(std::move(open_group));
  doc.layers.push_back(dz_pattern_layer("Top"));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const auto with_layer = [](LayerId id) {
    return std::string(R"({"layer":)") + std::to_string(id.value) + R"(,"strokes":[{"tool":"bloat","points":[[30,20]]}]})";
  };
  EXPECT_EQ(run_error(s, "filter.zuruvov", with_layer(locked_id)), "layer \"Locked\" is locked");
  EXPECT_EQ(run_error(s, "filter.zuruvov", with_layer(inner_id)), "layer \"Inner\" is locked");
  // This group is both locked and without pixels, and the answer is the lock. The lock is
  // therefore checked before the content; the unlocked group in the next call gets the message
  // about pixels.
  EXPECT_EQ(run_error(s, "filter.zuruvov", with_layer(group_id)), "layer \"G\" is locked");
  EXPECT_EQ(run_error(s, "filter.zuruvov", with_layer(open_id)), "Zuruvov needs a pixel layer (rasterize it first)");
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
}

TEST(DistortCmds, ZuruvovBlendsThroughTheSelection) {
  Document doc("Doc", 64, 48, ColorMode::Rgb, SampleType::U8);
  Layer layer = dz_pattern_layer();
  const LayerId id = layer.id;
  doc.layers.push_back(std::move(layer));
  const Surface selection = dz_ellipse();
  doc.selection = selection;
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  // A copy and not a reference, because the command replaces the layer's pixels and the blend
  // below needs the old ones.
  const Surface before = dz_pixels(s, id);
  const json::Value r = run_undoable(s, "filter.zuruvov", kTwirl);
  EXPECT_TRUE(r.find("changed")->as_bool());
  EXPECT_EQ(r.find("layer")->as_uint(), id.value);
  // A shift of more than half a pixel shows that the stroke really bent the field. The time in
  // "ms" varies from run to run, so only its type is checked.
  EXPECT_GT(r.find("maxDisplacement")->as_float(), 0.5);
  EXPECT_TRUE(r.find("ms")->is_number());
  EXPECT_EQ(label(s), "Zuruvov");
  // The field rendered directly, blended by the selection values pixel by pixel.
  const Surface warped = zur::apply_zuruvov(before, dz_twirl_field());
  const std::vector<float> o = before.read_region(kDzCanvas), w = warped.read_region(kDzCanvas),
                           sel = selection.read_region(kDzCanvas),
                           got = dz_pixels(s, id).read_region(kDzCanvas);
  Surface want(kRgba8);
  std::vector<float> blended(o.size());
  std::size_t changed_inside = 0;
  // The expected blend weights colour by alpha. Take an old pixel of colour 0.2 and alpha 1, a
  // warped one of colour 0.8 and alpha 0.5, and a selection of 0.5. Alpha becomes 0.75 and colour
  // (0.2 + 0.5 × (0.4 - 0.2)) / 0.75 = 0.4. Mixing the colours directly would give 0.5 and let the
  // half-transparent pixel count too much. Where alpha ends at 0 the colour is set to 0, which
  // avoids the division.
  for (std::size_t k = 0; k < sel.size(); ++k) {
    const float a = o[k * 4 + 3] + sel[k] * (w[k * 4 + 3] - o[k * 4 + 3]);
    for (int c = 0; c < 3; ++c)
      blended[k * 4 + c] =
          a > 0 ? std::clamp((o[k * 4 + 3] * o[k * 4 + c] + sel[k] * (w[k * 4 + 3] * w[k * 4 + c] - o[k * 4 + 3] * o[k * 4 + c])) / a, 0.0f, 1.0f)
                : 0.0f;
    blended[k * 4 + 3] = a;
    bool differs = false;
    for (int c = 0; c < 4; ++c) differs = differs || got[k * 4 + c] != o[k * 4 + c];
    // Where the selection is 0 the stored values must be exactly the old ones, not merely close to
    // them.
    if (sel[k] == 0.0f) {
      EXPECT_FALSE(differs) << "outside the selection at " << k;
    }
    if (differs) ++changed_inside;
  }
  // Without this count the comparison would also pass if neither the command nor the expected
  // result changed anything.
  EXPECT_GT(changed_inside, 100u);
  // The blended floats are written to a surface of the layer's format and read back, so they go
  // through the same rounding as the command's result and can be compared for equality.
  want.write_region(kDzCanvas, blended);
  EXPECT_EQ(got, want.read_region(kDzCanvas));
}

TEST(DistortCmds, ZuruvovWithoutChangeCoalesceAndBackground) {
  Document doc = Document::with_background("Doc", 64, 48, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {0.3f, 0.6f, 0.9f, 0}, 1});
  const LayerId bg = doc.layers.front().id;
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  // Three ways to change nothing: an empty list, no list at all, and strokes that have no points
  // or no pressure. The answer is then just these two keys, without "maxDisplacement" or "ms".
  for (const char* p : {R"({"strokes":[]})", "{}", R"({"strokes":[{},{"tool":"pucker","pressure":0,"points":[[5,5]]}]})"}) {
    const json::Value r = run(s, "filter.zuruvov", p);
    EXPECT_EQ(r, parse(std::string(R"({"changed":false,"layer":)") + std::to_string(bg.value) + "}")) << p;
  }
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
  // Two runs under one key make one step; the Background keeps its name and locks.
  const char* strokes = R"({"coalesce":"z","strokes":[{"points":[[10,10],[30,20]]}]})";
  run(s, "filter.zuruvov", strokes);
  run(s, "filter.zuruvov", strokes);
  // One entry is the opened document and one is the step both runs share; separate steps would
  // make three.
  EXPECT_EQ(s.active_doc()->history.entries().size(), 2u);
  const Layer& after = current(s).layers.front();
  EXPECT_EQ(after.name, "Background");
  EXPECT_TRUE(after.locks.position);
}

TEST(DistortCmds, ZuruvovOnASmartObjectBecomesASmartFilter) {
  Document base("Doc", 64, 48, ColorMode::Rgb, SampleType::U8);
  const Layer pattern = dz_pattern_layer();
  auto smart = smart_cmds::layer_to_smart(base, pattern);
  ASSERT_TRUE(smart) << error_text(smart);
  const LayerId id = smart->id;
  Session s = holding(64, 48, {std::move(*smart)});
  // The rendered pixels are copied before any filter is added. They are the input from which the
  // expected result is computed.
  const Surface placed = *current(s).layer(id)->content.pixels();
  // The same stroke as kTwirl plus a layer id. The kept filter must equal kTwirl, so the id is
  // dropped from what is stored and the filter does not depend on which layer carries it.
  const std::string params = std::string(R"({"layer":)") + std::to_string(id.value) + R"(,"strokes":[{"tool":"twirlCw","size":40,"rate":100,"points":[[32,24],[33,24],[34,25]]}]})";
  run_undoable(s, "filter.zuruvov", params);
  const auto& content = std::get<LayerContent::Smart>(current(s).layer(id)->content.kind);
  ASSERT_EQ(content.smart_filters.size(), 1u);
  EXPECT_EQ(content.smart_filters[0].command, "filter.zuruvov");
  EXPECT_EQ(content.smart_filters[0].params, parse(kTwirl));
  EXPECT_EQ(label(s), "Zuruvov");
  const Surface want = zur::apply_zuruvov(placed, dz_twirl_field());
  EXPECT_EQ(current(s).layer(id)->content.pixels()->read_region(kDzCanvas), want.read_region(kDzCanvas));
  // The kept filter applies again the same way; strokes that change nothing still join.
  EXPECT_EQ(distort_cmds::apply_to_surface("filter.zuruvov", content.smart_filters[0].params, placed, kDzCanvas)
                ->read_region(kDzCanvas),
            want.read_region(kDzCanvas));
  // On a pixel layer a stroke without points records nothing, but here it is added as a second
  // filter. The run puts a new document in place, so the filter list is fetched again and the
  // earlier reference is not used after it.
  run(s, "filter.zuruvov", std::string(R"({"layer":)") + std::to_string(id.value) + R"(,"strokes":[{}]})");
  EXPECT_EQ(std::get<LayerContent::Smart>(current(s).layer(id)->content.kind).smart_filters.size(), 2u);
  EXPECT_FALSE(distort_cmds::apply_to_surface("filter.zuruvov", parse(R"({"strokes":[{"size":0}]})"), placed, kDzCanvas));
  // An id the function doesn't handle gives an empty result even when the parameters themselves
  // are valid, just as bad parameters do for a known id.
  EXPECT_FALSE(distort_cmds::apply_to_surface("filter.other", parse(kTwirl), placed, kDzCanvas));
}

TEST(DistortCmds, ZuruvovMeshSizeAndMemory) {
  const json::Value one = parse(R"({"strokes":[{}]})");
  // 2048 × 2048 is 4,194,304 pixels, exactly 4 × 1024 × 1024, and still gets 2 px per node. The
  // next canvas has 4,202,100 pixels, just above that, and gets 4. With a limit of 4,000,000 the
  // first would get 4 as well.
  EXPECT_EQ(distort_cmds::zuruvov_params("filter.zuruvov", one, {0, 0, 2048, 2048})->mesh_size, 2.0);
  EXPECT_EQ(distort_cmds::zuruvov_params("filter.zuruvov", one, {0, 0, 2100, 2001})->mesh_size, 4.0);
  // A null mesh size counts as not given, and the missing strokes are no error either.
  EXPECT_EQ(distort_cmds::zuruvov_params("filter.zuruvov", parse(R"({"meshSize":null})"), {0, 0, 10, 10})->mesh_size, 2.0);
  EXPECT_EQ(distort_cmds::zuruvov_params("filter.zuruvov", parse(R"({"meshSize":7.5})"), {0, 0, 10, 10})->mesh_size, 7.5);
  // 30002 × 30002 nodes of 12 bytes are refused before the field is made.
  const memory::ScopedLimit limit(1e9);
  // The layer holds only 8 × 8 pixels, but the field is sized by the canvas. At one pixel per node
  // 30002 × 30002 × 12 bytes are 10,801,440,048, reported as 10.80 GB.
  Session s = holding(30000, 30000, {pixel_layer("L", {0, 0, 8, 8}, {1, 0, 0, 1})});
  EXPECT_EQ(run_error(s, "filter.zuruvov", R"({"meshSize":1,"strokes":[{"points":[[4,4],[9,9]]}]})"),
            "not enough memory: the Zuruvov field needs 10.80 GB and this computer has 1.00 GB");
  EXPECT_FALSE(distort_cmds::apply_to_surface("filter.zuruvov", parse(R"({"meshSize":1,"strokes":[{}]})"),
                                              Surface(kRgba8), {0, 0, 30000, 30000}));
}

constexpr const char* kPuppetGrammar =
    R"({"pins":[{"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}…],"mode":"rigid|normal|distort"="normal","density":"fewer|normal|more"="normal","expansion":px=2,"interpolation":"bicubic|bilinear|nearest","layer":id?} — mesh over the opaque region, as-rigid-as-possible; on a smart object it becomes a smart filter)";

TEST(DistortCmds, PuppetRecordsAndRefusals) {
  // The two ids share label and grammar; they differ in when they are enabled, which is tested at
  // the end.
  for (const char* id : {"edit.puppetWarp", "layer.smartObjects.puppetWarp"}) {
    const CommandSpec* spec = commands::find(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_EQ(spec->label, "Vudura Zazi");
    EXPECT_EQ(spec->params, kPuppetGrammar);
    EXPECT_FALSE(spec->shortcut);
  }
  const std::string prefix = "invalid parameters for `edit.puppetWarp`: ";
  const std::string pins = R"(bad `pins` (each {"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}): )";
  const struct {
    const char* params;
    std::string error;
  } cases[] = {
      {R"({"pins":[{"dst":[1,2]}]})", prefix + pins + "missing field `src`"},
      {R"({"pins":[{"src":[1,2]}]})", prefix + pins + "missing field `dst`"},
      {R"({"pins":[{"src":[1,2],"dst":[1,2],"depth":1.5}]})", prefix + pins},
      {R"({"pins":7})", prefix + pins},
      {R"({"mode":"stiff"})", prefix + "unknown mode \"stiff\" (rigid|normal|distort)"},
      {R"({"density":"more points"})", prefix + "unknown density \"more points\" (fewer|normal|more)"},
      {R"({"expansion":200.5})", prefix + "`expansion` must be -200..200 px"},
  };
  for (const auto& c : cases) {
    Session s = holding(64, 48, {dz_pattern_layer()});
    const std::string got = run_error(s, "edit.puppetWarp", c.params);
    // Only the beginning is compared, so the entries that end with the pin grammar leave the
    // reader's closing words open.
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.params;
  }
  // Names are read without regard to case, and "MorePoints" stands for the density "more", though
  // "more points" with a space was refused above. A pin may also be a bare pair of source and
  // destination, which leaves it without rotation and at depth 0. A null rotation means none, and
  // -200 is still inside the allowed range.
  auto read = distort_cmds::puppet_params("edit.puppetWarp",
                                          parse(R"({"mode":"RIGID","density":"MorePoints","expansion":-200,"pins":[[[10,10],[20,15]],{"src":[1,1],"dst":[2,2],"rotate":null,"depth":-3}]})"));
  ASSERT_TRUE(read) << error_text(read);
  EXPECT_EQ(read->mode, corvanthel_algo::puppet::PuppetMode::Rigid);
  EXPECT_EQ(read->density, corvanthel_algo::puppet::PuppetDensity::More);
  EXPECT_EQ(read->expansion, -200.0);
  ASSERT_EQ(read->pins.size(), 2u);
  EXPECT_EQ(read->pins[0], (corvanthel_algo::puppet::PuppetPin{{10, 10}, {20, 15}, std::nullopt, 0}));
  EXPECT_EQ(read->pins[1].depth, -3);
  EXPECT_FALSE(read->pins[1].rotate);
  // The enabled rules: pixels or a smart object for the Edit forms, a smart object for the others.
  Session none;
  EXPECT_EQ(run_error(none, "edit.puppetWarp", "{}"), "command `edit.puppetWarp` is not available right now: no document open");
  Session grouped = holding(64, 48, {Layer("G", LayerContent::group())});
  EXPECT_EQ(run_error(grouped, "edit.perspectiveWarp", "{}"),
            "command `edit.perspectiveWarp` is not available right now: needs a pixel layer or smart object (active "
            "layer is a Group layer)");
  Session pixels = holding(64, 48, {dz_pattern_layer()});
  EXPECT_EQ(run_error(pixels, "layer.smartObjects.puppetWarp", "{}"),
            "command `layer.smartObjects.puppetWarp` is not available right now: the active layer is not a smart object");
  // A value of the wrong type is passed over and the default stays: a mode of 3 reads as normal
  // and an expansion of "9" as 2. Only a wrong word or a number out of range is refused.
  auto lenient = distort_cmds::puppet_params("edit.puppetWarp", parse(R"({"mode":3,"density":true,"expansion":"9"})"));
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->mode, corvanthel_algo::puppet::PuppetMode::Normal);
  EXPECT_EQ(lenient->expansion, 2.0);
}

// A 100 × 80 document whose pixel layer holds an opaque 30 × 20 pattern block at (20, 30).
Layer dz_block_layer(std::string name = "B") {
  Surface s(kRgba8);
  std::vector<float> v;
  for (std::int32_t y = 30; y < 50; ++y)
    for (std::int32_t x = 20; x < 50; ++x)
      v.insert(v.end(), {float((x * 7 + y * 3) % 11) / 10.0f, float(x % 17) / 16.0f, float(y % 5) / 4.0f, 1.0f});
  // Rect takes left, top, right and bottom edges, so this is 30 pixels wide and 20 high and
  // matches the loop bounds above.
  s.write_region({20, 30, 50, 50}, v);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

TEST(DistortCmds, PuppetMovesThePinnedRegionOrNothing) {
  const Rect canvas{0, 0, 100, 80};
  for (const char* interp : {"nearest", "bilinear", "bicubic"}) {
    Layer layer = dz_block_layer();
    const LayerId id = layer.id;
    const Surface before = *layer.content.as_raster();
    Session s = holding(100, 80, {std::move(layer)});
    // A single pin without rotation can only carry the whole mesh along, here by (65 - 35, 30 -
    // 40) = (30, -10). The shift is in whole pixels, so all three interpolations must give the
    // exact translated block, and it still fits the canvas at x 50 to 80 and y 20 to 40.
    const json::Value r = run_undoable(
        s, "edit.puppetWarp", std::string(R"({"pins":[{"src":[35,40],"dst":[65,30]}],"interpolation":")") + interp + "\"}");
    EXPECT_EQ(r, parse(std::string(R"({"changed":true,"layer":)") + std::to_string(id.value) + "}"));
    EXPECT_EQ(label(s), "Vudura Zazi");
    EXPECT_EQ(dz_pixels(s, id).read_region(canvas),
              corvanthel_algo::resample::translate_surface(before, 30, -10).read_region(canvas))
        << interp;
  }
  // Pins that move nothing, and no pins, record nothing on a pixel layer.
  Session s = holding(100, 80, {dz_block_layer()});
  // The second pin asks for a turn of 360 degrees in place, which must count as no movement.
  for (const char* p : {R"({"pins":[]})", R"({"pins":[{"src":[35,40],"dst":[35,40],"rotate":360}]})"})
    EXPECT_FALSE(run(s, "edit.puppetWarp", p).find("changed")->as_bool()) << p;
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
  // With a selection only its part moves, laid over what stays.
  Document doc("Doc", 100, 80, ColorMode::Rgb, SampleType::U8);
  Layer layer = dz_block_layer();
  const LayerId id = layer.id;
  const Surface before = *layer.content.as_raster();
  doc.layers.push_back(std::move(layer));
  Surface selection(kDzGray8);
  // The selection ends at x = 35 and so takes the left half of the block, x 20 to 35. The pin lies
  // in that half and carries it to x 50 to 65 and y 20 to 40, clear of the half that stays.
  selection.fill_rect({0, 0, 35, 80}, std::vector<float>{1.0f});
  doc.selection = selection;
  Session sel;
  sel.add_document(std::move(doc), std::nullopt);
  run(sel, "edit.puppetWarp", R"({"pins":[{"src":[27,40],"dst":[57,30]}],"interpolation":"nearest"})");
  const Surface& after = dz_pixels(sel, id);
  EXPECT_EQ(after.read_region({35, 30, 50, 50}), before.read_region({35, 30, 50, 50}));
  EXPECT_EQ(after.read_region({50, 20, 65, 40}), before.read_region({20, 30, 35, 50}));
  const std::vector<float> vacated = after.read_region({20, 30, 35, 50});
  // Starting at 3 in steps of 4 reads alpha only: the place the pixels left must be fully
  // transparent.
  for (std::size_t k = 3; k < vacated.size(); k += 4) EXPECT_EQ(vacated[k], 0.0f) << k;
}

TEST(DistortCmds, PuppetPromotesTheBackgroundAndHonoursPositionLocks) {
  Document doc = Document::with_background("Doc", 64, 48, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {0.3f, 0.6f, 0.9f, 0}, 1});
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "edit.puppetWarp", R"({"pins":[{"src":[10,10],"dst":[14,12]}]})");
  const Layer& promoted = current(s).layers.front();
  // Warping can uncover parts of the canvas, so the Background becomes an ordinary layer with
  // alpha, a new name and no position lock. Zuruvov, tested earlier, leaves the Background's name
  // and lock alone.
  EXPECT_EQ(promoted.name, "Layer 0");
  EXPECT_FALSE(promoted.locks.position);
  EXPECT_TRUE(promoted.content.as_raster()->format().alpha);
  Layer fixed = dz_block_layer("Fixed");
  fixed.locks.position = true;
  Session p = holding(100, 80, {std::move(fixed)});
  EXPECT_EQ(run_error(p, "edit.puppetWarp", R"({"pins":[{"src":[35,40],"dst":[40,40]}]})"), "layer \"Fixed\" is locked");
  // The position lock stops the puppet warp but not Zuruvov, which was refused above for locked
  // pixels.
  EXPECT_TRUE(run(p, "filter.zuruvov", R"({"strokes":[{"tool":"bloat","points":[[35,40]]}]})").find("changed")->as_bool());
}

TEST(DistortCmds, PuppetOnASmartObjectIsKeptAndAppliedAgain) {
  Document base("Doc", 100, 80, ColorMode::Rgb, SampleType::U8);
  auto smart = smart_cmds::layer_to_smart(base, dz_block_layer());
  ASSERT_TRUE(smart) << error_text(smart);
  const LayerId id = smart->id;
  Session s = holding(100, 80, {std::move(*smart)});
  const Surface placed = *current(s).layer(id)->content.pixels();
  // On a smart object even an empty pin list counts as a change and is kept as a filter, unlike on
  // a pixel layer, where it records nothing.
  EXPECT_EQ(run(s, "edit.puppetWarp", R"({"pins":[]})"),
            parse(std::string(R"({"changed":true,"layer":)") + std::to_string(id.value) + "}"));
  const char* moved = R"({"pins":[{"src":[35,40],"dst":[65,30]}],"interpolation":"bilinear"})";
  run(s, "layer.smartObjects.puppetWarp", moved);
  const auto& content = std::get<LayerContent::Smart>(current(s).layer(id)->content.kind);
  ASSERT_EQ(content.smart_filters.size(), 2u);
  // Each filter is stored under the id that was run, so the two forms of the command stay distinct
  // in the list although they do the same work.
  EXPECT_EQ(content.smart_filters[0].command, "edit.puppetWarp");
  EXPECT_EQ(content.smart_filters[1].command, "layer.smartObjects.puppetWarp");
  EXPECT_EQ(content.smart_filters[1].params, parse(moved));
  // The filters apply in order. The first has no pins and leaves the pixels as they are, so the
  // result is the placed image shifted once by (30, -10).
  EXPECT_EQ(current(s).layer(id)->content.pixels()->read_region({0, 0, 100, 80}),
            corvanthel_algo::resample::translate_surface(placed, 30, -10).read_region({0, 0, 100, 80}));
}

TEST(DistortCmds, FarFlungGeometryIsRefusedBeforeItIsMade) {
  const memory::ScopedLimit limit(1e9);
  const std::string prefix = "not enough memory: warping the layer needs ";
  Session s = holding(100, 80, {dz_block_layer()});
  // One pin stays and the other is thrown tens of millions of pixels away, so the stretched mesh
  // would cover far more than the 1 GB limit set above allows. The size has to be judged from the
  // geometry before any output is made. The amount in the message is left open, and only its
  // beginning is compared.
  EXPECT_EQ(run_error(s, "edit.puppetWarp", R"({"pins":[{"src":[35,40],"dst":[35,40]},{"src":[45,45],"dst":[4e7,3e7]}]})")
                .substr(0, prefix.size()),
            prefix);
  EXPECT_EQ(run_error(s, "edit.perspectiveWarp",
                      R"({"planes":[{"src":[[20,30],[50,30],[50,50],[20,50]],"dst":[[20,30],[5e6,30],[5e6,4e6],[20,4e6]]}]})")
                .substr(0, prefix.size()),
            prefix);
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
}

TEST(DistortCmds, PerspectiveRecordsAndRefusals) {
  for (const char* id : {"edit.perspectiveWarp", "layer.smartObjects.perspectiveWarp"}) {
    const CommandSpec* spec = commands::find(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_EQ(spec->label, "Perspective Warp");
    EXPECT_EQ(spec->params,
              R"({"planes":[{"src":[[x,y]×4],"dst":[[x,y]×4]}…] (corners clockwise from top-left; corners that coincide in src are linked),"straighten":"horizontal|vertical|auto"?,"interpolation":"bicubic|bilinear|nearest","layer":id?})");
  }
  const std::string prefix = "invalid parameters for `edit.perspectiveWarp`: ";
  const std::string square = R"([[0,0],[10,0],[10,10],[0,10]])";
  // Missing planes and an empty list have messages of their own. In the last entry the source
  // corners all lie on y = 0 and enclose no area, which is refused although the destination is a
  // proper square.
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {"{}", prefix + R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])"},
      {R"({"planes":[{"src":[[0,0],[1,0],[1,1]],"dst":[[0,0],[1,0],[1,1],[0,1]]}]})",
       prefix + R"(bad `planes` (each {"src":[4×[x,y]],"dst":[4×[x,y]]}): invalid length 3, expected an array of length 4)"},
      {R"({"planes":[]})", prefix + "`planes` is empty"},
      {R"({"planes":[{"src":)" + square + R"(,"dst":)" + square + R"(}],"straighten":""})",
       prefix + "unknown straighten \"\" (horizontal|vertical|auto)"},
      {R"({"planes":[{"src":)" + square + R"(,"dst":)" + square + R"(}],"straighten":"diagonal"})",
       prefix + "unknown straighten \"diagonal\" (horizontal|vertical|auto)"},
      {R"({"planes":[{"src":[[0,0],[10,0],[20,0],[30,0]],"dst":)" + square + "}]}",
       prefix + "a plane is degenerate (its corners must form a quad)"},
  };
  for (const auto& c : cases) {
    Session s = holding(64, 48, {dz_pattern_layer()});
    EXPECT_EQ(run_error(s, "edit.perspectiveWarp", c.params), c.error) << c.params;
  }
  // Straightening by a name in capitals moves the returned warped corners; a number is ignored.
  auto level = distort_cmds::perspective_params(
      "edit.perspectiveWarp", parse(R"({"straighten":"LEVEL","planes":[{"src":[[0,0],[100,0],[100,100],[0,100]],"dst":[[0,0],[100,10],[110,110],[0,100]]}]})"));
  ASSERT_TRUE(level) << error_text(level);
  // Each nearly horizontal edge is levelled to the mean height of its ends: the top from 0 and 10
  // to 5, the bottom from 110 and 100 to 105. The x values stay. "LEVEL" is accepted although the
  // refusal text doesn't list it.
  EXPECT_EQ((*level)[0].dst, (std::array<corvanthel_geom::Point, 4>{{{0, 5}, {100, 5}, {110, 105}, {0, 105}}}));
  auto ignored = distort_cmds::perspective_params(
      "edit.perspectiveWarp", parse(R"({"straighten":1,"planes":[{"src":[[0,0],[100,0],[100,100],[0,100]],"dst":[[0,0],[100,10],[110,110],[0,100]]}]})"));
  ASSERT_TRUE(ignored);
  EXPECT_EQ((*ignored)[0].dst[1], (corvanthel_geom::Point{100, 10}));
}

// A "planes" list as the records read it.
std::vector<corvanthel_algo::perspective::Plane> dz_planes(const json::Value& v) {
  // Comparing planes as records compares the coordinates themselves and not the way the JSON
  // writes its numbers.
  std::vector<corvanthel_algo::perspective::Plane> out;
  EXPECT_TRUE(records::from_json(v, json::Source::Tree, out));
  return out;
}

TEST(DistortCmds, PerspectiveMovesTheLayerAndItsLinkedMask) {
  const Rect canvas{0, 0, 100, 80};
  // The layout quad of the block carried 10 px right and 5 px down: a pure translation.
  const std::string planes =
      R"({"planes":[{"src":[[20,30],[50,30],[50,50],[20,50]],"dst":[[30,35],[60,35],[60,55],[30,55]]}],"interpolation":"bilinear"})";
  // The mask covers only the left half of the block, so a mask that moved and one that stayed give
  // different regions. A linked mask must follow the layer by (10, 5); an unlinked one must stay
  // where it was while the pixels move.
  for (bool linked : {true, false}) {
    Layer layer = dz_block_layer();
    const LayerId id = layer.id;
    const Surface before = *layer.content.as_raster();
    Surface mask(kDzGray8);
    mask.fill_rect({20, 30, 35, 50}, std::vector<float>{1.0f});
    layer.mask = corvanthel_doc::LayerMask{mask};
    layer.mask->linked = linked;
    Session s = holding(100, 80, {std::move(layer)});
    const json::Value r = run_undoable(s, "edit.perspectiveWarp", planes);
    EXPECT_TRUE(r.find("changed")->as_bool());
    EXPECT_EQ(dz_planes(*r.find("planes")), dz_planes(*parse(planes).find("planes")));
    EXPECT_EQ(label(s), "Perspective Warp");
    EXPECT_EQ(dz_pixels(s, id).read_region(canvas),
              corvanthel_algo::resample::translate_surface(before, 10, 5).read_region(canvas));
    const Surface& moved_mask = current(s).layer(id)->mask->surface;
    EXPECT_EQ(moved_mask.read_region(canvas),
              (linked ? corvanthel_algo::resample::translate_surface(mask, 10, 5) : mask).read_region(canvas))
        << linked;
  }
  // Planes that move nothing answer the planes and record nothing.
  Session s = holding(100, 80, {dz_block_layer()});
  const std::string still =
      R"({"planes":[{"src":[[20,30],[50,30],[50,50],[20,50]],"dst":[[20,30],[50,30],[50,50],[20,50]]}]})";
  const json::Value r = run(s, "edit.perspectiveWarp", still);
  // The planes are returned even when nothing moved, so a caller can read them from the answer in
  // either case.
  EXPECT_FALSE(r.find("changed")->as_bool());
  EXPECT_EQ(dz_planes(*r.find("planes")), dz_planes(*parse(still).find("planes")));
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
}

}  // namespace
}  // namespace distort_cmds_test
}  // namespace corvanthel_engine
