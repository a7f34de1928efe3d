/*
 * Reads JSON parameters into lens-correction, wide-angle and camera-raw settings and applies them
 * to one layer or to a batch of files. Each filter command reads its parameters first, so a
 * refusal comes before the document is edited, then hands `run_filter` a pixel callback and the
 * parameters to keep. A pixel layer is recomputed at once; a smart object stores the command id
 * with those parameters, and `apply_to_surface` later reads them back with no camera information.
 * For that reason the lens and wide-angle commands first replace whatever came from the camera
 * with plain values. The lens database is shared by the whole process, loaded on first use and
 * handed out as a shared snapshot.
 */
#include "distort/lens_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "core/common_params.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/records/camera_raw.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/records/lens.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/transform_cmds.hpp"
#include "file/batch.hpp"
#include "file/file_cmds.hpp"
#include "file/file_params.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::lens_cmds {

namespace json = corvanthel_base::json;
namespace lens = corvanthel_algo::lens;
namespace lensdb = corvanthel_algo::lensdb;
namespace wa = corvanthel_algo::wideangle;
using corvanthel_algo::exif::CameraInfo;
using corvanthel_algo::wideangle::WideAngle;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// Reads the record, refuses non-finite points, clamps, and only then turns to the camera, which
// helps only when the parameters hold no usable focal length. `apply_to_surface` passes no camera,
// so `adaptive_wide_angle` stores the values that come out of here instead of the ones it was
// given.
Result<WideAngle> wide_params(std::string_view command, const json::Value& params,
                              const std::optional<CameraInfo>& camera) {
  auto refuse = [command](std::string message) {
    return std::unexpected(EngineError::invalid_params(std::string(command), std::move(message)));
  };
  WideAngle w;
  if (auto ok = records::from_json(params, json::Source::Tree, w); !ok)
    return refuse("bad params: " + ok.error().message +
                           " (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])");
  // A point has no range to be clamped to, so one NaN or infinity among the coordinates refuses
  // the whole command.
  for (const auto& c : w.constraints)
    if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) || !std::isfinite(c.b.y))
      return refuse("constraint points must be finite");
  w.scale = std::clamp(w.scale, 50.0, 150.0);
  w.crop_factor = std::clamp(w.crop_factor, 0.1, 10.0);
  // Written as a negation so that NaN counts as missing too, along with zero and negative values.
  // A positive focal length in the parameters keeps the camera out entirely, crop factor included.
  if (!(w.focal_length > 0) && camera) {
    if (camera->focal_length) {
      w.focal_length = *camera->focal_length;
      // The crop factor is the 35 mm equivalent over the real focal length: 24 mm with an
      // equivalent of 36 gives 1.5. It replaces a crop factor from the parameters; without an
      // equivalent that one stays.
      if (camera->focal_length_35mm)
        w.crop_factor = std::clamp(*camera->focal_length_35mm / *camera->focal_length, 0.1, 10.0);
    } else if (camera->focal_length_35mm) {
      // The equivalent already refers to a full frame, so it goes with a crop factor of 1; any
      // other factor would count the sensor size twice.
      w.focal_length = *camera->focal_length_35mm;
      w.crop_factor = 1.0;
    }
  }
  return w;
}

// Works on a copy, because "layer" names the target of the command and is no setting of the
// record. Both the command and the re-applied smart filter read through here, so both get the same
// limits on the four noise values.
Result<corvanthel_algo::camera_raw::CameraRaw> raw_params(std::string_view command, const json::Value& params) {
  json::Value settings = params;
  if (settings.is_object()) settings.as_object().erase("layer");
  corvanthel_algo::camera_raw::CameraRaw raw;
  if (auto ok = records::from_json(settings, json::Source::Tree, raw); !ok)
    return std::unexpected(EngineError::invalid_params(std::string(command), "bad params: " + ok.error().message));
  for (float* v : {&raw.noise_luminance, &raw.noise_luminance_detail, &raw.noise_color, &raw.noise_color_detail})
    *v = std::clamp(*v, 0.0f, 100.0f);
  return raw;
}

namespace {

using corvanthel_algo::lensdb::LensDatabase;

// Two separate locks, and no function here holds both at once. `database_lock` covers just the
// reading and swapping of the pointer, `loader_lock` just the taking and setting of the loader;
// parsing and loading run with neither held.
struct LensState {
  std::shared_mutex database_lock;
  // Const and shared: a caller that holds the pointer goes on using its snapshot after another
  // database has been installed, so readers need no lock once they have it.
  std::shared_ptr<const LensDatabase> database;
  std::mutex loader_lock;
  LensDatabaseLoader loader;
};

// A function-local static is built on the first call, and the language makes that initialisation
// thread-safe, so other static objects may use it whatever their own order of construction.
LensState& lens_state() {
  static LensState state;
  return state;
}

}  // namespace

// The new loader waits until `lens_database` finds no database installed. While one is installed
// the loader is kept but not called; an empty loader simply removes the one that was waiting.
void set_lens_database_loader(LensDatabaseLoader loader) {
  LensState& s = lens_state();
  LensDatabaseLoader old;
  {
    std::lock_guard lock(s.loader_lock);
    old = std::exchange(s.loader, std::move(loader));
  }
  // `old` is dropped here, outside the lock.
}

// Parses before taking the lock, so readers wait for a pointer swap and not for the parse. On a
// parse error the text comes back and the database installed before stays in use.
std::optional<std::string> set_lens_database_json(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto db = records::read_lens_database(text);
  if (!db) return "lens profile database: " + json::to_string(db.error());
  auto shared = std::make_shared<const LensDatabase>(std::move(*db));
  LensState& s = lens_state();
  std::unique_lock lock(s.database_lock);
  s.database.swap(shared);
  lock.unlock();
  return std::nullopt;  // the previous database, if any, is released with `shared`
}

// Returns the installed database, or runs the loader on the first call that finds none. The result
// is null when there is no database to give, so callers test it: "auto" then falls back to a
// generic profile, and "measured" by lens name is refused.
std::shared_ptr<const LensDatabase> lens_database() {
  LensState& s = lens_state();
  {
    std::shared_lock lock(s.database_lock);
    if (s.database) return s.database;
  }
  LensDatabaseLoader loader;
  {
    std::lock_guard lock(s.loader_lock);
    // Taking the loader out of the state means it runs at most once for each time it is set, even
    // when it yields nothing or its bytes don't parse. It is called after the lock is released, so
    // a slow load doesn't block `set_lens_database_loader`.
    loader = std::exchange(s.loader, nullptr);
  }
  if (!loader) return nullptr;
  if (auto bytes = loader()) {
    // A failure to parse leaves profiles unavailable; the message has no one to tell.
    (void)set_lens_database_json(*bytes);
  }
  // Reads the shared pointer again because `set_lens_database_json` stores its result there and
  // returns only an error text. The first shared lock had to be released before that call, which
  // takes the same mutex exclusively and would otherwise wait on its own thread.
  std::shared_lock lock(s.database_lock);
  return s.database;
}

// ---- Lens Correction ----

namespace {

constexpr std::string_view kProfileWords[] = {"none", "auto", "generic", "measured"};
constexpr std::string_view kEdgeWords[] = {"transparency", "edgeExtension", "black", "white"};
// One table with two uses: `specs` hands it to the command record, and `lens_params` reads keys,
// ranges and defaults from it through the names bound below. A changed default here therefore
// changes the filter's result too.
constexpr params::Decl kLensDecls[] = {
    params::choice("profile", kProfileWords),
    params::text("lens"),
    params::json("cameraMaker"),
    params::json("cameraModel"),
    params::json("aperture"),
    params::json("calibration"),
    params::typed("focalLength", "mm", 0),
    params::flag("correctDistortion", true),
    params::flag("correctVignette", true),
    params::flag("correctCA", true),
    params::flag("autoScale", false),
    params::number("distortion", -100, 100, 0),
    params::number("redCyan", -100, 100, 0),
    params::number("greenMagenta", -100, 100, 0),
    params::number("blueYellow", -100, 100, 0),
    params::number("vignetteAmount", -100, 100, 0),
    params::number("vignetteMidpoint", 0, 100, 50),
    params::number("vertical", -100, 100, 0),
    params::number("horizontal", -100, 100, 0),
    params::number("angle", -180, 180, 0).unclamped(),
    params::number("scale", 50, 150, 100),
    params::choice("edge", kEdgeWords),
    params::typed("straighten", "[[x,y],[x,y]]").opt()};
// The names are bound by position. A missing or extra entry fails to compile, but two entries
// swapped in the table alone still compile, and each name then reads the other's key and range.
// Change both lists together.
const auto& [kProfileDecl, kLensDecl, kCameraMakerDecl, kCameraModelDecl, kApertureDecl, kCalibrationDecl,
             kFocalDecl, kCorrectDistortionDecl, kCorrectVignetteDecl, kCorrectCaDecl, kAutoScaleDecl,
             kDistortionDecl, kRedCyanDecl, kGreenMagentaDecl, kBlueYellowDecl, kVignetteAmountDecl,
             kVignetteMidpointDecl, kVerticalDecl, kHorizontalDecl, kAngleDecl, kScaleDecl, kEdgeDecl,
             kStraightenDecl] = kLensDecls;
// The colour of the edge words "color" and "background"; not part of the grammar.
constexpr params::Decl kEdgeColorDecl = params::color("edgeColor");

// The number under d's key when it is finite (clamped to d's range when it has one), else d's
// default.
double slider(const json::Value& params, const params::Decl& d) {
  // With "vignetteMidpoint" (0..100, default 50), a given 130 becomes 100, and an absent or
  // infinite value becomes 50. Numbers out of range are pulled in and not refused.
  const auto v = params::given_number(params, d);
  if (!v || !std::isfinite(*v)) return d.fallback;
  return d.ranged ? std::clamp(*v, double(d.lo), double(d.hi)) : *v;
}

// The focal length in a generic profile's name: the number after "Generic Lens (", 50 when
// there is none.
double generic_focal(std::string_view name) {
  constexpr std::string_view kPrefix = "Generic Lens (";
  if (!name.starts_with(kPrefix)) return 50.0;
  // Takes the text from the parenthesis up to the next space, so "Generic Lens (35 mm)" gives
  // "35". With no space the rest of the name is taken, closing parenthesis included, and the check
  // below then falls back to 50.
  const std::string number(name.substr(kPrefix.size(), name.find(' ', kPrefix.size()) - kPrefix.size()));
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  // The whole text has to be a number, so `end` must sit on the terminator. The test for empty
  // text is needed as well, because there `strtod` reads nothing and `end` is on the terminator
  // all the same.
  return end && *end == '\0' && !number.empty() && std::isfinite(v) ? v : 50.0;
}

// JSON has no way to write NaN or infinity, so such a value is reported and stored as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The document's camera information, none without an EXIF block.
std::optional<CameraInfo> camera_of(const Document& doc) {
  if (!doc.metadata.exif || doc.metadata.exif->empty()) return std::nullopt;
  return corvanthel_algo::exif::read(*doc.metadata.exif);
}

// Accepts a non-negative integer of either integer kind. Anything else, such as a text or a
// negative number, counts as not given, and `run_filter` then takes the active layer.
std::optional<LayerId> layer_param(const json::Value& params) {
  const json::Value* v = params::value_of(params, params::common::kLayer);
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return LayerId{v->as_uint()};
  if (v->kind() == json::Kind::Int && v->as_int() >= 0) return LayerId{std::uint64_t(v->as_int())};
  return std::nullopt;
}

}  // namespace

lens::LensProfile measured(const lensdb::Calibration& calibration) {
  return lens::LensProfile{calibration.lens, calibration, {}};
}

// The order inside matters: sliders and edge first, then the profile, then "straighten", which
// changes the angle, and last "autoScale", which is computed from all of them. `camera` is none
// when a stored filter is applied again, so "auto" can then use nothing but a given focal length;
// `lens_correction` avoids that by not storing "auto".
Result<lens::LensCorrection> lens_params(std::string_view command, const json::Value& params, const Rect& frame,
                                         const std::optional<CameraInfo>& camera) {
  lens::LensCorrection c;
  c.correct_distortion = params::read_flag(params, kCorrectDistortionDecl);
  c.correct_vignette = params::read_flag(params, kCorrectVignetteDecl);
  c.correct_ca = params::read_flag(params, kCorrectCaDecl);
  c.distortion = slider(params, kDistortionDecl);
  c.red_cyan = slider(params, kRedCyanDecl);
  c.blue_yellow = slider(params, kBlueYellowDecl);
  c.green_magenta = slider(params, kGreenMagentaDecl);
  c.vignette_amount = slider(params, kVignetteAmountDecl);
  c.vignette_midpoint = slider(params, kVignetteMidpointDecl);
  c.vertical = slider(params, kVerticalDecl);
  c.horizontal = slider(params, kHorizontalDecl);
  c.angle = slider(params, kAngleDecl);
  c.scale = slider(params, kScaleDecl);

  const std::string_view edge = params::read_text(params, kEdgeDecl).value_or("transparency");
  // Two words work as second names: "extension" for "edgeExtension" and "background" for "color".
  // Both colour words read "edgeColor" and use opaque black without it. Unlike a slider out of
  // range, an unknown word refuses the command.
  if (edge == "transparency") c.edge = lens::Transparency{};
  else if (edge == "edgeExtension" || edge == "extension") c.edge = lens::EdgeExtension{};
  else if (edge == "black") c.edge = lens::Color{{0, 0, 0, 1}};
  else if (edge == "white") c.edge = lens::Color{{1, 1, 1, 1}};
  else if (edge == "color" || edge == "background")
    c.edge = lens::Color{params::read_color(params, kEdgeColorDecl).value_or(std::array{0.0f, 0.0f, 0.0f, 1.0f})};
  else
    return std::unexpected(
        bad(command, fmt::format("unknown edge `{}` (transparency|edgeExtension|black|white|color)", edge)));

  const auto given = params::given_number(params, kFocalDecl);
  // Zero stands for "not given", and so does a non-finite number; the branches below test `f > 0`
  // before they use it.
  const double f = given && std::isfinite(*given) ? *given : 0.0;
  std::string_view profile = params::read_text(params, kProfileDecl).value_or("none");
  if (profile.empty()) profile = "none";
  // The branch is empty on purpose of the chain: `c.profile` stays unset, yet the word has to be
  // matched here or it would reach the refusal at the end.
  if (profile == "none") {
  } else if (profile == "generic") {
    c.profile = lens::generic_profile(f > 0 ? f : 50.0);
  } else if (profile == "auto") {
    // Tries the sources from best to weakest: a calibration from the database for this photo, the
    // 35 mm equivalent, the real focal length, then "focalLength". A photo at 24 mm with an
    // equivalent of 36 and no match gets the generic profile for 36. When every source is missing
    // there is no profile and no error, and the manual sliders still apply.
    if (camera) {
      if (auto db = lens_database())
        if (auto cal = db->for_photo(*camera)) c.profile = measured(*cal);
      if (!c.profile) {
        if (camera->focal_length_35mm) c.profile = lens::generic_profile(*camera->focal_length_35mm);
        else if (camera->focal_length) c.profile = lens::generic_profile(*camera->focal_length);
        else if (f > 0) c.profile = lens::generic_profile(f);
      }
    } else if (f > 0) {
      c.profile = lens::generic_profile(f);
    }
  } else if (profile == "measured") {
    // A stored calibration goes ahead of "lens" and needs no database. Smart filters depend on
    // this: `lens_correction` stores the calibration it found, so a later render gives the same
    // correction whichever database is installed by then, or with none.
    if (const json::Value* stored = params::value_of(params, kCalibrationDecl); stored && stored->is_object()) {
      lensdb::Calibration cal;
      if (auto ok = records::from_json(*stored, json::Source::Tree, cal); !ok)
        return std::unexpected(bad(command, "bad calibration: " + ok.error().message));
      c.profile = measured(cal);
    } else {
      const auto name = params::read_text(params, kLensDecl);
      if (!name) return std::unexpected(bad(command, "`measured` needs `lens` (or a stored `calibration`)"));
      // `found` and `body` below are plain pointers obtained from this snapshot, so `db` has to
      // stay in scope until the calibration has been computed.
      const auto db = lens_database();
      if (!db) return std::unexpected(bad(command, "lens profiles aren't loaded"));
      const lensdb::Lens* found = db->find_lens(*name);
      if (!found) return std::unexpected(bad(command, fmt::format("no lens profile named `{}`", *name)));
      const lensdb::Camera* body = nullptr;
      // A camera model in the parameters replaces the photo's own camera completely, and
      // "cameraMaker" is read only together with it. When no body matches, the calibration is
      // asked for without a crop factor.
      if (const auto model = params::read_text(params, kCameraModelDecl))
        body = db->match_camera(params::read_text(params, kCameraMakerDecl), model);
      else if (camera)
        body = db->match_camera(camera->make, camera->model);
      // Focal length and aperture each fall back separately, from the parameters to the photo and
      // then to a constant: 0 for the focal length, 8 for the aperture. A given aperture can thus
      // be combined with the photo's focal length.
      const double focal = f > 0 ? f : camera && camera->focal_length ? *camera->focal_length : 0.0;
      const double aperture = params::read_positive(params, kApertureDecl)
                                  .value_or(camera && camera->f_number ? *camera->f_number : 8.0);
      c.profile = measured(found->calibration(body ? std::optional(body->crop_factor) : std::nullopt, focal, aperture));
    }
  } else {
    return std::unexpected(bad(command, fmt::format("unknown profile `{}` (none|auto|generic|measured)", profile)));
  }

  // A value that isn't an array is passed over as if absent, but an array must begin with two
  // points of two numbers each; further entries are ignored.
  if (const json::Value* line = params::value_of(params, kStraightenDecl); line && line->is_array()) {
    const auto& items = line->as_array();
    const auto point = [](const json::Value& v) -> std::optional<std::array<double, 2>> {
      if (!v.is_array() || v.as_array().size() < 2 || !v.as_array()[0].is_number() || !v.as_array()[1].is_number())
        return std::nullopt;
      return std::array{params::number_value(v.as_array()[0]), params::number_value(v.as_array()[1])};
    };
    const auto a = items.size() >= 2 ? point(items[0]) : std::nullopt;
    const auto b = items.size() >= 2 ? point(items[1]) : std::nullopt;
    if (!a || !b) return std::unexpected(bad(command, "`straighten` is [[x0,y0],[x1,y1]]"));
    // `d` is the line's direction in degrees, and taking off the nearest multiple of 90 leaves the
    // tilt from the closest axis, between -45 and 45. A line from (0,0) to (100,5) lies at about
    // 2.86, so the angle drops by 2.86. One from (0,0) to (5,100) lies at about 87.14, which
    // leaves -2.86, so the angle rises by 2.86. The tilt is taken from the "angle" already read,
    // so both take effect.
    const double d = std::atan2((*b)[1] - (*a)[1], (*b)[0] - (*a)[0]) * 57.29577951308232;
    c.angle -= d - 90.0 * std::round(d / 90.0);
  }
  // Has to come last, since `auto_scale` is given the finished correction, angle and profile
  // included. Its result replaces the "scale" slider; nothing but a literal true turns it on.
  if (const json::Value* v = params::value_of(params, kAutoScaleDecl); v && v->is_bool() && v->as_bool())
    c.scale = lens::auto_scale(c, frame);
  return c;
}

// ---- Lens Correction of a folder ----

namespace {

constexpr std::string_view kBatchFormats[] = {"same", "jpg", "png", "tif", "psd"};
constexpr params::Decl kBatchDecls[] = {
    params::typed("input", "folder|[files]").also_quietly(file_cmds::decls::kOldInput),
    file_cmds::decls::kOutput,
    params::choice("format", kBatchFormats),
    file_cmds::decls::kQuality,
    params::named("\u2026Filter \u203a Lens Correction params (\"profile\" defaults to \"auto\")")
        .bare_key()
        .after_spaced_comma()};
const auto& [kBatchInputDecl, kBatchOutputDecl, kBatchFormatDecl, kBatchQualityDecl, kBatchRestDecl] = kBatchDecls;

// What the batch reads: the folder it writes into (refused after the inputs are listed), the
// format, the save options, and the Lens Correction parameters passed to every file.
struct LensBatchArgs {
  // Holds the error when the inputs can't be listed; `lens_batch_run` returns it before it looks
  // at the output folder.
  Result<std::vector<std::string>> inputs;
  params::Checked<std::string> output;
  // A view and not a copy, so these arguments must not outlive the parameters they were read from.
  std::string_view format = "same";
  file_cmds::SaveOpts save;
  json::Value lens;
};

// Reports no error itself even when the listing fails, because the failure travels inside
// `inputs`.
std::optional<std::string> fill_batch_inputs(LensBatchArgs& out, const json::Value& params, const params::Decl&) {
  out.inputs = file_cmds::batch_inputs(params, "file.automate.lensCorrection");
  return std::nullopt;
}

std::optional<std::string> fill_batch_format(LensBatchArgs& out, const json::Value& params, const params::Decl& d) {
  out.format = params::read_text(params, d).value_or("same");
  return std::nullopt;
}

// Passes on the whole parameter object minus the batch's own keys, so a parameter added to the
// filter reaches the batch without a change here. A "profile" key that is present is left as it
// is. The default differs from the filter's "none" because the command runs once for each file,
// and "auto" is then worked out from that file's own camera information.
std::optional<std::string> fill_lens_params(LensBatchArgs& out, const json::Value& params, const params::Decl&) {
  out.lens = params.is_object() ? params : json::Value(json::Object{});
  json::Object& o = out.lens.as_object();
  for (const std::string_view key : {"input", "files", "output", "format", "quality"}) o.erase(key);
  if (!o.find(kProfileDecl.key))
    o.insert_or_assign(std::string(kProfileDecl.key), json::Value("auto"));
  return std::nullopt;
}

constexpr params::Field<LensBatchArgs> kBatchOwnFields[] = {
    params::field(kBatchInputDecl, fill_batch_inputs),
    params::required_text<&LensBatchArgs::output>(kBatchOutputDecl),
    params::field(kBatchFormatDecl, fill_batch_format),
    params::field(kBatchRestDecl, fill_lens_params),
};
// The save options are filled into `save` by the field list of `file_cmds`, so they have no entry
// of their own in the list above.
constexpr auto kLensBatchFields =
    params::joined(kBatchOwnFields, params::part<&LensBatchArgs::save, file_cmds::kSaveOptsFields>());

Result<json::Value> lens_batch_run(Session& session, const LensBatchArgs& args, const RunCtx& run) {
  if (!args.inputs) return std::unexpected(args.inputs.error());
  CORVANTHEL_TRY_ASSIGN(const auto output, params::checked(args.output, run.id));
  const json::Value& lens = args.lens;
  return file_cmds::process_files(session, *args.inputs, *output, args.format, args.save,
                                  [&lens](Session& scratch) -> Result<void> {
                                    // `execute` waits for a job that a command still starts.
                                    const DocState* d = scratch.active_doc();
                                    // The filter corrects a single layer, so a document with
                                    // several is flattened first; otherwise the saved file would
                                    // hold one corrected layer among uncorrected ones. A document
                                    // with one layer is left as it is.
                                    if (d && d->doc->layers.size() >= 2) {
                                      auto flat = scratch.execute("layer.flattenImage", json::Value(json::Object{}));
                                      if (!flat) return std::unexpected(std::move(flat.error()));
                                    }
                                    // Runs the ordinary command by its id, so frame, camera and
                                    // profile are worked out anew for each document. An error in
                                    // either step is returned to `process_files`.
                                    auto corrected = scratch.execute("filter.lensCorrection", lens);
                                    if (!corrected) return std::unexpected(std::move(corrected.error()));
                                    return {};
                                  });
}

}  // namespace

// ---- the layer runner ----

std::optional<std::string> filterable(const Session& session) {
  // Looks at the active layer alone. The "layer" parameter can name a different one, which is why
  // `run_filter` checks its target again.
  const DocState* d = session.active_doc();
  if (!d) return std::string("no document open");
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer) return std::string("no active layer");
  if (layer->content.as_raster()) return std::nullopt;
  // A smart object qualifies once it has rendered pixels; nullopt means the command is enabled.
  if (const auto* smart = std::get_if<LayerContent::Smart>(&layer->content.kind); smart && layer->content.pixels())
    return std::nullopt;
  return fmt::format("filters need a pixel layer (active layer is a {} layer)", kind_name(*layer));
}

// The shared end of the three filters. It settles the target, then works inside one
// `session.edit`: a smart object gets a stored filter and `transform` isn't called, while a pixel
// layer gets the result of `transform`, mixed with the old pixels by the selection. Callers must
// pass `params` already resolved, since for a smart object they are all that remains of the
// command.
Result<LayerId> run_filter(Session& session, const RunCtx& run, std::string_view label, const json::Value& params,
                           bool transparency, const SurfaceTransform& transform) {
  std::optional<LayerId> target = layer_param(params);
  if (!target)
    if (const DocState* d = session.active_doc(); d && d->active_layer()) target = *d->active_layer();
  if (!target) return std::unexpected(EngineError::failed("no active layer"));
  // The stored parameters must not carry a layer id: the filter belongs to the smart object that
  // holds it, and `apply_to_surface` is handed the surface directly.
  json::Value kept = params;
  if (kept.is_object()) kept.as_object().erase("layer");
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const LayerId id = *target;
  CORVANTHEL_TRY(session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const auto path = doc.path_of(id);
    const Layer* found = path ? doc.layer_at(*path) : nullptr;
    if (!found) return std::unexpected(EngineError::no_such_layer(id));
    const corvanthel_doc::Locks locks = doc.locks_at(*path);
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    if (std::holds_alternative<LayerContent::Smart>(found->content.kind)) {
      corvanthel_doc::SmartFilter entry;
      // `apply_to_surface` compares this id with its own literals, so a filter command renamed in
      // `specs` has to be renamed there too, or its stored filters give no surface.
      entry.command = std::string(run.id);
      entry.params = kept;
      // A copy, so that the mask doesn't point into the document which `add_smart_filter` is
      // changing.
      const std::optional<Surface> mask = doc.selection;
      CORVANTHEL_TRY(smart_cmds::add_smart_filter(doc, id, std::move(entry), mask ? &*mask : nullptr));
      return json::Value();
    }
    // Tested before the first change to the layer, so a locked one is neither promoted nor
    // transformed.
    if (locks.pixels || locks.all)
      return std::unexpected(EngineError::failed(fmt::format("layer \"{}\" is locked", found->name)));
    // A result that may have transparent areas can't stay on a Background layer, so that layer is
    // made an ordinary one first. The camera-raw filter, which keeps alpha as it is, passes false.
    if (transparency) transform_cmds::ordinary_background(doc, id);
    // Looked up again by id, because `found` dates from before the promotion above and is a const
    // pointer.
    Layer* layer = doc.layer_mut(id);
    Surface* pixels = layer->content.as_raster();
    if (!pixels) return std::unexpected(EngineError::failed(fmt::format("{} needs a pixel layer", label)));
    const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
    // Builds a separate surface and leaves the layer alone, because the blend below still needs
    // the old pixels.
    Surface result = transform(*pixels, canvas);
    if (selection) {
      // The transform may return another format, for instance one with alpha added. Converting the
      // old pixels gives both buffers the same number of samples per pixel, which the shared index
      // below relies on.
      const Surface old = pixels->format() == result.format() ? *pixels : pixels->convert(result.format());
      // Covers both extents, since a warp can empty places that had pixels and fill places that
      // had none. Old content over x 0..100 and new content over 20..130 are blended over 0..130;
      // the new bounds alone would lose the unselected old pixels at 0..20.
      const Rect work = old.content_bounds().union_(result.content_bounds());
      if (!work.is_empty()) {
        std::vector<float> o = old.read_region(work), n = result.read_region(work);
        const std::size_t stride = result.format().samples_per_pixel();
        const bool alpha = result.format().alpha;
        const auto w = static_cast<std::size_t>(work.width());
        std::vector<float> s(1);
        for (std::size_t p = 0; p * stride < o.size(); ++p) {
          // Turns the running pixel index into canvas coordinates. In a region 10 wide, pixel 23
          // is column 3 of row 2, counted from the region's corner.
          selection->read_pixel(work.x0 + std::int32_t(p % w), work.y0 + std::int32_t(p / w), s);
          // The selection's strength: 0 keeps the old pixel, 1 takes the new one, and values
          // between mix the two.
          const float k = std::clamp(s[0], 0.0f, 1.0f);
          float* on = &n[p * stride];
          const float* oo = &o[p * stride];
          if (!alpha) {
            for (std::size_t i = 0; i < stride; ++i) on[i] = oo[i] + k * (on[i] - oo[i]);
            continue;
          }
          const float ao = oo[stride - 1], an = on[stride - 1];
          // Colours are weighted by alpha before mixing and divided by the mixed alpha after. Take
          // an opaque old sample of 0.8, a fully transparent new one and k = 0.5: alpha becomes
          // 0.5 and the colour 0.4 / 0.5 = 0.8, so the edge fades without darkening. Mixing the
          // bare colours would let the meaningless colour of the transparent pixel in. Where the
          // mixed alpha is 0 the colour is set to 0, which avoids the division.
          const float a = ao + k * (an - ao);
          for (std::size_t i = 0; i + 1 < stride; ++i)
            on[i] = a > 0 ? (oo[i] * ao + k * (on[i] * an - oo[i] * ao)) / a : 0.0f;
          on[stride - 1] = a;
        }
        result.write_region(work, n);
        result.prune();
      }
    }
    *pixels = std::move(result);
    return json::Value();
  }));
  return id;
}

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
  return ms.count();
}

// Reads the parameters once into `c`, which does the work on a pixel layer, and writes the same
// decisions back as `resolved`, which a smart object stores. A new option that depends on the
// document or the camera has to be resolved in both ways, or the smart filter will differ from the
// direct result.
Result<json::Value> lens_correction(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect frame = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  CORVANTHEL_TRY_ASSIGN(const lens::LensCorrection c, lens_params(run.id, params, frame, camera_of(*d->doc)));
  json::Value resolved = params;
  if (resolved.is_object()) {
    json::Object& o = resolved.as_object();
    // Both are already contained in the angle and scale written below. Left in, they would act
    // again on each render: a line tilted by 2.86 turns angle 0 into -2.86, and reading it a
    // second time would make that -5.72.
    o.erase("straighten");
    o.erase("autoScale");
    o.erase("layer");
    o.insert_or_assign("angle", finite_or_null(c.angle));
    o.insert_or_assign("scale", finite_or_null(c.scale));
    // "auto" is replaced by what it led to, because a stored filter is read without the camera
    // that "auto" needs. A measured profile takes its whole calibration along and so needs no
    // database later.
    if (!c.profile) {
      o.insert_or_assign("profile", json::Value("none"));
    } else if (c.profile->measured) {
      o.insert_or_assign("profile", json::Value("measured"));
      o.insert_or_assign("calibration", records::to_json(*c.profile->measured));
    } else {
      o.insert_or_assign("profile", json::Value("generic"));
      // The focal length is recovered from the profile's name, since it may have come from the
      // camera and not from the parameters; `lens_params` builds the generic profile from it
      // again.
      o.insert_or_assign("focalLength", json::Value(generic_focal(c.profile->name)));
    }
  }
  if (const json::Value* layer = params::value_of(params, params::common::kLayer))
    if (resolved.is_object()) resolved.as_object().insert_or_assign("layer", *layer);
  const auto start = std::chrono::steady_clock::now();
  // Only the transparent edge asks for the Background to be promoted. The lambda may capture `c`
  // by reference because `run_filter` has finished with it when it returns.
  CORVANTHEL_TRY_ASSIGN(
      const LayerId id,
      run_filter(session, run, "Lens Correction", resolved, std::holds_alternative<lens::Transparency>(c.edge),
                 [&c](const Surface& source, const Rect& canvas) { return lens::correct(source, canvas, c); }));
  json::Value kept = resolved;
  if (kept.is_object()) kept.as_object().erase("layer");
  return json::Value(json::Object{{"layer", json::Value(id.value)},
                                  {"profile", c.profile ? json::Value(c.profile->name) : json::Value()},
                                  {"angle", finite_or_null(c.angle)},
                                  {"scale", finite_or_null(c.scale)},
                                  {"params", kept},
                                  {"ms", finite_or_null(elapsed_ms(start))}});
}

// How the warp samples the layer: read, not written in the grammar (bicubic when absent).
constexpr params::Decl kWideInterpolationDecl = params::text("interpolation");

// Solves the mesh before the edit and uses it twice, for the reported curves and residual and for
// the warp itself. On a smart object just the report uses it, and `apply_to_surface` solves again
// from the stored parameters.
Result<json::Value> adaptive_wide_angle(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect frame = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  CORVANTHEL_TRY_ASSIGN(const WideAngle w, wide_params(run.id, params, camera_of(*d->doc)));
  const auto start = std::chrono::steady_clock::now();
  const wa::WideMesh mesh = wa::solve(w, frame);
  const wa::Camera cam = wa::Camera::for_settings(w, frame);
  json::Array constraints, curves;
  for (const wa::Constraint& c : w.constraints)
    constraints.push_back(json::Value(json::Object{
        {"a", json::Value(json::Array{json::Value(c.a.x), json::Value(c.a.y)})},
        {"b", json::Value(json::Array{json::Value(c.b.x), json::Value(c.b.y)})},
        {"orientation", json::Value(records::kOrientationNames.name(c.orientation))}}));
  for (const auto& arc : mesh.arcs) {
    json::Array points;
    for (const auto& p : arc) points.push_back(json::Value(json::Array{json::Value(p.x), json::Value(p.y)}));
    curves.push_back(json::Value(std::move(points)));
  }
  // Written from `w` and not copied from `params`, so the values are clamped and a focal length
  // taken from the camera is included.
  json::Object resolved{{"model", json::Value(records::kModelNames.name(w.model))},
                        {"focalLength", finite_or_null(w.focal_length)},
                        {"cropFactor", finite_or_null(w.crop_factor)},
                        {"scale", finite_or_null(w.scale)},
                        {"constraints", json::Value(std::move(constraints))}};
  if (const json::Value* layer = params::value_of(params, params::common::kLayer))
    resolved.insert_or_assign("layer", *layer);
  const json::Value resolved_value(resolved);
  const auto interp = corvanthel_algo::transform::parse_interp(
      params::read_text(params, kWideInterpolationDecl).value_or("bicubic"));
  CORVANTHEL_TRY_ASSIGN(const LayerId id,
                        run_filter(session, run, "Adaptive Wide Angle", resolved_value, true,
                                   [&](const Surface& source, const Rect& canvas) {
                                     // The mesh fits one frame only, so it is reused when the
                                     // canvas is that same frame; for any other canvas `wa::apply`
                                     // works from the settings.
                                     if (canvas == frame)
                                       return corvanthel_algo::warp::warp_triangles(
                                           source, frame, mesh.nodes, mesh.triangles(),
                                           static_cast<std::uint32_t>(interp));
                                     return wa::apply(source, canvas, w, interp);
                                   }));
  json::Value kept = resolved_value;
  kept.as_object().erase("layer");
  return json::Value(json::Object{{"layer", json::Value(id.value)},
                                  {"model", json::Value(records::kModelNames.name(cam.model))},
                                  {"focalPx", finite_or_null(cam.focal)},
                                  {"constraints", json::Value(std::uint64_t(w.constraints.size()))},
                                  {"curves", json::Value(std::move(curves))},
                                  {"residual", finite_or_null(mesh.max_deviation)},
                                  {"params", kept},
                                  {"ms", finite_or_null(elapsed_ms(start))}});
}

// Passes the parameters on as given, since nothing in them depends on the document: `raw_params`
// applies the same clamps when a stored filter is read. Bad parameters return before the edit
// begins.
Result<json::Value> camera_raw_cmd(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const corvanthel_algo::camera_raw::CameraRaw raw, raw_params(run.id, params));
  const auto start = std::chrono::steady_clock::now();
  CORVANTHEL_TRY_ASSIGN(const LayerId id,
                        run_filter(session, run, "Camera Raw Filter", params, false,
                                   [&raw](const Surface& source, const Rect& canvas) {
                                     // The union takes in pixels that lie beyond the canvas. For a
                                     // layer reaching x = 1200 on a canvas 1000 wide, the last 200
                                     // columns are developed as well and don't show a seam when
                                     // the layer is moved.
                                     return camera_raw_surface(source, source.content_bounds().union_(canvas), raw);
                                   }));
  return json::Value(json::Object{{"layer", json::Value(id.value)},
                                  {"identity", json::Value(raw.is_identity())},
                                  {"ms", finite_or_null(elapsed_ms(start))}});
}

}  // namespace

Surface camera_raw_surface(const Surface& source, const Rect& rect, const corvanthel_algo::camera_raw::CameraRaw& settings) {
  // With nothing to develop the source is returned as a copy, which spares its samples the
  // conversion to RGBA and back.
  if (rect.is_empty() || settings.is_identity()) return source;
  const corvanthel_raster::PixelFormat format = source.format();
  const auto w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
  std::vector<corvanthel_raster::Rgba> rgba(w * h);
  source.read_rgba_with(rect, rgba, corvanthel_raster::to_rgba);
  // A second buffer, four floats to a pixel, is what `develop` changes in place; `rgba` keeps the
  // original values, whose alpha is needed afterwards.
  std::vector<float> pixels(w * h * 4);
  for (std::size_t p = 0; p < rgba.size(); ++p) std::copy(rgba[p].begin(), rgba[p].end(), pixels.begin() + std::ptrdiff_t(4 * p));
  corvanthel_algo::camera_raw::develop(pixels, w, h, settings, format.sample == corvanthel_raster::SampleType::F32);
  const std::size_t stride = format.samples_per_pixel();
  std::vector<float> out(w * h * stride);
  for (std::size_t p = 0; p < rgba.size(); ++p) {
    const corvanthel_raster::Rgba px{pixels[4 * p], pixels[4 * p + 1], pixels[4 * p + 2], rgba[p][3]};
    corvanthel_raster::from_rgba_into(format, px, std::span<float>(out).subspan(p * stride, stride));
    // Alpha is put back from the source after the conversion as well, so the stored value is the
    // one read, whatever `develop` or the conversion made of it.
    if (format.alpha) out[p * stride + stride - 1] = rgba[p][3];
  }
  // Starts from the whole source so that pixels outside `rect` survive; just the rectangle is
  // overwritten.
  Surface result = source;
  result.write_region(rect, out);
  result.prune();
  return result;
}

// Runs a stored filter from its parameters alone, with no session and no camera. `canvas` serves
// as the frame the lens settings are read for, so "autoScale" would be worked out against it. An
// unknown command and refused parameters both give none, with no error text.
std::optional<Surface> apply_to_surface(std::string_view command, const json::Value& params, const Surface& surface,
                                        const Rect& canvas) {
  if (command == "filter.lensCorrection") {
    auto c = lens_params(command, params, canvas, std::nullopt);
    if (!c) return std::nullopt;
    return lens::correct(surface, canvas, *c);
  }
  if (command == "filter.adaptiveWideAngle") {
    auto w = wide_params(command, params, std::nullopt);
    if (!w) return std::nullopt;
    return wa::apply(surface, canvas, *w, corvanthel_algo::transform::Interp::Bicubic);
  }
  if (command == "filter.cameraRaw") {
    auto raw = raw_params(command, params);
    if (!raw) return std::nullopt;
    return camera_raw_surface(surface, canvas, *raw);
  }
  return std::nullopt;
}

namespace {

constexpr params::Decl kConstraintDecls[] = {params::typed("a", "[x,y]"), params::typed("b", "[x,y]"),
                                             params::choice("orientation", records::kOrientationNames.names)};
// The settings record reads them; these write the grammar.
constexpr params::Decl kWideDecls[] = {params::choice("model", records::kModelNames.names),
                                       params::number("focalLength", 0, 200, 0),
                                       params::number("cropFactor", 0.1f, 10, 1),
                                       params::number("scale", 50, 150, 100),
                                       params::records("constraints", kConstraintDecls)};

constexpr std::string_view kVignetteStyles[] = {"highlightPriority", "colorPriority", "paintOverlay"};
// The members are spelled out under "gradeShadows" alone; the other three wheels are declared with
// an empty list.
constexpr params::Decl kWheelDecls[] = {params::typed("hue", "deg"), params::number("sat", 0, 100),
                                        params::number("lum", -100, 100)};
// The whole settings record reads them (every other member of the record as well); these write
// the grammar.
constexpr params::Decl kRawDecls[] = {
    params::number("temperature", -100, 100, 0),
    params::number("tint", -100, 100, 0),
    params::number("exposure", -5, 5, 0),
    params::number("contrast", -100, 100, 0),
    params::number("highlights", -100, 100, 0),
    params::number("shadows", -100, 100, 0),
    params::number("whites", -100, 100, 0),
    params::number("blacks", -100, 100, 0),
    params::number("texture", -100, 100, 0),
    params::number("clarity", -100, 100, 0),
    params::number("dehaze", -100, 100, 0),
    params::number("vibrance", -100, 100, 0),
    params::number("saturation", -100, 100, 0),
    params::number("curveHighlights", -100, 100, 0),
    params::number("curveLights", -100, 100, 0),
    params::number("curveDarks", -100, 100, 0),
    params::number("curveShadows", -100, 100, 0),
    params::typed("curveSplits", "[25,50,75]"),
    params::typed("pointCurve", "[[in,out]]"),
    params::typed("pointCurveRed", "[[in,out]]"),
    params::typed("pointCurveGreen", "[[in,out]]"),
    params::typed("pointCurveBlue", "[[in,out]]"),
    params::typed("hslHue", "[8]"),
    params::typed("hslSat", "[8]"),
    params::typed("hslLum", "[8]"),
    params::record("gradeShadows", kWheelDecls),
    params::record("gradeMidtones", {}),
    params::record("gradeHighlights", {}),
    params::record("gradeGlobal", {}),
    params::number("gradeBlending", 0, 100, 50),
    params::number("gradeBalance", -100, 100, 0),
    params::number("sharpenAmount", 0, 150, 0),
    params::number("sharpenRadius", 0.5f, 3, 1),
    params::number("sharpenDetail", 0, 100, 25),
    params::number("sharpenMasking", 0, 100, 0),
    params::number("noiseLuminance", 0, 100, 0),
    params::number("noiseLuminanceDetail", 0, 100, 50),
    params::number("noiseColor", 0, 100, 0),
    params::number("noiseColorDetail", 0, 100, 50),
    params::number("grainAmount", 0, 100, 0),
    params::number("grainSize", 0, 100, 25),
    params::number("grainRoughness", 0, 100, 50),
    params::number("vignetteAmount", -100, 100, 0),
    params::number("vignetteMidpoint", 0, 100, 50),
    params::number("vignetteRoundness", -100, 100, 0),
    params::number("vignetteFeather", 0, 100, 50),
    params::number("vignetteHighlights", 0, 100, 0),
    params::choice("vignetteStyle", kVignetteStyles),
    params::typed("seed", "u32", 0)};

constexpr std::string_view kFilterMenu[] = {"Filter"};
constexpr std::string_view kAutomateMenu[] = {"File", "Automate"};

}  // namespace

namespace {

// Each constraint adds its arc to the mesh the correction solves for, on the interface thread
// before the filter starts (about a millisecond and a half each on this kind of machine).
double wide_angle_work(const Session&, const json::Value& params) {
  // The index is the place of "constraints" in `kWideDecls`. A declaration added before it shifts
  // the index, and the budget would then count a different parameter.
  return commands::list_length(params, kWideDecls[4]);
}

// More constraints than this hold the interface for several seconds; a person draws a few dozen.
constexpr WorkBudget kWideAngleWork{wide_angle_work, 2'000.0, "constraints"};

}  // namespace

// The three filter ids are also the ones `apply_to_surface` knows. The batch entry uses
// `brush_cmds::always` in place of `filterable`, because it works on files in scratch sessions and
// not on the active layer, and its parameters pass through `typed_run` into `LensBatchArgs` before
// `lens_batch_run` is called.
std::vector<CommandSpec> specs() {
  return {{"filter.lensCorrection", "Lens Correction\u2026", kFilterMenu, kDeclared, filterable, lens_correction,
           "Cmd+Shift+R", true, kLensDecls},
          {"filter.adaptiveWideAngle", "Adaptive Wide Angle\u2026", kFilterMenu, kDeclared, filterable,
           adaptive_wide_angle, "Cmd+Alt+Shift+A", true, kWideDecls, {}, &kWideAngleWork},
          {"filter.cameraRaw", "Camera Raw Filter\u2026", kFilterMenu, kDeclared, filterable, camera_raw_cmd,
           "Cmd+Shift+A", true, kRawDecls},
          {"file.automate.lensCorrection", "Lens Correction\u2026", kAutomateMenu, kDeclared, brush_cmds::always,
           params::typed_run<kLensBatchFields, lens_batch_run>, std::nullopt, true, kBatchDecls}};
}

}  // namespace corvanthel_engine::lens_cmds
