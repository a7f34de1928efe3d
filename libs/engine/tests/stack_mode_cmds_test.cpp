// The smart-object stack modes through the dispatch: what each of the twelve records stores,
// answers and records, the per-pixel statistics of the smart object's layers against a direct
// computation, and the refusals; the rendering of a smart object from its contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/memory_budget.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_format/native.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace stack_mode_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::StackMode;
using corvanthel_raster::Rgba;
using Smart = LayerContent::Smart;

constexpr std::int32_t kW = 5, kH = 3;
const PixelFormat kStackRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// A kW × kH layer of 32-bit float pixels, row by row.
Layer float_layer(std::string name, const std::vector<Rgba>& pixels) {
  Surface s(kStackRgbaF32);
  std::vector<float> values;
  for (const Rgba& px : pixels) values.insert(values.end(), px.begin(), px.end());
  s.write_region({0, 0, kW, kH}, values);
  s.prune();
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// Pixel i of layer `n`: colours that differ across layers and channels; layer 1 leaves pixel 2
// transparent and pixel 3 at alpha 0.25, layer 2 leaves pixel 2 transparent as well.
Rgba pixel_of(int n, int i) {
  const auto v = [&](int c) { return static_cast<float>(((n * 7 + i * 3 + c * 5) % 11) / 10.0); };
  float alpha = 1.0f;
  if ((n == 1 || n == 2) && i == 2) alpha = 0.0f;
  if (n == 1 && i == 3) alpha = 0.25f;
  return {v(0), v(1), v(2), alpha};
}

// The smart object's layers as given: four visible ones (the third multiplied and clipped, which
// the stack ignores), one hidden, and the fourth with a mask hiding its first column.
std::vector<Layer> stack_layers() {
  std::vector<Layer> layers;
  for (int n = 0; n < 5; ++n) {
    std::vector<Rgba> pixels;
    for (int i = 0; i < kW * kH; ++i) pixels.push_back(pixel_of(n, i));
    layers.push_back(float_layer("L" + std::to_string(n), pixels));
  }
  layers[2].blend = corvanthel_color::blend::BlendMode::Multiply;
  layers[2].clipped = true;
  layers[3].visible = false;
  layers[4].mask = corvanthel_doc::LayerMask::reveal_all();
  layers[4].mask->surface.fill_rect({0, 0, 1, kH}, std::vector<float>{0.0f});
  return layers;
}

// The colours and alphas that reach pixel (x, y) of the stack: the visible layers whose rendered
// alpha there is above 0.
std::vector<Rgba> contributors(std::int32_t x, std::int32_t y) {
  std::vector<Rgba> out;
  const int i = y * kW + x;
  for (int n : {0, 1, 2, 4}) {
    const Rgba px = pixel_of(n, i);
    const float alpha = n == 4 && x == 0 ? 0.0f : px[3];
    if (alpha > 0) out.push_back({px[0], px[1], px[2], alpha});
  }
  return out;
}

// The statistic from its definition, in doubles, clamped to 0..1.
double exact(StackMode mode, std::vector<double> v) {
  const double k = static_cast<double>(v.size());
  double sum = 0;
  for (double x : v) sum += x;
  double squares = 0;
  for (double x : v) squares += (x - sum / k) * (x - sum / k);
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  double value = 0;
  switch (mode) {
    case StackMode::Mean: value = sum / k; break;
    case StackMode::Median: value = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2; break;
    case StackMode::Maximum: value = v.back(); break;
    case StackMode::Minimum: value = v.front(); break;
    case StackMode::Range: value = v.back() - v.front(); break;
    case StackMode::Summation: value = sum; break;
    case StackMode::Variance: value = squares / k; break;
    case StackMode::StandardDeviation: value = std::sqrt(squares / k); break;
    case StackMode::Entropy: {
      if (v.size() == 1) break;
      std::map<long, int> counts;
      for (double x : v) ++counts[std::lround(std::clamp(x, 0.0, 1.0) * 255)];
      for (const auto& [level, n] : counts) value -= n / k * std::log2(n / k);
      value /= std::log2(k);
      break;
    }
    default: ADD_FAILURE() << "no direct computation for this mode";
  }
  return std::clamp(value, 0.0, 1.0);
}

Document f32_doc() { return Document("Doc", kW, kH, ColorMode::Rgb, SampleType::F32); }

// A session with one RGB 32-bit document holding `layers`, the top-most active.
Session f32_session(std::vector<Layer> layers) {
  Document doc = f32_doc();
  for (Layer& l : layers) doc.layers.push_back(std::move(l));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// A session whose RGB 32-bit document holds a pixel layer and, active above it, a smart object
// made from a group of the stack's layers.
Session stack_session() {
  Document doc = f32_doc();
  Layer group("Stack", LayerContent::group(corvanthel_doc::LayerList(stack_layers())));
  auto smart = smart_cmds::layer_to_smart(doc, group);
  EXPECT_TRUE(smart) << error_text(smart);
  return f32_session(
      {float_layer("Pixels", std::vector<Rgba>(kW * kH, Rgba{1, 1, 1, 1})), std::move(*smart)});
}

const Smart& smart_of(const Layer& layer) { return std::get<Smart>(layer.content.kind); }
const Smart& top_smart(const Session& s) { return smart_of(current(s).layers.back()); }

struct ModeCase {
  std::string_view name;  // the command id's last part and the result's name
  std::optional<StackMode> mode;
  std::string_view label;
};

const ModeCase kCases[] = {
    {"entropy", StackMode::Entropy, "Entropy"},
    {"kurtosis", StackMode::Kurtosis, "Kurtosis"},
    {"maximum", StackMode::Maximum, "Maximum"},
    {"mean", StackMode::Mean, "Mean"},
    {"median", StackMode::Median, "Median"},
    {"minimum", StackMode::Minimum, "Minimum"},
    {"range", StackMode::Range, "Range"},
    {"skewness", StackMode::Skewness, "Skewness"},
    {"standardDeviation", StackMode::StandardDeviation, "Standard Deviation"},
    {"summation", StackMode::Summation, "Summation"},
    {"variance", StackMode::Variance, "Variance"},
    {"none", std::nullopt, "None"},
};

// Every record stores its mode, answers its name, records "Stack Mode: {label}" and renders the
// layer again; undo and redo give back the exact documents.
TEST(StackModeTest, EveryRecordStoresAnswersAndRecords) {
  for (const ModeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s = stack_session();
    const json::Value result =
        run_undoable(s, "layer.smartObjects.stackMode." + std::string(c.name));
    const json::Value name = c.mode ? json::Value(std::string(c.name)) : json::Value{};
    EXPECT_EQ(result, json::Value(json::Object{{"stackMode", name}}));
    EXPECT_EQ(label(s), "Stack Mode: " + std::string(c.label));
    EXPECT_EQ(top_smart(s).stack_mode, c.mode);
    ASSERT_TRUE(top_smart(s).cache);
  }
}

// The rendered pixels of the location and spread statistics against the direct computation: a
// transparent or masked pixel counts nowhere, a partial one counts fully and gives its alpha
// when it is the largest, the hidden layer takes no part and the clipped Multiply layer counts as
// an ordinary one.
TEST(StackModeTest, PixelsAreTheStatisticOfTheVisibleLayers) {
  for (const ModeCase& c : kCases) {
    if (!c.mode || *c.mode == StackMode::Kurtosis || *c.mode == StackMode::Skewness) continue;
    SCOPED_TRACE(c.name);
    Session s = stack_session();
    run(s, "layer.smartObjects.stackMode." + std::string(c.name));
    const Surface& cache = *top_smart(s).cache;
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const std::vector<Rgba> in = contributors(x, y);
        ASSERT_FALSE(in.empty());
        const Rgba got = cache.rgba(x, y);
        float alpha = 0;
        for (const Rgba& px : in) alpha = std::max(alpha, px[3]);
        EXPECT_EQ(got[3], alpha) << x << "," << y;
        for (int ch = 0; ch < 3; ++ch) {
          std::vector<double> values;
          for (const Rgba& px : in) values.push_back(px[ch]);
          EXPECT_NEAR(got[ch], exact(*c.mode, values), 1e-5) << x << "," << y << " channel " << ch;
        }
      }
  }
}

// Without a stack mode the layer shows the contents' composite again.
TEST(StackModeTest, NoneShowsTheCompositeAgain) {
  Session s = stack_session();
  const Surface before = *top_smart(s).cache;
  run(s, "layer.smartObjects.stackMode.median");
  EXPECT_FALSE(*top_smart(s).cache == before);
  run(s, "layer.smartObjects.stackMode.none");
  EXPECT_FALSE(top_smart(s).stack_mode);
  Document contents = f32_doc();
  contents.layers = corvanthel_doc::LayerList(stack_layers());
  const auto composite = corvanthel_compose::flatten(contents);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x)
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(top_smart(s).cache->rgba(x, y)[ch], composite.pixels[y * kW + x][ch], 1e-6);
}

// The same mode again renders again and records another step.
TEST(StackModeTest, TheSameModeAgainRecordsAnotherStep) {
  Session s = stack_session();
  run(s, "layer.smartObjects.stackMode.median");
  const std::size_t steps = s.active_doc()->history.past().size();
  run(s, "layer.smartObjects.stackMode.median");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
}

// Contents holding their layers at the top level (not in one group) are stacked as well; a
// group among several top-level layers is rendered as one layer of the stack.
TEST(StackModeTest, TopLevelLayersOfTheContents) {
  Document contents = f32_doc();
  contents.layers.push_back(
      float_layer("A", std::vector<Rgba>(kW * kH, Rgba{0.2f, 0.4f, 0.6f, 1})));
  contents.layers.push_back(
      float_layer("B", std::vector<Rgba>(kW * kH, Rgba{0.6f, 0.0f, 1.0f, 1})));
  contents.layers.push_back(
      Layer("G", LayerContent::group(corvanthel_doc::LayerList(
                     {float_layer("C", std::vector<Rgba>(kW * kH, Rgba{0.7f, 0.2f, 0.0f, 1}))}))));
  corvanthel_format::store::ZorvikWriter writer;
  auto bytes = corvanthel_format::save_to_bytes(writer, contents);
  ASSERT_TRUE(bytes);
  Smart smart;
  smart.source.kind = corvanthel_doc::SmartSource::Embedded{
      "Contents.zorvik",
      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes->first))};
  Session s = f32_session({Layer("Smart", LayerContent{std::move(smart)})});
  run(s, "layer.smartObjects.stackMode.median");
  const Rgba got = top_smart(s).cache->rgba(4, 2);
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(got[ch], (std::array{0.6f, 0.2f, 0.6f})[ch], 1e-6) << ch;
}

TEST(StackModeTest, Refusals) {
  Session s = stack_session();
  const LayerId pixels = current(s).layers[0].id;
  const std::size_t steps = s.active_doc()->history.past().size();
  // A named pixel layer is refused by the command itself.
  EXPECT_EQ(run_error(s, "layer.smartObjects.stackMode.median",
                      R"({"layer": )" + std::to_string(pixels.value) + "}"),
            "the active layer is not a smart object");
  EXPECT_EQ(run_error(s, "layer.smartObjects.stackMode.mean", R"({"layer": 987654321987})"),
            "no such layer LayerId(987654321987)");
  // With the pixel layer active every record is disabled.
  ASSERT_TRUE(s.select_layer(pixels));
  for (const ModeCase& c : kCases)
    EXPECT_EQ(run_error(s, "layer.smartObjects.stackMode." + std::string(c.name)),
              "command `layer.smartObjects.stackMode." + std::string(c.name) +
                  "` is not available right now: the active layer is not a smart object");
  EXPECT_EQ(layer_menu_cmds::has_smart(s), "the active layer is not a smart object");
  EXPECT_EQ(layer_menu_cmds::has_smart(Session{}), "no document open");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
}

// Contents without a visible layer cannot be stacked: the document, its history and its
// revision stay as they were.
TEST(StackModeTest, ContentsWithoutVisibleLayers) {
  std::vector<Layer> hidden = stack_layers();
  for (Layer& l : hidden) l.visible = false;
  Document doc = f32_doc();
  auto smart = smart_cmds::layer_to_smart(
      doc, Layer("Stack", LayerContent::group(corvanthel_doc::LayerList(stack_layers()))));
  ASSERT_TRUE(smart);
  // The same smart object with contents whose layers are all hidden.
  Document contents = f32_doc();
  contents.layers.push_back(
      Layer("Stack", LayerContent::group(corvanthel_doc::LayerList(std::move(hidden)))));
  corvanthel_format::store::ZorvikWriter writer;
  auto bytes = corvanthel_format::save_to_bytes(writer, contents);
  ASSERT_TRUE(bytes);
  std::get<Smart>(smart->content.kind).source.kind = corvanthel_doc::SmartSource::Embedded{
      "Stack.zorvik", std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes->first))};
  Session s = f32_session({std::move(*smart)});
  const auto before = s.active_doc()->doc;
  const auto revision = s.active_doc()->revision;
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_EQ(run_error(s, "layer.smartObjects.stackMode.median"),
            "the smart object's contents have no visible layers");
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->revision, revision);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
}

// A stack the machine cannot hold is refused before anything is allocated for it. The limit is
// below what the stack needs with a single worker (its 15 pixels and one band of rows), so the
// refusal does not depend on the processors the test runs on.
TEST(StackModeTest, RefusedBeyondTheMachinesMemory) {
  Session s = stack_session();
  const auto before = s.active_doc()->doc;
  const memory::ScopedLimit tiny(1000);
  const std::string error = run_error(s, "layer.smartObjects.stackMode.median");
  EXPECT_TRUE(error.starts_with("not enough memory: stacking the smart object's layers needs "))
      << error;
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(SmartRefreshTest, KindsIdsAndUnavailableContents) {
  Document doc = f32_doc();
  doc.layers.push_back(float_layer("Pixels", std::vector<Rgba>(kW * kH, Rgba{1, 0, 0, 1})));
  Smart linked;
  linked.source.kind = corvanthel_doc::SmartSource::Linked{"/nonexistent/contents.png"};
  linked.cache = Surface(kStackRgbaF32);
  linked.cache->fill_rect({0, 0, 2, 2}, std::vector<float>{0, 1, 0, 1});
  doc.layers.push_back(Layer("Linked", LayerContent{linked}));
  Smart empty_path;
  empty_path.source.kind = corvanthel_doc::SmartSource::Linked{""};
  doc.layers.push_back(Layer("Empty", LayerContent{empty_path}));
  const Document before = doc;

  EXPECT_EQ(error_text(smart_cmds::refresh(doc, doc.layers[0].id)),
            "the layer is not a smart object");
  EXPECT_EQ(error_text(smart_cmds::refresh(doc, LayerId{987654321987})),
            "no such layer LayerId(987654321987)");
  // A linked file that cannot be read, or an empty path: nothing rendered, the pixels stay.
  for (std::size_t i : {1u, 2u}) {
    auto refreshed = smart_cmds::refresh(doc, doc.layers[i].id);
    ASSERT_TRUE(refreshed) << error_text(refreshed);
    EXPECT_FALSE(*refreshed);
  }
  EXPECT_TRUE(doc == before);
}

// Contents that are no image: the importer's message names them.
TEST(SmartRefreshTest, UnreadableContents) {
  Smart smart;
  smart.source.kind = corvanthel_doc::SmartSource::Embedded{
      "Broken.zorvik",
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3})};
  Document doc = f32_doc();
  doc.layers.push_back(Layer("Broken", LayerContent{smart}));
  EXPECT_TRUE(error_text(smart_cmds::refresh(doc, doc.layers[0].id))
                  .starts_with(R"(can't read smart object contents "Broken.zorvik": )"));
}

}  // namespace
}  // namespace stack_mode_cmds_test
}  // namespace corvanthel_engine
