/*
 * Pairs a stroke's destination pixels with source positions, then reads source pixels through that
 * pairing. `mapping` settles the transform first, then the source and anchor: stroke parameters
 * come before the active slot, and only the slot path may write an anchor back to the session.
 * `resample` takes the resulting matrix and points and walks the destination, looking up for each
 * pixel where it falls in the source, so the output has no holes at any scale or rotation. The
 * session must hold a preset state.
 */
#include "presets/clone_mapping.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/retouch_cmds.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets::clone_source {

namespace {

namespace json = corvanthel_base::json;

// An array of at least two numbers as a point; none for anything else.
std::optional<std::array<double, 2>> point_param(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_array() || v->as_array().size() < 2) return std::nullopt;
  const json::Array& a = v->as_array();
  if (!a[0].is_number() || !a[1].is_number()) return std::nullopt;
  return std::array<double, 2>{commands::number_of(a[0]), commands::number_of(a[1])};
}

// The transform a stroke gives itself: a scale element that is no number counts 100 %.
CloneSource own_transform(const json::Value& params) {
  CloneSource t;
  if (const json::Value* scale = params::value_of(params, decls::kCloneScale);
      scale && scale->is_array()) {
    const json::Array& a = scale->as_array();
    const auto percent = [&a](std::size_t i) {
      return i < a.size() && a[i].is_number() ? commands::number_of(a[i]) : 100.0;
    };
    t.width = percent(0);
    t.height = percent(1);
  }
  if (const json::Value* r = params::value_of(params, decls::kCloneRotation); r && r->is_number())
    t.rotation = commands::number_of(*r);
  // Only a JSON true switches a flip on; a number or a text counts as off.
  const auto flag = [&params](const params::Decl& d) {
    const json::Value* v = params::value_of(params, d);
    return v && v->is_bool() && v->as_bool();
  };
  t.flip_h = flag(decls::kCloneFlipH);
  t.flip_v = flag(decls::kCloneFlipV);
  return t;
}

}  // namespace

Result<CloneMapping> mapping(Session& session, const json::Value& params, std::string_view command,
                             double x, double y) {
  const bool object = params.is_object();
  const bool aligned = params::read_flag(params, retouch_cmds::decls::kAligned);
  PresetState& presets = *session.preset_state;
  CloneSource& slot = presets.clone_sources[std::min(presets.active_clone, kCloneSlots - 1)];

  // One given key is enough to drop the slot's whole transform: with only a rotation given, scale
  // and flips come from a default CloneSource, not from the slot.
  const bool own = std::ranges::any_of(
      std::array{&decls::kCloneScale, &decls::kCloneRotation, &decls::kCloneFlipH,
                 &decls::kCloneFlipV},
      [&](const params::Decl* d) { return params::value_of(params, *d) != nullptr; });
  const CloneSource t = own ? own_transform(params) : slot;
  double u = std::max(t.width / 100.0, 0.001), v = std::max(t.height / 100.0, 0.001);
  if (t.flip_h) u = -u;
  if (t.flip_v) v = -v;
  const double g = t.rotation * 0.017453292519943295;
  const double c = std::cos(g), s = std::sin(g);
  CloneMapping out;
  // Turns the offset from the anchor by the rotation first, then divides by the signed scale,
  // since the matrix leads from destination to source. At width 200, height 100 and no rotation it
  // is {0.5, 0, 0, 1}: 10 pixels right of the anchor reads 5 pixels right of the source, or 5 to
  // the left with flip_h.
  out.m = {c / u, -s / u, s / v, c / v};

  const std::array<double, 2> first{x, y};
  if (object) {
    out.anchor = point_param(params, decls::kCloneAnchor).value_or(first);
    // An offset wins over a source given with it. Anchor (100, 50) and offset (-30, 10) give
    // source (70, 60). Both early returns leave the slot as it was.
    if (const auto offset = point_param(params, decls::kCloneOffset)) {
      out.source = {out.anchor[0] + (*offset)[0], out.anchor[1] + (*offset)[1]};
      return out;
    }
    if (const auto source = point_param(params, decls::kCloneSource)) {
      out.source = *source;
      return out;
    }
  }
  if (!slot.source)
    return std::unexpected(EngineError::invalid_params(
        std::string(command),
        "missing `source` ([x,y]) or `offset` ([dx,dy]); or set one with cloneSource.set"));
  out.source = *slot.source;
  // The first aligned stroke stores its start as the slot's anchor and later ones reuse it, so
  // source minus anchor stays constant. With source (200, 80), a first stroke at (50, 40) and no
  // transform, a second one starting at (60, 40) reads from (210, 80). An unaligned stroke starts
  // at the source again.
  out.anchor = aligned && slot.anchor ? *slot.anchor : first;
  if (aligned) slot.anchor = out.anchor;
  return out;
}

corvanthel_paint::retouch::Region resample(const corvanthel_paint::retouch::Region& sampled,
                                           const corvanthel_geom::Rect& dest,
                                           const CloneMapping& mapping, bool premultiplied,
                                           std::size_t alpha) {
  const std::size_t ch = sampled.channels;
  corvanthel_paint::retouch::Region out;
  out.rect = dest;
  out.channels = ch;
  if (dest.is_empty()) return out;
  out.data.assign(std::size_t(dest.width()) * std::size_t(dest.height()) * ch, 0.0f);
  const corvanthel_geom::Rect& r = sampled.rect;
  // The four neighbours, each all zero outside the sampled region; reused for every pixel.
  std::array<std::vector<float>, 4> n;
  for (auto& v : n) v.resize(ch);
  // Takes 64-bit positions, so the bounds test comes before the narrowing to 32 bits.
  const auto fetch = [&](std::int64_t px, std::int64_t py, std::vector<float>& into) {
    if (px < r.x0 || py < r.y0 || px >= r.x1 || py >= r.y1) {
      std::fill(into.begin(), into.end(), 0.0f);
      return;
    }
    const float* p = sampled.pixel(std::int32_t(px), std::int32_t(py));
    std::copy(p, p + ch, into.begin());
    if (premultiplied)
      for (std::size_t c = 0; c < ch; ++c)
        if (c != alpha) into[c] *= p[alpha];
  };
  const auto& [m11, m12, m21, m22] = mapping.m;
  // Advanced in the inner loop's header, so a skipped pixel still moves it on and keeps its zeros.
  float* o = out.data.data();
  for (std::int32_t y = dest.y0; y < dest.y1; ++y)
    for (std::int32_t x = dest.x0; x < dest.x1; ++x, o += ch) {
      // Maps pixel centres, hence half a pixel added here and taken off below. For x = 10, anchor
      // 4, source 7 and no transform, sx = 7 + 6.5 - 0.5 = 13, exactly one source pixel, without
      // blur.
      const double dx = double(x) + 0.5 - mapping.anchor[0];
      const double dy = double(y) + 0.5 - mapping.anchor[1];
      const double sx = mapping.source[0] + m11 * dx + m12 * dy - 0.5;
      const double sy = mapping.source[1] + m21 * dx + m22 * dy - 0.5;
      const double fx0 = std::floor(sx), fy0 = std::floor(sy);
      // Must precede the casts, as converting NaN or an oversized double to an integer is
      // undefined.
      if (!std::isfinite(fx0) || !std::isfinite(fy0) || std::abs(fx0) > 4e9 || std::abs(fy0) > 4e9)
        continue;  // far outside any region: all zero
      const auto x0 = std::int64_t(fx0), y0 = std::int64_t(fy0);
      const float fx = float(sx - fx0), fy = float(sy - fy0);
      fetch(x0, y0, n[0]);
      fetch(x0 + 1, y0, n[1]);
      fetch(x0, y0 + 1, n[2]);
      fetch(x0 + 1, y0 + 1, n[3]);
      for (std::size_t c = 0; c < ch; ++c) {
        const float a = n[0][c] + (n[1][c] - n[0][c]) * fx;
        const float b = n[2][c] + (n[3][c] - n[2][c]) * fx;
        o[c] = a + (b - a) * fy;
      }
      // Undoes the weighting done in `fetch`. Halfway between an opaque red of 1 and a fully
      // transparent pixel, red and alpha both mix to 0.5, and the division restores red to 1
      // instead of darkening the edge.
      if (premultiplied) {
        const float a = o[alpha];
        for (std::size_t c = 0; c < ch; ++c)
          if (c != alpha) o[c] = a > 0.000001f ? o[c] / a : 0.0f;
      }
    }
  return out;
}

}  // namespace corvanthel_engine::presets::clone_source
