// The Lens Correction workspace: the proxy and its correction, the window with its tool strip,
// zoomable preview, grid, straighten line, zoom box and side panel, automation and commit.
#include "corvanthel_ui/lens_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/lens_support.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_ui/camera_raw_ui.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::lens_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace lensdb = corvanthel_algo::lensdb;
using LRect = corvanthel_geom::Rect;

// The one id serves three uses: the command that commit() runs, the menu id that menu() answers
// to, and the key of the slot that holds the open dialog.
constexpr std::string_view kLensCommand = "filter.lensCorrection";
const uik::Id kLensWindow = uik::Id::from("lens-window");
// Keys the window's offset from the centre of the placement area. It lives in the context's
// temporary data, not in LensDialog, so closing the dialog here doesn't clear it.
const uik::Id kLensOffset = uik::Id::from("lens-window-offset");

// JSON has no NaN or infinity, so a non-finite number is stored as an empty value instead.
json::Value lens_finite_or_null(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

enum class LensAction : std::uint8_t { None, Ok, Cancel };

namespace pd = corvanthel_engine::params;

// The declaration of `key` among the Lens Correction command's parameters: the dialog reads the
// parameters it edits as the command does.
const pd::Decl& lens_decl(std::string_view key) {
  // The result of commands::find is dereferenced without a check, so this relies on the command
  // being registered. open() checks that before a dialog can exist.
  return pd::find(corvanthel_engine::commands::find(kLensCommand)->decls, key);
}

// An automation request to the open dialog, the "ui" object of its command: parameters to set,
// the tab to show ("auto" or "custom"), a line to straighten along ([[x, y], [x, y]] in 0..1 of
// the preview), then cancel or commit.
constexpr std::string_view kTabs[] = {"auto", "custom"};
// kRequestFields refers to these entries by index, so a new or moved entry must be matched there.
constexpr pd::Decl kRequestDecls[] = {pd::json("set"), pd::choice("tab", kTabs),
                                      pd::typed("straighten", "[[x,y],[x,y]]"), pd::flag("cancel"),
                                      pd::flag("commit")};

// The pointers and the view own nothing: use them only while the request's JSON is alive. A null
// pointer or an empty `tab` means the request left that part out.
struct LensRequest {
  const json::Value* set = nullptr;
  std::optional<std::string_view> tab;
  const json::Value* straighten = nullptr;
  bool cancel = false;
  bool commit = false;
};
constexpr pd::Field<LensRequest> kRequestFields[] = {
    pd::field<&LensRequest::set>(kRequestDecls[0]), pd::field<&LensRequest::tab>(kRequestDecls[1]),
    pd::field<&LensRequest::straighten>(kRequestDecls[2]),
    pd::field<&LensRequest::cancel>(kRequestDecls[3]),
    pd::field<&LensRequest::commit>(kRequestDecls[4])};

// A missing key and a value that json_number can't read both give `fallback`.
double number_or(const json::Value& params, std::string_view key, double fallback) {
  const auto v = widgets::json_number(params.find(key));
  return v ? *v : fallback;
}

// Parameter edits go through here so that `dirty` is raised with them. It is raised even when the
// new value equals the old one, which costs one more render. Parameters that aren't an object are
// replaced by an empty one first, because as_object() needs an object.
void set_key(LensDialog& d, std::string_view key, json::Value value) {
  if (!d.params.is_object()) d.params = json::Object{};
  d.params.as_object().insert_or_assign(std::string(key), std::move(value));
  d.dirty = true;
}

std::string lower_key(std::string_view text) {
  // The Unicode lower case of ASCII letters; other code points compare by their bytes.
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// The sort is stable, so names that differ only in case keep the order in which they came.
void sort_caseless(std::vector<std::string>& texts) {
  std::ranges::stable_sort(texts, [](const std::string& a, const std::string& b) {
    return lower_key(a) < lower_key(b);
  });
}

// The proxy has its own coordinates, starting at 0, 0. Reads, the correction and the preview all
// use this rectangle, not the document's.
LRect lens_proxy_rect(const LensDialog& d) {
  return LRect::from_size(0, 0, static_cast<std::uint32_t>(d.proxy_width),
                          static_cast<std::uint32_t>(d.proxy_height));
}

// The surface's pixels as the preview image, read and converted in bands of rows side by side:
// no float copy of the whole proxy is sized and zeroed for each preview.
uik::ColorImage lens_image(const corvanthel_raster::Surface& surface, std::uint64_t w,
                           std::uint64_t h) {
  uik::ColorImage out(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
  if (out.pixels.empty()) return out;
  // The last band is shorter when the height isn't a multiple of 64: a height of 150 gives (150 +
  // 63) / 64 = 3 bands, of 64, 64 and 22 rows.
  constexpr std::uint64_t kBand = 64;
  // One buffer per worker thread, reused from band to band, so there is no allocation per band and
  // no sharing between threads.
  tbb::enumerable_thread_specific<std::vector<corvanthel_raster::Rgba>> storage;
  corvanthel_base::pool_for(std::uint64_t{0}, (h + kBand - 1) / kBand, [&](std::uint64_t b) {
    const std::uint64_t y0 = b * kBand, rows = std::min(kBand, h - y0);
    std::vector<corvanthel_raster::Rgba>& rgba = storage.local();
    rgba.resize(static_cast<std::size_t>(w * rows));
    surface.read_rgba_with(
        LRect::from_size(0, static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(w),
                         static_cast<std::uint32_t>(rows)),
        rgba, corvanthel_raster::to_rgba);
    const uik::ColorImage part = camera_raw_ui::CameraRawDialog::image(rgba, w, rows);
    // Rows are stored one after another, so band `b` fills its own range from y0 * w. The ranges
    // never overlap, which is why the threads can write to `out` without a lock.
    std::copy(part.pixels.begin(), part.pixels.end(),
              out.pixels.begin() + static_cast<std::ptrdiff_t>(y0 * w));
  });
  return out;
}

}  // namespace

// ---- pieces ----

json::Value defaults() {
  // The starting parameters for open() and for the Reset button. There is no "lens" key, so a
  // reset also drops the chosen lens. The sliders in lens_custom_tab repeat these numbers as their
  // fallbacks; keep the two in step.
  return json::Object{{"profile", "none"},        {"correctDistortion", true},
                      {"correctCA", true},        {"correctVignette", true},
                      {"autoScale", false},       {"edge", "transparency"},
                      {"distortion", 0.0},        {"redCyan", 0.0},
                      {"greenMagenta", 0.0},      {"blueYellow", 0.0},
                      {"vignetteAmount", 0.0},    {"vignetteMidpoint", 50.0},
                      {"vertical", 0.0},          {"horizontal", 0.0},
                      {"angle", 0.0},             {"scale", 100.0}};
}

uik::Vec2 window_size(uik::Vec2 area) {
  // The limits are applied in order: margin, largest size, smallest size, then the area itself,
  // which wins over the smallest size. A width of 1920 gives min(1856, 1280) = 1280, while a width
  // of 400 gives 336, is raised to 480 and ends at 400.
  const auto side = [](float a, float margin, float most, float least) {
    return std::min(std::max(std::min(a - margin, most), least), a);
  };
  return {side(area.x, 64.0f, 1280.0f, 480.0f), side(area.y, 48.0f, 860.0f, 360.0f)};
}

std::uint64_t proxy_side(uik::Vec2 window, float pixels_per_point, std::uint64_t width,
                         std::uint64_t height) {
  // The room left for the picture after the 330 side panel, the 40 tool strip and some spare
  // space. A 1280 × 860 window with a 6000 × 4000 image gives min(878 / 6000, 740 / 4000), about
  // 0.146, so the longer side is 878 pixels at one pixel per point and 1756 at two. Empty images
  // divide by 1, not 0.
  const double fit =
      std::min((double(window.x) - 330.0 - 40.0 - 32.0) / double(std::max<std::uint64_t>(width, 1)),
               (double(window.y) - 120.0) / double(std::max<std::uint64_t>(height, 1)));
  const double side =
      std::round(double(std::max(width, height)) * fit * double(pixels_per_point));
  // Clamping comes before the cast, since casting a NaN, negative or huge double to an unsigned
  // integer is undefined. NaN counts as 0 and so becomes 256; a window too small for the panels
  // also ends at 256.
  const double clamped = std::min(std::max(std::isnan(side) ? 0.0 : side, 256.0), 2400.0);
  return static_cast<std::uint64_t>(clamped);
}

void straighten(LensDialog& d, double x0, double y0, double x1, double y1) {
  // Coordinates are in proxy pixels. A stroke shorter than 3 pixels is taken as a click and
  // changes nothing.
  if (std::hypot(x1 - x0, y1 - y0) < 3.0) return;
  const double a = std::atan2(y1 - y0, x1 - x0) * 180.0 / std::numbers::pi;
  // The line's deviation from the nearest horizontal or vertical, between -45 and 45 degrees. A
  // line at 92 degrees gives 92 - 90 * 1 = 2, so a nearly upright line is made upright, not level.
  const double dev = a - 90.0 * std::round(a / 90.0);
  // The deviation is taken off the current angle, so repeated strokes add up. From angle 0, a line
  // from (0, 0) to (100, 5) deviates by about 2.86 degrees and sets -2.86.
  const double angle = number_or(d.params, "angle", 0.0) - dev;
  const double r = std::round(angle * 100.0) / 100.0;
  set_key(d, "angle", lens_finite_or_null(r));
}

// One step is a factor of 1.25 each way, so zooming in and then out returns to the same scale
// unless a limit, 0.05 or 16, cut the step short.
float zoom_out(float z) { return std::max(z / 1.25f, 0.05f); }
float zoom_in(float z) { return std::min(z * 1.25f, 16.0f); }

float effective_zoom(const LensDialog& d, uik::Vec2 area) {
  // A zoom of zero or less means "fit": the smaller of the two ratios, so that the whole proxy
  // shows. The result is in screen points per proxy pixel and follows the window's size while in
  // this mode.
  if (d.zoom > 0.0f) return d.zoom;
  return std::min(area.x / float(std::max<std::uint64_t>(d.proxy_width, 1)),
                  area.y / float(std::max<std::uint64_t>(d.proxy_height, 1)));
}

std::vector<float> grid_lines(float from, float to, float step) {
  std::vector<float> out;
  // The minimum of 4 points keeps a zero, negative or tiny step from looping forever or flooding
  // the preview with lines. A range of 10 to 50 with step 20 gives 10, 30 and 50.
  const float s = std::max(step, 4.0f);
  // An infinite end would never be reached by the loop below.
  if (!std::isfinite(from) || !std::isfinite(to)) return out;
  for (float x = from; x <= to; x += s) out.push_back(x);
  return out;
}

double dial_angle(uik::Vec2 centre, uik::Vec2 pointer) {
  // The arguments are swapped and y is negated so that 0 points straight up and angles grow
  // clockwise on a screen whose y runs downwards. A pointer to the right of the centre gives 90,
  // one to the left gives -90. lens_angle draws its hand by the same convention.
  double a = std::atan2(double(pointer.x) - centre.x, -(double(pointer.y) - centre.y)) * 180.0 /
             std::numbers::pi;
  if (a > 180.0) a -= 360.0;
  return std::round(a * 100.0) / 100.0;
}

json::Value rounded(float value) {
  // The rounding is done in float and then widened, so 12.3456 is stored as a double very close to
  // 12.35 but not exactly that.
  const float r = std::round(value * 100.0f) / 100.0f;
  return std::isfinite(r) ? json::Value(double(r)) : json::Value();
}

std::vector<std::string> maker_list(const lensdb::LensDatabase& db) {
  std::vector<std::string> makers;
  for (const lensdb::Camera& c : db.cameras) makers.push_back(c.maker);
  sort_caseless(makers);
  // std::unique removes only neighbours that are equal, so the sort has to come first.
  makers.erase(std::unique(makers.begin(), makers.end()), makers.end());
  // The blank entry stands for "no choice" and is shown by lens_picker under its own label. It
  // goes in last so that sorting can't move it and it stays at the front.
  makers.insert(makers.begin(), std::string());
  return makers;
}

std::vector<std::string> model_list(const lensdb::LensDatabase& db, std::string_view maker) {
  std::vector<std::string> models;
  // The maker must match exactly, case included. A blank maker matches only cameras whose own
  // maker is blank; it doesn't list the models of all makers.
  for (const lensdb::Camera& c : db.cameras)
    if (c.maker == maker) models.push_back(c.model);
  sort_caseless(models);
  models.insert(models.begin(), std::string());
  return models;
}

std::vector<std::string> lens_list(const lensdb::LensDatabase& db, std::string_view maker,
                                   std::string_view model, double focal) {
  // Stays null when no camera has this maker and model, which includes blank picks, and is passed
  // to lenses_for() as it is.
  const lensdb::Camera* camera = nullptr;
  for (const lensdb::Camera& c : db.cameras)
    if (c.maker == maker && c.model == model) {
      camera = &c;
      break;
    }
  std::vector<std::string> out{std::string()};
  for (const lensdb::Lens* lens : db.lenses_for(camera)) {
    // A focal length of 0 means the photo's is unknown, and then no lens is filtered out.
    if (focal > 0.0) {
      // The range of focal lengths the lens was measured at, gathered from the first column of its
      // three calibration tables.
      double lo = std::numeric_limits<double>::infinity();
      double hi = 0.0;
      const auto take = [&](double f) {
        lo = std::min(lo, f);
        hi = std::max(hi, f);
      };
      for (const auto& row : lens->distortion) take(row[0]);
      for (const auto& row : lens->tca) take(row[0]);
      for (const auto& row : lens->vignetting) take(row[0]);
      // A lens with no rows has no known range, so it stays in the list.
      if (hi > 0.0) {
        // The allowance is 2% of the shortest focal length but at least 0.5. A 24 to 70 lens gets
        // 0.5 and accepts 23.5 to 70.5; a 100 to 400 lens gets 2 and accepts 98 to 402.
        const double tol = std::max(0.02 * lo, 0.5);
        if (focal < lo - tol || focal > hi + tol) continue;
      }
    }
    out.push_back(lens->display_name());
  }
  return out;
}

// ---- the dialog ----

void LensDialog::render(uik::Context& ctx) {
  const auto started = std::chrono::steady_clock::now();
  const LRect rect = lens_proxy_rect(*this);
  // The engine turns the JSON parameters into a correction for the proxy's rectangle, using the
  // photo's EXIF data. When it yields none, the "after" image is the plain proxy, so the preview
  // still has something to show.
  auto correction = corvanthel_engine::lens_cmds::lens_params(kLensCommand, params, rect, exif);
  uik::ColorImage image =
      correction ? lens_image(corvanthel_algo::lens::correct(proxy, rect, *correction),
                              proxy_width, proxy_height)
                 : lens_image(proxy, proxy_width, proxy_height);
  // An existing texture gets new pixels and keeps its handle; only the first render creates one.
  if (after_texture) {
    after_texture.set(std::move(image));
  } else {
    after_texture = ctx.load_texture("lens-correction-after", std::move(image));
  }
  // Built once, since the proxy doesn't change while the dialog is open.
  if (!before_texture)
    before_texture =
        ctx.load_texture("lens-correction-before", lens_image(proxy, proxy_width, proxy_height));
  render_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Cleared last. While it is set, lens_body renders again on each frame.
  dirty = false;
}

json::Value LensDialog::describe() const {
  return json::Object{
      {"camera", json::Object{{"maker", camera_maker}, {"model", camera_model}}},
      {"layer", layer.value},
      {"params", params},
      {"proxy", json::Array{json::Value(proxy_width), json::Value(proxy_height)}},
      {"renderMs", lens_finite_or_null(render_ms)},
      {"tab", custom_tab ? "custom" : "auto"}};
}

// ---- the workspace ----

std::optional<std::string> open(const EditContext& c, uik::Context& ctx) {
  // Returns nothing on success and the reason as text on refusal. The slot is written only at the
  // very end, so a refusal leaves a dialog that is already open untouched.
  const auto* spec = corvanthel_engine::commands::find(kLensCommand);
  if (spec == nullptr) return std::string("unknown command");
  if (spec->enabled != nullptr) {
    if (auto refused = spec->enabled(c.docs.engine)) return refused;
  }
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const corvanthel_doc::Document& doc = *state->doc;
  // The document's size is signed; a negative side becomes 0 here so that it can't wrap to a huge
  // unsigned one.
  const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(doc.size.width, 0));
  const auto h = static_cast<std::uint32_t>(std::max<std::int64_t>(doc.size.height, 0));
  // The proxy is built for the whole canvas, not for the layer's bounds.
  const LRect source = LRect::from_size(0, 0, w, h);
  std::optional<corvanthel_algo::exif::CameraInfo> exif;
  if (doc.metadata.exif && !doc.metadata.exif->empty())
    exif = corvanthel_algo::exif::read(*doc.metadata.exif);
  // The same size calculation as in show(), so the proxy is as detailed as the preview needs.
  // Resizing the application later changes only the zoom; the proxy isn't built again.
  const uik::Vec2 window = window_size(dialogs::placement_area(ctx.screen_rect()).size());
  const camera_raw_ui::Proxy reduced = camera_raw_ui::build_proxy(
      pixels->surface, source, proxy_side(window, ctx.pixels_per_point(), w, h));
  const corvanthel_color::PixelFormat rgbaf{corvanthel_color::ColorMode::Rgb,
                                            corvanthel_color::SampleType::F32, true};
  corvanthel_raster::Surface proxy(rgbaf);
  // Four floats per pixel in row order, the flat layout that write_region is given for the float
  // RGB and alpha surface above.
  std::vector<float> values;
  values.reserve(reduced.pixels.size() * 4);
  for (const auto& p : reduced.pixels) values.insert(values.end(), p.begin(), p.end());
  proxy.write_region(LRect::from_size(0, 0, static_cast<std::uint32_t>(reduced.width),
                                      static_cast<std::uint32_t>(reduced.height)),
                     values);
  LensDialog d(std::move(proxy));
  d.exif = exif;
  d.layer = pixels->layer;
  d.params = defaults();
  d.proxy_width = reduced.width;
  d.proxy_height = reduced.height;
  // Needed only for the zoom percentage, which is relative to the document and not to the proxy.
  d.image_width = w;
  if (exif) {
    if (const auto db = corvanthel_engine::lens_cmds::lens_database()) {
      const auto opt = [](const std::optional<std::string>& s) {
        return s ? std::optional<std::string_view>(*s) : std::nullopt;
      };
      // The camera is preselected even if no calibration is found below, so the lens list already
      // starts narrowed to it.
      if (const lensdb::Camera* camera = db->match_camera(opt(exif->make), opt(exif->model))) {
        d.camera_maker = camera->maker;
        d.camera_model = camera->model;
      }
      if (const auto calibration = db->for_photo(*exif)) {
        // The profile and the lens name are set together, as they are when a lens is picked by
        // hand. Writing past set_key() is fine here because the render below follows in any case.
        d.params.as_object().insert_or_assign("profile", "measured");
        d.params.as_object().insert_or_assign("lens", calibration->lens);
        d.custom_tab = false;
      }
    }
  }
  // Rendering before the dialog is stored means its textures exist on the first frame. The emplace
  // then replaces a dialog that was already open, along with its edits.
  d.render(ctx);
  lens_ui::dialog(c.ui).emplace(std::move(d));
  return std::nullopt;
}

corvanthel_base::Expected<json::Value, std::string> commit(const EditContext& c) {
  // Takes the dialog out of its slot before the command runs, so it closes whether the command
  // succeeds or fails. References to the dialog that callers hold are dangling from here on.
  auto taken = std::exchange(lens_ui::dialog(c.ui), std::nullopt);
  if (!taken) return std::unexpected(std::string(i18n::t("Lens Correction isn't open")));
  json::Value params = taken->params.is_object() ? taken->params : json::Value(json::Object{});
  // The layer recorded when the dialog opened, not the one active now. It overwrites a "layer" key
  // that a request may have set.
  params.as_object().insert_or_assign("layer", json::Value(taken->layer.value));
  // The camera matters only along with a measured lens profile. It is kept outside `params`, so
  // this is where the command learns of it.
  if (pd::read_text(params, lens_decl("profile")) == "measured" && !taken->camera_model.empty()) {
    params.as_object().insert_or_assign("cameraMaker", taken->camera_maker);
    params.as_object().insert_or_assign("cameraModel", taken->camera_model);
  }
  auto result = c.door.run(kLensCommand, params);
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

std::optional<corvanthel_base::Expected<json::Value, std::string>> menu(const EditContext& c,
                                                                        uik::Context& ctx,
                                                                        std::string_view id,
                                                                        const json::Value& params) {
  // An empty result means the call isn't handled here. That covers other command ids and
  // parameters without a "ui" entry, such as those for running the command directly.
  if (id != kLensCommand) return std::nullopt;
  const bool given = params.is_object() && !params.as_object().empty();
  // Without parameters the dialog is opened afresh, replacing one that is open.
  if (!given) {
    if (auto refused = open(c, ctx)) return std::unexpected(std::move(*refused));
    return lens_ui::dialog(c.ui) ? lens_ui::dialog(c.ui)->describe() : json::Value();
  }
  const widgets::UiRequest given_ui = widgets::read_request(params, widgets::kUiFields);
  const json::Value* request = given_ui.ui;
  if (request == nullptr) return std::nullopt;
  // A request works on the open dialog and keeps its state; a new one is opened only if there is
  // none.
  if (!lens_ui::dialog(c.ui)) {
    if (auto refused = open(c, ctx)) return std::unexpected(std::move(*refused));
    if (!lens_ui::dialog(c.ui)) return std::nullopt;
  }
  LensDialog& d = *lens_ui::dialog(c.ui);
  // A "ui" value that isn't an object asks for no change and just returns the state.
  if (!request->is_object()) return d.describe();
  const LensRequest r = widgets::read_request(*request, kRequestFields);
  if (r.set != nullptr && r.set->is_object()) {
    // Values are stored as given, including keys the panel has no control for. They come before
    // the straighten line, so an angle set in the same request is the one the line then adjusts.
    for (const auto& [key, value] : r.set->as_object()) set_key(d, key, value);
    d.dirty = true;
  }
  if (r.tab == "custom") d.custom_tab = true;
  if (r.tab == "auto") d.custom_tab = false;
  if (const json::Value* line = r.straighten;
      line != nullptr && line->is_array() && line->as_array().size() >= 2) {
    // Anything but an array that starts with two numbers gives no point, and the line is then
    // ignored without an error.
    const auto point = [](const json::Value& p) -> std::optional<std::pair<double, double>> {
      if (!p.is_array() || p.as_array().size() < 2) return std::nullopt;
      const auto u = widgets::json_number(&p.as_array()[0]);
      const auto v = widgets::json_number(&p.as_array()[1]);
      if (!u || !v) return std::nullopt;
      return std::pair{*u, *v};
    };
    const auto a = point(line->as_array()[0]);
    const auto b = point(line->as_array()[1]);
    if (a && b) {
      // Fractions become proxy pixels before the angle is measured, since the proxy is rarely
      // square. On an 878 × 585 proxy, a line from (0, 0.5) to (1, 0.52) runs 878 across and 11.7
      // down, which is about 0.76 degrees.
      const double pw = double(d.proxy_width), ph = double(d.proxy_height);
      straighten(d, a->first * pw, a->second * ph, b->first * pw, b->second * ph);
    }
  }
  // Rendering now, not on the next frame, lets the state returned below report this change's
  // render time.
  if (d.dirty) d.render(ctx);
  // Cancel is checked first, so it wins when a request asks for both.
  if (r.cancel) {
    lens_ui::dialog(c.ui).reset();
    return json::Value(json::Object{{"cancelled", true}});
  }
  // The commit empties the slot, so `d` must not be used after this call.
  if (r.commit) return commit(c);
  return d.describe();
}

// ---- the panel ----

namespace {

void lens_heading(uik::Ui& ui, std::string_view text) {
  ui.add_space(6.0f);
  const Tokens t = paint_util::tokens_of(ui);
  // The wide limit of 10,000 points keeps a heading on one line.
  auto galley = ui.ctx().layout(std::string(i18n::t(text)),
                                {13.0f, uik::FontFamily::named("semibold")}, t.text, 1e4f);
  const auto [at, placed] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)placed;
  ui.painter().galley(at.min, std::move(galley), t.text);
}

void lens_check(uik::Ui& ui, LensDialog& d, std::string_view key, std::string_view label) {
  const json::Value* v = d.params.find(key);
  // A missing key or a value that isn't a boolean shows as off, and stays unwritten until the box
  // is clicked.
  bool on = v != nullptr && v->is_bool() && v->as_bool();
  if (widgets::checkbox(ui, on, label).changed()) set_key(d, key, json::Value(on));
}

void lens_slider(uik::Ui& ui, LensDialog& d, std::string_view key, std::string_view label,
                 std::pair<float, float> range, std::string_view suffix, float fallback) {
  float value = static_cast<float>(number_or(d.params, key, fallback));
  // The parameter's key also serves as the widget id, which keeps the state of the slider rows
  // apart.
  ui.push_id(key, [&](uik::Ui& row) {
    const uik::Response r = widgets::slider_row(row, i18n::t(label), value,
                                                {range.first, range.second}, suffix);
    bool write = r.changed();
    // A double click returns the slider to `fallback`, which is also what it shows when the key is
    // missing.
    if (r.double_clicked()) {
      value = fallback;
      write = true;
    }
    if (write) set_key(d, key, rounded(value));
  });
}

void lens_angle(uik::Ui& ui, LensDialog& d) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    (void)row.label(std::string(i18n::t("Angle")) + ":");
    const auto [rect, dial] = row.allocate_exact_size({44.0f, 44.0f}, uik::Sense::click_and_drag());
    const uik::Vec2 centre = rect.center();
    const double theta = number_or(d.params, "angle", 0.0) * std::numbers::pi / 180.0;
    row.painter().circle_stroke(centre, 20.0f, uik::Stroke{1.5f, t.text_muted});
    // Zero degrees points up and 90 to the right: sin 90 = 1 and cos 90 = 0 put the tip at
    // centre.x + 18. The angle was read before the drag is handled, so the hand follows one frame
    // later.
    row.painter().line_segment(centre,
                               {centre.x + 18.0f * float(std::sin(theta)),
                                centre.y - 18.0f * float(std::cos(theta))},
                               uik::Stroke{1.5f, t.accent});
    if (dial.dragged() || dial.clicked()) {
      if (const auto p = dial.interact_pointer_pos())
        set_key(d, "angle", lens_finite_or_null(dial_angle(centre, *p)));
    }
    // Read again so that the field shows an angle the dial has just set in this frame.
    float angle = static_cast<float>(number_or(d.params, "angle", 0.0));
    if (widgets::value_field(row, angle, {-180.0f, 180.0f}, "°", 64.0f).changed())
      set_key(d, "angle", json::Value(double(angle)));
  });
}

// A picker row: the label in a 96 × 20 slot and a drop-down over `values`; true when picked.
bool lens_picker(uik::Ui& ui, std::string_view label, std::string_view id,
                 std::string_view empty_label, const std::vector<std::string>& values,
                 std::string& current) {
  bool picked = false;
  ui.horizontal([&](uik::Ui& row) {
    const Tokens t = paint_util::tokens_of(row);
    auto galley = row.ctx().layout(std::string(i18n::t(label)),
                                   {12.0f, uik::FontFamily::proportional()}, t.text_muted, 96.0f);
    const auto [slot, placed] = row.allocate_exact_size({96.0f, 20.0f}, uik::Sense::hover());
    (void)placed;
    row.painter().galley({slot.min.x, slot.center().y - galley->size().y / 2}, galley,
                         t.text_muted);
    // Each option pairs the stored value with its text, so the blank value stays an empty string
    // whatever label the language gives it.
    std::vector<std::pair<std::string, std::string>> options;
    for (const std::string& v : values)
      options.emplace_back(v, v.empty() ? std::string(empty_label) : v);
    picked = widgets::dropdown(row, id, current, options, 200.0f);
  });
  return picked;
}

void lens_auto_tab(uik::Ui& ui, LensDialog& d) {
  const Tokens t = paint_util::tokens_of(ui);
  lens_heading(ui, "Correction");
  lens_check(ui, d, "correctDistortion", "Geometric Distortion");
  lens_check(ui, d, "correctCA", "Chromatic Aberration");
  lens_check(ui, d, "correctVignette", "Vignette");
  lens_check(ui, d, "autoScale", "Auto Scale Image");
  ui.horizontal([&](uik::Ui& row) {
    (void)row.label(std::string(i18n::t("Edge")));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kEdges = {
        {{"edgeExtension", "Edge Extension"},
         {"transparency", "Transparency"},
         {"black", "Black Color"},
         {"white", "White Color"}}};
    std::string shown(pd::read_text(d.params, lens_decl("edge")).value_or("transparency"));
    if (widgets::dropdown(row, "lens-edge", shown, kEdges, 170.0f))
      set_key(d, "edge", json::Value(shown));
  });
  lens_heading(ui, "Search Criteria");
  const auto db = corvanthel_engine::lens_cmds::lens_database();
  const auto muted = [&](std::string_view text) {
    auto galley = ui.ctx().layout(std::string(text), {12.0f, uik::FontFamily::proportional()},
                                  t.text_muted, std::max(ui.available_width(), 1.0f));
    const auto [at, placed] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)placed;
    ui.painter().galley(at.min, std::move(galley), t.text_muted);
  };
  // Without the database only the search part is missing; the correction boxes and the edge choice
  // above still work.
  if (!db) {
    muted(i18n::t("Lens profiles aren't available"));
    return;
  }
  const std::string all(i18n::t("All"));
  // Models belong to a maker, so a new maker clears the model. The two camera picks only narrow
  // the lens list: they aren't in `params` and don't cause a render.
  if (lens_picker(ui, "Camera Make", "lens-maker", all, maker_list(*db), d.camera_maker))
    d.camera_model.clear();
  (void)lens_picker(ui, "Camera Model", "lens-model", all, model_list(*db, d.camera_maker),
                    d.camera_model);
  const double focal = d.exif && d.exif->focal_length ? *d.exif->focal_length : 0.0;
  std::string current(pd::read_text(d.params, lens_decl("lens")).value_or(std::string_view{}));
  if (lens_picker(ui, "Lens Model", "lens-lens", i18n::t("None"),
                  lens_list(*db, d.camera_maker, d.camera_model, focal), current)) {
    // Choosing "None" removes the name as well as the profile, so that no lens name is left beside
    // the profile "none". The erase doesn't raise `dirty` itself; the set_key() after it does.
    if (current.empty()) {
      d.params.as_object().erase("lens");
      set_key(d, "profile", json::Value("none"));
    } else {
      set_key(d, "lens", json::Value(current));
      set_key(d, "profile", json::Value("measured"));
    }
  }
  ui.add_space(6.0f);
  // Read after the picker, so the line below names a lens picked in this same frame.
  const bool measured = pd::read_text(d.params, lens_decl("profile")) == "measured";
  muted(measured ? current : std::string(i18n::t("No lens profile selected")));
}

void lens_custom_tab(uik::Ui& ui, LensDialog& d) {
  lens_heading(ui, "Geometric Distortion");
  // The fallbacks in this tab, 0 for most sliders, 50 for the midpoint and 100 for the scale, are
  // the values that defaults() holds.
  lens_slider(ui, d, "distortion", "Remove Distortion", {-100, 100}, "", 0);
  lens_heading(ui, "Chromatic Aberration");
  lens_slider(ui, d, "redCyan", "Fix Red/Cyan Fringe", {-100, 100}, "", 0);
  lens_slider(ui, d, "greenMagenta", "Fix Green/Magenta Fringe", {-100, 100}, "", 0);
  lens_slider(ui, d, "blueYellow", "Fix Blue/Yellow Fringe", {-100, 100}, "", 0);
  lens_heading(ui, "Vignette");
  lens_slider(ui, d, "vignetteAmount", "Amount", {-100, 100}, "", 0);
  lens_slider(ui, d, "vignetteMidpoint", "Midpoint", {0, 100}, "", 50);
  lens_heading(ui, "Transform");
  lens_slider(ui, d, "vertical", "Vertical Perspective", {-100, 100}, "", 0);
  lens_slider(ui, d, "horizontal", "Horizontal Perspective", {-100, 100}, "", 0);
  lens_angle(ui, d);
  lens_slider(ui, d, "scale", "Scale", {50, 150}, "%", 100);
  // The grid is a viewing aid: its two controls change the dialog's own fields, not the
  // parameters, so they cause no render.
  ui.add_space(6.0f);
  (void)widgets::checkbox(ui, d.show_grid, "Show Grid");
  (void)widgets::slider_row(ui, i18n::t("Size"), d.grid_size, {4.0f, 200.0f}, "px");
}

void lens_body(uik::Ui& ui, LensDialog& d, LensAction& action) {
  uik::Context ctx = ui.ctx();
  // Rendering once at the top of the frame gathers all edits made since the last one. An edit made
  // by a control further down therefore shows on the next frame.
  if (d.dirty) d.render(ctx);
  const Tokens t = paint_util::tokens_of(ui);
  // The whole area is claimed at once, and the parts below are then placed at fixed positions in
  // it. The 40 of the strip and the 330 of the side panel also appear in proxy_side(); change them
  // together.
  const uik::Rect r = ui.available_rect_before_wrap();
  (void)ui.allocate_rect(r, uik::Sense::hover());

  // The tool strip.
  const uik::Rect strip = uik::Rect::from_min_max(r.min, {r.min.x + 40.0f, r.max.y});
  ui.painter().rect_filled(strip, {}, t.panel_bg);
  uik::Ui tools = ui.child_ui(uik::Rect::from_min_max({strip.min.x + 6.0f, strip.min.y + 10.0f},
                                                      {strip.max.x - 6.0f, strip.max.y - 10.0f}),
                              uik::Layout::top_down(uik::Align::Center));
  if (icons::button(tools, "tools-grid-4x4", d.show_grid, i18n::t("Show Grid"), 28.0f).clicked())
    d.show_grid = !d.show_grid;
  if (icons::button(tools, "tools-keyframe-align-horizontal", d.straighten_tool,
                    i18n::t("Straighten Tool"), 28.0f)
          .clicked())
    d.straighten_tool = true;
  if (icons::button(tools, "tools-hand", !d.straighten_tool, i18n::t("Hand Tool"), 28.0f)
          .clicked())
    d.straighten_tool = false;

  // The preview.
  const uik::Rect area =
      uik::Rect::from_min_max({r.min.x + 40.0f, r.min.y}, {r.max.x - 330.0f, r.max.y});
  ui.painter().rect_filled(area, {}, t.backdrop);
  const float z = effective_zoom(d, area.size());
  const uik::Vec2 size{float(d.proxy_width) * z, float(d.proxy_height) * z};
  const uik::Rect image = uik::Rect::from_center_size(area.center() + d.pan, size);
  // A zoomed or panned image can reach past its area, and the clip keeps it off the tool strip and
  // the side panel.
  const uik::Painter painter = ui.painter().with_clip_rect(area);
  widgets::checker(painter, image.intersect(area), 8.0f);
  // With Preview off, the uncorrected proxy is shown. Both textures have the proxy's size, so
  // zoom, pan and grid don't shift.
  const uik::TextureHandle& shown = d.preview ? d.after_texture : d.before_texture;
  if (shown)
    painter.image(shown.id(), image, uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}),
                  uik::Color32::white());
  if (d.show_grid) {
    const uik::Stroke line{1.0f, uik::Color32::from_rgba_unmultiplied(70, 70, 70, 140)};
    // The grid size counts proxy pixels, so it is scaled with the image: 64 at zoom 0.5 puts a
    // line every 32 points. grid_lines() keeps them at least 4 points apart.
    for (const float x : grid_lines(image.min.x, image.max.x, d.grid_size * z))
      painter.vline(x, image.min.y, image.max.y, line);
    for (const float y : grid_lines(image.min.y, image.max.y, d.grid_size * z))
      painter.hline(image.min.x, image.max.x, y, line);
  }
  const uik::Response resp =
      ui.interact(area, kLensWindow.with("preview"), uik::Sense::click_and_drag());
  const auto pointer = resp.interact_pointer_pos();
  // The reverse of how the image is placed: with its left edge at 100 and zoom 2, a pointer at 300
  // is at proxy pixel 100. It doesn't clamp, so points outside the image give coordinates outside
  // the proxy.
  const auto to_proxy = [&](uik::Vec2 p) {
    return uik::Vec2{(p.x - image.min.x) / z, (p.y - image.min.y) / z};
  };
  if (d.straighten_tool) {
    if (resp.drag_started() && pointer) {
      const uik::Vec2 p = to_proxy(*pointer);
      // Both ends start at the same point, so a press without movement gives a line of length 0,
      // which straighten() ignores.
      d.straighten_drag = StraightenDrag{p.x, p.y, p.x, p.y};
    } else if (resp.dragged() && d.straighten_drag && pointer) {
      const uik::Vec2 p = to_proxy(*pointer);
      d.straighten_drag->x1 = p.x;
      d.straighten_drag->y1 = p.y;
    }
    if (resp.drag_stopped() && d.straighten_drag) {
      // The drag is taken out of the dialog before it is used, so the line below is no longer
      // drawn once the button is released.
      const StraightenDrag s = *std::exchange(d.straighten_drag, std::nullopt);
      straighten(d, s.x0, s.y0, s.x1, s.y1);
    }
    if (d.straighten_drag) {
      // The ends are kept in proxy pixels and turned into screen points here, so the line stays on
      // the same part of the image when the zoom or pan changes.
      const StraightenDrag& s = *d.straighten_drag;
      painter.line_segment(uik::Vec2{image.min.x + s.x0 * z, image.min.y + s.y0 * z},
                           uik::Vec2{image.min.x + s.x1 * z, image.min.y + s.y1 * z},
                           uik::Stroke{1.5f, t.accent});
    }
  } else if (resp.dragged()) {
    // The pan is in screen points, so the image moves exactly with the pointer at any zoom.
    d.pan = d.pan + resp.drag_delta();
  }

  // The zoom box.
  const uik::Rect zoom_box = uik::Rect::from_min_max({r.min.x + 40.0f, r.max.y - 26.0f},
                                                     {r.min.x + 158.0f, r.max.y});
  ui.painter().rect_filled(zoom_box, {}, uik::Color32::from_rgba_unmultiplied(0, 0, 0, 200));
  uik::Ui zoom_row = ui.child_ui(
      uik::Rect::from_min_max({zoom_box.min.x + 6.0f, zoom_box.min.y + 3.0f},
                              {zoom_box.max.x - 6.0f, zoom_box.max.y - 3.0f}),
      uik::Layout::left_to_right(uik::Align::Center));
  // The step starts from the scale on screen, not from d.zoom, which is 0 while fitting. From a
  // fitted 0.8, "+" gives 1.0, and the view no longer follows the window's size.
  if (zoom_row.small_button("\u2212").clicked()) d.zoom = zoom_out(z);
  {
    // Light text on the box's dark fill in every theme.
    const uik::Color32 light = uik::Color32::from_rgb(230, 230, 230);
    // The percentage is relative to the document: an 878 pixel wide proxy of a 6000 pixel wide
    // image at zoom 1 reads 878 / 6000, shown as 15%.
    auto galley = ctx.layout(
        fmt::format("{:.0f}%", double(d.proxy_width) * z /
                                   double(std::max<std::uint64_t>(d.image_width, 1)) * 100.0),
        {12.0f, uik::FontFamily::proportional()}, light, 200.0f);
    const auto [at, placed] = zoom_row.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)placed;
    zoom_row.painter().galley(at.min, std::move(galley), light);
  }
  if (zoom_row.small_button("+").clicked()) d.zoom = zoom_in(z);

  // The side panel.
  const uik::Rect side = uik::Rect::from_min_max({r.max.x - 330.0f, r.min.y}, r.max);
  ui.painter().rect_filled(side, {}, t.panel_bg);
  ui.painter().vline(side.min.x, side.min.y, side.max.y, uik::Stroke{1.0f, t.hairline});
  // The scrolling part ends 92 points above the bottom, which leaves room for the Preview box and
  // the buttons.
  uik::Ui upper = ui.child_ui(uik::Rect::from_min_max({r.max.x - 316.0f, r.min.y + 10.0f},
                                                      {r.max.x - 14.0f, r.max.y - 92.0f}),
                              uik::Layout::top_down(uik::Align::Min));
  panel(upper, d);
  uik::Ui lower = ui.child_ui(uik::Rect::from_min_max({r.max.x - 316.0f, r.max.y - 86.0f},
                                                      {r.max.x - 14.0f, r.max.y - 10.0f}),
                              uik::Layout::top_down(uik::Align::Min));
  (void)widgets::checkbox(lower, d.preview, "Preview");
  lower.add_space(8.0f);
  lower.horizontal([&](uik::Ui& row) {
    if (widgets::secondary_button(row, "Reset", 90.0f).clicked()) {
      // Only the parameters are reset. The camera picks, the tab, the grid, the zoom and the pan
      // stay as they are.
      d.params = defaults();
      d.dirty = true;
    }
    // The buttons only record what was asked. Closing here would destroy the dialog while it is
    // still being drawn, so show() acts on it afterwards.
    if (widgets::secondary_button(row, "Cancel", 90.0f).clicked()) action = LensAction::Cancel;
    const widgets::DialogButton kOk[] = {{"OK", 90.0f, widgets::ButtonRole::Primary, true}};
    if (widgets::dialog_buttons(row, kOk)) action = LensAction::Ok;
  });
}

}  // namespace

void panel(uik::Ui& ui, LensDialog& d) {
  ui.horizontal([&](uik::Ui& row) {
    // The tab is switched before the content below is chosen, so a click shows the new tab in the
    // same frame.
    if (row.selectable_label(!d.custom_tab, std::string(i18n::t("Auto Correction"))).clicked())
      d.custom_tab = false;
    if (row.selectable_label(d.custom_tab, std::string(i18n::t("Custom"))).clicked())
      d.custom_tab = true;
  });
  widgets::hairline(ui);
  // Each tab has its own id, and so its own scroll position.
  uik::ScrollArea(kLensWindow.with(d.custom_tab ? "custom" : "auto"))
      .with_auto_shrink(false)
      .show(ui, [&](uik::Ui& inner) {
        inner.spacing_mut().item_spacing.y = 4.0f;
        if (d.custom_tab) {
          lens_custom_tab(inner, d);
        } else {
          lens_auto_tab(inner, d);
        }
      });
}

void show(const EditContext& c, uik::Context& ctx) {
  auto& slot = lens_ui::dialog(c.ui);
  if (!slot) return;
  LensDialog& d = *slot;
  const uik::Rect area = dialogs::placement_area(ctx.screen_rect());
  const uik::Vec2 size = window_size(area.size());
  // The offset is zero until the window has been dragged, which centres it.
  const uik::Vec2 offset = ctx.data().get_temp<uik::Vec2>(kLensOffset).value_or(uik::Vec2{});
  const uik::Vec2 centre = area.center() + offset;
  LensAction action = LensAction::None;
  uik::Vec2 drag;
  uik::Modal modal(kLensWindow);
  modal.with_pos(dialogs::keep_inside(area, centre, size).min, uik::Align2::left_top());
  (void)modal.show(ctx, [&](uik::Ui& window) {
    (void)dialogs::frame(window, kLensWindow, i18n::t("Lens Correction"),
                         dialogs::Fixed{size.x, size.y}, drag,
                         [&](uik::Ui& inner) { lens_body(inner, d, action); });
  });
  if (drag != uik::Vec2{}) {
    // The offset is saved after the window has been pushed back inside the area. Dragging past an
    // edge therefore doesn't build up a distance that would have to be dragged back first.
    const uik::Rect placed = dialogs::keep_inside(area, centre + drag, size);
    ctx.data().insert_temp(kLensOffset, placed.center() - area.center());
  }
  // Escape is looked at after the window has been drawn, so a control inside it can consume the
  // key first, and only when no button was pressed in this frame.
  if (action == LensAction::None && ctx.input_mut().consume_key({}, uik::Key::Escape))
    action = LensAction::Cancel;
  if (action == LensAction::Cancel) {
    // This destroys the dialog that `d` refers to, so nothing after this point may use `d`.
    slot.reset();
  } else if (action == LensAction::Ok) {
    // The dialog is gone even when the command fails, so the error goes to the status line.
    if (auto done = commit(c); !done) {
      c.ui.ui_state.status = std::move(done.error());
      c.ui.ui_state.status_error = true;
    }
  }
}

// The dialog's state belongs to the interface object, in the slot under the command's id. An empty
// optional means that the dialog is closed.
std::optional<LensDialog>& dialog(AppInterface& ui) {
  return ui.open_rows.slot<LensDialog>(kLensCommand);
}
const std::optional<LensDialog>& dialog(const AppInterface& ui) {
  return ui.open_rows.slot<LensDialog>(kLensCommand);
}

}  // namespace corvanthel_ui::lens_ui
