// The "warp" descriptor written into new placed-layer blocks.
#include "corvanthel_io/smart_map.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;
namespace wp = corvanthel_geom::warp;
using psd::Descriptor;
using psd::Value;

Descriptor empty_class(std::string_view class_id) { return Descriptor({}, psd::Id(class_id)); }
Value dbl(double v) { return Value{Value::Double{v}}; }
Value unit_doubles(std::vector<double> values) {
  return Value{Value::UnitFloats{psd::key_of("#Pxl"), std::move(values)}};
}

}  // namespace

// Always returns a complete Object, even without a warp, which plld_bytes depends on when it takes
// the descriptor out.
Value warp_desc(const std::optional<Warp>& warp, std::vector<std::string>& notices, double width,
                double height) {
  // This default, with bounds covering the whole source, is what gets written when there is no
  // warp or when the given one cannot be expressed.
  Warp w;
  w.bounds = {0, 0, width, height};
  if (warp) {
    // One patch is a grid of 4 by 4 points, matching the "uOrder" and "vOrder" of 4 below. A
    // Custom warp with any other mesh falls back to the default and adds a notice; other styles
    // are taken as they are.
    const bool one_patch = warp->mesh && warp->mesh->points.size() == 16;
    if (warp->style == wp::WarpStyle::Custom && !one_patch)
      notices.emplace_back(
          "a custom warp with more than one patch was written to PSD without its warp");
    else
      w = *warp;
  }
  Descriptor bounds = empty_class("classFloatRect");
  bounds.with("Top ", dbl(w.bounds.y0))
      .with("Left", dbl(w.bounds.x0))
      .with("Btom", dbl(w.bounds.y1))
      .with("Rght", dbl(w.bounds.x1));
  Descriptor d = empty_class("warp");
  d.with("warpStyle", Value{Value::Enum{psd::Id("warpStyle"), psd::Id(wp::long_name(w.style))}})
      .with("warpValue", dbl(w.bend))
      .with("warpPerspective", dbl(w.h_distort))
      .with("warpPerspectiveOther", dbl(w.v_distort))
      .with("warpRotate",
            Value{Value::Enum{psd::Id("Ornt"), psd::Id(w.vertical ? "Vrtc" : "Hrzn")}})
      .with("bounds", Value{Value::Object{std::move(bounds)}})
      .with("uOrder", Value{Value::Integer{4}})
      .with("vOrder", Value{Value::Integer{4}});
  if (w.style == wp::WarpStyle::Custom && w.mesh) {
    // The points are split into two parallel lists in mesh order, so entry i of each list together
    // forms point i.
    std::vector<double> xs, ys;
    for (const auto& p : w.mesh->points) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    Descriptor points = empty_class("rationalPoint");
    points.with("Hrzn", unit_doubles(std::move(xs))).with("Vrtc", unit_doubles(std::move(ys)));
    Descriptor envelope = empty_class("customEnvelopeWarp");
    // The count has to equal the length of both lists; the one-patch test above ensures 16 points
    // for a Custom warp taken from the caller.
    envelope.with("meshPoints", Value{Value::ObjectArray{16, std::move(points)}});
    d.with("customEnvelopeWarp", Value{Value::Object{std::move(envelope)}});
  }
  return Value{Value::Object{std::move(d)}};
}

}  // namespace corvanthel_io::smart_map
