/*
 * Reads the JSON options of the tree, flame and picture frame renderers. The three readers work
 * alike: reset the output to its struct's defaults, put in the defaults that belong to the JSON
 * form, then let a RecordReader overwrite the fields that are present. They fill the output in
 * place, so its contents count only when the returned status is a success.
 */
#include "corvanthel_engine/records/render.hpp"

#include "common.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/records/kinds.hpp"

namespace corvanthel_engine::records {

namespace render2 = corvanthel_algo::render2;

namespace {

// A colour of four numbers whose first three are kept.
json::Status read_rgb(const json::Value& v, json::Source source, std::array<float, 3>& out) {
  // The value goes through the reader for four numbers, so the fourth is read and then dropped:
  // [0.1, 0.2, 0.3, 0.5] gives {0.1, 0.2, 0.3}. On an error `out` keeps its colour.
  std::array<float, 4> rgba{};
  CORVANTHEL_TRY(from_json(v, source, rgba));
  out = {rgba[0], rgba[1], rgba[2]};
  return {};
}

// The flame's enumerations by their readers.
constexpr auto kEnum = [](const json::Value& v, json::Source source, auto& out) {
  // The type of `out` picks the overload, so one reader serves the flame's type, style and shape.
  return from_json(v, source, out);
};

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, render2::TreeOptions& out) {
  out = render2::TreeOptions{};
  // Set before the reader runs, because a colour missing from the object keeps the value it has
  // here.
  out.leaves_color = {0.24f, 0.52f, 0.16f};
  out.branches_color = {0.36f, 0.25f, 0.16f};
  // The count must equal the number of field calls below, as in the other two readers.
  json::RecordReader r(v, source, "struct TreeParams", 15);
  r.defaulted("baseTreeType", out.base_tree_type);
  r.defaulted("lightDirection", out.light_direction);
  r.defaulted("leavesAmount", out.leaves_amount);
  r.defaulted("leavesSize", out.leaves_size);
  r.defaulted("branchesHeight", out.branches_height);
  r.defaulted("branchesThickness", out.branches_thickness);
  r.defaulted("defaultLeaves", out.default_leaves);
  // The option holds three floats and the JSON colour four, hence read_rgb here and for
  // branchesColor.
  r.defaulted("leavesColor", out.leaves_color, read_rgb);
  r.defaulted("customBranchColor", out.custom_branch_color);
  r.defaulted("branchesColor", out.branches_color, read_rgb);
  r.defaulted("flatShading", out.flat_shading);
  r.defaulted("seed", out.seed);
  r.defaulted("x", out.x);
  r.defaulted("y", out.y);
  r.defaulted("size", out.size);
  return r.finish();
}

json::Status from_json(const json::Value& v, json::Source source, render2::FlameOptions& out) {
  out = render2::FlameOptions{};
  // The default when "quality" is absent, in place of the struct's own.
  out.quality = 2;
  // Read into an optional first, so that a missing colour can be told from a given one.
  std::optional<std::array<float, 4>> color;
  json::RecordReader r(v, source, "struct FlameParams", 18);
  r.defaulted("flameType", out.flame_type, kEnum);
  r.defaulted("length", out.length);
  r.defaulted("randomizeLength", out.randomize_length);
  r.defaulted("width", out.width);
  r.defaulted("angle", out.angle);
  r.defaulted("interval", out.interval);
  r.defaulted("adjustIntervalForLoops", out.adjust_interval_for_loops);
  r.optional("color", color);
  r.defaulted("turbulent", out.turbulent);
  r.defaulted("jag", out.jag);
  r.defaulted("opacity", out.opacity);
  r.defaulted("flameLines", out.flame_lines);
  r.defaulted("flameBottomAlignment", out.flame_bottom_alignment);
  r.defaulted("flameStyle", out.flame_style, kEnum);
  r.defaulted("flameShape", out.flame_shape, kEnum);
  r.defaulted("randomizeShapes", out.randomize_shapes);
  r.defaulted("seed", out.seed);
  r.defaulted("quality", out.quality);
  CORVANTHEL_TRY(r.finish());
  // The flag has no key of its own; it follows from the presence of "color". Without a colour the
  // flag is false and out.color keeps its default. This comes after finish(), so a failed record
  // returns before it.
  out.use_custom_color = color.has_value();
  if (color) out.color = *color;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, render2::FrameOptions& out) {
  out = render2::FrameOptions{};
  // These colours keep their fourth number, so the fields below are read directly, without
  // read_rgb.
  out.vine_color = {0.25f, 0.40f, 0.15f, 1.0f};
  out.flower_color = {0.90f, 0.30f, 0.45f, 1.0f};
  out.leaf_color = {0.30f, 0.60f, 0.20f, 1.0f};
  json::RecordReader r(v, source, "struct PictureFrameParams", 11);
  r.defaulted("frame", out.frame);
  r.defaulted("margin", out.margin);
  r.defaulted("size", out.size);
  r.defaulted("arrangement", out.arrangement);
  r.defaulted("lines", out.lines);
  r.defaulted("thickness", out.thickness);
  r.defaulted("fade", out.fade);
  r.defaulted("vineColor", out.vine_color);
  r.defaulted("flowerColor", out.flower_color);
  r.defaulted("leafColor", out.leaf_color);
  r.defaulted("seed", out.seed);
  return r.finish();
}

}  // namespace corvanthel_engine::records
