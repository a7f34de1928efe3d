// The retouch commands whose work covers a whole box (the healing and spot healing brushes, the
// patch and the content-aware move) on large canvases: a person's strokes and selections paint
// the pixels they always did, a stroke whose box is past what a person paints is refused before
// anything changes and without taking memory for it, a healing stroke across a large canvas is
// painted in memory that follows its pixels, and a patch the machine cannot hold is refused with
// the memory message.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_test/peak_memory.hpp"
#include "core/memory_budget.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace retouch_bounds_test {
namespace {

using namespace testing;

// A side² document: a white background and a layer that is grey except for a textured square
// of 1400² pixels about the middle.
Document large_document(std::int32_t side) {
  Document doc = Document::with_background(
      "Doc", std::uint32_t(side), std::uint32_t(side), ColorMode::Rgb, SampleType::U8,
      corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface layer(kRgba8);
  layer.fill_rect({0, 0, side, side}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
  const Rect textured = Rect::from_size(side / 2 - 700, side / 2 - 700, 1400, 1400);
  std::vector<float> rows(std::size_t(textured.width()) * 64 * 4);
  for (std::int32_t y0 = textured.y0; y0 < textured.y1; y0 += 64) {
    const Rect band{textured.x0, y0, textured.x1, std::min(y0 + 64, textured.y1)};
    std::size_t i = 0;
    for (std::int32_t y = band.y0; y < band.y1; ++y)
      for (std::int32_t x = band.x0; x < band.x1; ++x, i += 4) {
        // Steps of 1/255, so that the 8-bit layer holds them as they are.
        rows[i] = std::round(255.0f * (0.5f + 0.3f * std::sin(float(x) * 0.05f) *
                                                  std::cos(float(y) * 0.031f))) /
                  255.0f;
        rows[i + 1] =
            std::round(255.0f * (0.5f + 0.25f * std::sin(float(x + y) * 0.021f))) / 255.0f;
        rows[i + 2] = float((x * 7 + y * 13) % 256) / 255.0f;
        rows[i + 3] = 1.0f;
      }
    layer.write_region(band, std::span<const float>(rows).first(i));
  }
  doc.layers.push_back(Layer("Layer 1", LayerContent::raster(std::move(layer))));
  return doc;
}

// 64-bit FNV-1a over the layer's samples (their bits) over `r` and the reply's text.
std::uint64_t digest(const Document& doc, const Rect& r, const json::Value& reply) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto add = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  };
  const Surface& layer = *doc.layers.back().content.as_raster();
  for (std::int32_t y = r.y0; y < r.y1; y += 64)
    for (const float v : layer.read_region({r.x0, y, r.x1, std::min(y + 64, r.y1)}))
      add(std::bit_cast<std::uint32_t>(v));
  for (const char c : json::write_compact(reply)) add(std::uint8_t(c));
  return h;
}

// 50 points across 1000 px about the middle of a side² canvas, as a person paints them.
std::string person_stroke(std::int32_t side) {
  std::string out = "[";
  for (int i = 0; i < 50; ++i) {
    const double t = double(i) / 49.0;
    const double x = side / 2.0 - 500.0 + 1000.0 * t, y = side / 2.0 + 200.0 * std::sin(6.0 * t);
    out += (i ? ",[" : "[") + std::to_string(x) + "," + std::to_string(y) + "]";
  }
  return out + "]";
}

using corvanthel_test::peak_growth;

struct Case {
  const char* id;
  std::string params;
  bool selected;       // a 512 × 512 selection at the textured square's corner
  std::uint64_t want;  // the digest of the pixels the command painted before its work was bounded
};

TEST(RetouchBoundsTest, PersonSizedWorkPaintsAsBefore) {
  constexpr std::int32_t kSide = 4000;
  const std::string points = person_stroke(kSide);
  const Case cases[] = {
      {"paint.healingBrush", "{\"points\":" + points + ",\"size\":60,\"offset\":[7,5]}", false,
       0x28164b89be759e66ull},
      {"paint.spotHealing", "{\"points\":" + points + ",\"size\":60}", false,
       0xbf4936942675db25ull},
      {"paint.spotHealing", "{\"points\":" + points + ",\"size\":60,\"type\":\"proximityMatch\"}",
       false, 0x4874b4caa5cde7c7ull},
      {"paint.spotHealing", "{\"points\":" + points + ",\"size\":60,\"type\":\"createTexture\"}",
       false, 0x0c5822a8ba01bf61ull},
      {"paint.patch", R"({"offset":[600,100]})", true, 0x8c8b6b37a59937f0ull},
      {"paint.contentAwareMove", R"({"offset":[600,100]})", true, 0xd4fc15599332e011ull},
  };
  const Document doc = large_document(kSide);
  const Rect watched = Rect::from_size(kSide / 2 - 760, kSide / 2 - 760, 1520, 1520);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " +
                 c.params.substr(c.params.size() - std::min<std::size_t>(c.params.size(), 30)));
    Document d = doc;
    if (c.selected) {
      Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      mask.fill_rect(Rect::from_size(kSide / 2 - 700, kSide / 2 - 700, 512, 512),
                     std::vector<float>{1.0f});
      d.selection = std::move(mask);
    }
    Session s;
    s.add_document(std::move(d), std::nullopt);
    const auto reply = s.execute(c.id, parse(c.params));
    ASSERT_TRUE(reply) << error_text(reply);
    const std::uint64_t got = digest(*s.active_doc()->doc, watched, *reply);
    EXPECT_EQ(got, c.want);
  }
}

// A stroke whose box is past what a person paints is refused with the limit named, the document
// and its history unchanged, and without the memory the box would have taken.
TEST(RetouchBoundsTest, StrokesPastThePersonSizedBoxAreRefused) {
  struct Row {
    const char* id;
    std::int32_t side;
    const char* extra;
    const char* limit;
  };
  // A healing stroke that samples the current layer moved holds only its covered pixels, so
  // its box may be 8192 × 8192; one that samples a composite is solved over its whole box.
  const Row rows[] = {
      {"paint.healingBrush", 6000, R"(,"offset":[7,5],"sampleLayer":"all")", "(4194304 pixels"},
      {"paint.healingBrush", 9000, R"(,"offset":[7,5])", "(67108864 pixels"},
      {"paint.spotHealing", 4000, "", "(4194304 pixels"},
      {"paint.spotHealing", 8000, R"(,"type":"proximityMatch")", "(4194304 pixels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + std::to_string(row.side) + row.extra);
    Session s;
    s.add_document(large_document(row.side), std::nullopt);
    const auto before = s.active_doc()->doc;
    const double far = row.side - 20.0;
    const std::string params = "{\"points\":[[20,20],[" + std::to_string(far / 2) + "," +
                               std::to_string(far / 2) + "],[" + std::to_string(far) + "," +
                               std::to_string(far) + "]],\"size\":60" + row.extra + "}";
    Result<json::Value> reply = json::Value{};
    const auto grown = peak_growth([&] { reply = s.execute(row.id, parse(params)); });
    ASSERT_FALSE(reply);
    const std::string error = error_text(reply);
    EXPECT_NE(error.find("not enough memory: healing over "), std::string::npos) << error;
    EXPECT_NE(error.find(std::string("more than a stroke may take ") + row.limit),
              std::string::npos)
        << error;
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
    if (grown) {
      EXPECT_LT(*grown, 64e6);
    }
  }
}

// A healing stroke from corner to corner of an 8000-pixel square is painted, in memory that
// follows the pixels it covers rather than its box, and changes the pixels along its path.
TEST(RetouchBoundsTest, CornerToCornerHealingOfALargeCanvasIsPainted) {
  constexpr std::int32_t kSide = 8000;
  Session s;
  s.add_document(large_document(kSide), std::nullopt);
  const auto before = s.active_doc()->doc;
  const std::string params =
      R"({"points":[[20,20],[3990,3990],[7980,7980]],"size":60,"offset":[7,5]})";
  Result<json::Value> reply = json::Value{};
  const auto grown = peak_growth([&] { reply = s.execute("paint.healingBrush", parse(params)); });
  ASSERT_TRUE(reply) << error_text(reply);
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
  // The textured square about the middle lies under the stroke: it heals there.
  const Rect middle = Rect::from_size(kSide / 2 - 20, kSide / 2 - 20, 40, 40);
  const auto& layer = *s.active_doc()->doc->layers.back().content.as_raster();
  const auto& old_layer = *before->layers.back().content.as_raster();
  EXPECT_NE(layer.read_region(middle), old_layer.read_region(middle));
  if (grown) {
    EXPECT_LT(*grown, 400e6);
  }
}

// A proximity match whose search region is past its limit is refused, though the region of the
// other fills is not.
TEST(RetouchBoundsTest, ProximitySearchPastItsLimitIsRefused) {
  Session s;
  s.add_document(large_document(6000), std::nullopt);
  const auto before = s.active_doc()->doc;
  const std::string params =
      R"({"points":[[1000,1000],[2800,2800]],"size":60,"type":"proximityMatch"})";
  const std::string error = run_error(s, "paint.spotHealing", params);
  EXPECT_NE(error.find("not enough memory: searching for a matching patch over"), std::string::npos)
      << error;
  EXPECT_NE(error.find("(16777216 pixels"), std::string::npos) << error;
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

// A patch the machine cannot hold is refused before anything changes, naming its size.
TEST(RetouchBoundsTest, PatchPastTheMachinesMemoryIsRefused) {
  const memory::ScopedLimit limit(50e6);
  Document doc = large_document(2000);
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  mask.fill_rect(Rect::from_size(100, 100, 1000, 1000), std::vector<float>{1.0f});
  doc.selection = std::move(mask);
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const auto before = s.active_doc()->doc;
  const std::string error = run_error(s, "paint.patch", R"({"offset":[800,0]})");
  EXPECT_NE(error.find("not enough memory: patching over 1004 × 1004 pixels needs"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("and this computer has 50.00 MB"), std::string::npos) << error;
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

}  // namespace
}  // namespace retouch_bounds_test
}  // namespace corvanthel_engine
