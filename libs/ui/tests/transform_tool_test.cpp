// Which selection a Free Transform session carries, by the kind of the target layer.
#include "corvanthel_ui/transform_tool.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "corvanthel_doc/layer.hpp"

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

Surface gray_surface() {
  return Surface(corvanthel_color::PixelFormat{corvanthel_doc::ColorMode::Grayscale,
                                               corvanthel_doc::SampleType::U8, false});
}

TEST(TransformSelection, KeptOnlyWhereTheLayerHasPixelsASelectionCanCut) {
  struct Case {
    std::string_view kind;
    std::function<LayerContent()> content;
    bool kept;
  };
  const auto text = [](bool rendered) {
    corvanthel_doc::text::TextLayer t;
    if (rendered) t.cache = gray_surface();
    return LayerContent(std::move(t));
  };
  const auto shape = [](bool rendered) {
    corvanthel_vector::ShapeLayer s;
    if (rendered) s.cache = gray_surface();
    return LayerContent(std::move(s));
  };
  const auto smart = [](bool rendered) {
    LayerContent::Smart s;
    if (rendered) s.cache = gray_surface();
    return LayerContent(std::move(s));
  };
  const Case cases[] = {
      {"pixel layer", [] { return LayerContent::raster(gray_surface()); }, true},
      {"group", [] { return LayerContent::group(); }, false},
      {"adjustment",
       [] {
         return LayerContent(
             corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Invert{}});
       },
       false},
      {"fill", [] { return LayerContent(corvanthel_vector::Fill{}); }, false},
      {"rendered text", [&] { return text(true); }, true},
      {"unrendered text", [&] { return text(false); }, false},
      {"rendered shape", [&] { return shape(true); }, true},
      {"unrendered shape", [&] { return shape(false); }, false},
      {"rendered smart object", [&] { return smart(true); }, true},
      {"unrendered smart object", [&] { return smart(false); }, false},
  };
  for (const Case& c : cases) {
    const Layer layer(std::string(c.kind), c.content());
    const auto carried = corvanthel_ui::transform_tool::carried_selection(gray_surface(), layer);
    EXPECT_EQ(carried.has_value(), c.kept) << c.kind;
    // Without a selection in the document there is none to carry, whatever the layer.
    EXPECT_FALSE(corvanthel_ui::transform_tool::carried_selection(std::nullopt, layer)) << c.kind;
  }
}

}  // namespace
