// Parameter readers and enabled rules shared by every command family.
#include <cmath>
#include <limits>

#include "core/brush_size.hpp"
#include "core/common_params.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_engine::commands {

namespace {

// 2^63 is exact as a double, while the largest 64-bit integer, 2^63 - 1, is not and would round up
// to this value.
constexpr double kTwo63 = 9223372036854775808.0;

// A float rounded to the nearest integer, halves away from zero, clamped to the 64-bit range;
// the caller has excluded non-finite values.
std::int64_t round_clamp(double v) {
  const double r = std::round(v);
  // Both ends are tested before the cast, since casting a double outside the integer's range is
  // undefined. 2^63 itself does not fit but -2^63 does, hence `>=` here and a strict `<` below.
  if (r >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (r < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The 64-bit integer that a number stands for, or none for a non-number or a non-finite float.
std::optional<std::int64_t> number_as_i64(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt:
      // Such a value is at least 2^63, so round_clamp turns it into the largest signed integer,
      // where a plain cast would come out negative.
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return round_clamp(static_cast<double>(v.as_uint()));
      return static_cast<std::int64_t>(v.as_uint());
    case json::Kind::Int: return v.as_int();
    case json::Kind::Float:
      if (!std::isfinite(v.as_float())) return std::nullopt;
      return round_clamp(v.as_float());
    default: return std::nullopt;
  }
}

// The letter b gives 11 in either case. The -1 for any other character is what parse_hex tests
// for.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value that is no number reads as 0, so a colour array with a text in it gets 0 in that channel
// instead of being refused.
float number_as_f32(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<float>(v.as_uint());
    case json::Kind::Int: return static_cast<float>(v.as_int());
    case json::Kind::Float: return static_cast<float>(v.as_float());
    default: return 0.0f;
  }
}

// Makes spellings comparable: "Linear Dodge (Add)" and "linear-dodge_add" both become
// "lineardodgeadd". Only ASCII capitals are lowered; other bytes stay as they are.
std::string normalize_blend(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// Whether the Channels panel sends pixel writes to the quick mask or an alpha channel.
bool targets_channel(const DocState& d) {
  using Kind = channel_cmds::ViewTarget::Kind;
  const auto& t = d.channel_view.target;
  // The quick mask takes the writes only while the composite is the target. An alpha target whose
  // index is past the document's channels counts as no channel.
  if (t.kind == Kind::Composite && d.doc->quick_mask) return true;
  return t.kind == Kind::Alpha && t.index < d.doc->channels.size();
}

}  // namespace

// Any number of leading # signs is dropped, then six or eight digits are required. "#ff8000" gives
// 1, 128/255 (about 0.502), 0 and alpha 1; two more digits set the alpha. The short three-digit
// form gives none.
std::optional<Rgba> parse_hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  Rgba out = {0.0f, 0.0f, 0.0f, 1.0f};
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return out;
}

// A colour that is present but unreadable gets the fallback just as a missing one does.
Rgba color_param(const json::Value& params, std::string_view key, const Rgba& fallback) {
  return params::read_color(params, params::color(key)).value_or(fallback);
}

// Only an unsigned integer counts as given; any other value under the key leads to the active
// layer, not to an error.
Result<LayerId> layer_param(const Session& session, const json::Value& params) {
  return layer_or_active(session, params::given_unsigned(params, params::common::kLayer));
}

// A given id is passed on without being looked up, so it may name no layer of the document;
// paint_surface, for one, reports that itself.
Result<LayerId> layer_or_active(const Session& session, std::optional<std::uint64_t> given) {
  if (given) return LayerId{*given};
  if (const DocState* d = session.active_doc(); d && d->active_layer()) return *d->active_layer();
  return std::unexpected(EngineError::failed("no active layer"));
}

double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<double>(v.as_uint());
    case json::Kind::Int: return static_cast<double>(v.as_int());
    default: return v.as_float();
  }
}

// Looks up the bare key without a declaration, so aliases and declared defaults play no part.
std::optional<double> finite_param(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = number_of(*v);
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The offending value is written as JSON so that its type shows: for key `id` and the text 3, the
// message starts `id` = "3".
Result<std::uint32_t> u32_id(std::string_view command, std::string_view key, const json::Value& value) {
  if (value.kind() == json::Kind::UInt && value.as_uint() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.as_uint());
  return std::unexpected(EngineError::invalid_params(
      std::string(command),
      "`" + std::string(key) + "` = " + json::write_compact(value) + " is not a valid id (0..=4294967295)"));
}

// Both the label and the name of a mode are accepted, each normalized like the given text. The
// first match in the order of kBlendModes wins.
std::optional<BlendMode> blend_from_str(std::string_view text) {
  const std::string wanted = normalize_blend(text);
  for (BlendMode mode : corvanthel_color::blend::kBlendModes) {
    if (normalize_blend(corvanthel_color::blend::label(mode)) == wanted) return mode;
    if (normalize_blend(corvanthel_color::blend::name(mode)) == wanted) return mode;
  }
  return std::nullopt;
}

bool is_mask_target(const json::Value& params) {
  const auto t = params::read_text(params, params::common::kTarget);
  return t && *t == "mask";
}

// A layer counts as containing itself, since the walk starts with `layer`.
bool contains_layer(const Layer& layer, LayerId id) {
  // Iterative, so a deeply nested group cannot exhaust the stack.
  std::vector<const Layer*> pending = {&layer};
  while (!pending.empty()) {
    const Layer* l = pending.back();
    pending.pop_back();
    if (l->id == id) return true;
    if (const auto* children = l->children())
      for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
  }
  return false;
}

// The pointer leads into `doc`, so it must not be kept across a change that moves or removes the
// layer.
Result<Surface*> paint_surface(Document& doc, LayerId id, const RunCtx& run) {
  const auto path = doc.path_of(id);
  Layer* layer = path ? doc.layer_at_mut(*path) : nullptr;
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  // The mask is returned ahead of the lock test, so the locks below bind only the layer's own
  // pixels.
  if (run.target.kind == channel_cmds::ParamTarget::Kind::Mask) {
    if (!layer->mask) return std::unexpected(EngineError::failed("layer has no mask"));
    return &layer->mask->surface;
  }
  // `path` holds a value here, because without one `layer` would be null and the function would
  // have returned above.
  const auto locks = doc.locks_at(*path);
  if (locks.pixels || locks.all)
    return std::unexpected(EngineError::failed("Could not complete your request because the layer \"" +
                                                layer->name + "\" is locked"));
  if (Surface* s = layer->content.as_raster()) return s;
  return std::unexpected(EngineError::failed("not a pixel layer"));
}

// As in the other enabled rules, none means the command may run and a text is the reason it may
// not. Having no document gives the same reason as an empty history.
std::optional<std::string> can_undo(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && !d->history.past().empty()) return std::nullopt;
  return "nothing to undo";
}

std::optional<std::string> can_redo(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && !d->history.future().empty()) return std::nullopt;
  return "nothing to redo";
}

std::optional<std::string> has_pixel_or_channel(const Session& session) {
  // A channel target is tested first because such writes go to the channel, whatever kind of layer
  // is active.
  if (const DocState* d = session.active_doc(); d && targets_channel(*d)) return std::nullopt;
  return extra_cmds::has_pixels(session);
}

// Wider than has_pixels: a layer without pixels of its own also passes if it has a mask.
std::optional<std::string> has_paintable(const Session& session) {
  if (const DocState* d = session.active_doc(); d && targets_channel(*d)) return std::nullopt;
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  if ((*layer)->content.as_raster() || (*layer)->mask) return std::nullopt;
  return "active layer is a " + std::string(kind_name(**layer)) + " layer without a mask";
}

}  // namespace corvanthel_engine::commands

namespace corvanthel_engine {

// The colour rule of the parameter reader lives here, next to the hex reader it shares with the
// commands that parse colours out of their own texts.
std::optional<std::array<float, 4>> params::read_color(const json::Value& params,
                                                       const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return commands::parse_hex(v->as_string());
  // An array needs at least three elements; a fourth sets the alpha, which is otherwise 1, and
  // further ones are ignored. Its numbers are taken as they stand, neither scaled nor clamped,
  // unlike hex digits, which are divided by 255.
  if (!v->is_array() || v->as_array().size() <= 2) return std::nullopt;
  const auto& a = v->as_array();
  Rgba out = {commands::number_as_f32(a[0]), commands::number_as_f32(a[1]),
              commands::number_as_f32(a[2]), 1.0f};
  if (a.size() > 3) out[3] = commands::number_as_f32(a[3]);
  return out;
}

// Fractions round, so 2.5 gives 3, and huge numbers saturate: 1e300 gives the largest 64-bit
// integer.
std::optional<std::int64_t> params::read_i64(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (v == nullptr) return std::nullopt;
  return commands::number_as_i64(*v);
}

// Has three outcomes: an empty optional when the key is absent or holds no finite number, an error
// when the rounded number leaves the 32-bit range, else the number. As read_i64 saturates, 1e300
// is reported as 9223372036854775807.
std::expected<std::optional<std::int32_t>, std::string> params::read_i32(const json::Value& params,
                                                                         const params::Decl& d) {
  const auto v = read_i64(params, d);
  if (!v) return std::optional<std::int32_t>{};
  if (*v < std::numeric_limits<std::int32_t>::min() ||
      *v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected("`" + std::string(d.key) + "` = " + std::to_string(*v) +
                           " is outside the 32-bit coordinate range");
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
}

std::optional<std::string> brush_cmds::always(const Session&) { return std::nullopt; }

// Unlike layer_param, this also takes a non-negative number stored as Int. A negative or wrongly
// typed id falls through to the active layer.
Result<LayerId> brush_cmds::layer_id(const Session& session, const json::Value& params) {
  if (const json::Value* v = params::value_of(params, params::common::kLayer)) {
    if (v->kind() == json::Kind::UInt) return LayerId{v->as_uint()};
    if (v->kind() == json::Kind::Int && v->as_int() >= 0)
      return LayerId{std::uint64_t(v->as_int())};
  }
  if (const DocState* d = session.active_doc(); d && d->active_layer()) return *d->active_layer();
  return std::unexpected(EngineError::failed("no active layer"));
}

Result<void> brush_cmds::validate_brush_size(const corvanthel_paint::brush::BrushSettings& brush,
                                             std::string_view command) {
  constexpr float kMaxSize = 5000.0f;
  if (!(std::isfinite(brush.size) && brush.size <= kMaxSize))
    return std::unexpected(EngineError::invalid_params(
        std::string(command), "brush size must be finite and at most 5000 px"));
  // The second size counts only while the dual brush is enabled, so a leftover value in a disabled
  // one does not refuse the command.
  if (brush.dual_brush.enabled &&
      !(std::isfinite(brush.dual_brush.size) && brush.dual_brush.size <= kMaxSize))
    return std::unexpected(EngineError::invalid_params(
        std::string(command), "dual brush size must be finite and at most 5000 px"));
  return {};
}

std::optional<std::string> color_cmds::has_doc(const Session& session) {
  if (session.active_doc()) return std::nullopt;
  return "no document open";
}

std::optional<std::string> layer_style::has_layer(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  return std::nullopt;
}

std::optional<std::string> vector_cmds::has_selection(const Session& session) {
  if (const DocState* d = session.active_doc(); d && d->doc->selection) return std::nullopt;
  return "no selection";
}

// A mask does not help here; the active layer's own content must be raster. has_pixel_or_channel
// falls back on this rule when no channel is targeted.
std::optional<std::string> extra_cmds::has_pixels(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  if ((*layer)->content.as_raster()) return std::nullopt;
  return "active layer is a " + std::string(kind_name(**layer)) + " layer, not a pixel layer";
}

}  // namespace corvanthel_engine
