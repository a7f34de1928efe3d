// Whether two frames' shapes paint the same: an unchanged interface drawn again compares equal,
// and any change of what reaches the pixels compares different.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit {
namespace {

constexpr Color32 kBlue = Color32::from_rgb(0, 0, 255);
const Rect kClip = Rect::from_min_size({}, {100, 100});

// A window with text, a button, a check box and a painted mesh, drawn the same way each frame.
void panel_contents(Context& ctx, bool checked) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    ui.label("Layers");
    (void)ui.button("New Layer");
    bool on = checked;
    (void)ui.checkbox(on, "Lock");
    auto mesh = std::make_shared<Mesh>();
    mesh->add_rect_with_uv(Rect::from_min_size({10, 10}, {20, 20}),
                           Rect::from_min_max({0, 0}, {1, 1}), kBlue);
    ui.painter().mesh(std::move(mesh));  // a new mesh object every frame
  });
}

TEST(PaintTheSame, AnUnchangedInterfaceDrawnAgainPaintsTheSame) {
  NullBackend b({400.0f, 300.0f});
  b.frame([](Context& c) { panel_contents(c, false); });  // fonts and galleys settle
  const FullOutput first = b.frame([](Context& c) { panel_contents(c, false); });
  const FullOutput again = b.frame([](Context& c) { panel_contents(c, false); });
  ASSERT_FALSE(first.shapes.empty());
  EXPECT_TRUE(paint_the_same(first.shapes, again.shapes));
  const FullOutput checked = b.frame([](Context& c) { panel_contents(c, true); });
  EXPECT_FALSE(paint_the_same(first.shapes, checked.shapes));
}

ClippedShape clipped(ShapeVariant v, Rect clip = kClip) { return {clip, Shape{std::move(v)}}; }

shape::RectShape a_rect() { return {Rect::from_min_size({1, 2}, {30, 40}), {}, kBlue, {}, 0.0f}; }

std::shared_ptr<const Mesh> a_mesh(Color32 color) {
  auto m = std::make_shared<Mesh>();
  m->add_rect_with_uv(Rect::from_min_size({0, 0}, {5, 5}), Rect::from_min_max({0, 0}, {1, 1}),
                      color);
  return m;
}

struct NullCallback final : PaintCallback {
  void paint(const PaintCallbackInfo&, const CallbackResources&, void*) override {}
};

TEST(PaintTheSame, EveryChangeThatReachesThePixelsCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto galley = std::make_shared<const Galley>();
  const auto callback = std::make_shared<NullCallback>();
  struct Case {
    std::string what;
    std::vector<ClippedShape> a, b;
    bool same;
  };
  shape::RectShape moved = a_rect();
  moved.rect = moved.rect.translate({1, 0});
  shape::RectShape rounded = a_rect();
  rounded.rounding = Rounding::same(2);
  shape::RectShape blurred = a_rect();
  blurred.blur_width = 1;
  shape::RectShape stroked = a_rect();
  stroked.stroke = {1, kBlue};
  const shape::PathShape path{{{0, 0}, {5, 0}, {5, 5}}, true, kBlue, {}};
  shape::PathShape open_path = path;
  open_path.closed = false;
  const shape::TextShape text{{3, 4}, galley, std::nullopt, {}};
  shape::TextShape recoloured = text;
  recoloured.override_color = kBlue;
  shape::TextShape other_galley = text;
  other_galley.galley = std::make_shared<const Galley>();
  shape::RectShape at_nan = a_rect();
  at_nan.rect.min.x = nan;
  const Case cases[] = {
      {"equal rectangles", {clipped(a_rect())}, {clipped(a_rect())}, true},
      {"a moved rectangle", {clipped(a_rect())}, {clipped(moved)}, false},
      {"rounding", {clipped(a_rect())}, {clipped(rounded)}, false},
      {"a soft edge", {clipped(a_rect())}, {clipped(blurred)}, false},
      {"a stroke", {clipped(a_rect())}, {clipped(stroked)}, false},
      {"another clip",
       {clipped(a_rect())},
       {clipped(a_rect(), Rect::from_min_size({}, {50, 50}))},
       false},
      {"one shape more", {clipped(a_rect())}, {clipped(a_rect()), clipped(a_rect())}, false},
      {"another order",
       {clipped(a_rect()), clipped(path)},
       {clipped(path), clipped(a_rect())},
       false},
      {"another kind", {clipped(a_rect())}, {clipped(path)}, false},
      {"equal paths", {clipped(path)}, {clipped(path)}, true},
      {"an open path", {clipped(path)}, {clipped(open_path)}, false},
      {"the same galley", {clipped(text)}, {clipped(text)}, true},
      {"another colour of text", {clipped(text)}, {clipped(recoloured)}, false},
      {"another galley", {clipped(text)}, {clipped(other_galley)}, false},
      {"equal meshes in two objects",
       {clipped(shape::MeshShape{a_mesh(kBlue)})},
       {clipped(shape::MeshShape{a_mesh(kBlue)})},
       true},
      {"meshes of two colours",
       {clipped(shape::MeshShape{a_mesh(kBlue)})},
       {clipped(shape::MeshShape{a_mesh(Color32::white())})},
       false},
      {"a paint callback, even the same one",
       {clipped(shape::CallbackShape{kClip, callback})},
       {clipped(shape::CallbackShape{kClip, callback})},
       false},
      {"equal groups",
       {clipped(std::vector<Shape>{Shape{a_rect()}, Shape{path}})},
       {clipped(std::vector<Shape>{Shape{a_rect()}, Shape{path}})},
       true},
      {"groups that differ inside",
       {clipped(std::vector<Shape>{Shape{a_rect()}, Shape{path}})},
       {clipped(std::vector<Shape>{Shape{a_rect()}, Shape{open_path}})},
       false},
      {"a NaN coordinate", {clipped(at_nan)}, {clipped(at_nan)}, false},
      {"nothing", {}, {}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paint_the_same(c.a, c.b), c.same) << c.what;
    EXPECT_EQ(paint_the_same(c.b, c.a), c.same) << c.what;
  }
}

// The image quads of a frame's output: texture and the four vertices of each.
std::vector<Mesh> images_of(const FullOutput& out) {
  std::vector<Mesh> found;
  for (const ClippedShape& c : out.shapes)
    if (const auto* m = std::get_if<shape::MeshShape>(&c.shape.v)) found.push_back(*m->mesh);
  return found;
}

// Image quads are written again in later frames once no output holds them: an output kept by
// its caller must keep its images whatever later frames paint, and every frame's images must be
// its own, never an earlier frame's left in a reused mesh.
TEST(PaintTheSame, ImagesOfAKeptOutputStayWhileLaterFramesPaintOthers) {
  NullBackend b({200.0f, 200.0f});
  const Rect uv = Rect::from_min_max({0, 0}, {1, 1});
  // Frame k paints k + 1 images, the first at (k, k), tinted with k in its red channel.
  const auto paint = [&](int k) {
    return [k, uv](Context& c) {
      const Painter p = c.layer_painter(LayerId::background());
      for (int i = 0; i <= k; ++i)
        p.image(TextureId::user(std::uint64_t(7 + i)),
                Rect::from_min_size({float(k + 10 * i), float(k)}, {4, 3}), uv,
                Color32::from_rgb(std::uint8_t(k), 0, 0));
    };
  };
  const auto expect_frame = [](const std::vector<Mesh>& images, int k, const std::string& what) {
    ASSERT_EQ(images.size(), std::size_t(k + 1)) << what;
    for (int i = 0; i <= k; ++i) {
      const Mesh& m = images[std::size_t(i)];
      const float x = float(k + 10 * i), y = float(k);
      const Color32 tint = Color32::from_rgb(std::uint8_t(k), 0, 0);
      EXPECT_EQ(m.texture_id, TextureId::user(std::uint64_t(7 + i))) << what;
      EXPECT_EQ(m.vertices, (std::vector<Vertex>{{{x, y}, {0, 0}, tint},
                                                 {{x + 4, y}, {1, 0}, tint},
                                                 {{x, y + 3}, {0, 1}, tint},
                                                 {{x + 4, y + 3}, {1, 1}, tint}}))
          << what << ", image " << i;
      EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3})) << what;
    }
  };
  const FullOutput kept = b.frame(paint(0));
  const std::vector<Mesh> kept_images = images_of(kept);
  for (int k = 1; k < 6; ++k) {
    const FullOutput& out = b.frame(paint(k));
    expect_frame(images_of(out), k, "frame " + std::to_string(k));
  }
  // Fewer images again after more: the last frame's own, none left over.
  expect_frame(images_of(b.frame(paint(2))), 2, "a frame of fewer images");
  expect_frame(images_of(kept), 0, "the kept output");
  EXPECT_TRUE(std::ranges::equal(images_of(kept), kept_images, [](const Mesh& a, const Mesh& m) {
    return a.vertices == m.vertices && a.indices == m.indices && a.texture_id == m.texture_id;
  }));
}

// The meshes of a frame's image quads, in the order they were painted.
std::vector<std::shared_ptr<const Mesh>> image_meshes_of(const FullOutput& out) {
  std::vector<std::shared_ptr<const Mesh>> found;
  for (const ClippedShape& c : out.shapes)
    if (const auto* m = std::get_if<shape::MeshShape>(&c.shape.v)) found.push_back(m->mesh);
  return found;
}

// An image painted again as it was, among the images of the frame before at its place or a few
// places on, is that frame's mesh again (an output compares it by its address); one that differs
// in its texture, rectangle (bit for bit), texture coordinates or tint gets a mesh of its own,
// written with what it is now.
TEST(PaintTheSame, AnImagePaintedAgainKeepsItsMeshAndAChangedOneGetsItsOwn) {
  struct Image {
    TextureId texture;
    Rect rect, uv;
    Color32 tint;
  };
  const Image a{TextureId::user(7), Rect::from_min_size({0.0f, 10.0f}, {4, 3}),
                Rect::from_min_max({0, 0}, {1, 1}), Color32::from_rgb(9, 0, 0)};
  const Image b{TextureId::user(8), Rect::from_min_size({20.0f, 10.0f}, {4, 3}),
                Rect::from_min_max({0, 0}, {0.5f, 0.5f}), Color32::white()};
  const auto with = [](Image i, auto change) {
    change(i);
    return i;
  };
  const Image c = with(a, [](Image& i) { i.rect = i.rect.translate({50, 50}); });
  constexpr int kNew = -1;
  struct Case {
    const char* what;
    std::vector<Image> second;
    // For each image of the second frame, which image of the first frame's (a, b) it keeps the
    // mesh of, or kNew.
    std::vector<int> kept;
  };
  const std::vector<Case> cases = {
      {"the same images", {a, b}, {0, 1}},
      {"another texture",
       {with(a, [](Image& i) { i.texture = TextureId::user(9); }), b},
       {kNew, 1}},
      {"another rectangle",
       {with(a,
             [](Image& i) {
               i.rect = i.rect.translate({0.5f, 0});
             }),
        b},
       {kNew, 1}},
      {"a zero of the other sign", {with(a, [](Image& i) { i.rect.min.x = -0.0f; }), b}, {kNew, 1}},
      {"other texture coordinates",
       {with(a,
             [](Image& i) {
               i.uv = Rect::from_min_max({0, 0}, {1, 0.5f});
             }),
        b},
       {kNew, 1}},
      {"another tint",
       {with(a, [](Image& i) { i.tint = Color32::from_rgb(10, 0, 0); }), b},
       {kNew, 1}},
      {"an image painted before them", {c, a, b}, {kNew, 0, 1}},
      {"the first one gone", {b}, {1}},
      {"the two swapped", {b, a}, {1, kNew}},
  };
  for (const Case& k : cases) {
    NullBackend backend({200.0f, 200.0f});
    const auto paint = [](const std::vector<Image>& images) {
      return [images](Context& ctx) {
        const Painter p = ctx.layer_painter(LayerId::background());
        for (const Image& i : images) p.image(i.texture, i.rect, i.uv, i.tint);
      };
    };
    const std::vector<std::shared_ptr<const Mesh>> first =
        image_meshes_of(backend.frame(paint({a, b})));
    const std::vector<std::shared_ptr<const Mesh>> second =
        image_meshes_of(backend.frame(paint(k.second)));
    ASSERT_EQ(first.size(), 2u) << k.what;
    ASSERT_EQ(second.size(), k.second.size()) << k.what;
    for (std::size_t i = 0; i < second.size(); ++i) {
      const Image& image = k.second[i];
      Mesh expected;
      expected.texture_id = image.texture;
      expected.add_rect_with_uv(image.rect, image.uv, image.tint);
      EXPECT_EQ(second[i]->texture_id, expected.texture_id) << k.what << ", image " << i;
      EXPECT_TRUE(std::memcmp(second[i]->vertices.data(), expected.vertices.data(),
                              sizeof(Vertex) * 4) == 0 &&
                  second[i]->vertices.size() == 4)
          << k.what << ", image " << i;
      EXPECT_EQ(second[i]->indices, expected.indices) << k.what << ", image " << i;
      if (k.kept[i] == kNew) {
        EXPECT_NE(second[i], first[0]) << k.what << ", image " << i;
        EXPECT_NE(second[i], first[1]) << k.what << ", image " << i;
      } else {
        EXPECT_EQ(second[i], first[std::size_t(k.kept[i])]) << k.what << ", image " << i;
      }
    }
  }
}

}  // namespace
}  // namespace corvanthel_uikit

namespace corvanthel_uikit {
namespace {

// Whether a frame's output says its texts are ASCII only: every way a text reaches the shapes,
// with and without other characters, in the main window and in an extra one.
TEST(AsciiTextOnly, FollowsEveryTextPaintedInTheWindow) {
  const FontId font{14.0f, FontFamily::proportional()};
  const auto text_shape = [&](Context& ctx, const char* text, bool known) {
    auto g = ctx.layout(text, font, kBlue);
    shape::TextShape t{{10, 10}, g, std::nullopt, {}, known && g->ascii};
    return Shape{std::move(t)};
  };
  struct Case {
    const char* name;
    std::function<void(Context&, Painter&)> paint;
    bool ascii_only;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Context&, Painter&) {}, true},
      {"plain labels", [](Context&, Painter& p) { (void)p.text({0, 0}, {}, "Layers", {}, kBlue); },
       true},
      {"a label with an ellipsis",
       [](Context&, Painter& p) { (void)p.text({0, 0}, {}, "Open…", {}, kBlue); }, false},
      {"an added text the painter is not told is ASCII",
       [&](Context& c, Painter& p) { p.add(text_shape(c, "Layers", false)); }, true},
      {"an added text beyond ASCII",
       [&](Context& c, Painter& p) { p.add(text_shape(c, "图层", false)); }, false},
      {"a text beyond ASCII in a group",
       [&](Context& c, Painter& p) {
         std::vector<Shape> group;
         group.push_back(Shape{shape::RectShape{kClip, {}, kBlue, {}}});
         group.push_back(text_shape(c, "Ebene ü", false));
         p.add(Shape{std::move(group)});
       },
       false},
      {"extended by a text beyond ASCII",
       [&](Context& c, Painter& p) {
         std::vector<Shape> list;
         list.push_back(text_shape(c, "Calques é", false));
         p.extend(std::move(list));
       },
       false},
      {"a placeholder filled with a text beyond ASCII",
       [&](Context& c, Painter& p) {
         const std::size_t at = p.add_placeholder();
         p.set_shape(at, text_shape(c, "Capas ñ", false));
       },
       false},
      {"other characters in an extra window only",
       [](Context& c, Painter& p) {
         (void)p.text({0, 0}, {}, "Layers", {}, kBlue);
         c.show_viewport_immediate(ViewportId::from("extra"), {"Extra", {200, 100}},
                                   [](Ui& ui, ViewportClass) { ui.label("Ebenen ä"); });
       },
       true},
      {"other characters in the main window before an extra one",
       [](Context& c, Painter& p) {
         (void)p.text({0, 0}, {}, "Open…", {}, kBlue);
         c.show_viewport_immediate(ViewportId::from("extra"), {"Extra", {200, 100}},
                                   [](Ui& ui, ViewportClass) { ui.label("Layers"); });
       },
       false},
  };
  NullBackend b({400.0f, 300.0f});
  b.set_native_viewports(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case after a frame with other characters, so that the mark has to go again.
    (void)b.frame([](Context& ctx) {
      (void)ctx.layer_painter(LayerId::background()).text({0, 0}, {}, "…", {}, kBlue);
    });
    const FullOutput& out = b.frame([&](Context& ctx) {
      Painter p = ctx.layer_painter(LayerId::background());
      c.paint(ctx, p);
    });
    EXPECT_EQ(out.ascii_text_only, c.ascii_only);
  }
}

}  // namespace
}  // namespace corvanthel_uikit
