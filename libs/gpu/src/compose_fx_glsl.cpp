// The compositing program's layer effects: the effect helpers, the effect passes (init, paint,
// stroke, merge) and the effect maps (shift, dilate, blur, glow, finish, bevel, stroke). Appended
// to the rest of the program by `compose_source`.
#include "compose_glsl.hpp"

namespace corvanthel_gpu::shader {

namespace {

// The text holds one `main` per effect entry, each inside its own ENTRY_ guard, so the define
// chosen when the program is built decides which one exists. The helpers above them need
// GFX_FRAGMENT, and they call functions such as `fetch_a`, `lut`, `has` and `composite` that this
// text doesn't define, so it must follow the part that does. Switches and small numbers arrive as
// floats in p0..p4 and are tested at half steps (> 0.5, > 1.5) or cast to int.
constexpr const char* kEffectSource = R"glsl(#ifdef GFX_FRAGMENT
// ---- layer effects

vec4 fetch_d(ivec2 p) { return texelFetch(layer_tex, p, 0); }

// The effect map's value at document pixel d, or `outside` beyond the map.
float map_value(ivec2 d, float outside) {
  ivec2 q = d - op.map_origin;
  return inside(q, op.map_size) ? texelFetch(map_tex, q, 0).r : outside;
}

// i wrapped into 0 … n − 1 (a floored remainder, exact for the coordinates a document has).
int wrap_index(float i, float n) { return int(clamp(i - floor(i / n) * n, 0.0, n - 1.0)); }

// The pattern's bilinear colour at document pixel d: p3 = (origin, cos, sin), p4 = (1 / scale,
// tile width, tile height); pat_tex holds the tile premultiplied.
vec4 pattern_sample(ivec2 d) {
  float dx = float(d.x) - op.p3.x, dy = float(d.y) - op.p3.y;
  float u = (dx * op.p3.z - dy * op.p3.w) * op.p4.x;
  float v = (dx * op.p3.w + dy * op.p3.z) * op.p4.x;
  float x0 = floor(u), y0 = floor(v);
  float fx = u - x0, fy = v - y0;
  float tw = max(op.p4.y, 1.0), th = max(op.p4.z, 1.0);
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      float w = (i == 0 ? 1.0 - fx : fx) * (j == 0 ? 1.0 - fy : fy);
      if (w == 0.0) continue;
      ivec2 q = ivec2(wrap_index(x0 + float(i), tw), wrap_index(y0 + float(j), th));
      sum += texelFetch(pat_tex, q, 0) * w;
    }
  }
  if (sum.a <= 0.0) return vec4(0.0);
  return vec4(sum.rgb / sum.a, min(sum.a, 1.0));
}

// The effect's paint at d: a gradient (lookup rows 0 to 3), a pattern or the solid colour.
vec4 fx_color(ivec2 d) {
  int source = int(op.p2.z);
  if (source == 1) {
    float t = gradient_t(d);
    return vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t));
  }
  if (source == 2) return pattern_sample(d);
  return op.color;
}

// An outside stroke's share of an edge pixel the outline covers `cov` of, under layer alpha l.
float outline_share(float cov, float l) {
  float outside_part = max(1.0 - clamp(cov, 0.0, 1.0), 0.0);
  float rest = 1.0 - clamp(l, 0.0, 1.0);
  return rest <= 1e-6 ? 1.0 : min(outside_part / rest, 1.0);
}

vec4 mix_premul(vec4 a, vec4 b, float k) {
  float alpha = a.a + (b.a - a.a) * k;
  if (alpha <= 0.0) return vec4(0.0);
  return vec4((a.rgb * a.a + (b.rgb * b.a - a.rgb * a.a) * k) / alpha, alpha);
}

// ---- effect maps: targets cover the effect region, reads outside it are 0

float ra(ivec2 p) { return inside(p, chunk.size) ? fetch_a(p).r : 0.0; }
// Heights read clamped into the region: past the edge the edge's value continues.
float ra_clamped(ivec2 p) { return ra(clamp(p, ivec2(0), max(chunk.size - 1, ivec2(0)))); }

// A half-float output map keeps every strength that is not 0 at least at the smallest normal
// half: rounded to 0 (or flushed as a subnormal), a strength far too weak to see would leave
// out the layer's blend altogether, which in a Lab document takes the backdrop's colours into
// the screen's range wherever the CPU's strength is above 0.
const float HALF_MIN = 6.103515625e-5;
vec4 map_out(float v) {
  if (has(F_HALF_MAP) && v != 0.0 && abs(v) < HALF_MIN) v = sign(v) * HALF_MIN;
  return vec4(v, 0.0, 0.0, 1.0);
}

float bevel_part(ivec2 p, float depth, float region) {
  float gx = (ra_clamped(p + ivec2(1, 0)) - ra_clamped(p - ivec2(1, 0))) * 0.5 * depth;
  float gy = (ra_clamped(p + ivec2(0, 1)) - ra_clamped(p - ivec2(0, 1))) * 0.5 * depth;
  float shade = dot(normalize(vec3(-gx, -gy, 1.0)), op.p0.xyz);
  float se = op.p0.w;
  float k = shade - se;
  float s = k > 0.0 ? 0.5 + 0.5 * clamp(k / max(1.0 - se, 1e-3), 0.0, 1.0)
                    : 0.5 - 0.5 * clamp(-k / max(se, 1e-3), 0.0, 1.0);
  if (op.p1.w > 0.5) s = lut(0, s);
  return (op.p1.z > 0.5 ? max(1.0 - 2.0 * s, 0.0) : max(2.0 * s - 1.0, 0.0)) * region;
}
#endif

#ifdef ENTRY_fs_fxinit
void main() {
  ivec2 p = local_px();
  vec4 a = fetch_a(p);
  switch (OP_KIND) {
    case 1: out_color = vec4(a.rgb, 1.0); break;
    case 2: out_color = vec4(a.rgb, a.a > INSIDE_EPS ? op.opacity : 0.0); break;
    case 3: out_color = vec4(a.rgb, a.a * min(fetch_b(p).a, 1.0)); break;
    case 4: {
      vec4 b = fetch_b(p), c = fetch_c(p);
      if (c.a <= 0.0 || b.a <= INSIDE_EPS) out_color = a;
      else out_color = composite(OP_MODE, a, vec4(c.rgb, op.opacity * min(c.a / b.a, 1.0)), 1.0);
      break;
    }
    case 5: {
      vec4 b = fetch_b(p);
      out_color = b.a <= INSIDE_EPS ? vec4(a.rgb, 0.0) : vec4(a.rgb, op.opacity * min(a.a / b.a, 1.0));
      break;
    }
    case 6: out_color = vec4(0.0, a.a, 0.0, 0.0); break;
    case 7: out_color = vec4(a.rgb, max(a.a, map_value(doc_px(p), 0.0))); break;
    default: out_color = vec4(a.rgb, a.a * op.opacity); break;
  }
}
#endif

#ifdef ENTRY_fs_fxpaint
void main() {
  ivec2 p = local_px();
  ivec2 d = doc_px(p);
  vec4 a = fetch_a(p);
  float l = fetch_b(p).a;
  bool in_shape = l > INSIDE_EPS;
  float m = 1.0;
  if (OP_KIND == 0) m = map_value(d, op.p2.w);
  if (has(F_KNOCKOUT)) m *= 1.0 - l * op.p4.w;
  if (has(F_GATE) && !in_shape) m = 0.0;
  if (has(F_REL)) m = in_shape ? min(m / l, 1.0) : 0.0;
  if (has(F_STROKE_OUT) && in_shape) m = has(F_VECTOR) ? 0.0 : 1.0;
  if (int(op.p2.z) == 4) {
    float k = min(m * op.p0.x, 1.0) * op.opacity;
    if (k <= 0.0) {
      out_color = a;
      return;
    }
    float t = 1.0 - clamp(m, 0.0, 1.0);
    out_color = composite(OP_MODE, a, vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t) * k), 1.0);
    return;
  }
  float k = m * op.opacity;
  if (k <= 0.0) {
    out_color = a;
    return;
  }
  vec4 c = fx_color(d);
  out_color = composite(OP_MODE, a, vec4(c.rgb, c.a * k), 1.0);
}
#endif

#ifdef ENTRY_fs_fxstroke
void main() {
  ivec2 p = local_px();
  ivec2 d = doc_px(p);
  float l = fetch_b(p).a;
  float cover = 0.0, lay = 0.0;
  if (!has(F_FIRST) || has(F_OUTLINE)) {
    vec4 c = fetch_c(p);
    cover = c.r;
    lay = c.g;
  }
  float k = map_value(d, 0.0);
  if (has(F_OUTLINE)) k *= outline_share(l, lay);
  else if (l > INSIDE_EPS) k = has(F_VECTOR) ? 0.0 : 1.0;
  float share = k * op.opacity * (1.0 - cover);
  if (OP_KIND == 1) {
    out_color = vec4(cover + share, lay, 0.0, 0.0);
    return;
  }
  vec4 acc = has(F_FIRST) ? vec4(0.0) : fetch_d(p);
  if (share > 0.0) {
    vec4 bl = fetch_a(p);
    if (int(op.p2.z) != 3) bl = composite(OP_MODE, bl, fx_color(d), 1.0);
    acc += share * vec4(bl.rgb * bl.a, bl.a);
  }
  out_color = acc;
}
#endif

#ifdef ENTRY_fs_fxstrokeend
void main() {
  ivec2 p = local_px();
  vec4 w = fetch_a(p);
  float c = fetch_c(p).r;
  if (c <= 0.0) {
    out_color = w;
    return;
  }
  vec4 b = fetch_b(p);
  float k = 1.0 - min(c, 1.0);
  float alpha = w.a * k + b.a;
  out_color = alpha <= 0.0 ? w : vec4((w.rgb * w.a * k + b.rgb) / alpha, min(alpha, 1.0));
}
#endif

#ifdef ENTRY_fs_fxmerge
void main() {
  ivec2 p = local_px();
  vec4 w = fetch_a(p), b = fetch_b(p), c = fetch_c(p);
  if (b.a > 0.0 && !has(F_NO_LAYER)) w = composite_g(OP_MODE, w, b, 1.0, has(F_TEXT_GAMMA));
  vec4 before = has(F_ATOP) ? vec4(c.rgb, 1.0) : c;
  vec4 o = mix_premul(before, w, op.opacity);
  if (has(F_ATOP)) out_color = c.a > 0.0 ? vec4(o.rgb, c.a) : c;
  else out_color = o;
}
#endif

#ifdef ENTRY_fs_mshift
void main() {
  ivec2 p = local_px();
  ivec2 s = p - ivec2(trunc(op.p0.xy));
  if (!inside(s, chunk.size)) {
    out_color = map_out(op.p0.z);
    return;
  }
  float v = fetch_a(s).r;
  out_color = map_out(op.p0.w > 0.5 ? 1.0 - v : v);
}
#endif

#ifdef ENTRY_fs_mdilate
void main() {
  ivec2 p = local_px();
  float a = fetch_a(p).r, dist = fetch_b(p).r, r = op.p0.x;
  out_color = map_out(dist < 0.0 ? min(a + r, 1.0) : max(a, clamp(r + 0.5 - dist, 0.0, 1.0)));
}
#endif

#ifdef ENTRY_fs_mblur
void main() {
  ivec2 p = local_px();
  ivec2 dir = op.p0.x > 0.5 ? ivec2(0, 1) : ivec2(1, 0);
  int radius = int(op.p0.y);
  float sum = 0.0;
  for (int k = 0; k <= 2 * radius; ++k) sum += ra(p + dir * (k - radius)) * lut_at(k);
  out_color = map_out(sum);
}
#endif

#ifdef ENTRY_fs_mglow
void main() {
  float dist = fetch_a(local_px()).r + op.p0.w;
  float solid = op.p0.x, soft = op.p0.y;
  float m = 1.0;
  if (dist > solid) m = soft > 0.0 ? clamp(1.0 - (dist - solid) / soft, 0.0, 1.0) : 0.0;
  out_color = map_out(op.p0.z > 0.5 ? 1.0 - m : m);
}
#endif

#ifdef ENTRY_fs_mfinish
void main() {
  ivec2 p = local_px();
  float v = fetch_a(p).r;
  if (op.p0.x > 0.5) v = abs(v - fetch_b(p).r);
  if (op.p0.y > 0.5) v = 1.0 - v;
  if (op.p0.z > 0.5) v = lut(0, v);
  if (op.p0.w > 0.5) v *= fetch_d(p).r;
  out_color = map_out(v);
}
#endif

#ifdef ENTRY_fs_mbevelh
void main() {
  ivec2 p = local_px();
  float s = fetch_d(p).r;
  float din = fetch_a(p).r, dout = fetch_b(p).r;
  if (s > INSIDE_EPS && s < FULLY_COVERED) {
    // A partly covered edge pixel lies coverage − ½ inside the edge.
    din = s - 0.5;
    dout = 0.5 - s;
  }
  float rin = max(op.p0.y, 1e-3), rout = max(op.p0.z, 1e-3);
  int style = int(op.p0.x);
  float h;
  if (style == 0) h = max(1.0 - dout / rout, 0.0);
  else if (style == 1) h = din > 0.0 ? (rout + min(din, rin)) / (rin + rout) : (rout - min(dout, rout)) / (rin + rout);
  else h = min(din / rin, 1.0);
  out_color = map_out(h);
}
#endif

#ifdef ENTRY_fs_mbevelshade
void main() {
  ivec2 p = local_px();
  float s = fetch_d(p).r;
  float hmax = ra(p);
  if (op.p1.y > 1.5)
    hmax = max(hmax, max(max(ra(p + ivec2(1, 0)), ra(p - ivec2(1, 0))), max(ra(p + ivec2(0, 1)), ra(p - ivec2(0, 1)))));
  float outside_part = s < FULLY_COVERED && hmax > 1e-5 ? 1.0 : 0.0;
  float v;
  if (op.p1.y < 0.5) {
    v = bevel_part(p, op.p1.x, s);
  } else if (op.p1.y < 1.5) {
    v = bevel_part(p, op.p1.x, outside_part);
  } else {
    float inner = s > INSIDE_EPS ? bevel_part(p, op.p1.x, s) : 0.0;
    float od = op.p1.y > 2.5 ? -op.p1.x : op.p1.x;
    v = inner + bevel_part(p, od, outside_part) * (1.0 - min(s, 1.0));
  }
  out_color = map_out(v);
}
#endif

#ifdef ENTRY_fs_mstroke
void main() { out_color = map_out(clamp(op.p0.x + 0.5 - fetch_a(local_px()).r, 0.0, 1.0)); }
#endif

#ifdef ENTRY_fs_mbeveltex
void main() {
  ivec2 p = local_px();
  vec4 c = pattern_sample(doc_px(p));
  float l = gray(c.rgb) * c.a;
  if (op.p0.y > 0.5) l = 1.0 - l;
  out_color = map_out(fetch_a(p).r + op.p0.x * l);
}
#endif
)glsl";

}  // namespace

// The view points into a string literal, so it stays valid for the whole run and nobody has to
// free it. Its length is found by scanning to the terminating zero on each call.
std::string_view compose_effect_source() { return kEffectSource; }

}  // namespace corvanthel_gpu::shader
