// Copy Layers to Document: layers of one open document copied into another, converted to its
// profile, mode and depth, placed, and inserted above its active layer in one undo step.
#include "layer/layer_copy_cmds.hpp"

#include <array>
#include <cmath>
#include <expected>

#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/canvas_geom.hpp"
#include "image/color_convert.hpp"
#include "image/image_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::layer_copy_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_raster::Surface;

// Copies layers between two open documents. The readers turn the JSON parameters into a
// `CopyArgs`, storing a refusal in place of a bad value, and `copy_run` reports it once it needs
// that value. The run builds the copies in a scratch document, converts colour and then depth,
// moves them into place, and only then changes the destination through one `Session::edit`. A
// failure before that edit leaves both documents and the active index as they were. The edit works
// on the active document, so the destination is made active first.
constexpr std::string_view kId = "layer.copyToDocument";

EngineError bad(std::string message) {
  return EngineError::invalid_params(std::string(kId), std::move(message));
}

// Halves away from zero, as every placement value is rounded.
std::int32_t nearest(double v) {
  // The clamp comes before the cast because converting a double outside the int32 range is
  // undefined: 2.5 gives 3, −2.5 gives −3, and 3e9 stops at 2147483647.
  return static_cast<std::int32_t>(std::clamp(std::round(v), double(INT32_MIN), double(INT32_MAX)));
}

bool copyable(ColorMode mode) {
  return mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Cmyk ||
         mode == ColorMode::Lab;
}

// Two missing profiles count as equal, one missing profile as different. The pointers are compared
// first, so documents sharing one buffer skip the comparison of its bytes.
bool same_profile(const corvanthel_base::SharedBytes& a, const corvanthel_base::SharedBytes& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

}  // namespace

std::optional<std::string> enabled(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  if (!d->active_layer()) return "no active layer";
  if (s.documents.size() < 2) return "no other document is open";
  return std::nullopt;
}

namespace {

using params::Checked;

// The parameters as read. A `Checked` member holds a refusal text, no value, or a value. Hence the
// double dereference in `copy_run`, which tests for the refusal first and for absence second.
struct CopyArgs {
  Checked<std::uint64_t> document;
  Checked<std::uint64_t> source;
  Checked<std::vector<LayerId>> layers;
  bool center = false;
  Checked<std::array<double, 2>> at;
  Checked<std::array<double, 2>> offset;
};

// An integer of at least 0, however it was written.
std::optional<std::uint64_t> non_negative(const json::Value& v) {
  if (v.kind() == json::Kind::UInt) return v.as_uint();
  if (v.kind() == json::Kind::Int && v.as_int() >= 0) return static_cast<std::uint64_t>(v.as_int());
  return std::nullopt;
}

template <Checked<std::uint64_t> CopyArgs::*Member>
std::optional<std::string> read_index(CopyArgs& out, const json::Value& p, const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr) return std::nullopt;
  const auto i = non_negative(*v);
  out.*Member = i ? Checked<std::uint64_t>(i) : std::unexpected(std::string(d.refusal));
  return std::nullopt;
}

// Takes the list whole or not at all. The loop stops at the first bad entry, which leaves `ids`
// shorter than the array, and that difference is the refusal: [4, -1, 7] yields one id against
// three entries. An empty array is accepted and stays an empty list.
std::optional<std::string> read_layers(CopyArgs& out, const json::Value& p, const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr) return std::nullopt;
  std::vector<LayerId> ids;
  for (std::size_t i = 0; v->is_array() && i < v->as_array().size(); ++i) {
    const auto id = non_negative(v->as_array()[i]);
    if (!id) break;
    ids.push_back(LayerId{*id});
  }
  if (!v->is_array() || ids.size() != v->as_array().size())
    out.layers = std::unexpected(std::string(d.refusal));
  else
    out.layers = std::optional(std::move(ids));
  return std::nullopt;
}

template <Checked<std::array<double, 2>> CopyArgs::*Member>
std::optional<std::string> read_point(CopyArgs& out, const json::Value& p, const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr) return std::nullopt;
  const auto fits = [](const json::Value& e) {
    if (!e.is_number()) return false;
    const double x = commands::number_of(e);
    return std::isfinite(x) && std::fabs(x) <= 10'000'000.0;
  };
  if (!v->is_array() || v->as_array().size() != 2 || !fits(v->as_array()[0]) ||
      !fits(v->as_array()[1]))
    out.*Member = std::unexpected(std::string(d.refusal));
  else
    out.*Member = std::optional(
        std::array{commands::number_of(v->as_array()[0]), commands::number_of(v->as_array()[1])});
  return std::nullopt;
}

const params::Field<CopyArgs> kCopyFields[] = {
    params::field(decls::kDocument, read_index<&CopyArgs::document>),
    params::field(decls::kSource, read_index<&CopyArgs::source>),
    params::field(decls::kLayers, read_layers),
    params::field<&CopyArgs::center>(decls::kCenter),
    params::field(decls::kAt, read_point<&CopyArgs::at>),
    params::field(decls::kOffset, read_point<&CopyArgs::offset>),
};

// The open document of a checked index; none when none was given. Refuses an index not below
// `count`.
Result<std::optional<std::size_t>> doc_index(const Checked<std::uint64_t>& given,
                                             std::size_t count) {
  if (!given) return std::unexpected(bad(given.error()));
  if (!*given) return std::optional<std::size_t>{};
  const std::uint64_t i = **given;
  if (i >= count)
    return std::unexpected(
        bad("no document " + std::to_string(i) + " (there are " + std::to_string(count) + ")"));
  return std::optional<std::size_t>(static_cast<std::size_t>(i));
}

Result<json::Value> copy_run(Session& s, const CopyArgs& args, const RunCtx& run) {
  const std::size_t count = s.documents.size();
  auto dest_index = doc_index(args.document, count);
  if (!dest_index) return std::unexpected(dest_index.error());
  if (!*dest_index) return std::unexpected(bad("missing `document` (the destination's index)"));
  auto source_given = doc_index(args.source, count);
  if (!source_given) return std::unexpected(source_given.error());
  std::size_t source_index = 0;
  if (*source_given) {
    source_index = **source_given;
  } else if (s.active) {
    source_index = *s.active;
  } else {
    return std::unexpected(EngineError::no_document());
  }
  const std::size_t dest = **dest_index;
  if (source_index == dest)
    return std::unexpected(bad("the destination is the source document (use layer.duplicate)"));

  const DocState& source_state = s.documents[source_index];
  const Document& source = *source_state.doc;
  if (!args.layers) return std::unexpected(bad(args.layers.error()));
  // An explicit list is used as given, even when empty; the source's selection serves only when
  // the key is absent. Each id is then looked up in the source, so a single unknown one refuses
  // the whole copy.
  const std::vector<LayerId> ids = *args.layers ? **args.layers : source_state.selected_layer_ids();
  for (LayerId id : ids)
    if (!source.layer(id)) return std::unexpected(EngineError::no_such_layer(id));
  const std::vector<LayerId> tops = layer_multi_cmds::top_level(source, ids);
  // Guarantees at least one copy from here on, which `made.back()` near the end depends on.
  if (tops.empty()) return std::unexpected(bad("no layers to copy"));

  const Document& destination = *s.documents[dest].doc;
  for (const auto& [doc, role] :
       {std::pair{&source, "source"}, std::pair{&destination, "destination"}})
    if (!copyable(doc->mode))
      return std::unexpected(EngineError::failed("layers can't be copied with a " +
                                                 std::string(corvanthel_color::name(doc->mode)) +
                                                 " " + role + " document"));

  // The copies, in a scratch document of the source's kind.
  Document scratch("", source.size.width, source.size.height, source.mode, source.depth);
  scratch.icc_profile = source.icc_profile;
  scratch.resolution_dpi = source.resolution_dpi;
  for (LayerId id : tops) {
    Layer copy = *source.layer(id);
    copy.reassign_ids();
    // The Background's locks belong to its place at the bottom of its own document. Its copy
    // becomes an ordinary unlocked layer, named by the destination's numbering. The test asks the
    // source, since the copy is not in a document's layer list yet.
    if (commands::is_background(source, id)) {
      copy.name = destination.next_layer_name("Layer");
      copy.locks = corvanthel_doc::Locks{};
    }
    scratch.layers.push_back(std::move(copy));
  }
  // Between documents of the same mode and profile the colour conversion is skipped altogether.
  if (scratch.mode != destination.mode ||
      !same_profile(scratch.icc_profile, destination.icc_profile)) {
    const auto intent = corvanthel_cms::parse_intent(s.color.settings.intent)
                            .value_or(corvanthel_cms::Intent::RelativeColorimetric);
    const auto target = color_cmds::document_profile(destination);
    if (auto converted =
            color_cmds::convert_document(scratch, *target, intent, s.color.settings.bpc);
        !converted)
      return std::unexpected(converted.error());
  }
  if (scratch.depth != destination.depth) {
    image_cmds::for_each_surface(scratch.layers, true, [&](Surface& surface, bool) {
      corvanthel_color::PixelFormat format = surface.format();
      // Only the sample type changes; each surface keeps its mode and alpha.
      format.sample = destination.depth;
      surface = surface.convert(format);
    });
    scratch.depth = destination.depth;
  }

  // Placement.
  Rect bounds;
  // The copies move as one block, so a single box around them sets the offset. Layers without
  // bounds add nothing, and when none has any the source's canvas stands in.
  for (const Layer& l : scratch.layers)
    if (const auto b = layer_multi_cmds::layer_bounds(l)) bounds = bounds.union_(*b);
  if (bounds.is_empty()) bounds = Rect::from_size(0, 0, source.size.width, source.size.height);
  // Widening to double keeps the sum from overflowing int32. Bounds of 10..110 by 20..60 have
  // their centre at (60, 40); centring them on an 800 × 600 destination gives dx = 400 − 60 = 340
  // and dy = 300 − 40 = 260.
  const double cx = (double(bounds.x0) + bounds.x1) / 2.0;
  const double cy = (double(bounds.y0) + bounds.y1) / 2.0;
  std::int32_t dx = 0, dy = 0;
  if (args.center) {
    dx = nearest(destination.size.width / 2.0 - cx);
    dy = nearest(destination.size.height / 2.0 - cy);
  } else {
    // `center` goes before `at`, and `at` before `offset`. The refusal stored for a key that is
    // passed over is not reported, so a malformed `offset` does not stop a copy placed by `at`.
    if (!args.at) return std::unexpected(bad(args.at.error()));
    if (const auto& at = *args.at) {
      dx = nearest((*at)[0] - cx);
      dy = nearest((*at)[1] - cy);
    } else {
      if (!args.offset) return std::unexpected(bad(args.offset.error()));
      if (const auto& offset = *args.offset) {
        dx = nearest((*offset)[0]);
        dy = nearest((*offset)[1]);
      }
    }
  }
  if (dx != 0 || dy != 0) {
    // A snapshot taken before the loop, because the calls read a document while `l` is being
    // changed. It shows each call all the layers at their places before the move.
    const Document context = scratch;
    for (Layer& l : scratch.layers.mut_all()) {
      commands::translate_layer(context, l, dx, dy);
      if (auto moved = vector_cmds::translate_vectors(context, l, dx, dy); !moved)
        return std::unexpected(moved.error());
    }
  }

  // Every pattern of the source goes along unless the destination has one with the same id,
  // whether or not a copied layer uses it.
  std::vector<corvanthel_doc::Pattern> patterns;
  for (const auto& pattern : source.patterns)
    if (std::none_of(destination.patterns.begin(), destination.patterns.end(),
                     [&](const corvanthel_doc::Pattern& q) { return q.id == pattern.id; }))
      patterns.push_back(pattern);

  s.active = dest;
  std::vector<LayerId> made;
  auto done = s.edit(run, tops.size() == 1 ? "Duplicate Layer" : "Duplicate Layers",
                     [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                       doc.patterns.insert(doc.patterns.end(), patterns.begin(), patterns.end());
                       // Each copy goes above the one before, starting from the destination's
                       // active layer: with X active, copies A and B end up as X, A, B from the
                       // bottom, and B becomes active.
                       std::optional<LayerId> anchor = active;
                       for (const Layer& copy : scratch.layers) {
                         anchor = doc.insert_above(anchor, copy);
                         made.push_back(*anchor);
                       }
                       active = anchor;
                       return json::Value{};
                     });
  if (!done) {
    s.active = source_index;
    return std::unexpected(done.error());
  }
  layer_multi_cmds::reselect(s, made, made.back());
  json::Array layers;
  for (LayerId id : made) layers.emplace_back(id.value);
  json::Object out;
  out.insert_or_assign("document", json::Value(static_cast<std::uint64_t>(dest)));
  out.insert_or_assign("layers", std::move(layers));
  out.insert_or_assign("offset",
                       json::Array{json::Value(std::int64_t{dx}), json::Value(std::int64_t{dy})});
  return out;
}

}  // namespace

const RunFn copy_to_document = params::typed_run<kCopyFields, copy_run>;

}  // namespace corvanthel_engine::layer_copy_cmds
