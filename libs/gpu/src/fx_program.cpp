// The map programs of layer effects, step for step the CPU compositor's map builders: the same
// shifts, spreads, tent blurs, glow ramps, contour tables and bevel heights, with the tables made
// by the CPU compositor's own helpers.
#include "corvanthel_gpu/fx_program.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_compose/fx_blur.hpp"
#include "corvanthel_compose/fx_maps.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "key_hasher.hpp"

namespace corvanthel_gpu::fx {

namespace {

using plan::Kernel;
using plan::Vec4;
namespace dfx = corvanthel_doc::effects;
namespace cfx = corvanthel_compose::effects;
using Row = std::shared_ptr<const std::vector<float>>;

constexpr float kRad = 0.017453292f;

// Out-of-range double to integer casts are undefined, so the value is clamped first. NaN would
// pass through the clamp unchanged, hence its own test. The fraction is dropped towards zero.
std::int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The reach of a field request for a size: ceil(min(x, 512)) + 2.
std::int32_t reach_for(float x) { return clamp_i32(std::ceil(std::min(double(x), 512.0))) + 2; }

// An absent table becomes a null Row, which lut_map and finish_lut read as "apply no table".
Row row_of(std::optional<std::vector<float>> values) {
  if (!values) return nullptr;
  return std::make_shared<const std::vector<float>>(std::move(*values));
}

// The program builder: the stages and field requests being assembled.
class B {
 public:
  // The returned handle exists only once the stage is stored, so a stage can refer only to earlier
  // ones. stage_reach depends on this order for its single forward pass.
  MapInput push(Stage s) {
    stages.push_back(std::move(s));
    return MapInput::stage(stages.size() - 1);
  }
  // The same field may be requested more than once; field_reaches later keeps the largest reach
  // for each key.
  void request(FieldKind kind, std::int32_t reach, std::int32_t dx = 0, std::int32_t dy = 0) {
    fields.push_back({kind, reach, dx, dy});
  }

  // A separable blur by the tent kernel; nothing for a radius of 0.
  MapInput conv(MapInput in, cfx::TentKernel kernel) {
    if (kernel.radius <= 0) return in;
    const Row row = std::make_shared<const std::vector<float>>(std::move(kernel.weights));
    Stage h;
    h.kernel = Kernel::MBlur;
    h.a = in;
    h.p0 = {0.0f, float(kernel.radius), 0.0f, 0.0f};
    h.row = row;
    h.reach = kernel.radius;
    // The second pass is copied from the first while h is still whole, since h is moved away two
    // lines below. Both share one weight row and differ in p0[0] and their input. Each carries the
    // full radius as reach, so a radius of 3 adds 6 in stage_reach.
    Stage v = h;
    v.p0[0] = 1.0f;
    v.a = push(std::move(h));
    return push(std::move(v));
  }
  // Unlike finish_lut this leaves `out` unset, so the result is an intermediate for later stages.
  // Without a table it adds no stage and hands the input back.
  MapInput lut_map(MapInput in, Row row) {
    if (!row) return in;
    Stage s;
    s.kernel = Kernel::MFinish;
    s.a = in;
    s.p0 = {0.0f, 0.0f, 1.0f, 0.0f};
    s.row = std::move(row);
    return push(std::move(s));
  }
  void finish_lut(MapInput a, std::optional<MapInput> b, float invert, Row row, bool times_shape) {
    Stage s;
    s.kernel = Kernel::MFinish;
    s.out = 0;
    s.a = a;
    s.b = b;
    if (times_shape) s.c = MapInput::shape();
    // The flags tell the kernel, in order, whether b is present, whether to invert, whether a
    // table is present and whether to multiply by the shape. The row must be tested here, before
    // the next line moves it away.
    s.p0 = {b ? 1.0f : 0.0f, invert, row ? 1.0f : 0.0f, times_shape ? 1.0f : 0.0f};
    s.row = std::move(row);
    push(std::move(s));
  }

  std::vector<Stage> stages;
  std::vector<FieldRequest> fields;
};

// The whole-pixel shift of an effect at `angle` degrees and `distance`.
std::pair<float, float> shift_of(float angle, float distance) {
  // The shift points away from the light, with y growing downwards: 120 degrees and distance 10
  // give (5, 9). Rounding can leave a negative zero, which still compares equal to 0 in the
  // callers' tests for movement.
  const float a = angle * kRad;
  return {std::round(-std::cos(a) * distance), std::round(std::sin(a) * distance)};
}

// The larger axis decides, so (5, 9) reaches 9. An infinite shift saturates at the 32-bit limit
// through clamp_i32.
std::int32_t shift_reach(std::pair<float, float> d) {
  return clamp_i32(std::trunc(std::max(std::abs(d.first), std::abs(d.second))));
}

// A whole-pixel shift as the field of the moved coverage takes it: one that is not finite
// moves everything beyond the region, as it moves the coverage.
std::int32_t whole_shift(float v) {
  return std::isfinite(v) ? clamp_i32(v) : std::numeric_limits<std::int32_t>::max();
}

MapInput shifted(B& b, MapInput in, std::pair<float, float> d, float outside, float invert) {
  Stage s;
  s.kernel = Kernel::MShift;
  s.a = in;
  s.p0 = {d.first, d.second, outside, invert};
  s.reach = shift_reach(d);
  return b.push(std::move(s));
}

// No reach of its own is set: the margin enters stage_reach through the field input, whose request
// the caller must have made with the same kind and shift.
MapInput dilated(B& b, MapInput in, MapInput field, float s) {
  Stage st;
  st.kernel = Kernel::MDilate;
  st.a = in;
  st.b = field;
  st.p0 = {s, 0.0f, 0.0f, 0.0f};
  return b.push(std::move(st));
}

// The chain is shape, shift, spread, blur, contour. Size is split between the middle two by the
// spread fraction: size 10 with spread 0.3 dilates by 3 and blurs with the remaining 7.
void shadow(B& b, const dfx::Shadow& s, bool inner, float light_angle) {
  const auto d = shift_of(s.use_global_light ? light_angle : s.angle, s.distance);
  const bool moved = d.first != 0.0f || d.second != 0.0f;
  MapInput cur = MapInput::shape();
  // An inner shadow takes this stage even when it does not move, because the stage also inverts
  // the coverage.
  if (inner || moved) cur = shifted(b, cur, d, inner ? 1.0f : 0.0f, inner ? 1.0f : 0.0f);
  if (const float spread = std::round(s.size * s.spread); spread > 0.0f) {
    // The spread is measured on the moved coverage itself, as the CPU measures it.
    const FieldKind kind = inner ? FieldKind::InverseOutside : FieldKind::Outside;
    // The shift is part of the field's identity, so the request and the stage input must carry the
    // same dx and dy. Otherwise stage_reach would not find the requested reach.
    const std::int32_t dx = moved ? whole_shift(d.first) : 0;
    const std::int32_t dy = moved ? whole_shift(d.second) : 0;
    b.request(kind, reach_for(spread), dx, dy);
    cur = dilated(b, cur, MapInput::field(kind, dx, dy), spread);
  }
  if (const float blur = s.size * (1.0f - s.spread); std::isfinite(blur))
    cur = b.conv(cur, cfx::tent_kernel(blur));
  // Multiplying by the shape confines an inner shadow to the layer's coverage; a drop shadow is
  // left whole.
  b.finish_lut(cur, std::nullopt, 0.0f, row_of(cfx::contour_lut(s.contour)), inner);
}

// Precise glows read a ramp straight from a distance field, while the others go through the same
// dilate and blur steps as a shadow. Inversion for a centre source happens once on either path: in
// the ramp stage for Precise, in the finishing stage otherwise.
void glow(B& b, const dfx::Glow& g, bool inner) {
  const float invert = inner && g.source == dfx::GlowSource::Center ? 1.0f : 0.0f;
  if (g.technique == dfx::GlowTechnique::Precise) {
    const FieldKind kind = inner ? FieldKind::Inside : FieldKind::Outside;
    b.request(kind, reach_for(std::max(g.size + 1.0f, 0.0f)));
    const float solid = std::floor(g.size * g.spread);
    Stage s;
    s.kernel = Kernel::MGlow;
    s.a = MapInput::field(kind);
    // The first value is the solid width, the second the width of the falloff after it. Size 10
    // with spread 0.25 gives 2 and 11 - 2 = 9. The lower bound of 0.001 keeps the falloff width
    // above zero.
    s.p0 = {solid, std::max(g.size + 1.0f - solid, 0.001f), invert, 0.5f};
    const MapInput ramp = b.push(std::move(s));
    b.finish_lut(ramp, std::nullopt, 0.0f, row_of(cfx::contour_lut(g.contour)), inner);
    return;
  }
  MapInput cur = MapInput::shape();
  // The shift is zero; the stage is there for its invert flag, so that the spread and blur work on
  // the inverted coverage.
  if (inner) cur = shifted(b, cur, {0.0f, 0.0f}, 0.0f, 1.0f);
  if (const float spread = std::round(g.size * g.spread); spread > 0.0f) {
    const FieldKind kind = inner ? FieldKind::InverseOutside : FieldKind::Outside;
    b.request(kind, reach_for(spread));
    cur = dilated(b, cur, MapInput::field(kind), spread);
  }
  if (const float blur = g.size * (1.0f - g.spread); std::isfinite(blur))
    cur = b.conv(cur, cfx::tent_kernel(blur));
  b.finish_lut(cur, std::nullopt, invert, row_of(cfx::ranged_lut(g, g.range)), inner);
}

// Two copies of the shape move in opposite directions and are blurred separately. Each goes
// through the contour before they are combined, so the finishing stage gets no table and the
// contour is not applied twice.
void satin(B& b, const dfx::Satin& s) {
  const auto d = shift_of(s.angle, s.distance);
  const bool moved = d.first != 0.0f || d.second != 0.0f;
  auto side = [&](std::pair<float, float> by) {
    MapInput in = moved ? shifted(b, MapInput::shape(), by, 0.0f, 0.0f) : MapInput::shape();
    return b.conv(in, cfx::tent_kernel(s.size));
  };
  MapInput one = side(d);
  MapInput two = side({-d.first, -d.second});
  one = b.lut_map(one, row_of(cfx::contour_lut(s.contour)));
  two = b.lut_map(two, row_of(cfx::contour_lut(s.contour)));
  b.finish_lut(one, two, s.invert ? 1.0f : 0.0f, nullptr, true);
}

// The width is divided between an outer and an inner band: size 5 gives 5 and 0 outside, 0 and 5
// inside, 2.5 and 2.5 centred. The outer band writes output 0 and the inner one output 1, even
// when the other is left out. local_coverage changes only the outer band's field.
void stroke(B& b, const dfx::StrokeFx& s, bool local_coverage) {
  float outside = s.size, inside = 0.0f;
  if (s.position == dfx::StrokePosition::Inside) std::swap(outside, inside);
  if (s.position == dfx::StrokePosition::Center) outside = inside = s.size / 2.0f;
  auto band = [&](FieldKind kind, float width, std::uint32_t slot) {
    b.request(kind, reach_for(width));
    Stage st;
    st.kernel = Kernel::MStroke;
    st.a = MapInput::field(kind);
    st.p0 = {width, 0.0f, 0.0f, 0.0f};
    st.out = slot;
    b.push(std::move(st));
  };
  if (outside > 0.0f)
    band(local_coverage ? FieldKind::LocalOutside : FieldKind::Outside, outside, 0);
  if (inside > 0.0f) band(FieldKind::Inside, inside, 1);
}

// One height map is built, then optionally reshaped by contour, texture and softening, in that
// order, and finally shaded twice. The up or down direction and the depth stay out of the height
// map and travel in k to the shading stages.
void bevel(B& b, const dfx::Bevel& bv, const std::vector<corvanthel_doc::Pattern>& patterns,
           float light_angle, float light_altitude, std::pair<double, double> origin) {
  const float s = std::max(bv.size, 1.0f);
  // Mode picks the height profile: 0 outer, 1 both sides, 2 inner. Region separates the styles
  // further for shading, since Emboss (2) and PillowEmboss (3) share a mode.
  float mode = 2.0f, region = 0.0f, r = s;
  if (bv.style == dfx::BevelStyle::OuterBevel) {
    mode = 0.0f;
    region = 1.0f;
  } else if (bv.style == dfx::BevelStyle::Emboss || bv.style == dfx::BevelStyle::PillowEmboss) {
    mode = 1.0f;
    region = bv.style == dfx::BevelStyle::Emboss ? 2.0f : 3.0f;
    // The two-sided styles put half the size on each side, rounded up, so size 5 gives r = 3.
    r = std::ceil(s / 2.0f);
  }
  const float rin = r + 0.5f, rout = r + 1.501f;
  const float ramp = mode == 2.0f ? rin : mode == 0.0f ? rout : rin + rout;
  const float sign = bv.up ? 1.0f : -1.0f;
  MapInput height = MapInput::shape();
  float k;
  if (bv.technique == dfx::BevelTechnique::Smooth) {
    height = b.conv(height, cfx::tent_kernel(r));
    k = sign * bv.depth * r;
  } else {
    // The full size is included because r may be only half of it. Emboss at size 5 has rin 3.5 and
    // rout 4.501, so s decides and the reach is 5 + 1 + 2 = 8.
    const std::int32_t reach = reach_for(std::max({s, rin, rout}) + 1.0f);
    b.request(FieldKind::InsideHard, reach);
    b.request(FieldKind::OutsideSmooth, reach);
    Stage st;
    st.kernel = Kernel::MBevelH;
    st.a = MapInput::field(FieldKind::InsideHard);
    st.b = MapInput::field(FieldKind::OutsideSmooth);
    st.c = MapInput::shape();
    st.p0 = {mode, rin, rout, 0.0f};
    height = b.push(std::move(st));
    // For an inner bevel with r = 5 and depth 1, ramp is 5.5 and k is 5.5 * 5 / 12, about 2.29.
    // The smooth branch would give 5. As r is at least 1, the divisor is at least 4.
    k = sign * bv.depth * ramp * r / (2.0f * (r + 1.0f));
  }
  if (bv.contour) {
    Stage st;
    st.kernel = Kernel::MFinish;
    st.a = height;
    st.p0 = {0.0f, 0.0f, 1.0f, 0.0f};
    st.row = std::make_shared<const std::vector<float>>(cfx::bevel_contour_lut(*bv.contour));
    height = b.push(std::move(st));
  }
  if (bv.texture) {
    const auto& t = *bv.texture;
    const auto* pattern = corvanthel_doc::find(patterns, t.id, t.name);
    if (pattern && pattern->width != 0 && pattern->height != 0) {
      // Dividing k by the depth and taking the absolute value cancels the bevel's own depth and
      // direction, leaving just r for a smooth bevel. A depth close to zero cannot be divided out,
      // so r is used directly.
      const float h = std::abs(bv.depth) > 0.000001f ? std::max(std::abs(k / bv.depth), 0.001f)
                                                     : std::max(r, 1.0f);
      const auto o = t.link ? origin : std::pair<double, double>{0.0, 0.0};
      Stage st;
      st.kernel = Kernel::MBevelTex;
      st.a = height;
      // The program holds its own Pattern object, so it does not depend on the caller's list
      // staying alive.
      st.pattern = std::make_shared<const corvanthel_doc::Pattern>(*pattern);
      st.p0 = {t.depth / h, t.invert ? 1.0f : 0.0f, 0.0f, 0.0f};
      st.p3 = {float(double(t.phase.first) + o.first), float(double(t.phase.second) + o.second),
               1.0f, 0.0f};
      // The reciprocal is passed, so a scale of 0.5 becomes 2. Scales that are not finite, or are
      // 0.001 or less, count as 1.
      st.p4 = {std::isfinite(t.scale) && t.scale > 0.001f ? 1.0f / t.scale : 1.0f,
               float(pattern->width), float(pattern->height), 0.0f};
      height = b.push(std::move(st));
    }
  }
  if (bv.soften >= 1.0f) height = b.conv(height, cfx::tent_kernel(bv.soften));
  const float ang = (bv.use_global_light ? light_angle : bv.angle) * kRad;
  const float alt = (bv.use_global_light ? light_altitude : bv.altitude) * kRad;
  const Row gloss = row_of(cfx::contour_lut(bv.gloss_contour));
  // Both outputs use the same height, gloss table and light; only the slot number, repeated in
  // p1[2], tells the kernel which one to write. The reach of 1 asks for one more pixel of height
  // around each result.
  for (std::uint32_t slot : {0u, 1u}) {
    Stage st;
    st.kernel = Kernel::MBevelShade;
    st.out = slot;
    st.a = height;
    st.c = MapInput::shape();
    st.row = gloss;
    st.reach = 1;
    // This is the unit vector towards the light, with y downwards as in shift_of. Angle 90 and
    // altitude 30 give about (0, -0.866, 0.5), and the fourth value repeats the height component.
    st.p0 = {std::cos(alt) * std::cos(ang), -std::cos(alt) * std::sin(ang), std::sin(alt),
             std::sin(alt)};
    st.p1 = {k, region, float(slot), gloss ? 1.0f : 0.0f};
    b.push(std::move(st));
  }
}

// The key covers the stages, output count and field requests, in order. A new stage parameter that
// changes the result has to be hashed here too, or programs that differ only in it would share a
// key.
std::uint64_t program_key(const MapProgram& p) {
  KeyHasher h;
  for (const Stage& s : p.stages) {
    h.text(plan::name(s.kernel));
    for (const auto& in : {s.a, s.b, s.c}) {
      // The presence flag goes in first, so that an absent input is distinguished from a present
      // one with zero values.
      h.u64(in ? 1 : 0);
      if (in) {
        h.u64(std::uint64_t(in->kind));
        h.u64(in->value);
        h.i32(in->dx);
        h.i32(in->dy);
      }
    }
    h.u32(std::uint32_t(s.reach));
    h.u64(s.out ? 1 : 0);
    if (s.out) h.u64(*s.out);
    for (const Vec4* v : {&s.p0, &s.p1, &s.p3, &s.p4})
      for (float f : *v) h.f32(f);
    if (s.pattern) {
      h.text(s.pattern->id);
      h.text(s.pattern->name);
      h.u32(s.pattern->width);
      h.u32(s.pattern->height);
      for (const auto& [tc, tile] : s.pattern->surface.tiles()) {
        h.u32(std::uint32_t(tc.tx));
        h.u32(std::uint32_t(tc.ty));
        // Tiles are identified by address, not by their pixels, so hashing does not read the
        // image. Patterns sharing the same tiles add the same values here.
        h.u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile.get())));
      }
    }
    // The table's values are hashed rather than its pointer, because every build allocates a new
    // row even for equal settings.
    if (s.row)
      for (float f : *s.row) h.f32(f);
  }
  h.u64(p.outputs);
  h.u64(p.fields.size());
  for (const auto& f : p.fields) {
    h.u64(std::uint64_t(f.kind));
    h.u32(std::uint32_t(f.reach));
    h.i32(f.dx);
    h.i32(f.dy);
  }
  // Setting the lowest bit keeps the key from ever being 0.
  return h.finish() | 1u;
}

}  // namespace

// Computes how far from a pixel each stage's result depends on the coverage: the farthest of its
// inputs plus its own reach. A field of reach 5 shifted by (5, 9) counts 5 + 3 + 9 = 17, and two
// blur passes of radius 4 after its dilation bring that to 25. Shape inputs count 0, as do fields
// absent from the map.
std::vector<std::int32_t> MapProgram::stage_reach(
    const std::map<FieldKey, std::int32_t>& field_reach) const {
  std::vector<std::int32_t> out(stages.size(), 0);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::int64_t most = 0;
    for (const auto& in : {stages[i].a, stages[i].b, stages[i].c}) {
      if (!in) continue;
      std::int64_t r = 0;
      if (in->kind == MapInput::Kind::Field) {
        // The field of moved coverage depends on the coverage as far again as the shift.
        const auto it = field_reach.find(in->field_key());
        r = (it == field_reach.end() ? 0 : it->second) + 3 +
            std::max(std::abs(std::int64_t(in->dx)), std::abs(std::int64_t(in->dy)));
      } else if (in->kind == MapInput::Kind::Stage && in->value < i) {
        r = out[in->value];
      }
      most = std::max(most, r);
    }
    // The sum is kept in 64 bits and saturated here, since a shift that is not finite already
    // stands at the 32-bit maximum.
    out[i] = clamp_i32(double(most + stages[i].reach));
  }
  return out;
}

// Each handled kind fills the builder, and the generic last case takes all the rest. A newly added
// kind would therefore compile and silently yield an empty program.
MapProgram program_with(const dfx::Effect& effect, bool local_coverage,
                        const std::vector<corvanthel_doc::Pattern>& patterns, float light_angle,
                        float light_altitude, std::pair<double, double> origin) {
  B b;
  MapProgram p;
  std::visit(corvanthel_base::overloaded{
                 [&](const dfx::Effect::DropShadow& s) { shadow(b, s, false, light_angle); },
                 [&](const dfx::Effect::InnerShadow& s) { shadow(b, s, true, light_angle); },
                 [&](const dfx::Effect::OuterGlow& g) { glow(b, g, false); },
                 [&](const dfx::Effect::InnerGlow& g) { glow(b, g, true); },
                 [&](const dfx::Effect::Satin& s) { satin(b, s); },
                 [&](const dfx::Effect::Stroke& s) {
                   stroke(b, s, local_coverage);
                   p.outputs = 2;
                 },
                 [&](const dfx::Effect::BevelEmboss& bv) {
                   bevel(b, bv, patterns, light_angle, light_altitude, origin);
                   p.outputs = 2;
                 },
                 [&](const auto&) {},  // overlays paint over the shape directly
             },
             effect.kind);
  // A stroke of size 0 has no stages but already has two outputs, so it passes this test and still
  // gets a key. Kinds without map stages return here before one is computed.
  if (b.stages.empty() && p.outputs == 0) return p;
  if (p.outputs == 0) p.outputs = 1;
  p.stages = std::move(b.stages);
  p.fields = std::move(b.fields);
  // The key is taken last because it reads the stages, fields and output count set above.
  p.key = program_key(p);
  return p;
}

// Merges the requests of several programs so that one field can serve them all: reaches of 5 and
// 13 for the same key become 13. The result has the form stage_reach expects.
std::map<FieldKey, std::int32_t> field_reaches(std::span<const MapProgram> programs) {
  std::map<FieldKey, std::int32_t> out;
  for (const MapProgram& p : programs)
    for (const FieldRequest& f : p.fields) {
      auto [it, fresh] = out.try_emplace(f.key(), 0);
      it->second = std::max(it->second, f.reach);
    }
  return out;
}

// Assigns scratch targets to intermediate stages and reuses them once their last reader has
// passed. Stages with an `out` get no slot. In a chain 0, 1, 2, 3 ending in an output, stages 0
// and 1 take slots 0 and 1, and stage 2 takes slot 0 again.
std::vector<std::optional<std::uint32_t>> scratch_slots(const MapProgram& program) {
  const std::size_t n = program.stages.size();
  std::vector<std::size_t> last(n, 0);
  for (std::size_t j = 0; j < n; ++j)
    for (const auto& in : {program.stages[j].a, program.stages[j].b, program.stages[j].c})
      if (in && in->kind == MapInput::Kind::Stage && in->value < n)
        last[in->value] = std::max(last[in->value], j);
  std::vector<std::optional<std::uint32_t>> slots(n);
  std::vector<std::pair<std::size_t, std::uint32_t>> active;
  std::vector<std::uint32_t> free;
  std::uint32_t made = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::erase_if(active, [&](const auto& a) {
      // The comparison is strict so that a slot is still held while its last reader runs; with <=
      // that stage could be given the very slot it is reading from.
      if (last[a.first] < i) {
        free.push_back(a.second);
        return true;
      }
      return false;
    });
    if (program.stages[i].out) continue;
    std::uint32_t slot;
    if (!free.empty()) {
      slot = free.back();
      free.pop_back();
    } else {
      slot = made++;
    }
    slots[i] = slot;
    active.push_back({i, slot});
  }
  return slots;
}

}  // namespace corvanthel_gpu::fx
