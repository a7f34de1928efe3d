// The document's saved paths and work path: how path commands name their path, and the commands
// that store, remove and rename document paths.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

// Path commands turn an optional name into the document's work path, one of its saved paths, or
// the path a layer carries. resolve_path reads through the session and returns a copy, while
// path_mut returns a pointer into the document it is given, so its result must not outlive that
// document. The commands read their parameters first and change the document inside session.edit.
// A transform aimed at a shape layer goes through transform_shape and render, so the layer's
// cached pixels follow its path.
constexpr std::string_view kNoLayerPath = "active layer has no shape path or vector mask";

EngineError no_path_named(std::string_view name) {
  return EngineError::failed("no path named \"" + std::string(name) + "\"");
}

// Params that are not an object, a missing key and a value that is not a string all come out as
// nullopt. A name given as a number is therefore treated like a name left out.
std::optional<std::string> text_param(const json::Value& params, std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// "Work Path" matches in exactly this case, while "work" matches in any ASCII case: "WORK" is
// accepted, but "work path" has nine characters and fails the length test.
bool names_work_path(std::string_view name) {
  if (name == "Work Path") return true;
  if (name.size() != 4) return false;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower == "work";
}

// The shape path of a shape layer, else the layer's vector mask path.
const vec::Path* layer_path(const corvanthel_doc::Layer& layer) {
  if (const auto* shape = std::get_if<vec::ShapeLayer>(&layer.content.kind)) return &shape->path;
  if (layer.vector_mask) return &layer.vector_mask->path;
  return nullptr;
}

// Null stands for three cases alike: no active layer, an active id that resolves to no layer, and
// a layer with neither kind of path. The pointer borrows from the document, so copy the path if it
// has to last.
const vec::Path* active_layer_path(const DocState& d) {
  const auto& active = d.active_layer();
  const corvanthel_doc::Layer* layer = active ? d.doc->layer(*active) : nullptr;
  return layer != nullptr ? layer_path(*layer) : nullptr;
}

// A transform parameter: a finite number of magnitude at most 1000000.
std::optional<double> bounded(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double x = commands::number_of(v);
  // The finite test is needed beside the magnitude test: NaN compares false with the limit and
  // would pass the second test alone.
  if (!std::isfinite(x) || std::abs(x) > 1000000.0) return std::nullopt;
  return x;
}

}  // namespace

// A missing or empty name means the work path. Callers rely on the reverse too: when this returns
// false the optional holds a value, so they dereference it without another check.
bool is_work_name(const std::optional<std::string>& name) {
  return !name || name->empty() || names_work_path(*name);
}

Result<vec::Path> resolve_path(const Session& session, const std::optional<std::string>& name) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  if (is_work_name(name)) {
    if (d->doc->work_path) return *d->doc->work_path;
    // Without a work path, a read falls back to the active layer's path. path_mut has no such
    // fallback, so the same name can resolve here and still fail there with "no work path".
    if (const vec::Path* p = active_layer_path(*d)) return *p;
    return std::unexpected(EngineError::failed("no work path"));
  }
  if (*name == "layer") {
    if (const vec::Path* p = active_layer_path(*d)) return *p;
    return std::unexpected(EngineError::failed(std::string(kNoLayerPath)));
  }
  // Saved names are compared exactly, case included, and the first match in list order wins.
  for (const vec::NamedPath& p : d->doc->paths)
    if (p.name == *name) return p.path;
  return std::unexpected(no_path_named(*name));
}

// The pointer leads into `doc` itself and goes stale once doc.paths grows or shrinks or the work
// path is reset. With `layer_target` set, `name` is ignored and `layer` picks the target.
Result<vec::Path*> path_mut(Document& doc, const std::optional<std::string>& name,
                            bool layer_target, LayerId layer) {
  if (layer_target) {
    const auto at = doc.path_of(layer);
    if (!at) return std::unexpected(EngineError::no_such_layer(layer));
    corvanthel_doc::Layer* l = doc.layer_at_mut(*at);
    // Just the vector mask is considered here. path_transform tries the layer as a shape layer
    // first, because a shape's path cannot change without its cache being rendered again.
    if (l == nullptr || !l->vector_mask)
      return std::unexpected(EngineError::failed(std::string(kNoLayerPath)));
    return &l->vector_mask->path;
  }
  if (is_work_name(name)) {
    if (!doc.work_path) return std::unexpected(EngineError::failed("no work path"));
    return &*doc.work_path;
  }
  for (vec::NamedPath& p : doc.paths)
    if (p.name == *name) return &p.path;
  return std::unexpected(no_path_named(*name));
}

Result<json::Value> path_set(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.set";
  const json::Value* given = params::value_of(params, decls::kPathParam);
  if (given == nullptr) return std::unexpected(bad(kId, "missing `path`"));
  auto read = parse_path(*given);
  if (!read) return std::unexpected(bad(kId, to_string(read.error())));
  vec::Path path = std::move(*read);
  const std::optional<std::string> name = text_param(params, decls::kSavedName.key);
  std::optional<vec::PathOp> op;
  // Without an operation the given path replaces the target. A value that is not a string counts
  // as no operation, but an unknown word is an error, raised before any edit starts.
  if (const auto word = text_param(params, decls::kPathSetOp.key)) {
    op = op_from(*word);
    if (!op) return std::unexpected(bad(kId, "unknown op `" + *word + "`"));
  }
  const bool work = is_work_name(name);
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  // The given path replaces the target, or with an operation is appended to it.
  auto merge = [&](const vec::Path* current) {
    // Existing subpaths keep their own operations and the added ones alone take `op`. A target of
    // two subpaths given one more ends with three, of which the third carries the operation.
    if (current == nullptr || !op) return path;
    vec::Path out = *current;
    // Subpaths are taken by value, so `path` stays whole for the other uses of it inside the edit.
    for (vec::Subpath sub : path.subpaths) {
      sub.op = *op;
      out.subpaths.push_back(std::move(sub));
    }
    return out;
  };
  CORVANTHEL_TRY(session.edit(run, work ? "Work Path" : "Save Path",
                              [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                if (work) {
                                  doc.work_path = merge(doc.work_path ? &*doc.work_path : nullptr);
                                  return json::Value();
                                }
                                for (vec::NamedPath& p : doc.paths)
                                  if (p.name == *name) {
                                    // Assigning just the path keeps the entry's place in the list
                                    // and its other members.
                                    p.path = merge(&p.path);
                                    return json::Value();
                                  }
                                // With no entry of that name there is nothing to combine with, so
                                // the path is stored as it was read and `op` has no effect.
                                doc.paths.push_back(vec::NamedPath{*name, path, {}});
                                return json::Value();
                              }));
  // The lookup runs after the edit, so a work path set with an operation is answered with its old
  // and new subpaths together.
  CORVANTHEL_TRY_ASSIGN(const vec::Path stored, resolve_path(session, name));
  return json::Value(json::Object{{"name", name.value_or("work")}, {"path", path_json(stored)}});
}

Result<json::Value> path_delete(Session& session, const json::Value& params, const RunCtx& run) {
  const std::optional<std::string> name = text_param(params, decls::kPathDelete[0].key);
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, "Delete Path", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        if (is_work_name(name)) {
          if (!doc.work_path) return std::unexpected(EngineError::failed("no work path"));
          doc.work_path.reset();
          return json::Value();
        }
        // Every entry with the name is removed, and a count of zero is how a missing path is
        // noticed.
        const auto removed =
            std::erase_if(doc.paths, [&](const vec::NamedPath& p) { return p.name == *name; });
        if (removed == 0) return std::unexpected(no_path_named(*name));
        // The clipping path refers to a saved path by name, so it has to go too, or it would name
        // a path that is no longer in the list.
        if (doc.clipping_path && doc.clipping_path->name == *name) doc.clipping_path.reset();
        return json::Value();
      });
}

// Renaming is also how a work path becomes a saved one: under a work name the path moves into the
// saved list, and the edit is labelled "Save Path" instead of "Rename Path".
Result<json::Value> path_rename(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.rename";
  const auto& [name_d, to_d] = decls::kPathRename;
  const std::optional<std::string> name = text_param(params, name_d.key);
  const std::optional<std::string> to = text_param(params, to_d.key);
  if (!to) return std::unexpected(bad(kId, "missing `to`"));
  // Lookups send these names to the work path before they search the saved list, so a saved path
  // called "Work" could not be reached by its name.
  if (names_work_path(*to)) return std::unexpected(bad(kId, "`to` cannot name the work path"));
  const bool work = is_work_name(name);
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(run, work ? "Save Path" : "Rename Path",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        // Both branches need a free name, so the check comes before either changes
                        // anything. It also refuses renaming a saved path to the name it already
                        // has.
                        if (std::any_of(doc.paths.begin(), doc.paths.end(),
                                        [&](const vec::NamedPath& p) { return p.name == *to; }))
                          return std::unexpected(
                              EngineError::failed("a path named \"" + *to + "\" already exists"));
                        if (work) {
                          if (!doc.work_path)
                            return std::unexpected(EngineError::failed("no work path"));
                          doc.paths.push_back(vec::NamedPath{*to, std::move(*doc.work_path), {}});
                          // Moving the path out leaves the optional engaged, so without the reset
                          // the document would still hold a work path with moved-from contents.
                          doc.work_path.reset();
                        } else {
                          const auto it = std::find_if(
                              doc.paths.begin(), doc.paths.end(),
                              [&](const vec::NamedPath& p) { return p.name == *name; });
                          if (it == doc.paths.end()) return std::unexpected(no_path_named(*name));
                          it->name = *to;
                          // The clipping path is matched by the old name and must follow the
                          // rename to keep pointing at the same entry.
                          if (doc.clipping_path && doc.clipping_path->name == *name)
                            doc.clipping_path->name = *to;
                        }
                        return json::Value(json::Object{{"name", *to}});
                      });
}

// The transform comes either as a full matrix or as translate, scale and angle values, which are
// turned into a matrix about the centre of the target's bounds. From there both forms take the
// same edit, and the answer returns the matrix that was applied.
Result<json::Value> path_transform(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "path.transform";
  const std::string name = text_param(params, decls::kPathName.key).value_or("work");
  const bool layer_target = name == "layer";
  LayerId layer{};
  if (layer_target) {
    CORVANTHEL_TRY_ASSIGN(layer, brush_cmds::layer_id(session, params));
  }

  // The shape of the named layer, or the named path, in `doc`.
  struct Target {
    // A Target returned by target_in has exactly one of its two pointers set, so callers test
    // `shape` and otherwise use `path` without a null check.
    vec::ShapeLayer* shape = nullptr;
    vec::Path* path = nullptr;
  };
  auto target_in = [&](Document& doc) -> Result<Target> {
    if (layer_target) {
      // A failed shape lookup is not an error yet: path_mut runs next and either finds a vector
      // mask or reports why the layer has no path.
      if (auto shape = shape_layer_mut(doc, layer)) return Target{*shape, nullptr};
    }
    CORVANTHEL_TRY_ASSIGN(vec::Path * path, path_mut(doc, name, layer_target, layer));
    return Target{nullptr, path};
  };

  corvanthel_geom::Affine m;
  const json::Value* given = params::value_of(params, decls::kMatrix);
  if (given != nullptr) {
    // The entries keep the order transform_shape reads: x' = m0*x + m2*y + m4 and y' = m1*x + m3*y
    // + m5. When a matrix is given, the numeric parameters are not looked at.
    if (!given->is_array() || given->as_array().size() != 6)
      return std::unexpected(bad(kId, "`matrix` must contain six numbers"));
    for (std::size_t i = 0; i < 6; ++i) {
      const auto v = bounded(given->as_array()[i]);
      if (!v)
        return std::unexpected(
            bad(kId, "matrix entries must be finite numbers with magnitude at most 1000000"));
      m.m[i] = *v;
    }
  } else {
    const auto& keys = decls::kNumericTransform;
    std::array<double, std::size(keys)> v{};
    bool any = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // The order of the key table matters, since values are used by position below: 0 and 1
      // translate, 2 and 3 scale, 4 is the angle in degrees. `any` tells a call that passes
      // nothing from one that passes the fallback values.
      v[i] = keys[i].fallback;
      const json::Value* x = params::value_of(params, keys[i]);
      if (x == nullptr) continue;
      any = true;
      const auto b = bounded(*x);
      if (!b)
        return std::unexpected(
            bad(kId, "`" + std::string(keys[i].key) +
                         "` must be a finite number with magnitude at most 1000000"));
      v[i] = *b;
    }
    if (!any) return std::unexpected(bad(kId, "pass `matrix` or translate/scale/angle parameters"));
    const DocState* d = session.active_doc();
    if (d == nullptr) return std::unexpected(EngineError::no_document());
    // target_in needs a document it may change, so the lookup runs on a copy. `found` points into
    // that copy and is not valid beyond this block.
    Document copy = *d->doc;
    CORVANTHEL_TRY_ASSIGN(const Target found, target_in(copy));
    // The bounds are those of the control points, so a handle that sticks out beyond its curve
    // shifts the centre of the transform.
    const auto box = (found.shape != nullptr ? found.shape->path : *found.path).control_bounds();
    if (!box) return std::unexpected(bad(kId, "path has no points to transform"));
    const double cx = ((*box)[0] + (*box)[2]) / 2, cy = ((*box)[1] + (*box)[3]) / 2;
    const double theta = v[4] * std::numbers::pi / 180.0;
    const corvanthel_geom::Affine rotate{
        {std::cos(theta), std::sin(theta), -std::sin(theta), std::cos(theta), 0, 0}};
    // The steps apply in written order: centre to the origin, scale, rotate, then back with the
    // translation added. For bounds 0, 0 to 100, 50, a scale of 2 and a shift of 10, 0, the corner
    // (100, 50) becomes (50, 25), then (100, 50), then (160, 75).
    m = corvanthel_geom::Affine::translate(-cx, -cy)
            .then(corvanthel_geom::Affine::scale(v[2], v[3]))
            .then(rotate)
            .then(corvanthel_geom::Affine::translate(cx + v[0], cy + v[1]));
  }

  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY(session.edit(run, "Transform Path",
                              [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                // The target is looked up again because the one found earlier
                                // belonged to the copy, not to the document being edited.
                                CORVANTHEL_TRY_ASSIGN(const Target found, target_in(doc));
                                if (found.shape != nullptr) {
                                  transform_shape(*found.shape, m);
                                  CORVANTHEL_TRY(render(doc, *found.shape));
                                } else {
                                  *found.path = found.path->transform(m);
                                }
                                return json::Value();
                              }));
  json::Array matrix;
  for (double x : m.m) matrix.push_back(x);
  return json::Value(json::Object{{"name", name}, {"matrix", std::move(matrix)}});
}

}  // namespace corvanthel_engine::vector_cmds
