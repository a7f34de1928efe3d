// Hashes of the retouch tools' results, one line per case, for checking that a change meant to
// be faster leaves every pixel as it was: run it before and after and compare the output.
// The cases are strokes of every retouch command on an 8-bit and a 32-bit float layer, and the
// Poisson solvers called directly with one to six channels.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvanthel_algo/poisson.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_geom::Rect;

// Each byte is XORed in before the multiply, so the result depends on byte order as well as
// content. The unsigned product wraps modulo 2^64, which is well defined. Passing an earlier
// result as h continues that hash, and zero bytes return h unchanged.
std::uint64_t fnv(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Hashes the bit patterns, not the values: a change in the last bit of one float, or 0 turning
// into -0, gives another hash.
std::uint64_t fnv(const std::vector<float>& v) { return fnv(v.data(), v.size() * sizeof(float)); }

constexpr std::uint32_t kW = 600, kH = 400;

// The pixels depend on nothing but their coordinates, so every run starts from the same image. The
// textured layer is pushed last, where command_cases reads it back with layers.back().
Document textured(SampleType type) {
  Document doc =
      Document::with_background("Hashes", kW, kH, ColorMode::Rgb, type,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface s(corvanthel_color::PixelFormat{ColorMode::Rgb, type, true});
  std::vector<float> v;
  v.reserve(std::size_t(kW) * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const float fx = float(x), fy = float(y);
      const std::uint32_t h = (x * 73856093u) ^ (y * 19349663u);
      // The top 8 bits of the wrapped product give 0 to 255, so grain runs from -0.5 to 0.5 and
      // moves red by at most 0.025. Red therefore stays within 0.175 to 0.825.
      const float grain = float((h * 2654435761u) >> 24) / 255.0f - 0.5f;
      v.push_back(0.5f + 0.3f * std::sin(fx * 0.05f) * std::cos(fy * 0.031f) + 0.05f * grain);
      v.push_back(0.5f + 0.25f * std::sin((fx + fy) * 0.021f));
      v.push_back(0.4f + 0.3f * std::cos(fx * 0.013f - fy * 0.04f));
      // The bottom right corner, 99 by 99 pixels, is half transparent, so the layer's alpha is not
      // uniform.
      v.push_back(x > 500 && y > 300 ? 0.5f : 1.0f);
    }
  s.write_region(Rect::from_size(0, 0, kW, kH), v);
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(std::move(s))));
  return doc;
}

// Writes n points along one full sine period as a JSON array, both ends included. With n = 40 and
// x from 80 to 520 the points lie 440 / 39, about 11.28, apart.
std::string wave(int n, double x0, double x1, double y, double amplitude) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    // A single point would otherwise divide 0 by 0.
    const double t = n == 1 ? 0.0 : double(i) / double(n - 1);
    out += (i ? ",[" : "[") + std::to_string(x0 + (x1 - x0) * t) + "," +
           std::to_string(y + amplitude * std::sin(6.283185307179586 * t)) + "]";
  }
  return out + "]";
}

void command_cases() {
  const std::string line = wave(40, 80, 520, 200, 90);
  const std::string dot = "[[300.5,200.5]]";
  // Near enough to the top left corner for the brush to overhang the canvas.
  const std::string edge = "[[4,5],[60,3]]";
  // The params leave out the closing brace, because the points come last; it is added at the
  // dispatch.
  const struct {
    const char* id;
    std::string params;
  } cases[] = {
      {"paint.healingBrush", R"({"size":40,"hardness":100,"offset":[-60,-40],"points":)" + line},
      {"paint.healingBrush", R"({"size":25,"hardness":50,"offset":[30,20],"points":)" + edge},
      {"paint.healingBrush",
       R"({"size":30,"hardness":80,"offset":[-70,10],"mode":"multiply","points":)" + line},
      {"paint.healingBrush",
       R"({"size":30,"hardness":100,"offset":[40,40],"sampleLayer":"all","points":)" + line},
      {"paint.cloneStamp", R"({"size":40,"hardness":100,"offset":[-60,-40],"points":)" + line},
      {"paint.cloneStamp", R"({"size":30,"offset":[-60,-40],"sampleLayer":"all","points":)" + line},
      {"paint.blur", R"({"size":60,"hardness":100,"points":)" + line},
      {"paint.blur", R"({"size":25,"strength":30,"points":)" + edge},
      {"paint.sharpen", R"({"size":40,"points":)" + line},
      {"paint.sharpen", R"({"size":40,"protectDetail":false,"points":)" + line},
      {"paint.dodge", R"({"size":50,"range":"shadows","points":)" + line},
      {"paint.burn", R"({"size":50,"range":"highlights","points":)" + line},
      {"paint.sponge", R"({"size":50,"mode":"desaturate","points":)" + line},
      {"paint.smudge", R"({"size":30,"points":)" + line},
      {"paint.spotHealing", R"({"size":30,"hardness":100,"points":)" + dot},
      {"paint.spotHealing", R"({"size":30,"type":"createTexture","points":)" + dot},
      {"paint.spotHealing", R"({"size":30,"type":"proximityMatch","points":)" + dot},
      {"paint.spotHealing", R"({"size":20,"points":)" + edge},
      {"paint.spotHealing", R"({"size":12,"type":"proximityMatch","points":)" + edge},
  };
  for (const SampleType type : {SampleType::U8, SampleType::F32}) {
    const Document doc = textured(type);
    for (const auto& c : cases) {
      // A fresh session per case keeps one stroke from showing in the next case's hash.
      Session s;
      s.add_document(doc, std::nullopt);
      const auto r = s.dispatch(c.id, object(c.params + "}"), false);
      // The whole layer is read, so a stray change far from the stroke shows too. This also
      // happens after a failed command, whose line then carries the error text in place of "ok".
      const std::vector<float> px =
          s.active_doc()->doc->layers.back().content.as_raster()->read_region(
              Rect::from_size(0, 0, kW, kH));
      std::printf("%s %s %s: %s %016llx\n", type == SampleType::U8 ? "u8" : "f32", c.id,
                  c.params.substr(0, 60).c_str(), r ? "ok" : to_string(r.error()).c_str(),
                  static_cast<unsigned long long>(fnv(px)));
    }
  }
}

void solver_cases() {
  namespace poisson = corvanthel_algo::poisson;
  for (const std::size_t channels : {1u, 3u, 4u, 5u, 6u})
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{37, 23}, {200, 130}, {7, 9}}) {
      std::vector<float> source(w * h * channels), target(w * h * channels);
      std::vector<std::uint8_t> mask(w * h), thin(w * h);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          for (std::size_t c = 0; c < channels; ++c) {
            // Channels are interleaved, while the masks hold one byte per pixel. At width 37 with
            // 3 channels, x = 2, y = 1, c = 1 gives (37 + 2) * 3 + 1 = 118.
            const std::size_t i = (y * w + x) * channels + c;
            source[i] =
                0.5f + 0.4f * std::sin(0.3f * float(x) + float(c)) * std::cos(0.2f * float(y));
            // A ramp with a different slope per channel. It is not confined to 0..1: the last
            // pixel of 200 x 130 reaches about 3.08 in the sixth channel.
            target[i] = 0.3f + 0.002f * float(x * (c + 1)) + 0.003f * float(y);
          }
          const double dx = double(x) - double(w) / 2, dy = double(y) - double(h) / 2;
          // A disc of radius w / 3. At 37 x 23 and 200 x 130 it touches the top and bottom rows;
          // at 7 x 9 it stays inside.
          mask[y * w + x] = dx * dx + dy * dy < double(w * w) / 9;
          // A thin wavy band reaching the edges, like a long healing stroke.
          thin[y * w + x] =
              std::abs(double(y) - double(h) / 2 - double(h) / 4 * std::sin(double(x) * 0.1)) < 3;
        }
      // Pointers let the printed label be chosen by address.
      for (const auto* m : {&mask, &thin}) {
        const auto clone = poisson::seamless_clone(w, h, channels, source, target, *m);
        const auto fill = poisson::membrane_fill(w, h, channels, target, *m);
        std::printf("poisson %zu ch %zu x %zu %s: clone %016llx fill %016llx\n", channels, w, h,
                    m == &mask ? "disc" : "band", static_cast<unsigned long long>(fnv(clone)),
                    static_cast<unsigned long long>(fnv(fill)));
      }
    }
}

}  // namespace

// Outputs are compared line by line, so the order of the cases matters. A failed command does not
// change the exit code.
int main() {
  solver_cases();
  command_cases();
  return 0;
}
