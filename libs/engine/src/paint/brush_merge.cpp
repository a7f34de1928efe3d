// Brushes changed by JSON: the deep merge of a patch onto a brush and the patch between two
// brushes, both without passing unchanged images through JSON.
#include <utility>

#include "paint/brush_cmds.hpp"
#include "paint/brush_patch.hpp"

namespace corvanthel_engine::brush_cmds {

namespace {

using corvanthel_paint::brush::Pattern;
using corvanthel_paint::brush::TipShape;

// The object under `key` of `v` holds `inner`.
bool nested_has(const json::Value& v, std::string_view key, std::string_view inner) {
  const json::Value* o = v.find(key);
  return o && o->is_object() && o->find(inner);
}

// The images of a brush, each taken out when it passes no JSON conversion.
struct Heavy {
  std::optional<TipShape> tip;
  std::optional<TipShape> dual_tip;
  std::optional<Pattern> pattern;
};

}  // namespace

void merge(json::Value& base, const json::Value& patch) {
  if (!base.is_object() || !patch.is_object()) {
    base = patch;
    return;
  }
  json::Object& into = base.as_object();
  const json::Object& from = patch.as_object();
  // Choosing another variant of a one-key object replaces it instead of adding a second key.
  if (into.size() == 1 && from.size() == 1 && into.begin()->first != from.begin()->first) {
    base = patch;
    return;
  }
  for (const auto& [key, value] : from) {
    json::Value* have = into.find(key);
    if (have && have->is_object() && value.is_object())
      merge(*have, value);
    else
      into.insert_or_assign(key, value);
  }
}

Result<BrushSettings> merge_brush(const BrushSettings& brush, const json::Value& patch,
                                  std::string_view command) {
  // The brush reader also takes a brush's array form, which would replace every field: a patch
  // names the fields it changes, so only an object is one.
  if (!patch.is_object())
    return std::unexpected(EngineError::invalid_params(
        std::string(command), "invalid brush: a brush patch must be an object"));
  BrushSettings light = brush;
  Heavy kept;
  {
    if (!patch.find("tip")) kept.tip = std::exchange(light.tip, TipShape{});
    if (!nested_has(patch, "dualBrush", "tip"))
      kept.dual_tip = std::exchange(light.dual_brush.tip, TipShape{});
    if (!nested_has(patch, "texture", "pattern"))
      kept.pattern = std::exchange(light.texture.pattern, Pattern{});
  }
  json::Value merged = corvanthel_paint::brush::brush_to_json(light);
  merge(merged, patch);
  auto read = corvanthel_paint::brush::read_brush(merged);
  if (!read)
    return std::unexpected(EngineError::invalid_params(std::string(command),
                                                       "invalid brush: " + read.error().message));
  BrushSettings out = std::move(*read);
  if (kept.tip) out.tip = std::move(*kept.tip);
  if (kept.dual_tip) out.dual_brush.tip = std::move(*kept.dual_tip);
  if (kept.pattern) out.texture.pattern = std::move(*kept.pattern);
  return out;
}

json::Value light_json(const BrushSettings& brush, unsigned drop) {
  BrushSettings light = brush;
  if (drop & kDropTip) light.tip = TipShape{};
  if (drop & kDropDualTip) light.dual_brush.tip = TipShape{};
  if (drop & kDropPattern) light.texture.pattern = Pattern{};
  json::Value out = corvanthel_paint::brush::brush_to_json(light);
  if (drop & kDropTip) out.as_object().erase("tip");
  if (drop & kDropDualTip)
    if (json::Value* dual = out.as_object().find("dualBrush"); dual && dual->is_object())
      dual->as_object().erase("tip");
  return out;
}

json::Value brush_patch(const BrushSettings& before, const BrushSettings& after) {
  unsigned same = 0;
  if (before.tip == after.tip) same |= kDropTip;
  if (before.dual_brush.tip == after.dual_brush.tip) same |= kDropDualTip;
  if (before.texture.pattern == after.texture.pattern) same |= kDropPattern;
  const json::Value now = light_json(after, same);
  auto d = brush_patch::diff(light_json(before, same), now);
  if (!d) return json::Object{};
  // A changed image travels whole, not as the difference of its samples.
  json::Object& out = d->as_object();
  if (!(same & kDropTip))
    if (const json::Value* tip = now.find("tip")) out.insert_or_assign("tip", *tip);
  const auto whole_inner = [&](std::string_view section, std::string_view key) {
    const json::Value* from = now.find(section);
    json::Value* into = out.find(section);
    if (!from || !into || !into->is_object()) return;
    if (const json::Value* image = from->find(key)) into->as_object().insert_or_assign(key, *image);
  };
  if (!(same & kDropDualTip)) whole_inner("dualBrush", "tip");
  if (!(same & kDropPattern)) whole_inner("texture", "pattern");
  return std::move(*d);
}

}  // namespace corvanthel_engine::brush_cmds
