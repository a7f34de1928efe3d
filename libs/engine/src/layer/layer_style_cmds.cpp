// The Layer Style commands: Blending Options (blend mode, opacities, the channels that take part
// in blending and the Blend If ranges of one layer, read and checked whole before one edit),
// Global Light, Create Layer, Scale Effects, and Layer Content Options.
#include <algorithm>
#include <cmath>
#include <expected>
#include <span>

#include <fmt/format.h>

#include "adjust/adjustment_cmds.hpp"
#include "core/active_layer.hpp"
#include "core/inspect.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "image/image_cmds.hpp"
#include "layer/layer_cmds.hpp"

#include "core/typed_run.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_menu_cmds.hpp"

namespace corvanthel_engine::layer_menu_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_doc::BlendPair;
using corvanthel_doc::BlendRange;

// Runs the commands that set one layer's blending, the document's global light, the
// effects-to-layers split, effect scaling and the lookup of a content editor. Blending Options
// works in two stages: field readers turn JSON into arguments and keep refusals inside them, then
// the run function settles layer and document, raises those refusals in order and edits once.
// Create Layer renders each enabled effect in a scratch document and inserts the results around
// the source layer. Document changes go through `Session::edit`, so a refusal returned inside the
// callback leaves the document as it was. The two predicates return the reason a command cannot
// run, or none.
constexpr std::string_view kId = "layer.layerStyle.blendingOptions";

// The channel names of a mode, index 1 first; none for the single-channel and Multichannel modes.
std::vector<std::string_view> channel_names(ColorMode mode) {
  // Names stand in channel order, because `channel_index` returns a name's position plus one:
  // "blue" in RGB gives 3, "black" in CMYK gives 4. A mode with an empty list can still be
  // addressed by number or as "gray".
  switch (mode) {
    case ColorMode::Indexed:
    case ColorMode::Rgb: return {"red", "green", "blue"};
    case ColorMode::Cmyk: return {"cyan", "magenta", "yellow", "black"};
    case ColorMode::Lab: return {"lightness", "a", "b"};
    default: return {};
  }
}

// Index 0 names the composite entry, except in modes with one colour channel, where "gray" is
// that channel.
std::size_t gray_index(ColorMode mode) {
  // A missing channel in an RGB document thus means entry 0, the composite, while in a Grayscale
  // document it means entry 1.
  return mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone
             ? 1
             : 0;
}

// Only ASCII letters change, independent of the locale; other bytes, such as those of UTF-8
// sequences, pass through untouched.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Resolves a Blend If channel to an index from 0 to the mode's channel count. Numbers are taken
// directly and names are matched in any ASCII letter case. A missing value, or one that is neither
// text nor a non-negative integer (a negative or fractional number, a boolean), falls back to the
// gray or composite entry; only an index past the end or an unknown name is refused.
Result<std::size_t> channel_index(const json::Value* v, ColorMode mode) {
  const std::size_t n = corvanthel_color::channels(mode);
  // Dereferences `v` for the message, so it may be called only after the null check below.
  const auto unknown = [&] {
    return std::unexpected(bad(kId, "blendIf: unknown channel " + json::write_compact(*v) +
                                        " for a " + std::string(corvanthel_color::name(mode)) +
                                        " document"));
  };
  if (!v) return gray_index(mode);
  if (v->kind() == json::Kind::UInt || (v->kind() == json::Kind::Int && v->as_int() >= 0)) {
    const std::uint64_t i =
        v->kind() == json::Kind::UInt ? v->as_uint() : static_cast<std::uint64_t>(v->as_int());
    // Compared while still 64 bits wide, before narrowing, so a huge number cannot wrap into a
    // valid index. The count itself is allowed because index 0 is an entry of its own: RGB accepts
    // 0 to 3.
    if (i > n) return unknown();
    return static_cast<std::size_t>(i);
  }
  if (!v->is_string()) return gray_index(mode);
  const std::string name = lower(v->as_string());
  if (name == "gray" || name == "grey") return gray_index(mode);
  const auto names = channel_names(mode);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return i + 1;
  return unknown();
}

using params::Checked;

// One Blend If entry: an object of these keys; an item that is no object reads as one without
// keys (the gray or composite entry, unchanged).
struct BlendIfItem {
  // Kept as raw JSON because its meaning depends on the document's colour mode, which is not known
  // while parameters are read; `channel_index` resolves it later. It points into the caller's
  // parameters, which must outlive the item.
  const json::Value* channel = nullptr;
  Checked<BlendRange> this_layer;
  Checked<BlendRange> underlying;
};

// A range list: [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, not
// decreasing.
template <Checked<BlendRange> BlendIfItem::*Member>
std::optional<std::string> read_range(BlendIfItem& out, const json::Value& entry,
                                      const params::Decl& d) {
  // An absent key leaves the member at its initial "not given" state, so that half of the stored
  // pair is kept.
  const json::Value* v = params::value_of(entry, d);
  if (!v) return std::nullopt;
  // Stores the message in the member and returns none, so reading goes on. `blend_if_entries`
  // raises it later, after the entry's channel has been checked.
  const auto refuse = [&] {
    out.*Member = std::unexpected(
        "blendIf." + std::string(d.key) +
        ": expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in "
        "increasing order (got " +
        json::write_compact(*v) + ")");
    return std::nullopt;
  };
  if (!v->is_array()) return refuse();
  const auto& list = v->as_array();
  if (list.size() != 2 && list.size() != 4) return refuse();
  std::vector<std::uint8_t> values;
  for (const json::Value& e : list) {
    if (!e.is_number()) return refuse();
    const double x = commands::number_of(e);
    // Written as a negated range test so that NaN is refused too. It also keeps the rounded value
    // within a byte: 254.6 becomes 255, while 255.2 is refused.
    if (!(x >= 0.0 && x <= 255.0)) return refuse();
    values.push_back(static_cast<std::uint8_t>(std::round(x)));
  }
  // The short form becomes a range without soft edges: [10, 200] turns into 10, 10, 200, 200, so
  // low and high of each end coincide.
  if (values.size() == 2) values = {values[0], values[0], values[1], values[1]};
  // Order is checked after rounding and equal neighbours pass, so [10.4, 10.2] is accepted as 10,
  // 10. For four values this also ensures that the black end does not exceed the white end.
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[i - 1]) return refuse();
  out.*Member = std::optional(BlendRange{{values[0], values[1]}, {values[2], values[3]}});
  return std::nullopt;
}

// The keys of one entry (its grammar stands in Blend If's own).
constexpr params::Decl kBlendIfChannel = params::json("channel");
constexpr params::Decl kBlendIfThisLayer = params::json("thisLayer");
constexpr params::Decl kBlendIfUnderlying = params::json("underlying");
const params::Field<BlendIfItem> kBlendIfFields[] = {
    params::field<&BlendIfItem::channel>(kBlendIfChannel),
    params::field(kBlendIfThisLayer, read_range<&BlendIfItem::this_layer>),
    params::field(kBlendIfUnderlying, read_range<&BlendIfItem::underlying>),
};

// A `BlendIfItem` after its checks: the channel is a valid index for the document's mode, and a
// range that is none leaves that half of the layer's pair alone.
struct BlendIfEntry {
  std::size_t channel = 0;
  std::optional<BlendRange> this_layer;
  std::optional<BlendRange> underlying;
};

// What Blending Options sets: each property given. Blend If is none when absent, and holds none
// (a reset) for null.
struct BlendingArgs {
  // None for the active layer.
  std::optional<std::uint64_t> layer;
  // Refused only after the layer is found.
  Checked<corvanthel_color::blend::BlendMode> blend;
  // Fractions from 0 to 1, already clamped by `read_percent`; none keeps the layer's value.
  std::optional<float> opacity;
  std::optional<float> fill_opacity;
  // Has three good states besides a refusal: not given, given as null (outer value present, inner
  // one none) and given as a list. An empty list counts as given but changes nothing, unlike null.
  Checked<std::optional<std::vector<BlendIfItem>>> blend_if;
  // Checked against the document's channel count.
  const json::Value* channels = nullptr;
};

// Keeps an unknown mode name as a refusal in the field instead of failing at once, so that a
// missing layer is reported first.
std::optional<std::string> read_blending_blend(BlendingArgs& out, const json::Value& p,
                                               const params::Decl& d) {
  const auto b = params::read_text(p, d);
  if (!b) return std::nullopt;
  if (const auto blend = commands::blend_from_str(*b))
    out.blend = std::optional(*blend);
  else
    out.blend = std::unexpected("unknown blend mode `" + std::string(*b) + "`");
  return std::nullopt;
}

// A number in percent as a 0..1 fraction; none when the value is not a number.
template <std::optional<float> BlendingArgs::*Member>
std::optional<std::string> read_percent(BlendingArgs& out, const json::Value& p,
                                        const params::Decl& d) {
  // Out-of-range numbers are clamped and not refused: 250 gives 1.0 and -5 gives 0.0. A value of
  // the wrong type acts as if the key were absent.
  if (const auto n = params::given_number(p, d))
    out.*Member = std::clamp(static_cast<float>(*n / 100.0), 0.0f, 1.0f);
  return std::nullopt;
}

// One object or a list of objects; null for a reset.
std::optional<std::string> read_blend_if(BlendingArgs& out, const json::Value& p,
                                         const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr) return std::nullopt;
  if (v->is_null()) {
    // Engages the outer optional while the inner one stays none, which `blending_run` reads as a
    // reset of all ranges.
    out.blend_if.value().emplace();
    return std::nullopt;
  }
  if (!v->is_object() && !v->is_array()) {
    out.blend_if = std::unexpected("blendIf: expected an object, a list of objects or null");
    return std::nullopt;
  }
  std::vector<BlendIfItem> items;
  // A single object is viewed as a span of one element, so both accepted forms share the loop
  // without copying the JSON.
  for (const json::Value& item : v->is_object() ? std::span(v, 1) : std::span(v->as_array())) {
    auto read = params::read_record<BlendIfItem>(item, kBlendIfFields);
    if (!read) {
      out.blend_if = std::unexpected(std::move(read.error()));
      return std::nullopt;
    }
    items.push_back(std::move(*read));
  }
  out.blend_if.value() = std::optional(std::move(items));
  return std::nullopt;
}

// Ties each key to its reader and its field in `BlendingArgs`. Layer and channels are taken over
// as they are, because checking them needs the session and the document.
const params::Field<BlendingArgs> kBlendingFields[] = {
    params::field<&BlendingArgs::layer>(params::common::kLayer),
    params::field(decls::kBlendingBlend, read_blending_blend),
    params::field(decls::kBlendingOpacity, read_percent<&BlendingArgs::opacity>),
    params::field(decls::kBlendingFill, read_percent<&BlendingArgs::fill_opacity>),
    params::field(decls::kBlendIf, read_blend_if),
    params::field<&BlendingArgs::channels>(decls::kBlendingChannels),
};

// The Blend If entries for a document of `mode`, each checked in its order: its channel, then
// its ranges.
Result<std::vector<BlendIfEntry>> blend_if_entries(const std::vector<BlendIfItem>& items,
                                                   ColorMode mode) {
  // Stops at the first bad item, so entries before it are discarded and the edit never starts with
  // half a list.
  std::vector<BlendIfEntry> entries;
  for (const BlendIfItem& item : items) {
    BlendIfEntry entry;
    auto channel = channel_index(item.channel, mode);
    if (!channel) return std::unexpected(channel.error());
    entry.channel = *channel;
    // Pairs each checked range with its target so that both get the same treatment, this layer
    // before the underlying one; the first refusal wins.
    for (const auto& [range, into] : {std::pair{&item.this_layer, &entry.this_layer},
                                      std::pair{&item.underlying, &entry.underlying}}) {
      if (!*range) return std::unexpected(bad(kId, range->error()));
      *into = **range;
    }
    entries.push_back(entry);
  }
  return entries;
}

// The order of checks decides which error a caller sees when several parameters are bad: layer,
// blend mode, Blend If shape, open document, Blend If channels and ranges, then the channel list.
// Only what needs the layer itself is checked inside the edit.
Result<json::Value> blending_run(Session& s, const BlendingArgs& args, const RunCtx& run) {
  const auto id = commands::layer_or_active(s, args.layer);
  if (!id) return std::unexpected(id.error());
  CORVANTHEL_TRY_ASSIGN(const auto blend, params::checked(args.blend, kId));
  CORVANTHEL_TRY_ASSIGN(const auto blend_if, params::checked(args.blend_if, kId));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const ColorMode mode = d->doc->mode;
  const std::size_t n = corvanthel_color::channels(mode);

  // `reset` and a non-empty `entries` exclude each other, since null yields no list. When neither
  // is set, the stored ranges stay as they are.
  bool reset = false;
  std::vector<BlendIfEntry> entries;
  if (blend_if) {
    reset = !blend_if->has_value();
    if (*blend_if) {
      CORVANTHEL_TRY_ASSIGN(entries, blend_if_entries(**blend_if, mode));
    }
  }
  std::optional<std::uint32_t> excluded;
  if (const json::Value* v = args.channels) {
    // A list shorter than the channel count is fine; a longer one, or one with an item that is no
    // boolean, is refused whole.
    const bool fits = v->is_array() && v->as_array().size() <= n &&
                      std::all_of(v->as_array().begin(), v->as_array().end(),
                                  [](const json::Value& e) { return e.is_bool(); });
    if (!fits)
      return std::unexpected(bad(kId, "channels: expected up to " + std::to_string(n) +
                                          " booleans, one per colour channel (got " +
                                          json::write_compact(*v) + ")"));
    // The mask is rebuilt from zero, not merged with the layer's old one, so channels the list
    // does not reach take part in blending. In RGB, [true, false] gives binary 010: green is
    // excluded, red and blue take part. An empty list brings back all channels.
    excluded = 0;
    for (std::size_t i = 0; i < v->as_array().size(); ++i)
      if (!v->as_array()[i].as_bool()) *excluded |= 1u << i;
  }

  return s.edit(
      run, "Blending Options", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        Layer* layer = doc.layer_mut(*id);
        if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
        if (blend) {
          // This check needs the layer, so it sits inside the edit; it comes before the first
          // assignment.
          if (*blend == corvanthel_color::blend::BlendMode::PassThrough && !layer->is_group())
            return std::unexpected(bad(kId, "Pass Through is for groups"));
          layer->blend = *blend;
        }
        layer->opacity = args.opacity.value_or(layer->opacity);
        layer->fill_opacity = args.fill_opacity.value_or(layer->fill_opacity);
        if (excluded) layer->excluded_channels = *excluded;
        if (reset) layer->blend_if.ranges.clear();
        for (const BlendIfEntry& e : entries) {
          // The stored list may be shorter than the channel index, in which case the entry starts
          // from a default pair. Because the current pair is read anew for each entry, two entries
          // for one channel add up: the first may set this layer's range and the second the
          // underlying one.
          BlendPair pair = e.channel < layer->blend_if.ranges.size()
                               ? layer->blend_if.ranges[e.channel]
                               : BlendPair{};
          if (e.this_layer) pair[0] = *e.this_layer;
          if (e.underlying) pair[1] = *e.underlying;
          layer->blend_if.set(e.channel, pair);
        }
        return json::Value{};
      });
}

}  // namespace

const RunFn blending_options = params::typed_run<kBlendingFields, blending_run>;

}  // namespace corvanthel_engine::layer_menu_cmds

// ---- Global Light, Create Layer, Scale Effects, Layer Content Options ----

namespace corvanthel_engine::layer_menu_cmds {

namespace {

namespace fx = corvanthel_doc::effects;
using corvanthel_doc::LayerContent;
using fx::Effect;

// JSON has no notation for infinity or NaN, so such a value is returned as null.
json::Value finite_number(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The common part (blend, opacity, enabled) of an effect; none for Bevel & Emboss, which keeps
// its blend settings in its highlight and shadow.
fx::FxCommon* common_of(Effect& e) {
  // The generic branch needs a `common` member in every other effect kind, so a new kind without
  // one fails to compile until it gets a branch here. Callers must handle the null result.
  return std::visit(
      corvanthel_base::overloaded{[](Effect::BevelEmboss&) -> fx::FxCommon* { return nullptr; },
                                  [](auto& kind) -> fx::FxCommon* { return &kind.common; }},
      e.kind);
}

// True when the layer made from the effect goes above its source, clipped; false for below.
bool goes_above(const Effect& e) {
  // A stroke goes below only when it lies outside; inside and centre strokes go above. Of the
  // bevel styles, inner and stroke go above and the others below. Among the remaining kinds only
  // drop shadow and outer glow go below. `create_layer` uses the answer for placement and
  // `effect_layer` for clipping, so the two must agree.
  if (const auto* stroke = std::get_if<Effect::Stroke>(&e.kind))
    return stroke->position != fx::StrokePosition::Outside;
  if (const auto* bevel = std::get_if<Effect::BevelEmboss>(&e.kind))
    return bevel->style == fx::BevelStyle::InnerBevel ||
           bevel->style == fx::BevelStyle::StrokeEmboss;
  return !std::holds_alternative<Effect::DropShadow>(e.kind) &&
         !std::holds_alternative<Effect::OuterGlow>(e.kind);
}

// The layer's pixels and the canvas united (the canvas alone without pixels), grown by 256 on
// every side so that effects reaching beyond the canvas are kept up to that far.
Rect render_rect(const Document& doc, const Layer& layer) {
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  Rect r = canvas;
  // For a canvas 1000 wide and pixels reaching from 0 to 1200, the united span 0 to 1200 grows to
  // -256 to 1456. Layers without pixel content or with empty bounds use the canvas alone.
  if (const Surface* pixels = layer.content.pixels()) {
    const Rect b = pixels->content_bounds();
    if (!b.is_empty()) r = canvas.is_empty() ? b : b.union_(canvas);
  }
  using corvanthel_geom::saturating_add;
  // Saturating sums keep an edge near the integer limits from wrapping round and turning the
  // rectangle inside out.
  return {saturating_add(r.x0, -256), saturating_add(r.y0, -256), saturating_add(r.x1, 256),
          saturating_add(r.y1, 256)};
}

// The effect rendered alone from `layer` over `rect` as a new pixel layer.
Result<Layer> effect_layer(const Document& source, const Layer& layer, const Effect& effect,
                           const Rect& rect) {
  // Works on a copy, so the source layer keeps its settings. The layer's own visibility, opacity,
  // blend mode, clipping and mask are neutralised, and a fill opacity of 0 hides its content while
  // its shape still drives the effect.
  Layer copy = layer;
  copy.visible = true;
  copy.opacity = 1.0f;
  copy.fill_opacity = 0.0f;
  copy.blend = corvanthel_color::blend::BlendMode::Normal;
  copy.clipped = false;
  copy.mask.reset();
  copy.effects.psd_raw = {};
  // Blend mode and opacity move from the effect to the new layer. Left in both places they would
  // apply twice: an opacity of 75% would end up as 0.75 × 0.75, about 56%. Bevel & Emboss has no
  // common part, so it renders with its own settings and its layer stays Normal at full opacity.
  Effect alone = effect;
  auto blend = corvanthel_color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  if (fx::FxCommon* common = common_of(alone)) {
    blend = common->blend;
    opacity = common->opacity;
    common->blend = corvanthel_color::blend::BlendMode::Normal;
    common->opacity = 1.0f;
  }
  copy.effects.items = {alone};
  // The scratch document takes over size, mode, depth, patterns and global light, since effects
  // may refer to a pattern or follow the shared light. It holds just the one layer, so nothing
  // else can show in the result.
  Document scratch("fx", source.size.width, source.size.height, source.mode, source.depth);
  scratch.patterns = source.patterns;
  scratch.global_light = source.global_light;
  scratch.layers.push_back(std::move(copy));
  const corvanthel_color::PixelFormat format = commands::layer_pixel_format(source);
  // The rendered RGBA and the converted values: about 40 bytes a pixel.
  if (auto fits = memory::fits(rect, 40, "rendering the effect", "over"); !fits)
    return std::unexpected(fits.error());
  const auto buffer = corvanthel_compose::render_tiled(scratch, rect, 256);
  Surface pixels(format);
  const std::size_t n = format.samples_per_pixel();
  // One flat array with `n` samples per pixel: pixel `i` fills positions `i * n` to `i * n + n -
  // 1`, in the pixel order of the rendered buffer.
  std::vector<float> values(buffer.pixels.size() * n);
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i)
    (void)corvanthel_raster::from_rgba_into(format, buffer.pixels[i],
                                            std::span<float>(values).subspan(i * n, n));
  if (!rect.is_empty()) pixels.write_region(rect, values);
  pixels.prune();
  Layer out(layer.name + "'s " + std::string(inspect::effect_label(effect)),
            LayerContent::raster(std::move(pixels)));
  out.blend = blend;
  out.opacity = opacity;
  out.clipped = goes_above(effect);
  return out;
}

// "{Pixel|Group} layers have no content options".
std::string no_content_options(const Layer& layer) {
  return fmt::format("{} layers have no content options", layer.is_group() ? "Group" : "Pixel");
}

}  // namespace

// Returns the reason why there is nothing to act on, or none when at least one effect is enabled.
// Effects that are present but switched off do not count.
std::optional<std::string> has_effects(const Session& s) {
  auto layer = active_layer_of(s);
  if (!layer) return to_string(layer.error());
  const auto& items = (*layer)->effects.items;
  if (std::none_of(items.begin(), items.end(), [](const Effect& e) { return e.enabled(); }))
    return "the layer has no layer effects";
  return std::nullopt;
}

// Must stay in step with `content_options`: raster layers and groups are turned down here with the
// same text that the command gives in its last branch.
std::optional<std::string> has_content_options(const Session& s) {
  auto layer = active_layer_of(s);
  if (!layer) return to_string(layer.error());
  if ((*layer)->content.as_raster() || (*layer)->is_group()) return no_content_options(**layer);
  return std::nullopt;
}

namespace {

// A given angle wraps and a given altitude is clamped below.
struct Light {
  std::optional<double> angle;
  std::optional<double> altitude;
};
const params::Field<Light> kLightFields[] = {params::field<&Light::angle>(decls::kAngle),
                                             params::field<&Light::altitude>(decls::kAltitude)};

// A component that is not given keeps the document's value, though it passes through the same
// wrapping or clamping. The result reports the values as stored, which can differ from those sent.
Result<json::Value> global_light_run(Session& s, const Light& given, const RunCtx& run) {
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  float angle = static_cast<float>(given.angle.value_or(d->doc->global_light.angle));
  float altitude = static_cast<float>(given.altitude.value_or(d->doc->global_light.altitude));
  // Brings the angle into the range from -180 up to but not including 180. For 190: 370 mod 360 is
  // 10, giving -170. `fmod` keeps the sign of its input, hence the correction below: -200 gives
  // -20, then 340, then 160. Exactly 180 becomes -180.
  float wrapped = std::fmod(angle + 180.0f, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  angle = wrapped - 180.0f;
  altitude = std::clamp(altitude, decls::kAltitude.lo, decls::kAltitude.hi);
  return s.edit(run, "Global Light",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  doc.global_light.angle = angle;
                  doc.global_light.altitude = altitude;
                  json::Object o;
                  o.insert_or_assign("altitude", finite_number(altitude));
                  o.insert_or_assign("angle", finite_number(angle));
                  return o;
                });
}

}  // namespace

const RunFn global_light = params::typed_run<kLightFields, global_light_run>;

// Renders all effects before touching the layer list, so a rendering that does not fit in memory
// fails before anything is inserted. The result counts the layers made.
Result<json::Value> create_layer(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(
      run, "Create Layers", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const Layer* found = doc.layer(*id);
        if (!found) return std::unexpected(EngineError::no_such_layer(*id));
        // A copy, because inserting siblings can move or replace the layer in the document; the
        // pointers in `enabled` refer to this copy's effects and stay valid throughout.
        const Layer source = *found;
        std::vector<const Effect*> enabled;
        for (const Effect& e : source.effects.items)
          if (e.enabled()) enabled.push_back(&e);
        if (enabled.empty() || !source.effects.enabled)
          return std::unexpected(EngineError::failed("the layer has no layer effects"));
        const Rect rect = render_rect(doc, source);
        std::vector<Layer> above, below;
        for (const Effect* e : enabled) {
          auto made = effect_layer(doc, source, *e, rect);
          if (!made) return std::unexpected(made.error());
          (goes_above(*e) ? above : below).push_back(std::move(*made));
        }
        const auto path = doc.path_of(*id);
        if (!path) return std::unexpected(EngineError::failed("bad layer path"));
        // Dropping the last index gives the path of the parent. An empty parent path means the
        // layer sits at the top level; otherwise the new layers go into the group that holds it.
        const corvanthel_doc::IndexPath parent_path(path->begin(), path->end() - 1);
        corvanthel_doc::LayerList* siblings =
            parent_path.empty()
                ? &doc.layers
                : (doc.layer_at_mut(parent_path) ? doc.layer_at_mut(parent_path)->children()
                                                 : nullptr);
        if (!siblings) return std::unexpected(EngineError::failed("bad layer path"));
        const auto at = static_cast<std::ptrdiff_t>(path->back());
        // Insertion at consecutive positions keeps the effects' order. These go in first, while
        // the source is still at index `at`, and land directly on top of it, as their clipping
        // requires.
        for (std::size_t k = 0; k < above.size(); ++k)
          siblings->insert(siblings->begin() + at + 1 + static_cast<std::ptrdiff_t>(k),
                           std::move(above[k]));
        // Each insertion here pushes the source up by one. With the source at index 2, two layers
        // below and one above, the layers below take 2 and 3, the source moves to 4 and the one
        // above to 5.
        for (std::size_t k = 0; k < below.size(); ++k)
          siblings->insert(siblings->begin() + at + static_cast<std::ptrdiff_t>(k),
                           std::move(below[k]));
        // Looks the source up at its shifted index, since a pointer from before the insertions may
        // no longer hold. Its effects must go, or they would show twice: once live and once as
        // layers. The PSD payload goes with them because it still describes them.
        Layer& stripped = siblings->mut(static_cast<std::size_t>(at) + below.size());
        stripped.effects.items.clear();
        stripped.effects.psd_raw = {};
        json::Object o;
        o.insert_or_assign("layers", json::Value(static_cast<std::uint64_t>(enabled.size())));
        return o;
      });
}

// A scale of 50 gives the factor 0.5, which is handed to the same routine that image commands use.
// The PSD payload is dropped afterwards, as it would still describe the unscaled effects.
Result<json::Value> scale_effects(Session& s, const json::Value& p, const RunCtx& run) {
  const double scale = scale_percent(p);
  const auto factor = static_cast<float>(scale / 100.0);
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Scale Effects",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
                  image_cmds::scale_effects(*layer, factor);
                  layer->effects.psd_raw = {};
                  return json::Value{};
                });
}

// Changes nothing and makes no undo step: it only tells the caller which editor fits the active
// layer, and for which layer id. The parameters are ignored, so it always means the active layer.
Result<json::Value> content_options(Session& s, const json::Value&, const RunCtx&) {
  auto layer = active_layer(s);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const Layer& l = **layer;
  std::string editor;
  // The adjustment's name is looked up by its position in the variant, so the order of the
  // variant's alternatives and the table behind `adjustment_kind` must match.
  if (const auto* adjustment = std::get_if<corvanthel_doc::adjust::Adjustment>(&l.content.kind)) {
    editor =
        "adjustment:" +
        std::string(commands::adjustment_kind(static_cast<std::uint8_t>(adjustment->kind.index())));
  } else if (std::holds_alternative<corvanthel_doc::Fill>(l.content.kind)) {
    editor = "fill";
  } else if (std::holds_alternative<corvanthel_doc::text::TextLayer>(l.content.kind)) {
    editor = "text";
  } else if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(l.content.kind)) {
    editor = "shape";
  } else if (std::holds_alternative<corvanthel_doc::LayerContent::Smart>(l.content.kind)) {
    editor = "smartObject";
  } else {
    return std::unexpected(EngineError::failed(no_content_options(l)));
  }
  json::Object o;
  o.insert_or_assign("editor", editor);
  o.insert_or_assign("layer", json::Value(l.id.value));
  return o;
}

}  // namespace corvanthel_engine::layer_menu_cmds
