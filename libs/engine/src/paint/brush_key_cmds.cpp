/*
 * Turns the bracket-key commands into one-field brush patches. Each record runs a template
 * instance that fixes the direction; the instance reads the current brush from the session, works
 * out the next value with a pure step function and hands the patch to the handler of
 * "tools.setBrush". No state is kept here, so a press starts from whatever brush the session then
 * holds, and that handler's result or error is returned as it is.
 */
#include "paint/brush_key_cmds.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/session.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine::brush_key_cmds {

namespace {

constexpr std::span<const std::string_view> kNoMenu{};
constexpr float kSizeStep = 1.25f;
constexpr float kMaxSize = 5000.0f;

// {"brush": {key: value}} to "tools.setBrush"; a value that is not finite travels as null.
Result<json::Value> send(Session& session, std::string_view key, float value) {
  const json::Value v = std::isfinite(value) ? json::Value(double(value)) : json::Value{};
  const json::Value params = json::Object{{"brush", json::Object{{std::string(key), v}}}};
  RunCtx run;
  run.id = "tools.setBrush";
  return brush_cmds::set_brush(session, params, run);
}

// A handler's parameters leave no room for a direction, so the step is a template argument.
template <Step S>
Result<json::Value> size_key(Session& session, const json::Value&, const RunCtx&) {
  return size(session, S);
}

template <Step S>
Result<json::Value> hardness_key(Session& session, const json::Value&, const RunCtx&) {
  return hardness(session, S);
}

}  // namespace

// From 1, 1.25 rounds back to 1, and s + 1 is what moves it to 2; from 10, 12.5 rounds to 13.
float stepped_size(float s, Step step) {
  // std::round rounds halves away from zero.
  const float v =
      step == Step::Up ? std::max(std::round(s * kSizeStep), s + 1.0f) : std::round(s / kSizeStep);
  return std::clamp(v, 1.0f, kMaxSize);
}

float stepped_hardness(float h, Step step) {
  // Snapping comes before the step: 0.6 is 2.4 quarters, rounds to 2 and steps up to 3, giving
  // 0.75.
  const float q = std::round(h * 4.0f) + (step == Step::Up ? 1.0f : -1.0f);
  return std::clamp(q, 0.0f, 4.0f) * 0.25f;
}

Result<json::Value> size(Session& session, Step step) {
  return send(session, "size", stepped_size(brush_cmds::current_brush(session).size, step));
}

Result<json::Value> hardness(Session& session, Step step) {
  return send(session, "hardness",
              stepped_hardness(brush_cmds::current_brush(session).hardness, step));
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  return {
      {"tools.decreaseBrushSize", "Decrease Brush Size", kNoMenu, "{}", always,
       size_key<Step::Down>, "[", true},
      {"tools.increaseBrushSize", "Increase Brush Size", kNoMenu, "{}", always, size_key<Step::Up>,
       "]", true},
      {"tools.decreaseBrushHardness", "Decrease Brush Hardness", kNoMenu, "{}", always,
       hardness_key<Step::Down>, "Shift+[", true},
      {"tools.increaseBrushHardness", "Increase Brush Hardness", kNoMenu, "{}", always,
       hardness_key<Step::Up>, "Shift+]", true},
  };
}

}  // namespace corvanthel_engine::brush_key_cmds
