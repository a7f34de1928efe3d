// Artboards by command.
#include "layer/artboard_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/pdf.hpp"
#include "file/file_cmds.hpp"
#include "image/canvas_geom.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::artboard_cmds {

namespace {

using corvanthel_doc::ArtboardEntry;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::ArtboardBackground;

// The largest canvas side that boards may grow the canvas to.
constexpr std::int64_t kMaxCanvasSide = 300000;

struct SizePreset {
  std::string_view name;
  std::uint32_t width, height;
};
// preset_size compares whole names without regard to ASCII case. The name as the caller typed it,
// not the spelling here, is what a board stores.
constexpr SizePreset kSizePresets[] = {
    {"iPhone 14", 390, 844},     {"iPhone 14 Pro Max", 430, 932},
    {"Android 1080p", 360, 640}, {"iPad Pro 12.9", 1024, 1366},
    {"Web 1280", 1280, 800},     {"Web 1366", 1366, 768},
    {"Web 1920", 1920, 1080},    {"Instagram Post", 1080, 1080},
    {"Letter", 612, 792},        {"A4", 595, 842},
};

// ---- declarations ----

constexpr std::string_view kBackgrounds[] = {"white", "black", "transparent", "custom"};

// These declarations are shared: they appear in the lists that describe the commands and also
// drive the reading in kRectFields and kBackgroundFields. A key renamed here changes for all the
// commands that use it.
constexpr params::Decl kRect = params::typed("rect", "[x,y,w,h]").opt();
constexpr params::Decl kX = params::named("x");
constexpr params::Decl kY = params::named("y");
constexpr params::Decl kWidth = params::named("width");
constexpr params::Decl kHeight = params::named("height").opt();
// Read as raw JSON, so that background_param decides which words are accepted and words the
// refusal.
constexpr params::Decl kBackgroundAny = params::typed("background", "\u2026").opt();
constexpr params::Decl kColor = params::typed("color", "\u2026").opt();

// kNewOwn refers to "preset" and "name" by their positions 5 and 6. An entry inserted before them
// shifts those indexes, and the wrong declaration would then be read without any complaint about
// the order.
constexpr params::Decl kNewDecls[] = {
    kRect,
    kX.or_previous(),
    kY,
    kWidth,
    kHeight.noted("(default: canvas size, right of the last board)"),
    params::typed("preset", "\"iPhone 14|Web 1920|A4|\u2026\"").opt(),
    params::typed("name", "str").opt(),
    params::choice("background", kBackgrounds, "white"),
    params::typed("color", "[r,g,b]|\"#rrggbb\"").opt().noted("(custom)")};
constexpr params::Decl kFromGroupDecls[] = {
    params::typed("layer", "id").opt().noted("(a top-level group; default active)"),
    kBackgroundAny};
constexpr params::Decl kFromLayersDecls[] = {params::typed("name", "str").opt(), kBackgroundAny};
// kSetOwn takes entries 0, 6, 9 and 10 from this list by position, so it must be updated together
// with the order here.
constexpr params::Decl kSetDecls[] = {
    params::typed("layer", "id").opt().noted("(default: the active artboard)"),
    kX,
    kY,
    kWidth,
    kHeight,
    kRect.or_previous_unspaced(),
    params::typed("preset", "str").opt(),
    params::choice("background", kBackgrounds).opt(),
    kColor,
    params::typed("name", "str").opt(),
    params::flag("moveContents", true)};
// kToFilesOwn reads entries 0 to 3 by position. The folder has a second key, kOutput, which is
// read but stands outside this list.
constexpr params::Decl kToFilesDecls[] = {
    params::typed("dir", "folder"),
    params::typed("format", "\"png|jpg|psd|tiff|\u2026\"").otherwise("\"png\""),
    params::typed("prefix", "str").otherwise("document name").noted("(\"\" = none)"),
    params::typed("artboards", "[id]").opt().noted("(default all)"),
    params::number("quality", 0, 12).opt()};
// The folder read when "dir" gives none.
constexpr params::Decl kOutput = params::typed("output", "folder");
constexpr params::Decl kToPdfDecls[] = {params::typed("path", "str").noted("(.pdf)"),
                                        params::typed("artboards", "[id]").opt()};

// ---- readers of the shared parts ----

// "x" and "y": `read_i32`, its refusal kept for the command to report in its order.
template <auto Member>
std::optional<std::string> fill_kept_i32(RectArgs& out, const json::Value& params,
                                         const params::Decl& d) {
  // Returns none even when the number is refused, so that reading goes on. The error waits in the
  // member until rect_param looks at it, which happens just when no "rect" array was given; a
  // refused "x" beside a valid "rect" array is not reported.
  auto n = params::read_i32(params, d);
  if (!n)
    out.*Member = std::unexpected(std::move(n.error()));
  else
    out.*Member = *n;
  return std::nullopt;
}

// "color": read as a colour when the key is present, opaque white when it names none.
std::optional<std::string> fill_color(BackgroundArgs& out, const json::Value& params,
                                      const params::Decl& d) {
  // A missing key leaves the colour empty, which background_param takes as "none given". A key
  // that is present but names no colour still counts as given, with white as its value.
  if (params::value_of(params, d) == nullptr) return std::nullopt;
  out.color = params::read_color(params, d).value_or(std::array<float, 4>{1, 1, 1, 1});
  return std::nullopt;
}

// Width and height are read as floating-point numbers and rounded later in rect_param, while x and
// y go through the 32-bit integer reader.
constexpr params::Field<RectArgs> kRectFields[] = {params::field<&RectArgs::rect>(kRect),
                                                   {&kX, &fill_kept_i32<&RectArgs::x>},
                                                   {&kY, &fill_kept_i32<&RectArgs::y>},
                                                   params::finite<&RectArgs::width>(kWidth),
                                                   params::finite<&RectArgs::height>(kHeight)};
constexpr params::Field<BackgroundArgs> kBackgroundFields[] = {
    params::field<&BackgroundArgs::background>(kBackgroundAny), {&kColor, &fill_color}};

// The fields `first` followed by `more`, as one list.
template <typename P, std::size_t A, std::size_t B>
constexpr std::array<params::Field<P>, A + B> board_fields(
    const std::array<params::Field<P>, A>& first, const std::array<params::Field<P>, B>& more) {
  // Needed by the commands that have two shared parts: params::joined adds the rectangle fields to
  // their own ones, and this appends the background fields. Both lengths are template arguments,
  // so the result is a fixed array built at compile time.
  std::array<params::Field<P>, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = first[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = more[i];
  return out;
}

// ---- the parameter structs ----

struct NewArgs {
  RectArgs rect;
  // Kept as raw JSON so that nonempty_text can treat a wrong type or an empty text as not given
  // instead of refusing the command.
  const json::Value* preset = nullptr;
  const json::Value* name = nullptr;
  BackgroundArgs background;
};
struct FromGroupArgs {
  std::optional<std::uint64_t> layer;
  BackgroundArgs background;
};
struct FromLayersArgs {
  std::optional<std::string> name;
  BackgroundArgs background;
};
struct SetArgs {
  // None stands for the artboard that holds the active layer.
  std::optional<std::uint64_t> layer;
  RectArgs rect;
  // Raw, because set_props tells three cases apart: no text, an empty text, which clears the
  // stored preset name, and a preset to look up.
  const json::Value* preset = nullptr;
  BackgroundArgs background;
  std::optional<std::string> name;
  bool move_contents = true;
};
struct ToFilesArgs {
  // `dir` is tried first and `output` after it.
  const json::Value* dir = nullptr;
  const json::Value* output = nullptr;
  const json::Value* format = nullptr;
  const json::Value* prefix = nullptr;
  // None means all boards, while an empty list selects none; see chosen_artboards.
  std::optional<std::vector<std::uint64_t>> artboards;
  file_cmds::SaveOpts save;
};
struct ToPdfArgs {
  const json::Value* path = nullptr;
  std::optional<std::vector<std::uint64_t>> artboards;
};

constexpr params::Field<NewArgs> kNewOwn[] = {params::field<&NewArgs::preset>(kNewDecls[5]),
                                              params::field<&NewArgs::name>(kNewDecls[6])};
constexpr auto kNewFields =
    board_fields(params::joined(kNewOwn, params::part<&NewArgs::rect, kRectFields>()),
                 params::part<&NewArgs::background, kBackgroundFields>());
constexpr params::Field<FromGroupArgs> kFromGroupOwn[] = {
    params::field<&FromGroupArgs::layer>(kFromGroupDecls[0])};
constexpr auto kFromGroupFields =
    params::joined(kFromGroupOwn, params::part<&FromGroupArgs::background, kBackgroundFields>());
constexpr params::Field<FromLayersArgs> kFromLayersOwn[] = {
    params::field<&FromLayersArgs::name>(kFromLayersDecls[0])};
constexpr auto kFromLayersFields =
    params::joined(kFromLayersOwn, params::part<&FromLayersArgs::background, kBackgroundFields>());
constexpr params::Field<SetArgs> kSetOwn[] = {
    params::field<&SetArgs::layer>(kSetDecls[0]), params::field<&SetArgs::preset>(kSetDecls[6]),
    params::field<&SetArgs::name>(kSetDecls[9]),
    params::field<&SetArgs::move_contents>(kSetDecls[10])};
constexpr auto kSetFields =
    board_fields(params::joined(kSetOwn, params::part<&SetArgs::rect, kRectFields>()),
                 params::part<&SetArgs::background, kBackgroundFields>());
constexpr params::Field<ToFilesArgs> kToFilesOwn[] = {
    params::field<&ToFilesArgs::dir>(kToFilesDecls[0]),
    params::field<&ToFilesArgs::output>(kOutput),
    params::field<&ToFilesArgs::format>(kToFilesDecls[1]),
    params::field<&ToFilesArgs::prefix>(kToFilesDecls[2]),
    params::field<&ToFilesArgs::artboards>(kToFilesDecls[3])};
constexpr auto kToFilesFields =
    params::joined(kToFilesOwn, params::part<&ToFilesArgs::save, file_cmds::kSaveOptsFields>());
constexpr params::Field<ToPdfArgs> kToPdfFields[] = {
    params::field<&ToPdfArgs::path>(kToPdfDecls[0]),
    params::field<&ToPdfArgs::artboards>(kToPdfDecls[1])};

// ---- helpers ----

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
  // Equal lengths are what lets the loop index both texts with one counter. Letters outside A to Z
  // are compared byte for byte.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Narrows results of 64-bit arithmetic on coordinates: values beyond the 32-bit range stop at its
// ends instead of wrapping.
std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A finite number rounded half away from zero into 32 bits, saturating.
std::int32_t round_i32(double v) {
  const double r = std::round(v);
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. 1e12 gives 2147483647, and -2.5 gives -3. NaN would pass both tests, so callers
  // must filter it out, as rect_param does.
  if (r <= double(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

Rect corner_and_size(std::int32_t x, std::int32_t y, std::int64_t w, std::int64_t h) {
  // Rect holds edges, not a size: corner 100, 50 with size 390 x 844 gives 100, 50, 490, 894. The
  // sums are made in 64 bits, and a far edge beyond the 32-bit range is pulled back to it.
  return {x, y, saturate_i32(std::int64_t(x) + w), saturate_i32(std::int64_t(y) + h)};
}

json::Value board_result(LayerId layer, const Rect& r) {
  // Callers get x, y, width and height, not the two corners that Rect stores; a negative size is
  // reported as 0.
  return json::Value(
      json::Object{{"layer", layer.value},
                   {"rect", json::Value(json::Array{std::int64_t(r.x0), std::int64_t(r.y0),
                                                    std::max<std::int64_t>(r.width(), 0),
                                                    std::max<std::int64_t>(r.height(), 0)})}});
}

// Null for a layer that is no group and for a group without board settings. The pointer leads into
// `layer`, so it must not outlive that layer or a change of its content.
const Artboard* board_of(const Layer& layer) {
  const auto* group = layer.content.as_group();
  return group != nullptr && group->artboard ? &*group->artboard : nullptr;
}

// Whether `id` lies in an artboard (the board itself included).
bool inside_artboard(const Document& doc, LayerId id) {
  // Looking at the first path element is enough, because boards sit at the top level here:
  // artboard_from_group refuses nested groups. An id that is not in the document counts as
  // outside.
  const auto path = doc.path_of(id);
  if (!path || path->empty()) return false;
  return board_of(doc.layers[path->front()]) != nullptr;
}

// The artboard holding the active layer.
std::optional<LayerId> active_artboard(const Session& session) {
  // Works for the board itself and for a layer at any depth inside it, since both have the board
  // as the first element of their path.
  const DocState* d = session.active_doc();
  if (d == nullptr || !d->active_layer()) return std::nullopt;
  const auto path = d->doc->path_of(*d->active_layer());
  if (!path || path->empty()) return std::nullopt;
  const Layer& top = d->doc->layers[path->front()];
  if (board_of(top) == nullptr) return std::nullopt;
  return top.id;
}

// Each canvas side grows to the far edges of the boards, within 1..300000.
void grow_canvas(Document& doc) {
  // 64-bit values let the unsigned canvas size be compared with signed edges. Just the right and
  // bottom edges count: a board reaching x 1570 widens an 800 pixel canvas to 1570, while one from
  // -200 to 190 leaves it alone.
  std::int64_t w = doc.size.width, h = doc.size.height;
  for (const ArtboardEntry& a : doc.artboards()) {
    w = std::max<std::int64_t>(w, a.artboard->rect.x1);
    h = std::max<std::int64_t>(h, a.artboard->rect.y1);
  }
  doc.size.width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(w, 1, kMaxCanvasSide));
  doc.size.height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(h, 1, kMaxCanvasSide));
}

Rect canvas_rect(const Document& doc) {
  return corner_and_size(0, 0, doc.size.width, doc.size.height);
}

// A new artboard group: pass-through, expanded, with the given settings and children.
Layer new_board(std::string name, corvanthel_doc::LayerList children, Artboard settings) {
  Layer layer(std::move(name), LayerContent::group(std::move(children)));
  // Pass-through lets the children blend as if the group were not there, so making a board adds no
  // blending step of its own.
  layer.blend = corvanthel_color::blend::BlendMode::PassThrough;
  auto* group = layer.content.as_group();
  group->expanded = true;
  group->artboard = std::move(settings);
  return layer;
}

// The pointer is borrowed from the session's document. The run functions use it for reading before
// s.edit, and inside the edit they work on the document handed to them.
Result<const Document*> active_document(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  return d->doc.get();
}

// Moves a layer and its vector data by whole pixels.
Result<void> move_layer(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  // Pixels move first and vectors second, and the second step can fail. After an error the layer
  // is only half moved, so a caller must not keep it.
  commands::translate_layer(doc, layer, dx, dy);
  return vector_cmds::translate_vectors(doc, layer, double(dx), double(dy));
}

// A non-empty text, else none.
std::optional<std::string> nonempty_text(const json::Value* v) {
  // A missing value, a value of another type and an empty text are treated alike, which lets
  // callers fall back with a single test.
  if (v == nullptr || !v->is_string() || v->as_string().empty()) return std::nullopt;
  return std::string(v->as_string());
}

// ---- the run functions ----

Result<json::Value> new_artboard(Session& s, const NewArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  const std::optional<std::string> preset = nonempty_text(a.preset);
  // Without a preset the new board takes the size of the canvas.
  std::int64_t w = doc->size.width, h = doc->size.height;
  if (preset) {
    const auto size = preset_size(*preset);
    if (!size) return std::unexpected(bad(r.id, fmt::format("unknown preset `{}`", *preset)));
    w = size->first;
    h = size->second;
  }
  const std::vector<ArtboardEntry> boards = doc->artboards();
  std::int32_t x = 0, y = 0;
  // The default place is 100 pixels to the right of the rightmost board and level with the topmost
  // one. Boards 0, 0, 1080, 1080 and 1180, 50, 1570, 894 put the next one at x 1670, y 0. The
  // first board of a document starts at 0, 0.
  if (!boards.empty()) {
    // Starting from the two extremes makes the first board replace both values, so boards lying
    // wholly at negative coordinates are measured correctly too.
    std::int32_t right = std::numeric_limits<std::int32_t>::min();
    y = std::numeric_limits<std::int32_t>::max();
    for (const ArtboardEntry& b : boards) {
      right = std::max(right, b.artboard->rect.x1);
      y = std::min(y, b.artboard->rect.y0);
    }
    x = saturate_i32(std::int64_t(right) + 100);
  }
  const Rect fallback = corner_and_size(x, y, w, h);
  // A copy, since the arguments are const and the size may have to be dropped from them.
  RectArgs rect_args = a.rect;
  if (preset && a.rect.rect == nullptr) {
    // The preset fixes the size: only the corner is read.
    rect_args.width.reset();
    rect_args.height.reset();
  }
  // The rectangle and the background are checked before s.edit, so refused parameters end the
  // command without starting an edit.
  CORVANTHEL_TRY_ASSIGN(const Rect rect, rect_param(rect_args, fallback, r.id));
  CORVANTHEL_TRY_ASSIGN(const auto background, background_param(a.background, r.id));
  std::string name = nonempty_text(a.name).value_or(next_artboard_name(*doc));
  Artboard settings{rect, background.value_or(ArtboardBackground{}), preset.value_or("")};
  // Declared outside the edit because the new id is first known inside it and is needed again for
  // the selection.
  LayerId made;
  CORVANTHEL_TRY_ASSIGN(
      json::Value result,
      s.edit(r, "New Artboard",
             [&](Document& d, std::optional<LayerId>& slot) -> Result<json::Value> {
               // The board goes in before grow_canvas runs, because grow_canvas measures the
               // boards it finds in the document.
               made = d.insert_above(std::nullopt, new_board(name, {}, settings));
               grow_canvas(d);
               slot = made;
               return board_result(made, rect);
             }));
  // Reached when the edit has succeeded; a failure has already returned, and the selection then
  // stays as it was.
  layer_multi_cmds::reselect(s, {made}, made);
  return result;
}

Result<json::Value> artboard_from_group(Session& s, const FromGroupArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  (void)doc;
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(s, a.layer));
  CORVANTHEL_TRY_ASSIGN(const auto background, background_param(a.background, r.id));
  return s.edit(
      r, "Artboard from Group",
      [&](Document& d, std::optional<LayerId>& slot) -> Result<json::Value> {
        // The layer is looked up and checked in the document being edited. An id without a path is
        // refused first, so layer_mut is asked for a layer that exists.
        const auto path = d.path_of(id);
        if (!path) return std::unexpected(EngineError::no_such_layer(id));
        Layer* layer = d.layer_mut(id);
        auto* group = layer->content.as_group();
        // Three refusals share one message: a nested layer, a layer that is no group, and a group
        // that is an artboard already.
        if (path->size() != 1 || group == nullptr || group->artboard)
          return std::unexpected(
              EngineError::failed("artboards are made from a top-level layer group"));
        const std::optional<Rect> bounds = layer_multi_cmds::layer_bounds(*layer);
        // A group without bounds, or with empty ones, takes the whole canvas, so that the board
        // does not start with an empty rectangle.
        const Rect rect = bounds && !bounds->is_empty() ? *bounds : canvas_rect(d);
        // The group becomes a board in place, by gaining settings. Its id, name and children stay,
        // unlike in artboard_from_layers, which builds a new group.
        group->artboard = Artboard{rect, background.value_or(ArtboardBackground{}), std::string()};
        group->expanded = true;
        layer->clipped = false;
        grow_canvas(d);
        slot = id;
        return board_result(id, rect);
      });
}

Result<json::Value> artboard_from_layers(Session& s, const FromLayersArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  (void)doc;
  CORVANTHEL_TRY_ASSIGN(const auto background, background_param(a.background, r.id));
  const std::vector<LayerId> selected = s.active_doc()->selected_layers();
  LayerId made;
  CORVANTHEL_TRY_ASSIGN(
      json::Value result,
      s.edit(r, "Artboard from Layers",
             [&](Document& d, std::optional<LayerId>& slot) -> Result<json::Value> {
               const std::vector<LayerId> tops = layer_multi_cmds::top_level(d, selected);
               // All layers are checked before the first one is removed, so no board loses a layer
               // to a command that is then refused. An empty selection is refused here too; it
               // would otherwise make an empty board.
               const bool refused = tops.empty() || std::ranges::any_of(tops, [&](LayerId id) {
                                      return inside_artboard(d, id);
                                    });
               if (refused)
                 return std::unexpected(
                     EngineError::failed("select layers that are not in an artboard"));
               std::vector<Layer> moved;
               std::optional<Rect> bounds;
               for (LayerId id : tops) {
                 // Removing hands over the layer itself, which then moves into the new group. The
                 // children keep the order that top_level gave.
                 std::optional<Layer> layer = d.remove(id);
                 if (!layer) return std::unexpected(EngineError::no_such_layer(id));
                 // Layers without visible extent join the board but do not affect its rectangle.
                 // Bounds 10, 10, 50, 50 and 40, 0, 90, 30 unite to 10, 0, 90, 50; when no layer
                 // has bounds, the canvas rectangle is used.
                 if (const auto b = layer_multi_cmds::layer_bounds(*layer); b && !b->is_empty())
                   bounds = bounds ? bounds->union_(*b) : *b;
                 moved.push_back(std::move(*layer));
               }
               const Rect rect = bounds.value_or(canvas_rect(d));
               std::string name = a.name ? *a.name : next_artboard_name(d);
               made = d.insert_above(
                   std::nullopt,
                   new_board(std::move(name), corvanthel_doc::LayerList(std::move(moved)),
                             Artboard{rect, background.value_or(ArtboardBackground{}), ""}));
               // The new group puts the moved layers one level deeper, and the result can be
               // measured once they are in place. A depth of exactly 100 still passes.
               if (d.max_group_depth() > 100)
                 return std::unexpected(EngineError::failed(
                     "Artboard from Layers would nest layers deeper than 100 groups"));
               grow_canvas(d);
               slot = made;
               return board_result(made, rect);
             }));
  layer_multi_cmds::reselect(s, {made}, made);
  return result;
}

Result<json::Value> set_props(Session& s, const SetArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  LayerId target;
  if (a.layer) {
    target = LayerId{*a.layer};
  } else {
    // With no id given, the target is the board around the active layer, so the command works
    // while a layer inside the board is selected.
    const std::optional<LayerId> active = active_artboard(s);
    if (!active) return std::unexpected(bad(r.id, "no artboard selected"));
    target = *active;
  }
  const Layer* layer = doc->layer(target);
  const Artboard* board = layer != nullptr ? board_of(*layer) : nullptr;
  // Covers an id that is not in the document as well as a layer that is not a board, since both
  // leave `board` null.
  if (board == nullptr) return std::unexpected(bad(r.id, "the layer is not an artboard"));
  // Copied by value: the edit overwrites the board's rectangle, while the old one is still needed
  // for the shift and for the size comparison.
  const Rect old = board->rect;
  Rect fallback = old;
  const std::optional<std::string> preset_text =
      a.preset != nullptr && a.preset->is_string()
          ? std::optional(std::string(a.preset->as_string()))
          : std::nullopt;
  if (preset_text && !preset_text->empty()) {
    const auto size = preset_size(*preset_text);
    if (!size) return std::unexpected(bad(r.id, fmt::format("unknown preset `{}`", *preset_text)));
    // A preset changes the size and keeps the top-left corner: "A4" on a board at 100, 50 gives
    // 100, 50, 695, 892. As this is just the fallback, a given x, y, width or height still
    // overrides its part.
    fallback = corner_and_size(old.x0, old.y0, size->first, size->second);
  }
  CORVANTHEL_TRY_ASSIGN(const Rect rect, rect_param(a.rect, fallback, r.id));
  CORVANTHEL_TRY_ASSIGN(const auto background, background_param(a.background, r.id));
  return s.edit(r, "Edit Artboard",
                [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
                  if (d.layer(target) == nullptr)
                    return std::unexpected(EngineError::no_such_layer(target));
                  // move_layer reads a document while it changes a layer of one. The copy gives it
                  // the state before the edit, so it does not read what it is changing.
                  const Document before = d;
                  Layer* edited = d.layer_mut(target);
                  // The contents follow the corner, not the size: widening a board to the right
                  // moves nothing, while a new x or y shifts the layers by the difference, unless
                  // moveContents is false.
                  if (a.move_contents && (rect.x0 != old.x0 || rect.y0 != old.y0)) {
                    // The difference of two 32-bit values can need 33 bits, so it is taken in 64
                    // bits and then limited.
                    const std::int32_t dx = saturate_i32(std::int64_t(rect.x0) - old.x0);
                    const std::int32_t dy = saturate_i32(std::int64_t(rect.y0) - old.y0);
                    CORVANTHEL_TRY(move_layer(before, *edited, dx, dy));
                  }
                  if (a.name) edited->name = *a.name;
                  // The group and its settings are dereferenced unchecked; this rests on the test
                  // above that the target is a board.
                  Artboard& settings = *edited->content.as_group()->artboard;
                  settings.rect = rect;
                  // Without a background or colour parameter the board keeps the background it
                  // has.
                  if (background) settings.background = *background;
                  // A given preset text is stored, even an empty one. Without it, a changed size
                  // clears the stored name, which described the old size; a mere move keeps it.
                  if (preset_text)
                    settings.preset = *preset_text;
                  else if (rect.width() != old.width() || rect.height() != old.height())
                    settings.preset.clear();
                  grow_canvas(d);
                  return board_result(target, rect);
                });
}

Result<json::Value> clear_guides(Session& s, const json::Value&, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  const std::optional<LayerId> board = active_artboard(s);
  if (!board) return std::unexpected(EngineError::failed("no artboard selected"));
  // active_artboard answers just ids of layers that are boards, so neither pointer can be null
  // here.
  const Rect rect = board_of(*doc->layer(*board))->rect;
  // Both comparisons are strict, so guides on the board's edges stay: for a board from 0 to 390, a
  // guide at 389.5 goes and one at 390 remains.
  const auto inside_x = [&](float x) { return x > float(rect.x0) && x < float(rect.x1); };
  const auto inside_y = [&](float y) { return y > float(rect.y0) && y < float(rect.y1); };
  // Counting first gives the answer before anything changes. The same two tests count and erase,
  // so the reported number matches what is removed.
  const std::size_t count =
      static_cast<std::size_t>(std::ranges::count_if(doc->guides.vertical, inside_x) +
                               std::ranges::count_if(doc->guides.horizontal, inside_y));
  const json::Value result(json::Object{{"cleared", std::uint64_t(count)}});
  // With nothing to remove the command succeeds without making an edit.
  if (count == 0) return result;
  return s.edit(r, "Clear Selected Artboard Guides",
                [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
                  std::erase_if(d.guides.vertical, inside_x);
                  std::erase_if(d.guides.horizontal, inside_y);
                  return result;
                });
}

Result<json::Value> artboards_to_files(Session& s, const ToFilesArgs& a, const RunCtx& r) {
  std::optional<std::string> dir = nonempty_text(a.dir);
  if (!dir) dir = nonempty_text(a.output);
  if (!dir) return std::unexpected(bad(r.id, "missing \"output\""));
  // A missing format, or one that is not a text, means "png".
  std::string ext = a.format != nullptr && a.format->is_string()
                        ? std::string(a.format->as_string())
                        : std::string("png");
  // Leading dots are dropped, so ".PNG" ends as "png". For a text of dots alone find_first_not_of
  // gives npos, which min cuts to the length, leaving an empty text.
  ext.erase(0, std::min(ext.find_first_not_of('.'), ext.size()));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  // The document stays alive while the boards are cut from it, whatever the saves do.
  const std::shared_ptr<const Document> hold = s.active_doc()->doc;
  // An empty prefix is kept as given and not replaced by the document name, because it asks for
  // file names without a prefix. This is why nonempty_text is not used here.
  const std::string prefix = a.prefix != nullptr && a.prefix->is_string()
                                 ? std::string(a.prefix->as_string())
                                 : file_cmds::stem(doc->name);
  json::Array files;
  for (const ArtboardEntry& board : chosen_artboards(*hold, a.artboards)) {
    std::optional<Document> page = artboard_document(*hold, board.id);
    // A board that gives no page is skipped; the command fails for lack of boards just when none
    // was saved.
    if (!page) continue;
    // Prefix "shop", board "Home" and format "png" make "shop_Home.png"; an empty prefix makes
    // "Home.png". The parts are sanitized one by one, before the underscore and the dot are added.
    const std::string name =
        (prefix.empty() ? file_cmds::sanitize(board.name)
                        : file_cmds::sanitize(prefix) + "_" + file_cmds::sanitize(board.name)) +
        "." + ext;
    const std::string path = file_cmds::join(*dir, name);
    // The first failed save ends the command with its error, and the boards after it are not
    // tried.
    CORVANTHEL_TRY(file_cmds::save_doc(*page, path, a.save));
    files.emplace_back(path);
  }
  if (files.empty()) return std::unexpected(bad(r.id, "no matching artboards"));
  return json::Value(json::Object{{"files", json::Value(std::move(files))}});
}

Result<json::Value> artboards_to_pdf(Session& s, const ToPdfArgs& a, const RunCtx& r) {
  const std::optional<std::string> path = nonempty_text(a.path);
  if (!path) return std::unexpected(bad(r.id, "missing \"path\""));
  // Called for its refusal alone; it ensures that active_doc() on the next line is not null.
  CORVANTHEL_TRY(active_document(s));
  const std::shared_ptr<const Document> hold = s.active_doc()->doc;
  // The pages are collected before the export because one call writes them all into one file, in
  // the order of chosen_artboards.
  std::vector<Document> pages;
  for (const ArtboardEntry& board : chosen_artboards(*hold, a.artboards))
    if (std::optional<Document> page = artboard_document(*hold, board.id))
      pages.push_back(std::move(*page));
  if (pages.empty()) return std::unexpected(bad(r.id, "no matching artboards"));
  auto exported = corvanthel_io::pdf::export_pages(pages, hold->name);
  // The path is put in front of the exporter's message, so the user can tell which file was meant.
  if (!exported)
    return std::unexpected(EngineError::failed(
        fmt::format("{}: {}", *path, corvanthel_io::to_string(exported.error()))));
  // The bytes are complete before the file is opened for writing, so a failed export does not
  // touch the target path.
  CORVANTHEL_TRY(file_cmds::write_file(*path, exported->bytes));
  json::Array warnings;
  for (std::string& w : exported->notices) warnings.emplace_back(std::move(w));
  return json::Value(json::Object{{"path", *path},
                                  {"pages", std::uint64_t(pages.size())},
                                  {"warnings", json::Value(std::move(warnings))}});
}

// Like the other availability functions, answers the reason why a command is disabled, or none
// when it can run.
std::optional<std::string> doc_open(const Session& session) {
  if (session.active_doc() == nullptr) return "no document open";
  return std::nullopt;
}

}  // namespace

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

// A "rect" array wins, and x, y, width and height are then not looked at. Otherwise each of the
// four falls back by itself to the matching part of `fallback`, so a call may set the width alone.
Result<Rect> rect_param(const RectArgs& args, const Rect& fallback, std::string_view id) {
  if (args.rect != nullptr && args.rect->is_array()) {
    std::vector<std::int32_t> values;
    for (const json::Value& item : args.rect->as_array()) {
      // Items that are not finite numbers are skipped, not refused: [10, null, 20, 300, 200] reads
      // as 10, 20, 300, 200.
      if (!item.is_number()) continue;
      const double v = commands::number_of(item);
      if (!std::isfinite(v)) continue;
      values.push_back(round_i32(v));
      // A fifth number already settles the refusal below, so a long array is not read to its end.
      if (values.size() > 4) break;
    }
    if (values.size() != 4 || values[2] <= 0 || values[3] <= 0)
      return std::unexpected(
          bad(id, "\"rect\" must be [x, y, width, height] with a positive size"));
    return corner_and_size(values[0], values[1], values[2], values[3]);
  }
  // The refusals that fill_kept_i32 stored are reported here, x before y and both before any
  // complaint about the size.
  if (!args.x) return std::unexpected(bad(id, args.x.error()));
  if (!args.y) return std::unexpected(bad(id, args.y.error()));
  const std::int32_t x = args.x->value_or(fallback.x0);
  const std::int32_t y = args.y->value_or(fallback.y0);
  // Rounding comes before the test for a positive size: 0.4 becomes 0 and is refused, while 0.5
  // becomes 1 and passes.
  const double w = args.width ? std::round(*args.width) : double(fallback.width());
  const double h = args.height ? std::round(*args.height) : double(fallback.height());
  if (w <= 0 || h <= 0) return std::unexpected(bad(id, "the artboard size must be positive"));
  // 2 to the power of 31, the first value beyond a signed 32-bit integer. Testing against it as a
  // double keeps the casts below within range.
  constexpr double kLimit = 2147483648.0;
  if (w >= kLimit || h >= kLimit)
    return std::unexpected(bad(id, "the artboard size is too large for a 32-bit canvas"));
  return corner_and_size(x, y, std::int64_t(w), std::int64_t(h));
}

// An unknown name gives none, which callers turn into their own refusal. "web 1920" finds 1920 x
// 1080.
std::optional<std::pair<std::uint32_t, std::uint32_t>> preset_size(std::string_view name) {
  for (const SizePreset& p : kSizePresets)
    if (ascii_equal_nocase(p.name, name)) return std::pair{p.width, p.height};
  return std::nullopt;
}

Result<std::optional<ArtboardBackground>> background_param(const BackgroundArgs& args,
                                                           std::string_view id) {
  std::optional<ArtboardBackground> candidate;
  // A colour makes a custom background in RGB, with its fourth number as the alpha. It is a
  // candidate until the background word has been read.
  if (args.color) {
    const auto& c = *args.color;
    candidate = ArtboardBackground{ArtboardBackground::Custom{
        corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {c[0], c[1], c[2], 0}, c[3]}}};
  }
  // A colour without a background word is enough to get a custom background. With neither, the
  // answer is none, which new boards read as the default and set_props reads as "leave unchanged".
  if (args.background == nullptr || !args.background->is_string()) return candidate;
  const std::string_view word = args.background->as_string();
  // A named background beats a colour given beside it: "black" with a red colour is black.
  if (word == "white") return ArtboardBackground{ArtboardBackground::White{}};
  if (word == "black") return ArtboardBackground{ArtboardBackground::Black{}};
  if (word == "transparent") return ArtboardBackground{ArtboardBackground::Transparent{}};
  // "custom" without a colour falls back to white. "other" is accepted as a second word for it,
  // though the refusal below does not list it.
  if (word == "custom" || word == "other")
    return candidate.value_or(ArtboardBackground{ArtboardBackground::White{}});
  return std::unexpected(
      bad(id, fmt::format("unknown background `{}` (white|black|transparent|custom)", word)));
}

std::string next_artboard_name(const Document& document) {
  // Gathers the names of artboards alone, so an ordinary layer called "Artboard 1" does not block
  // that name.
  std::set<std::string> names;
  for (const ArtboardEntry& a : document.artboards()) names.insert(a.name);
  // Takes the lowest free number: with "Artboard 1" and "Artboard 3" present the answer is
  // "Artboard 2". The loop ends because the set of taken names is finite.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = fmt::format("Artboard {}", n);
    if (!names.contains(name)) return name;
  }
}

std::optional<Document> artboard_document(const Document& document, LayerId board) {
  const auto path = document.path_of(board);
  // Gives none for an unknown id and for a nested layer, and below for a top-level layer that is
  // not a board.
  if (!path || path->size() != 1) return std::nullopt;
  const Layer& layer = document.layers[path->front()];
  const Artboard* settings = board_of(layer);
  if (settings == nullptr) return std::nullopt;
  const Rect r = settings->rect;
  // Starting from a full copy carries over the document settings that are not replaced below.
  // `document` itself stays untouched.
  Document page = document;
  page.name = layer.name;
  page.size.width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(r.width(), 0, UINT32_MAX));
  page.size.height =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(r.height(), 0, UINT32_MAX));
  Layer moved = layer;
  // The shift that brings the board's corner to 0, 0: a board at 1180, 50 moves by -1180, -50.
  // Negating in 64 bits matters for the lowest 32-bit value, whose negative does not fit into 32
  // bits.
  const std::int32_t dx = saturate_i32(-std::int64_t(r.x0));
  const std::int32_t dy = saturate_i32(-std::int64_t(r.y0));
  if (dx != 0 || dy != 0) {
    commands::translate_layer(document, moved, dx, dy);
    // A failed vector move gives up the whole page, since the pixels have been moved already and
    // the two would no longer match.
    if (!vector_cmds::translate_vectors(document, moved, double(dx), double(dy)))
      return std::nullopt;
  }
  // The list is replaced by the one moved board, so the page shows nothing that lay outside it in
  // the layer tree.
  page.layers = corvanthel_doc::LayerList{};
  page.layers.push_back(std::move(moved));
  const auto keep = [](const std::vector<float>& guides, std::int32_t origin, std::int64_t extent) {
    std::vector<float> out;
    for (float g : guides) {
      // Guides are kept when strictly inside the board and are renumbered from its corner. For a
      // board at 1180 with width 390, a guide at 1200 becomes 20, while those at 1180 and 1570 lie
      // on the edges and are dropped.
      const double at = double(g) - double(origin);
      if (at > 0 && at < double(extent)) out.push_back(static_cast<float>(at));
    }
    return out;
  };
  page.guides.vertical = keep(document.guides.vertical, r.x0, r.width());
  page.guides.horizontal = keep(document.guides.horizontal, r.y0, r.height());
  // What is cleared from here on was made for the whole document, with its old size and full set
  // of layers, and would not fit a page of another size with one board.
  page.channels.clear();
  page.selection.reset();
  page.quick_mask.reset();
  page.layer_comps.clear();
  page.last_applied_comp.reset();
  page.last_document_state.reset();
  return page;
}

std::vector<ArtboardEntry> chosen_artboards(const Document& document,
                                            const std::optional<std::vector<std::uint64_t>>& ids) {
  std::vector<ArtboardEntry> boards = document.artboards();
  // Files and pages come out in the reverse of the document's own board order.
  std::ranges::reverse(boards);
  if (ids)
    std::erase_if(boards, [&](const ArtboardEntry& b) {
      return std::ranges::find(*ids, b.id.value) == ids->end();
    });
  return boards;
}

std::optional<std::string> has_plain_group(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document open";
  if (!d->active_layer()) return "no active layer";
  const auto path = d->doc->path_of(*d->active_layer());
  if (!path) return "no active layer";
  // The path comes from path_of on the same document, so the layer it leads to exists.
  const Layer& layer = *d->doc->layer_at(*path);
  const auto* group = layer.content.as_group();
  // A nested plain group gets its own message, since the user has picked the right kind of layer
  // in the wrong place. A group that is a board already falls through to the general one.
  if (group != nullptr && !group->artboard) {
    if (path->size() == 1) return std::nullopt;
    return "artboards must be top-level: select a group that is not nested";
  }
  return "select a layer group";
}

std::optional<std::string> has_free_layers(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document open";
  if (d->selected_layers().empty()) return "select one or more layers";
  // One layer inside a board is enough to disable the command. artboard_from_layers repeats the
  // test on the document it edits.
  for (LayerId id : d->selected_layers())
    if (inside_artboard(*d->doc, id)) return "the selection is already in an artboard";
  return std::nullopt;
}

std::optional<std::string> has_active_artboard(const Session& session) {
  if (!active_artboard(session)) return "select an artboard (or a layer inside one)";
  return std::nullopt;
}

std::optional<std::string> export_artboards(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document open";
  if (d->doc->artboards().empty()) return "the document has no artboards";
  return std::nullopt;
}

// Ties each command to its availability function, its declarations and its run function. A field
// list passed to typed_run has to be built for the argument struct of the function beside it;
// clear_guides takes no parameters and is listed directly.
std::vector<CommandSpec> specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  static constexpr std::string_view kNewMenu[] = {"Layer", "New"};
  static constexpr std::string_view kViewMenu[] = {"View"};
  static constexpr std::string_view kExportMenu[] = {"File", "Export"};
  constexpr std::span<const std::string_view> none{};
  return {
      {"layer.new.artboard", "Artboard\u2026", kNewMenu, kDeclared, doc_open,
       typed_run<kNewFields, new_artboard>, no, true, kNewDecls, "\u2192 {layer, rect}"},
      {"layer.new.artboardFromGroup", "Artboard from Group\u2026", kNewMenu, kDeclared,
       has_plain_group, typed_run<kFromGroupFields, artboard_from_group>, no, true, kFromGroupDecls,
       "\u2192 {layer, rect}"},
      {"layer.new.artboardFromLayers", "Artboard from Layers\u2026", kNewMenu, kDeclared,
       has_free_layers, typed_run<kFromLayersFields, artboard_from_layers>, no, true,
       kFromLayersDecls, "(the selected layers) \u2192 {layer, rect}"},
      {"layer.artboard.set", "Edit Artboard", none, kDeclared, has_active_artboard,
       typed_run<kSetFields, set_props>, no, true, kSetDecls, "\u2192 {layer, rect}"},
      {"view.clearSelectedArtboardGuides", "Clear Selected Artboard Guides", kViewMenu,
       "{} (guides inside the active artboard)", has_active_artboard, clear_guides, no, true},
      {"file.export.artboardsToFiles", "Artboards to Files\u2026", kExportMenu, kDeclared,
       export_artboards, typed_run<kToFilesFields, artboards_to_files>, no, true, kToFilesDecls,
       "\u2192 {files}"},
      {"file.export.artboardsToPdf", "Artboards to PDF\u2026", kExportMenu, kDeclared,
       export_artboards, typed_run<kToPdfFields, artboards_to_pdf>, no, true, kToPdfDecls,
       "\u2192 {path, pages, warnings} (one page per board: vectors, text and images)"},
  };
}

}  // namespace corvanthel_engine::artboard_cmds
