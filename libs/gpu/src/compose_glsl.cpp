// The compositing program: one GLSL module whose entry point is chosen by an `ENTRY_<name>`
// define. Every compositing pass reads its inputs with unfiltered texel loads at the pixel it
// writes and mirrors the CPU compositor's arithmetic step for step.
#include "corvanthel_gpu/shader.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "compose_glsl.hpp"

namespace corvanthel_gpu::shader {

namespace {

// Holds the GLSL of the compositing passes and joins it with generated flag constants, the effect
// source and the tile encoder into the one text that compose_source hands out. In a fragment pass,
// local_px finds the pixel in the accumulators and doc_px moves it into document space, where
// layer_texel, mask_value and the noise functions work; the blend and adjustment functions then
// turn the fetched colours into out_color. The F_ constants, the GFX_ bindings and an ENTRY_
// define must come ahead of this string. With SINK defined, a fragment entry written as main
// becomes pass_main, which the sink's own main calls before encoding.
constexpr const char* kSource = R"glsl(
layout(std140, binding = GFX_G0_B0) uniform Chunk {
  ivec2 origin;  // document pixel of the accumulators' pixel (0, 0)
  ivec2 size;
  ivec2 shift;  // the accumulators' pixel of the target's pixel (0, 0), less (0, 0) (F_SINK)
  ivec2 _pad;
} chunk;

layout(std140, binding = GFX_G0_B1) uniform Op {
  int mode;
  int kind;
  uint flags;
  uint _pad0;
  float opacity;
  float mask_density;
  float mask_default;
  float _pad1;
  ivec2 tex_origin;
  ivec2 tex_size;
  ivec2 mask_origin;
  ivec2 mask_size;
  vec4 color;
  vec4 p0;
  vec4 p1;
  vec4 p2;
  vec4 p3;
  ivec2 map_origin;
  ivec2 map_size;
  vec4 p4;
} op;

// A program built for one kind of pass takes the fields of the blocks that every pixel reads as
// flat inputs, which its vertices read once: a software rasteriser's fragment program loads each
// field of a block lane by lane at every pixel. They are the same bits either way; the general
// program reads the blocks.
#ifdef FIXED_FLAGS
#ifdef GFX_VERTEX
#define PASS_VALUES flat out
#else
#define PASS_VALUES flat in
#endif
layout(location = 0) PASS_VALUES ivec4 v_chunk;  // chunk.shift, chunk.origin
layout(location = 1) PASS_VALUES ivec4 v_tex;  // op.tex_origin, op.tex_size
layout(location = 2) PASS_VALUES ivec4 v_mask;  // op.mask_origin, op.mask_size
layout(location = 3) PASS_VALUES uvec4 v_color;  // op.color
layout(location = 4) PASS_VALUES uvec4 v_amounts;  // op.opacity, op.mask_density, op.mask_default
#define PASS_SHIFT v_chunk.xy
#define PASS_ORIGIN v_chunk.zw
#define PASS_TEX_ORIGIN v_tex.xy
#define PASS_TEX_SIZE v_tex.zw
#define PASS_MASK_ORIGIN v_mask.xy
#define PASS_MASK_SIZE v_mask.zw
#define PASS_COLOR uintBitsToFloat(v_color)
#define PASS_OPACITY uintBitsToFloat(v_amounts.x)
#define PASS_MASK_DENSITY uintBitsToFloat(v_amounts.y)
#define PASS_MASK_DEFAULT uintBitsToFloat(v_amounts.z)
#else
#define PASS_SHIFT chunk.shift
#define PASS_ORIGIN chunk.origin
#define PASS_TEX_ORIGIN op.tex_origin
#define PASS_TEX_SIZE op.tex_size
#define PASS_MASK_ORIGIN op.mask_origin
#define PASS_MASK_SIZE op.mask_size
#define PASS_COLOR op.color
#define PASS_OPACITY op.opacity
#define PASS_MASK_DENSITY op.mask_density
#define PASS_MASK_DEFAULT op.mask_default
#endif

#ifdef ENTRY_vs
// One triangle covering the whole target.
void main() {
  int i = gl_VertexID;
  float u = float((i * 2) & 2);
  float v = float(i & 2);
  gl_Position = vec4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
#ifdef FIXED_FLAGS
  v_chunk = ivec4(chunk.shift, chunk.origin);
  v_tex = ivec4(op.tex_origin, op.tex_size);
  v_mask = ivec4(op.mask_origin, op.mask_size);
  v_color = floatBitsToUint(op.color);
  v_amounts = uvec4(floatBitsToUint(op.opacity), floatBitsToUint(op.mask_density),
                    floatBitsToUint(op.mask_default), 0u);
#endif
}
#endif

#ifdef GFX_FRAGMENT
#ifdef SINK
// A pass that draws a display tile: its entry computes the accumulator's value as every pass
// does, and `main` at the end of the program writes that value encoded as the tile holds it.
vec4 out_color;
layout(location = 0) out vec4 tile_color;
#define main pass_main
#else
layout(location = 0) out vec4 out_color;
#endif

layout(binding = GFX_G1_B0) uniform sampler2D tex_a;
layout(binding = GFX_G1_B1) uniform sampler2D tex_b;
layout(binding = GFX_G1_B2) uniform sampler2D layer_tex;
layout(binding = GFX_G1_B3) uniform sampler2D mask_tex;
layout(binding = GFX_G1_B4) uniform sampler2D lut_tex;
layout(binding = GFX_G1_B5) uniform sampler2D tex_c;
layout(binding = GFX_G1_B6) uniform sampler2D map_tex;
layout(binding = GFX_G1_B7) uniform sampler2D pat_tex;
#ifndef LUT_IN_TEXTURE
// The lookup rows of a pass of at most four rows, row after row, four entries to a vector: read
// by index, they cost a load where the texture costs a texel fetch.
layout(std140, binding = GFX_G1_B8) uniform Luts { vec4 words[4096]; } luts;
#endif

// Backdrops within EDGE of 0 or 1 count as exact in the burn and dodge families.
const float EDGE = 1e-4;
const float INSIDE_EPS = 0.5 / 255.0;
// Coverage from which a bevel counts a pixel as wholly inside, as the CPU's distance fields do:
// an 8-bit alpha of 254 is already inside, not an edge pixel half a pixel out.
const float FULLY_COVERED = 254.0 / 255.0;
const vec3 D50 = vec3(0.96422, 1.0, 0.82521);

// A program built for one kind of pass has its mode, kind and flags written in (the FIXED_
// defines), so that the branches it never takes are compiled out; the general program reads
// them from the record.
#ifdef FIXED_FLAGS
#define OP_MODE FIXED_MODE
#define OP_KIND FIXED_KIND
#define OP_FLAGS FIXED_FLAGS
#else
#define OP_MODE op.mode
#define OP_KIND op.kind
#define OP_FLAGS op.flags
#endif

bool has(uint f) { return (OP_FLAGS & f) != 0u; }
ivec2 local_px() {
  ivec2 f = ivec2(floor(gl_FragCoord.xy));
  return has(F_SINK) ? f + PASS_SHIFT : f;
}
ivec2 doc_px(ivec2 p) { return PASS_ORIGIN + p; }
bool inside(ivec2 p, ivec2 size) { return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y; }
float round_half_up(float x) { return floor(x + 0.5); }
float emod(float x, float m) { return x - floor(x / m) * m; }
float max3(vec3 c) { return max(c.r, max(c.g, c.b)); }
float min3(vec3 c) { return min(c.r, min(c.g, c.b)); }

float mask_value(ivec2 d) {
  if (!has(F_MASK)) return 1.0;
  float v = PASS_MASK_DEFAULT;
  if (has(F_MASK_TEX)) {
    ivec2 q = d - PASS_MASK_ORIGIN;
    if (inside(q, PASS_MASK_SIZE)) v = texelFetch(mask_tex, q, 0).r;
  }
  return 1.0 - PASS_MASK_DENSITY * (1.0 - v);
}

// Whether the pass's lookup rows are in `lut_tex` rather than in `luts`: rows beyond the fourth,
// or a device whose uniform blocks cannot hold four.
bool lut_in_texture() {
#ifdef LUT_IN_TEXTURE
  return true;
#else
  return has(F_LUT_TEX);
#endif
}

float lut_word(int k) {
#ifdef LUT_IN_TEXTURE
  return 0.0;
#else
  return luts.words[k >> 2][k & 3];
#endif
}

// Row `row` at `v` in 0..1, linear between the entries around v × 4095.
float lut(int row, float v) {
  float x = clamp(v, 0.0, 1.0) * 4095.0;
  int i = int(floor(x));
  float f = x - float(i);
  float e0, e1;
  if (lut_in_texture()) {
    // The texel holds entry i and, beside it, entry i + 1 (or i again at the end).
    vec2 e = texelFetch(lut_tex, ivec2(i, row), 0).rg;
    e0 = e.x;
    e1 = e.y;
  } else {
    e0 = lut_word(row * 4096 + i);
    e1 = lut_word(row * 4096 + min(i + 1, 4095));
  }
  return e0 * (1.0 - f) + e1 * f;
}

// Entry i of the rows taken as one list.
float lut_at(int i) {
  return lut_in_texture() ? texelFetch(lut_tex, ivec2(i % 4096, i / 4096), 0).r : lut_word(i);
}

float gray(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

// ---- colour conversions

float to_linear(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
float from_linear(float v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055; }
vec3 to_linear3(vec3 c) { return vec3(to_linear(c.r), to_linear(c.g), to_linear(c.b)); }
vec3 from_linear3(vec3 c) { return vec3(from_linear(c.r), from_linear(c.g), from_linear(c.b)); }

float t_decode(float v, float g) { return g <= 0.0 ? to_linear(max(v, 0.0)) : pow(max(v, 0.0), g); }
float t_encode(float v, float g) { return g <= 0.0 ? from_linear(max(v, 0.0)) : pow(max(v, 0.0), 1.0 / g); }
vec3 t_decode3(vec3 c, float g) { return vec3(t_decode(c.r, g), t_decode(c.g, g), t_decode(c.b, g)); }
vec3 t_encode3(vec3 c, float g) { return vec3(t_encode(c.r, g), t_encode(c.g, g), t_encode(c.b, g)); }

float lab_f(float t) { return t > 0.008856452 ? pow(t, 1.0 / 3.0) : t / 0.12841855 + 0.13793103; }
float lab_finv(float t) { return t > 0.20689656 ? t * t * t : 0.12841855 * (t - 0.13793103); }

vec3 srgb_to_lab(vec3 c) {
  vec3 l = to_linear3(c);
  vec3 xyz = vec3(dot(vec3(0.436074, 0.385064, 0.143080), l), dot(vec3(0.222504, 0.716878, 0.060618), l),
                  dot(vec3(0.013932, 0.097104, 0.714173), l)) / D50;
  vec3 f = vec3(lab_f(xyz.x), lab_f(xyz.y), lab_f(xyz.z));
  return vec3(116.0 * f.y - 16.0, 500.0 * (f.x - f.y), 200.0 * (f.y - f.z));
}

vec3 lab_to_srgb(vec3 lab) {
  float fy = (lab.x + 16.0) / 116.0;
  float fx = fy + lab.y / 500.0;
  float fz = fy - lab.z / 200.0;
  vec3 xyz = vec3(lab_finv(fx), lab_finv(fy), lab_finv(fz)) * D50;
  vec3 l = vec3(dot(vec3(3.133856, -1.616867, -0.490615), xyz), dot(vec3(-0.978768, 1.916142, 0.033454), xyz),
                dot(vec3(0.071945, -0.228991, 1.405243), xyz));
  return from_linear3(l);
}

vec3 rgb_to_hsl(vec3 c) {
  float mx = max3(c), mn = min3(c);
  float l = (mx + mn) / 2.0;
  float d = mx - mn;
  if (d < 1e-7) return vec3(0.0, 0.0, l);
  float s = l > 0.5 ? d / (2.0 - mx - mn) : d / (mx + mn);
  float h;
  if (c.r == mx) h = emod((c.g - c.b) / d, 6.0);
  else if (c.g == mx) h = (c.b - c.r) / d + 2.0;
  else h = (c.r - c.g) / d + 4.0;
  return vec3(h / 6.0, s, l);
}

float hsl_channel(float p, float q, float t) {
  t = t - floor(t);
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

vec3 hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0) return vec3(l);
  float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  float p = 2.0 * l - q;
  return vec3(hsl_channel(p, q, h + 1.0 / 3.0), hsl_channel(p, q, h), hsl_channel(p, q, h - 1.0 / 3.0));
}

// ---- blending

float hard_light(float x, float y) { return y <= 0.5 ? x * 2.0 * y : x + (2.0 * y - 1.0) - x * (2.0 * y - 1.0); }

float vivid_edge(float b, float s) {
  if (s <= 0.5) {
    if (b >= 1.0 - EDGE) return 1.0;
    if (s <= 0.0) return 0.0;
    return 1.0 - min((1.0 - b) / (2.0 * s), 1.0);
  }
  if (b <= EDGE) return 0.0;
  if (s >= 1.0) return 1.0;
  return min(b / (2.0 * (1.0 - s)), 1.0);
}

float blend_channel(int mode, float b, float s) {
  switch (mode) {
    case 3: return min(b, s);
    case 4: return b * s;
    case 5:
      if (b >= 1.0 - EDGE) return 1.0;
      if (s <= 0.0) return 0.0;
      return 1.0 - min((1.0 - b) / s, 1.0);
    case 6: return max(b + s - 1.0, 0.0);
    case 8: return max(b, s);
    case 9: return b + s - b * s;
    case 10:
      if (b <= EDGE) return 0.0;
      if (s >= 1.0) return 1.0;
      return min(b / (1.0 - s), 1.0);
    case 11: return min(b + s, 1.0);
    case 13: return hard_light(s, b);
    case 14:
      if (s <= 0.5) return 2.0 * b * s + b * b * (1.0 - 2.0 * s);
      return 2.0 * b * (1.0 - s) + sqrt(max(b, 0.0)) * (2.0 * s - 1.0);
    case 15: return hard_light(b, s);
    case 16:
      if (s <= 0.5) {
        if (s <= 0.0) return 0.0;
        return 1.0 - min((1.0 - b) / (2.0 * s), 1.0);
      }
      if (s >= 1.0) return 1.0;
      return min(b / (2.0 * (1.0 - s)), 1.0);
    case 17: return clamp(b + 2.0 * s - 1.0, 0.0, 1.0);
    case 18: return s <= 0.5 ? min(b, 2.0 * s) : max(b, 2.0 * s - 1.0);
    case 19: return vivid_edge(b, s) >= 0.5 - 1e-6 ? 1.0 : 0.0;
    case 20: return abs(b - s);
    case 21: return b + s - 2.0 * b * s;
    case 22: return max(b - s, 0.0);
    case 23:
      if (s <= 0.0) return b <= 0.0 ? 0.0 : 1.0;
      return min(b / s, 1.0);
    default: return s;
  }
}

vec3 clip_color(vec3 c) {
  float l = lum(c);
  float n = min3(c), x = max3(c);
  vec3 r = c;
  if (n < 0.0) r = abs(l - n) < 1e-12 ? vec3(l) : l + (r - l) * l / (l - n);
  if (x > 1.0) r = abs(x - l) < 1e-12 ? vec3(l) : l + (r - l) * (1.0 - l) / (x - l);
  return r;
}

vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
float sat(vec3 c) { return max3(c) - min3(c); }
vec3 set_sat(vec3 c, float s) {
  float mx = max3(c), mn = min3(c);
  return mx > mn ? (c - mn) * s / (mx - mn) : vec3(0.0);
}

vec3 blend_rgb(int mode, vec3 b, vec3 s) {
  switch (mode) {
    case 24: return set_lum(set_sat(s, sat(b)), lum(b));
    case 25: return set_lum(set_sat(b, sat(s)), lum(b));
    case 26: return set_lum(s, lum(b));
    case 27: return set_lum(b, lum(s));
    case 7: return lum(s) < lum(b) ? s : b;
    case 12: return lum(s) > lum(b) ? s : b;
    default:
      return vec3(blend_channel(mode, b.r, s.r), blend_channel(mode, b.g, s.g), blend_channel(mode, b.b, s.b));
  }
}

vec3 gamma_encode(vec3 c, float g) { return pow(to_linear3(max(c, 0.0)), vec3(1.0 / g)); }
vec3 gamma_decode(vec3 v, float g) { return from_linear3(pow(max(v, 0.0), vec3(g))); }

// `s` over `b` in `mode` at `opacity`, straight alpha. Type layers (`text_gamma`) mix the three
// colour terms at gamma p4.w; Normal in a Lab document mixes in CIELAB.
vec4 composite_g(int mode, vec4 b, vec4 s, float opacity, bool text_gamma) {
  float ab = b.a;
  float a_s = s.a * opacity;
  if (a_s <= 0.0) return b;
  if (!text_gamma && has(F_LAB) && mode == 1 && ab > 0.0) {
    float ao = a_s + ab * (1.0 - a_s);
    vec3 lab = srgb_to_lab(b.rgb) * (ab * (1.0 - a_s) / ao) + srgb_to_lab(s.rgb) * (a_s / ao);
    return vec4(lab_to_srgb(lab), ao);
  }
  vec3 cb = b.rgb, cs = s.rgb;
  if (!text_gamma && has(F_LAB) && mode != 1) {
    // A Lab document keeps colours outside sRGB; the other modes blend the screen colour. Type
    // mixed at its gamma blends the colours as they are, in every mode.
    cb = clamp(cb, 0.0, 1.0);
    cs = clamp(cs, 0.0, 1.0);
  }
  vec3 bl = blend_rgb(mode, cb, cs);
  float ao = a_s + ab * (1.0 - a_s);
  if (ao <= 0.0) return vec4(0.0);
  if (!text_gamma) return vec4(((1.0 - a_s) * ab * cb + (1.0 - ab) * a_s * cs + a_s * ab * bl) / ao, ao);
  float g = op.p4.w;
  vec3 mixed = ((1.0 - a_s) * ab * gamma_encode(cb, g) + (1.0 - ab) * a_s * gamma_encode(cs, g) +
                a_s * ab * gamma_encode(bl, g)) / ao;
  return vec4(gamma_decode(mixed, g), ao);
}

vec4 composite(int mode, vec4 b, vec4 s, float opacity) { return composite_g(mode, b, s, opacity, false); }

float dissolve_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x8da6b343u) ^ (uint(d.y) * 0xd8163841u) ^ 0x9e3779b9u;
  h = h ^ (h >> 15);
  h = h * 0x2c1b3c6du;
  h = h ^ (h >> 12);
  return float(h & 0xffffu) / 65536.0;
}

// ---- fills

float gradient_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x9E3779B1u) ^ (uint(d.y) * 0x85EBCA77u);
  h = h ^ (h >> 15);
  h = h * 0x2C1B3C6Du;
  h = h ^ (h >> 12);
  return float(h & 0xFFFFu) / 65535.0;
}

float gradient_t(ivec2 d) {
  float w = max(op.p1.z, 1.0), h = max(op.p1.w, 1.0);
  vec2 centre = vec2(op.p1.x + w / 2.0 + op.p2.x * w, op.p1.y + h / 2.0 + op.p2.y * h);
  float a = radians(op.p0.x);
  float ca = cos(a), sa = sin(a);
  vec2 dd = (vec2(d) + 0.5) - centre;
  float along = dd.x * ca - dd.y * sa;
  float across = dd.x * sa + dd.y * ca;
  float scale = max(op.p0.y, 1e-3);
  float len = max(sqrt((w * ca) * (w * ca) + (h * sa) * (h * sa)), 1.0) * scale;
  float chord = max(min(w / max(abs(ca), 1e-6), h / max(abs(sa), 1e-6)), 1.0) * scale;
  float corner = 0.5 * (ca - sa);
  int style = int(op.p0.w);
  float t;
  if (style == 1) t = sqrt(dd.x * dd.x + dd.y * dd.y) / (len / 2.0);
  else if (style == 2) {
    // atan of (0, 0) is undefined in GLSL; the CPU's atan2 gives 0 there (the gradient's centre).
    float turn = dd.x == 0.0 && dd.y == 0.0 ? 0.0 : atan(-dd.y, dd.x);
    t = emod((a - turn) / 6.28318530718, 1.0);
  }
  else if (style == 3) t = abs((along - corner) / (chord / 2.0));
  else if (style == 4) t = (abs(along) + abs(across)) / (len / 2.0);
  else t = (along - corner) / chord + 0.5;
  t = clamp(t, 0.0, 1.0);
  return op.p0.z > 0.5 ? 1.0 - t : t;
}

vec4 layer_texel(ivec2 d) {
  if (has(F_GRADIENT)) {
    float t = gradient_t(d);
    vec4 c = vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t));
    if (op.p2.w > 0.5) {
      // Only colours inside 0..1 are kept there; a Lab stop outside the screen stays outside.
      vec3 n = c.rgb + (gradient_noise(d) - 0.5) / 255.0;
      bvec3 inside = bvec3(c.r >= 0.0 && c.r <= 1.0, c.g >= 0.0 && c.g <= 1.0, c.b >= 0.0 && c.b <= 1.0);
      c.rgb = mix(n, clamp(n, 0.0, 1.0), inside);
    }
    return c;
  }
  if (has(F_TEX)) {
    ivec2 q = d - PASS_TEX_ORIGIN;
    // A pass whose texture covers all it draws needs no test.
    if (has(F_BYTE_LUT) || inside(q, PASS_TEX_SIZE)) return texelFetch(layer_tex, q, 0);
  }
  return PASS_COLOR;
}

// ---- adjustments

float bayer(ivec2 d) {
  const float m[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  return (m[(d.y & 3) * 4 + (d.x & 3)] + 0.5) / 16.0 - 0.5;
}

float posterize(float v, float n) {
  float x = round_half_up(clamp(v, 0.0, 1.0) * 255.0);
  float bin = min(floor(x * n / 256.0), n - 1.0);
  return floor(bin * 255.0 / (n - 1.0)) / 255.0;
}

// Legacy Brightness/Contrast: brightness p0.x added before the contrast p0.y when p0.z is 1
// (contrast 0 or more), after it otherwise; the input is not clamped, the result is.
float legacy_bc(float v) {
  if (op.p0.z > 0.5) return clamp(((v + op.p0.x) - 0.5) / (1.0 - op.p0.y) + 0.5, 0.0, 1.0);
  return clamp(op.p0.x + ((v - 0.5) * (1.0 + op.p0.y) + 0.5), 0.0, 1.0);
}

float exposure(float v) {
  float lin = pow(max(t_decode(v, op.p0.w) * op.p0.x + op.p0.y, 0.0), 1.0 / op.p0.z);
  return clamp(t_encode(lin, op.p0.w), 0.0, 1.0);
}

float range_hue(float h) {
  float deg = emod(h, 1.0) * 360.0;
  float k = min(floor(deg / 60.0), 5.0);
  float f = deg / 60.0 - k;
  float steps = k >= 3.0 ? k - 1.0 : k;
  if (k < 1.0 || (k >= 3.0 && k < 4.0)) steps += f;
  return emod(deg - steps * 60.0 / 255.0, 360.0) / 360.0;
}

vec3 hue_saturation(vec3 c) {
  vec3 hsl = rgb_to_hsl(c);
  bool ranged = op.p1.x > 0.5;
  float dh = 0.0, ds = 0.0, dl = 0.0;
  if (ranged) {
    float chroma = min((max3(c) - min3(c)) * 4.0, 1.0);
    float rh = range_hue(hsl.x);
    dh = lut(0, rh) * chroma;
    ds = lut(1, rh) * chroma;
    dl = lut(2, rh) * chroma;
  }
  float ms = clamp(op.p0.y, -1.0, 0.999);
  float mk = ms > 0.0 ? 1.0 / (1.0 - ms) : 1.0 + ms;
  float ke = mk * (1.0 + max(ds, -1.0)) - 1.0;
  float s = ke > 0.0 ? 1.0 - 1.0 / (1.0 + ke) : max(ke, -1.0);
  if (op.p0.w > 0.5) {
    s = clamp(op.p0.y, -1.0, 1.0);
    float light = clamp(op.p0.z + dl, -1.0, 1.0);
    float l = hsl.z;
    l = light > 0.0 ? l + (1.0 - l) * light : l * (1.0 + light);
    return clamp(hsl_to_rgb(emod(op.p0.x, 360.0) / 360.0, min(abs(s), 1.0), l), 0.0, 1.0);
  }
  vec3 rgb = hsl_to_rgb(emod(hsl.x + (op.p0.x + dh) / 360.0, 1.0), hsl.y, hsl.z);
  float rl = clamp(dl, -1.0, 1.0);
  if (rl > 0.0) rgb = rgb + (max3(rgb) - rgb) * rl;
  else if (rl < 0.0) rgb = rgb + (min3(rgb) - rgb) * (-rl);
  float mx = max3(rgb), mn = min3(rgb);
  float mid = (mx + mn) / 2.0;
  float k = 1.0 + s;
  if (s > 0.0) {
    k = 1.0 / max(1.0 - s, 1e-6);
    if (op.p1.y < 0.5) {
      if (mn < mid) k = min(k, mid / (mid - mn));
      if (ranged && mx > mid) k = min(max(k, 1.0), max((1.0 - mid) / (mx - mid), 1.0));
    }
  }
  rgb = mid + (rgb - mid) * k;
  float ml = clamp(op.p0.z, -1.0, 1.0);
  if (ml > 0.0) rgb = rgb + (1.0 - rgb) * ml;
  else if (ml < 0.0) rgb = rgb * (1.0 + ml);
  return clamp(rgb, 0.0, 1.0);
}

vec3 vibrance(vec3 c) {
  float g = op.p0.y;
  vec3 l = t_decode3(c, g);
  float mx = max3(l), mn = min3(l);
  if (mx > 0.0) {
    float f = lut(0, 1.0 - mn / mx);
    l = max(mx - (mx - l) * f, 0.0);
  }
  float y = 0.29 * l.r + 0.71 * l.g;
  l = y + (l - y) * op.p0.x;
  return clamp(t_encode3(l, g), 0.0, 1.0);
}

vec3 photo_filter(vec3 c) {
  float g = op.p3.y;
  vec3 lin = t_decode3(c, g);
  vec3 f = t_encode3(vec3(dot(op.p0.xyz, lin), dot(op.p1.xyz, lin), dot(op.p2.xyz, lin)), g);
  if (op.p3.x > 0.5) f = set_lum(f, lum(c));
  return clamp(f, 0.0, 1.0);
}

vec3 black_white(vec3 c) {
  float mx = max3(c), mn = min3(c);
  float md = c.r + c.g + c.b - mx - mn;
  float wp, ws;
  if (c.r >= c.g && c.r >= c.b) wp = op.p0.x;
  else if (c.g >= c.b) wp = op.p0.z;
  else wp = op.p1.x;
  if (c.b <= c.r && c.b <= c.g) ws = op.p0.y;
  else if (c.r <= c.g) ws = op.p0.w;
  else ws = op.p1.y;
  float grey = clamp(mn + (md - mn) * ws / 100.0 + (mx - md) * wp / 100.0, 0.0, 1.0);
  if (op.p1.z > 0.5) return clamp(set_lum(op.p2.rgb, grey), 0.0, 1.0);
  return vec3(grey);
}

vec3 gradient_map(vec3 c, ivec2 d) {
  float t = 0.30 * c.r + 0.59 * c.g + 0.11 * c.b;
  if (op.p0.x > 0.5) t = 1.0 - t;
  vec3 r = op.p0.z > 0.5 ? vec3(t) : vec3(lut(0, t), lut(1, t), lut(2, t));
  if (op.p0.y > 0.5) r = clamp(r + bayer(d) / 255.0, 0.0, 1.0);
  return r;
}

// The change one selective-colour range makes at weight w.
vec3 selective_range(vec3 c, int r, float w) {
  if (w <= 0.0) return vec3(0.0);
  vec3 ink = 1.0 - c;
  vec3 a = vec3(lut_at(4 * r), lut_at(4 * r + 1), lut_at(4 * r + 2)) / 100.0;
  float k = lut_at(4 * r + 3) / 100.0;
  vec3 t = op.p0.x > 0.5 ? ink * (1.0 + a) * (1.0 + k) : ink + a + k;
  return (clamp(t, 0.0, 1.0) - ink) * w;
}

vec3 selective_color(vec3 c) {
  float mx = max3(c), mn = min3(c);
  float md = c.r + c.g + c.b - mx - mn;
  vec3 change = vec3(0.0);
  change += selective_range(c, 0, c.r == mx ? mx - md : 0.0);
  change += selective_range(c, 1, c.b == mn ? md - mn : 0.0);
  change += selective_range(c, 2, c.g == mx ? mx - md : 0.0);
  change += selective_range(c, 3, c.r == mn ? md - mn : 0.0);
  change += selective_range(c, 4, c.b == mx ? mx - md : 0.0);
  change += selective_range(c, 5, c.g == mn ? md - mn : 0.0);
  change += selective_range(c, 6, max((mn - 0.5) * 2.0, 0.0));
  change += selective_range(c, 7, clamp(1.0 - abs(mx - 0.5) - abs(mn - 0.5), 0.0, 1.0));
  change += selective_range(c, 8, max((0.5 - mx) * 2.0, 0.0));
  return clamp(c - change, 0.0, 1.0);
}

vec3 grid(int n, ivec3 b, int x, int y, int z) {
  int o = (((b.z + z) * n + (b.y + y)) * n + (b.x + x)) * 3;
  return vec3(lut_at(o), lut_at(o + 1), lut_at(o + 2));
}

vec3 color_lookup(vec3 c, ivec2 d) {
  int n = int(op.p0.x);
  vec3 pos = clamp(c, 0.0, 1.0) * float(n - 1);
  ivec3 b = min(ivec3(floor(pos)), ivec3(n - 2));
  vec3 f = pos - vec3(b);
  float fr = f.x, fg = f.y, fb = f.z;
  vec3 r;
  if (op.p0.y <= 0.5) {
    r = mix(mix(mix(grid(n, b, 0, 0, 0), grid(n, b, 1, 0, 0), fr), mix(grid(n, b, 0, 1, 0), grid(n, b, 1, 1, 0), fr), fg),
            mix(mix(grid(n, b, 0, 0, 1), grid(n, b, 1, 0, 1), fr), mix(grid(n, b, 0, 1, 1), grid(n, b, 1, 1, 1), fr), fg),
            fb);
  } else if (fr > fg && fg > fb) {
    r = (1.0 - fr) * grid(n, b, 0, 0, 0) + (fr - fg) * grid(n, b, 1, 0, 0) + (fg - fb) * grid(n, b, 1, 1, 0) +
        fb * grid(n, b, 1, 1, 1);
  } else if (fr > fb && fb >= fg) {
    r = (1.0 - fr) * grid(n, b, 0, 0, 0) + (fr - fb) * grid(n, b, 1, 0, 0) + (fb - fg) * grid(n, b, 1, 0, 1) +
        fg * grid(n, b, 1, 1, 1);
  } else if (fb >= fr && fr > fg) {
    r = (1.0 - fb) * grid(n, b, 0, 0, 0) + (fb - fr) * grid(n, b, 0, 0, 1) + (fr - fg) * grid(n, b, 1, 0, 1) +
        fg * grid(n, b, 1, 1, 1);
  } else if (fb > fg && fg >= fr) {
    r = (1.0 - fb) * grid(n, b, 0, 0, 0) + (fb - fg) * grid(n, b, 0, 0, 1) + (fg - fr) * grid(n, b, 0, 1, 1) +
        fr * grid(n, b, 1, 1, 1);
  } else if (fg >= fb && fb > fr) {
    r = (1.0 - fg) * grid(n, b, 0, 0, 0) + (fg - fb) * grid(n, b, 0, 1, 0) + (fb - fr) * grid(n, b, 0, 1, 1) +
        fr * grid(n, b, 1, 1, 1);
  } else {
    r = (1.0 - fg) * grid(n, b, 0, 0, 0) + (fg - fr) * grid(n, b, 0, 1, 0) + (fr - fb) * grid(n, b, 1, 1, 0) +
        fb * grid(n, b, 1, 1, 1);
  }
  if (op.p0.z > 0.5) r = clamp(r + bayer(d) / 255.0, 0.0, 1.0);
  return r;
}

vec3 adjust(vec3 c, ivec2 d) {
  switch (OP_KIND) {
    case 1: return 1.0 - c;
    case 2: return vec3(round_half_up(gray(c) * 255.0) >= op.p0.x ? 1.0 : 0.0);
    case 3: return vec3(posterize(c.r, op.p0.x), posterize(c.g, op.p0.x), posterize(c.b, op.p0.x));
    case 4: return vec3(legacy_bc(c.r), legacy_bc(c.g), legacy_bc(c.b));
    case 6: return vec3(exposure(c.r), exposure(c.g), exposure(c.b));
    case 7:
      if (has(F_BYTE_LUT)) {
        // c is the 8-bit texel itself: its bytes index the results of row 3.
        ivec3 k = ivec3(c * 255.0 + 0.5);
        return vec3(lut_word(3 * 4096 + k.r), lut_word(3 * 4096 + 256 + k.g), lut_word(3 * 4096 + 512 + k.b));
      }
      return vec3(lut(0, c.r), lut(1, c.g), lut(2, c.b));
    case 8: return hue_saturation(c);
    case 9: return vibrance(c);
    case 10: {
      float r = clamp(dot(op.p0.xyz, c) + op.p0.w, 0.0, 1.0);
      if (op.p3.x > 0.5) return vec3(r);
      return vec3(r, clamp(dot(op.p1.xyz, c) + op.p1.w, 0.0, 1.0), clamp(dot(op.p2.xyz, c) + op.p2.w, 0.0, 1.0));
    }
    case 11: return photo_filter(c);
    case 12: return black_white(c);
    case 13: return gradient_map(c, d);
    case 15: return selective_color(c);
    case 16: return color_lookup(c, d);
    default: return c;
  }
}

vec4 fetch_a(ivec2 p) { return has(F_CLEAR_A) ? vec4(0.0) : texelFetch(tex_a, p, 0); }
vec4 fetch_b(ivec2 p) { return texelFetch(tex_b, p, 0); }
vec4 fetch_c(ivec2 p) { return texelFetch(tex_c, p, 0); }
#endif

#ifdef ENTRY_fs_content
void main() {
  ivec2 d = doc_px(local_px());
  vec4 t = layer_texel(d);
  out_color = vec4(t.rgb, t.a * mask_value(d));
}
#endif

#ifdef ENTRY_fs_mask
void main() {
  ivec2 p = local_px();
  vec4 a = fetch_a(p);
  out_color = vec4(a.rgb, a.a * mask_value(doc_px(p)));
}
#endif

#ifdef ENTRY_fs_blend
void main() {
  ivec2 p = local_px();
  vec4 a = fetch_a(p), b;
  if (has(F_FUSED)) {
    // The layer's pixel as its content pass would have written it (that pass is left out).
    ivec2 d = doc_px(p);
    vec4 t = layer_texel(d);
    b = vec4(t.rgb, t.a * mask_value(d));
  } else {
    b = fetch_b(p);
  }
  if (b.a <= 0.0) {
    out_color = a;
  } else if (OP_MODE == 2) {
    b.a = dissolve_noise(doc_px(p)) < b.a * PASS_OPACITY ? 1.0 : 0.0;
    out_color = composite(1, a, b, 1.0);
  } else {
    out_color = composite_g(OP_MODE, a, b, PASS_OPACITY, has(F_TEXT_GAMMA));
  }
}
#endif

#ifdef ENTRY_fs_atop
void main() {
  ivec2 p = local_px();
  vec4 a = fetch_a(p), b = fetch_b(p);
  if (a.a <= 0.0) {
    out_color = a;
  } else {
    vec4 r = composite_g(OP_MODE, vec4(a.rgb, 1.0), b, PASS_OPACITY, has(F_TEXT_GAMMA));
    out_color = vec4(r.rgb, a.a);
  }
}
#endif

#ifdef ENTRY_fs_adjust
void main() {
  ivec2 p = local_px();
  vec4 a = fetch_a(p);
  out_color = a.a <= 0.0 ? a : vec4(adjust(a.rgb, doc_px(p)), a.a);
}
#endif

#ifdef ENTRY_fs_adjmix
void main() {
  ivec2 p = local_px();
  // The base as its content pass would have written it, without a mask (that pass is left out).
  vec4 a = has(F_FUSED) ? layer_texel(doc_px(p)) : fetch_a(p), b;
  if (has(F_ADJUST_HERE)) {
    // The adjusted pixel as the adjust pass would have written it (that pass is left out).
    b = a.a <= 0.0 ? a : vec4(adjust(a.rgb, doc_px(p)), a.a);
  } else {
    b = fetch_b(p);
  }
  float k = PASS_OPACITY * mask_value(doc_px(p));
  if (k <= 0.0) {
    out_color = a;
  } else {
    vec3 bl = blend_rgb(OP_MODE, a.rgb, b.rgb);
    out_color = vec4(a.rgb + (bl - a.rgb) * k, a.a);
  }
}
#endif

#ifdef ENTRY_fs_lerp
void main() {
  ivec2 p = local_px();
  vec4 a = fetch_a(p);
  if (has(F_QUANT)) {
    out_color = floor(a * op.p0.x + 0.5) / op.p0.x;
    return;
  }
  vec4 b = fetch_b(p);
  if (has(F_CHANNELS)) {
    out_color = a + (b - a) * op.p0;
    return;
  }
  if (has(F_ADD_DIFF)) {
    vec4 c = fetch_c(p);
    vec3 sum = a.rgb * a.a + b.rgb * b.a - c.rgb * c.a;
    float alpha = clamp(a.a + b.a - c.a, 0.0, 1.0);
    out_color = alpha <= 0.0 ? vec4(0.0) : vec4(clamp(sum / alpha, 0.0, 1.0), alpha);
    return;
  }
  float k = PASS_OPACITY * mask_value(doc_px(p));
  float wa = a.a * (1.0 - k), wb = b.a * k;
  float alpha = wa + wb;
  out_color = alpha <= 0.0 ? vec4(0.0) : vec4((a.rgb * wa + b.rgb * wb) / alpha, alpha);
}
#endif
)glsl";

// The order of steps decides what a tile holds: colour is clamped, then encoded, and only then
// multiplied by alpha, so linear 0.5 at alpha 0.5 becomes about 0.735 and is stored as about
// 0.368. Multiplying first would put the product through the curve and give another result.
// Negative colour is raised to 0 before pow, which GLSL leaves undefined for a negative base. The
// mix picks the straight or the curved branch for each channel by itself. ENCODE_SRGB must be
// defined as 0 or 1 before this text; the function reads no uniform, sampler or pass flag, so it
// also works outside the compositing program.
constexpr const char* kTileEncode = R"glsl(
// An accumulator's straight colour as a display tile holds it: premultiplied, its alpha within
// [0, 1] and its colour from 0 up (to 1 unless `keep_above_one`), sRGB-encoded when ENCODE_SRGB
// is 1.
vec4 tile_encode(vec4 c, bool keep_above_one) {
  float alpha = clamp(c.a, 0.0, 1.0);
  vec3 rgb = max(c.rgb, vec3(0.0));
  if (!keep_above_one) rgb = min(rgb, vec3(1.0));
#if ENCODE_SRGB
  rgb = mix(1.055 * pow(rgb, vec3(1.0 / 2.4)) - 0.055, 12.92 * rgb,
            lessThanEqual(rgb, vec3(0.0031308)));
#endif
  return vec4(rgb * alpha, alpha);
}
)glsl";

// Without the #undef, this main would be renamed too and become a second definition of pass_main.
// The block has to stand last, because GLSL wants pass_main, out_color and tile_encode declared
// before they are used. In a SINK build out_color is an ordinary global and tile_color is the
// output, so an entry that returns early, as fs_lerp does after quantising, leaves pass_main alone
// and its value is still encoded here. The vertex stage and builds without SINK see nothing of
// this block. SINK changes what is written; F_SINK separately moves the pixel that is read, so
// tile pixel 3 with a shift of 10 reads accumulator pixel 13.
constexpr const char* kSinkMain = R"glsl(
#if defined(GFX_FRAGMENT) && defined(SINK)
#undef main
void main() {
  pass_main();
  tile_color = tile_encode(out_color, SINK_KEEP_ABOVE_ONE != 0);
}
#endif
)glsl";

// The layer effects and their maps follow in their own unit; the encoding of display tiles and
// the entry of a pass drawing one close the program.
// The pass flags under the names the program gives them, with the values shader.hpp declares.
constexpr std::pair<std::string_view, std::uint32_t> kFlags[] = {
    {"F_MASK", F_MASK},
    {"F_MASK_TEX", F_MASK_TEX},
    {"F_TEX", F_TEX},
    {"F_GRADIENT", F_GRADIENT},
    {"F_KNOCKOUT", F_KNOCKOUT},
    {"F_NO_LAYER", F_NO_LAYER},
    {"F_VECTOR", F_VECTOR},
    {"F_ATOP", F_ATOP},
    {"F_GATE", F_GATE},
    {"F_REL", F_REL},
    {"F_STROKE_OUT", F_STROKE_OUT},
    {"F_FIRST", F_FIRST},
    {"F_CHANNELS", F_CHANNELS},
    {"F_TEXT_GAMMA", F_TEXT_GAMMA},
    {"F_ADD_DIFF", F_ADD_DIFF},
    {"F_QUANT", F_QUANT},
    {"F_LAB", F_LAB},
    {"F_OUTLINE", F_OUTLINE},
    {"F_HALF_MAP", F_HALF_MAP},
    {"F_FUSED", F_FUSED},
    {"F_ADJUST_HERE", F_ADJUST_HERE},
    {"F_CLEAR_A", F_CLEAR_A},
    {"F_SINK", F_SINK},
    {"F_LUT_TEX", F_LUT_TEX},
    {"F_BYTE_LUT", F_BYTE_LUT},
};

// The flags as the program's constants, ahead of everything that reads them.
std::string flag_constants() {
  // Collects one GLSL declaration for each row of kFlags, in table order. A flag that the GLSL
  // names has to have a row there, or the shader fails to compile with an undeclared identifier
  // while the C++ still builds. A changed value in shader.hpp needs no edit here, since the number
  // is taken from the table when the text is made.
  std::string out;
  // A row named F_X with the value 4 would come out as "const uint F_X = 4u;". The u suffix keeps
  // the literal unsigned, to match has(), which takes a uint and masks it against the unsigned
  // flags. Because these are constants of the language and not macros, an #if or #ifdef in the
  // GLSL cannot test them. They are still constant expressions, so when FIXED_FLAGS is a literal,
  // has(F_MASK) has a value known at compile time and the branch not taken can be dropped.
  for (const auto& [name, value] : kFlags)
    out += fmt::format("const uint {} = {}u;\n", name, value);
  // Each declaration ends with its own newline, so the text appended after this starts on a fresh
  // line, as a preprocessor directive needs.
  return out;
}

// The text is put together on the first call and kept for the rest of the process; later calls
// return the same string. It is the same for every program built from it: the differences between
// passes come from defines placed ahead of it, not from edits to it. A build that defines
// FIXED_FLAGS must do so for the vertex and the fragment stage alike, because the v_ values are
// written by one and read by the other, and it must also supply FIXED_MODE and FIXED_KIND wherever
// the chosen entry uses them.
const std::string& whole_source() {
  // The order matters because GLSL reads from top to bottom: the flag constants come first as
  // has() callers name them, the shared helpers come before the effect source that follows them,
  // and the encoder comes before the sink entry that calls it. The effect source must end in a
  // newline, or the #ifdef glued behind it would not start a line and would not be read as a
  // directive. The guard leaves tile_encode out of builds without SINK, which then need no
  // ENCODE_SRGB; a SINK build needs it in both stages, since the guard does not test the stage.
  // Initialisation of a local static runs once even when threads arrive together, and is tried
  // again on the next call if it throws.
  static const std::string source = flag_constants() + std::string(kSource) +
                                    std::string(compose_effect_source()) + "#ifdef SINK\n" +
                                    kTileEncode + "#endif\n" + kSinkMain;
  // The reference stays good after the return because the string has static storage; a plain local
  // here would leave the caller with a dangling one.
  return source;
}

}  // namespace

// The view points into the static string, so callers may keep it while the program runs and need
// not free it. The text opens with constants, so a #version line and the ENTRY_, GFX_, FIXED_,
// SINK and LUT_IN_TEXTURE defines in use have to be put before it. The caller's buffers must
// follow the std140 layout of the blocks: Chunk takes 32 bytes, Op takes 176 with color at byte 64
// and p4 at 160, and Luts takes 65536, which is four rows of 4096 floats. Reordering a field in
// the GLSL without the matching change in the buffer would shift every value after it.
std::string_view compose_source() { return whole_source(); }

// Gives out the encoder alone, without building the whole program, so that other shaders can write
// tiles with the same arithmetic as the sink passes. The view covers a string literal and stays
// valid for the life of the process. The SINK guard is added in whole_source and is not part of
// this text, so tile_encode is defined wherever the text is pasted; adding it to a compositing
// program built with SINK would define the function twice. The user has to define ENCODE_SRGB
// first, but not SINK_KEEP_ABOVE_ONE, because that choice arrives as the keep_above_one argument.
std::string_view tile_encode_source() { return kTileEncode; }

}  // namespace corvanthel_gpu::shader
