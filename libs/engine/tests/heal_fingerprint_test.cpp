// The healing brush over a table of strokes (short, long, zig-zag, at the canvas edges, thin and
// wide tips, soft tips, 8-, 16- and 32-bit layers, a grey layer, a selection, sampled layers):
// each paints exactly the pixels recorded for it, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace corvanthel_engine {
namespace heal_fingerprint_test {
namespace {

using namespace testing;

// A w × h document in `mode` and `sample`: a white background and a layer of waves and ramps
// over the whole canvas (a float layer also holds a few values past 0..1).
Document textured(std::int32_t w, std::int32_t h, ColorMode mode, SampleType sample) {
  Document doc =
      Document::with_background("Doc", std::uint32_t(w), std::uint32_t(h), mode, sample,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const PixelFormat format{mode, sample, true};
  // With the alpha flag set this is 4 for RGB and 2 for greyscale, and alpha is the last sample of
  // a pixel.
  const std::size_t spp = format.samples_per_pixel();
  Surface layer(format);
  std::vector<float> rows;
  for (std::int32_t y0 = 0; y0 < h; y0 += 64) {
    const Rect band{0, y0, w, std::min(y0 + 64, h)};
    // The last band may be shorter: 240 rows give bands of 64, 64, 64 and 48. Sizing the buffer
    // anew each time keeps it matched to the region that write_region is given.
    rows.assign(std::size_t(band.area()) * spp, 0.0f);
    std::size_t i = 0;
    for (std::int32_t y = band.y0; y < band.y1; ++y)
      for (std::int32_t x = band.x0; x < band.x1; ++x, i += spp) {
        // Stays within 0.2..0.8, and b within 0.25..0.75, so the waves alone never reach the ends
        // of the range.
        const float a = 0.5f + 0.3f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.031f);
        const float b = 0.5f + 0.25f * std::sin(float(x + y) * 0.021f);
        // Climbs by 7/255 per column and 13/255 per row and drops back after 255, which gives the
        // layer hard edges beside the smooth waves.
        const float c = float((x * 7 + y * 13) % 256) / 255.0f;
        const float v[] = {a, b, c};
        // Stops before the alpha sample; a grey layer therefore takes only a.
        for (std::size_t k = 0; k + 1 < spp; ++k) rows[i + k] = v[k % 3];
        // Alpha is a checkerboard of 17 × 11 pixel cells, 0.6 and 1.0 in turn: x = 0, y = 0 gives
        // 0.6 and x = 17, y = 0 gives 1.0.
        rows[i + spp - 1] = 0.6f + 0.4f * float((x / 17 + y / 11) % 2);
        // Hits one column in every 97 of a row, starting with pixel (0, 0), and changes the first
        // colour sample only.
        if (sample == SampleType::F32 && (x * 31 + y * 17) % 97 == 0) rows[i] = 1.7f;
      }
    layer.write_region(band, rows);
  }
  // Pushed last because digest reads the topmost layer.
  doc.layers.push_back(Layer("Layer 1", LayerContent::raster(std::move(layer))));
  return doc;
}

// 64-bit FNV-1a over the layer's samples (their bits) and the reply's text.
std::uint64_t digest(const Document& doc, std::int32_t w, std::int32_t h,
                     const json::Value& reply) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Always feeds eight bytes, lowest first, so the result does not depend on the machine's byte
  // order. A float's upper four bytes are zero but still multiply the hash; feeding only four
  // would change every recorded value.
  const auto add = [&hash](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (v >> (8 * i)) & 0xff;
      hash *= 0x100000001b3ull;
    }
  };
  // The top layer must be a raster layer. Only its canvas area is hashed, so pixels outside the
  // canvas and the background layer do not count.
  const Surface& layer = *doc.layers.back().content.as_raster();
  for (std::int32_t y = 0; y < h; y += 64)
    for (const float v : layer.read_region({0, y, w, std::min(y + 64, h)}))
      add(std::bit_cast<std::uint32_t>(v));
  for (const char c : json::write_compact(reply)) add(std::uint8_t(c));
  return hash;
}

// Builds a JSON array of 24 points whose x runs evenly from 10 to w - 10 while y alternates
// between 0.2 h and 0.8 h. For 320 × 240 it starts at (10, 48), then (23.043478, 192), and ends at
// (310, 192). The six decimals of std::to_string are part of the recorded input.
std::string zig_zag(std::int32_t w, std::int32_t h) {
  std::string out = "[";
  for (int i = 0; i < 24; ++i) {
    const double x = 10.0 + (w - 20.0) * i / 23.0, y = (i % 2 ? 0.8 : 0.2) * h;
    out += (i ? ",[" : "[") + std::to_string(x) + "," + std::to_string(y) + "]";
  }
  return out + "]";
}

struct Case {
  const char* name;
  std::int32_t w, h;
  ColorMode mode;
  SampleType sample;
  // The members of the JSON object without the outer braces, which the loop adds.
  std::string params;
  bool selected;  // a selection of a full and a half-selected rectangle
  // Holds only for the exact textured layer, parameters, reply text and hashing order; a change to
  // any of them means recording it again.
  std::uint64_t want;
};

TEST(HealFingerprintTest, StrokesPaintTheirRecordedPixels) {
  const auto rgb = ColorMode::Rgb;
  const auto u8 = SampleType::U8, u16 = SampleType::U16, f32 = SampleType::F32;
  const std::string diag = R"("points":[[4,4],[316,236]])";
  const std::string zz = "\"points\":" + zig_zag(320, 240);
  const Case cases[] = {
      {"short", 320, 240, rgb, u8, R"("points":[[100,80],[130,95]],"size":20,"offset":[7,5])",
       false, 0x4acd376f7b60fa72ull},
      {"diagonal", 320, 240, rgb, u8, diag + R"(,"size":30,"offset":[7,5])", false,
       0x1489e51601f47e82ull},
      {"diagonal 16", 320, 240, rgb, u16, diag + R"(,"size":30,"offset":[-9,4])", false,
       0x750cc5b4f461d6dcull},
      {"diagonal 32", 320, 240, rgb, f32, diag + R"(,"size":30,"offset":[7,-5])", false,
       0xf87aba6c5d7b7dc0ull},
      {"zig-zag", 320, 240, rgb, u8, zz + R"(,"size":25,"hardness":0,"offset":[3,11])", false,
       0xd76fb7ac8cb0a592ull},
      {"zig-zag 32", 320, 240, rgb, f32, zz + R"(,"size":25,"offset":[3,11])", false,
       0x21de0cf2b3e7ef85ull},
      {"top edge", 320, 240, rgb, u8, R"("points":[[-10,0],[330,2]],"size":24,"offset":[5,9])",
       false, 0xb67a3394dba4ce57ull},
      {"corner", 320, 240, rgb, u16,
       R"("points":[[300,220],[340,260]],"size":40,"offset":[-30,-20])", false,
       0x80b5e831f4220509ull},
      {"left edge", 320, 240, rgb, f32, R"("points":[[1,-5],[0,250]],"size":16,"offset":[20,0])",
       false, 0x6d426c0eaa946502ull},
      {"thin", 320, 240, rgb, u8, diag + R"(,"size":3,"offset":[2,2])", false,
       0xf49b3adba40d37a4ull},
      {"wide", 320, 240, rgb, u8, R"("points":[[60,60],[250,170]],"size":200,"offset":[15,-12])",
       false, 0x316e1a41b556a558ull},
      {"single dab", 320, 240, rgb, u8, R"("points":[[160,120]],"size":9,"offset":[30,30])", false,
       0xfef13fde6935aa6cull},
      {"grey", 320, 240, ColorMode::Grayscale, u8, zz + R"(,"size":18,"offset":[-6,6])", false,
       0xf2bd6b0c93a68939ull},
      {"selection", 320, 240, rgb, u8, diag + R"(,"size":30,"offset":[7,5])", true,
       0x5af1bbb8f2b57b08ull},
      {"selection 32", 320, 240, rgb, f32, zz + R"(,"size":25,"offset":[7,5])", true,
       0xc97c25a8f4849313ull},
      {"sample all", 320, 240, rgb, u8, diag + R"(,"size":30,"offset":[7,5],"sampleLayer":"all")",
       false, 0x3b9f14254313e5c5ull},
      {"far source", 320, 240, rgb, u8, diag + R"(,"size":30,"offset":[400,0])", false,
       0x4699e3dda4088147ull},
      {"long diagonal", 1500, 1100, rgb, u8,
       R"("points":[[10,10],[1490,1090]],"size":60,"offset":[7,5])", false, 0x55c4945399fb0694ull},
      {"long zig-zag", 1500, 1100, rgb, u16,
       "\"points\":" + zig_zag(1500, 1100) + R"(,"size":45,"hardness":30,"offset":[-8,5])", false,
       0x6b8e6f4eac63b3abull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = textured(c.w, c.h, c.mode, c.sample);
    if (c.selected) {
      // The two rectangles meet at x = 190. The diagonal stroke enters the full one near (40, 31),
      // crosses into the half-selected one near (190, 142) and leaves it near (281, 210), so one
      // stroke meets both strengths and unselected canvas.
      Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      mask.fill_rect(Rect::from_size(40, 30, 150, 120), std::vector<float>{1.0f});
      mask.fill_rect(Rect::from_size(190, 30, 100, 180), std::vector<float>{128.0f / 255.0f});
      doc.selection = std::move(mask);
    }
    Session s;
    s.add_document(std::move(doc), std::nullopt);
    const auto reply = s.execute("paint.healingBrush", parse("{" + c.params + "}"));
    // A refused command ends the whole test here, since the reply is dereferenced below; a wrong
    // digest only fails its own case and the loop goes on.
    ASSERT_TRUE(reply) << error_text(reply);
    // The document was moved into the session, so the painted pixels are read back from there.
    const std::uint64_t got = digest(*s.active_doc()->doc, c.w, c.h, *reply);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace heal_fingerprint_test
}  // namespace corvanthel_engine
