// Hashes of the Filter Gallery's outputs, one line per case, so that a faster version of an
// effect can show that it gives the same bytes: run it before and after a change and compare the
// two listings (`diff`). Every effect runs at its defaults and with each parameter at both ends
// of its range (each option of a choice, a switch turned on) on a small picture of texture,
// edges and varying alpha, on one thread and on eight; the defaults also run on an odd-sized
// larger picture, and a few stacks run through the runner from a float tile.
#include <tbb/global_control.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_algo/artistic_fx.hpp"
#include "output_hash.hpp"

namespace {

namespace art = corvanthel_algo::artistic;
namespace px8 = corvanthel_algo::artistic_fx::px8;

using corvanthel_bench::mix;

// Noise over blocks of two levels, a smooth ramp and alpha that is 0 in a band, partial
// elsewhere and 255 in a block.
px8::Img picture(std::size_t w, std::size_t h) {
  px8::Img img = px8::Img::blank(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.data[(y * w + x) * 4];
      const std::uint64_t r = mix(y << 32 | x);
      const int block = (x / 19 + y / 13) % 2 ? 200 : 40;
      for (int c = 0; c < 3; ++c)
        p[c] = std::uint8_t((block + int((r >> (8 * c)) & 63) + int(x + y) / 8 * (c + 1)) & 255);
      p[3] = x % 45 < 5 ? 0 : (y / 25) % 2 ? 255 : std::uint8_t(64 + ((r >> 40) & 191));
    }
  return img;
}

using corvanthel_bench::output_hash;

art::GalleryEffect coloured(art::GalleryFilter f) {
  art::GalleryEffect e(f);
  e.foreground = {0.1f, 0.2f, 0.7f, 1.0f};
  e.background = {0.95f, 0.9f, 0.3f, 1.0f};
  e.color = {0.8f, 0.1f, 0.4f, 1.0f};
  return e;
}

struct Case {
  std::string name;
  art::GalleryEffect effect;
};

// The effect at its defaults, then each parameter at its ends or on each option.
std::vector<Case> cases(art::GalleryFilter f) {
  std::vector<Case> out;
  const std::string key(art::key(f));
  out.push_back({key + " defaults", coloured(f)});
  for (const art::GalleryParam& p : art::params(f)) {
    if (const auto* r = std::get_if<art::GalleryParam::Range>(&p.kind)) {
      for (const float v : {r->min, r->max}) {
        art::GalleryEffect e = coloured(f);
        e.set(p.key, v);
        out.push_back({key + " " + p.key + "=" + std::to_string(int(v)), e});
      }
    } else if (const auto* c = std::get_if<art::GalleryParam::Choice>(&p.kind)) {
      for (std::size_t i = 1; i < c->options.size(); ++i) {
        art::GalleryEffect e = coloured(f);
        e.set(p.key, float(i));
        out.push_back({key + " " + p.key + "=" + c->options[i], e});
      }
    } else {
      art::GalleryEffect e = coloured(f);
      e.set(p.key, 1);
      out.push_back({key + " " + p.key + "=on", e});
    }
  }
  return out;
}

corvanthel_algo::Image float_tile(const px8::Img& img) {
  corvanthel_algo::Image t{{}, {0, 0, std::int32_t(img.width), std::int32_t(img.height)}, 4};
  t.samples.resize(img.data.size());
  for (std::size_t i = 0; i < img.data.size(); ++i) t.samples[i] = img.data[i] / 255.0f;
  return t;
}

}  // namespace

// With an argument, only the effects whose keys begin with it run.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const px8::Img small = picture(97, 71);
  const px8::Img large = picture(523, 389);
  for (std::size_t i = 0; i < art::kGalleryFilterCount; ++i) {
    const auto f = static_cast<art::GalleryFilter>(i);
    if (!std::string(art::key(f)).starts_with(only)) continue;
    for (const Case& c : cases(f))
      for (const int threads : {1, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                        std::size_t(threads));
        const px8::Img out = corvanthel_algo::artistic_fx::apply(c.effect, small);
        std::printf("%-40s threads %d  %zux%zu %016llx\n", c.name.c_str(), threads, out.width,
                    out.height, static_cast<unsigned long long>(output_hash(out.data)));
      }
    for (const int threads : {1, 8}) {
      const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                      std::size_t(threads));
      const px8::Img out = corvanthel_algo::artistic_fx::apply(coloured(f), large);
      std::printf("%-40s threads %d  %zux%zu %016llx\n",
                  (std::string(art::key(f)) + " large").c_str(), threads, out.width, out.height,
                  static_cast<unsigned long long>(output_hash(out.data)));
    }
  }
  if (!only.empty()) return 0;
  // Stacks through the runner, from a float tile in each colour mode.
  const corvanthel_algo::Image tile = float_tile(large);
  const std::vector<art::GalleryEffect> stacks[] = {
      {},
      {coloured(art::GalleryFilter::Chrome)},
      {coloured(art::GalleryFilter::PlasticWrap), coloured(art::GalleryFilter::Grain),
       coloured(art::GalleryFilter::StainedGlass)},
  };
  const corvanthel_color::ColorMode modes[] = {
      corvanthel_color::ColorMode::Rgb, corvanthel_color::ColorMode::Grayscale,
      corvanthel_color::ColorMode::Cmyk, corvanthel_color::ColorMode::Lab};
  for (std::size_t s = 0; s < std::size(stacks); ++s)
    for (const auto mode : modes) {
      const std::size_t channels = mode == corvanthel_color::ColorMode::Grayscale ? 2
                                   : mode == corvanthel_color::ColorMode::Cmyk    ? 5
                                                                                  : 4;
      corvanthel_algo::Image t = tile;
      t.channels = channels;
      t.samples.resize(tile.rect.area() * channels);
      for (std::size_t k = 0; k < t.samples.size(); ++k)
        t.samples[k] = tile.samples[k % tile.samples.size()];
      for (const int threads : {1, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                        std::size_t(threads));
        const std::vector<float> out =
            corvanthel_algo::artistic_fx::run(stacks[s], t, {7, 5, 500, 380}, mode, true);
        std::printf("stack %zu mode %-2d threads %d  %zu %016llx\n", s, int(mode), threads,
                    out.size(), static_cast<unsigned long long>(output_hash(out)));
      }
    }
  return 0;
}
