// The path-editing commands: their parameter readers and the one frame they share, which finds
// the target path in a copy of the document, applies the edit and commits it as one step.
#include "vector/path_edit_cmds.hpp"

#include <cmath>
#include <functional>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/edit.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::path_edit_cmds {
namespace {

namespace vec = corvanthel_doc::vector;
namespace edit = corvanthel_vector::edit;
using corvanthel_geom::Point;
using vector_cmds::bad;

constexpr double kLimit = 1000000.0;

// The edit applied to the target path; `shape` is set when the path is a shape layer's outline.
using PathEdit = std::function<edit::EditResult(vec::Path& path, bool shape)>;

bool in_limit(double v) { return std::isfinite(v) && std::abs(v) <= kLimit; }

// A JSON integer of 0 or more.
std::optional<std::uint64_t> non_negative(const json::Value& v) {
  if (v.kind() == json::Kind::UInt) return v.as_uint();
  if (v.kind() == json::Kind::Int && v.as_int() >= 0) return std::uint64_t(v.as_int());
  return std::nullopt;
}

Result<std::uint64_t> index(std::string_view command, const json::Value& params,
                            std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v != nullptr)
    if (const auto n = non_negative(*v)) return *n;
  return std::unexpected(bad(command, "missing `" + std::string(key) + "` index"));
}

Result<edit::AnchorRef> knot_ref(std::string_view command, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t subpath, index(command, params, "subpath"));
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t knot, index(command, params, "knot"));
  return edit::AnchorRef{subpath, knot};
}

// An optional point: absent gives none; present, it must be a finite point within the limit.
Result<std::optional<Point>> point(std::string_view command, const json::Value& params,
                                   std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v == nullptr) return std::optional<Point>();
  const auto p = vector_cmds::pt(*v);
  if (!p || !in_limit(p->x) || !in_limit(p->y))
    return std::unexpected(bad(command, "`" + std::string(key) +
                                            "` must be [x, y] with finite numbers of magnitude "
                                            "at most 1000000"));
  return std::optional<Point>(*p);
}

Result<std::array<double, 2>> offset(std::string_view command, const json::Value& params) {
  const auto d = vector_cmds::nums(params, "move");
  if (!d || !in_limit((*d)[0]) || !in_limit((*d)[1]))
    return std::unexpected(
        bad(command, "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"));
  return *d;
}

std::string target_name(const json::Value& params) {
  const json::Value* n = params.is_object() ? params.find("name") : nullptr;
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
  const std::string name = target_name(params);
  bool layer_target = false;
  LayerId layer{};
  if (name == "layer") {
    CORVANTHEL_TRY_ASSIGN(layer, brush_cmds::layer_id(session, params));
    layer_target = true;
    const DocState* d = session.active_doc();
    if (d != nullptr && vector_cmds::shape_layer(*d->doc, layer)) {
      return session.edit(run, label,
                          [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                            CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape,
                                                  vector_cmds::shape_layer_mut(doc, layer));
                            if (auto done = change(shape->path, true); !done)
                              return std::unexpected(bad(command, std::move(done.error())));
                            shape->live.reset();
                            shape->psd_raw = {};
                            CORVANTHEL_TRY(vector_cmds::render(doc, *shape));
                            return answer(name, shape->path);
                          });
    }
  }
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        CORVANTHEL_TRY_ASSIGN(vec::Path * path,
                              vector_cmds::path_mut(doc, name, layer_target, layer));
        if (auto done = change(*path, false); !done)
          return std::unexpected(bad(command, std::move(done.error())));
        return answer(name, *path);
      });
}

}  // namespace

Result<json::Value> move_anchors(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.moveAnchors";
  const json::Value* list = params.is_object() ? params.find("anchors") : nullptr;
  if (list == nullptr || !list->is_array() || list->as_array().empty())
    return std::unexpected(bad(kId, "`anchors` must list [subpath, knot] pairs"));
  std::vector<edit::AnchorRef> refs;
  refs.reserve(list->as_array().size());
  for (const json::Value& entry : list->as_array()) {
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
  const json::Value* h = params.is_object() ? params.find("handle") : nullptr;
  if (h == nullptr || !h->is_string() || (h->as_string() != "in" && h->as_string() != "out"))
    return std::unexpected(bad(kId, R"(`handle` must be "in" or "out")"));
  const auto side = h->as_string() == "in" ? edit::HandleSide::In : edit::HandleSide::Out;
  CORVANTHEL_TRY_ASSIGN(const auto to, point(kId, params, "to"));
  if (!to) return std::unexpected(bad(kId, "missing `to`"));
  const json::Value* i = params.find("independent");
  const bool independent = i != nullptr && i->is_bool() && i->as_bool();
  return edit_path(session, run, kId, "Drag Direction Point", params, [&](vec::Path& p, bool) {
    return edit::move_handle(p, ref, side, independent, to->x, to->y);
  });
}

Result<json::Value> bend_segment(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.bendSegment";
  CORVANTHEL_TRY_ASSIGN(const edit::AnchorRef ref, knot_ref(kId, params));
  double t = 0.5;
  if (const json::Value* v = params.find("t")) {
    const double given = v->is_number() ? commands::number_of(*v) : std::nan("");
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
  const double t = vector_cmds::f64p(params, "t").value_or(0.5);
  return edit_path(session, run, kId, "Add Anchor Point", params,
                   [&](vec::Path& p, bool) -> edit::EditResult {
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

Result<json::Value> pen(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.pen";
  const json::Value* given = params.is_object() ? params.find("path") : nullptr;
  if (given == nullptr) return std::unexpected(bad(kId, "missing `path`"));
  auto read = vector_cmds::parse_path(*given);
  if (!read) return std::unexpected(bad(kId, std::move(read.error())));
  const vec::Path path = std::move(*read);

  constexpr struct {
    std::string_view action, label;
  } kActions[] = {{"add", "Add Anchor Point"},       {"close", "Close Path"},
                  {"new", "New Work Path"},          {"insert", "Add Anchor Point"},
                  {"delete", "Delete Anchor Point"}, {"move", "Drag Anchor Points"}};
  std::string_view action = "add", label = "Add Anchor Point";
  if (const json::Value* a = params.find("action"); a != nullptr && a->is_string()) {
    const auto it = std::find_if(std::begin(kActions), std::end(kActions),
                                 [&](const auto& e) { return e.action == a->as_string(); });
    if (it == std::end(kActions))
      return std::unexpected(
          bad(kId, "unknown action `" + a->as_string() + "` (add|close|new|insert|delete|move)"));
    action = it->action;
    label = it->label;
  }

  // The first point of a new path makes the work path.
  const json::Value* n = params.find("name");
  const bool names_work = n == nullptr || !n->is_string() || n->as_string() == "work";
  if (const DocState* d = session.active_doc(); d != nullptr && names_work && !d->doc->work_path) {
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
  CORVANTHEL_TRY_ASSIGN(const auto out, point(kId, params, "out"));
  return edit_path(session, run, kId, "Convert Point", params,
                   [&](vec::Path& p, bool) { return edit::convert_point(p, ref, out); });
}

}  // namespace corvanthel_engine::path_edit_cmds
