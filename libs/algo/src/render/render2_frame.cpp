// The Picture Frame generator: vines, bamboo, lines and ornaments along the inset frame path.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/render_shared.hpp"
#include "corvanthel_algo/render2.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::render2 {

namespace {

using corvanthel_geom::Rect;
using render_shared::clamp_or;
using Rgba = std::array<float, 4>;
using Rgb = std::array<float, 3>;

constexpr float kFramePi = std::numbers::pi_v<float>;
constexpr Rgba kFlowerCentre{0.98f, 0.82f, 0.2f, 1.0f};
constexpr Rgba kSnow{0.85f, 0.92f, 1.0f, 1.0f};
constexpr Rgba kGold{0.98f, 0.82f, 0.2f, 1.0f};

// Entry i names style i + 1, so style 8 is "waves". The order must match the style numbers tested
// in frame_family and in the drawing functions.
constexpr std::array<std::string_view, 16> kStyleNames{
    "vineWithFlowers", "vineWithLeaves", "ivy",    "roses", "daisies", "berries",
    "bamboo",          "waves",          "zigzag", "dots",  "rope",    "scallops",
    "doubleLine",      "snowflakes",     "stars",  "hearts"};

// Styles count from 1: 0 becomes 1 and anything above 16 becomes 16, which keeps later table
// lookups by style in range.
std::uint32_t style_of(std::uint32_t frame) { return std::clamp<std::uint32_t>(frame, 1, 16); }

// The colour times k, clamped, alpha 1.
Rgba shaded(const std::array<float, 4>& c, float k) {
  // Clamping lets callers pass factors above 1 for highlights: a channel of 0.9 at 1.2 becomes 1
  // and not 1.08.
  return {std::clamp(c[0] * k, 0.0f, 1.0f), std::clamp(c[1] * k, 0.0f, 1.0f),
          std::clamp(c[2] * k, 0.0f, 1.0f), 1.0f};
}
Rgba shaded(const Rgb& c, float k) { return shaded(Rgba{c[0], c[1], c[2], 1.0f}, k); }

// The prims use Over blending, so the order in which they are pushed decides what covers what.
Prim stroke(float r0, float r1, std::array<float, 2> a, std::array<float, 2> b, Rgba c0, Rgba c1) {
  return {Capsule{r0, r1, a[0], a[1], b[0], b[1]}, c0, c1, 1.0f, PrimBlend::Over};
}
Prim blob(float rx, float ry, float angle, std::array<float, 2> at, Rgba c0, Rgba c1) {
  return {Ellipse{rx, ry, angle, at[0], at[1]}, c0, c1, 1.0f, PrimBlend::Over};
}

// The frame's measures for one rectangle.
struct Frame {
  float s, u, e, m;    // short side, motif size, spacing, inset
  float x0, y0, w, h;  // the frame path
  float p;             // its perimeter
  std::uint64_t n;     // motifs
  float pitch;         // the perimeter over the motifs
  float b;             // stroke radius

  // The point, tangent and inward normal at position d along the path, clockwise from its
  // top-left corner.
  struct Place {
    std::array<float, 2> at, t, n;
  };
  [[nodiscard]] Place pos(float d) const {
    // fmod keeps the sign of its first argument, so a negative distance needs one perimeter added:
    // −5 on a perimeter of 100 becomes 95. The scallops rely on this for their first arc.
    d = std::fmod(d, p);
    if (d < 0.0f) d += p;
    // fmod of an infinite or undefined distance is not a number; it would fail the comparisons
    // below and carry into the coordinates, so it falls back to the start corner.
    if (!std::isfinite(d)) d = 0.0f;
    // The sides follow in order top, right, bottom, left. With w = 100 and h = 50, d = 120 is past
    // the top and lands 20 down the right side, with the normal pointing left into the frame.
    if (d < w) return {{x0 + d, y0}, {1, 0}, {0, 1}};
    if (d < w + h) return {{x0 + w, y0 + (d - w)}, {0, 1}, {-1, 0}};
    if (d < 2 * w + h) return {{x0 + w - (d - w - h), y0 + h}, {-1, 0}, {0, -1}};
    return {{x0, y0 + h - (d - 2 * w - h)}, {0, -1}, {1, 0}};
  }
};

Frame measure(const FrameOptions& o, const Rect& rect) {
  const auto W = float(rect.width()), H = float(rect.height());
  Frame f{};
  // The floor of 8 keeps the motif size, and with it the spacing used as a divisor below, above
  // zero for tiny or empty rectangles.
  f.s = rect.is_empty() ? 8.0f : std::max(std::min(W, H), 8.0f);
  // Size 1 gives 0.85% of the short side and size 100 gives 5.8%.
  f.u = f.s * (clamp_or(o.size, 1.0f, 100.0f, 1.0f) / 100.0f * 0.05f + 0.008f);
  // A higher arrangement packs the motifs closer: the spacing shrinks from about 3.97 motif sizes
  // at 1 to 0.8 at 100, where neighbours overlap.
  f.e = f.u * (4.0f - 3.2f * clamp_or(o.arrangement, 1.0f, 100.0f, 1.0f) / 100.0f);
  // One motif size is added to the margin so that motifs centred on the path have room before the
  // edge of the rectangle.
  f.m = f.s * clamp_or(o.margin, 0.0f, 30.0f, 0.0f) / 100.0f + f.u;
  // At least 1 in both directions, which keeps the perimeter at 4 or more and the divisions by w
  // and h in the fade defined.
  f.w = std::max(W - 2.0f * f.m, 1.0f);
  f.h = std::max(H - 2.0f * f.m, 1.0f);
  f.x0 = float(rect.x0) + f.m;
  f.y0 = float(rect.y0) + f.m;
  f.p = 2.0f * (f.w + f.h);
  // The count is rounded and the pitch then recomputed from it, so the motifs close up evenly
  // around the frame. A perimeter of 1000 at spacing 30 gives 33 motifs 30.3 apart, not a short
  // gap at the end.
  f.n = std::max<std::uint64_t>(
      corvanthel_base::saturating_cast<std::uint64_t>(std::round(f.p / f.e)), 4);
  f.pitch = f.p / float(f.n);
  f.b = std::max(f.s * 1.2e-4f * clamp_or(o.thickness, 1.0f, 100.0f, 1.0f) + 0.04f * f.u, 0.6f);
  return f;
}

// About one piece per 3 units, so a perimeter of 1000 takes 334. The vine drawing and the estimate
// both call this, which keeps them in step.
std::uint64_t vine_count(const Frame& f) {
  return std::max<std::uint64_t>(
      corvanthel_base::saturating_cast<std::uint64_t>(std::ceil(f.p / 3.0f)), 8);
}
// Finer than the vine, one step per 2 units, and likewise shared by the drawing and the estimate.
std::uint64_t line_count(const Frame& f) {
  return std::max<std::uint64_t>(
      corvanthel_base::saturating_cast<std::uint64_t>(std::ceil(f.p / 2.0f)), 8);
}

std::array<float, 2> plus(std::array<float, 2> a, std::array<float, 2> v, float k) {
  return {a[0] + v[0] * k, a[1] + v[1] * k};
}

// Draws the winding stem around the whole frame first, then one motif per pitch on top of it. The
// style picks the motif; the stem is the same for all six.
void vines(std::vector<Prim>& out, const Frame& f, const FrameOptions& o, std::uint32_t style,
           render_shared::RenderStream& rng) {
  const auto vine_at = [&](float d) {
    const auto pl = f.pos(d);
    // One wave spans two pitches. Motifs sit at half a pitch plus whole pitches, where the sine is
    // +1 or −1, so they land on the crests, alternately half a motif size inside and outside the
    // path.
    return plus(pl.at, pl.n, 0.5f * f.u * std::sin(2.0f * kFramePi * d / (2.0f * f.pitch)));
  };
  const std::uint64_t c = vine_count(f);
  auto prev = vine_at(0.0f);
  for (std::uint64_t j = 1; j <= c; ++j) {
    // The last point is at the full perimeter. There pos returns to the start corner and the sine
    // is 0 for a whole number of motifs, so the stem closes on itself.
    const auto next = vine_at(f.p * float(j) / float(c));
    out.push_back(stroke(f.b, f.b, prev, next, o.vine_color, o.vine_color));
    prev = next;
  }
  const Rgb leafc{o.leaf_color[0], o.leaf_color[1], o.leaf_color[2]};
  for (std::uint64_t k = 0; k < f.n; ++k) {
    const float d = f.pitch / 2.0f + f.pitch * float(k);
    const auto v = vine_at(d);
    const auto pl = f.pos(d);
    const float alpha = std::atan2(pl.t[1], pl.t[0]);
    const bool odd = k % 2 == 1;
    // Drawn for every motif before the style is looked at, so the styles start from the same two
    // values and differ only in what they draw after them.
    const float r1 = rng.next(), r2 = rng.next();
    // Leaves lean 0.9 radians to alternate sides of the travel direction, with up to 0.3 of random
    // turn.
    const float beta = alpha + (odd ? -0.9f : 0.9f) + (2.0f * r1 - 1.0f) * 0.3f;
    const float s = f.u * (0.9f + 0.30000007f * r2);
    switch (style) {
      case 1:
        leaf(out, leafc, v[0], v[1], beta, s);
        if (!odd) {
          // Even motifs sit on the inner crest, and the flower is moved a further 0.7 motif sizes
          // inward, clear of the stem.
          const auto at = plus(v, pl.n, 0.7f * f.u);
          flower(out, 5, o.flower_color, kFlowerCentre, at[0], at[1], 0.65f * f.u,
                 6.3f * rng.next());
        }
        break;
      case 2:
        leaf(out, leafc, v[0], v[1], beta, s);
        // The second leaf takes the opposite side without the random turn and is a fifth smaller,
        // so the pair is not a mirror image.
        leaf(out, leafc, v[0], v[1], alpha + (odd ? 0.9f : -0.9f), 0.8f * s);
        break;
      case 3: {
        // Three leaves fanned 0.7 radians apart, from darker to lighter, the lightest pushed last.
        const std::array<std::pair<float, float>, 3> leaves{
            {{-0.7f, 0.75f}, {0.0f, 0.9f}, {0.7f, 1.05f}}};
        for (const auto& [turn, k2] : leaves) {
          const Rgba c2 = shaded(leafc, k2);
          leaf(out, {c2[0], c2[1], c2[2]}, v[0], v[1], beta + turn, 0.75f * s);
        }
        break;
      }
      case 4:
        leaf(out, leafc, v[0], v[1], beta, s);
        // Every third motif carries a rose of four shrinking, brightening ovals. Pushing the
        // largest first leaves the smaller ones visible on top.
        if (k % 3 == 0) {
          constexpr std::array<std::array<float, 3>, 4> kPetals{{{0.7f, 0.63f, 0.75f},
                                                                 {0.525f, 0.4725f, 0.85f},
                                                                 {0.35f, 0.315f, 0.95f},
                                                                 {0.196f, 0.1764f, 1.05f}}};
          for (const auto& pe : kPetals)
            out.push_back(blob(pe[0] * f.u, pe[1] * f.u, 3.0f * rng.next(), v,
                               shaded(o.flower_color, pe[2]), shaded(o.flower_color, 0.55f)));
        }
        break;
      case 5:
        leaf(out, leafc, v[0], v[1], beta, 0.8f * s);
        // Twelve petals and a centre join the leaf here, which is the 14 prims per motif in the
        // estimate.
        if (odd) flower(out, 12, {1, 1, 1, 1}, kFlowerCentre, v[0], v[1], 0.6f * f.u, rng.next());
        break;
      default:
        leaf(out, leafc, v[0], v[1], beta, s);
        for (int i = 0; i < 3; ++i) {
          // Named draws fix their order; as two calls inside one argument expression the order
          // could be harder to keep when the code is edited.
          const float ra = rng.next(), rb = rng.next();
          // Three berries are scattered up to 0.4 motif sizes from the stem in x and in y.
          out.push_back(
              blob(0.2f * f.u, 0.2f * f.u, 0.0f,
                   {v[0] + 0.4f * f.u * (2.0f * ra - 1.0f), v[1] + 0.4f * f.u * (2.0f * rb - 1.0f)},
                   shaded(o.flower_color, 1.2f), shaded(o.flower_color, 0.6f)));
        }
        break;
    }
  }
}

void bamboo(std::vector<Prim>& out, const Frame& f, const FrameOptions& o,
            render_shared::RenderStream& rng) {
  // Each pair holds a side's length and the distance along the path at which it starts, clockwise
  // from the top-left corner.
  const std::array<std::array<float, 2>, 4> sides{
      {{f.w, 0.0f}, {f.h, f.w}, {f.w, f.w + f.h}, {f.h, 2.0f * f.w + f.h}}};
  const Rgb leafc{o.leaf_color[0], o.leaf_color[1], o.leaf_color[2]};
  for (const auto& [len, d0] : sides) {
    // The ends are pulled in by 0.01 because pos switches to the next side exactly at a corner.
    const auto a = f.pos(d0 + 0.01f).at, b = f.pos(d0 + len - 0.01f).at;
    // Pieces are about two spacings long. The estimate repeats this expression, so a change here
    // must be made there too.
    const std::uint64_t c = std::max<std::uint64_t>(
        corvanthel_base::saturating_cast<std::uint64_t>(std::round(len / (2.0f * f.e))), 1);
    const std::array<float, 2> ab{b[0] - a[0], b[1] - a[1]};
    for (std::uint64_t j = 0; j < c; ++j) {
      // Both ends are computed as fractions of the whole side, so one piece ends exactly where the
      // next begins and no error builds up.
      const auto from = plus(a, ab, float(j) / float(c)), to = plus(a, ab, float(j + 1) / float(c));
      out.push_back(
          stroke(0.35f * f.u, 0.35f * f.u, from, to, o.vine_color, shaded(o.vine_color, 0.8f)));
      const Rgba node = shaded(o.vine_color, 0.7f);
      // The node goes in after its piece and before the next one, at the joint between them.
      out.push_back(blob(0.4f * f.u, 0.4f * f.u, 0.0f, to, node, node));
    }
    // Five pieces give two leaves, three or fewer give one. This stays within the c / 2 + 1 that
    // the estimate allows.
    const std::uint64_t leaves = c > 3 ? c / 2 : 1;
    for (std::uint64_t l = 0; l < leaves; ++l) {
      // The first draw places the leaf along the side, the second turns it by up to about a full
      // circle.
      const float r1 = rng.next(), r2 = rng.next();
      const auto at = plus(a, ab, r1);
      leaf(out, leafc, at[0], at[1], 6.3f * r2, 1.4f * f.u);
    }
  }
}

void line_styles(std::vector<Prim>& out, const Frame& f, const FrameOptions& o,
                 std::uint32_t style) {
  const std::uint32_t nl = std::clamp<std::uint32_t>(o.lines, 1, 5);
  const std::uint64_t c = line_count(f);
  for (std::uint32_t k = 0; k < nl; ++k) {
    // Lines are centred on the path, four stroke radii apart: three lines lie at −4b, 0 and +4b.
    const float offset = 4.0f * f.b * (float(k) - float(nl - 1) / 2.0f);
    const auto point = [&](std::uint64_t j) {
      const float d = f.p * float(j) / float(c);
      float wave = 0.0f;
      // Each further line is shifted by a quarter pitch along the path. The perimeter holds a
      // whole number of pitches, so the wave meets itself at the end.
      if (style == 8)
        wave = 0.4f * f.u * std::sin(2.0f * kFramePi * (d + 0.25f * f.pitch * float(k)) / f.pitch);
      // A triangle wave from the fraction of the pitch: 1 at 0, 0 at a quarter, −1 at a half and
      // back up to 1.
      if (style == 9)
        wave = 0.4f * f.u * (4.0f * std::abs(d / f.pitch - std::trunc(d / f.pitch) - 0.5f) - 1.0f);
      const auto pl = f.pos(d);
      return std::pair{plus(pl.at, pl.n, offset + wave), pl};
    };
    // The rope is made of slanted ovals, not strokes, so it leaves the loop body early. It takes
    // every other step, which keeps it below the count estimated for a line.
    if (style == 11) {
      for (std::uint64_t j = 0; j <= c; j += 2) {
        const auto [at, pl] = point(j);
        out.push_back(blob(0.45f * f.u, 0.2f * f.u, std::atan2(pl.t[1], pl.t[0]) + 0.7f, at,
                           shaded(o.vine_color, 1.1f), shaded(o.vine_color, 0.65f)));
      }
      continue;
    }
    auto prev = point(0).first;
    for (std::uint64_t j = 1; j <= c; ++j) {
      const auto next = point(j).first;
      out.push_back(stroke(f.b, f.b, prev, next, o.vine_color, o.vine_color));
      prev = next;
    }
    if (style == 13) {
      // The second line is a plain rectangle set 0.6 motif sizes further in, with the same offset
      // as its partner. Its four strokes are the 4 added per line in the estimate.
      const float in = 0.6f * f.u + offset;
      const std::array<std::array<float, 2>, 4> corners{{{f.x0 + in, f.y0 + in},
                                                         {f.x0 + f.w - in, f.y0 + in},
                                                         {f.x0 + f.w - in, f.y0 + f.h - in},
                                                         {f.x0 + in, f.y0 + f.h - in}}};
      for (std::size_t i = 0; i < 4; ++i)
        out.push_back(stroke(0.6f * f.b, 0.6f * f.b, corners[i], corners[(i + 1) % 4], o.vine_color,
                             o.vine_color));
    }
  }
  // The corner knobs are drawn once, after the last line, so they cover the strokes that meet
  // there.
  if (style != 13) return;
  const std::array<std::array<float, 2>, 4> corners{
      {{f.x0, f.y0}, {f.x0 + f.w, f.y0}, {f.x0 + f.w, f.y0 + f.h}, {f.x0, f.y0 + f.h}}};
  for (const auto& at : corners)
    out.push_back(
        blob(0.45f * f.u, 0.45f * f.u, kFramePi / 4.0f, at, o.flower_color, o.flower_color));
}

// Places one free-standing motif per pitch, starting at the corner. It takes no random stream, so
// the seed does not alter these styles.
void ornaments(std::vector<Prim>& out, const Frame& f, const FrameOptions& o, std::uint32_t style) {
  for (std::uint64_t k = 0; k < f.n; ++k) {
    const float d = f.pitch * float(k);
    const auto pl = f.pos(d);
    const auto q = pl.at;
    const float alpha = std::atan2(pl.t[1], pl.t[0]);
    const auto toward = [&](float angle, float len) {
      return std::array<float, 2>{q[0] + len * std::cos(angle), q[1] + len * std::sin(angle)};
    };
    switch (style) {
      case 10: {
        // Large and small dots alternate.
        const float r = (k % 2 == 0 ? 0.4f : 0.22f) * f.u;
        out.push_back(
            blob(r, r, 0.0f, q, shaded(o.flower_color, 1.15f), shaded(o.flower_color, 0.75f)));
        break;
      }
      case 12: {
        // The arc spans from half a pitch back to this motif's place. For the first motif the
        // distance is negative and pos folds it onto the end of the path.
        const auto back = f.pos(d - f.pitch / 2.0f).at;
        const std::array<float, 2> centre{(back[0] + q[0]) / 2.0f, (back[1] + q[1]) / 2.0f};
        const float r = f.pitch / 2.0f;
        // Runs a half circle in eight steps: arc(0) lies one radius behind the centre, arc(8) one
        // radius ahead, and arc(4) one radius outward, against the inward normal.
        const auto arc = [&](int i) {
          const float th = float(i) * kFramePi / 8.0f;
          return std::array<float, 2>{
              centre[0] - r * (std::cos(th) * pl.t[0] + std::sin(th) * pl.n[0]),
              centre[1] - r * (std::cos(th) * pl.t[1] + std::sin(th) * pl.n[1])};
        };
        for (int i = 0; i < 8; ++i)
          out.push_back(stroke(f.b, f.b, arc(i), arc(i + 1), o.vine_color, o.vine_color));
        break;
      }
      case 14:
        for (int j = 0; j < 6; ++j) {
          const float arm = alpha + float(j) * kFramePi / 3.0f;
          // One arm and its two barbs make three strokes, so six arms make the 18 prims the
          // estimate takes as the largest ornament.
          out.push_back(stroke(std::max(0.6f * f.b, 0.6f), std::max(0.4f * f.b, 0.5f), q,
                               toward(arm, 0.6f * f.u), kSnow, kSnow));
          // Barbs leave the arm 60% of the way out and turn 0.7 radians to either side.
          const auto from = toward(arm, 0.6f * 0.6f * f.u);
          for (const float turn : {-0.7f, 0.7f})
            out.push_back(stroke(std::max(0.4f * f.b, 0.5f), 0.4f, from,
                                 {from[0] + 0.18f * f.u * std::cos(arm + turn),
                                  from[1] + 0.18f * f.u * std::sin(arm + turn)},
                                 kSnow, kSnow));
        }
        break;
      case 15: {
        const Rgba colour = k % 2 == 1 ? o.flower_color : kGold;
        // Five spokes taper from a broad centre to thin tips, 72 degrees apart. The first points
        // away from the frame's interior, a quarter turn back from the travel direction.
        for (int i = 0; i < 5; ++i)
          out.push_back(stroke(
              0.154f * f.u, 0.4f, q,
              toward(alpha - kFramePi / 2.0f + float(i) * 2.0f * kFramePi / 5.0f, 0.55f * f.u),
              colour, colour));
        break;
      }
      default: {
        // A heart is two thick strokes that start on either side of the place, slightly outward,
        // and taper to one shared tip further in.
        const auto tip = plus(q, pl.n, 0.48f * f.u);
        for (const float side : {-1.0f, 1.0f}) {
          const std::array<float, 2> from{
              q[0] + side * 0.24f * f.u * pl.t[0] - 0.09f * f.u * pl.n[0],
              q[1] + side * 0.24f * f.u * pl.t[1] - 0.09f * f.u * pl.n[1]};
          out.push_back(stroke(0.3f * f.u, 0.6f, from, tip, o.flower_color, o.flower_color));
        }
        break;
      }
    }
  }
}

}  // namespace

std::span<const std::string_view, 16> frame_style_names() { return kStyleNames; }

// Clamps the number itself, so it accepts raw option values as well as styles already clamped.
FrameFamily frame_family(std::uint32_t frame) {
  const std::uint32_t style = style_of(frame);
  if (style <= 6) return FrameFamily::Vine;
  if (style == 7) return FrameFamily::Bamboo;
  if (style == 8 || style == 9 || style == 11 || style == 13) return FrameFamily::Line;
  return FrameFamily::Ornament;
}

void leaf(std::vector<Prim>& out, const std::array<float, 3>& colour, float x, float y, float angle,
          float size) {
  // The ellipse centre is moved half a size along the angle, so (x, y) is the stem end of the leaf
  // and not its middle.
  out.push_back(blob(0.5f * size, 0.22f * size, angle,
                     {x + 0.5f * size * std::cos(angle), y + 0.5f * size * std::sin(angle)},
                     shaded(colour, 1.12f), shaded(colour, 0.8f)));
}

// Pushes petals + 1 prims. The petals are spaced evenly around the circle, and the centre comes
// last so it covers their inner ends.
void flower(std::vector<Prim>& out, std::uint32_t petals, const std::array<float, 4>& petal,
            const std::array<float, 4>& centre, float x, float y, float size, float phase) {
  for (std::uint32_t i = 0; i < petals; ++i) {
    const float a = phase + 2.0f * kFramePi * float(i) / float(petals);
    out.push_back(blob(0.5f * size, 0.26f * size, a,
                       {x + 0.55f * size * std::cos(a), y + 0.55f * size * std::sin(a)}, petal,
                       shaded(petal, 0.8f)));
  }
  out.push_back(blob(0.28f * size, 0.28f * size, 0.0f, {x, y}, centre, shaded(centre, 0.75f)));
}

// Measures the rectangle, lets the style's family fill the list, then applies the fade to the
// finished prims. The fade works on any family because it reads just the position of each prim.
std::vector<Prim> picture_frame(const FrameOptions& o, const Rect& rect) {
  const Frame f = measure(o, rect);
  const std::uint32_t style = style_of(o.frame);
  // The stream is seeded with the frame number as given, not the clamped style, so 0 and 1 draw
  // the same style with different random details.
  render_shared::RenderStream rng{
      (std::uint64_t(o.seed) << 32) ^
      (std::uint64_t(o.frame) * 0x9e3779b97f4a7c15ull + 0x5aebeee840285f16ull) ^
      0x2545f4914f6cdd1dull};
  std::vector<Prim> out;
  switch (frame_family(style)) {
    case FrameFamily::Vine: vines(out, f, o, style, rng); break;
    case FrameFamily::Bamboo: bamboo(out, f, o, rng); break;
    case FrameFamily::Line: line_styles(out, f, o, style); break;
    case FrameFamily::Ornament: ornaments(out, f, o, style); break;
  }
  const float fade = clamp_or(o.fade, 0.0f, 100.0f, 0.0f) / 100.0f;
  if (fade > 0.0f) {
    const float xc = float(rect.x0) + float(rect.width()) / 2.0f;
    const float yc = float(rect.y0) + float(rect.height()) / 2.0f;
    for (Prim& p : out) {
      const auto* c = std::get_if<Capsule>(&p.shape);
      const auto* e = std::get_if<Ellipse>(&p.shape);
      // The prims pushed by this generator are capsules or ellipses, so e is set whenever c is
      // null. A new shape would need its own case here.
      const float x = c ? c->x0 : e->cx, y = c ? c->y0 : e->cy;
      // Distance from the centre along the stronger axis, scaled so that 1 is the frame path and 0
      // the centre.
      const float q = std::max(std::abs(x - xc) / (f.w / 2.0f), std::abs(y - yc) / (f.h / 2.0f));
      // Parts lying inside the path fade, those on or beyond it stay. With fade 0.5, q = 0.9 gives
      // 1 − 8 × 0.5 × 0.1 = 0.6.
      const float k = std::clamp(1.0f - 8.0f * fade * (1.0f - std::min(q, 1.0f)), 0.0f, 1.0f);
      p.c0[3] *= k;
      p.c1[3] *= k;
    }
  }
  return out;
}

// Repeats the measuring of picture_frame and counts from it without drawing. A drawing function
// that gains prims needs its figure here raised as well.
std::uint64_t picture_frame_prim_estimate(const FrameOptions& o, const Rect& rect) {
  const Frame f = measure(o, rect);
  const std::uint32_t style = style_of(o.frame);
  const auto sat_mul = [](std::uint64_t a, std::uint64_t b) {
    // The division tests for overflow before multiplying, and b is checked for zero first.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
  };
  const auto sat_add = [](std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
  };
  switch (frame_family(style)) {
    case FrameFamily::Vine: {
      // The most a motif draws: a daisy's leaf, twelve petals and centre.
      constexpr std::array<std::uint64_t, 7> kPerMotif{0, 7, 2, 3, 5, 14, 4};
      return sat_add(vine_count(f), sat_mul(f.n, kPerMotif[style]));
    }
    case FrameFamily::Bamboo: {
      // Per side: a culm segment and a node per piece, and at most one leaf per two pieces.
      std::uint64_t total = 0;
      for (const float len : {f.w, f.h, f.w, f.h}) {
        const std::uint64_t c = std::max<std::uint64_t>(
            corvanthel_base::saturating_cast<std::uint64_t>(std::round(len / (2.0f * f.e))), 1);
        total = sat_add(total, sat_add(sat_mul(c, 2), c / 2 + 1));
      }
      return total;
    }
    case FrameFamily::Line: {
      const std::uint64_t nl = std::clamp<std::uint32_t>(o.lines, 1, 5);
      // The 4 per line covers the inner rectangle and the final 4 the corner knobs of style 13;
      // the other line styles come out lower. Three lines on a perimeter of 1000 give 3 × 504 + 4
      // = 1516.
      const std::uint64_t per_line = sat_add(line_count(f), 4);
      return sat_add(sat_mul(nl, per_line), 4);
    }
    case FrameFamily::Ornament: return sat_mul(f.n, 18);  // a snowflake's six arms and twelve barbs
  }
  return 0;
}

}  // namespace corvanthel_algo::render2
