// What the widget tests share: a null backend with the interface fonts and the default theme,
// a root region for a frame, the texts a frame drew, and whether two frames' meshes agree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace widget_fixture {

namespace ui = corvanthel_uikit;

struct Backend : ui::NullBackend {
  explicit Backend(corvanthel_ui::ThemeKind kind = corvanthel_ui::ThemeKind::Ondrel) {
    corvanthel_ui::theme::set_fonts(ctx(), 1.0f);
    corvanthel_ui::theme::apply(ctx(), kind);
  }
};

// A frame that runs `f` in a root region over `region`.
template <class F>
ui::NullBackend::UiFn in_region(ui::Rect region, F f) {
  return [region, f](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), region, ctx.screen_rect());
    f(root);
  };
}

// The meshes as they are drawn: a mesh that follows another under the same clip rectangle and
// texture draws on from it, as one mesh would (a kept region's meshes are their own, wherever
// they come in the frame).
inline std::vector<ui::ClippedPrimitive> as_drawn(const std::vector<ui::ClippedPrimitive>& in) {
  std::vector<ui::ClippedPrimitive> out;
  for (const ui::ClippedPrimitive& p : in) {
    const auto* m = std::get_if<ui::Mesh>(&p.primitive);
    auto* last = out.empty() ? nullptr : std::get_if<ui::Mesh>(&out.back().primitive);
    if (m && last && out.back().clip_rect == p.clip_rect && last->texture_id == m->texture_id) {
      const auto base = static_cast<std::uint32_t>(last->vertices.size());
      last->vertices.insert(last->vertices.end(), m->vertices.begin(), m->vertices.end());
      for (std::uint32_t i : m->indices) last->indices.push_back(base + i);
      continue;
    }
    out.push_back(p);
  }
  return out;
}

// Whether two windows' meshes draw the same: the same clips, textures, vertices and indices.
inline bool same_primitives(const std::vector<ui::ClippedPrimitive>& drawn_a,
                            const std::vector<ui::ClippedPrimitive>& drawn_b) {
  return std::ranges::equal(as_drawn(drawn_a), as_drawn(drawn_b),
                            [](const ui::ClippedPrimitive& x, const ui::ClippedPrimitive& y) {
                              const auto* mx = std::get_if<ui::Mesh>(&x.primitive);
                              const auto* my = std::get_if<ui::Mesh>(&y.primitive);
                              return x.clip_rect == y.clip_rect && mx && my &&
                                     mx->texture_id == my->texture_id &&
                                     mx->indices == my->indices && mx->vertices == my->vertices;
                            });
}

// Whether two windows' last frames agree: the same meshes and the same access nodes.
inline bool same_last_frame(ui::NullBackend& a, ui::NullBackend& b) {
  return same_primitives(a.last_primitives(), b.last_primitives()) &&
         a.last_output().platform_output.access_nodes ==
             b.last_output().platform_output.access_nodes;
}

// Texts drawn in a frame with their positions, in drawing order.
inline std::vector<std::pair<std::string, ui::Vec2>> texts(const ui::FullOutput& out) {
  std::vector<std::pair<std::string, ui::Vec2>> found;
  std::function<void(const ui::Shape&)> walk = [&](const ui::Shape& s) {
    if (const auto* list = std::get_if<std::vector<ui::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* t = std::get_if<ui::shape::TextShape>(&s.v)) {
      found.emplace_back(t->galley->text, t->pos);
    }
  };
  for (const auto& c : out.shapes) walk(c.shape);
  return found;
}

// The bounds of the textured meshes a frame drew (icons and images, not text), in drawing
// order.
inline std::vector<ui::Rect> image_rects(const ui::FullOutput& out) {
  std::vector<ui::Rect> found;
  for (const auto& c : out.shapes)
    if (const auto* m = std::get_if<ui::shape::MeshShape>(&c.shape.v);
        m && m->mesh->texture_id != ui::kFontTexture && !m->mesh->vertices.empty()) {
      ui::Rect r{m->mesh->vertices.front().pos, m->mesh->vertices.front().pos};
      for (const auto& v : m->mesh->vertices) r = r.union_with({v.pos, v.pos});
      found.push_back(r);
    }
  return found;
}

}  // namespace widget_fixture
