// The GPU canvas's three programs: the canvas (page shadow and document tiles with sampling mode,
// 32-bit preview, display lookup table, gamut warning, checkerboard and pixel grid), one mip
// level from the level above, and the GPU compositor's accumulator into a tile.
#include "corvanthel_ui/gpu_canvas.hpp"

#include <fmt/format.h>

#include "corvanthel_gpu/shader.hpp"

namespace corvanthel_ui::gpu_canvas {

namespace {

// The ENTRY_ define picks one `main`. A tile fragment turns its window position into document
// pixels, then into a place in the tile. Colour stays premultiplied until the checkerboard goes
// under it, so exposure and the display table divide by alpha, skip alpha 0 and multiply back; the
// grid follows and the linear conversion comes last. Filter 2 keeps texels sharp: `fr` ramps from
// 0 to 1 over one screen pixel around a texel border. At scale 4, a quarter of the way between two
// texel centres gives (0.25 - 0.5) * 4 + 0.5 = -0.5, clamped to 0: the first texel alone.
constexpr const char* kCanvas = R"glsl(
// View block: a (screen w, h, scale, ppp), b (origin x, y, doc w, h), c (filter mode, lod,
// grid alpha, checker size), d (checker anchor x, y, display mode, output linear), e (light
// checker rgb, gamut opacity), f (dark checker rgb, preview gain), g (gamut rgb, 1 / gamma).
layout(std140, binding = GFX_G0_B0) uniform View {
  vec4 a;
  vec4 b;
  vec4 c;
  vec4 d;
  vec4 e;
  vec4 f;
  vec4 g;
} view;

#if defined(ENTRY_vs_tile) || defined(ENTRY_fs_tile)
layout(std140, binding = GFX_G1_B1) uniform TileBlock {
  vec4 rect;  // x, y, width, height in document pixels
} tile;

// The fields of the blocks that every pixel of a tile reads reach the fragments as flat inputs,
// which the vertices read once: a software rasteriser's fragment program loads each field of a
// block lane by lane at every pixel. They are the same bits either way.
#ifdef ENTRY_vs_tile
#define TILE_VALUES flat out
#else
#define TILE_VALUES flat in
#endif
layout(location = 0) TILE_VALUES uvec4 v_place;  // view.b.xy, view.a.z, view.c.y
layout(location = 1) TILE_VALUES uvec4 v_rect;  // tile.rect
layout(location = 2) TILE_VALUES uvec4 v_checker;  // view.d.xy, view.c.w, view.c.z
layout(location = 3) TILE_VALUES uvec4 v_light;  // view.e
layout(location = 4) TILE_VALUES uvec4 v_dark;  // view.f
layout(location = 5) TILE_VALUES uvec4 v_gamut;  // view.g
#endif

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

vec4 to_clip(vec2 p) {
  vec2 n = p / view.a.xy * 2.0 - 1.0;
  return vec4(n.x, -n.y, 0.0, 1.0);
}

vec2 doc_min() { return view.b.xy; }
vec2 doc_max() { return view.b.xy + view.b.zw * view.a.z; }

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}
vec3 linear_to_srgb(vec3 c) {
  return mix(1.055 * pow(max(c, vec3(1e-12)), vec3(1.0 / 2.4)) - 0.055, 12.92 * c,
             lessThanEqual(c, vec3(0.0031308)));
}

#ifdef ENTRY_vs_shadow
// The ring around the page in four rectangles (above, below, left, right) reaching a pixel into
// it, where the fragment program discards; the rest of the page, where the shadow is never seen,
// is not drawn.
void main() {
  float pad = 64.0 * view.a.w;
  vec2 lo = doc_min() - pad, hi = doc_max() + pad;
  vec2 inset = clamp((doc_max() - doc_min()) * 0.5, 0.0, 1.0);
  vec2 dlo = doc_min() + inset, dhi = max(doc_max() - inset, dlo);
  int side = gl_VertexID / 6;
  vec2 a = side == 0 ? lo : side == 1 ? vec2(lo.x, dhi.y) : side == 2 ? vec2(lo.x, dlo.y) : vec2(dhi.x, dlo.y);
  vec2 b = side == 0 ? vec2(hi.x, dlo.y) : side == 1 ? hi : side == 2 ? vec2(dlo.x, dhi.y) : vec2(hi.x, dhi.y);
  gl_Position = to_clip(mix(a, b, kCorners[gl_VertexID % 6]));
}
#endif

#ifdef ENTRY_fs_shadow
layout(location = 0) out vec4 out_color;

float erf_approx(float x) {
  float a = abs(x);
  float t = 1.0 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  float t2 = t * t;
  return sign(x) * (1.0 - 1.0 / (t2 * t2));
}
float boxblur(vec2 q, float sigma) {
  float k = 0.70710678 / sigma;
  vec2 lo = doc_min(), hi = doc_max();
  float x = (erf_approx((q.x - lo.x) * k) - erf_approx((q.x - hi.x) * k)) * 0.5;
  float y = (erf_approx((q.y - lo.y) * k) - erf_approx((q.y - hi.y) * k)) * 0.5;
  return x * y;
}
void main() {
  vec2 p = gl_FragCoord.xy;
  vec2 lo = doc_min(), hi = doc_max();
  if (p.x >= lo.x && p.y >= lo.y && p.x < hi.x && p.y < hi.y) discard;
  float u = view.a.w;
  float ambient = boxblur(p - vec2(0.0, 7.0 * u), 16.0 * u) * 0.40;
  float contact = boxblur(p - vec2(0.0, 0.75 * u), 1.25 * u) * 0.30;
  float alpha = 1.0 - (1.0 - ambient) * (1.0 - contact);
  out_color = vec4(0.0, 0.0, 0.0, alpha);
}
#endif

#ifdef ENTRY_vs_tile
void main() {
  vec2 p = view.b.xy + (tile.rect.xy + tile.rect.zw * kCorners[gl_VertexID % 6]) * view.a.z;
  gl_Position = to_clip(p);
  v_place = floatBitsToUint(vec4(view.b.xy, view.a.z, view.c.y));
  v_rect = floatBitsToUint(tile.rect);
  v_checker = floatBitsToUint(vec4(view.d.xy, view.c.w, view.c.z));
  v_light = floatBitsToUint(view.e);
  v_dark = floatBitsToUint(view.f);
  v_gamut = floatBitsToUint(view.g);
}
#endif

#ifdef ENTRY_fs_tile
// A program built for one kind of view has its sampling, exposure, display table, pixel grid and
// output encoding written in (the FIXED_ defines), so that the branches it never takes are
// compiled out; the general program decides them from the view block.
#ifdef FIXED_FILTER
#define TILE_FILTER FIXED_FILTER
#define TILE_EXPOSE (FIXED_EXPOSE != 0)
#define TILE_DISPLAY FIXED_DISPLAY
#define TILE_GRID (FIXED_GRID != 0)
#define TILE_LINEAR (FIXED_LINEAR != 0)
#else
#define TILE_FILTER (view.c.x < 0.5 ? 0 : view.c.x < 1.5 ? 1 : 2)
#define TILE_EXPOSE (view.f.w > 0.0)
#define TILE_DISPLAY (view.d.z > 1.5 ? 2 : view.d.z > 0.5 ? 1 : 0)
#define TILE_GRID (view.c.z > 0.0)
#define TILE_LINEAR (view.d.w > 0.5)
#endif
layout(binding = GFX_G1_B0) uniform sampler2D tile_tex;
layout(binding = GFX_G2_B0) uniform sampler3D lut_tex;
layout(location = 0) out vec4 out_color;

vec3 checker(vec2 p) {
  vec4 c = uintBitsToFloat(v_checker);
  if (c.z <= 0.0) return vec3(1.0);
  vec2 cell = floor((p - c.xy) / c.z);
  bool odd = fract((cell.x + cell.y) * 0.5) > 0.25;
  return odd ? uintBitsToFloat(v_dark.rgb) : uintBitsToFloat(v_light.rgb);
}

void main() {
  vec2 p = gl_FragCoord.xy;
  vec4 place = uintBitsToFloat(v_place), rect = uintBitsToFloat(v_rect);
  vec4 light = uintBitsToFloat(v_light), dark = uintBitsToFloat(v_dark), gamut = uintBitsToFloat(v_gamut);
  float scale = place.z;
  vec2 d = (p - place.xy) / scale;
  vec2 t = d - rect.xy;
  vec2 sz = rect.zw;
  vec4 col;
  if (TILE_FILTER == 0) {
    col = textureLod(tile_tex, t / sz, place.w);
  } else if (TILE_FILTER == 1) {
    col = textureLod(tile_tex, t / sz, 0.0);
  } else {
    vec2 tt = t - 0.5;
    vec2 i = floor(tt);
    vec2 fr = clamp((tt - i - 0.5) * scale + 0.5, 0.0, 1.0);
    col = textureLod(tile_tex, (i + 0.5 + fr) / sz, 0.0);
  }
  float alpha = col.a;
  if (TILE_EXPOSE && alpha > 0.0) {
    vec3 lin = srgb_to_linear(max(col.rgb / alpha, vec3(0.0))) * dark.w;
    vec3 v = linear_to_srgb(min(pow(max(lin, vec3(1e-12)), vec3(gamut.w)), vec3(1.0)));
    col = vec4(v * alpha, alpha);
  }
  if (TILE_DISPLAY > 0 && alpha > 0.0) {
    float n = float(textureSize(lut_tex, 0).x);
    vec3 c = clamp(col.rgb / alpha, 0.0, 1.0);
    vec4 l = textureLod(lut_tex, (c * (n - 1.0) + 0.5) / n, 0.0);
    vec3 shown = l.rgb;
    if (TILE_DISPLAY > 1 && l.a > 0.5) shown = mix(l.rgb, gamut.rgb, light.w);
    col = vec4(shown * alpha, alpha);
  }
  vec3 rgb = col.rgb + checker(p) * (1.0 - alpha);
  if (TILE_GRID) {
    vec2 e = fract(d) * scale;
    if (e.x < 1.0 || e.y < 1.0) {
      float lum = dot(rgb, vec3(0.299, 0.587, 0.114));
      rgb = mix(rgb, lum > 0.55 ? vec3(0.0) : vec3(1.0), uintBitsToFloat(v_checker.w));
    }
  }
  if (TILE_LINEAR) rgb = srgb_to_linear(rgb);
  out_color = vec4(rgb, 1.0);
}
#endif
)glsl";

// Three vertices and no vertex buffer: indices 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), a
// triangle with clip corners (-1, 1), (3, 1) and (-1, -3) that covers the whole target. The y axis
// is flipped so that uv 0 falls at clip y = 1. The sampler has to filter linearly for the tap to
// average, and level 0 here means the first level of whatever is bound as `src`, so the level
// above must be bound as that.
constexpr const char* kMip = R"glsl(
#ifdef ENTRY_vs
layout(location = 0) out vec2 v_uv;
void main() {
  int v = gl_VertexID;
  v_uv = vec2(float((v * 2) & 2), float(v & 2));
  gl_Position = vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, 0.0, 1.0);
}
#endif

#ifdef ENTRY_fs
layout(binding = GFX_G0_B0) uniform sampler2D src;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
// The destination is half the source: a bilinear tap at its texel centre averages 2 × 2 texels.
void main() { out_color = textureLod(src, v_uv, 0.0); }
#endif
)glsl";

// Draws the same covering triangle as `kMip`, but reads with `texelFetch`, so no filtering touches
// the values. The offset is where the accumulator's texel (0, 0) lies in the tile: with an offset
// of (10, 0), tile pixel (12, 5) reads texel (2, 5). `texelFetch` neither clamps nor wraps, so the
// pixels drawn have to map to texels that exist. `tile_encode` is not defined in this string;
// `encode_source` puts it in front.
constexpr const char* kEncode = R"glsl(
#ifdef ENTRY_vs
void main() {
  int v = gl_VertexID;
  vec2 uv = vec2(float((v * 2) & 2), float(v & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif

#ifdef ENTRY_fs
// ENCODE_SRGB (written in ahead of the source) says whether the tiles hold sRGB-encoded colour
// of a linear accumulator: a branch on a uniform still costs a software rasteriser both sides.
layout(binding = GFX_G0_B0) uniform sampler2D acc;
layout(std140, binding = GFX_G0_B1) uniform Offset {
  ivec4 o;  // x offset, y offset, unused, keep above one
} off;
layout(location = 0) out vec4 out_color;
// The accumulator holds straight colour, the tiles premultiplied colour (`tile_encode`, the
// compositor's own encoding, which its last pass also writes tiles with).
void main() {
  out_color = tile_encode(texelFetch(acc, ivec2(floor(gl_FragCoord.xy)) - off.o.xy, 0),
                          off.o.w != 0);
}
#endif
)glsl";

}  // namespace

// The general program: without the FIXED_ defines in front, the tile fragments decide everything
// from the view block. The shadow entries test none of those defines. The view points at a string
// literal and stays valid for the whole run.
std::string_view canvas_source() { return kCanvas; }

// Packs the choices into bits: 0 and 1 filter, 2 exposure, 3 and 4 display table, 5 pixel grid, 6
// linear output. The thresholds have to match the general TILE_ macros in `kCanvas`, or a fixed
// program would draw a view differently from the general one. Filter 2 with display mode 1 and a
// grid alpha of 0.3, the rest 0, gives 2 + 8 + 32 = 42.
std::uint32_t tile_variant(const ViewBlock& block) {
  // The block is read as a flat run of floats, four to each vec4 of the shader's `View`: 8 is c.x,
  // 10 is c.z, 14 is d.z, 15 is d.w and 23 is f.w. Moving a field in the shader means changing its
  // index here.
  const float filter = block[8], grid = block[10], display = block[14], linear = block[15],
              gain = block[23];
  // The whole numbers 0, 1 and 2 travel as floats, so the cuts lie halfway between them. The
  // result never reaches 3, which keeps it within its two bits.
  const std::uint32_t f = filter < 0.5f ? 0 : filter < 1.5f ? 1 : 2;
  const std::uint32_t d = display > 1.5f ? 2 : display > 0.5f ? 1 : 0;
  // Only whether gain and grid alpha are above zero counts here, not their size: alphas 0.2 and
  // 0.9 share a variant, and the program still reads the actual value from the block. That keeps
  // the number of variants to at most 3 * 2 * 3 * 2 * 2 = 72.
  return f | (gain > 0.0f ? 4u : 0u) | (d << 3) | (grid > 0.0f ? 32u : 0u) |
         (linear > 0.5f ? 64u : 0u);
}

// Undoes the packing of `tile_variant`: 42 becomes filter 2, exposure 0, display 1, grid 1 and
// linear 0. All five defines must be written together, since the shader tests only FIXED_FILTER
// before it relies on the others.
std::string tile_source(std::uint32_t variant) {
  // `kCanvas` goes in as an argument, not as part of the format string, so its braces are left
  // alone. As the defines precede it, it can't itself start with a #version line, which GLSL
  // requires to come first.
  return fmt::format(
      "#define FIXED_FILTER {}\n#define FIXED_EXPOSE {}\n#define FIXED_DISPLAY {}\n"
      "#define FIXED_GRID {}\n#define FIXED_LINEAR {}\n{}",
      variant & 3, (variant >> 2) & 1, (variant >> 3) & 3, (variant >> 5) & 1, (variant >> 6) & 1,
      kCanvas);
}
std::string_view mip_source() { return kMip; }
// The order matters: the define has to precede the code that tests it, and GLSL needs
// `tile_encode` declared before `kEncode` calls it. Each value of `srgb` makes a program of its
// own, while the keep-above-one choice stays a uniform.
std::string encode_source(bool srgb) {
  return fmt::format("#define ENCODE_SRGB {}\n{}{}", srgb ? 1 : 0,
                     corvanthel_gpu::shader::tile_encode_source(), kEncode);
}

}  // namespace corvanthel_ui::gpu_canvas
