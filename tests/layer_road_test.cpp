// A document built by commands alone (layers, groups, fill layers, properties, arrange,
// clipping, masks, merge down, flatten, canvas turns), rendered through the compositor after
// every step, then undone step by step back to the new document and redone to the end.
//
// The expected image of each step is worked out here from solid colours by per-pixel
// arithmetic: opaque colours over each other, and a group at 50 % as the mean of its content
// and what lies below it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_engine::Session;
using Rgb = std::array<float, 3>;

constexpr Rgb kWhite{1, 1, 1}, kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1};

Rgb half(const Rgb& over, const Rgb& under) {
  return {(over[0] + under[0]) / 2, (over[1] + under[1]) / 2, (over[2] + under[2]) / 2};
}

// An expected image: its size and the colour of every pixel.
struct Image {
  std::uint32_t width = 8, height = 6;
  std::function<Rgb(std::int32_t, std::int32_t)> at;
};

// The 8 × 6 canvas split into halves: `tl` and so on name the colour of each quarter.
Image quarters(Rgb tl, Rgb tr, Rgb bl, Rgb br) {
  return {8, 6, [=](std::int32_t x, std::int32_t y) { return y < 3 ? (x < 4 ? tl : tr) : (x < 4 ? bl : br); }};
}

struct Step {
  std::string command;
  std::string params;  // may name layers as {fill1}, {group} ... resolved when the step runs
  std::function<Image(const Image&)> expect;
};

class LayerRoad : public ::testing::Test {
 protected:
  Session session;
  std::map<std::string, std::uint64_t> names;  // layers the steps refer to

  std::string resolve(std::string text) const {
    for (const auto& [name, id] : names) {
      const std::string key = "{" + name + "}";
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, key.size(), std::to_string(id));
    }
    return text;
  }

  json::Value run(const std::string& command, const std::string& params) {
    auto p = json::parse(resolve(params));
    EXPECT_TRUE(p) << params;
    auto r = session.execute(command, p ? *p : json::Value{});
    EXPECT_TRUE(r) << command << ": " << (r ? "" : corvanthel_engine::to_string(r.error()));
    return r ? *r : json::Value{};
  }

  void expect_image(const Image& e, const std::string& where) {
    const auto& doc = *session.active_doc()->doc;
    ASSERT_EQ(doc.size.width, e.width) << where;
    ASSERT_EQ(doc.size.height, e.height) << where;
    const auto rect = corvanthel_geom::Rect::from_size(0, 0, e.width, e.height);
    const corvanthel_compose::Buffer b = corvanthel_compose::render_tiled(doc, rect, 256);
    int wrong = 0;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(e.height); ++y)
      for (std::int32_t x = 0; x < static_cast<std::int32_t>(e.width); ++x) {
        const auto& px = b.pixels[static_cast<std::size_t>(y) * e.width + static_cast<std::size_t>(x)];
        const Rgb want = e.at(x, y);
        bool ok = std::abs(px[3] - 1.0f) <= 1.5f / 255.0f;
        for (int c = 0; c < 3; ++c) ok = ok && std::abs(px[c] - want[c]) <= 1.5f / 255.0f;
        if (!ok && ++wrong <= 3)
          ADD_FAILURE() << where << ": pixel (" << x << ", " << y << ") is " << px[0] << " " << px[1] << " " << px[2]
                        << " " << px[3] << ", expected " << want[0] << " " << want[1] << " " << want[2];
      }
  }
};

TEST_F(LayerRoad, BuildRenderUndoRedo) {
  const Image blank = quarters(kWhite, kWhite, kWhite, kWhite);
  const auto same = [](const Image& prev) { return prev; };
  const Rgb halfRedBlue = half(kRed, kBlue), halfRedWhite = half(kRed, kWhite);
  const Rgb halfGreenBlue = half(kGreen, kBlue), halfGreenWhite = half(kGreen, kWhite);
  const Image redOverGreen = quarters(halfRedBlue, halfRedWhite, halfGreenBlue, halfGreenWhite);

  const std::vector<Step> steps = {
      {"select.rect", R"({"x":0,"y":0,"width":4,"height":6})", same},
      {"layer.newFillLayer.solidColor", R"({"color":"#0000ff"})", [](const Image&) {
         return quarters(kBlue, kBlue, kBlue, kBlue);
       }},
      {"layer.layerMask.revealSelection", "{}", [](const Image&) { return quarters(kBlue, kWhite, kBlue, kWhite); }},
      {"select.rect", R"({"x":0,"y":0,"width":8,"height":3})", same},
      {"layer.new.group", "{}", same},
      {"layer.newFillLayer.solidColor", R"({"color":"#ff0000"})", [](const Image&) {
         return quarters(kRed, kRed, kRed, kRed);
       }},
      {"layer.moveTo", R"({"target":{group},"position":"into"})", same},
      {"layer.layerMask.revealSelection", "{}", [](const Image&) { return quarters(kRed, kRed, kBlue, kWhite); }},
      {"layer.setProps", R"({"layer":{group},"opacity":0.5})", [&](const Image&) {
         return quarters(halfRedBlue, halfRedWhite, kBlue, kWhite);
       }},
      {"layer.newFillLayer.solidColor", R"({"color":"#00ff00"})", [&](const Image&) {
         return quarters(halfGreenBlue, halfGreenWhite, halfGreenBlue, halfGreenWhite);
       }},
      {"layer.createClippingMask", "{}", [&](const Image&) {
         return quarters(halfGreenBlue, halfGreenWhite, kBlue, kWhite);
       }},
      {"layer.releaseClippingMask", "{}", [&](const Image&) {
         return quarters(halfGreenBlue, halfGreenWhite, halfGreenBlue, halfGreenWhite);
       }},
      {"layer.arrange.sendBackward", "{}", [&](const Image&) { return redOverGreen; }},
      {"layer.setProps", R"({"layer":{red},"visible":false})", [&](const Image&) {
         return quarters(halfGreenBlue, halfGreenWhite, halfGreenBlue, halfGreenWhite);
       }},
      {"layer.setProps", R"({"layer":{red},"visible":true,"name":"Red"})", [&](const Image&) { return redOverGreen; }},
      {"layer.duplicate", "{}", same},
      {"layer.delete", "{}", same},
      {"layer.new.layer", R"({"name":"Empty"})", same},
      {"layer.delete", "{}", same},
      {"layer.layerMask.hideAll", R"({"layer":{blue}})", [&](const Image&) {
         return quarters(halfRedWhite, halfRedWhite, halfGreenWhite, halfGreenWhite);
       }},
      {"layer.layerMask.delete", R"({"layer":{blue}})", [&](const Image&) {
         return quarters(halfRedBlue, halfRedBlue, halfGreenBlue, halfGreenBlue);
       }},
      {"layer.arrange.sendBackward", R"({"layer":{group}})", [](const Image&) {
         return quarters(kBlue, kBlue, kBlue, kBlue);
       }},
      {"layer.arrange.bringToFront", R"({"layer":{group}})", [&](const Image&) {
         return quarters(halfRedBlue, halfRedBlue, halfGreenBlue, halfGreenBlue);
       }},
      {"layer.mergeDown", R"({"layer":{group}})", same},
      {"layer.flattenImage", "{}", same},
      {"image.imageRotation.90cw", "{}", [](const Image& prev) {
         // The old pixel (x, y) of the 8 × 6 canvas is at (5 − y, x) of the 6 × 8 one.
         return Image{6, 8, [prev](std::int32_t x, std::int32_t y) { return prev.at(y, 5 - x); }};
       }},
      {"image.imageRotation.flipCanvasHorizontal", "{}", [](const Image& prev) {
         return Image{6, 8, [prev](std::int32_t x, std::int32_t y) { return prev.at(5 - x, y); }};
       }},
  };

  run("file.new", R"({"width":8,"height":6,"background":"white"})");
  expect_image(blank, "file.new");
  const auto& state = *session.active_doc();
  const auto first = state.doc;

  std::vector<Image> images = {blank};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const json::Value result = run(step.command, step.params);
    const auto active = state.active_layer();
    // Name the layers later steps refer to.
    if (step.command == "layer.new.group") names["group"] = active->value;
    if (step.command == "layer.newFillLayer.solidColor" && !names.contains("blue"))
      names["blue"] = active->value;
    else if (step.command == "layer.newFillLayer.solidColor" && !names.contains("red"))
      names["red"] = active->value;
    images.push_back(step.expect(images.back()));
    expect_image(images.back(), std::to_string(i + 1) + " " + step.command);
    ASSERT_EQ(state.history.past().size(), i + 1) << step.command;
  }
  // The merged group took the blue fill's place and id; the flattened document has one layer.
  ASSERT_EQ(state.doc->layers.size(), 1u);
  EXPECT_EQ(state.doc->layers[0].name, "Background");

  for (std::size_t i = steps.size(); i > 0; --i) {
    ASSERT_TRUE(session.undo());
    expect_image(images[i - 1], "undo to " + std::to_string(i - 1));
  }
  EXPECT_FALSE(session.undo());
  EXPECT_EQ(state.doc, first);
  for (std::size_t i = 1; i <= steps.size(); ++i) {
    ASSERT_TRUE(session.redo());
    expect_image(images[i], "redo to " + std::to_string(i));
  }
  EXPECT_FALSE(session.redo());
}

}  // namespace
