// The adjustment dialog's canvas preview: its keys, refusals, region, proxy factors, the redraw
// bookkeeping and the preview's composite against the adjustment command's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "canvas_window/canvas_view.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_preview.hpp"

namespace adjust_preview_tests {

namespace json = corvanthel_base::json;
namespace ap = corvanthel_ui::adjust_preview;
namespace adj = corvanthel_doc::adjust;
using corvanthel_color::PixelFormat;
using corvanthel_doc::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using corvanthel_doc::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// FNV-1a as published: XOR each byte in, then multiply by the 64-bit prime.
std::uint64_t reference_fnv(const std::vector<std::uint8_t>& bytes) {
  // The start value is the published 64-bit offset basis, which is also the result for an empty
  // byte list. The multiplication relies on unsigned arithmetic wrapping modulo 2^64.
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Writes the eight bytes by shifting, so the order is lowest byte first on any host:
// 0x0102030405060708 becomes 08 07 06 05 04 03 02 01. The expected keys depend on this order.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A pixel layer of `mode` whose pixels vary across it, with alpha `alpha` (no alpha channel
// when negative), covering `rect`; the default pixel transparent when the format has alpha.
Surface pattern_surface(ColorMode mode, const Rect& rect, int alpha) {
  // The sign of `alpha` decides the format. 0 still gives an alpha channel, filled with fully
  // transparent pixels, while a negative value gives a format without one.
  const PixelFormat format{mode, SampleType::U8, alpha >= 0};
  const std::size_t spp = format.samples_per_pixel();
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      // The bound leaves the last sample of a pixel for alpha when there is one. RGB with alpha
      // has 4 samples, so c runs over 0 to 2; without alpha it has 3 and c runs over the same
      // range. At (1, 1) the colour samples are 98, 181 and 264 % 256 = 8.
      for (std::size_t c = 0; c + (alpha >= 0 ? 1 : 0) < spp; ++c)
        bytes.push_back(std::uint8_t((x * 37 + y * 61 + int(c) * 83) % 256));
      if (alpha >= 0) bytes.push_back(std::uint8_t(alpha));
    }
  // The bytes lie row by row with x running fastest and the samples of a pixel together, so the
  // loops above must keep the nesting y, x, channel.
  return Surface::from_interleaved(format, rect, bytes);
}

// A white background and one pixel layer "Target" over (1, 1)–(w − 1, h − 1); the target's id.
std::pair<Document, LayerId> layered(std::uint32_t w, std::uint32_t h,
                                     ColorMode mode = ColorMode::Rgb) {
  Document doc = Document::with_background("Doc", w, h, mode, SampleType::U8,
                                           corvanthel_color::Color{mode, {1, 1, 1, 0}, 1});
  // A border of one pixel stays uncovered, so the target's content is smaller than the canvas. For
  // 12 × 9 this is {1, 1, 11, 8}, the region the composite test expects without a selection.
  const Rect r{1, 1, std::int32_t(w) - 1, std::int32_t(h) - 1};
  // Alpha 160 is neither transparent nor opaque, so the white background shows through the target
  // and a composite depends on blending as well as on the layer's own colours.
  const LayerId id = doc.insert_above(
      std::nullopt, Layer("Target", LayerContent::raster(pattern_surface(mode, r, 160))));
  return {std::move(doc), id};
}

// Builds a selection as a grayscale surface without alpha: samples inside `r` are 1 and the rest
// keep the surface's default.
Surface selection_of(std::uint32_t w, std::uint32_t h, const Rect& r) {
  Surface s(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const std::vector<float> one{1.0f};
  (void)w;
  (void)h;
  s.fill_rect(r, one);
  return s;
}

// Renders at the document's own width and height, so nothing is scaled down and two composites can
// be compared pixel by pixel.
std::vector<std::uint8_t> composite(const Document& doc) {
  return corvanthel_compose::render_reduced_in_bands(doc, doc.size.width, doc.size.height)
      .to_rgba8();
}

// The document after the adjustment command ran on `target` with `params`.
Document commanded(const Document& doc, LayerId target, std::string_view kind,
                   const json::Value& params) {
  // The command runs in a session of its own, so the harness's document, its revision and its
  // preview record are untouched by the reference result.
  corvanthel_engine::Session session;
  (void)session.add_document(doc, std::nullopt);
  // The dispatched parameters name no layer, so the target has to be the selected one before the
  // command runs.
  EXPECT_TRUE(session.select_layer(target).has_value());
  auto done =
      session.dispatch(std::string("image.adjustments.") + std::string(kind), params, false);
  EXPECT_TRUE(done.has_value()) << kind << ": "
                                << (done ? "" : corvanthel_engine::to_string(done.error()));
  // A command may answer with a job instead of a finished result. The job has to be waited for and
  // then polled before the document is read, or the comparison could see the unadjusted pixels.
  if (done)
    if (const auto* job = std::get_if<corvanthel_engine::Job>(&*done)) {
      EXPECT_TRUE(session.wait_job(job->id));
      (void)session.poll_jobs();
    }
  // Returning by value copies the document out before the local session is destroyed.
  return *session.active_doc()->doc;
}

// Gives the largest difference between two samples at the same index. Lists of different length
// give 256, one more than two bytes can differ, so a size mismatch fails a tolerance instead of
// passing over a common prefix.
int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// ---- keys ----

TEST(AdjustPreviewKeys, AreFnv1aOverTheirBytesWithTheLowestBitSet) {
  struct Case {
    std::uint64_t doc, revision, target;
    bool redirected;
  };
  // The first document id has eight different bytes, so a wrong byte order would change its hash.
  // The others cover the preview layer's own id as target, an id with all bits set and zero
  // fields.
  for (const Case c : {Case{0x0102030405060708ull, 9, 77, true},
                       Case{1, 1, ap::kPreviewLayerId, false}, Case{~0ull, 0, 0, false}}) {
    // The hashed stream is 8 + 8 + 8 + 1 = 25 bytes: the three numbers in this order, then the
    // flag as one byte.
    std::vector<std::uint8_t> bytes;
    append_le(bytes, c.doc);
    append_le(bytes, c.revision);
    append_le(bytes, c.target);
    bytes.push_back(c.redirected ? 1 : 0);
    // Setting the lowest bit keeps a key from being 0, even if the hash were 0. That leaves 0 free
    // to mean no key, as in the record's `params_key` once a dialog has stopped driving the
    // preview.
    EXPECT_EQ(ap::base_key(c.doc, c.revision, c.target, c.redirected), reference_fnv(bytes) | 1u);
  }
  struct ParamsCase {
    std::string_view kind, text;
    bool on;
  };
  for (const ParamsCase c :
       {ParamsCase{"levels", R"({"gamma":2})", true}, ParamsCase{"levels", R"({"gamma":2})", false},
        ParamsCase{"curves", "{}", true}}) {
    // Kind, JSON text and flag follow each other without separators. The key is computed from the
    // parsed value, so the texts in the cases must be spelled exactly as the value is written
    // back, without spaces.
    std::vector<std::uint8_t> bytes(c.kind.begin(), c.kind.end());
    bytes.insert(bytes.end(), c.text.begin(), c.text.end());
    bytes.push_back(c.on ? 1 : 0);
    EXPECT_EQ(ap::params_key(c.kind, app_fixture::parse(c.text), c.on), reference_fnv(bytes) | 1u)
        << c.kind << c.text << c.on;
  }
}

// The key is put together from three fields: bit 59 as a marker, the low 19 bits of the base in
// bits 40 to 58, and the low 40 bits of the parameters in bits 0 to 39. With these inputs the
// fields are 0x67891 and 0x4455667789, which makes 0x0e78914455667789.
TEST(AdjustPreviewKeys, DisplayKeyKeepsItsBaseInTheHighBits) {
  const std::uint64_t base = 0xabcdef1234567891ull, params = 0x1122334455667789ull;
  const std::uint64_t k = ap::display_key(base, params);
  // Comparing the whole shifted value with 1 also proves that bits 60 to 63 are clear.
  EXPECT_EQ(k >> 59, 1u);
  EXPECT_EQ((k >> 40) & 0x7ffff, base & 0x7ffff);
  EXPECT_EQ(k & 0xffffffffffull, params & 0xffffffffffull);
  const std::uint64_t other = ap::display_key(base, 0x99);
  EXPECT_TRUE(ap::same_base(k, other));
  // 0 counts as sharing a base with any key, from either side.
  EXPECT_TRUE(ap::same_base(k, 0));
  EXPECT_TRUE(ap::same_base(0, other));
  // Bit 5 of the base lands in bit 45 of the key, inside the compared field, so flipping it alone
  // makes the bases differ.
  EXPECT_FALSE(ap::same_base(k, ap::display_key(base ^ (1u << 5), params)));
  // A nonzero number that lacks the marker bit is not taken for a preview key of the same base.
  EXPECT_FALSE(ap::same_base(k, std::uint64_t{1} << 62));
}

// ---- refusals ----

TEST(AdjustPreviewUnsupported, ReasonsInTheirOrder) {
  struct Case {
    const char* what;
    // A maker instead of a finished document, so that each case builds its own when the loop
    // reaches it and no edit leaks into another case.
    std::function<std::pair<Document, LayerId>()> make;
    std::optional<std::string> reason;
  };
  const auto with_mode = [](ColorMode mode) {
    // The inner lambda outlives this call, so it captures the mode by value; a reference would
    // dangle by the time the case runs.
    return [mode] {
      Document doc("M", 4, 4, mode, SampleType::U8);
      const LayerId id = doc.insert_above(
          std::nullopt,
          Layer("P", LayerContent::raster(Surface(PixelFormat{mode, SampleType::U8, true}))));
      return std::pair{std::move(doc), id};
    };
  };
  // Applies one edit to the target of an otherwise supported document, so a refusal can come from
  // that edit alone. The empty edit is the control case.
  const auto edited = [](std::function<void(Layer&)> edit) {
    return [edit] {
      auto [doc, id] = layered(6, 5);
      edit(*doc.layer_mut(id));
      return std::pair{std::move(doc), id};
    };
  };
  // `alpha` chooses whether the format has an alpha channel, and `cover` whether the painted area
  // fills the 6 × 5 canvas.
  const auto opaque = [](bool alpha, bool cover) {
    return [alpha, cover] {
      Document doc("O", 6, 5, ColorMode::Rgb, SampleType::U8);
      const PixelFormat f{ColorMode::Rgb, SampleType::U8, alpha};
      const std::vector<float> px{0.2f, 0.4f, 0.6f, 1.0f};
      Surface s = Surface::with_default(f, px);
      const std::vector<float> other{0.9f, 0.1f, 0.1f, 1.0f};
      // The shorter fill ends at x = 5 and leaves the last column at the opaque default colour. An
      // adjustment of the stored pixels alone would miss that visible column, which is why these
      // cases are refused.
      s.fill_rect(cover ? Rect{0, 0, 6, 5} : Rect{0, 0, 5, 5}, other);
      const LayerId id =
          doc.insert_above(std::nullopt, Layer("O", LayerContent::raster(std::move(s))));
      return std::pair{std::move(doc), id};
    };
  };
  const std::string mode_reason = "colour mode composites through display RGB";
  corvanthel_doc::BlendPair high{};
  // A white split of 254 and 255 in the second range is already enough to refuse the layer.
  high[1].white = {254, 255};
  const std::vector<Case> cases = {
      {"cmyk", with_mode(ColorMode::Cmyk), mode_reason},
      {"lab", with_mode(ColorMode::Lab), mode_reason},
      {"indexed", with_mode(ColorMode::Indexed), mode_reason},
      {"bitmap", with_mode(ColorMode::Bitmap), mode_reason},
      {"multichannel", with_mode(ColorMode::Multichannel), mode_reason},
      {"duotone", with_mode(ColorMode::Duotone), mode_reason},
      {"grayscale", with_mode(ColorMode::Grayscale), std::nullopt},
      {"missing",
       [] {
         return std::pair{layered(4, 4).first, LayerId{987654321}};
       },
       "no target layer"},
      {"group",
       [] {
         // The id passed on is the group's, not the pixel layer's below it, so the refusal is
         // about the kind of layer.
         auto [doc, id] = layered(4, 4);
         const LayerId g = doc.insert_above(id, Layer("G", LayerContent::group()));
         return std::pair{std::move(doc), g};
       },
       "not a pixel layer"},
      {"clipped", edited([](Layer& l) { l.clipped = true; }), "the target is clipped"},
      {"blend if 254", edited([high](Layer& l) { l.blend_if.set(0, high); }), "Blend If"},
      {"transparent default", edited([](Layer&) {}), std::nullopt},
      {"opaque default, short", opaque(true, false), "untouched area is visible"},
      {"no alpha, short", opaque(false, false), "untouched area is visible"},
      {"opaque, covering", opaque(true, true), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto [doc, id] = c.make();
    EXPECT_EQ(ap::unsupported(doc, id), c.reason) << c.what;
    const auto base = ap::base_document(doc, id);
    EXPECT_EQ(base.has_value(), !c.reason.has_value()) << c.what;
    // `base_document` has to refuse exactly where `unsupported` gives a reason, and with the same
    // text, so a caller may use either one.
    if (!base && c.reason) {
      EXPECT_EQ(base.error(), *c.reason) << c.what;
    }
  }
}

// Whether a kind is accepted depends on its result having colour, not just on its name:
// hueSaturation passes with its defaults and is refused once `colorize` is on.
TEST(AdjustPreviewUnsupported, GrayscaleTakesOnlyTheSingleChannelKinds) {
  auto [doc, id] = layered(4, 4, ColorMode::Grayscale);
  const auto base = ap::base_document(doc, id);
  ASSERT_TRUE(base.has_value());
  struct Case {
    std::string_view kind;
    const char* params;
    bool accepted;
  };
  for (const Case c :
       {Case{"brightnessContrast", "{}", true}, Case{"levels", "{}", true},
        Case{"curves", "{}", true}, Case{"exposure", "{}", true}, Case{"invert", "{}", true},
        Case{"posterize", "{}", true}, Case{"threshold", "{}", true},
        Case{"hueSaturation", "{}", true}, Case{"hueSaturation", R"({"colorize": true})", false},
        Case{"vibrance", "{}", false}, Case{"colorBalance", "{}", false},
        Case{"blackWhite", "{}", false}, Case{"photoFilter", "{}", false},
        Case{"channelMixer", "{}", false}, Case{"gradientMap", "{}", false},
        Case{"selectiveColor", "{}", false}}) {
    const auto r = ap::set_adjustment(*base, LayerId{ap::kPreviewLayerId}, c.kind,
                                      app_fixture::parse(c.params));
    EXPECT_EQ(r.has_value(), c.accepted) << c.kind << c.params;
    if (!r && !c.accepted) {
      EXPECT_EQ(r.error(), "colour result in a grayscale document") << c.kind;
    }
  }
  // `doc` is the document before `base_document`, so the preview layer that `set_adjustment` looks
  // up by its fixed id is not in it.
  EXPECT_EQ(ap::set_adjustment(doc, LayerId{ap::kPreviewLayerId}, "levels", json::Object{}).error(),
            "no preview layer");
  // Parameters that don't parse for the kind are an error too, even though the mode and the kind
  // would be accepted.
  EXPECT_FALSE(ap::set_adjustment(*base, LayerId{ap::kPreviewLayerId}, "levels",
                                  app_fixture::parse(R"({"gamma": "x"})"))
                   .has_value());
}

TEST(AdjustPreviewBase, PreviewLayerSitsAboveTheTargetClippedAndMaskedBySelection) {
  auto [doc, id] = layered(8, 6);
  doc.selection = selection_of(8, 6, Rect{2, 1, 5, 4});
  const auto base = ap::base_document(doc, id);
  ASSERT_TRUE(base.has_value());
  // Layers are stored bottom to top: the background at 0, the target at 1 and the preview at 2.
  // Being clipped to the layer directly below is what limits the preview to the target.
  ASSERT_EQ(base->layers.size(), 3u);
  const Layer& layer = base->layers[2];
  EXPECT_EQ(layer.id.value, ap::kPreviewLayerId);
  EXPECT_EQ(layer.name, "Adjustment Preview");
  EXPECT_TRUE(layer.clipped);
  ASSERT_TRUE(layer.mask.has_value());
  // The selection becomes the layer's mask, so pixels outside it keep their colours in the
  // composite without the adjustment knowing about selections.
  EXPECT_EQ(layer.mask->surface, *doc.selection);
  EXPECT_TRUE(layer.mask->enabled);
  EXPECT_FALSE(layer.mask->linked);
  EXPECT_EQ(base->layers[1].id, id);
}

// ---- region, proxy and redraw ----

TEST(AdjustPreviewRegion, TargetContentWithinCanvasAndSelection) {
  struct Case {
    const char* what;
    Rect content;
    std::optional<Rect> selection;
    Rect want;
  };
  // The region is the intersection of content, canvas and selection. Content from -3 to 14 on a
  // canvas 10 wide gives 0 to 10, and content {1, 1, 9, 7} with selection {4, 0, 10, 3} gives {4,
  // 1, 9, 3}. Where nothing overlaps, the result is the empty default rectangle and not an
  // inverted one.
  for (const Case& c : {Case{"whole", {1, 1, 9, 7}, std::nullopt, {1, 1, 9, 7}},
                        Case{"past the canvas", {-3, 2, 14, 5}, std::nullopt, {0, 2, 10, 5}},
                        Case{"selection", {1, 1, 9, 7}, Rect{4, 0, 10, 3}, {4, 1, 9, 3}},
                        Case{"selection apart", {1, 1, 4, 4}, Rect{6, 5, 8, 7}, {}}}) {
    Document doc("R", 10, 8, ColorMode::Rgb, SampleType::U8);
    const LayerId id = doc.insert_above(
        std::nullopt,
        Layer("P", LayerContent::raster(pattern_surface(ColorMode::Rgb, c.content, 255))));
    if (c.selection) doc.selection = selection_of(10, 8, *c.selection);
    EXPECT_EQ(ap::region(doc, id), c.want) << c.what;
  }
  // A group has no pixels of its own, so its region is empty even though the layer exists.
  auto [doc, id] = layered(6, 6);
  const LayerId g = doc.insert_above(id, Layer("G", LayerContent::group()));
  EXPECT_EQ(ap::region(doc, g), Rect{});
}

TEST(AdjustPreviewProxy, FactorsAndMappedRegion) {
  struct Case {
    float scale;
    std::optional<std::int32_t> factor;
  };
  // The factor is the largest power of two not above 1 / scale, capped at 64. Scale 0.3 gives 3.33
  // and so 2, 0.2 gives 5 and so 4, and 0.01 gives 100 and so 64. At 0.51 the quotient is under 2,
  // so there is no proxy; zero and negative scales have none either.
  for (const Case c : {Case{0.5f, 2}, Case{0.25f, 4}, Case{0.3f, 2}, Case{0.2f, 4}, Case{0.01f, 64},
                       Case{0.0001f, 64}, Case{0.51f, std::nullopt}, Case{1.0f, std::nullopt},
                       Case{0.0f, std::nullopt}, Case{-0.25f, std::nullopt}})
    EXPECT_EQ(ap::proxy_factor(c.scale), c.factor) << c.scale;
  // The near edges are divided by the factor and the far edges get one more pixel, then all are
  // clamped to the proxy's size: 400 / 4 + 1 = 101 and 40 / 4 + 1 = 11.
  EXPECT_EQ(ap::proxy_rect({0, 0, 400, 40}, 4, 150, 150), (Rect{0, 0, 101, 11}));
  EXPECT_EQ(ap::proxy_rect({8, 8, 400, 40}, 4, 100, 100), (Rect{2, 2, 100, 11}));
  // An empty region still maps to one pixel because of that extra far pixel.
  EXPECT_EQ(ap::proxy_rect({}, 4, 100, 100), (Rect{0, 0, 1, 1}));
  // 500 / 4 = 125 lies past the 100 pixel wide proxy, so after clamping nothing is left and the
  // answer is the empty rectangle.
  EXPECT_EQ(ap::proxy_rect({500, 0, 600, 4}, 4, 100, 100), Rect{});
}

TEST(AdjustPreviewProxy, ProxyBaseFlipsItsIds) {
  auto [doc, id] = layered(16, 8);
  const LayerId g = doc.insert_above(id, Layer("G", LayerContent::group()));
  // A layer inside a group shows whether the ids are changed through the whole tree and not just
  // at the top level.
  doc.layer_mut(g)->children()->emplace_back(
      Layer("Inner", LayerContent::raster(pattern_surface(ColorMode::Rgb, {0, 0, 4, 4}, 255))));
  const LayerId inner = (*doc.layer(g)->children())[0].id;
  const Document proxy = ap::proxy_base(doc, 4);
  // The document id flips bit 60 and the layer ids bit 62, so proxy and original can't be mistaken
  // for each other by id. XOR with the same bit leads back to the original id.
  EXPECT_EQ(proxy.id.value, doc.id.value ^ (std::uint64_t{1} << 60));
  EXPECT_EQ(proxy.size.width, 4u);
  EXPECT_NE(proxy.layer(LayerId{id.value ^ (std::uint64_t{1} << 62)}), nullptr);
  EXPECT_NE(proxy.layer(LayerId{inner.value ^ (std::uint64_t{1} << 62)}), nullptr);
  // The original id must be gone from the proxy; a layer found under it would be one whose id was
  // not flipped.
  EXPECT_EQ(proxy.layer(inner), nullptr);
}

TEST(AdjustPreviewRedraw, UncoveredAnswersTheVisiblePartOfTheRegionOnce) {
  app_fixture::Harness h;
  ap::AdjustPreview record;
  record.doc_id = 42;
  record.shown_key = 7;
  record.region = {10, 10, 100, 100};
  // `record` returns a reference to the application's slot, so this assignment installs a finished
  // preview without opening a dialog.
  corvanthel_ui::adjust_preview::record(h.app) = record;
  // A request for another document, or next for another display key, is not about the preview on
  // show. It gets no rectangle and leaves the drawn one alone.
  EXPECT_EQ(ap::uncovered(h.app, 41, 7, {0, 0, 50, 50}), std::nullopt);
  EXPECT_EQ(ap::uncovered(h.app, 42, 8, {0, 0, 50, 50}), std::nullopt);
  EXPECT_EQ(ap::uncovered(h.app, 42, 7, {0, 0, 50, 50}), (Rect{10, 10, 50, 50}));
  // This lies inside {10, 10, 50, 50}, which the previous call handed out and recorded as drawn.
  // The call after it misses the region altogether and has nothing to draw either.
  EXPECT_EQ(ap::uncovered(h.app, 42, 7, {20, 20, 40, 40}), std::nullopt);
  EXPECT_EQ(ap::uncovered(h.app, 42, 7, {200, 200, 300, 300}), std::nullopt);
  // Past what was drawn: the whole visible part, which replaces the drawn rectangle even when
  // smaller.
  EXPECT_EQ(ap::uncovered(h.app, 42, 7, {40, 40, 60, 60}), (Rect{40, 40, 60, 60}));
  EXPECT_EQ(corvanthel_ui::adjust_preview::record(h.app)->drawn, (Rect{40, 40, 60, 60}));
  // The same rectangle as before is due again, because the drawn area is now {40, 40, 60, 60} and
  // no longer contains it.
  EXPECT_EQ(ap::uncovered(h.app, 42, 7, {20, 20, 40, 40}), (Rect{20, 20, 40, 40}));
}

// ---- the preview record and its composite ----

// Opens an adjustment dialog over `kind` with `params` on the harness.
std::uint64_t open_adjust(app_fixture::Harness& h, std::string_view kind, json::Object params) {
  // These reserved fields are what marks a command dialog as an adjustment; `ap::update` reads the
  // kind from "__adjust" and the box state from "__preview".
  params.insert_or_assign("__adjust", std::string(kind));
  params.insert_or_assign("__command", "image.adjustments." + std::string(kind));
  params.insert_or_assign("__filter", true);
  return h.app.ui_state.open_dialog(corvanthel_ui::DialogKind::Command, std::move(params));
}

// Removes the dialog from the list directly, without going through OK or Cancel, so no command
// runs and the document stays as it was.
void close(app_fixture::Harness& h, std::uint64_t id) {
  std::erase_if(h.app.ui_state.dialogs, [id](const auto& d) { return d.id == id; });
}

// Hands out the live fields of the dialog, so a write through the reference is what the next
// `ap::update` sees. An unknown id throws, since there would be nothing to refer to.
json::Object& form_of(app_fixture::Harness& h, std::uint64_t id) {
  for (auto& d : h.app.ui_state.dialogs)
    if (d.id == id) return d.fields;
  throw std::runtime_error("no dialog");
}

// Parameters of every kind with an editor that change the test pattern visibly: the kind's
// defaults with a few values moved.
json::Object moved_params(std::string_view kind) {
  auto defaults = corvanthel_engine::adjust_params::default_params(kind, ColorMode::Rgb);
  EXPECT_TRUE(defaults.has_value()) << kind;
  auto a = corvanthel_engine::adjust_params::adjustment_of(kind, *defaults);
  EXPECT_TRUE(a.has_value()) << kind;
  // Values are changed in the typed adjustment and not in the JSON, so the field names come from
  // the engine's own conversion. Kinds without a branch, such as threshold and gradientMap, keep
  // their defaults.
  std::visit(
      [](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, adj::Adjustment::BrightnessContrast>) {
          v.brightness = 30.0f;
          v.contrast = 25.0f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::Levels>) {
          v.master = {0.1f, 0.85f, 1.4f, 0.05f, 0.95f};
        } else if constexpr (std::is_same_v<T, adj::Adjustment::Curves>) {
          v.master = {{0.0f, 0.1f}, {0.4f, 0.65f}, {1.0f, 0.9f}};
        } else if constexpr (std::is_same_v<T, adj::Adjustment::Exposure>) {
          v.exposure = 0.6f;
          v.gamma = 1.2f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::Vibrance>) {
          v.vibrance = 40.0f;
          v.saturation = -20.0f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::HueSaturation>) {
          v.hue = 35.0f;
          v.saturation = 20.0f;
          v.lightness = -10.0f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::ColorBalance>) {
          v.midtones = {30.0f, -20.0f, 10.0f};
        } else if constexpr (std::is_same_v<T, adj::Adjustment::BlackWhite>) {
          v.weights[0] += 50.0f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::PhotoFilter>) {
          v.density = 0.6f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::ChannelMixer>) {
          v.matrix[0][1] += 0.3f;
        } else if constexpr (std::is_same_v<T, adj::Adjustment::Posterize>) {
          v.levels = 3;
        }
      },
      a->kind);
  return corvanthel_engine::adjust_params::to_params(*a).as_object();
}

// Invert and selectiveColor, which the grayscale test also uses, are not in this list.
constexpr std::string_view kEditorKinds[] = {
    "brightnessContrast", "levels",       "curves",     "exposure",    "vibrance",
    "hueSaturation",      "colorBalance", "blackWhite", "photoFilter", "channelMixer",
    "posterize",          "threshold",    "gradientMap"};

TEST(AdjustPreviewOracle, PreviewCompositeEqualsTheCommandsForEveryEditorKind) {
  for (const bool selected : {false, true}) {
    app_fixture::Harness h;
    auto [doc, target] = layered(12, 9);
    if (selected) doc.selection = selection_of(12, 9, Rect{3, 2, 9, 7});
    // Copied before the document is moved into the engine; it is both the input of the reference
    // command and the unadjusted picture to compare against.
    const Document original = doc;
    (void)h.app.engine.add_document(std::move(doc), std::nullopt);
    ASSERT_TRUE(h.app.engine.select_layer(target).has_value());
    std::uint64_t dialog = 0;
    for (const std::string_view kind : kEditorKinds) {
      const json::Object params = moved_params(kind);
      // The earlier dialog has to go first, because the preview follows the dialog that was opened
      // first and would stay on the previous kind.
      if (dialog != 0) close(h, dialog);
      dialog = open_adjust(h, kind, params);
      const ap::AdjustPreview* p = ap::update(h.app, 0);
      ASSERT_NE(p, nullptr) << kind;
      ASSERT_TRUE(p->live) << kind;
      ASSERT_TRUE(p->result.has_value()) << kind;
      const Document expected = commanded(original, target, kind, json::Value(params));
      const auto want = composite(expected);
      // Guards the next check: parameters without a visible effect would let a preview that does
      // nothing pass.
      EXPECT_NE(want, composite(original)) << kind << ": the parameters change nothing";
      // The preview blends an adjustment layer while the command rewrites stored 8-bit pixels, so
      // the two may round differently by one level.
      EXPECT_LE(max_difference(composite(*p->result->first), want), 1)
          << kind << (selected ? " in a selection" : "");
      EXPECT_EQ(p->region, selected ? (Rect{3, 2, 9, 7}) : (Rect{1, 1, 11, 8})) << kind;
    }
  }
}

TEST(AdjustPreviewUpdate, RebuildsOnlyWhenTheBaseChanges) {
  app_fixture::Harness h;
  auto [doc, target] = layered(10, 8);
  (void)h.app.engine.add_document(std::move(doc), std::nullopt);
  ASSERT_TRUE(h.app.engine.select_layer(target).has_value());
  // Without an adjustment dialog there is no preview, and asking for one doesn't create a record.
  EXPECT_EQ(ap::update(h.app, 0), nullptr);
  EXPECT_FALSE(corvanthel_ui::adjust_preview::record(h.app).has_value());
  const std::uint64_t id = open_adjust(h, "levels", moved_params("levels"));
  const ap::AdjustPreview* first = ap::update(h.app, 0);
  ASSERT_NE(first, nullptr);
  // Base and key are copied out because later updates change the same record.
  const auto base = first->base;
  const std::uint64_t key = first->result->second;
  EXPECT_EQ(first->kind, "levels");
  EXPECT_EQ(ap::update(h.app, 0)->result->second, key);
  // A parameter change keeps the base.
  form_of(h, id).insert_or_assign("inBlack", 20.0);
  const ap::AdjustPreview* changed = ap::update(h.app, 0);
  EXPECT_EQ(changed->base, base);
  // The new parameters change the low bits of the display key while the base field stays, so the
  // two keys differ but still count as one base.
  EXPECT_NE(changed->result->second, key);
  EXPECT_TRUE(ap::same_base(changed->result->second, key));
  // The Preview box off: live without a result; a value that is not a boolean counts as on.
  form_of(h, id).insert_or_assign("__preview", false);
  EXPECT_TRUE(ap::update(h.app, 0)->live);
  EXPECT_FALSE(ap::update(h.app, 0)->result.has_value());
  form_of(h, id).insert_or_assign("__preview", "no");
  EXPECT_TRUE(ap::update(h.app, 0)->result.has_value());
  // A second dialog does not drive the preview; the first's kind as a number ends it.
  (void)open_adjust(h, "posterize", moved_params("posterize"));
  EXPECT_EQ(ap::update(h.app, 0)->kind, "levels");
  form_of(h, id).insert_or_assign("__adjust", 3);
  // The second dialog is closed as well, or it would now be the first with a valid kind.
  close(h, h.app.ui_state.dialogs.back().id);
  EXPECT_EQ(ap::update(h.app, 0), nullptr);
  // The record outlives the dialog with its result and key cleared, which is what allows the same
  // base to be used again on reopening below.
  ASSERT_TRUE(corvanthel_ui::adjust_preview::record(h.app).has_value());
  EXPECT_FALSE(corvanthel_ui::adjust_preview::record(h.app)->live);
  EXPECT_FALSE(corvanthel_ui::adjust_preview::record(h.app)->result.has_value());
  EXPECT_EQ(corvanthel_ui::adjust_preview::record(h.app)->params_key, 0u);
  // Reopened on the unchanged document: the same base.
  close(h, id);
  (void)open_adjust(h, "levels", moved_params("levels"));
  EXPECT_EQ(ap::update(h.app, 0)->base, base);
  // An edit of the document rebuilds it.
  h.app.engine.documents[0].revision += 1;
  // The revision is part of the base key, so raising it by one is enough to force a new base
  // though no pixel changed.
  EXPECT_NE(ap::update(h.app, 0)->base, base);
}

TEST(AdjustPreviewUpdate, CpuPathTakesAtMostFiveMillionPixels) {
  struct Case {
    std::uint32_t w, h;
    bool base;
  };
  // 2500 × 2000 is exactly 5,000,000 and still allowed; 3 × 1,666,667 is 5,000,001 and refused.
  for (const Case c : {Case{2500, 2000, true}, Case{3, 1666667, false}}) {
    app_fixture::Harness h;
    // The limit belongs to the path without the GPU canvas, so the cases mean nothing unless that
    // is the one in use.
    ASSERT_FALSE(h.app.gpu_canvas);
    Document doc("Big", c.w, c.h, ColorMode::Rgb, SampleType::U8);
    // The layer is just 3 × 3, which shows that the canvas size counts and not the size of the
    // content.
    const LayerId target = doc.insert_above(
        std::nullopt,
        Layer("P", LayerContent::raster(pattern_surface(ColorMode::Rgb, {0, 0, 3, 3}, 255))));
    (void)h.app.engine.add_document(std::move(doc), std::nullopt);
    ASSERT_TRUE(h.app.engine.select_layer(target).has_value());
    (void)open_adjust(h, "levels", moved_params("levels"));
    const ap::AdjustPreview* p = ap::update(h.app, 0);
    // A refusal for size still returns a record, but one without a base and not live, so callers
    // have to look at `live` as well as the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->base != nullptr, c.base) << c.w << "x" << c.h;
    EXPECT_EQ(p->live, c.base);
  }
}

}  // namespace adjust_preview_tests

namespace adjust_preview_tests {

TEST(AdjustPreviewNavigator, ThumbnailFollowsAChangingPreviewAtMostEvery200Ms) {
  app_fixture::Harness h;
  auto [doc, target] = layered(16, 12);
  (void)h.app.engine.add_document(std::move(doc), std::nullopt);
  ASSERT_TRUE(h.app.engine.select_layer(target).has_value());
  const std::uint64_t id = open_adjust(h, "levels", moved_params("levels"));
  std::optional<corvanthel_uikit::TextureId> texture;
  // Draws one frame that asks for the navigator's texture and returns the refresh counter, so a
  // rise of one means the thumbnail was rendered again.
  const auto thumbnail = [&] {
    h.backend.frame([&](corvanthel_uikit::Context& ctx) {
      texture = corvanthel_ui::canvas::navigator_texture(h.app, ctx, 0);
    });
    return h.app.cpu_canvas.counters().refreshes;
  };
  const auto first = thumbnail();
  ASSERT_TRUE(texture.has_value());
  // A parameter change just now: the thumbnail keeps what it showed.
  form_of(h, id).insert_or_assign("inBlack", 30.0);
  // The update has to run before the thumbnail is asked for, so that the changed parameters are
  // already in the record and the delay is really what holds the refresh back.
  ASSERT_NE(ap::update(h.app, 0), nullptr);
  EXPECT_EQ(thumbnail(), first);
  // Once 200 ms have passed since the change it is drawn again.
  corvanthel_ui::adjust_preview::record(h.app)->updated_ms -= 250.0;
  // Moving the record's time back by 250 ms puts the change past the 200 ms limit without a sleep,
  // so exactly one more refresh is due.
  EXPECT_EQ(thumbnail(), first + 1);
}

}  // namespace adjust_preview_tests
