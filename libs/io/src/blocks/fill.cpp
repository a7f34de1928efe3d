// Fill layers: the "SoCo", "GdFl" and "PtFl" descriptors to and from the document's fills, and
// the rewrite of a changed fill over the stored block.
#include "corvanthel_io/blocks.hpp"

#include <algorithm>
#include <cmath>

#include "gradient_bake.hpp"
#include "noise_gradient.hpp"

namespace corvanthel_io::blocks {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_doc::GradientStyle;

// Converts fill descriptors to the document's fills and back, with the block key choosing between
// solid, gradient and pattern. Reading goes from parse_fill through fill_from_desc to a reader for
// each kind, which fills gaps with defaults. Writing starts in fill_to_desc, which leaves out many
// default values; fill_to_desc_onto then reconciles that result with the stored descriptor and
// merges the two.
constexpr BlockKey kSoCo = psd::key_of("SoCo");
constexpr BlockKey kGdFl = psd::key_of("GdFl");
constexpr BlockKey kPtFl = psd::key_of("PtFl");

// The array reference takes exactly four characters plus the terminator, so a unit code of another
// length does not compile.
Value unit(const char (&u)[5], float v) {
  return Value{Value::UnitFloat{psd::key_of(u), static_cast<double>(v)}};
}
Value boolean(bool b) { return Value{Value::Boolean{b}}; }

Fill read_pattern(Items items) {
  Fill::Pattern p;
  std::tie(p.name, p.id) = pattern_ref(items);
  p.scale = percent_value(items, "Scl ", 1.0f);
  const auto place = pattern_placement(items);
  p.angle = place.angle;
  p.link = place.link;
  p.phase = {place.phase_x, place.phase_y};
  return Fill{std::move(p)};
}

// The long key wins when it holds an enum; otherwise the code comes from "gs99". With neither,
// method_from_code gets nothing and picks the method.
gradient_bake::Method method_of(Items items) {
  const Value* v = get(items, "gradientsInterpolationMethod");
  const bool named = v && v->as<Value::Enum>();
  const auto id = named ? enum_of(items, "gradientsInterpolationMethod") : enum_of(items, "gs99");
  return gradient_bake::method_from_code(id ? std::optional<std::string_view>(*id) : std::nullopt);
}

Fill read_gradient(Items items) {
  Fill::Gradient g;
  const auto angle = num(get(items, "Angl"));
  g.angle = angle ? static_cast<float>(*angle) : 90.0f;
  g.scale = percent_value(items, "Scl ", 1.0f);
  const Descriptor* grad = object_value(items, "Grad");
  if (grad) {
    const auto method = method_of(items);
    RawStops raw = gradient_stops_raw(grad->items);
    g.stops = std::move(raw.stops);
    g.midpoints = std::move(raw.midpoints);
    const bool all_lab = std::all_of(g.stops.begin(), g.stops.end(), [](const ColorStop& s) {
      return s.second.mode == ColorMode::Lab;
    });
    // Stops are baked into a denser list when the method, all-Lab colours or smoothness shape the
    // blend between them. Two RGB stops with the Classic method and zero smoothness stay as they
    // are, with their midpoints. Noise gradients are not baked.
    if (g.stops.size() >= 2 && !raw.noise &&
        (method != gradient_bake::Method::Classic || all_lab || raw.smoothness > 0.0f)) {
      if (auto inks = gradient_bake::bake_inks(g.stops, g.midpoints, method, raw.smoothness)) {
        std::vector<ColorStop> baked;
        baked.reserve(inks->size());
        for (const auto& [t, ink] : *inks) {
          // The baked inks carry no alpha, so each takes that of the nearest original stop. With
          // stops at 0 and 1, t = 0.6 uses the second; a tie at 0.5 keeps the first, because the
          // test is strict.
          std::size_t best = 0;
          for (std::size_t k = 1; k < g.stops.size(); ++k)
            if (std::fabs(g.stops[k].first - t) < std::fabs(g.stops[best].first - t)) best = k;
          baked.emplace_back(t, Color{ColorMode::Cmyk, ink, g.stops[best].second.alpha});
        }
        g.stops = std::move(baked);
      } else {
        g.stops = gradient_bake::bake(std::move(g.stops), g.midpoints, method, raw.smoothness);
      }
      // The midpoints are already worked into the baked stops and would bend the colours a second
      // time.
      g.midpoints.clear();
    }
    // An empty list stands for midpoints that are all centred, so both forms compare equal later.
    if (std::all_of(g.midpoints.begin(), g.midpoints.end(),
                    [](float m) { return std::fabs(m - 0.5f) < 0.001f; }))
      g.midpoints.clear();
    g.opacity_stops = raw.noise ? std::move(raw.opacity_stops) : smoothed_opacity_stops(*grad);
    // Likewise, fully opaque stops are reduced to an empty list.
    if (std::all_of(g.opacity_stops.begin(), g.opacity_stops.end(),
                    [](const OpacityStop& s) { return s.second >= 0.9999f; }))
      g.opacity_stops.clear();
  }
  // Covers a missing gradient object as well as one without stops, so the result has at least a
  // black to white ramp.
  if (g.stops.empty()) {
    g.stops = {{0.0f, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}},
               {1.0f, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}};
  }
  if (const Descriptor* ofst = object_value(items, "Ofst"))
    g.offset = {percent_value(ofst->items, "Hrzn", 0.0f), percent_value(ofst->items, "Vrtc", 0.0f)};
  g.style = static_cast<GradientStyle>(gradient_style(items));
  g.reverse = bool_value(items, "Rvrs", false);
  g.dither = bool_value(items, "Dthr", false);
  g.align = bool_value(items, "Algn", true);
  return Fill{std::move(g)};
}

bool has_key(const Descriptor& d, std::string_view key) { return get(d.items, key) != nullptr; }

void remove_key(Descriptor& d, std::string_view key) {
  std::erase_if(d.items, [&](const auto& item) { return item.first.matches(key); });
}

}  // namespace

std::optional<Fill> parse_fill(const BlockKey& key, std::span<const std::uint8_t> bytes) {
  psd::Reader r(bytes);
  auto vd = psd::VersionedDescriptor::read(r);
  if (!vd) return std::nullopt;
  return fill_from_desc(key, vd->descriptor);
}

// A solid fill without a readable colour gives nothing, as does an unknown key. Gradients and
// patterns give a fill even from an empty descriptor.
std::optional<Fill> fill_from_desc(const BlockKey& key, const Descriptor& desc) {
  const Items items = desc.items;
  if (key == kSoCo) {
    const Descriptor* cd = object_value(items, "Clr ");
    if (!cd) return std::nullopt;
    auto colour = color_from_desc(*cd);
    if (!colour) return std::nullopt;
    return Fill{Fill::Solid{*colour}};
  }
  if (key == kPtFl) return read_pattern(items);
  if (key == kGdFl) return read_gradient(items);
  return std::nullopt;
}

std::pair<BlockKey, Descriptor> fill_to_desc(const Fill& fill) {
  Descriptor d({}, psd::Id("null"));
  if (const auto* s = std::get_if<Fill::Solid>(&fill.kind)) {
    d.with("Clr ", Value{Value::Object{color_to_desc(s->color)}});
    return {kSoCo, std::move(d)};
  }
  if (const auto* g = std::get_if<Fill::Gradient>(&fill.kind)) {
    d.with("Angl", unit("#Ang", g->angle));
    d.with("Type",
           Value{Value::Enum{psd::Id("GrdT"),
                             psd::Id(gradient_style_id(static_cast<std::uint8_t>(g->style)))}});
    // Defaults are left out, here and for the flags and offset below. A scale of 0.5 is written as
    // 50 percent.
    if (g->scale != 1.0f) d.with("Scl ", unit("#Prc", g->scale * 100.0f));
    d.with("Grad",
           Value{Value::Object{gradient_desc_with(g->stops, g->opacity_stops, g->midpoints)}});
    if (g->reverse) d.with("Rvrs", boolean(true));
    if (g->dither) d.with("Dthr", boolean(true));
    if (!g->align) d.with("Algn", boolean(false));
    if (g->offset.first != 0.0f || g->offset.second != 0.0f) {
      Descriptor ofst({}, psd::Id("Pnt "));
      ofst.with("Hrzn", unit("#Prc", g->offset.first * 100.0f));
      ofst.with("Vrtc", unit("#Prc", g->offset.second * 100.0f));
      d.with("Ofst", Value{Value::Object{std::move(ofst)}});
    }
    return {kGdFl, std::move(d)};
  }
  const auto& p = std::get<Fill::Pattern>(fill.kind);
  // Unlike the gradient's, this scale is written even at 100 percent; fill_to_desc_onto removes it
  // when the stored block had none.
  d.with("Scl ", unit("#Prc", p.scale * 100.0f));
  d.with("Ptrn", Value{Value::Object{pattern_ref_desc(p.name, p.id)}});
  return {kPtFl,
          with_pattern_placement(std::move(d), p.link, p.angle, p.phase.first, p.phase.second)};
}

std::pair<BlockKey, Descriptor> fill_to_desc_onto(
    const Fill& fill, std::optional<std::pair<BlockKey, std::span<const std::uint8_t>>> stored) {
  auto [key, fresh] = fill_to_desc(fill);
  // A stored block of another kind has nothing to merge with, so the fresh descriptor is used
  // alone; the same goes for one that cannot be read.
  if (!stored || stored->first != key) return {key, std::move(fresh)};
  psd::Reader r(stored->second);
  auto vd = psd::VersionedDescriptor::read(r);
  if (!vd) return {key, std::move(fresh)};
  Descriptor& old = vd->descriptor;
  // A default left out of the fresh descriptor cannot override a stored value, so it is spelled
  // out when the stored block has that key. If the old scale was 50 percent and the new one is
  // 1.0, this adds 100 percent to the merge.
  const auto restore = [&](std::string_view k, Value v) {
    if (has_key(old, k) && !has_key(fresh, k)) fresh.with(k, std::move(v));
  };
  if (key == kGdFl) {
    restore("Scl ", unit("#Prc", 100.0f));
    restore("Rvrs", boolean(false));
    restore("Dthr", boolean(false));
    restore("Algn", boolean(true));
    if (has_key(old, "Ofst") && !has_key(fresh, "Ofst")) {
      Descriptor ofst({}, psd::Id("Pnt "));
      ofst.with("Hrzn", unit("#Prc", 0.0f));
      ofst.with("Vrtc", unit("#Prc", 0.0f));
      fresh.with("Ofst", Value{Value::Object{std::move(ofst)}});
    }
  } else if (key == kPtFl) {
    restore("Angl", unit("#Ang", 0.0f));
    const auto& p = std::get<Fill::Pattern>(fill.kind);
    // The opposite case: defaults that were written out are removed when the stored block lacked
    // them, so an unchanged setting adds no key.
    if (p.scale == 1.0f && !has_key(old, "Scl ")) remove_key(fresh, "Scl ");
    if (p.link && !has_key(old, "Algn")) remove_key(fresh, "Algn");
    if (p.phase.first == 0.0f && p.phase.second == 0.0f && !has_key(old, "phase"))
      remove_key(fresh, "phase");
  }
  std::vector<std::string_view> keep;
  if (const auto* g = std::get_if<Fill::Gradient>(&fill.kind)) {
    // The stored gradient is decoded the same way as the document's was, so baked stops compare
    // with baked stops. When they match, the stored "Grad" is kept; writing the fill's stops
    // instead would replace the original few with the baked list.
    const auto was = fill_from_desc(key, old);
    const auto* wg = was ? std::get_if<Fill::Gradient>(&was->kind) : nullptr;
    if (wg && wg->stops == g->stops && wg->opacity_stops == g->opacity_stops &&
        wg->midpoints == g->midpoints)
      keep.push_back("Grad");
  }
  merge_desc_into(old, std::move(fresh), keep, 0);
  return {key, std::move(old)};
}

}  // namespace corvanthel_io::blocks
