// The path-editing commands: their parameter readers and the one frame they share, which finds
// the target path in a copy of the document, applies the edit and commits it as one step.
#include "vector/path_edit_cmds.hpp"

#include <cmath>
#include <functional>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/edit.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::path_edit_cmds {
namespace {

namespace vec = corvanthel_doc::vector;
namespace edit = corvanthel_vector::edit;
using corvanthel_geom::Point;
using vector_cmds::bad;

// The bound is inclusive. The messages in `point` and `offset` write the number out as text, so a
// change here must be made there too.
constexpr double kLimit = 1000000.0;

// Passed for every row in `append_specs`; the real parameters travel in each spec's `decls` entry
// instead.
constexpr std::span<const std::string_view> kNone{};

// The parameters of the seven commands, each list led by the two that name the target path.
constexpr params::Decl kName =
    params::typed("name", R"(str|"work"|"layer")").otherwise(R"("work")");
// Optional because `edit_path` reads it only when `name` is "layer"; with any other name it is
// ignored.
constexpr params::Decl kLayer =
    params::typed("layer", "id")
        .opt()
        .noted(R"((with "layer": a shape layer's path or a vector mask))");
constexpr params::Decl kSubpath = params::typed("subpath", "i");
constexpr params::Decl kKnot = params::typed("knot", "j");
// Only the note differs from `kKnot`: `knot_ref` reads both through `kKnot.key`, so the two must
// keep the same key.
constexpr params::Decl kLeavingKnot = kKnot.noted("(the segment leaving it)");
constexpr params::Decl kMove = params::typed("move", "[dx,dy]");
// The fallback 0.5 is exact as a float, so it widens to the double used by `bend_segment` and
// `add_anchor` without a rounding error.
constexpr params::Decl kT = params::number("t", 0, 1, 0.5f);
constexpr std::string_view kHandles[] = {"in", "out"};
// The pen's actions and the history name of each.
constexpr std::string_view kActions[] = {"add", "close", "new", "insert", "delete", "move"};
// Paired with `kActions` by position: `pen` uses the index of the chosen action to fetch its
// label. The assertion below compares only the lengths, so a reordering of one list must be
// repeated by hand in the other. For example, "delete" is index 4 and gives "Delete Anchor Point".
constexpr std::string_view kActionLabels[] = {"Add Anchor Point",    "Close Path",
                                              "New Work Path",       "Add Anchor Point",
                                              "Delete Anchor Point", "Drag Anchor Points"};
static_assert(std::size(kActions) == std::size(kActionLabels));

// `move_anchors` takes the list parameter as element 2, so a new entry placed before it would
// shift that lookup.
constexpr params::Decl kMoveAnchors[] = {
    kName, kLayer, params::typed("anchors", "[[subpath,knot],…]"),
    kMove.noted("(anchors move with their handles; Direct Selection drag)")};
// `move_handle` unpacks this array by a structured binding, so the number of entries and their
// order must match the names listed there.
constexpr params::Decl kMoveHandle[] = {
    kName,
    kLayer,
    kSubpath,
    kKnot,
    params::choice("handle", kHandles),
    params::typed("to", "[x,y]"),
    params::flag("independent", false)
        .noted("(a smooth point turns its other handle to stay collinear; independent = \u2325 / "
               "Convert Point, "
               "makes a corner)")};
constexpr params::Decl kBendSegment[] = {
    kName,
    kLayer,
    kSubpath,
    kLeavingKnot,
    kT.noted("(where it was grabbed)"),
    kMove.noted(
        "(a straight segment moves with its anchors; a curve reshapes through the dragged point)")};
constexpr params::Decl kAddAnchor[] = {kName, kLayer, kSubpath, kLeavingKnot,
                                       kT.noted("(where on it; the curve keeps its shape)")};
constexpr params::Decl kDeleteAnchor[] = {
    kName, kLayer, kSubpath, kKnot.noted("(its segments join; an emptied subpath goes)")};
// `pen` unpacks these four entries by position; adding or moving one means changing its binding as
// well.
constexpr params::Decl kPen[] = {
    kName, kLayer, params::typed("path", "{\u2026}").noted("(the whole path after the edit)"),
    params::choice("action", kActions, "add")
        .noted("(the history name: Add Anchor Point, Close Path, New Work Path, Delete Anchor "
               "Point, Drag Anchor "
               "Points). Makes the work path when there is none")};
// `convert_point` reads `out` as element 4 of this array.
constexpr params::Decl kConvertPoint[] = {
    kName, kLayer, kSubpath, kKnot,
    params::typed("out", "[x,y]")
        .opt()
        .noted("(none: corner with retracted handles; given: smooth with this out handle and its "
               "mirror)")};
// Describes the object that `answer` builds, which is what each of the commands returns on
// success.
constexpr std::string_view kResult = "\u2192 {name,path}";

// The edit applied to the target path; `shape` is set when the path is a shape layer's outline.
using PathEdit = std::function<edit::EditResult(vec::Path& path, bool shape)>;

// Accepts -1000000 and 1000000 themselves, and refuses 1000000.5, NaN and both infinities.
bool in_limit(double v) { return std::isfinite(v) && std::abs(v) <= kLimit; }

// A JSON integer of 0 or more.
std::optional<std::uint64_t> non_negative(const json::Value& v) {
  if (v.kind() == json::Kind::UInt) return v.as_uint();
  // The sign is tested before the cast, since -1 would otherwise turn into 18446744073709551615.
  if (v.kind() == json::Kind::Int && v.as_int() >= 0) return std::uint64_t(v.as_int());
  return std::nullopt;
}

// An absent key, a negative number and a value of the wrong kind all end in the same error. Only
// kind and sign can be judged here: whether the path has such a subpath or knot is not known until
// `edit_path` has found it.
Result<std::uint64_t> index(std::string_view command, const json::Value& params,
                            std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v != nullptr)
    if (const auto n = non_negative(*v)) return *n;
  return std::unexpected(bad(command, "missing `" + std::string(key) + "` index"));
}

// Reads `subpath` first, so when both are missing the error names `subpath`.
Result<edit::AnchorRef> knot_ref(std::string_view command, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t subpath, index(command, params, kSubpath.key));
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t knot, index(command, params, kKnot.key));
  return edit::AnchorRef{subpath, knot};
}

// An optional point: absent gives none; present, it must be a finite point within the limit.
Result<std::optional<Point>> point(std::string_view command, const json::Value& params,
                                   std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v == nullptr) return std::optional<Point>();
  const auto p = vector_cmds::pt(*v);
  // A value that is present but malformed is an error and not "none". Without that distinction
  // `convert_point` would take a mistyped `out` as a request for a corner.
  if (!p || !in_limit(p->x) || !in_limit(p->y))
    return std::unexpected(bad(command, "`" + std::string(key) +
                                            "` must be [x, y] with finite numbers of magnitude "
                                            "at most 1000000"));
  return std::optional<Point>(*p);
}

// Unlike `point`, this has no "absent" result: a missing `move` gives the same error as a
// malformed one.
Result<std::array<double, 2>> offset(std::string_view command, const json::Value& params) {
  const auto d = params::read_pair(params, kMove);
  if (!d || !in_limit((*d)[0]) || !in_limit((*d)[1]))
    return std::unexpected(
        bad(command, "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"));
  return *d;
}

// A missing or non-string `name` counts as "work". `pen` repeats this rule in `names_work`, so the
// two must change together.
std::string target_name(const json::Value& params) {
  const json::Value* n = params::value_of(params, kName);
  return n != nullptr && n->is_string() ? n->as_string() : std::string("work");
}

json::Value answer(const std::string& name, const vec::Path& path) {
  return json::Object{{"name", name}, {"path", vector_cmds::path_json(path)}};
}

// The frame of every path edit: the shape branch for "layer" naming a shape layer, else the path
// that `path_mut` finds; the edit's fault is an invalid-parameters error of `command`.
Result<json::Value> edit_path(Session& session, const RunCtx& run, std::string_view command,
                              std::string_view label, const json::Value& params,
                              const PathEdit& change) {
  // The callbacks below capture this and the other locals by reference, so they rely on
  // `session.edit` having finished with them by the time it returns.
  const std::string name = target_name(params);
  bool layer_target = false;
  LayerId layer{};
  if (name == "layer") {
    CORVANTHEL_TRY_ASSIGN(layer, brush_cmds::layer_id(session, params));
    layer_target = true;
    const DocState* d = session.active_doc();
    // This look at the active document only decides which branch to take. With no document open,
    // control falls through to the `no_document` error below.
    if (d != nullptr && vector_cmds::shape_layer(*d->doc, layer)) {
      return session.edit(run, label,
                          [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                            // The layer is looked up again in the `Document` handed to the
                            // callback, because that is the one being changed; the result of the
                            // test above belongs to the session's current document.
                            CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape,
                                                  vector_cmds::shape_layer_mut(doc, layer));
                            // A refused change returns before `live` and `psd_raw` are cleared and
                            // before anything is rendered.
                            if (auto done = change(shape->path, true); !done)
                              return std::unexpected(bad(command, to_string(done.error())));
                            // Both fields are emptied after a successful change, so neither keeps
                            // what it held for the previous outline. Rendering follows once the
                            // layer is in its final state, and a rendering error fails the whole
                            // command.
                            shape->live.reset();
                            shape->psd_raw = {};
                            CORVANTHEL_TRY(vector_cmds::render(doc, *shape));
                            return answer(name, shape->path);
                          });
    }
  }
  // Reached for every name other than "layer", and for "layer" when the id is not a shape layer or
  // no document is open.
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // `layer` is still its value-initialised default unless `layer_target` is set, so the two
        // are passed together. Nothing is rendered on this branch.
        CORVANTHEL_TRY_ASSIGN(vec::Path * path,
                              vector_cmds::path_mut(doc, name, layer_target, layer));
        if (auto done = change(*path, false); !done)
          return std::unexpected(bad(command, to_string(done.error())));
        return answer(name, *path);
      });
}

}  // namespace

// Reads the whole list before starting the edit, so one bad entry refuses the command with no
// anchor moved. With `anchors` [[0,2],[1,0]] and `move` [5,-3], both anchors are handed to a
// single `edit::move_anchors` call with the offset 5, -3. An empty list is an error.
Result<json::Value> move_anchors(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.moveAnchors";
  const json::Value* list = params::value_of(params, kMoveAnchors[2]);
  if (list == nullptr || !list->is_array() || list->as_array().empty())
    return std::unexpected(bad(kId, "`anchors` must list [subpath, knot] pairs"));
  std::vector<edit::AnchorRef> refs;
  refs.reserve(list->as_array().size());
  for (const json::Value& entry : list->as_array()) {
    // Elements after the second are ignored: [0,3,9] reads as subpath 0, knot 3. A shorter entry
    // leaves `pair` null, which empties both numbers and leads to the error below.
    const auto* pair =
        entry.is_array() && entry.as_array().size() >= 2 ? &entry.as_array() : nullptr;
    const auto subpath = pair != nullptr ? non_negative((*pair)[0]) : std::nullopt;
    const auto knot = pair != nullptr ? non_negative((*pair)[1]) : std::nullopt;
    if (!subpath || !knot) return std::unexpected(bad(kId, "each anchor is [subpath, knot]"));
    refs.push_back({*subpath, *knot});
  }
  CORVANTHEL_TRY_ASSIGN(const auto d, offset(kId, params));
  return edit_path(session, run, kId, "Drag Anchor Points", params,
                   [&](vec::Path& p, bool) { return edit::move_anchors(p, refs, d[0], d[1]); });
}

Result<json::Value> move_handle(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.moveHandle";
  CORVANTHEL_TRY_ASSIGN(const edit::AnchorRef ref, knot_ref(kId, params));
  const auto& [name_d, layer_d, subpath_d, knot_d, handle_d, to_d, independent_d] = kMoveHandle;
  const json::Value* h = params::value_of(params, handle_d);
  // Absence is tested first because `handle` is required and has no default to fall back on.
  const auto chosen = h != nullptr ? params::read_choice(params, handle_d) : std::nullopt;
  if (!chosen || !h->is_string())
    return std::unexpected(bad(kId, R"(`handle` must be "in" or "out")"));
  // The index follows the order of `kHandles`, where "in" is 0; swapping the two names there would
  // swap the sides here.
  const auto side = *chosen == 0 ? edit::HandleSide::In : edit::HandleSide::Out;
  CORVANTHEL_TRY_ASSIGN(const auto to, point(kId, params, to_d.key));
  // `point` reports an absent key as "none" without an error, so the requirement has to be
  // enforced here.
  if (!to) return std::unexpected(bad(kId, "missing `to`"));
  const bool independent = params::read_flag(params, independent_d);
  return edit_path(session, run, kId, "Drag Direction Point", params, [&](vec::Path& p, bool) {
    return edit::move_handle(p, ref, side, independent, to->x, to->y);
  });
}

Result<json::Value> bend_segment(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.bendSegment";
  CORVANTHEL_TRY_ASSIGN(const edit::AnchorRef ref, knot_ref(kId, params));
  double t = kT.fallback;
  if (const json::Value* v = params::value_of(params, kT)) {
    // A value that is not a number becomes NaN, which lets the one range test below refuse it as
    // well.
    const double given = v->is_number() ? commands::number_of(*v) : std::nan("");
    // Written as a negated "inside" test on purpose: every comparison with NaN is false, so `given
    // < 0 || given > 1` would let NaN through. The ends 0 and 1 are accepted, 1.2 is not.
    if (!(given >= 0 && given <= 1))
      return std::unexpected(bad(kId, "`t` must be between 0 and 1"));
    t = given;
  }
  CORVANTHEL_TRY_ASSIGN(const auto d, offset(kId, params));
  return edit_path(session, run, kId, "Drag Segment", params,
                   [&](vec::Path& p, bool) { return edit::bend_segment(p, ref, d[0], d[1], t); });
}

Result<json::Value> add_anchor(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.addAnchor";
  CORVANTHEL_TRY_ASSIGN(const edit::AnchorRef ref, knot_ref(kId, params));
  const double t = params::given_number(params, kT).value_or(kT.fallback);
  return edit_path(session, run, kId, "Add Anchor Point", params,
                   [&](vec::Path& p, bool) -> edit::EditResult {
                     // An error from the insertion is passed on to `edit_path`; otherwise the
                     // empty result below tells it that the edit succeeded.
                     CORVANTHEL_TRY(edit::insert_anchor(p, ref, t));
                     return {};
                   });
}

Result<json::Value> delete_anchor(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.deleteAnchor";
  CORVANTHEL_TRY_ASSIGN(const edit::AnchorRef ref, knot_ref(kId, params));
  return edit_path(session, run, kId, "Delete Anchor Point", params,
                   [&](vec::Path& p, bool) { return edit::delete_anchor(p, ref); });
}

// Replaces the target path with the given one as a whole. The `action` does not change how the
// path is applied; it only selects the history name.
Result<json::Value> pen(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.pen";
  const auto& [name_d, layer_d, path_d, action_d] = kPen;
  const json::Value* given = params::value_of(params, path_d);
  if (given == nullptr) return std::unexpected(bad(kId, "missing `path`"));
  auto read = vector_cmds::parse_path(*given);
  if (!read) return std::unexpected(bad(kId, to_string(read.error())));
  // Const, and captured by reference in both callbacks, so each one copies it into the document
  // instead of moving from it.
  const vec::Path path = std::move(*read);

  const auto chosen = params::read_choice(params, action_d);
  if (!chosen)
    return std::unexpected(bad(kId, "unknown action `" +
                                        params::value_of(params, action_d)->as_string() +
                                        "` (add|close|new|insert|delete|move)"));
  const std::string_view action = kActions[*chosen], label = kActionLabels[*chosen];

  // The first point of a new path makes the work path.
  const json::Value* n = params::value_of(params, name_d);
  // Gives the same answer as `target_name(params) == "work"`.
  const bool names_work = n == nullptr || !n->is_string() || n->as_string() == "work";
  // Only a missing work path is handled here, because `edit_path` works on a path that is already
  // there. An existing work path, another target or no open document all go on to `edit_path`,
  // which also reports the missing document.
  if (const DocState* d = session.active_doc(); d != nullptr && names_work && !d->doc->work_path) {
    // With no work path yet, "add" is recorded as "New Work Path", while "insert" keeps "Add
    // Anchor Point" and "close" keeps "Close Path".
    const std::string_view first =
        action == "add" || action == "new" ? std::string_view("New Work Path") : label;
    return session.edit(run, first,
                        [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                          doc.work_path = path;
                          return answer("work", path);
                        });
  }
  return edit_path(session, run, kId, label, params,
                   [&](vec::Path& p, bool shape) -> edit::EditResult {
                     // For a shape layer only the subpaths are taken over, so the other members of
                     // its path keep their values; any other target is overwritten entirely.
                     if (shape)
                       p.subpaths = path.subpaths;
                     else
                       p = path;
                     return {};
                   });
}

Result<json::Value> convert_point(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.convertPoint";
  CORVANTHEL_TRY_ASSIGN(const edit::AnchorRef ref, knot_ref(kId, params));
  // An absent `out` stays empty and is passed on as such, which asks for a corner; a given point
  // asks for a smooth knot.
  CORVANTHEL_TRY_ASSIGN(const auto out, point(kId, params, kConvertPoint[4].key));
  return edit_path(session, run, kId, "Convert Point", params,
                   [&](vec::Path& p, bool) { return edit::convert_point(p, ref, out); });
}

void append_specs(std::vector<CommandSpec>& specs) {
  // Each id must equal the `kId` inside its function, since errors are reported under that one.
  // The labels are also repeated in the functions, except for `pen`, which picks its history name
  // per action.
  const struct {
    std::string_view id, label;
    std::span<const params::Decl> decls;
    RunFn run;
  } rows[] = {
      {"path.moveAnchors", "Drag Anchor Points", kMoveAnchors, move_anchors},
      {"path.moveHandle", "Drag Direction Point", kMoveHandle, move_handle},
      {"path.bendSegment", "Drag Segment", kBendSegment, bend_segment},
      {"path.addAnchor", "Add Anchor Point", kAddAnchor, add_anchor},
      {"path.deleteAnchor", "Delete Anchor Point", kDeleteAnchor, delete_anchor},
      {"path.pen", "Pen", kPen, pen},
      {"path.convertPoint", "Convert Point", kConvertPoint, convert_point},
  };
  // The table is local, but its spans refer to the namespace-level arrays and its string views to
  // literals, so the specs stay valid after this function returns.
  for (const auto& row : rows)
    specs.push_back({row.id, row.label, kNone, kDeclared, color_cmds::has_doc, row.run,
                     std::nullopt, true, row.decls, kResult});
}

}  // namespace corvanthel_engine::path_edit_cmds
