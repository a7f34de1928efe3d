// Whether two frames' shapes paint the same: an unchanged interface drawn again compares equal,
// and any change of what reaches the pixels compares different.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_uikit/null_backend.hpp"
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

}  // namespace
}  // namespace corvanthel_uikit
