// Random layer trees composited by both compositors, one after another on one GPU compositor,
// compared pixel by pixel; each is composited on the GPU a second time over what the first left
// in the caches, which must give the same pixels. A few hundred documents run in the suite;
// CORVANTHEL_DIFF_DOCUMENTS asks for more (and CORVANTHEL_DIFF_SEED for another first seed), as
// `make fuzz` does, and the figures are printed. A tree that differs is shrunk to the smallest
// tree that still differs and printed with its seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>

#include "compositor_fixture.hpp"
#include "corvanthel_gpu/textures.hpp"
#include "fixtures.hpp"
#include "fx_fixtures.hpp"
#include "random_stack.hpp"

namespace {

using namespace gpu_test;
using namespace random_stack;

constexpr float kAgree = 1.0f / 255.0f;
// Larger than a half float's step below 1, the precision of the effect maps.
constexpr float kHair = 1.0f / 1024.0f;

std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

bool is_edge_mode(BlendMode m) {
  return m == BlendMode::HardMix || m == BlendMode::Dissolve || m == BlendMode::DarkerColor ||
         m == BlendMode::LighterColor;
}

// Whether the tree holds an operation with a step that a value a hair away can cross: Hard Mix,
// Dissolve, Darker and Lighter Color (ties), and Posterize at 16 and 32 bits.
bool has_steps(const LayerList& layers, SampleType depth) {
  for (const Layer& l : layers) {
    if (is_edge_mode(l.blend)) return true;
    for (const auto& e : l.effects.items) {
      bool edge = false;
      std::visit(
          [&](const auto& k) {
            if constexpr (requires { k.common; }) edge = is_edge_mode(k.common.blend);
            if constexpr (requires { k.highlight; })
              edge = is_edge_mode(k.highlight.blend) || is_edge_mode(k.shadow.blend);
          },
          e.kind);
      if (edge) return true;
    }
    if (const auto* a = std::get_if<Adjustment>(&l.content.kind))
      if (depth != SampleType::U8 && std::holds_alternative<Adjustment::Posterize>(a->kind))
        return true;
    if (const auto* c = l.children(); c && has_steps(*c, depth)) return true;
  }
  return false;
}

bool has_effects(const LayerList& layers) {
  return std::ranges::any_of(layers, [](const Layer& l) {
    return !l.effects.items.empty() || (l.children() && has_effects(*l.children()));
  });
}

// The tree with every stored pixel value and solid fill colour moved by `by` (kept in 0..1) and
// every layer's and effect's opacity scaled by `opacity` (an effect's strength stands for its
// map, which the GPU keeps in half floats).
// Calls `f` on each stored surface of the layer that a compositor draws its pixels from: the
// raster, the rendering of type, a shape or a smart object, and the fill cache.
template <class F>
void pixel_surfaces(Layer& l, F&& f) {
  if (auto* s = l.content.as_raster()) f(*s);
  if (auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&l.content.kind); t && t->cache)
    f(*t->cache);
  if (auto* sh = std::get_if<vec::ShapeLayer>(&l.content.kind); sh && sh->cache) f(*sh->cache);
  if (auto* so = std::get_if<LayerContent::Smart>(&l.content.kind); so && so->cache) f(*so->cache);
  if (l.fill_cache) f(l.fill_cache->surface);
}

void nudge(LayerList& layers, float by, float opacity) {
  auto surface = [&](Surface& s) {
    const Rect b = s.tile_bounds();
    if (b.is_empty()) return;
    auto v = s.read_region(b);
    // Every stored tile is read, most of them beyond the small canvases: a plain loop, as the
    // test executable is not optimised in every build (the same values as std::clamp).
    for (float *x = v.data(), *end = x + v.size(); x != end; ++x) {
      const float moved = *x + by;
      const float low = moved < 0.0f ? 0.0f : moved;
      *x = 1.0f < low ? 1.0f : low;
    }
    s.write_region(b, v);
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Layer& l = layers.mut(i);
    l.opacity = std::clamp(l.opacity * opacity, 0.0f, 1.0f);
    for (auto& e : l.effects.items)
      std::visit(
          [&](auto& k) {
            if constexpr (requires { k.common; }) k.common.opacity *= opacity;
            if constexpr (requires { k.highlight; }) {
              k.highlight.opacity *= opacity;
              k.shadow.opacity *= opacity;
            }
          },
          e.kind);
    pixel_surfaces(l, surface);
    if (auto* f = std::get_if<Fill>(&l.content.kind))
      if (auto* s = std::get_if<Fill::Solid>(&f->kind))
        for (float& c : s->color.c) c = std::clamp(c + by, 0.0f, 1.0f);
    if (auto* c = l.children()) nudge(*c, by, opacity);
  }
}

// Premultiplied colour and alpha within `tolerance`, leaving out the colour channels in `skip`.
// A colour outside 0..1 (Lab documents keep such colours) is compared relative to its size.
bool within(const corvanthel_compose::Rgba& a, const corvanthel_compose::Rgba& b, float tolerance,
            std::uint32_t skip = 0) {
  if (!(std::abs(a[3] - b[3]) <= tolerance)) return false;
  for (std::size_t c = 0; c < 3; ++c) {
    const float scale = std::max({1.0f, std::abs(a[c]), std::abs(b[c])});
    if (!((skip >> c) & 1u) && !(std::abs(a[c] * a[3] - b[c] * b[3]) <= tolerance * scale))
      return false;
  }
  return true;
}

// The process's text gamma set for one document, and set back after it.
class TextGamma {
 public:
  explicit TextGamma(float gamma) : before_(corvanthel_compose::psblend::text_gamma_setting()) {
    corvanthel_compose::psblend::set_text_gamma_setting(gamma);
  }
  ~TextGamma() { corvanthel_compose::psblend::set_text_gamma_setting(before_); }
  TextGamma(const TextGamma&) = delete;
  TextGamma& operator=(const TextGamma&) = delete;

 private:
  float before_;
};

// Layer names in reasons are dropped so that declines count by rule.
std::string rule_of(const std::string& message) {
  static const std::regex named("`[^`]*`");
  return std::regex_replace(message, named, "`…`");
}

struct Outcome {
  bool declined = false;
  std::string reason;
  std::size_t pixels = 0, marked = 0, marked_channels = 0, over = 0;
  std::string history;  // composited again over its own caches, the first pixel that changed
  std::string repeat;   // composited again from nothing, the first pixel that changed
  std::string first;  // the first pixel over the tolerance
};

class DifferentialTest : public CompositorTest {
 protected:
  Outcome compare(const Document& d) {
    Outcome o;
    const Rect canvas = Rect::from_size(0, 0, d.size.width, d.size.height);
    const auto gpu = composite(d);
    // Again, with the textures and maps of the first composite kept: the same pixels.
    const auto again = gpu.stats ? composite(d) : decltype(gpu){};
    compositor.forget_doc(d.id.value);
    // Once more with nothing kept: the same pixels, however the threads that drew them ran.
    const auto anew = gpu.stats ? composite(d) : decltype(gpu){};
    compositor.forget_doc(d.id.value);
    // The first pixel of `other` that is not bit for bit the first composite's.
    const auto changed = [&](const Result& other) -> std::string {
      if (!gpu.stats) return "";
      if (!other.stats || other.pixels.size() != gpu.pixels.size()) return "not composited again";
      for (std::size_t i = 0; i < gpu.pixels.size(); ++i)
        if (std::memcmp(&other.pixels[i], &gpu.pixels[i], sizeof(corvanthel_compose::Rgba)) != 0) {
          const auto& a = other.pixels[i];
          const auto& g = gpu.pixels[i];
          char text[200];
          std::snprintf(
              text, sizeof text, "(%zu, %zu) again %.4f %.4f %.4f %.4f first %.4f %.4f %.4f %.4f",
              i % d.size.width, i / d.size.width, a[0], a[1], a[2], a[3], g[0], g[1], g[2], g[3]);
          return text;
        }
      return "";
    };
    o.history = changed(again);
    o.repeat = changed(anew);
    if (!gpu.stats) {
      o.declined = true;
      o.reason = gpu.stats.error().code == corvanthel_gpu::GpuErrorCode::Declined
                     ? rule_of(gpu.stats.error().message)
                     : "failed: " + gpu.stats.error().message;
      return o;
    }
    const auto cpu = corvanthel_compose::render_tiled(d, canvas, 64);
    std::vector<corvanthel_compose::Buffer> nudged;
    // Lab documents mix effect colours far outside the screen in CIELAB, where a half-float step
    // of an effect map can move the result by more than 1/255: they are nudged too.
    if (has_steps(d.layers, d.depth) || (d.mode == ColorMode::Lab && has_effects(d.layers)))
      for (const auto& [by, opacity] : {std::pair{kHair, 1.0f - kHair}, std::pair{-kHair, 1.0f}}) {
        Document n = d;
        nudge(n.layers, by, opacity);
        nudged.push_back(corvanthel_compose::render_tiled(n, canvas, 64));
      }
    // A top-level Darker or Lighter Color layer picks between two colours of equal luminosity
    // at a tie (a Photo Filter that keeps luminosity ties everywhere): where the composite with
    // the layer's colour and the one without it differ but have luminosities within a hair, the
    // pixel is marked. An adjustment's colours are rounded to the document's steps after it,
    // which moves the luminosity of the composite with its colour by up to half a step.
    std::vector<bool> tie(cpu.pixels.size(), false);
    for (std::size_t k = 0; k < d.layers.size(); ++k) {
      const BlendMode m = d.layers[k].blend;
      if (!d.layers[k].visible || (m != BlendMode::DarkerColor && m != BlendMode::LighterColor))
        continue;
      Document with = d, without = d;
      with.layers.mut(k).blend = BlendMode::Normal;
      without.layers.mut(k).visible = false;
      const auto a = corvanthel_compose::render_tiled(with, canvas, 64);
      const auto b = corvanthel_compose::render_tiled(without, canvas, 64);
      auto lum = [](const corvanthel_compose::Rgba& p) {
        return (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]) * p[3];
      };
      const bool rounded = std::holds_alternative<Adjustment>(d.layers[k].content.kind) &&
                           d.depth != SampleType::F32;
      const float near =
          kHair + (rounded ? 0.5f / (d.depth == SampleType::U8 ? 255.0f : 32768.0f) : 0.0f);
      for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (std::abs(lum(a.pixels[i]) - lum(b.pixels[i])) < near &&
            !within(a.pixels[i], b.pixels[i], kAgree))
          tie[i] = true;
    }
    // A layer that leaves channels out keeps the backdrop's straight colour in them, which jumps
    // as the backdrop's alpha leaves 0. Under restricted layers at the top level (or in
    // pass-through groups there, whose children blend into the same backdrop), where the
    // backdrop is transparent within a hair, those channels are left out of the comparison (a
    // pixel that differs only there counts as marked).
    std::vector<std::uint32_t> skip(cpu.pixels.size(), 0);
    const bool grey = d.mode == ColorMode::Grayscale || d.mode == ColorMode::Duotone;
    // `path` names the layer: its index in the document's list, then in each pass-through group.
    const auto restricted = [&](const auto& self, const LayerList& layers,
                                std::vector<std::size_t>& path) -> void {
      for (std::size_t k = 0; k < layers.size(); ++k) {
        const Layer& l = layers[k];
        if (!l.visible) continue;
        path.push_back(k);
        if (l.blend == BlendMode::PassThrough && l.children()) self(self, *l.children(), path);
        const std::uint32_t bits = l.excluded_channels & 7u;
        if (grey ? (bits & 1u) != 0 : bits != 0) {
          // The document with the layer and everything above it in its lists taken out.
          Document below = d;
          LayerList* list = &below.layers;
          for (std::size_t level = 0; level < path.size(); ++level) {
            while (list->size() > path[level] + (level + 1 < path.size() ? 1 : 0)) list->pop_back();
            if (level + 1 < path.size()) list = list->mut(path[level]).children();
          }
          const auto under = corvanthel_compose::render_tiled(below, canvas, 64);
          for (std::size_t i = 0; i < under.pixels.size(); ++i)
            if (under.pixels[i][3] < kHair) skip[i] |= grey ? 7u : bits;
        }
        path.pop_back();
      }
    };
    if (grey || d.mode == ColorMode::Rgb) {
      std::vector<std::size_t> path;
      restricted(restricted, d.layers, path);
    }
    o.pixels = cpu.pixels.size();
    for (std::size_t i = 0; i < cpu.pixels.size() && i < gpu.pixels.size(); ++i) {
      if (tie[i] || std::ranges::any_of(nudged, [&](const auto& n) {
            return !within(n.pixels[i], cpu.pixels[i], kAgree);
          })) {
        ++o.marked;
        continue;
      }
      if (skip[i] != 0 && !within(gpu.pixels[i], cpu.pixels[i], kAgree) &&
          within(gpu.pixels[i], cpu.pixels[i], kAgree, skip[i])) {
        ++o.marked_channels;
        continue;
      }
      if (within(gpu.pixels[i], cpu.pixels[i], kAgree)) continue;
      if (o.over++ == 0) {
        const auto& g = gpu.pixels[i];
        const auto& c = cpu.pixels[i];
        char text[240];
        std::snprintf(
            text, sizeof text, "(%zu, %zu) GPU %.4f %.4f %.4f %.4f CPU %.4f %.4f %.4f %.4f",
            i % d.size.width, i / d.size.width, g[0], g[1], g[2], g[3], c[0], c[1], c[2], c[3]);
        o.first = text;
      }
    }
    return o;
  }

  // The smallest tree found, by single steps, that still differs from the CPU's composite, or
  // from its own first composite when `history`.
  Document shrink(Document d, bool history = false) {
    for (int budget = 400; budget > 0;) {
      bool smaller_found = false;
      for (Document& c : smaller(d)) {
        if (--budget <= 0) break;
        const Outcome o = compare(c);
        if (!o.declined && (history ? !o.history.empty() : o.over > 0)) {
          d = std::move(c);
          smaller_found = true;
          break;
        }
      }
      if (!smaller_found) break;
    }
    return d;
  }
};

TEST_F(DifferentialTest, RandomStacksCompositeAsOnTheCpu) {
  const std::uint64_t count = env_or("CORVANTHEL_DIFF_DOCUMENTS", 250);
  const std::uint64_t first = env_or("CORVANTHEL_DIFF_SEED", 1);
  std::size_t accepted = 0, pixels = 0, marked = 0, marked_channels = 0, over = 0,
              differing_documents = 0, shrunk = 0, history = 0, repeat = 0;
  std::map<std::string, std::size_t> declined;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Generator generator(seed);
    const Document d = generator.document();
    const TextGamma gamma(generator.text_gamma());
    const Outcome o = compare(d);
    if (o.declined) {
      ++declined[o.reason];
      EXPECT_EQ(o.reason.rfind("failed: ", 0), std::string::npos)
          << "seed " << seed << ": " << o.reason;
      continue;
    }
    ++accepted;
    // A composite that changes from one run to the next cannot be shrunk reliably: the tree as
    // it was drawn.
    if (!o.repeat.empty()) {
      ++repeat;
      ADD_FAILURE() << "seed " << seed << ": composited again from nothing, " << o.repeat << ":\n"
                    << describe(d);
    }
    if (!o.history.empty()) {
      ++history;
      const Document small = shrink(d, true);
      ADD_FAILURE() << "seed " << seed << ": composited again over its own caches, " << o.history
                    << "; shrunk to " << compare(small).history << ":\n"
                    << describe(small);
    }
    pixels += o.pixels;
    marked += o.marked;
    marked_channels += o.marked_channels;
    over += o.over;
    if (o.over == 0) continue;
    ++differing_documents;
    // Shrinking costs many composites: the first few failing trees of a run are shrunk.
    if (shrunk++ < 5) {
      const Document small = shrink(d);
      const Outcome s = compare(small);
      ADD_FAILURE() << "seed " << seed << ": " << o.over << " pixels over 1/255, first " << o.first
                    << "\nshrunk to " << s.over << " pixels, first " << s.first << ":\n"
                    << describe(small);
    } else {
      ADD_FAILURE() << "seed " << seed << ": " << o.over << " pixels over 1/255, first " << o.first;
    }
  }
  std::printf("differential: %llu documents from seed %llu, %zu accepted, %zu declined\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
              accepted, std::size_t(count) - accepted);
  for (const auto& [reason, n] : declined) std::printf("  declined %5zu  %s\n", n, reason.c_str());
  std::printf(
      "  pixels compared %zu, marked at a step %zu, marked in restricted channels over a clear "
      "backdrop %zu, over 1/255 elsewhere %zu (in %zu documents); composited again otherwise "
      "%zu over its caches, %zu from nothing\n",
      pixels, marked, marked_channels, over, differing_documents, history, repeat);
  EXPECT_EQ(over, 0u);
}

// Documents that once differed by more than 1/255 (the seeds of a long run from 100001 on): each
// now agrees, within the marked pixels, or is declined with a reason.
TEST_F(DifferentialTest, DocumentsThatOnceDifferedAgreeOrAreDeclined) {
  for (const std::uint64_t seed :
       {101019, 105095, 101720, 105276, 101313, 104942, 103432, 102773, 101252, 103911}) {
    const Outcome o = compare(Generator(seed, Kinds::Plain).document());
    EXPECT_EQ(o.over, 0u) << "seed " << seed << ": first " << o.first;
  }
}

TEST_F(DifferentialTest, TheWeakestShadowStrengthsBlendInLab) {
  // A blend other than Normal takes a Lab document's colours into the screen's range wherever
  // its strength is above 0. A tent of width 9.002 ends in weights of 0.001, so the shadow's
  // last column has a strength near 1e-8, which a half float rounds to 0; the backdrop there is
  // far outside the screen.
  const PixelFormat lab{ColorMode::Lab, SampleType::F32, true};
  const auto square = [&](const Rect& r, std::array<float, 4> v) {
    Surface s(lab);
    std::vector<float> values;
    for (std::uint64_t i = 0; i < r.area(); ++i) values.insert(values.end(), v.begin(), v.end());
    s.write_region(r, values);
    return s;
  };
  for (const BlendMode mode : {BlendMode::Multiply, BlendMode::Divide, BlendMode::Screen}) {
    Document d("weak", 40, 14, ColorMode::Lab, SampleType::F32);
    d.layers.push_back(Layer(
        "Far out", LayerContent::raster(square(Rect{0, 0, 40, 14}, {0.5f, 1.0f, 0.0f, 1.0f}))));
    Layer top("Top", LayerContent::raster(square(Rect{2, 2, 10, 12}, {0.6f, 0.5f, 0.5f, 1.0f})));
    fx::Shadow shadow{{true, mode, 1.0f},
                      Color{ColorMode::Rgb, {0.3f, 0.6f, 0.9f, 0.0f}, 1.0f},
                      0.0f,
                      false,
                      0.0f,
                      0.0f,
                      9.002f,
                      fx::Contour{},
                      true,
                      0.0f,
                      false};
    top.effects.items.push_back(fx::Effect{fx::Effect::DropShadow{shadow}});
    d.layers.push_back(std::move(top));
    const Outcome o = compare(d);
    ASSERT_FALSE(o.declined) << o.reason;
    EXPECT_EQ(o.over, 0u) << corvanthel_color::blend::name(mode) << ": first " << o.first;
  }
}

TEST_F(DifferentialTest, LuminosityTiesRoundedAfterAnAdjustmentAreMarked) {
  // A Photo Filter that keeps luminosity gives every pixel a colour of the backdrop's own
  // luminosity: in Darker Color and Lighter Color each compositor's rounding picks one of the
  // two, and the pick is then rounded to 8-bit steps, which moves its luminosity by more than a
  // hair.
  for (const BlendMode mode : {BlendMode::DarkerColor, BlendMode::LighterColor}) {
    Document d("ties", 40, 32, ColorMode::Rgb, SampleType::U8);
    Surface grey(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> values;
    for (std::int32_t y = 0; y < 32; ++y)
      for (std::int32_t x = 0; x < 40; ++x) {
        const float v = float((x * 7 + y * 13) % 256) / 255.0f;
        values.insert(values.end(), {v, v, v, 0.96f});
      }
    grey.write_region(Rect::from_size(0, 0, 40, 32), values);
    d.layers.push_back(Layer("Grey", LayerContent::raster(std::move(grey))));
    Layer filter("Filter", LayerContent{Adjustment{Adjustment::PhotoFilter{
                               {0.97827625f, 0.9647745f, 0.41062874f}, 0.31860566f, true}}});
    filter.blend = mode;
    filter.opacity = 0.60686f;
    d.layers.push_back(std::move(filter));
    const Outcome o = compare(d);
    ASSERT_FALSE(o.declined) << o.reason;
    EXPECT_EQ(o.over, 0u) << corvanthel_color::blend::name(mode) << ": first " << o.first;
  }
}

TEST_F(DifferentialTest, ACompositeIsTheSameAfterAnyOtherDocument) {
  // Pairs of random documents: the first, the second, then the first again, bit for bit. The
  // documents stay known to the compositor in between, so its caches hold both.
  std::size_t pairs = 0;
  for (std::uint64_t seed = 1000; pairs < 24 && seed < 1200; seed += 2) {
    const Document a = Generator(seed).document(), b = Generator(seed + 1).document();
    const auto first = composite(a);
    if (!first.stats) continue;
    const auto other = composite(b);
    const auto again = composite(a);
    ASSERT_TRUE(again.stats.has_value()) << seed;
    ASSERT_EQ(first.pixels.size(), again.pixels.size());
    EXPECT_EQ(std::memcmp(first.pixels.data(), again.pixels.data(),
                          first.pixels.size() * sizeof(corvanthel_compose::Rgba)),
              0)
        << "seed " << seed << " after seed " << seed + 1 << (other.stats ? "" : " (declined)");
    compositor.forget_doc(a.id.value);
    compositor.forget_doc(b.id.value);
    ++pairs;
  }
  EXPECT_EQ(pairs, 24u);
}

TEST(RandomStacks, ASeedNamesItsDocumentAndShrinkingStepsAreSmaller) {
  const Document a = Generator(42).document(), b = Generator(42).document();
  EXPECT_EQ(describe(a), describe(b));
  EXPECT_EQ(
      corvanthel_compose::render_tiled(a, Rect::from_size(0, 0, a.size.width, a.size.height), 64)
          .pixels,
      corvanthel_compose::render_tiled(b, Rect::from_size(0, 0, b.size.width, b.size.height), 64)
          .pixels);
  // Every step gives a different tree, never a larger one.
  auto count = [](const LayerList& l, auto&& self) -> std::size_t {
    std::size_t n = 0;
    for (const Layer& x : l)
      n += 1 + x.effects.items.size() + (x.children() ? self(*x.children(), self) : 0);
    return n;
  };
  for (std::uint64_t seed = 1; seed < 40; ++seed) {
    const Document d = Generator(seed).document();
    for (const Document& s : smaller(d)) {
      EXPECT_LE(count(s.layers, count), count(d.layers, count)) << seed;
      EXPECT_NE(describe(s), describe(d)) << seed;
    }
  }
}

}  // namespace

namespace {

// Results that turn on more precision than half floats hold agree: a Saturation blend over a
// near-grey backdrop (its hue), a strong saturation (a channel near 0), a steep contrast after a
// Divide at 32 bits, and 16- and 32-bit layers in an 8-bit document.
TEST_F(DifferentialTest, ResultsThatNeedMoreThanHalfFloatsAgree) {
  const auto flat = [](SampleType depth, std::array<float, 4> v) {
    Surface s(PixelFormat{ColorMode::Rgb, depth, true});
    s.fill_rect(Rect::from_size(0, 0, 16, 8), v);
    return Layer("Pixels", LayerContent::raster(std::move(s)));
  };
  // A ramp of colours, so that a steep curve spreads the steps of its input over many levels.
  const auto ramp = [](SampleType depth) {
    Surface s(PixelFormat{ColorMode::Rgb, depth, true});
    for (std::int32_t x = 0; x < 16; ++x) {
      const std::array<float, 4> v{0.61f + 0.0007f * float(x), 0.43f + 0.0011f * float(x), 0.27f,
                                   1.0f};
      s.fill_rect(Rect::from_size(x, 0, 1, 8), v);
    }
    return Layer("Ramp", LayerContent::raster(std::move(s)));
  };
  std::vector<Document> cases;
  {
    Document d("near grey", 16, 8, ColorMode::Rgb, SampleType::U16);
    d.layers.push_back(flat(SampleType::U16, {0.766414881f, 0.766613245f, 0.766811609f, 1.0f}));
    Layer top = flat(SampleType::U16, {0.9f, 0.2f, 0.3f, 1.0f});
    top.blend = BlendMode::Saturation;
    d.layers.push_back(std::move(top));
    cases.push_back(std::move(d));
  }
  {
    Document d("saturated", 16, 8, ColorMode::Rgb, SampleType::U16);
    d.layers.push_back(flat(SampleType::U16, {0.554451823f, 0.921355009f, 0.706202805f, 1.0f}));
    d.layers.push_back(
        Layer("Vibrance", LayerContent{Adjustment{Adjustment::Vibrance{6.080055f, 65.08153f}}}));
    cases.push_back(std::move(d));
  }
  for (const auto& [name, document, layer] :
       {std::tuple{"divide then contrast", SampleType::F32, SampleType::F32},
        std::tuple{"16-bit layer in 8 bits", SampleType::U8, SampleType::U16},
        std::tuple{"32-bit layer in 8 bits", SampleType::U8, SampleType::F32}}) {
    Document d(name, 16, 8, ColorMode::Rgb, document);
    d.layers.push_back(ramp(layer));
    Layer divide = flat(layer, {0.93f, 0.87f, 0.71f, 1.0f});
    divide.blend = BlendMode::Divide;
    d.layers.push_back(std::move(divide));
    d.layers.push_back(Layer(
        "Contrast", LayerContent{Adjustment{Adjustment::BrightnessContrast{0.0f, 100.0f, true}}}));
    cases.push_back(std::move(d));
  }
  for (const Document& d : cases) {
    const Outcome o = compare(d);
    ASSERT_FALSE(o.declined) << d.name << ": " << o.reason;
    EXPECT_EQ(o.over, 0u) << d.name << ": first " << o.first;
  }
}

// A 32-bit layer whose alpha lies outside 0..1 (above 1, far above, infinite, NaN, negative),
// in 16- and 32-bit documents: alone, over opaque red, and with a colour overlay whose coverage
// the alpha gives. The GPU takes the alpha within 0..1 as the CPU does.
TEST_F(DifferentialTest, FloatAlphaOutsideZeroToOneAgrees) {
  const float alphas[] = {2.0f, 1e30f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -1.0f};
  for (const SampleType depth : {SampleType::U16, SampleType::F32})
    for (const float alpha : alphas)
      for (const int stack : {0, 1, 2}) {
        Document d("float alpha", 16, 8, ColorMode::Rgb, depth);
        if (stack > 0) {
          Surface red(PixelFormat{ColorMode::Rgb, depth, true});
          red.fill_rect(Rect::from_size(0, 0, 16, 8), std::array<float, 4>{1, 0, 0, 1});
          d.layers.push_back(Layer("Red", LayerContent::raster(std::move(red))));
        }
        Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
        s.fill_rect(Rect::from_size(2, 1, 9, 6), std::array<float, 4>{0.2f, 0.4f, 0.6f, alpha});
        Layer l("Float", LayerContent::raster(std::move(s)));
        if (stack == 2)
          l.effects.items.push_back(fx::Effect{
              fx::Effect::ColorOverlay{{true, BlendMode::Multiply, 0.7f},
                                       Color{ColorMode::Rgb, {0.3f, 0.9f, 0.5f, 0.0f}, 1.0f}}});
        d.layers.push_back(std::move(l));
        const Outcome o = compare(d);
        ASSERT_FALSE(o.declined) << o.reason;
        EXPECT_EQ(o.over, 0u) << corvanthel_color::name(depth) << ", alpha " << alpha << ", stack "
                              << stack << ": first " << o.first;
      }
}

// A 32-bit pattern pixel's alpha (of a pattern fill and of a pattern overlay) and a 32-bit layer
// mask's value (in its tiles and in its default pixel) outside 0..1, alone and over opaque red,
// in 16- and 32-bit documents: the GPU takes them within 0..1 as the CPU does.
TEST_F(DifferentialTest, FloatPatternAlphaAndMaskValuesOutsideZeroToOneAgree) {
  using corvanthel_compose::testing::FloatValueAt;
  const float values[] = {2.0f, 1e30f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -1.0f};
  for (const FloatValueAt place : {FloatValueAt::PatternFill, FloatValueAt::PatternOverlay,
                                   FloatValueAt::MaskTiles, FloatValueAt::MaskDefault})
    for (const SampleType depth : {SampleType::U16, SampleType::F32})
      for (const bool over_red : {false, true})
        for (const float value : values) {
          const Outcome o = compare(
              corvanthel_compose::testing::float_value_document(place, depth, value, over_red));
          ASSERT_FALSE(o.declined) << o.reason;
          EXPECT_EQ(o.over, 0u) << "place " << int(place) << ", " << corvanthel_color::name(depth)
                                << ", value " << value << (over_red ? ", over red" : "")
                                << ": first " << o.first;
        }
}

TEST_F(DifferentialTest, AStrokedShapeWithAnOverlayIsTheSameCompositedTwice) {
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    Document d("twice", 15, 14, ColorMode::Rgb, depth);
    vec::ShapeLayer s{};
    vec::Subpath sp;
    sp.closed = true;
    for (auto [x, y] : {std::pair{0.374, -0.815}, {6.0, 0.685}, {6.0, 14.0}, {2.374, 14.0}})
      sp.knots.push_back(vec::Knot::corner({x, y}));
    s.path.subpaths.push_back(sp);
    s.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.9f, 0.2f, 0.4f, 0.0f}, 1.0f}}};
    vec::ShapeStroke st;
    st.width = 2.02f;
    st.paint = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.1f, 0.3f, 0.8f, 0.0f}, 1.0f}}};
    st.opacity = 0.6f;
    st.align = vec::StrokeAlign::Inside;
    s.stroke = st;
    s.cache = vec::render_shape(s, PixelFormat{ColorMode::Rgb, depth, true},
                                Rect::from_size(0, 0, 15, 14));
    Layer l("Shape", LayerContent{std::move(s)});
    l.effects.items.push_back(fx::Effect{
        fx::Effect::ColorOverlay{{true, BlendMode::Normal, 0.93f},
                                 Color{ColorMode::Rgb, {0.44f, 0.85f, 0.03f, 0.0f}, 1.0f}}});
    d.layers.push_back(std::move(l));
    const Outcome o = compare(d);
    ASSERT_FALSE(o.declined) << o.reason;
    EXPECT_EQ(o.over, 0u) << corvanthel_color::name(depth) << ": first " << o.first;
    EXPECT_EQ(o.history, "") << corvanthel_color::name(depth);
  }
}

TEST_F(DifferentialTest, AnEditedTileOfAFilledShapeUpdatesItsEffectShapeAsAWhole) {
  // A filled shape's effect shape at a pixel reads the pixels around it. Its right edge lies at
  // x = 255.3, beside the first tile's edge, and a dot of its rendering lies in the second tile:
  // repainting the dot brings the maps up to date from x = 255 on, whose coverage reads the
  // shape's opaque pixel at x = 254.
  Document d("edited", 300, 12, ColorMode::Rgb, SampleType::U8);
  vec::ShapeLayer s{};
  s.path = vec::shapes::rect(200.0, 2.0, 55.3, 8.0);
  s.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.9f, 0.2f, 0.4f, 0.0f}, 1.0f}}};
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  s.cache = vec::render_shape(s, rgba, Rect::from_size(0, 0, 300, 12));
  const float dot[4] = {0.1f, 0.1f, 0.1f, 1.0f}, repainted[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  s.cache->write_pixel(262, 5, dot);
  Layer l("Shape", LayerContent{std::move(s)});
  l.effects.items.push_back(fx::Effect{fx::Effect::ColorOverlay{
      {true, BlendMode::Normal, 0.93f}, Color{ColorMode::Rgb, {0.44f, 0.85f, 0.03f, 0.0f}, 1.0f}}});
  d.layers.push_back(std::move(l));
  EXPECT_EQ(differing(d, kAgree, "before the edit"), 0u);
  auto& cache = *std::get<vec::ShapeLayer>(d.layers.mut(0).content.kind).cache;
  cache.write_pixel(262, 5, repainted);
  EXPECT_EQ(differing(d, kAgree, "after the edit"), 0u);
  compositor.forget_doc(d.id.value);
}

}  // namespace

namespace {

// A bevel lit from 120° at 30°, depth 1, up, its highlight (white, Screen) and shadow (black,
// Multiply) both at `paint_opacity`.
fx::Bevel lit_bevel(fx::BevelStyle style, fx::BevelTechnique technique, float size,
                    float paint_opacity) {
  fx::Bevel bevel = corvanthel_compose::testing::bevel(style, technique, size);
  bevel.angle = 120.0f;
  bevel.highlight.opacity = paint_opacity;
  bevel.shadow.opacity = paint_opacity;
  return bevel;
}

// A square of one colour on an empty canvas, at `depth`.
Layer square_layer(const char* name, SampleType depth, const Rect& r,
                   const std::array<float, 4>& v) {
  Surface s(PixelFormat{ColorMode::Rgb, depth, true});
  s.fill_rect(r, v);
  return Layer(name, LayerContent::raster(std::move(s)));
}

// A Stroke Emboss bevel embosses the first stroke that is switched on, as an inner bevel when
// that stroke lies inside; with none switched on it draws no emboss. The GPU plans the inner
// bevel and leaves every other case to the CPU.
TEST_F(DifferentialTest, AStrokeEmbossEmbossesTheFirstStrokeThatIsOn) {
  const auto stroke = [](fx::StrokePosition position, bool on) {
    return fx::Effect{fx::Effect::Stroke{
        fx::StrokeFx{{on, BlendMode::Normal, 0.8f},
                     2.0f,
                     position,
                     fx::FxPaint{Color{ColorMode::Rgb, {0.2f, 0.5f, 0.9f, 0.0f}, 1.0f}}}}};
  };
  fx::Bevel bevel =
      lit_bevel(fx::BevelStyle::StrokeEmboss, fx::BevelTechnique::Smooth, 3.0f, 0.75f);
  using P = fx::StrokePosition;
  const struct {
    const char* what;
    std::vector<fx::Effect> strokes;
    bool planned;
  } cases[] = {
      {"an inside stroke", {stroke(P::Inside, true)}, true},
      {"an inside stroke switched off", {stroke(P::Inside, false)}, false},
      {"an inside stroke switched off before an outside one",
       {stroke(P::Inside, false), stroke(P::Outside, true)},
       false},
      {"an outside stroke switched off before an inside one",
       {stroke(P::Outside, false), stroke(P::Inside, true)},
       true},
  };
  for (const SampleType depth : {SampleType::U8, SampleType::F32})
    for (const auto& c : cases) {
      Document d("emboss", 14, 10, ColorMode::Rgb, depth);
      d.layers.push_back(
          square_layer("Backdrop", depth, Rect{0, 0, 14, 10}, {0.6f, 0.6f, 0.55f, 1.0f}));
      Layer top = square_layer("Embossed", depth, Rect{3, 2, 11, 8}, {0.9f, 0.3f, 0.2f, 1.0f});
      top.effects.items = c.strokes;
      top.effects.items.push_back(fx::Effect{fx::Effect::BevelEmboss{bevel}});
      d.layers.push_back(std::move(top));
      const Outcome o = compare(d);
      const std::string what =
          std::string(c.what) + " at " + std::string(corvanthel_color::name(depth));
      EXPECT_EQ(o.declined, !c.planned) << what << ": " << o.reason;
      if (o.declined) {
        EXPECT_NE(o.reason.find("Stroke Emboss"), std::string::npos) << what;
      }
      EXPECT_EQ(o.over, 0u) << what << ": first " << o.first;
    }
}

// The legacy Brightness/Contrast line takes float values outside 0..1 as they are and clamps
// its result, on both sides of a contrast of 0; the current form reads its table at the clamped
// value.
TEST_F(DifferentialTest, BrightnessContrastOverFloatValuesOutsideTheRange) {
  const struct {
    float brightness, contrast;
    bool legacy;
  } cases[] = {
      {-50.0f, 0.0f, true}, {-40.0f, 60.0f, true}, {30.0f, -70.0f, true}, {-50.0f, 30.0f, false}};
  for (const auto& c : cases) {
    Document d("bright", 16, 4, ColorMode::Rgb, SampleType::F32);
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    const float values[] = {1.2f, 2.5f, -0.3f, 0.45f, 1.0f, 0.0f, 1.05f, -1.5f};
    for (std::int32_t x = 0; x < 16; ++x) {
      const std::array<float, 4> v{values[x % 8], values[(x + 3) % 8], values[(x + 5) % 8], 1.0f};
      s.fill_rect(Rect::from_size(x, 0, 1, 4), v);
    }
    d.layers.push_back(Layer("Bright", LayerContent::raster(std::move(s))));
    d.layers.push_back(Layer("Adjust", LayerContent{Adjustment{Adjustment::BrightnessContrast{
                                           c.brightness, c.contrast, c.legacy}}}));
    const Outcome o = compare(d);
    ASSERT_FALSE(o.declined) << o.reason;
    EXPECT_EQ(o.over, 0u) << c.brightness << " " << c.contrast << (c.legacy ? " legacy" : "")
                          << ": first " << o.first;
  }
}

}  // namespace

namespace {

vec::VectorMask box_mask(double x0, double y0, double x1, double y1) {
  vec::VectorMask v;
  v.path = vec::shapes::rect(x0, y0, x1 - x0, y1 - y0);
  return v;
}

// An empty pass-through group with a vector mask, red left out of its blending and `effect`,
// clipped to the layer below it.
Layer clipped_empty_group(fx::Effect effect) {
  Layer empty("Empty", LayerContent::group({}));
  empty.blend = BlendMode::PassThrough;
  empty.clipped = true;
  empty.vector_mask = box_mask(5.3, 4.0, 17.0, 13.5);
  empty.excluded_channels = 1;
  empty.effects.items.push_back(std::move(effect));
  return empty;
}

// An isolated group of an Exposure, a 16-bit raster and, clipped to the raster, the empty group
// with its interior blended and a Vivid Light drop shadow.
Document exposed_raster_under_an_empty_group() {
  Document d("shadowed", 24, 18, ColorMode::Rgb, SampleType::U8);
  std::vector<Layer> children;
  children.push_back(
      Layer("Exposure", LayerContent{Adjustment{Adjustment::Exposure{0.6f, 0.02f, 1.1f}}}));
  children.push_back(
      square_layer("Pixels", SampleType::U16, Rect{3, 2, 19, 15}, {0.3f, 0.7f, 0.5f, 1.0f}));
  const fx::Shadow shadow{{true, BlendMode::VividLight, 0.8f},
                          Color{ColorMode::Rgb, {0.9f, 0.2f, 0.6f, 0.0f}, 1.0f},
                          120.0f,
                          false,
                          3.0f,
                          0.2f,
                          2.0f,
                          fx::Contour{},
                          true,
                          0.0f,
                          true};
  Layer empty = clipped_empty_group(fx::Effect{fx::Effect::DropShadow{shadow}});
  empty.blend_interior = true;
  children.push_back(std::move(empty));
  d.layers.push_back(Layer("Isolated", LayerContent::group(std::move(children))));
  return d;
}

// A Brightness/Contrast, a stroked rectangle and, clipped to it, the empty group with a smooth
// Emboss of size 8 with a texture and a contour.
Document stroked_rectangle_under_an_empty_group() {
  Document d("embossed", 24, 18, ColorMode::Rgb, SampleType::U8);
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  Surface tile(rgba);
  tile.fill_rect(Rect{0, 0, 4, 4}, std::array<float, 4>{0.2f, 0.6f, 0.9f, 1.0f});
  tile.fill_rect(Rect{0, 0, 2, 2}, std::array<float, 4>{0.9f, 0.4f, 0.1f, 1.0f});
  d.patterns.emplace_back("Dots", std::move(tile), 4, 4);
  d.layers.push_back(Layer(
      "Contrast", LayerContent{Adjustment{Adjustment::BrightnessContrast{20.0f, 30.0f, false}}}));
  vec::ShapeLayer s{};
  s.path = vec::shapes::rect(3.0, 2.0, 16.0, 13.0);
  s.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.8f, 0.5f, 0.3f, 0.0f}, 1.0f}}};
  vec::ShapeStroke st;
  st.width = 2.0f;
  st.paint = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.1f, 0.3f, 0.8f, 0.0f}, 1.0f}}};
  s.stroke = st;
  s.cache = vec::render_shape(s, rgba, Rect::from_size(0, 0, 24, 18));
  d.layers.push_back(Layer("Rectangle", LayerContent{std::move(s)}));
  fx::Bevel bevel = lit_bevel(fx::BevelStyle::Emboss, fx::BevelTechnique::Smooth, 8.0f, 0.75f);
  bevel.contour = fx::BevelContour{
      fx::Contour{fx::Contour::Custom{"Dip", {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 0.3f}}}}, 0.6f,
      true};
  const auto& pattern = d.patterns.front();
  bevel.texture = fx::BevelTexture{pattern.name, pattern.id, 1.0f, 0.5f, false, true, {0.0f, 0.0f}};
  d.layers.push_back(clipped_empty_group(fx::Effect{fx::Effect::BevelEmboss{bevel}}));
  return d;
}

// In both stacks the effect's passes draw nothing, so the base's content is copied aside right
// after the pass that draws it into a texture an earlier pass read; on the software rasteriser
// that copy could run before the pass was drawn, and the composite changed from run to run.
// Composited many times, each gives the same pixels every time, and the CPU's.
TEST_F(DifferentialTest, AnEmptyGroupClippedWithAnEffectCompositesTheSameEveryTime) {
  for (const Document& d :
       {exposed_raster_under_an_empty_group(), stroked_rectangle_under_an_empty_group()})
    for (int run = 0; run < 12; ++run) {
      const Outcome o = compare(d);
      ASSERT_FALSE(o.declined) << d.name << ": " << o.reason;
      EXPECT_EQ(o.repeat, "") << d.name << ", run " << run;
      EXPECT_EQ(o.history, "") << d.name << ", run " << run;
      EXPECT_EQ(o.over, 0u) << d.name << ", run " << run << ": first " << o.first;
    }
}

// A Gradient Map without stops writes the pixel's own luminance, or its complement with
// `reverse`, as grey, unclamped: over float values whose luminance lies above 1 the grey does
// too, in a 32-bit document and in an 8-bit one holding a 32-bit layer. With stops the colour
// beyond the last stop is the last stop's.
TEST_F(DifferentialTest, AGradientMapWithoutStopsKeepsALuminanceAboveOne) {
  using Stops = std::vector<std::pair<float, corvanthel_doc::adjust::Rgb>>;
  const struct {
    const char* what;
    SampleType document, layer;
    Stops stops;
    bool reverse;
  } cases[] = {
      {"no stops, 32 bits", SampleType::F32, SampleType::F32, {}, false},
      {"no stops, reversed, 32 bits", SampleType::F32, SampleType::F32, {}, true},
      {"no stops, 32-bit layer in 8 bits", SampleType::U8, SampleType::F32, {}, false},
      {"two stops, 32 bits",
       SampleType::F32,
       SampleType::F32,
       {{0.0f, {0.1f, 0.2f, 0.3f}}, {0.8f, {0.9f, 0.6f, 0.4f}}},
       false},
  };
  for (const auto& c : cases) {
    Document d("gradient map", 6, 4, ColorMode::Rgb, c.document);
    Surface s(PixelFormat{ColorMode::Rgb, c.layer, true});
    s.fill_rect(Rect::from_size(0, 0, 6, 4), std::array<float, 4>{1.3f, 1.25f, 1.2f, 1.0f});
    s.fill_rect(Rect::from_size(3, 0, 3, 4), std::array<float, 4>{0.9f, 1.1f, 2.0f, 1.0f});
    d.layers.push_back(Layer("Bright", LayerContent::raster(std::move(s))));
    Layer map("Map", LayerContent{Adjustment{Adjustment::GradientMap{c.stops, c.reverse, false, {}}}});
    map.opacity = 0.5f;
    d.layers.push_back(std::move(map));
    const Outcome o = compare(d);
    ASSERT_FALSE(o.declined) << c.what << ": " << o.reason;
    EXPECT_EQ(o.over, 0u) << c.what << ": first " << o.first;
  }
}

}  // namespace

namespace {

// An artboard group clipped to a base square, its child covering the canvas, with no effect, a
// stroke or a colour overlay (at opacity 0 or drawn), over a base at fill 1 and just below 1:
// the group draws only within its artboard, effects included, on both compositors and on both
// of the CPU's ways of compositing a clipped layer; outside the artboard the base shows alone.
// The same in a CMYK document, which the GPU leaves to the CPU with more than one layer.
TEST_F(DifferentialTest, AClippedArtboardGroupDrawsOnlyWithinItsArtboard) {
  using Background = corvanthel_doc::comps::ArtboardBackground;
  const auto stroke = [](float opacity) {
    return fx::Effect{fx::Effect::Stroke{
        fx::StrokeFx{{true, BlendMode::Normal, opacity},
                     1.0f,
                     fx::StrokePosition::Outside,
                     fx::FxPaint{Color{ColorMode::Rgb, {0.9f, 0.8f, 0.1f, 0.0f}, 1.0f}}}}};
  };
  const auto overlay = [](float opacity) {
    return fx::Effect{fx::Effect::ColorOverlay{
        {true, BlendMode::Normal, opacity}, Color{ColorMode::Rgb, {0.1f, 0.9f, 0.3f, 0.0f}, 1.0f}}};
  };
  const struct {
    const char* what;
    std::optional<fx::Effect> effect;
    Background background;
    bool drawn;  // the effect paints
  } cases[] = {
      {"no effect", std::nullopt, Background{Background::Transparent{}}, false},
      {"a stroke at opacity 0", stroke(0.0f), Background{Background::Transparent{}}, false},
      {"a colour overlay at opacity 0", overlay(0.0f), Background{Background::Transparent{}},
       false},
      {"a stroke", stroke(1.0f), Background{Background::Transparent{}}, true},
      {"a colour overlay", overlay(0.7f), Background{Background::Transparent{}}, true},
      {"no effect, white", std::nullopt, Background{Background::White{}}, false},
      {"a stroke, black", stroke(1.0f), Background{Background::Black{}}, true},
  };
  const Rect canvas{0, 0, 10, 6}, board{0, 0, 4, 3};
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk})
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const auto& c : cases) {
      std::vector<std::vector<corvanthel_compose::Rgba>> cpu;
      for (const float fill : {1.0f, 0.999f}) {
        Document d("clipped artboard", 10, 6, mode, depth);
        // A square of one colour in the document's own pixel mode (inks and alpha in CMYK).
        const auto square = [&](const char* name, const Rect& r, std::vector<float> rgba,
                                std::vector<float> cmyka) {
          Surface s(PixelFormat{corvanthel_color::pixel_mode(mode), depth, true});
          s.fill_rect(r, mode == ColorMode::Cmyk ? cmyka : rgba);
          return Layer(name, LayerContent::raster(std::move(s)));
        };
        Layer base = square("Base", Rect{1, 1, 9, 6}, {0.2f, 0.3f, 0.8f, 1.0f},
                            {0.8f, 0.6f, 0.1f, 0.0f, 1.0f});
        base.fill_opacity = fill;
        d.layers.push_back(std::move(base));
        Layer group("Artboard", LayerContent::group());
        group.content.as_group()->children.push_back(
            square("Child", canvas, {0.9f, 0.1f, 0.1f, 1.0f}, {0.1f, 0.9f, 0.85f, 0.0f, 1.0f}));
        group.content.as_group()->artboard = corvanthel_doc::comps::Artboard{board, c.background, ""};
        if (c.effect) group.effects.items.push_back(*c.effect);
        group.clipped = true;
        d.layers.push_back(std::move(group));
        const std::string what = std::string(c.what) + " at " +
                                 std::string(corvanthel_color::name(depth)) + ", fill " +
                                 std::to_string(fill) +
                                 (mode == ColorMode::Cmyk ? " in CMYK" : "");
        // The GPU leaves a faded base with clipped layers to the CPU.
        const Outcome o = compare(d);
        EXPECT_EQ(o.declined, fill < 1.0f || mode == ColorMode::Cmyk) << what << ": " << o.reason;
        EXPECT_EQ(o.over, 0u) << what << ": first " << o.first;
        cpu.push_back(corvanthel_compose::render_tiled(d, canvas, 64).pixels);
        // Outside the artboard the base alone.
        Document alone = d;
        alone.layers.mut(1).visible = false;
        const auto base_only = corvanthel_compose::render_tiled(alone, canvas, 64).pixels;
        for (std::int32_t y = 0; y < 6; ++y)
          for (std::int32_t x = 0; x < 10; ++x) {
            const std::size_t i = std::size_t(y) * 10 + std::size_t(x);
            if (!board.contains(x, y)) {
              EXPECT_TRUE(within(cpu.back()[i], base_only[i], kAgree))
                  << what << ": (" << x << ", " << y << ") drawn outside the artboard";
            }
          }
      }
      // A CMYK document paints the effects of a layer composited onto its base in RGB and
      // those of one composited on its own in its inks, whether or not it has an artboard.
      if (mode == ColorMode::Cmyk && c.drawn) continue;
      for (std::size_t i = 0; i < cpu[0].size(); ++i)
        EXPECT_TRUE(within(cpu[0][i], cpu[1][i], kAgree))
            << c.what << " at " << corvanthel_color::name(depth)
            << (mode == ColorMode::Cmyk ? " in CMYK" : "") << ": (" << i % 10 << ", " << i / 10
            << ") apart at fill 1 and 0.999";
    }
}

}  // namespace

namespace {

// A grey layer with an outside stroke and an Emboss or Pillow Emboss bevel (Chisel Soft, size 3),
// placed with a margin of 1 or 2 pixels on some sides of an 11 x 9 canvas and touching the edge
// on others, under stroke colours of every hue.
struct EmbossedGrey {
  const char* what;
  Rect rect;
  std::array<float, 3> ink;
};
constexpr EmbossedGrey kEmbossedGreys[] = {
    {"a margin of 1 all round", Rect{1, 1, 10, 8}, {0.9f, 0.5f, 0.1f}},
    {"touching every edge", Rect{0, 0, 11, 9}, {0.1f, 0.3f, 1.0f}},
    {"touching the top and left, 1 from the others", Rect{0, 0, 10, 8}, {1.0f, 0.0f, 0.0f}},
    {"2 from the top and left, touching the others", Rect{2, 2, 11, 9}, {0.0f, 1.0f, 0.2f}},
    {"1 from the left, 2 from the right", Rect{1, 0, 9, 9}, {0.8f, 0.1f, 0.9f}},
};

Document embossed_grey(const EmbossedGrey& c, SampleType depth, fx::BevelStyle style,
                       const fx::Bevel& bevel_of_style) {
  Document d("emboss", 11, 9, ColorMode::Rgb, depth);
  Layer l = square_layer("Grey", depth, c.rect, {0.2f, 0.2f, 0.2f, 1.0f});
  l.effects.items.push_back(fx::Effect{fx::Effect::Stroke{fx::StrokeFx{
      {true, BlendMode::Normal, 1.0f},
      1.0f,
      fx::StrokePosition::Outside,
      fx::FxPaint{Color{ColorMode::Rgb, {c.ink[0], c.ink[1], c.ink[2], 0.0f}, 1.0f}}}}});
  fx::Bevel bevel = bevel_of_style;
  bevel.style = style;
  l.effects.items.push_back(fx::Effect{fx::Effect::BevelEmboss{bevel}});
  d.layers.push_back(std::move(l));
  return d;
}

// Its highlight and shadow at opacity 0: the bevel draws nothing, on either compositor.
TEST_F(DifferentialTest, AnEmbossWithoutPaintsBesideAnOutsideStrokeDrawsNothing) {
  const fx::Bevel bevel =
      lit_bevel(fx::BevelStyle::Emboss, fx::BevelTechnique::ChiselSoft, 3.0f, 0.0f);
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const fx::BevelStyle style : {fx::BevelStyle::Emboss, fx::BevelStyle::PillowEmboss})
      for (const auto& c : kEmbossedGreys) {
        const Document d = embossed_grey(c, depth, style, bevel);
        const std::string what = std::string(fx::kBevelStyleNames.name(style)) + ", " + c.what +
                                 ", at " + std::string(corvanthel_color::name(depth));
        const Outcome o = compare(d);
        ASSERT_FALSE(o.declined) << what << ": " << o.reason;
        EXPECT_EQ(o.over, 0u) << what << ": first " << o.first;
        Document without = d;
        without.layers.mut(0).effects.items.pop_back();
        const Rect canvas = Rect::from_size(0, 0, 11, 9);
        EXPECT_EQ(differing(without, kAgree, what + " without the bevel"), 0u);
        const auto with_bevel = corvanthel_compose::render_tiled(d, canvas, 64).pixels;
        const auto plain = corvanthel_compose::render_tiled(without, canvas, 64).pixels;
        for (std::size_t i = 0; i < plain.size(); ++i)
          EXPECT_TRUE(within(with_bevel[i], plain[i], kAgree))
              << what << ": (" << i % 11 << ", " << i / 11 << ") drawn by the bevel";
      }
}

// Its highlight and shadow switched off, at opacity 0 and at 0.75: a bevel paints its highlight
// and shadow by their opacity and blend alone, and both compositors agree.
TEST_F(DifferentialTest, AnEmbossWithItsPaintsSwitchedOffBesideAnOutsideStrokeAgrees) {
  for (const float opacity : {0.0f, 0.75f}) {
    fx::Bevel bevel =
        lit_bevel(fx::BevelStyle::Emboss, fx::BevelTechnique::ChiselSoft, 3.0f, opacity);
    bevel.highlight.enabled = false;
    bevel.shadow.enabled = false;
    for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (const fx::BevelStyle style : {fx::BevelStyle::Emboss, fx::BevelStyle::PillowEmboss})
        for (const auto& c : kEmbossedGreys) {
          const std::string what = std::string(fx::kBevelStyleNames.name(style)) + ", " +
                                   c.what + ", at " + std::string(corvanthel_color::name(depth)) +
                                   ", opacity " + std::to_string(opacity);
          const Outcome o = compare(embossed_grey(c, depth, style, bevel));
          ASSERT_FALSE(o.declined) << what << ": " << o.reason;
          EXPECT_EQ(o.over, 0u) << what << ": first " << o.first;
        }
  }
}

}  // namespace

namespace {

// A pass-through group whose child's outer glow, through a contour that starts high, covers the
// child's whole effect area, which reaches past the group's own: the group's coverage then lies
// within a shadow's shift and spread of the edge of the group's effect area. The shadow spreads
// from its moved coverage, up to pixels whose source lies beyond that edge (canvas row 0 for a
// shift of (+2, +2), row 11 for (-2, -2)); an inner shadow's choke reaches in from that edge.
struct GroupShadow {
  const char* what;
  bool inner;
  float angle;       // at distance 2.8: a shift of (+2, +2) at 135 degrees, (-2, -2) at 315
  Rect child;        // the child's square on the 12 x 12 canvas
  float glow_size;   // 6 keeps the glow's area 2 pixels within the group's, 8 gives it all
  float glow_floor;  // the glow contour's output at 0, which the whole glow area takes
};
constexpr GroupShadow kGroupShadows[] = {
    {"a drop shadow moved by (+2, +2)", false, 135.0f, Rect{0, 9, 3, 12}, 6.0f, 0.97f},
    {"a drop shadow moved by (-2, -2)", false, 315.0f, Rect{9, 0, 12, 3}, 6.0f, 0.97f},
    {"an inner shadow moved by (+2, +2)", true, 135.0f, Rect{0, 9, 3, 12}, 8.0f, 1.0f},
    {"an inner shadow moved by (-2, -2)", true, 315.0f, Rect{9, 0, 12, 3}, 8.0f, 1.0f},
};

Document group_shadow(const GroupShadow& c, SampleType depth) {
  Document d("group shadow", 12, 12, ColorMode::Duotone, depth);
  Surface s(PixelFormat{corvanthel_color::pixel_mode(ColorMode::Duotone), depth, true});
  s.fill_rect(c.child, std::vector<float>{0.3f, 1.0f});
  Layer child("Child", LayerContent::raster(std::move(s)));
  auto glow =
      corvanthel_compose::testing::glow(Color{ColorMode::Rgb, {0.5f, 0.5f, 0.2f, 0.0f}, 1.0f},
                                        fx::GlowTechnique::Precise, 0.5f, c.glow_size);
  glow.contour = fx::Contour{
      fx::Contour::Custom{"Floor", {{0.0f, c.glow_floor}, {1.0f, c.glow_floor * 0.2f}}}};
  child.effects.items.push_back(fx::Effect{fx::Effect::OuterGlow{glow}});
  std::vector<Layer> children;
  children.push_back(std::move(child));
  Layer group("Group", LayerContent::group(std::move(children)));
  group.blend = BlendMode::PassThrough;
  // Size 5 and spread 0.8: a spread of 4 pixels and a tent of 1.
  auto shadow = corvanthel_compose::testing::shadow(
      Color{ColorMode::Rgb, {0.5f, 0.6f, 0.8f, 0.0f}, 1.0f}, c.angle, 2.8f, 0.8f, 5.0f);
  group.effects.items.push_back(c.inner ? fx::Effect{fx::Effect::InnerShadow{shadow}}
                                        : fx::Effect{fx::Effect::DropShadow{shadow}});
  d.layers.push_back(std::move(group));
  return d;
}

TEST_F(DifferentialTest, AGroupShadowSpreadsFromItsChildsGlowUpToTheEdgeOfItsArea) {
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const auto& c : kGroupShadows) {
      const std::string what =
          std::string(c.what) + " at " + std::string(corvanthel_color::name(depth));
      const Outcome o = compare(group_shadow(c, depth));
      ASSERT_FALSE(o.declined) << what << ": " << o.reason;
      EXPECT_EQ(o.over, 0u) << what << ": first " << o.first;
    }
}

}  // namespace
