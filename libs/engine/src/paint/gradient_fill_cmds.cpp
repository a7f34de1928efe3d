/*
 * Creates, edits and reads gradients that stay live as layer content. A command's JSON is first
 * read into an argument struct that leaves most values raw; a second step checks them and builds a
 * new Fill or Layer without touching the document; session.edit then stores the result, so a
 * refused parameter leaves the document as it was. Setting and stop editing skip that edit when
 * nothing changed, and both answer with the same description that the get command gives. Geometry
 * is stored as angle, scale and offset, and is turned into start and end points, or back, against
 * a frame rectangle.
 */
#include "corvanthel_engine/gradient_fill_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <span>

#include "core/typed_run.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/paint_cmds.hpp"

namespace corvanthel_engine::gradient_fill_cmds {

namespace {

namespace gf = corvanthel_compose::gradient_fill;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::ColorStop;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerMask;
using corvanthel_doc::OpacityStop;
using Gradient = Fill::Gradient;

constexpr std::string_view kCreate = "gradient.fill.create";
constexpr std::string_view kSet = "gradient.fill.set";
constexpr std::string_view kStop = "gradient.fill.stop";
constexpr std::string_view kGet = "gradient.fill.get";
// The error texts spell this limit out as 1024, so they have to change together with it.
constexpr std::size_t kMaxStops = 1024;
constexpr std::span<const std::string_view> kNoMenu{};

// The declarations of the four commands, in grammar order.
namespace decls {

using namespace params;
namespace paint = paint_cmds::decls;

constexpr Decl kLayer = typed("layer", "id").opt();

// The range and default here are for the declaration; new_layer_args applies its own clamp to
// 0..100 and its own default of 100.
constexpr Decl kCreateOpacity = number("opacity", 0, 100, 100).unclamped();
constexpr Decl kCreateTransparency =
    typed("transparency", "[[t,0..100],…]").opt().noted("(default: the current gradient)");
constexpr Decl kCreate[] = {paint::kFrom,     paint::kTo,      paint::kStyle,
                            paint::kGradient, paint::kStops,   kCreateTransparency,
                            paint::kReverse,  paint::kDither,  kCreateOpacity,
                            paint::kMode};
constexpr std::string_view kCreateNote =
    R"(→ {"layer":id}; a Gradient Fill layer above the active layer, masked by the selection)";

constexpr Decl kSetStyle = choice("style", paint::kStyleWords).opt();
constexpr Decl kSetStops =
    typed("stops",
          R"([[t,"#rrggbb"|"#rrggbbaa"|[r,g,b,a]|"foreground"|"background"],…])")
        .opt();
// kSetFields refers to these entries by index, so adding or moving one means renumbering the
// fields there. kCreate and kStop are tied to their field tables in the same way.
constexpr Decl kSet[] = {kLayer,
                         paint::kFrom.opt(),
                         paint::kTo.opt(),
                         kSetStyle,
                         typed("angle", "deg").opt(),
                         typed("scale", "%").opt(),
                         typed("offset", "[x%,y%]").opt(),
                         flag("reverse").opt(),
                         flag("dither").opt(),
                         flag("align").opt(),
                         kSetStops,
                         typed("transparency", "[[t,0..100],…]").opt(),
                         typed("midpoints", "[0.05..0.95 per segment]").opt()};
constexpr std::string_view kSetNote = "→ the gradient (see gradient.fill.get)";

// Not every action fits both kinds: apply_stop_args takes "color" and "midpoint" for colour stops
// alone, and "opacity" for opacity stops alone.
constexpr std::string_view kActions[] = {"add", "move", "delete", "color", "opacity", "midpoint"};
constexpr std::string_view kKinds[] = {"color", "opacity"};
constexpr Decl kStop[] = {
    kLayer,
    choice("action", kActions),
    choice("kind", kKinds, "color"),
    typed("index", "stop (midpoint: segment) number"),
    number("location", 0, 1).unclamped().noted("(midpoint: of the segment)"),
    typed("color", R"("#rrggbb"|[r,g,b,a]|"foreground"|"background")")
        .noted("(add: default the colour there)"),
    number("opacity", 0, 100).unclamped()};
constexpr std::string_view kStopNote = "→ the gradient";

constexpr Decl kGet[] = {kLayer};
constexpr std::string_view kGetNote =
    R"(→ {"style","angle","scale":%,"offset":[%,%],"reverse","dither","align","from":[x,y],"to":[x,y],"stops":[[t,"#hex"]],"transparency":[[t,%]],"midpoints":[…]})";

}  // namespace decls

// A member that keeps the whole parameters when d's key is given, for a reader shared with
// other commands that reads the key out of the parameter object itself.
template <typename P, const json::Value* P::*Member>
std::optional<std::string> keep_params(P& out, const json::Value& params, const params::Decl& d) {
  // This stores the address of the caller's object, not a copy, so the struct must not outlive the
  // parameters. The value under the key is not looked at here; checking it is left to the reader
  // that gets the object.
  if (params::value_of(params, d) != nullptr) out.*Member = &params;
  return std::nullopt;
}

// ---- the parameter structs: every key as it stands, read in each command's own order ----

struct LayerArgs {
  std::optional<std::uint64_t> layer;
};
const params::Field<LayerArgs> kGetFields[] = {params::field<&LayerArgs::layer>(decls::kLayer)};

// The pointers own nothing, and a null one leaves that part of the gradient as it is. Values stay
// raw JSON so that apply_set_args can check them in its own order and with its own messages.
struct SetArgs {
  std::optional<std::uint64_t> layer;
  const json::Value* from = nullptr;
  const json::Value* to = nullptr;
  const json::Value* style = nullptr;
  const json::Value* angle = nullptr;
  const json::Value* scale = nullptr;
  const json::Value* offset = nullptr;
  const json::Value* reverse = nullptr;
  const json::Value* dither = nullptr;
  const json::Value* align = nullptr;
  const json::Value* stops = nullptr;
  const json::Value* transparency = nullptr;  // the whole parameters, for the shared reader
  const json::Value* midpoints = nullptr;
};
// An index must match the member's place in decls::kSet. Entry 11, "transparency", is the one that
// goes through keep_params instead of taking the bare value.
const params::Field<SetArgs> kSetFields[] = {
    params::field<&SetArgs::layer>(decls::kSet[0]),
    params::field<&SetArgs::from>(decls::kSet[1]),
    params::field<&SetArgs::to>(decls::kSet[2]),
    params::field<&SetArgs::style>(decls::kSet[3]),
    params::field<&SetArgs::angle>(decls::kSet[4]),
    params::field<&SetArgs::scale>(decls::kSet[5]),
    params::field<&SetArgs::offset>(decls::kSet[6]),
    params::field<&SetArgs::reverse>(decls::kSet[7]),
    params::field<&SetArgs::dither>(decls::kSet[8]),
    params::field<&SetArgs::align>(decls::kSet[9]),
    params::field<&SetArgs::stops>(decls::kSet[10]),
    params::field<SetArgs>(decls::kSet[11], keep_params<SetArgs, &SetArgs::transparency>),
    params::field<&SetArgs::midpoints>(decls::kSet[12])};

// Which members are needed depends on the action: "add" uses no index, while the other actions
// require one. The checks therefore sit in the branches of apply_stop_args.
struct StopArgs {
  std::optional<std::uint64_t> layer;
  const json::Value* action = nullptr;
  const json::Value* kind = nullptr;
  const json::Value* index = nullptr;
  const json::Value* location = nullptr;
  const json::Value* color = nullptr;
  const json::Value* opacity = nullptr;
};
const params::Field<StopArgs> kStopFields[] = {
    params::field<&StopArgs::layer>(decls::kStop[0]),
    params::field<&StopArgs::action>(decls::kStop[1]),
    params::field<&StopArgs::kind>(decls::kStop[2]),
    params::field<&StopArgs::index>(decls::kStop[3]),
    params::field<&StopArgs::location>(decls::kStop[4]),
    params::field<&StopArgs::color>(decls::kStop[5]),
    params::field<&StopArgs::opacity>(decls::kStop[6])};

struct CreateArgs {
  const json::Value* from = nullptr;
  const json::Value* to = nullptr;
  const json::Value* style = nullptr;
  const json::Value* gradient = nullptr;
  const json::Value* stops = nullptr;         // the whole parameters, for the shared readers
  const json::Value* transparency = nullptr;  // the same
  const json::Value* reverse = nullptr;
  const json::Value* dither = nullptr;
  const json::Value* opacity = nullptr;
  const json::Value* mode = nullptr;
};
const params::Field<CreateArgs> kCreateFields[] = {
    params::field<&CreateArgs::from>(decls::kCreate[0]),
    params::field<&CreateArgs::to>(decls::kCreate[1]),
    params::field<&CreateArgs::style>(decls::kCreate[2]),
    params::field<&CreateArgs::gradient>(decls::kCreate[3]),
    params::field<CreateArgs>(decls::kCreate[4], keep_params<CreateArgs, &CreateArgs::stops>),
    params::field<CreateArgs>(decls::kCreate[5],
                              keep_params<CreateArgs, &CreateArgs::transparency>),
    params::field<&CreateArgs::reverse>(decls::kCreate[6]),
    params::field<&CreateArgs::dither>(decls::kCreate[7]),
    params::field<&CreateArgs::opacity>(decls::kCreate[8]),
    params::field<&CreateArgs::mode>(decls::kCreate[9])};

// ---- small readers ----

std::string ascii_lower(std::string_view text) {
  // Folds ASCII letters alone, byte by byte, so the bytes of longer UTF-8 characters pass through
  // unchanged and the locale plays no part. "RaDial" becomes "radial".
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool finite_f32(double v) {
  // Checking against the float maximum matters because callers narrow the value afterwards, and
  // converting a double outside the range of float is undefined. 1e39 is finite as a double but is
  // refused here.
  return std::isfinite(v) && std::abs(v) <= double(std::numeric_limits<float>::max());
}

// A JSON number finite as a 32-bit float, as a double; none otherwise.
std::optional<double> finite_number(const json::Value* v) {
  // A null pointer is accepted so that an absent argument can be passed straight in. Absent and
  // malformed values look alike to the caller; one that must tell them apart tests the pointer
  // first.
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double n = commands::number_of(*v);
  if (!finite_f32(n)) return std::nullopt;
  return n;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Color rgb_color(float r, float g, float b, float a) {
  // Components outside 0..1 are limited, not refused: [2, -1, 0.5] becomes 1, 0, 0.5. The fourth
  // channel slot is unused by RGB and stays 0, and alpha is held separately.
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return Color{ColorMode::Rgb, {unit(r), unit(g), unit(b), 0.0f}, unit(a)};
}

// One channel written as two lower-case hex digits.
void put_hex(std::string& out, float v) {
  // NaN is replaced before the conversion below, since turning NaN into an unsigned integer is
  // undefined. For a normal value such as 0.5 the product is 127.5, which rounds to 128 and is
  // written as "80".
  const float unit = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  const auto byte = static_cast<unsigned>(std::round(unit * 255.0f));
  out += fmt::format("{:02x}", std::min(byte, 255u));
}

// JSON cannot express NaN or infinity, so such a value is reported as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value{}; }

json::Value pair_json(float x, float y) {
  return json::Array{number_or_null(double(x)), number_or_null(double(y))};
}

gf::Layout layout_of(const Gradient& g) { return gf::Layout{g.angle, g.scale, g.offset}; }

const Gradient* gradient_in(const Fill& fill) { return std::get_if<Gradient>(&fill.kind); }

// The angle reduced into (−180, 180].
float reduce_angle(double degrees) {
  // fmod keeps the sign of its input, hence the two corrections. 270 becomes −90, −190 becomes
  // 170, and −180 becomes 180, so a half turn has a single form. Reducing as a double keeps large
  // angles precise before they are narrowed.
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a > 180.0) a -= 360.0;
  return static_cast<float>(a);
}


// ---- the run functions ----

Result<json::Value> get(Session& session, const LayerArgs& args, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, args.layer));
  return describe(session, id);
}

Result<Fill> apply_set_args(const Layer& layer, const Fill& current, const Rect& canvas,
                            const SetArgs& args, const Rgba& foreground, const Rgba& background);

Result<json::Value> set(Session& session, const SetArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, args.layer));
  CORVANTHEL_TRY_ASSIGN(const auto current, gradient_of(session, id, kSet));
  // gradient_of has just succeeded for this id, so both the active document and the layer are
  // known to exist and are dereferenced without another check.
  const DocState* d = session.active_doc();
  const Document& doc = *d->doc;
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  CORVANTHEL_TRY_ASSIGN(Fill next, apply_set_args(*doc.layer(id), current.first, canvas, args,
                                                  session.tool.foreground,
                                                  session.tool.background));
  // A call that changes nothing, such as setting the present angle again, makes no "Edit Gradient
  // Fill" edit and goes straight to the description.
  if (!(next == current.first)) CORVANTHEL_TRY(replace_fill(session, id, std::move(next), run));
  return describe(session, id);
}

Result<Fill> apply_stop_args(const Fill& current, const StopArgs& args, const Rgba& foreground,
                             const Rgba& background);

Result<json::Value> stop(Session& session, const StopArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, args.layer));
  CORVANTHEL_TRY_ASSIGN(const auto current, gradient_of(session, id, kStop));
  // No canvas or frame is passed, unlike in set: stop locations run along the gradient from 0 to 1
  // and do not depend on where it lies in the document.
  CORVANTHEL_TRY_ASSIGN(Fill next, apply_stop_args(current.first, args, session.tool.foreground,
                                                   session.tool.background));
  if (!(next == current.first)) CORVANTHEL_TRY(replace_fill(session, id, std::move(next), run));
  return describe(session, id);
}

Result<Layer> new_layer_args(const Session& session, const Document& doc, const CreateArgs& args);

Result<json::Value> create(Session& session, const CreateArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // The layer is built completely before the edit starts, so bad parameters return from here
  // without an edit having begun.
  CORVANTHEL_TRY_ASSIGN(Layer layer, new_layer_args(session, *d->doc, args));
  return session.edit(
      run, "New Gradient Fill Layer",
      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        // The layer is moved out of the captured variable, so this body can do its work just once.
        const LayerId id = doc.insert_above(active, std::move(layer));
        // Making the new layer active lets a following "gradient.fill.set" without `layer` address
        // it.
        active = id;
        return json::Object{{"layer", id.value}};
      });
}

// ---- "gradient.fill.set" onto a gradient ----

Result<Fill> apply_set_args(const Layer& layer, const Fill& current, const Rect& canvas,
                            const SetArgs& args, const Rgba& foreground, const Rgba& background) {
  const Gradient* was = gradient_in(current);
  if (!was) return std::unexpected(bad(kSet, "not a gradient fill"));
  // The frame and handles are taken from the untouched gradient first, because a change of style
  // further down fits the new style to these same two points.
  const Rect old_frame = frame_with_align(layer, current, canvas);
  const auto old_handles = gf::handles(was->style, old_frame, layout_of(*was));
  // Changes go into this copy, so an error return at a later step leaves `current` unaffected.
  Gradient g = *was;

  if (args.align) {
    if (!args.align->is_bool()) return std::unexpected(bad(kSet, "`align` is a boolean"));
    g.align = args.align->as_bool();
  }
  CORVANTHEL_TRY_ASSIGN(const auto style, style_param(kSet, args.style));
  if (style) g.style = *style;
  if (args.angle) {
    const auto a = finite_number(args.angle);
    if (!a) return std::unexpected(bad(kSet, "`angle` is a number (degrees)"));
    g.angle = reduce_angle(*a);
  }
  if (args.scale) {
    const auto s = finite_number(args.scale);
    if (!s || !(*s > 0)) return std::unexpected(bad(kSet, "`scale` is a positive percentage"));
    // The percentage is stored as a fraction and limited to 10..150 %: 75 gives 0.75, 5 gives 0.1
    // and 400 gives 1.5. Only zero, negative and unusable values are refused.
    g.scale = std::clamp(static_cast<float>(*s / 100.0), 0.1f, 1.5f);
  }
  if (args.offset) {
    if (!args.offset->is_array() || args.offset->as_array().size() != 2)
      return std::unexpected(bad(kSet, "`offset` is [x%, y%]"));
    const auto& items = args.offset->as_array();
    const auto x = finite_number(&items[0]);
    const auto y = finite_number(&items[1]);
    // Each part may reach 100000 % either way, which is 1000 as a stored fraction. [25, -10] is
    // stored as 0.25 and −0.1.
    if (!x || !y || std::abs(*x) > 100000.0 || std::abs(*y) > 100000.0)
      return std::unexpected(bad(kSet, "`offset` needs finite percentages"));
    g.offset = {static_cast<float>(*x / 100.0), static_cast<float>(*y / 100.0)};
  }
  if (args.reverse) {
    if (!args.reverse->is_bool()) return std::unexpected(bad(kSet, "`reverse` is a boolean"));
    g.reverse = args.reverse->as_bool();
  }
  if (args.dither) {
    if (!args.dither->is_bool()) return std::unexpected(bad(kSet, "`dither` is a boolean"));
    g.dither = args.dither->as_bool();
  }
  CORVANTHEL_TRY_ASSIGN(const auto from, point(kSet, args.from, "from"));
  CORVANTHEL_TRY_ASSIGN(const auto to, point(kSet, args.to, "to"));

  // The frame is measured on the old gradient with just the align flag replaced. This has to
  // follow the reading of `align` above, so that points given in the same call are fitted to the
  // frame that goes with the requested flag.
  Gradient aligned = *was;
  aligned.align = g.align;
  const Rect new_frame = frame_with_align(layer, Fill{aligned}, canvas);
  const bool geometry = args.angle || args.scale || args.offset;
  const bool style_changed = style && *style != was->style;
  // Given points win over the angle, scale and offset of the same call. If one point is missing,
  // it is computed from the layout as changed so far: with `scale` 50 and `to`, the start comes
  // from the half-scale layout, then the scale is derived again from the two points.
  if (from || to) {
    auto [start, end] = gf::handles(g.style, new_frame, layout_of(g));
    if (from) start = *from;
    if (to) end = *to;
    const gf::Layout l = gf::from_handles(g.style, start, end, new_frame, g.angle);
    g.angle = l.angle;
    // The limit applies to derived scales as well, so points very close together or very far apart
    // can come back from the description at other places than were asked for.
    g.scale = std::clamp(l.scale, 0.1f, 1.5f);
    g.offset = l.offset;
  } else if (style_changed && !geometry) {
    // When the style changes without any geometry in the call, the old start and end points are
    // kept and the numbers are worked out anew for the new style. With an explicit angle, scale or
    // offset this is skipped and the given numbers stand. Changing `align` alone also keeps the
    // numbers, not the points.
    const gf::Layout l =
        gf::from_handles(g.style, old_handles.first, old_handles.second, new_frame, g.angle);
    g.angle = l.angle;
    g.scale = std::clamp(l.scale, 0.1f, 1.5f);
    g.offset = l.offset;
  }

  if (args.stops) {
    if (!args.stops->is_array())
      return std::unexpected(bad(kSet, "`stops` is [[location, colour], …]"));
    const auto& items = args.stops->as_array();
    if (items.size() < 2)
      return std::unexpected(bad(kSet, "a gradient needs at least 2 colour stops"));
    if (items.size() > kMaxStops)
      return std::unexpected(bad(kSet, "too many colour stops (max 1024)"));
    std::vector<ColorStop> stops;
    stops.reserve(items.size());
    for (const json::Value& item : items) {
      if (!item.is_array() || item.as_array().size() != 2)
        return std::unexpected(bad(kSet, "a stop is [location 0..1, colour]"));
      const auto at = finite_number(&item.as_array()[0]);
      if (!at) return std::unexpected(bad(kSet, "stop location is a number"));
      const auto color = parse_color(item.as_array()[1], foreground, background);
      if (!color)
        return std::unexpected(bad(
            kSet, R"(stop colour is "#rrggbb", [r,g,b,a], "foreground" or "background")"));
      // A location outside 0..1 is moved to the nearer end, so 1.2 becomes 1; it is not an error.
      stops.emplace_back(std::clamp(static_cast<float>(*at), 0.0f, 1.0f), *color);
    }
    // The sort has to be stable: two stops at the same location form a hard colour edge, and
    // swapping them would turn the edge round.
    std::stable_sort(stops.begin(), stops.end(), [](const ColorStop& a, const ColorStop& b) {
      return std::strong_order(a.first, b.first) < 0;
    });
    // Midpoints belong to segments by index. With another number of stops they would no longer fit
    // and are dropped; three stops replaced by three others keep both midpoints. Midpoints given
    // in the same call are applied later and are not affected.
    if (stops.size() != g.stops.size()) g.midpoints.clear();
    g.stops = std::move(stops);
  }
  if (args.transparency) {
    CORVANTHEL_TRY_ASSIGN(const auto stops,
                          presets::gradients::transparency_param(*args.transparency, kSet));
    // The given list replaces the old opacity stops as a whole. If the reader returns no list, the
    // present ones stay.
    if (stops) {
      g.opacity_stops.clear();
      for (const auto& s : *stops) g.opacity_stops.emplace_back(s.position, s.opacity);
    }
  }
  if (args.midpoints) {
    if (!args.midpoints->is_array())
      return std::unexpected(bad(kSet, "`midpoints` is [0..1, …] (one per segment)"));
    std::vector<float> mids;
    for (const json::Value& item : args.midpoints->as_array()) {
      const auto m = finite_number(&item);
      if (!m) return std::unexpected(bad(kSet, "midpoints are numbers"));
      mids.push_back(std::clamp(static_cast<float>(*m), 0.05f, 0.95f));
    }
    // The count is taken after `stops` has been applied, so new midpoints are checked against the
    // new list: four stops make three segments and allow up to three midpoints. Fewer are
    // accepted, and apply_stop_args reads a missing one as 0.5. An empty array removes them.
    const std::size_t segments = g.stops.empty() ? 0 : g.stops.size() - 1;
    if (mids.size() > segments)
      return std::unexpected(
          bad(kSet, fmt::format("{} midpoints for {} segments", mids.size(), segments)));
    g.midpoints = std::move(mids);
  }
  return Fill{std::move(g)};
}

// ---- "gradient.fill.stop" onto a gradient ----

// "index" as a non-negative integer.
Result<std::size_t> index_param(const StopArgs& args) {
  // A missing, negative or non-integer index gives the same message. Whether the number is within
  // the list is left to the caller, which knows which list is meant.
  if (args.index == nullptr || args.index->kind() != json::Kind::UInt)
    return std::unexpected(bad(kStop, "missing `index` (a stop number from 0)"));
  const std::uint64_t i = args.index->as_uint();
  // Where size_t has 32 bits, a plain cast would wrap 4294967296 round to 0 and pick the first
  // stop. Limiting it keeps the index too large, so the caller's range check refuses it.
  return static_cast<std::size_t>(std::min<std::uint64_t>(i, std::numeric_limits<std::size_t>::max()));
}

Result<float> location_param(const StopArgs& args, std::string_view missing) {
  // The number is returned unclamped because the limits differ by action: stops use 0..1,
  // midpoints 0.05..0.95.
  const auto at = finite_number(args.location);
  if (!at) return std::unexpected(bad(kStop, missing));
  return static_cast<float>(*at);
}

Result<float> opacity_param(const StopArgs& args) {
  const auto o = finite_number(args.opacity);
  if (!o) return std::unexpected(bad(kStop, "missing `opacity` (0..100)"));
  // The percentage becomes a fraction and is limited rather than refused, so 250 gives 1.
  return std::clamp(static_cast<float>(*o / 100.0), 0.0f, 1.0f);
}

// Stably by location in the IEEE total order: −0 before +0, equal locations in their order.
template <typename T, typename Key>
void sort_by_location(std::vector<T>& list, Key key) {
  std::stable_sort(list.begin(), list.end(),
                   [&](const T& a, const T& b) { return std::strong_order(key(a), key(b)) < 0; });
}

Result<Fill> apply_stop_args(const Fill& current, const StopArgs& args, const Rgba& foreground,
                             const Rgba& background) {
  const Gradient* was = gradient_in(current);
  if (!was) return std::unexpected(bad(kStop, "not a gradient fill"));
  if (args.action == nullptr || !args.action->is_string())
    return std::unexpected(bad(kStop, "missing `action` (add|move|delete|color|opacity|midpoint)"));
  const std::string& action = args.action->as_string();
  bool opacity_kind = false;
  // A `kind` that is absent or not a string selects colour stops; an unknown word is an error.
  if (args.kind != nullptr && args.kind->is_string()) {
    const std::string& kind = args.kind->as_string();
    if (kind == "opacity") {
      opacity_kind = true;
    } else if (kind != "color") {
      return std::unexpected(bad(kStop, fmt::format("unknown kind `{}` (color|opacity)", kind)));
    }
  }
  // The ramp is built from the fill before the edit. "add" samples it to find the colour or
  // opacity already present at the new location.
  const std::optional<gf::Ramp> ramp = gf::Ramp::make(current);
  if (!ramp) return std::unexpected(bad(kStop, "not a gradient fill"));
  Gradient g = *was;

  if (opacity_kind) {
    std::vector<OpacityStop> list = g.opacity_stops;
    // Sorting comes before the index is used, so that an index counts stops by location whatever
    // order they were stored in.
    sort_by_location(list, [](const OpacityStop& o) { return o.first; });
    // An empty list stands for a fully opaque gradient. Writing it out as two opaque stops gives
    // the indices 0 and 1 something to refer to, so "opacity" with index 1 works on a gradient
    // that has no opacity stops yet.
    if (list.empty()) list = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    const auto no_stop = [](std::size_t i) {
      return std::unexpected(bad(kStop, fmt::format("no opacity stop {}", i)));
    };
    if (action == "add") {
      CORVANTHEL_TRY_ASSIGN(const float at, location_param(args, "missing `location` (0..1)"));
      const float location = std::clamp(at, 0.0f, 1.0f);
      float opacity = 1.0f;
      if (const auto given = finite_number(args.opacity)) {
        opacity = static_cast<float>(*given / 100.0);
      } else {
        // The opacity the gradient already has there: the whole ramp's alpha over what the colour
        // stops alone give. Where the colour stops give no alpha the opacity stops cannot be
        // told apart, and the new stop is opaque.
        const float color_alpha = ramp_color_alpha(current, location);
        const float alpha = ramp->sample(location)[3];
        // With a whole alpha of 0.4 and a colour alpha of 0.8 the new stop gets 0.5. The threshold
        // equals the floor that ramp_color_alpha returns, so a colour alpha at that floor takes
        // the opaque branch instead of dividing by a tiny number.
        opacity = color_alpha > 0.000001f ? alpha / color_alpha : 1.0f;
        if (std::isnan(opacity)) opacity = 1.0f;
      }
      list.emplace_back(location, std::clamp(opacity, 0.0f, 1.0f));
    } else if (action == "move") {
      CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
      CORVANTHEL_TRY_ASSIGN(const float at, location_param(args, "missing `location` (0..1)"));
      if (i >= list.size()) return no_stop(i);
      list[i].first = std::clamp(at, 0.0f, 1.0f);
    } else if (action == "delete") {
      CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
      if (i >= list.size()) return no_stop(i);
      if (list.size() <= 2)
        return std::unexpected(bad(kStop, "a gradient keeps at least 2 opacity stops"));
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (action == "opacity") {
      CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
      CORVANTHEL_TRY_ASSIGN(const float o, opacity_param(args));
      if (i >= list.size()) return no_stop(i);
      list[i].second = o;
    } else {
      return std::unexpected(bad(
          kStop,
          fmt::format("unknown action `{}` for opacity stops (add|move|delete|opacity)", action)));
    }
    // A move or an addition can break the order, so the list is sorted again, and a moved stop may
    // change its index: with stops at 0, 0.5 and 1, moving index 0 to 0.7 makes it index 1.
    sort_by_location(list, [](const OpacityStop& o) { return o.first; });
    // The limit is checked after the addition, so a 1025th stop is refused. The list is still a
    // separate copy at this point.
    if (list.size() > kMaxStops)
      return std::unexpected(bad(kStop, "too many opacity stops (max 1024)"));
    g.opacity_stops = std::move(list);
    return Fill{std::move(g)};
  }

  // Each colour stop is paired with the midpoint of the segment to its right, so that sorting or
  // erasing carries the two along together. Missing midpoints are filled in as 0.5, and the last
  // stop's value belongs to no segment.
  std::vector<StopEntry> list;
  list.reserve(g.stops.size() + 1);
  for (std::size_t i = 0; i < g.stops.size(); ++i)
    list.push_back({g.stops[i].second, g.stops[i].first,
                    i < g.midpoints.size() ? g.midpoints[i] : 0.5f});
  sort_by_location(list, [](const StopEntry& e) { return e.location; });
  const auto no_stop = [](std::size_t i) {
    return std::unexpected(bad(kStop, fmt::format("no colour stop {}", i)));
  };
  if (action == "add") {
    CORVANTHEL_TRY_ASSIGN(const float at, location_param(args, "missing `location` (0..1)"));
    const float location = std::clamp(at, 0.0f, 1.0f);
    Color color;
    if (args.color != nullptr) {
      const auto given = parse_color(*args.color, foreground, background);
      if (!given) return std::unexpected(bad(kStop, "bad `color`"));
      color = *given;
    } else {
      const Rgba there = ramp->sample(location);
      // The alpha is taken from the colour stops alone. Using the sampled alpha would put the
      // opacity stops' effect into the new stop and apply it twice: where an opacity stop halves
      // an opaque colour, the sample says 0.5 but the stop must store 1.
      color = rgb_color(there[0], there[1], there[2], ramp_color_alpha(current, location));
    }
    if (list.size() >= kMaxStops)
      return std::unexpected(bad(kStop, "too many colour stops (max 1024)"));
    // A new stop splits a segment whose midpoint was set for its full length, so the left part
    // goes back to 0.5 and the new stop starts with 0.5 for the right part. Searching from the end
    // finds the last stop at or before the location, also among stops sharing it. A location
    // before the first stop resets nothing.
    for (std::size_t i = list.size(); i-- > 0;)
      if (list[i].location <= location) {
        list[i].midpoint = 0.5f;
        break;
      }
    list.push_back({color, location, 0.5f});
  } else if (action == "move") {
    CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
    CORVANTHEL_TRY_ASSIGN(const float at, location_param(args, "missing `location` (0..1)"));
    if (i >= list.size()) return no_stop(i);
    // The stop keeps its midpoint when it moves past others. If it becomes the last one, unpair
    // drops that midpoint, and the former last stop contributes the value it was paired with
    // above.
    list[i].location = std::clamp(at, 0.0f, 1.0f);
  } else if (action == "delete") {
    CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
    if (i >= list.size()) return no_stop(i);
    if (list.size() <= 2)
      return std::unexpected(bad(kStop, "a gradient keeps at least 2 colour stops"));
    // The deleted stop takes its own midpoint with it, and the merged segment uses that of its
    // left neighbour. With midpoints 0.2 and 0.7 on three stops, deleting index 1 leaves 0.2,
    // while deleting index 0 leaves 0.7.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  } else if (action == "color") {
    CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
    const auto color =
        args.color ? parse_color(*args.color, foreground, background) : std::nullopt;
    if (!color) return std::unexpected(bad(kStop, "missing or bad `color`"));
    if (i >= list.size()) return no_stop(i);
    list[i].color = *color;
  } else if (action == "midpoint") {
    CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_param(args));
    CORVANTHEL_TRY_ASSIGN(const float at,
                          location_param(args, "missing `location` (0..1 of the segment)"));
    // Segment i lies between stops i and i + 1, so three stops allow the indices 0 and 1. The
    // first test is needed because i + 1 would wrap to 0 for the largest index that index_param
    // can return.
    if (i >= list.size() || i + 1 >= list.size())
      return std::unexpected(bad(kStop, fmt::format("no segment {} (there are {})", i,
                                                    list.empty() ? 0 : list.size() - 1)));
    // Midpoints are kept off the segment's ends: 0 is stored as 0.05 and 1 as 0.95.
    list[i].midpoint = std::clamp(at, 0.05f, 0.95f);
  } else {
    return std::unexpected(
        bad(kStop, fmt::format("unknown action `{}` (add|move|delete|color|midpoint)", action)));
  }
  auto [stops, midpoints] = unpair(std::move(list));
  g.stops = std::move(stops);
  g.midpoints = std::move(midpoints);
  return Fill{std::move(g)};
}

// ---- "gradient.fill.create" ----

Result<GradientPreset> preset_args(const Session& session, const CreateArgs& args) {
  const presets::PresetState& state = *session.preset_state;
  std::optional<GradientPreset> chosen;
  // A `gradient` name takes precedence over `stops`, and without either the session's current
  // gradient is used. Names are compared without regard to ASCII case, and the first match in
  // group order wins when several presets share a name.
  if (args.gradient != nullptr && args.gradient->is_string()) {
    const std::string wanted = ascii_lower(args.gradient->as_string());
    for (const auto& group : state.gradients) {
      for (const GradientPreset& p : group.items)
        if (ascii_lower(p.name) == wanted) {
          chosen = p;
          break;
        }
      // The inner break leaves just one group; without this second one, a later group with the
      // same name would replace the match.
      if (chosen) break;
    }
    if (!chosen)
      return std::unexpected(bad(kCreate, fmt::format(R"(no gradient preset "{}" (see gradient.presets.list))",
                                                      args.gradient->as_string())));
  } else if (args.stops != nullptr) {
    // The pointer refers to the whole parameter object, so `transparency` travels along with it,
    // and the separate step at the end is not reached on this path.
    return GradientPreset::from_params("Custom", *args.stops, kCreate);
  } else {
    chosen = state.gradient;
  }
  if (args.transparency == nullptr) return *chosen;
  return GradientPreset::with_transparency(std::move(*chosen), *args.transparency, kCreate);
}

Result<Layer> new_layer_args(const Session& session, const Document& doc, const CreateArgs& args) {
  CORVANTHEL_TRY_ASSIGN(const auto from, point(kCreate, args.from, "from"));
  // point treats an absent key as valid and returns an empty optional, so the requirement that
  // both ends be given is enforced here.
  if (!from) return std::unexpected(bad(kCreate, "missing `from` [x, y]"));
  CORVANTHEL_TRY_ASSIGN(const auto to, point(kCreate, args.to, "to"));
  if (!to) return std::unexpected(bad(kCreate, "missing `to` [x, y]"));
  CORVANTHEL_TRY_ASSIGN(const auto style, style_param(kCreate, args.style));
  CORVANTHEL_TRY_ASSIGN(const GradientPreset preset, preset_args(session, args));
  // Tool colours are passed in at this moment and the result is a list of plain stops, which is
  // what the layer stores.
  auto [colors, opacities] = preset.fill_stops(session.tool.foreground, session.tool.background);
  const bool reverse = args.reverse && args.reverse->is_bool() && args.reverse->as_bool();
  // Dithering is on unless a boolean false is given, while reversing is off unless a boolean true
  // is given. Values of another type fall back to these defaults here, whereas "gradient.fill.set"
  // refuses them.
  const bool dither = !(args.dither && args.dither->is_bool()) || args.dither->as_bool();
  const float opacity =
      std::clamp(static_cast<float>(finite_number(args.opacity).value_or(100.0)), 0.0f, 100.0f);
  corvanthel_color::blend::BlendMode mode = corvanthel_color::blend::BlendMode::Normal;
  // An empty mode string counts as not given and leaves Normal; an unknown name is an error.
  if (args.mode != nullptr && args.mode->is_string() && !args.mode->as_string().empty()) {
    const auto named = commands::blend_from_str(args.mode->as_string());
    if (!named)
      return std::unexpected(
          bad(kCreate, fmt::format("unknown blend mode `{}`", args.mode->as_string())));
    mode = *named;
  }
  // Without width or height there is no frame against which the two points could be turned into a
  // scale and an offset.
  if (doc.size.width == 0 || doc.size.height == 0)
    return std::unexpected(bad(kCreate, "the document is empty"));

  Gradient g;
  g.stops = std::move(colors);
  g.opacity_stops = std::move(opacities);
  g.style = style.value_or(GradientStyle::Linear);
  g.reverse = reverse;
  g.dither = dither;
  // Alignment is off because the points are fitted to the whole canvas below.
  g.align = false;
  const Rect frame = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const gf::Layout l = gf::from_handles(g.style, *from, *to, frame, 0.0f);
  g.angle = l.angle;
  // The same 0.1..1.5 limit as in "gradient.fill.set" applies, so the stored scale can differ from
  // what the two points would need.
  g.scale = std::clamp(l.scale, 0.1f, 1.5f);
  g.offset = l.offset;

  Layer layer(doc.next_layer_name("Gradient Fill"), LayerContent{Fill{std::move(g)}});
  // The percentage checked above is stored as a fraction: 40 becomes 0.4.
  layer.opacity = opacity / 100.0f;
  layer.fill_opacity = 1.0f;
  layer.blend = mode;
  // The selection becomes the surface of a fresh mask. Without a selection the layer gets no mask
  // at all.
  if (doc.selection) {
    LayerMask mask = LayerMask::reveal_all();
    mask.surface = *doc.selection;
    layer.mask = std::move(mask);
  }
  return layer;
}

}  // namespace

// ---- public ----

std::optional<std::string> has_gradient_fill(const Session& session) {
  // The returned text is the reason why the command is disabled, and nullopt means enabled. This
  // looks at the active layer alone; gradient_of checks the layer that a call really addresses.
  const auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  const Fill* fill = std::get_if<Fill>(&(*layer)->content.kind);
  if (fill == nullptr || gradient_in(*fill) == nullptr)
    return std::string("the active layer is not a gradient fill layer");
  return std::nullopt;
}

Result<std::pair<Fill, Rect>> gradient_of(const Session& session, LayerId id, std::string_view cmd) {
  // The failures are told apart in order: no document, no such layer, then a layer of another
  // kind, reported under the id of the calling command.
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Layer* layer = d->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const Fill* fill = std::get_if<Fill>(&layer->content.kind);
  if (fill == nullptr || gradient_in(*fill) == nullptr)
    return std::unexpected(
        bad(cmd, fmt::format(R"(layer "{}" is not a gradient fill layer)", layer->name)));
  const Rect canvas = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  // The fill is returned as a copy, so callers can compare against it and go on using it after the
  // document has been edited.
  return std::pair{*fill, corvanthel_compose::fill_frame(*layer, canvas)};
}

Result<json::Value> describe(const Session& session, LayerId id) {
  // The fill is read from the session again, so an answer after an edit shows the stored values,
  // with limits already applied, and not the ones that were sent.
  CORVANTHEL_TRY_ASSIGN(const auto got, gradient_of(session, id, kGet));
  json::Value out = describe_fill(got.first, got.second);
  out.as_object().insert_or_assign("layer", id.value);
  return out;
}

json::Value describe_fill(const Fill& fill, const Rect& frame) {
  const Gradient* g = gradient_in(fill);
  if (g == nullptr) return json::Value{};
  // The names are indexed by the enum's numeric value, so their order must follow GradientStyle.
  // style_param holds the same list for the opposite direction, and the two must stay in step.
  static constexpr std::string_view kStyleNames[] = {"linear", "radial", "angle", "reflected",
                                                     "diamond"};
  // Start and end are not stored in the gradient; they are worked out from the layout each time,
  // so they depend on the frame passed in.
  const auto [start, end] = gf::handles(g->style, frame, layout_of(*g));
  json::Array stops;
  for (const auto& [at, color] : g->stops) {
    const auto rgb = color.to_rgb();
    std::string text = "#";
    for (float v : rgb) put_hex(text, v);
    // Alpha digits are added just for colours that are not opaque: red gives "#ff0000", and red at
    // alpha 0.5 gives "#ff000080". The negated comparison also lets NaN through, which put_hex
    // writes as "00".
    if (!(color.alpha >= 1.0f)) put_hex(text, color.alpha);
    stops.emplace_back(json::Array{number_or_null(double(at)), std::move(text)});
  }
  json::Array transparency;
  for (const auto& [at, opacity] : g->opacity_stops)
    transparency.emplace_back(
        json::Array{number_or_null(double(at)), number_or_null(double(opacity * 100.0f))});
  json::Array midpoints;
  for (float m : g->midpoints) midpoints.push_back(number_or_null(double(m)));
  return json::Object{
      {"style", kStyleNames[static_cast<std::size_t>(g->style)]},
      {"angle", number_or_null(double(g->angle))},
      {"scale", number_or_null(double(g->scale * 100.0f))},
      {"offset", json::Array{number_or_null(double(g->offset.first * 100.0f)),
                             number_or_null(double(g->offset.second * 100.0f))}},
      {"reverse", g->reverse},
      {"dither", g->dither},
      {"align", g->align},
      {"from", pair_json(start[0], start[1])},
      {"to", pair_json(end[0], end[1])},
      {"stops", std::move(stops)},
      {"transparency", std::move(transparency)},
      {"midpoints", std::move(midpoints)},
  };
}

std::optional<float> hex_pair(std::string_view text, std::size_t at) {
  // The first test keeps the unsigned subtraction from wrapping when the position lies past the
  // end.
  if (at > text.size() || text.size() - at < 2) return std::nullopt;
  // A plus sign in the first place counts as a zero digit, so "+f" reads as 15. In the second
  // place it is refused like other non-digits.
  const int hi = text[at] == '+' ? 0 : hex_digit(text[at]);
  const int lo = hex_digit(text[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<float>(hi * 16 + lo) / 255.0f;
}

std::optional<Color> parse_color(const json::Value& value, const Rgba& foreground,
                                 const Rgba& background) {
  if (value.is_array()) {
    const auto& items = value.as_array();
    if (items.size() != 3 && items.size() != 4) return std::nullopt;
    // Alpha starts at 1, so an array of three numbers gives an opaque colour.
    float c[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto n = finite_number(&items[i]);
      if (!n) return std::nullopt;
      c[i] = static_cast<float>(*n);
    }
    return rgb_color(c[0], c[1], c[2], c[3]);
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.as_string();
  // The two words are matched exactly, including case, and stand for the colours passed in, with
  // their alpha.
  if (text == "foreground")
    return rgb_color(foreground[0], foreground[1], foreground[2], foreground[3]);
  if (text == "background")
    return rgb_color(background[0], background[1], background[2], background[3]);
  // Leading number signs are optional and may repeat, so "ff0000" and "##ff0000" both read as red.
  // The length is checked after they are removed.
  std::string_view hex = text;
  while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  float c[4] = {0, 0, 0, 1};
  // Six digits fill three channels and leave alpha at 1. Eight digits fill alpha too, so "80" at
  // the end gives 128 / 255, about 0.502.
  for (std::size_t i = 0; i < hex.size() / 2; ++i) {
    const auto v = hex_pair(hex, 2 * i);
    if (!v) return std::nullopt;
    c[i] = *v;
  }
  return rgb_color(c[0], c[1], c[2], c[3]);
}

Result<std::optional<GradientStyle>> style_param(std::string_view id, const json::Value* value) {
  // An empty optional inside a successful result means that no style was asked for, which is
  // different from an error. An explicit JSON null counts as not given.
  if (value == nullptr || value->is_null()) return std::optional<GradientStyle>{};
  if (!value->is_string()) return std::unexpected(bad(id, "`style` is a string"));
  const std::string lower = ascii_lower(value->as_string());
  static constexpr std::string_view kNames[] = {"linear", "radial", "angle", "reflected",
                                                "diamond"};
  // The position in the list becomes the enum value, so reordering the names would silently select
  // other styles.
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == lower) return std::optional(static_cast<GradientStyle>(i));
  return std::unexpected(
      bad(id, fmt::format("unknown style `{}` (linear|radial|angle|reflected|diamond)", lower)));
}

Result<std::optional<Point>> point(std::string_view id, const json::Value* value,
                                   std::string_view key) {
  // Absence is a success with an empty optional. An explicit JSON null is refused by the array
  // check below, unlike in style_param.
  if (value == nullptr) return std::optional<Point>{};
  if (!value->is_array() || value->as_array().size() != 2)
    return std::unexpected(bad(id, fmt::format("`{}` is [x, y]", key)));
  Point p{};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto n = finite_number(&value->as_array()[i]);
    if (!n || std::abs(*n) > double(kMaxCoordinate))
      return std::unexpected(bad(
          id, fmt::format("`{}` needs finite coordinates within ±{}", key,
                          static_cast<std::uint64_t>(kMaxCoordinate))));
    p[i] = static_cast<float>(*n);
  }
  return std::optional(p);
}

std::optional<float> num(const json::Value* value) {
  // finite_number has already refused values beyond the range of float, so the cast below is well
  // defined.
  const auto n = finite_number(value);
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

Rect frame_with_align(const Layer& layer, const Fill& fill, const Rect& canvas) {
  // The copy keeps the layer's other properties and swaps in the given fill, so the frame can be
  // measured for a fill that is not yet stored, with the original layer left alone.
  Layer copy = layer;
  copy.content = LayerContent{fill};
  return corvanthel_compose::fill_frame(copy, canvas);
}

EngineError bad(std::string_view id, std::string_view message) {
  return EngineError::invalid_params(std::string(id), std::string(message));
}

Result<Fill> apply_set(const Layer& layer, const Fill& current, const Rect& canvas,
                       const json::Value& params, const Rgba& foreground, const Rgba& background) {
  // Raw parameters go through the same table and the same function as in the command, so both
  // accept and refuse the same input. A `layer` key is read but has no influence, as the layer is
  // passed in directly.
  CORVANTHEL_TRY_ASSIGN(const SetArgs args, params::read<SetArgs>(kSet, params, kSetFields));
  return apply_set_args(layer, current, canvas, args, foreground, background);
}

Result<void> replace_fill(Session& session, LayerId id, Fill fill, const RunCtx& run) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  auto edited = session.edit(
      run, "Edit Gradient Fill",
      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        Layer* layer = doc.layer_mut(id);
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        // The content is replaced as a whole; the layer's mask, blend mode and opacity are not
        // assigned here.
        layer->content = LayerContent{std::move(fill)};
        return json::Value{};
      });
  // The null value returned by the edit carries no information, so the caller is told just of
  // success or of the error.
  if (!edited) return std::unexpected(std::move(edited.error()));
  return {};
}

Result<Fill> apply_stop(const Fill& current, const json::Value& params, const Rgba& foreground,
                        const Rgba& background) {
  // This reads raw parameters as the command does, but works on a given fill and leaves storing
  // the result to the caller.
  CORVANTHEL_TRY_ASSIGN(const StopArgs args, params::read<StopArgs>(kStop, params, kStopFields));
  return apply_stop_args(current, args, foreground, background);
}

std::pair<std::vector<ColorStop>, std::vector<float>> unpair(std::vector<StopEntry> entries) {
  // Callers may have changed locations since their own sort, and midpoints must be written out in
  // the final order of the stops.
  sort_by_location(entries, [](const StopEntry& e) { return e.location; });
  std::vector<ColorStop> stops;
  std::vector<float> midpoints;
  bool all_half = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    stops.emplace_back(entries[i].location, entries[i].color);
    // The last entry has no segment to its right, so its midpoint is left out: n stops give n − 1
    // midpoints.
    if (i + 1 < entries.size()) {
      midpoints.push_back(entries[i].midpoint);
      if (!(std::abs(entries[i].midpoint - 0.5f) <= 0.000001f)) all_half = false;
    }
  }
  // Midpoints that are all at the middle are stored as an empty list. A gradient without midpoints
  // thus returns to its earlier form after an edit that moves nothing, and the equality check in
  // stop can recognise it as unchanged.
  if (all_half) midpoints.clear();
  return {std::move(stops), std::move(midpoints)};
}

float ramp_color_alpha(const Fill& fill, float location) {
  const Gradient* g = gradient_in(fill);
  if (g == nullptr) return 1.0f;
  Gradient colors_only = *g;
  // Without opacity stops the ramp's alpha comes from the colour stops alone.
  colors_only.opacity_stops.clear();
  const auto ramp = gf::Ramp::make(Fill{std::move(colors_only)});
  if (!ramp) return 1.0f;
  const float a = ramp->sample(location)[3];
  // The result is kept above zero because the "add" action divides by it; NaN is read as opaque.
  return std::isnan(a) ? 1.0f : std::max(a, 0.000001f);
}

Result<GradientPreset> preset_param(const Session& session, const json::Value& params) {
  // Reading goes through the table of "gradient.fill.create", so errors carry that id. `from` and
  // `to` are not required here, because preset_args does not look at them.
  CORVANTHEL_TRY_ASSIGN(const CreateArgs args,
                        params::read<CreateArgs>(kCreate, params, kCreateFields));
  return preset_args(session, args);
}

Result<Layer> new_layer(const Session& session, const Document& doc, const json::Value& params) {
  // This builds the layer without inserting it, and the document is taken as const. Putting it in
  // place is up to the caller.
  CORVANTHEL_TRY_ASSIGN(const CreateArgs args,
                        params::read<CreateArgs>(kCreate, params, kCreateFields));
  return new_layer_args(session, doc, args);
}

std::vector<CommandSpec> specs() {
  // Creating needs just an open document, while the other three are enabled by a gradient fill on
  // the active layer. The boolean is true for the three commands that edit and false for the one
  // that reads.
  return {
      {kCreate, "Gradient (Live)", kNoMenu, kDeclared, color_cmds::has_doc,
       params::typed_run<kCreateFields, create>, std::nullopt, true, decls::kCreate,
       decls::kCreateNote},
      {kSet, "Edit Gradient Fill", kNoMenu, kDeclared, has_gradient_fill,
       params::typed_run<kSetFields, set>, std::nullopt, true, decls::kSet, decls::kSetNote},
      {kStop, "Edit Gradient Stop", kNoMenu, kDeclared, has_gradient_fill,
       params::typed_run<kStopFields, stop>, std::nullopt, true, decls::kStop, decls::kStopNote},
      {kGet, "Gradient Fill Settings", kNoMenu, kDeclared, has_gradient_fill,
       params::typed_run<kGetFields, get>, std::nullopt, false, decls::kGet, decls::kGetNote},
  };
}

}  // namespace corvanthel_engine::gradient_fill_cmds
