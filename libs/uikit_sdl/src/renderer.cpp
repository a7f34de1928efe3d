#include "corvanthel_uikit_sdl/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>

namespace corvanthel_uikit_sdl {

namespace gfx = corvanthel_gfx;
namespace ui = corvanthel_uikit;

namespace {

constexpr const char* kShader = R"(
#ifdef ENTRY_vs
layout(std140, binding = GFX_G0_B0) uniform Screen {
  vec2 screen_size;  // points
};
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;  // premultiplied
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
void main() {
  gl_Position = vec4(2.0 * a_pos.x / screen_size.x - 1.0, 1.0 - 2.0 * a_pos.y / screen_size.y,
                     0.0, 1.0);
  v_uv = a_uv;
  v_color = a_color;
}
#endif

#ifdef ENTRY_fs
layout(binding = GFX_G1_B0) uniform sampler2D tex;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color * texture(tex, v_uv); }
#endif
)";

static_assert(sizeof(ui::Vertex) == 20, "the vertex layout below assumes packed pos, uv, colour");

gfx::BindGroupLayout screen_layout(gfx::Device& device) {
  return device.create_bind_group_layout(
      {"zv_ui_screen", {{0, gfx::shader_stage::Vertex, gfx::BufferBindingLayout{false, 16}}}});
}

gfx::BindGroupLayout texture_layout(gfx::Device& device) {
  return device.create_bind_group_layout(
      {"zv_ui_texture",
       {{0, gfx::shader_stage::Fragment,
         gfx::TextureBindingLayout{gfx::TextureSampleType::Float, gfx::TextureDimension::D2, 1}},
        {1, gfx::shader_stage::Fragment, gfx::SamplerBindingLayout{true}}}});
}

using PixelRect = std::array<std::uint32_t, 4>;  // x, y, width, height

// The whole pixels (x, y, width, height) of a target of `tw` × `th` that rectangle `r` in points
// touches at `ppp` pixels a point; false when there are none.
bool pixels_within(const ui::Rect& r, float ppp, std::uint32_t tw, std::uint32_t th,
                   std::uint32_t out[4]) {
  const float x0 = std::clamp(std::floor(r.min.x * ppp), 0.0f, static_cast<float>(tw));
  const float y0 = std::clamp(std::floor(r.min.y * ppp), 0.0f, static_cast<float>(th));
  const float x1 = std::clamp(std::ceil(r.max.x * ppp), x0, static_cast<float>(tw));
  const float y1 = std::clamp(std::ceil(r.max.y * ppp), y0, static_cast<float>(th));
  out[0] = static_cast<std::uint32_t>(x0);
  out[1] = static_cast<std::uint32_t>(y0);
  out[2] = static_cast<std::uint32_t>(x1 - x0);
  out[3] = static_cast<std::uint32_t>(y1 - y0);
  return out[2] > 0 && out[3] > 0;
}

// `parts` loses what `c` covers of it: each part it meets becomes at most four rectangles around
// it (above, below, left, right).
void subtract(std::vector<PixelRect>& parts, const PixelRect& c, std::vector<PixelRect>& rest) {
  rest.clear();
  for (const auto& r : parts) {
    const std::uint32_t rx1 = r[0] + r[2], ry1 = r[1] + r[3];
    const std::uint32_t cx0 = std::max(c[0], r[0]), cy0 = std::max(c[1], r[1]);
    const std::uint32_t cx1 = std::min(c[0] + c[2], rx1), cy1 = std::min(c[1] + c[3], ry1);
    if (cx1 <= cx0 || cy1 <= cy0) {
      rest.push_back(r);
      continue;
    }
    if (cy0 > r[1]) rest.push_back({r[0], r[1], r[2], cy0 - r[1]});      // above
    if (ry1 > cy1) rest.push_back({r[0], cy1, r[2], ry1 - cy1});         // below
    if (cx0 > r[0]) rest.push_back({r[0], cy0, cx0 - r[0], cy1 - cy0});  // left
    if (rx1 > cx1) rest.push_back({cx1, cy0, rx1 - cx1, cy1 - cy0});     // right
  }
  parts.swap(rest);
}

// A large axis-aligned rectangle (x0, y0, x1, y1) inside the convex polygon `p` (its points in
// order, either way round), or none when the points do not turn one way. Its top and bottom are
// taken at each point's height and that height mirrored across the polygon's middle (the
// rectangle between two corners of a rounded rectangle's arcs), its sides where both of those
// rows lie inside: in a convex polygon all between two rows does.
std::optional<std::array<float, 4>> inscribed_rect(std::span<const ui::Vec2> p) {
  const std::size_t n = p.size();
  if (n < 3) return std::nullopt;
  bool left = false, right = false;
  float y_lo = p[0].y, y_hi = p[0].y;
  for (std::size_t i = 0; i < n; ++i) {
    const ui::Vec2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
    const float turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    left = left || turn > 0.0f;
    right = right || turn < 0.0f;
    y_lo = std::min(y_lo, a.y);
    y_hi = std::max(y_hi, a.y);
  }
  if ((left && right) || !(y_hi > y_lo)) return std::nullopt;
  // The polygon's extent along the row at height y.
  const auto row = [&](float y) {
    float x0 = INFINITY, x1 = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
      const ui::Vec2 a = p[i], b = p[(i + 1) % n];
      if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
      if (a.y == b.y) {
        x0 = std::min({x0, a.x, b.x});
        x1 = std::max({x1, a.x, b.x});
        continue;
      }
      const float x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
    }
    return std::array{x0, x1};
  };
  std::optional<std::array<float, 4>> best;
  float best_area = 0.0f;
  const auto consider = [&](float y0, float y1) {
    if (!(y1 > y0)) return;
    const auto top = row(y0), bottom = row(y1);
    const float x0 = std::max(top[0], bottom[0]), x1 = std::min(top[1], bottom[1]);
    const float area = (x1 - x0) * (y1 - y0);
    if (x1 > x0 && area > best_area) {
      best_area = area;
      best = std::array{x0, y0, x1, y1};
    }
  };
  consider(y_lo, y_hi);
  for (const ui::Vec2& q : p) {
    const float mirrored = y_lo + y_hi - q.y;
    consider(std::min(q.y, mirrored), std::max(q.y, mirrored));
  }
  return best;
}

// Hidden rectangles smaller than this many pixels are not worth a callback's extra draws.
constexpr float kMinHiddenPixels = 4096.0f;

// Appends to `out` the pixels of `sc` (where `m` is drawn) that `m` gives colours of its own
// whatever lies under them: those whose centres lie inside a fan of its triangles (a convex
// fill) every vertex of which has alpha 255 at the uv origin, which samples the font atlas's
// opaque white texel. Blending then gives each such pixel the vertex colour and nothing of
// what was under it. Only rectangles of at least `kMinHiddenPixels` are kept.
void opaque_parts(const ui::Mesh& m, float ppp, const PixelRect& sc, std::vector<PixelRect>& out,
                  std::vector<ui::Vec2>& fan) {
  const auto& ix = m.indices;
  const auto& vs = m.vertices;
  const auto solid = [&](std::uint32_t i) {
    if (i >= vs.size()) return false;
    const ui::Vertex& v = vs[i];
    return v.color.a == 255 && v.uv.x == 0.0f && v.uv.y == 0.0f;
  };
  const auto solid_triangle = [&](std::size_t t) {
    return solid(ix[t]) && solid(ix[t + 1]) && solid(ix[t + 2]);
  };
  const std::size_t nt = ix.size() / 3 * 3;
  for (std::size_t t = 0; t < nt;) {
    if (!solid_triangle(t)) {
      t += 3;
      continue;
    }
    // The fan: triangles (a, b, c), (a, c, d), (a, d, e), ...
    const std::uint32_t apex = ix[t];
    fan.assign({vs[apex].pos, vs[ix[t + 1]].pos, vs[ix[t + 2]].pos});
    std::uint32_t last = ix[t + 2];
    float x_lo = std::min({fan[0].x, fan[1].x, fan[2].x}),
          x_hi = std::max({fan[0].x, fan[1].x, fan[2].x});
    float y_lo = std::min({fan[0].y, fan[1].y, fan[2].y}),
          y_hi = std::max({fan[0].y, fan[1].y, fan[2].y});
    t += 3;
    while (t < nt && ix[t] == apex && ix[t + 1] == last && solid_triangle(t)) {
      last = ix[t + 2];
      const ui::Vec2 q = vs[last].pos;
      fan.push_back(q);
      x_lo = std::min(x_lo, q.x), x_hi = std::max(x_hi, q.x);
      y_lo = std::min(y_lo, q.y), y_hi = std::max(y_hi, q.y);
      t += 3;
    }
    if ((x_hi - x_lo) * (y_hi - y_lo) * ppp * ppp < kMinHiddenPixels) continue;
    const auto r = inscribed_rect(fan);
    if (!r) continue;
    // The pixels whose centres lie inside, a little in from the edges against rounding.
    constexpr float kIn = 1.0f / 64.0f;
    const float px0 = std::floor((*r)[0] * ppp - 0.5f + kIn) + 1.0f,
                py0 = std::floor((*r)[1] * ppp - 0.5f + kIn) + 1.0f;
    const float px1 = std::ceil((*r)[2] * ppp - 0.5f - kIn),
                py1 = std::ceil((*r)[3] * ppp - 0.5f - kIn);
    const float x0 = std::max(px0, float(sc[0])), y0 = std::max(py0, float(sc[1]));
    const float x1 = std::min(px1, float(sc[0] + sc[2])), y1 = std::min(py1, float(sc[1] + sc[3]));
    if (!(x1 > x0 && y1 > y0) || (x1 - x0) * (y1 - y0) < kMinHiddenPixels) continue;
    out.push_back(
        {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)});
  }
}

// Joins parts that share a whole side into one: the pixels are the same, the draws fewer.
void join_parts(std::vector<PixelRect>& parts) {
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < parts.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < parts.size() && !joined; ++j) {
        PixelRect& a = parts[i];
        const PixelRect& b = parts[j];
        if (a[0] == b[0] && a[2] == b[2] && (a[1] + a[3] == b[1] || b[1] + b[3] == a[1])) {
          a = {a[0], std::min(a[1], b[1]), a[2], a[3] + b[3]};
          joined = true;
        } else if (a[1] == b[1] && a[3] == b[3] && (a[0] + a[2] == b[0] || b[0] + b[2] == a[0])) {
          a = {std::min(a[0], b[0]), a[1], a[2] + b[2], a[3]};
          joined = true;
        }
        if (joined) parts.erase(parts.begin() + std::ptrdiff_t(j));
      }
  }
}

// Meshes of fewer indices are drawn whole over each part: a few triangles cost less to draw
// than to sort.
constexpr std::size_t kMinPartIndices = 48;

// Pixels x0 ≤ x < x1, y0 ≤ y < y1.
struct PixelBox {
  float x0, y0, x1, y1;
};

// The pixels each triangle of `m` may give colours to: those whose centres lie within its
// corners' bounds, grown by a pixel on every side against rounding; everything for a triangle
// with a corner that is missing or not finite.
void triangle_reach(const ui::Mesh& m, float ppp, std::vector<PixelBox>& out) {
  out.clear();
  const auto& ix = m.indices;
  const auto& vs = m.vertices;
  for (std::size_t t = 0; t + 3 <= ix.size(); t += 3) {
    PixelBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    bool known = true;
    for (std::size_t k = 0; k < 3; ++k) {
      if (ix[t + k] >= vs.size()) {
        known = false;
        break;
      }
      const ui::Vec2 p = vs[ix[t + k]].pos;
      b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
    }
    known = known && std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) &&
            std::isfinite(b.y1);
    out.push_back(known ? PixelBox{std::floor(b.x0 * ppp) - 1.0f, std::floor(b.y0 * ppp) - 1.0f,
                                   std::ceil(b.x1 * ppp) + 1.0f, std::ceil(b.y1 * ppp) + 1.0f}
                        : PixelBox{-INFINITY, -INFINITY, INFINITY, INFINITY});
  }
}

bool meets(const PixelBox& b, const PixelRect& r) {
  return b.x0 < float(r[0] + r[2]) && float(r[0]) < b.x1 && b.y0 < float(r[1] + r[3]) &&
         float(r[1]) < b.y1;
}

}  // namespace

std::string_view renderer_shader_source() { return kShader; }

gfx::PipelineLayout renderer_pipeline_layout(gfx::Device& device) {
  return device.create_pipeline_layout({"zv_ui", {screen_layout(device), texture_layout(device)}});
}

Renderer::Renderer(gfx::Device device, gfx::TextureFormat target_format)
    : device_(std::move(device)), queue_(device_.queue()), format_(target_format) {
  screen_layout_ = screen_layout(device_);
  texture_layout_ = texture_layout(device_);
  auto module = device_.create_shader_module({"zv_ui", kShader});
  gfx::VertexBufferLayout vertex{sizeof(ui::Vertex),
                                 false,
                                 {{gfx::VertexFormat::Float32x2, 0, 0},
                                  {gfx::VertexFormat::Float32x2, 8, 1},
                                  {gfx::VertexFormat::Unorm8x4, 16, 2}}};
  pipeline_ = device_.create_render_pipeline(
      {.label = "zv_ui",
       .layout = device_.create_pipeline_layout({"zv_ui", {screen_layout_, texture_layout_}}),
       .vertex = {module, "vs", {vertex}},
       .fragment = gfx::FragmentState{
           module,
           "fs",
           {{target_format, gfx::BlendState::premultiplied(), gfx::color_writes::All}}}});
  replace_ = device_.create_render_pipeline(
      {.label = "zv_ui_replace",
       .layout = device_.create_pipeline_layout({"zv_ui", {screen_layout_, texture_layout_}}),
       .vertex = {module, "vs", {vertex}},
       .fragment = gfx::FragmentState{
           module, "fs", {{target_format, std::nullopt, gfx::color_writes::All}}}});
  uniforms_ = device_.create_buffer(
      {"zv_ui_screen", 256, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
  screen_group_ = device_.create_bind_group(
      {"zv_ui_screen", screen_layout_, {{0, gfx::BufferBinding{uniforms_, 0, 16}}}});
  nearest_ = device_.create_sampler({.label = "zv_ui_nearest"});
  linear_ = device_.create_sampler({.label = "zv_ui_linear",
                                    .mag_filter = gfx::FilterMode::Linear,
                                    .min_filter = gfx::FilterMode::Linear});
  nearest_repeat_ = device_.create_sampler({.label = "zv_ui_nearest_repeat",
                                            .address_mode_u = gfx::AddressMode::Repeat,
                                            .address_mode_v = gfx::AddressMode::Repeat});
  linear_repeat_ = device_.create_sampler({.label = "zv_ui_linear_repeat",
                                           .address_mode_u = gfx::AddressMode::Repeat,
                                           .address_mode_v = gfx::AddressMode::Repeat,
                                           .mag_filter = gfx::FilterMode::Linear,
                                           .min_filter = gfx::FilterMode::Linear});
  gfx::Texture white = device_.create_texture(
      {.label = "zv_ui_white",
       .size = {1, 1, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
  const std::uint8_t texel[4] = {255, 255, 255, 255};
  queue_.write_texture({white, 0, {}}, {texel, 4}, {.bytes_per_row = 4}, {1, 1, 1});
  white_ = make_group(white.create_view(), ui::TextureFilter::Nearest);
}

gfx::BindGroup Renderer::make_group(const gfx::TextureView& view, ui::TextureFilter filter,
                                    ui::TextureWrap wrap) {
  const bool linear = filter == ui::TextureFilter::Linear;
  const gfx::Sampler& sampler = wrap == ui::TextureWrap::Repeat
                                    ? (linear ? linear_repeat_ : nearest_repeat_)
                                    : (linear ? linear_ : nearest_);
  return device_.create_bind_group({"zv_ui_texture", texture_layout_, {{0, view}, {1, sampler}}});
}

void Renderer::update_textures(const ui::TexturesDelta& delta) {
  for (const auto& [id, d] : delta.set) {
    if (!d.image) continue;
    const auto w = static_cast<std::uint32_t>(d.image->width());
    const auto h = static_cast<std::uint32_t>(d.image->height());
    if (w == 0 || h == 0) continue;
    Entry& e = textures_[id];
    std::uint32_t x = 0, y = 0;
    if (d.pos) {
      if (!e.texture) continue;  // a patch of a texture we never saw
      x = static_cast<std::uint32_t>((*d.pos)[0]);
      y = static_cast<std::uint32_t>((*d.pos)[1]);
    } else if (!e.texture || e.texture.size().width != w || e.texture.size().height != h) {
      e.texture = device_.create_texture(
          {.label = "zv_ui_texture",
           .size = {w, h, 1},
           .format = gfx::TextureFormat::Rgba8Unorm,
           .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
    }
    if (!d.pos) {
      // Minification and magnification share one sampler here; the toolkit sets them alike.
      e.group = make_group(e.texture.create_view(), d.options.magnification, d.options.wrap);
      e.clamped = d.options.wrap == ui::TextureWrap::ClampToEdge;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(d.image->pixels.data());
    queue_.write_texture({e.texture, 0, {x, y, 0}}, {bytes, d.image->pixels.size() * 4},
                         {.bytes_per_row = w * 4}, {w, h, 1});
  }
}

void Renderer::free_textures(const ui::TexturesDelta& delta) {
  for (const auto& id : delta.free) textures_.erase(id);
}

ui::TextureId Renderer::register_texture(const gfx::TextureView& view, ui::TextureFilter filter) {
  const ui::TextureId id = ui::TextureId::user(next_user_++);
  textures_[id] = Entry{{}, make_group(view, filter)};
  return id;
}

void Renderer::ensure_capacity(gfx::Buffer& buffer, std::uint64_t bytes, std::uint32_t usage,
                               const char* label) {
  if (buffer && buffer.size() >= bytes) return;
  std::uint64_t size = 4096;
  while (size < bytes) size *= 2;
  buffer = device_.create_buffer({label, size, usage | gfx::buffer_usage::CopyDst});
}

std::vector<std::pair<std::size_t, std::array<std::uint32_t, 4>>> Renderer::hidden_parts(
    const std::vector<ui::ClippedPrimitive>& primitives, float ppp,
    const std::function<bool(const ui::Rect&, std::uint32_t[4])>& scissor) const {
  std::vector<std::pair<std::size_t, PixelRect>> hidden;
  std::vector<PixelRect> callback_clips;
  std::vector<PixelRect> found;
  std::vector<ui::Vec2> fan;
  const auto font = textures_.find(ui::kFontTexture);
  const bool solid_white = font != textures_.end() && font->second.clamped;
  for (std::size_t index = 0; index < primitives.size() && solid_white; ++index) {
    const ui::ClippedPrimitive& p = primitives[index];
    std::uint32_t sc[4];
    if (!scissor(p.clip_rect, sc)) continue;
    if (const auto* c = std::get_if<ui::CallbackPrimitive>(&p.primitive)) {
      if (c->callback) callback_clips.push_back({sc[0], sc[1], sc[2], sc[3]});
      continue;
    }
    const auto& m = std::get<ui::Mesh>(p.primitive);
    if (callback_clips.empty() || m.texture_id != ui::kFontTexture) continue;
    // Only meshes drawn over a callback's clip can hide what it paints.
    const bool over = std::ranges::any_of(callback_clips, [&](const PixelRect& c) {
      return c[0] < sc[0] + sc[2] && sc[0] < c[0] + c[2] && c[1] < sc[1] + sc[3] &&
             sc[1] < c[1] + c[3];
    });
    if (!over) continue;
    found.clear();
    opaque_parts(m, ppp, {sc[0], sc[1], sc[2], sc[3]}, found, fan);
    for (const PixelRect& r : found) hidden.emplace_back(index, r);
  }
  return hidden;
}

Renderer::Prepared Renderer::prepare(const gfx::Texture& target,
                                     const std::vector<ui::ClippedPrimitive>& primitives,
                                     float pixels_per_point) {
  const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  const ui::Vec2 screen_px{static_cast<float>(target.size().width),
                           static_cast<float>(target.size().height)};
  Prepared out;
  CallbackTarget ct{device_, queue_, nullptr, format_, std::nullopt, target.s_.get()};
  const std::uint32_t tw = target.size().width, th = target.size().height;
  std::vector<std::pair<std::size_t, PixelRect>> hidden;
  if (std::ranges::any_of(primitives, [](const ui::ClippedPrimitive& p) {
        return std::holds_alternative<ui::CallbackPrimitive>(p.primitive);
      }))
    hidden = hidden_parts(primitives, ppp, [&](const ui::Rect& r, std::uint32_t sc[4]) {
      return pixels_within(r, ppp, tw, th, sc);
    });
  for (std::size_t i = 0; i < primitives.size(); ++i) {
    const ui::ClippedPrimitive& p = primitives[i];
    if (const auto* c = std::get_if<ui::CallbackPrimitive>(&p.primitive); c && c->callback) {
      ct.covers.reset();
      ct.repeats = false;
      ct.changes.reset();
      ct.hidden.clear();
      for (const auto& [at, r] : hidden)
        if (at > i) ct.hidden.push_back(r);
      std::unique_lock lock(resources_.lock);
      c->callback->prepare({c->rect, p.clip_rect, ppp, screen_px}, resources_, &ct);
      if (ct.covers && (*ct.covers)[2] > 0 && (*ct.covers)[3] > 0)
        out.covered.emplace_back(i, *ct.covers);
      if (ct.repeats)
        out.repeated.push_back(i);
      else if (ct.changes)
        out.changes.emplace_back(i, *ct.changes);
    }
  }
  return out;
}

void Renderer::render(const gfx::Texture& target,
                      const std::vector<ui::ClippedPrimitive>& primitives, float pixels_per_point,
                      std::optional<gfx::Color> clear, std::optional<ui::Rect> only,
                      const Prepared* prepared, std::optional<ui::Rect> others) {
  const std::uint32_t tw = target.size().width, th = target.size().height;
  const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;

  // Clip rectangles in points → whole pixels inside the target.
  const auto to_pixels = [&](const ui::Rect& r, std::uint32_t out[4]) {
    return pixels_within(r, ppp, tw, th, out);
  };
  // The pixels drawn: all of the target, or those `only` touches.
  std::uint32_t area[4] = {0, 0, tw, th};
  if (only && !to_pixels(*only, area)) return;
  // Cuts a pixel rectangle to `area`; false when nothing is left.
  const auto cut = [&](std::uint32_t r[4]) {
    const std::uint32_t x0 = std::max(r[0], area[0]), y0 = std::max(r[1], area[1]);
    const std::uint32_t x1 = std::min(r[0] + r[2], area[0] + area[2]),
                        y1 = std::min(r[1] + r[3], area[1] + area[3]);
    if (x1 <= x0 || y1 <= y0) return false;
    r[0] = x0, r[1] = y0, r[2] = x1 - x0, r[3] = y1 - y0;
    return true;
  };

  const float screen[4] = {static_cast<float>(tw) / ppp, static_cast<float>(th) / ppp, 0, 0};
  queue_.write_buffer(uniforms_, 0, {reinterpret_cast<const std::uint8_t*>(screen), sizeof screen});

  // Part of the target is cleared by a quad over all of it, cut to that part and written
  // without blending; its colour is the clear value as 8-bit channels, which is what clearing an
  // 8-bit target stores.
  const bool clear_part = only && clear;
  ui::Mesh clear_quad;
  if (clear_part) {
    const auto channel = [](double v) {
      return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    const ui::Color32 c = ui::Color32::from_rgba_premultiplied(
        channel(clear->r), channel(clear->g), channel(clear->b), channel(clear->a));
    clear_quad.vertices = {{{0, 0}, {0, 0}, c},
                           {{screen[0], 0}, {0, 0}, c},
                           {{screen[0], screen[1]}, {0, 0}, c},
                           {{0, screen[1]}, {0, 0}, c}};
    clear_quad.indices = {0, 1, 2, 0, 2, 3};
  }

  // One vertex and one index buffer for the whole frame.
  std::uint64_t nv = clear_quad.vertices.size(), ni = clear_quad.indices.size();
  for (const auto& p : primitives) {
    if (const auto* m = std::get_if<ui::Mesh>(&p.primitive))
      nv += m->vertices.size(), ni += m->indices.size();
  }
  ensure_capacity(vertices_, nv * sizeof(ui::Vertex), gfx::buffer_usage::Vertex, "zv_ui_vertices");
  ensure_capacity(indices_, ni * 4, gfx::buffer_usage::Index, "zv_ui_indices");
  std::uint64_t vo = 0, io = 0;
  // Gathered first and written in one go each.
  staged_vertices_.clear();
  staged_indices_.clear();
  staged_vertices_.reserve(nv);
  staged_indices_.reserve(ni);
  const auto put = [&](const ui::Mesh& m) {
    staged_vertices_.insert(staged_vertices_.end(), m.vertices.begin(), m.vertices.end());
    staged_indices_.insert(staged_indices_.end(), m.indices.begin(), m.indices.end());
    vo += m.vertices.size();
    io += m.indices.size();
  };
  for (const auto& p : primitives) {
    if (const auto* m = std::get_if<ui::Mesh>(&p.primitive)) put(*m);
  }
  const std::uint64_t clear_vertex = vo, clear_index = io;
  if (clear_part) put(clear_quad);
  queue_.write_buffer(vertices_, 0,
                      {reinterpret_cast<const std::uint8_t*>(staged_vertices_.data()),
                       staged_vertices_.size() * sizeof(ui::Vertex)});
  queue_.write_buffer(
      indices_, 0,
      {reinterpret_cast<const std::uint8_t*>(staged_indices_.data()), staged_indices_.size() * 4});

  CallbackTarget ct{device_, queue_, nullptr, format_, std::nullopt, target.s_.get()};
  const ui::Vec2 screen_px{static_cast<float>(tw), static_cast<float>(th)};
  // The pixels each callback covers, by its place among the primitives.
  const Prepared asked = prepared ? Prepared{} : prepare(target, primitives, pixels_per_point);
  const auto& covered = (prepared ? *prepared : asked).covered;
  // The parts of a scissor rectangle left to draw: those outside what the callbacks from place
  // `from` on cover (at most four rectangles around each).
  std::vector<PixelRect> parts, rest;
  const auto uncovered = [&](std::size_t from, const std::uint32_t sc[4]) {
    parts.assign(1, {sc[0], sc[1], sc[2], sc[3]});
    for (const auto& [at, c] : covered) {
      if (at >= from) subtract(parts, c, rest);
    }
  };
  // The pixels that meshes after the first visible callback paint over with colours of their
  // own, by the meshes' places among the primitives.
  const std::vector<std::pair<std::size_t, PixelRect>> hidden = hidden_parts(
      primitives, ppp,
      [&](const ui::Rect& r, std::uint32_t sc[4]) { return to_pixels(r, sc) && cut(sc); });
  // Whether pixel rectangle `r` converted to points comes back as the same pixels when a
  // callback widens its clip to whole pixels.
  const auto exact_in_points = [&](const PixelRect& r) {
    const auto same = [&](std::uint32_t v) {
      const float back = (float(v) / ppp) * ppp;
      return std::floor(back) == float(v) && std::ceil(back) == float(v);
    };
    return same(r[0]) && same(r[1]) && same(r[0] + r[2]) && same(r[1] + r[3]);
  };

  // The pixels drawn again: all of `area`, or, when only the changes the callbacks named and
  // `others` differ from what the target holds, those changes less what the meshes after each
  // callback give colours of their own (which the target holds already), and `others`. They are
  // kept apart from each other, so that nothing is blended twice.
  std::vector<PixelRect> areas{{area[0], area[1], area[2], area[3]}};
  const auto intersect = [](const PixelRect& a, const std::uint32_t b[4], PixelRect& out) {
    const std::uint32_t x0 = std::max(a[0], b[0]), y0 = std::max(a[1], b[1]);
    const std::uint32_t x1 = std::min(a[0] + a[2], b[0] + b[2]),
                        y1 = std::min(a[1] + a[3], b[1] + b[3]);
    if (x1 <= x0 || y1 <= y0) return false;
    out = {x0, y0, x1 - x0, y1 - y0};
    return true;
  };
  // The parts of the callback at `index` with scissor `sc` that it is asked to paint: those of
  // `areas` that no mesh after it hides.
  const auto callback_parts = [&](std::size_t index, const std::uint32_t sc[4]) {
    parts.clear();
    PixelRect r;
    for (const PixelRect& a : areas)
      if (intersect(a, sc, r)) parts.push_back(r);
    for (const auto& [at, h] : hidden) {
      if (at > index) subtract(parts, h, rest);
    }
  };
  // Whether the callback is asked to paint its parts one at a time, or its whole scissor at once.
  const auto painted_whole = [&](const std::uint32_t sc[4]) {
    return parts.size() == 1 && parts[0] == PixelRect{sc[0], sc[1], sc[2], sc[3]};
  };
  if (only && prepared && others) {
    constexpr std::size_t kMaxAreas = 64;
    std::vector<PixelRect> fine, pieces;
    PixelRect o{};
    const bool with_others = to_pixels(*others, o.data()) && cut(o.data());
    for (const auto& [at, changed] : prepared->changes) {
      std::uint32_t sc[4];
      PixelRect r;
      if (at >= primitives.size() || !to_pixels(primitives[at].clip_rect, sc) || !cut(sc) ||
          !intersect(changed, sc, r))
        continue;
      pieces.assign(1, r);
      for (const auto& [h_at, h] : hidden) {
        if (h_at > at) subtract(pieces, h, rest);
      }
      if (with_others) subtract(pieces, o, rest);
      for (const PixelRect& f : fine) subtract(pieces, f, rest);
      fine.insert(fine.end(), pieces.begin(), pieces.end());
    }
    if (with_others) fine.push_back(o);
    bool fits = fine.size() <= kMaxAreas && std::ranges::all_of(fine, exact_in_points);
    if (fits) {
      // Every callback must then be painted only over its parts: one given its whole scissor
      // would paint over what the meshes after it hide, which is not drawn again.
      std::swap(areas, fine);
      for (std::size_t index = 0; fits && index < primitives.size(); ++index) {
        const ui::ClippedPrimitive& p = primitives[index];
        const auto* c = std::get_if<ui::CallbackPrimitive>(&p.primitive);
        std::uint32_t sc[4];
        if (!c || !c->callback || !to_pixels(p.clip_rect, sc) || !cut(sc)) continue;
        callback_parts(index, sc);
        fits = parts.empty() || std::ranges::all_of(parts, exact_in_points);
      }
      if (!fits) areas.assign(1, {area[0], area[1], area[2], area[3]});
    }
  }
  // `uncovered` over each of `areas`.
  std::vector<PixelRect> found_parts;
  const auto uncovered_in_areas = [&](std::size_t from, const std::uint32_t sc[4]) {
    found_parts.clear();
    PixelRect r;
    for (const PixelRect& a : areas) {
      if (!intersect(a, sc, r)) continue;
      uncovered(from, r.data());
      found_parts.insert(found_parts.end(), parts.begin(), parts.end());
    }
    parts.swap(found_parts);
  };

  auto enc = device_.create_command_encoder("zv_ui");
  gfx::RenderPass pass = enc.begin_render_pass(
      {"zv_ui",
       {{target.create_view(), clear && !only ? gfx::LoadOp::Clear : gfx::LoadOp::Load,
         gfx::StoreOp::Store, clear.value_or(gfx::Color{})}}});
  ct.pass = &pass;
  // The clear colour is written only where no callback covers the pixels with its own.
  if (clear_part) {
    uncovered_in_areas(0, area);
    join_parts(parts);
  }
  // What the pass holds bound for the meshes, set again only when it changes: none after a
  // callback, which binds what it likes.
  struct Bound {
    bool buffers = false;  // the screen group and the vertex and index buffers
    const gfx::RenderPipeline* pipeline = nullptr;
    const void* texture = nullptr;
    bool part_indices = false;
  } bound;
  if (clear_part && !parts.empty()) {
    bound = Bound{true, &replace_, white_.s_.get(), false};
    pass.set_pipeline(replace_);
    pass.set_bind_group(0, screen_group_);
    pass.set_bind_group(1, white_);
    pass.set_vertex_buffer(0, vertices_);
    pass.set_index_buffer(indices_, gfx::IndexFormat::Uint32);
    for (const auto& r : parts) {
      pass.set_scissor_rect(r[0], r[1], r[2], r[3]);
      pass.draw_indexed(static_cast<std::uint32_t>(clear_quad.indices.size()), 1,
                        static_cast<std::uint32_t>(clear_index),
                        static_cast<std::int32_t>(clear_vertex));
    }
  }
  // The indices drawn over single parts, written into `part_indices_` before the pass runs; at
  // most as many as the frame's meshes hold (beyond, a part is drawn with all of its mesh).
  ensure_capacity(part_indices_, std::max<std::uint64_t>(ni, 1) * 4, gfx::buffer_usage::Index,
                  "zv_ui_part_indices");
  const std::size_t part_capacity = part_indices_.size() / 4;
  std::vector<std::uint32_t> part_indices;
  std::vector<PixelBox> reaches;
  vo = io = 0;
  for (std::size_t index = 0; index < primitives.size(); ++index) {
    const ui::ClippedPrimitive& p = primitives[index];
    std::uint32_t sc[4];
    const bool visible = to_pixels(p.clip_rect, sc) && cut(sc);
    if (const auto* m = std::get_if<ui::Mesh>(&p.primitive)) {
      const auto first_vertex = vo, first_index = io;
      vo += m->vertices.size();
      io += m->indices.size();
      auto it = textures_.find(m->texture_id);
      if (!visible || m->indices.empty() || it == textures_.end()) continue;
      // Its triangles draw nothing outside their vertices' bounds: the parts are cut to them, so
      // that a mesh is not drawn again and again over parts it does not reach.
      ui::Rect bounds = ui::Rect::nothing();
      for (const ui::Vertex& v : m->vertices) bounds = bounds.union_with({v.pos, v.pos});
      std::uint32_t reach[4];
      PixelRect drawn;
      if (!to_pixels(bounds, reach) || !intersect({sc[0], sc[1], sc[2], sc[3]}, reach, drawn))
        continue;
      uncovered_in_areas(index + 1, drawn.data());
      if (parts.empty()) continue;
      join_parts(parts);
      // A mesh drawn over parts smaller than what it reaches is drawn over each with only the
      // triangles that reach it, in their order: the others give the part no pixel.
      const bool in_parts = m->indices.size() >= kMinPartIndices &&
                            (parts.size() > 1 || std::uint64_t{parts[0][2]} * parts[0][3] <
                                                     std::uint64_t{drawn[2]} * drawn[3]);
      if (in_parts) triangle_reach(*m, ppp, reaches);
      if (!bound.buffers) {
        bound.buffers = true;
        pass.set_bind_group(0, screen_group_);
        pass.set_vertex_buffer(0, vertices_);
        pass.set_index_buffer(indices_, gfx::IndexFormat::Uint32);
      }
      if (bound.pipeline != &pipeline_) {
        pass.set_pipeline(pipeline_);
        bound.pipeline = &pipeline_;
      }
      if (bound.texture != it->second.group.s_.get()) {
        pass.set_bind_group(1, it->second.group);
        bound.texture = it->second.group.s_.get();
      }
      for (const auto& r : parts) {
        std::uint64_t first = first_index, count = m->indices.size();
        bool own = false;
        if (in_parts) {
          const std::size_t start = part_indices.size();
          for (std::size_t t = 0; t < reaches.size(); ++t) {
            if (!meets(reaches[t], r)) continue;
            part_indices.insert(part_indices.end(), m->indices.begin() + std::ptrdiff_t(3 * t),
                                m->indices.begin() + std::ptrdiff_t(3 * t + 3));
          }
          const std::size_t n = part_indices.size() - start;
          if (n == 0) continue;
          if (n < count && part_indices.size() <= part_capacity) {
            first = start, count = n, own = true;
          } else {
            part_indices.resize(start);
          }
        }
        if (own != bound.part_indices) {
          pass.set_index_buffer(own ? part_indices_ : indices_, gfx::IndexFormat::Uint32);
          bound.part_indices = own;
        }
        pass.set_scissor_rect(r[0], r[1], r[2], r[3]);
        pass.draw_indexed(static_cast<std::uint32_t>(count), 1, static_cast<std::uint32_t>(first),
                          static_cast<std::int32_t>(first_vertex));
      }
    } else if (const auto& c = std::get<ui::CallbackPrimitive>(p.primitive);
               visible && c.callback) {
      std::uint32_t vp[4];
      if (!to_pixels(c.rect, vp)) continue;
      pass.set_viewport(static_cast<float>(vp[0]), static_cast<float>(vp[1]),
                        static_cast<float>(vp[2]), static_cast<float>(vp[3]));
      // What of its clip the meshes after it leave to be seen.
      callback_parts(index, sc);
      const bool whole = painted_whole(sc);
      const bool split = !whole && std::ranges::all_of(parts, exact_in_points);
      const ui::Rect clip = only ? p.clip_rect.intersect(*only) : p.clip_rect;
      std::shared_lock lock(resources_.lock);
      bound = Bound{};
      if (!split) {
        pass.set_scissor_rect(sc[0], sc[1], sc[2], sc[3]);
        c.callback->paint({c.rect, clip, ppp, screen_px}, resources_, &ct);
      } else {
        for (const PixelRect& r : parts) {
          pass.set_viewport(static_cast<float>(vp[0]), static_cast<float>(vp[1]),
                            static_cast<float>(vp[2]), static_cast<float>(vp[3]));
          pass.set_scissor_rect(r[0], r[1], r[2], r[3]);
          const ui::Rect part =
              ui::Rect::from_min_max({float(r[0]) / ppp, float(r[1]) / ppp},
                                     {float(r[0] + r[2]) / ppp, float(r[1] + r[3]) / ppp});
          c.callback->paint({c.rect, part.intersect(clip), ppp, screen_px}, resources_, &ct);
        }
      }
      pass.set_viewport(0, 0, static_cast<float>(tw), static_cast<float>(th));
    }
  }
  pass.end();
  if (!part_indices.empty())
    queue_.write_buffer(
        part_indices_, 0,
        {reinterpret_cast<const std::uint8_t*>(part_indices.data()), part_indices.size() * 4});
  queue_.submit({enc.finish()});
}

namespace {

// Where mesh `b` may paint otherwise than mesh `a` when both draw the same triangles (the same
// indices) under the same clip over the same unchanged texture, and only some vertices moved or
// took other colours or texture coordinates: the triangles that use such a vertex, where they
// were and where they are, within the clip. None when the meshes differ otherwise. The other
// triangles give the same pixels in the same order.
std::optional<ui::Rect> changed_triangles(const ui::ClippedPrimitive& a,
                                          const ui::ClippedPrimitive& b,
                                          std::span<const ui::TextureId> changed_textures) {
  const auto* x = std::get_if<ui::Mesh>(&a.primitive);
  const auto* y = std::get_if<ui::Mesh>(&b.primitive);
  if (!x || !y || a.clip_rect != b.clip_rect || x->texture_id != y->texture_id ||
      x->texture_id.kind != ui::TextureId::Kind::Managed ||
      std::ranges::find(changed_textures, x->texture_id) != changed_textures.end() ||
      x->vertices.size() != y->vertices.size() || x->indices != y->indices ||
      x->indices.size() % 3 != 0)
    return std::nullopt;
  const std::size_t n = x->vertices.size();
  if (std::ranges::any_of(x->indices, [n](std::uint32_t i) { return i >= n; })) return std::nullopt;
  ui::Rect area = ui::Rect::nothing();
  for (std::size_t t = 0; t < x->indices.size(); t += 3) {
    const std::uint32_t v[3] = {x->indices[t], x->indices[t + 1], x->indices[t + 2]};
    if (x->vertices[v[0]] == y->vertices[v[0]] && x->vertices[v[1]] == y->vertices[v[1]] &&
        x->vertices[v[2]] == y->vertices[v[2]])
      continue;
    for (const std::uint32_t k : v) {
      area = area.union_with({x->vertices[k].pos, x->vertices[k].pos});
      area = area.union_with({y->vertices[k].pos, y->vertices[k].pos});
    }
  }
  return area.intersect(b.clip_rect);
}

}  // namespace

namespace {

// What changed from `a` to `b` (see `changed_area`), and (`others`) what changed but the
// callbacks that change only in part: those at `changes` taken as repeating what they drew. One
// comparison of the primitives gives both.
struct ChangedAreas {
  std::optional<ui::Rect> all, others;
};

ChangedAreas changed_areas(
    const std::vector<ui::ClippedPrimitive>& a, const std::vector<ui::ClippedPrimitive>& b,
    std::span<const ui::TextureId> changed_textures, std::span<const std::size_t> repeated,
    std::span<const std::pair<std::size_t, std::array<std::uint32_t, 4>>> changes,
    float pixels_per_point) {
  const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  if (a.size() != b.size()) return {};
  const auto cover = [](const ui::ClippedPrimitive& p) {
    const auto* m = std::get_if<ui::Mesh>(&p.primitive);
    if (!m) return p.clip_rect;
    ui::Rect r = ui::Rect::nothing();
    for (const ui::Vertex& v : m->vertices) r = r.union_with({v.pos, v.pos});
    return r.intersect(p.clip_rect);
  };
  ui::Rect area = ui::Rect::nothing(), others = ui::Rect::nothing();
  const auto add = [&](const ui::Rect& r, bool to_others) {
    if (!r.is_positive()) return;
    area = area.union_with(r);
    if (to_others) others = others.union_with(r);
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto* x = std::get_if<ui::Mesh>(&a[i].primitive);
    const auto* y = std::get_if<ui::Mesh>(&b[i].primitive);
    // A registered texture's texels change without a texture delta: what samples it may differ.
    const bool same = x && y && a[i].clip_rect == b[i].clip_rect &&
                      x->texture_id == y->texture_id &&
                      x->texture_id.kind == ui::TextureId::Kind::Managed &&
                      std::find(changed_textures.begin(), changed_textures.end(), x->texture_id) ==
                          changed_textures.end() &&
                      x->indices == y->indices && x->vertices == y->vertices;
    if (same) continue;
    if (const auto part = changed_triangles(a[i], b[i], changed_textures)) {
      add(*part, true);
      continue;
    }
    const auto* cx = std::get_if<ui::CallbackPrimitive>(&a[i].primitive);
    const auto* cy = std::get_if<ui::CallbackPrimitive>(&b[i].primitive);
    const bool kept_callback = cx && cy && a[i].clip_rect == b[i].clip_rect && cx->rect == cy->rect;
    if (kept_callback && std::ranges::binary_search(repeated, i)) continue;
    const auto part =
        std::ranges::lower_bound(changes, i, {}, [](const auto& c) { return c.first; });
    if (kept_callback && part != changes.end() && part->first == i) {
      // Only those pixels, in points, within the clip.
      const auto& [x, y, w, h] = part->second;
      add(ui::Rect::from_min_max({float(x) / ppp, float(y) / ppp},
                                 {float(x + w) / ppp, float(y + h) / ppp})
              .intersect(b[i].clip_rect),
          false);
      continue;
    }
    add(cover(a[i]), true);
    add(cover(b[i]), true);
  }
  return {area, others};
}

}  // namespace

std::optional<ui::Rect> changed_area(
    const std::vector<ui::ClippedPrimitive>& a, const std::vector<ui::ClippedPrimitive>& b,
    std::span<const ui::TextureId> changed_textures, std::span<const std::size_t> repeated,
    std::span<const std::pair<std::size_t, std::array<std::uint32_t, 4>>> changes,
    float pixels_per_point) {
  return changed_areas(a, b, changed_textures, repeated, changes, pixels_per_point).all;
}

namespace {
bool same_color(const gfx::Color& a, const gfx::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
}  // namespace

void KeptFrame::draw(Renderer& renderer, const gfx::Texture& target, const ui::FullOutput& output,
                     const std::vector<ui::ClippedPrimitive>& primitives, gfx::Color clear) {
  area_.reset();
  std::optional<ui::Rect> others;
  // The callbacks say first whether they would draw what they drew before.
  const Renderer::Prepared prepared = renderer.prepare(target, primitives, output.pixels_per_point);
  if (shown_ && shown_->target.s_ == target.s_ && output.viewports.empty() &&
      output.pixels_per_point == shown_->pixels_per_point && same_color(clear, shown_->clear)) {
    // A texture set or freed this frame (the navigator's thumbnail, new glyphs in the font's
    // atlas) changes what the meshes over it show, and nothing else.
    std::vector<ui::TextureId> changed;
    changed.reserve(output.textures_delta.set.size() + output.textures_delta.free.size());
    for (const auto& [id, delta] : output.textures_delta.set) changed.push_back(id);
    changed.insert(changed.end(), output.textures_delta.free.begin(),
                   output.textures_delta.free.end());
    // Also what changed but the callbacks that change only in part: where those are hidden
    // under meshes that stay as they were, the target keeps what it holds.
    const ChangedAreas areas =
        changed_areas(shown_->primitives, primitives, changed, prepared.repeated, prepared.changes,
                      output.pixels_per_point);
    area_ = areas.all;
    others = areas.others;
  }
  renderer.render(target, primitives, output.pixels_per_point, clear, area_, &prepared, others);
  if (output.viewports.empty()) {
    // Copied into what the last frame left, whose vectors this frame's mostly fit in.
    if (!shown_) shown_ = Shown{};
    shown_->shapes = output.shapes;
    shown_->primitives = primitives;
    shown_->pixels_per_point = output.pixels_per_point;
    shown_->clear = clear;
    shown_->target = target;
  } else {
    shown_.reset();
  }
}

void KeptFrame::skipped(const ui::FullOutput& output) {
  // The same shapes would now sample other texels.
  if (!output.textures_delta.empty()) shown_.reset();
}

bool KeptFrame::shows(const ui::FullOutput& output, gfx::Color clear) const {
  return shown_ && output.textures_delta.empty() && output.viewports.empty() &&
         output.pixels_per_point == shown_->pixels_per_point && same_color(clear, shown_->clear) &&
         ui::paint_the_same(output.shapes, shown_->shapes);
}

corvanthel_base::Expected<ui::ColorImage, SdlError> read_pixels(gfx::Device& device,
                                                                const gfx::Texture& texture) {
  if (!texture || texture.format() != gfx::TextureFormat::Rgba8Unorm) {
    return std::unexpected(
        SdlError{SdlErrorCode::Readback, "only rgba8unorm textures are read back"});
  }
  const std::uint32_t w = texture.size().width, h = texture.size().height;
  const std::uint32_t row = (w * 4 + 255) / 256 * 256;
  auto buffer = device.create_buffer({"zv_readback", std::uint64_t{row} * h,
                                      gfx::buffer_usage::CopyDst | gfx::buffer_usage::MapRead});
  auto enc = device.create_command_encoder("zv_readback");
  enc.copy_texture_to_buffer({texture, 0, {}}, {buffer, {.bytes_per_row = row}}, {w, h, 1});
  device.queue().submit({enc.finish()});
  auto bytes = buffer.read(0, buffer.size());
  if (!bytes)
    return std::unexpected(SdlError{SdlErrorCode::Readback, gfx::to_string(bytes.error())});
  ui::ColorImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::memcpy(img.pixels.data() + std::size_t{y} * w, bytes->data() + std::size_t{y} * row,
                std::size_t{w} * 4);
  }
  return img;
}

WindowPainter::WindowPainter(std::shared_ptr<Window> window, gfx::Device device)
    : window_(std::move(window)), surface_(device, window_), renderer_(device) {}

void WindowPainter::paint(ui::Context& ctx, const ui::FullOutput& output, EventLoop* loop,
                          gfx::Color clear) {
  if (!window_->make_current()) return;
  ctx.tessellate_into(output.shapes, output.pixels_per_point, primitives_);
  renderer_.update_textures(output.textures_delta);
  last_ = surface_.current_texture();
  kept_.draw(renderer_, last_, output, primitives_, clear);
  paint_viewports(ctx, output, loop, clear);
  if (!window_->make_current()) return;
  renderer_.free_textures(output.textures_delta);
  const bool screenshot = std::ranges::any_of(output.viewport_commands, [](const auto& c) {
    return c.kind == ui::ViewportCommand::Kind::Screenshot;
  });
  if (screenshot && loop) {
    if (auto img = read_pixels(renderer_.device(), last_)) {
      loop->push(*window_,
                 ui::event::Screenshot{std::make_shared<const ui::ColorImage>(std::move(*img))});
    }
  }
  surface_.present();
}

void WindowPainter::skip(const ui::FullOutput& output) {
  if (!window_->make_current()) return;
  // A texture freed by this frame is used by no later one, so the frees follow at once.
  renderer_.update_textures(output.textures_delta);
  renderer_.free_textures(output.textures_delta);
  kept_.skipped(output);
}

bool WindowPainter::shows(const ui::FullOutput& output, gfx::Color clear) const {
  return kept_.shows(output, clear);
}

void WindowPainter::paint_viewports(ui::Context& ctx, const ui::FullOutput& output, EventLoop* loop,
                                    gfx::Color clear) {
  for (const ui::ViewportOutput& v : output.viewports) {
    auto it = extras_.find(v.id);
    if (it == extras_.end()) {
      WindowOptions options;
      options.title = v.builder.title;
      options.width = std::max(1, static_cast<int>(std::lround(v.builder.inner_size.x)));
      options.height = std::max(1, static_cast<int>(std::lround(v.builder.inner_size.y)));
      auto window = Window::open(options, window_);
      if (!window) continue;  // no window this frame; the contents were built all the same
      gfx::Surface surface(renderer_.device(), *window);
      it = extras_.emplace(v.id, Extra{*window, std::move(surface), v.builder.title, {}, {}}).first;
    }
    Extra& e = it->second;
    if (e.title != v.builder.title) {
      e.window->set_title(v.builder.title);
      e.title = v.builder.title;
    }
    if (!e.window->make_current()) continue;
    ctx.tessellate_into(v.shapes, v.pixels_per_point, e.primitives);
    e.last = e.surface.current_texture();
    renderer_.render(e.last, e.primitives, v.pixels_per_point, clear);
    e.surface.present();
  }
  std::erase_if(extras_, [&](const auto& kv) {
    bool shown = std::ranges::any_of(output.viewports,
                                     [&](const ui::ViewportOutput& v) { return v.id == kv.first; });
    if (!shown && loop) loop->forget(*kv.second.window);
    return !shown;
  });
}

std::vector<std::pair<ui::ViewportId, std::shared_ptr<Window>>> WindowPainter::viewport_windows()
    const {
  std::vector<std::pair<ui::ViewportId, std::shared_ptr<Window>>> out;
  for (const auto& [id, e] : extras_) out.emplace_back(id, e.window);
  return out;
}

gfx::Texture WindowPainter::viewport_frame(ui::ViewportId id) const {
  auto it = extras_.find(id);
  return it == extras_.end() ? gfx::Texture{} : it->second.last;
}

}  // namespace corvanthel_uikit_sdl
