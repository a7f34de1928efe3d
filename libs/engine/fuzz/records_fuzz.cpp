// Fuzz target for the record JSON codecs of commands: every record reader is fed the parsed
// input. A reader either fails with a message or gives a record whose written form, printed and
// parsed again, reads back to an equal record. The one exception is a number beyond the 32-bit
// float range, which a 32-bit field holds as an infinity and writes as null, as the record
// mapping prescribes; inputs holding such numbers are only checked for failing cleanly.
// The parameter readers of the warp, distortion, lens and camera raw commands and the scene of
// the perspective planes run on the same input, and the lens database reader reads the input text
// itself; so do the adjustment form, the layer-effect parameters and the render generators'
// records.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "adjust/adjust_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/styles.hpp"
#include "corvanthel_engine/records/records.hpp"
#include "corvanthel_engine/records/render.hpp"
#include "distort/distort_cmds.hpp"
#include "distort/lens_cmds.hpp"
#include "distort/vp_cmds.hpp"
#include "distort/warp_cmds.hpp"
#include "layer/layer_style.hpp"

namespace json = corvanthel_base::json;
namespace records = corvanthel_engine::records;
namespace fx = corvanthel_doc::effects;
namespace styles = corvanthel_engine::presets::styles;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// True when the value holds a number that a 32-bit float cannot hold finitely.
bool has_f32_overflow(const json::Value& root) {
  constexpr double kOverflow = 0x1.ffffffp127;
  std::vector<const json::Value*> stack{&root};
  while (!stack.empty()) {
    const json::Value* v = stack.back();
    stack.pop_back();
    if (v->kind() == json::Kind::Float && std::fabs(v->as_float()) >= kOverflow) return true;
    if (v->is_array())
      for (const json::Value& e : v->as_array()) stack.push_back(&e);
    if (v->is_object())
      for (const auto& m : v->as_object()) stack.push_back(&m.second);
  }
  return false;
}

template <typename T>
void exercise(const json::Value& v, bool exact) {
  auto read = records::read<T>(v);
  if (!read) {
    check(!read.error().message.empty() && read.error().line == 0);
    return;
  }
  const json::Value written = records::to_json(*read);
  auto parsed = json::parse(json::write_compact(written));
  check(parsed.has_value());
  auto again = records::read<T>(*parsed);
  if (!exact) return;
  check(again.has_value());
  check(*again == *read);
}

void exercise_presets(const json::Value& v, bool exact) {
  auto read = styles::read_style_presets(v);
  if (!read) {
    check(!read.error().message.empty());
    return;
  }
  auto parsed = json::parse(json::write_compact(styles::write_style_presets(*read)));
  check(parsed.has_value());
  auto again = styles::read_style_presets(*parsed);
  if (!exact) return;
  check(again.has_value() && *again == *read);
}

void exercise_params(const json::Value& v) {
  using corvanthel_engine::EngineError;
  if (auto r = corvanthel_engine::warp_cmds::warp_from_params("w", v, corvanthel_geom::warp::Bounds{0, 0, 100, 100}); !r) check(r.error().is<EngineError::InvalidParams>());
  if (auto r = corvanthel_engine::distort_cmds::zuruvov_params("z", v, corvanthel_geom::Rect{0, 0, 100, 100}); !r) check(r.error().is<EngineError::InvalidParams>());
  if (auto r = corvanthel_engine::distort_cmds::puppet_params("p", v); !r) check(r.error().is<EngineError::InvalidParams>());
  if (auto r = corvanthel_engine::distort_cmds::perspective_params("q", v); r) {
    check(!r->empty());
  } else {
    check(r.error().is<EngineError::InvalidParams>());
  }
  // A scene holds at least one plane, each with corners a map can be built from.
  if (auto r = corvanthel_engine::vp_cmds::scene(v, corvanthel_geom::Rect{0, 0, 100, 80}); r) {
    check(!r->planes.empty());
    for (std::size_t i = 0; i < r->planes.size(); ++i) check(r->frame(i).has_value());
  } else {
    check(r.error().is<EngineError::InvalidParams>());
  }
  if (auto r = corvanthel_engine::lens_cmds::wide_params("a", v); r) {
    check(r->scale >= 50 && r->scale <= 150 && r->crop_factor >= 0.1 && r->crop_factor <= 10);
  }
  if (auto r = corvanthel_engine::lens_cmds::raw_params("r", v); r) {
    for (float n : {r->noise_luminance, r->noise_luminance_detail, r->noise_color, r->noise_color_detail})
      check(!(n < 0) && !(n > 100));
  } else {
    check(r.error().is<EngineError::InvalidParams>());
  }
}

// The adjustment form: a kind read from `v` either fails with an invalid-parameters error or
// writes back an object that reads again on it (the kinds that may read files are left out).
// A layer effect reads from any value; the render generators' records fail with a message.
void exercise_forms(const json::Value& v, bool exact) {
  using corvanthel_engine::EngineError;
  namespace adjust_params = corvanthel_engine::adjust_params;
  for (const auto& c : corvanthel_engine::ADJUSTMENT_COMMANDS) {
    if (c.key == "colorLookup" || c.key == "selectiveColor") continue;
    auto a = adjust_params::from_params(c.key, v, nullptr, corvanthel_color::ColorMode::Rgb);
    if (!a) {
      check(a.error().is<EngineError::InvalidParams>());
      continue;
    }
    const json::Value written = adjust_params::to_params(*a);
    check(written.is_object());
    if (exact)
      check(adjust_params::from_params(c.key, written, &*a, corvanthel_color::ColorMode::Rgb).has_value());
  }
  for (std::string_view kind : corvanthel_engine::layer_style::kKinds)
    check(corvanthel_engine::layer_style::effect_from_params(kind, v).has_value());
  corvanthel_algo::render2::TreeOptions tree;
  corvanthel_algo::render2::FlameOptions flame;
  corvanthel_algo::render2::FrameOptions frame;
  for (const json::Status& s : {records::from_json(v, json::Source::Tree, tree),
                                records::from_json(v, json::Source::Tree, flame),
                                records::from_json(v, json::Source::Tree, frame)})
    check(s || !s.error().message.empty());
}

// Runs every reader on `v` and on each member and element one level down, so that a seed of one
// record also feeds the readers of the records it embeds.
void exercise_all(const json::Value& v) {
  const bool exact = !has_f32_overflow(v);
  exercise<records::Color>(v, exact);
  exercise<records::ColorMode>(v, exact);
  exercise<records::BlendMode>(v, exact);
  exercise<records::ColorStops>(v, exact);
  exercise<records::Point>(v, exact);
  exercise<corvanthel_doc::adjust::CurvePoint>(v, exact);
  exercise<fx::FxCommon>(v, exact);
  exercise<fx::FxPaint>(v, exact);
  exercise<fx::Gradient>(v, exact);
  exercise<fx::Contour>(v, exact);
  exercise<fx::BevelContour>(v, exact);
  exercise<fx::BevelTexture>(v, exact);
  exercise<corvanthel_doc::GradientStyle>(v, exact);
  exercise<fx::GlowTechnique>(v, exact);
  exercise<fx::GlowSource>(v, exact);
  exercise<fx::StrokePosition>(v, exact);
  exercise<fx::BevelStyle>(v, exact);
  exercise<fx::BevelTechnique>(v, exact);
  exercise<fx::Effect>(v, exact);
  exercise<std::vector<fx::Effect>>(v, exact);
  exercise_presets(v, exact);
  exercise<corvanthel_geom::warp::Warp>(v, exact);
  exercise<corvanthel_geom::warp::BezierMesh>(v, exact);
  exercise<corvanthel_geom::warp::WarpStyle>(v, exact);
  exercise<corvanthel_doc::vector::Path>(v, exact);
  exercise<corvanthel_doc::vector::Subpath>(v, exact);
  exercise<corvanthel_doc::vector::Knot>(v, exact);
  exercise<corvanthel_doc::vector::PathOp>(v, exact);
  exercise<corvanthel_doc::vector::FillRule>(v, exact);
  exercise<corvanthel_doc::text::CharStyle>(v, exact);
  exercise<corvanthel_doc::text::ParagraphStyle>(v, exact);
  exercise<corvanthel_algo::perspective::Plane>(v, exact);
  exercise<std::vector<corvanthel_algo::perspective::Plane>>(v, exact);
  exercise<corvanthel_algo::camera_raw::CameraRaw>(v, exact);
  exercise<corvanthel_algo::camera_raw::Wheel>(v, exact);
  exercise<corvanthel_algo::lensdb::Calibration>(v, exact);
  exercise<corvanthel_algo::lensdb::DistortionModel>(v, exact);
  exercise<corvanthel_algo::params_ext::LightKind>(v, exact);
  // The geometric records that are never written: they only have to read or fail cleanly.
  for (auto status : {records::read<corvanthel_algo::wideangle::WideAngle>(v).has_value(),
                      records::read<corvanthel_algo::zuruvov::ZuruvovStroke>(v).has_value(),
                      records::read<corvanthel_algo::puppet::PuppetPin>(v).has_value(),
                      records::read<corvanthel_algo::render2::FlameStyle>(v).has_value(),
                      records::read<corvanthel_algo::render2::FlameShape>(v).has_value(),
                      records::read<corvanthel_algo::render2::FlameType>(v).has_value()})
    (void)status;
  exercise_params(v);
  exercise_forms(v, exact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The lens database reader works on text at any depth: it reads whole or fails with a message.
  if (auto db = records::read_lens_database(text); !db) check(!db.error().message.empty());
  if (json::nesting_depth(text) > 64) return 0;
  auto parsed = json::parse(text);
  if (!parsed) return 0;
  exercise_all(*parsed);
  if (parsed->is_object()) {
    for (const auto& member : parsed->as_object()) exercise_all(member.second);
  } else if (parsed->is_array()) {
    for (const json::Value& e : parsed->as_array()) exercise_all(e);
  }
  return 0;
}
