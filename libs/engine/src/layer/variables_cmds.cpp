// Variables and data sets by command.
#include "layer/variables_cmds.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_cmds.hpp"
#include "file/written_files.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::variables_cmds {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;
namespace vars = corvanthel_doc::variables;
namespace fs = std::filesystem;

// ---- declarations ----

constexpr params::Decl kDefFields[] = {
    params::named("name").bare_key(),
    params::typed("layer", "id").bare_key().after_spaced_comma(),
    params::typed("type", "visibility|textReplacement|pixelReplacement").bare_key().after_spaced_comma(),
    params::typed("method", "fit|fill|asIs|conform").bare_key().opt_key().after_spaced_comma(),
    params::named("align").bare_key().opt().after_spaced_comma(),
    params::named("clip").bare_key().opt().after_spaced_comma()};
// The declaration tables nest: `kDefFields` describes one record of the `defs` array, and the same
// table is used again by `kDefRead` to read that record.
constexpr params::Decl kDefineDecls[] = {params::records("defs", kDefFields).bare_key()};

// `value` is declared without a type because its JSON type depends on `kind`: a string for text
// and pixels, a boolean for visibility. `data_sets` checks that the two agree.
constexpr params::Decl kValueFields[] = {
    params::named("variable").bare_key(),
    params::typed("kind", "visibility|text|pixels").bare_key().after_spaced_comma(),
    params::named("value").bare_key().after_spaced_comma()};
constexpr params::Decl kSetFields[] = {
    params::named("name").bare_key(),
    params::records("values", kValueFields).bare_key().after_spaced_comma()};
constexpr params::Decl kDataSetsDecls[] = {
    params::records("dataSets", kSetFields).bare_key(),
    params::named("append").bare_key().opt().after_spaced_comma()};

// Either field alone is enough to choose a set. When both are given, `chosen_set` uses `name` and
// does not look at `index`.
constexpr params::Decl kApplyDecls[] = {params::named("name").bare_key(),
                                        params::named("index").bare_key().or_previous_unspaced()};

constexpr params::Decl kImportDecls[] = {
    params::named("path").bare_key(), params::named("delimiter").bare_key().opt().after_spaced_comma()};

constexpr params::Decl kExportDecls[] = {
    params::named("dir").bare_key(),
    params::typed("format", "png").bare_key().opt_key().after_spaced_comma(),
    params::named("dataSets").bare_key().opt_key().set(&params::Decl::word, "[names]").after_spaced_comma(),
    params::typed("naming", "\"{name}|{index}|{document}\"").bare_key().opt_key().after_spaced_comma()};

// ---- the parameter structs ----

struct DefArgs {
  // Fields stay optional so that `define` can tell a missing one from a given one: without `name`,
  // `layer` or `type` the record is refused, while `method`, `align` and `clip` have defaults.
  std::optional<std::string> name;
  std::optional<std::uint64_t> layer;
  std::optional<std::string> type;
  std::optional<std::string> method, align;
  std::optional<bool> clip;
};
struct DefineArgs {
  const json::Value* defs = nullptr;
};
struct ValueArgs {
  std::optional<std::string> variable;
  std::optional<std::string> kind;
  // Kept as raw JSON, null when absent, since its type can only be checked once `kind` is known.
  const json::Value* value = nullptr;
};
struct SetArgs {
  std::optional<std::string> name;
  // Read in a second step, record by record, through `kValueRead`.
  const json::Value* values = nullptr;
};
struct DataSetsArgs {
  const json::Value* data_sets = nullptr;
  std::optional<bool> append;
};
struct ApplyArgs {
  std::optional<std::string> name;
  std::optional<std::uint64_t> index;
};
struct ImportArgs {
  std::optional<std::string> path;
  std::optional<std::string> delimiter;
};
struct ExportArgs {
  std::optional<std::string> dir, format;
  // An absent list and an empty list differ: absent means all data sets of the document, while an
  // empty one matches none and ends in an error.
  std::optional<std::vector<std::string>> data_sets;
  std::optional<std::string> naming;
};

// Each member is tied to its declaration by position. Inserting or reordering entries in
// `kDefFields` without changing the indexes here would read one field under the name of another.
// The same holds for the other read tables below.
constexpr params::Field<DefArgs> kDefRead[] = {
    params::field<&DefArgs::name>(kDefFields[0]),   params::field<&DefArgs::layer>(kDefFields[1]),
    params::field<&DefArgs::type>(kDefFields[2]),   params::field<&DefArgs::method>(kDefFields[3]),
    params::field<&DefArgs::align>(kDefFields[4]),  params::field<&DefArgs::clip>(kDefFields[5])};
constexpr params::Field<DefineArgs> kDefineFields[] = {
    params::field<&DefineArgs::defs>(kDefineDecls[0])};
constexpr params::Field<ValueArgs> kValueRead[] = {
    params::field<&ValueArgs::variable>(kValueFields[0]),
    params::field<&ValueArgs::kind>(kValueFields[1]),
    params::field<&ValueArgs::value>(kValueFields[2])};
constexpr params::Field<SetArgs> kSetRead[] = {params::field<&SetArgs::name>(kSetFields[0]),
                                               params::field<&SetArgs::values>(kSetFields[1])};
constexpr params::Field<DataSetsArgs> kDataSetsFields[] = {
    params::field<&DataSetsArgs::data_sets>(kDataSetsDecls[0]),
    params::field<&DataSetsArgs::append>(kDataSetsDecls[1])};
constexpr params::Field<ApplyArgs> kApplyFields[] = {
    params::field<&ApplyArgs::name>(kApplyDecls[0]),
    params::field<&ApplyArgs::index>(kApplyDecls[1])};
constexpr params::Field<ImportArgs> kImportFields[] = {
    params::field<&ImportArgs::path>(kImportDecls[0]),
    params::field<&ImportArgs::delimiter>(kImportDecls[1])};
constexpr params::Field<ExportArgs> kExportFields[] = {
    params::field<&ExportArgs::dir>(kExportDecls[0]),
    params::field<&ExportArgs::format>(kExportDecls[1]),
    params::field<&ExportArgs::data_sets>(kExportDecls[2]),
    params::field<&ExportArgs::naming>(kExportDecls[3])};

// ---- helpers ----

constexpr std::array<float, 2> kAlignFractions[] = {{0, 0},   {0.5, 0}, {1, 0},   {0, 0.5}, {0.5, 0.5},
                                                    {1, 0.5}, {0, 1},   {0.5, 1}, {1, 1}};

std::string_view def_word(const vars::VarKind& kind) { return kind.type(); }

// Builds the JSON answer shared by `list`, `define` and `data_sets`. It reads only from the
// document passed in, so it can also describe a copy that is not yet the active one.
json::Value list_of(const Document& doc) {
  json::Array defs;
  for (const vars::VariableDef& d : doc.variables.defs) {
    json::Object o{{"name", d.name}, {"layer", d.layer.value}, {"type", def_word(d.kind)}};
    // The placement keys exist only for pixel definitions; records of the other two types carry
    // just name, layer and type.
    if (const auto* p = std::get_if<vars::VarKind::pixelReplacement>(&d.kind.value)) {
      o.insert_or_assign("method", vars::name(p->method));
      o.insert_or_assign("align", vars::name(p->align));
      o.insert_or_assign("clip", p->clip);
    }
    defs.emplace_back(std::move(o));
  }
  json::Array sets;
  for (const vars::DataSet& s : doc.variables.data_sets) {
    json::Array values;
    for (const vars::DataValue& v : s.values) {
      // One generic lambda serves all kinds because each alternative keeps its content in a member
      // called `value`; the result is a JSON boolean or string accordingly.
      json::Value value = std::visit(
          [](const auto& x) { return json::Value(x.value); }, v.value.value);
      values.emplace_back(json::Object{
          {"variable", v.variable}, {"kind", v.value.kind()}, {"value", std::move(value)}});
    }
    sets.emplace_back(json::Object{{"name", s.name}, {"values", json::Value(std::move(values))}});
  }
  // `active` is the index of the set applied last, or null when none is recorded.
  return json::Value(json::Object{
      {"defs", json::Value(std::move(defs))},
      {"dataSets", json::Value(std::move(sets))},
      {"active", doc.variables.active ? json::Value(*doc.variables.active) : json::Value{}}});
}

// Replaces the active document by a changed copy without an undo step; the revision counts it.
template <typename Change>
Result<json::Value> change_variables(Session& session, Change change) {
  DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  // The change runs on a copy, so a failing `change` returns with the active document and its
  // revision untouched.
  Document copy = *d->doc;
  CORVANTHEL_TRY(change(copy));
  // The answer has to be built before the next line moves the copy away.
  json::Value answer = list_of(copy);
  // Documents are shared as immutable objects: a new one is swapped in rather than the old one
  // edited, so whoever still holds the old pointer goes on seeing the old state.
  d->doc = std::make_shared<const Document>(std::move(copy));
  d->revision += 1;
  return answer;
}

// The image at `path` placed into `box` of a document of `format` by the replacement's rules.
Result<Surface> placed_image(const std::string& path, const Rect& box,
                             const corvanthel_color::PixelFormat& format,
                             const vars::VarKind::pixelReplacement& how) {
  CORVANTHEL_TRY_ASSIGN(auto imported, file_cmds::import_file(path));
  const Document& doc = imported.document;
  // The imported file may have several layers. They are flattened into one surface in the target's
  // pixel format, which is what a raster layer can take over directly.
  Surface image = corvanthel_compose::flatten_to_surface(doc, format, std::nullopt);
  // A side of zero counts as one, which keeps the divisions below finite.
  const double w = std::max<double>(doc.size.width, 1), h = std::max<double>(doc.size.height, 1);
  const double bw = double(box.width()), bh = double(box.height());
  double sx = 1, sy = 1;
  // For a 100 by 100 image and a box of 200 by 100 the side ratios are 2 and 1. `fit` takes 1 and
  // stays inside the box, `fill` takes 2 and covers it with 200 by 200, `conform` stretches by 2
  // and 1 to match it exactly, and `asIs` keeps the image's own size.
  switch (how.method) {
    case vars::PixelMethod::fit: sx = sy = std::min(bw / w, bh / h); break;
    case vars::PixelMethod::fill: sx = sy = std::max(bw / w, bh / h); break;
    case vars::PixelMethod::asIs: break;
    case vars::PixelMethod::conform:
      sx = bw / w;
      sy = bh / h;
      break;
  }
  // Factors that differ from 1 only by rounding skip the resize, so the pixels are not
  // interpolated for nothing.
  if (std::abs(sx - 1) > 1e-9 || std::abs(sy - 1) > 1e-9) {
    // The scaled size is checked against the memory budget before anything of that size is
    // allocated. The cap of 1e9 keeps the conversion to 32 bits in range for extreme factors.
    CORVANTHEL_TRY(memory::fits(corvanthel_geom::Rect::from_size(
                                    0, 0, static_cast<std::uint32_t>(std::min(sx * w, 1e9)),
                                    static_cast<std::uint32_t>(std::min(sy * h, 1e9))),
                                double(format.bytes_per_pixel()) * 2, "placing an image", "of"));
    image = corvanthel_algo::resample::resize(image, corvanthel_algo::resample::ResizeFilter::Bicubic,
                                              std::nullopt, sx, sy);
  }
  // The enumerator's number is the index into the table of horizontal and vertical fractions, so
  // the order of `PixelAlign` and of `kAlignFractions` must be kept the same.
  const auto [fx, fy] = kAlignFractions[static_cast<std::size_t>(how.align)];
  // The fraction shares out the space left over. With a box starting at 10 and 200 wide, an image
  // 100 wide at fraction 0.5 lands at 10 + 100 * 0.5 = 60. An image 300 wide has -100 left over
  // and lands at -40, overhanging equally on both sides.
  const double x = std::round(double(box.x0) + (bw - sx * w) * fx);
  const double y = std::round(double(box.y0) + (bh - sy * h) * fy);
  // Converting a double outside the 32-bit range to an integer is undefined in C++, so the offset
  // is clamped first.
  const auto clamp32 = [](double v) {
    return static_cast<std::int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX));
  };
  image = corvanthel_algo::resample::translate_surface(image, clamp32(x), clamp32(y));
  // Cropping comes after the move because `box` is in document coordinates. Without `clip`, an
  // image larger than the box keeps the parts that stick out.
  if (how.clip) image = corvanthel_algo::resample::crop_surface(image, box);
  return image;
}

// The data set a command names, by "name" or else by "index".
Result<std::size_t> chosen_set(const Document& doc, const ApplyArgs& a, std::string_view id) {
  const auto& sets = doc.variables.data_sets;
  if (a.name) {
    // The first set with exactly this name is taken. Set names are not required to be unique, so a
    // later one with the same name can be reached only by `index`.
    const auto it = std::ranges::find(sets, *a.name, &vars::DataSet::name);
    if (it == sets.end()) return std::unexpected(bad(id, fmt::format("no data set `{}`", *a.name)));
    return static_cast<std::size_t>(it - sets.begin());
  }
  if (a.index) {
    // Indexes count from zero, so with three sets 2 is the last one accepted.
    if (*a.index >= sets.size())
      return std::unexpected(bad(id, fmt::format("no data set at index {}", *a.index)));
    return static_cast<std::size_t>(*a.index);
  }
  return std::unexpected(bad(id, "need `name` or `index`"));
}

// A name safe in a file name: letters and digits of any script and "-" kept, anything else "_".
std::string safe_name(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // `U8_NEXT` moves `i` past one character and makes `c` negative for malformed bytes, which
    // then become "_" as well. The bytes from `start` to `i` are the whole character, so "Été 1/2"
    // gives "Été_1_2".
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && (u_isalnum(c) != 0 || c == '-'))
      out.append(text.substr(std::size_t(start), std::size_t(i - start)));
    else
      out += '_';
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that itself contains `what` is
  // not expanded again. `what` must not be empty, since an empty text is found at each position
  // and the loop would not end.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

// ---- the run functions ----

Result<json::Value> define(Session& s, const DefineArgs& a, const RunCtx& r) {
  // Checks the whole list first and touches the document only at the end, so one bad record leaves
  // the earlier definitions in force.
  if (a.defs == nullptr || !a.defs->is_array()) return std::unexpected(bad(r.id, "need `defs`"));
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  std::vector<vars::VariableDef> defs;
  for (const json::Value& item : a.defs->as_array()) {
    auto read = params::read_record(item, std::span<const params::Field<DefArgs>>(kDefRead));
    if (!read) return std::unexpected(bad(r.id, std::move(read.error())));
    if (!read->name) return std::unexpected(bad(r.id, "a def needs `name`"));
    if (!read->layer) return std::unexpected(bad(r.id, "a def needs `layer`"));
    const LayerId layer{*read->layer};
    if (d->doc->layer(layer) == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
    vars::VarKind kind;
    // A missing type becomes the empty word and falls through to the error below. The short words
    // `text` and `pixel` are taken besides the declared ones.
    const std::string type = read->type.value_or("");
    if (type == "visibility") {
      kind.value = vars::VarKind::visibility{};
    } else if (type == "textReplacement" || type == "text") {
      kind.value = vars::VarKind::textReplacement{};
    } else if (type == "pixelReplacement" || type == "pixel") {
      vars::VarKind::pixelReplacement p;
      const auto method = vars::parse_pixel_method(read->method.value_or(""));
      // A method that is missing or not recognised falls back to `fit`, and likewise the alignment
      // to the centre; neither is reported as an error.
      p.method = method.value_or(vars::PixelMethod::fit);
      p.align = vars::parse_pixel_align(read->align.value_or("")).value_or(vars::PixelAlign::center);
      p.clip = read->clip.value_or(false);
      kind.value = p;
    } else {
      return std::unexpected(bad(r.id, "a def needs a valid `type`"));
    }
    // Names must be unique because `apply_to_doc` looks a definition up by name and stops at the
    // first match, so a second one would have no effect. The comparison is exact, including case.
    if (std::ranges::find(defs, *read->name, &vars::VariableDef::name) != defs.end())
      return std::unexpected(bad(r.id, fmt::format("duplicate variable `{}`", *read->name)));
    defs.push_back({*read->name, layer, kind});
  }
  return change_variables(s, [&](Document& doc) -> Result<void> {
    // The new list replaces the old one entirely, while the data sets stay. Values whose variable
    // is no longer defined are skipped when a set is applied.
    doc.variables.defs = std::move(defs);
    return {};
  });
}

Result<json::Value> data_sets(Session& s, const DataSetsArgs& a, const RunCtx& r) {
  if (a.data_sets == nullptr || !a.data_sets->is_array())
    return std::unexpected(bad(r.id, "need `dataSets`"));
  // Sets are collected here first, so an error in a later record leaves the document as it was.
  // Variable names are not compared with the definitions.
  std::vector<vars::DataSet> sets;
  for (const json::Value& item : a.data_sets->as_array()) {
    auto read = params::read_record(item, std::span<const params::Field<SetArgs>>(kSetRead));
    if (!read) return std::unexpected(bad(r.id, std::move(read.error())));
    if (!read->name) return std::unexpected(bad(r.id, "a data set needs `name`"));
    vars::DataSet set{*read->name, {}};
    // A set without a `values` array is accepted and simply holds no values.
    if (read->values != nullptr && read->values->is_array()) {
      for (const json::Value& v : read->values->as_array()) {
        auto value = params::read_record(v, std::span<const params::Field<ValueArgs>>(kValueRead));
        if (!value) return std::unexpected(bad(r.id, std::move(value.error())));
        if (!value->variable) return std::unexpected(bad(r.id, "a value needs `variable`"));
        const std::string kind = value->kind.value_or("");
        const json::Value* given = value->value;
        std::optional<vars::Value> out;
        // Kind and JSON type must agree, otherwise `out` stays empty and the record is refused.
        // For example, kind "visibility" with the string "true" fails, because only a JSON boolean
        // is taken.
        if (kind == "text" && given != nullptr && given->is_string())
          out = vars::Value{vars::Value::text{std::string(given->as_string())}};
        else if (kind == "pixels" && given != nullptr && given->is_string())
          out = vars::Value{vars::Value::pixels{std::string(given->as_string())}};
        else if (kind == "visibility" && given != nullptr && given->is_bool())
          out = vars::Value{vars::Value::visibility{given->as_bool()}};
        if (!out) return std::unexpected(bad(r.id, "a value needs `kind` and `value`"));
        set.values.push_back({*value->variable, std::move(*out)});
      }
    }
    sets.push_back(std::move(set));
  }
  const bool append = a.append.value_or(false);
  return change_variables(s, [&](Document& doc) -> Result<void> {
    // Appended sets go behind the existing ones, so with `append` the indexes of the earlier sets
    // keep their meaning.
    if (!append) doc.variables.data_sets.clear();
    for (vars::DataSet& set : sets) doc.variables.data_sets.push_back(std::move(set));
    return {};
  });
}

Result<json::Value> apply(Session& s, const ApplyArgs& a, const RunCtx& r) {
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, chosen_set(*d->doc, a, r.id));
  // Taken by value because the document it comes from is replaced further down, while the name is
  // still needed for the answer.
  const vars::DataSet set = d->doc->variables.data_sets[index];
  // When the session has an `authorize` hook, each image path of the set is put to it before the
  // edit begins. The first refusal ends the command with no value written.
  if (s.authorize)
    for (const vars::DataValue& v : set.values)
      if (const auto* p = std::get_if<vars::Value::pixels>(&v.value.value))
        if (auto refused = s.authorize("image.applyDataSet",
                                       json::Value(json::Object{{"path", p->value}})))
          return std::unexpected(std::move(*refused));
  // All layer changes of the set happen inside one `edit` call, which is what makes them a single
  // undo step.
  CORVANTHEL_TRY(s.edit(r, fmt::format("Apply Data Set \"{}\"", set.name),
                        [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                          // The definitions are copied because `apply_to_doc` changes the document
                          // while reading them; a span into that same document would be tied to
                          // the object being modified.
                          const auto defs = doc.variables.defs;
                          CORVANTHEL_TRY(apply_to_doc(doc, defs, set.values));
                          return json::Value{};
                        }));
  // The state is fetched again after the edit rather than relying on the pointer taken before it.
  DocState* state = s.active_doc();
  Document copy = *state->doc;
  // The active index is recorded outside the edit, by the same copy, swap and revision count as in
  // `change_variables`.
  copy.variables.active = index;
  state->doc = std::make_shared<const Document>(std::move(copy));
  state->revision += 1;
  return json::Value(json::Object{{"applied", set.name}, {"index", std::uint64_t(index)}});
}

// Adapts `list` to the signature of a run function; the command has no parameters to read.
Result<json::Value> list_run(Session& s, const json::Value&, const RunCtx&) { return list(s); }

Result<json::Value> import_sets(Session& s, const ImportArgs& a, const RunCtx& r) {
  if (!a.path) return std::unexpected(bad(r.id, "need `path`"));
  std::string delimiter = ",";
  if (a.delimiter && !a.delimiter->empty()) {
    // Only the first character of the given delimiter counts, so ";;" acts as ";". If it does not
    // start with a well-formed UTF-8 sequence, the malformed bytes are taken instead, at least
    // one, so the delimiter is not left empty.
    std::size_t skip = 0;
    const std::size_t n = corvanthel_base::utf8_sequence(*a.delimiter, 0, skip);
    delimiter = a.delimiter->substr(0, n > 0 ? n : std::max<std::size_t>(skip, 1));
  }
  // The whole file is held while it is read: refused when the machine cannot hold it.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*a.path, ec);
  // A failed size query only skips this estimate; the read that follows decides whether the file
  // can be used.
  if (!ec)
    if (auto refused = memory::refuse_beyond(double(size) * 2, fmt::format("reading `{}`", *a.path)))
      return std::unexpected(std::move(*refused));
  auto bytes = file_cmds::read_regular_file(*a.path, std::numeric_limits<std::uintmax_t>::max(),
                                            "the file is too large");
  if (!bytes) return std::unexpected(EngineError::failed(fmt::format("read `{}`: {}", *a.path, bytes.error())));
  // The view borrows from `bytes`, which must stay alive until parsing is done. The parsed sets
  // own their strings and do not depend on it.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!corvanthel_base::is_valid_utf8(text))
    return std::unexpected(EngineError::failed(
        fmt::format("read `{}`: stream did not contain valid UTF-8", *a.path)));
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(std::vector<vars::DataSet> sets,
                        parse_data_sets(text, delimiter, d->doc->variables.defs, r.id));
  // Counted before the sets are moved into the document.
  const std::size_t count = sets.size();
  CORVANTHEL_TRY(change_variables(s, [&](Document& doc) -> Result<void> {
    // An import replaces all data sets already there; it does not append to them.
    doc.variables.data_sets = std::move(sets);
    return {};
  }));
  return json::Value(json::Object{{"imported", std::uint64_t(count)}});
}

Result<json::Value> export_sets(Session& s, const ExportArgs& a, const RunCtx& r) {
  if (!a.dir) return std::unexpected(bad(r.id, "need `dir`"));
  const std::string format = a.format.value_or("png");
  // What it makes and writes goes again when it fails part of the way.
  file_cmds::WrittenFiles written;
  if (const std::error_code ec = written.make_folders(*a.dir))
    return std::unexpected(EngineError::failed(fmt::format("mkdir `{}`: {}", *a.dir, ec.message())));
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  // Holding the shared pointer keeps this document alive for the whole export, which the pointers
  // in `chosen` rely on.
  const std::shared_ptr<const Document> base = d->doc;
  std::vector<const vars::DataSet*> chosen;
  // Sets are exported in document order, not in the order asked for. Requested names that do not
  // exist are passed over, and only an entirely empty selection is an error.
  for (const vars::DataSet& set : base->variables.data_sets)
    if (!a.data_sets || std::ranges::find(*a.data_sets, set.name) != a.data_sets->end())
      chosen.push_back(&set);
  if (chosen.empty()) return std::unexpected(bad(r.id, "no data sets to export"));
  const std::string pattern = a.naming.value_or("{name}");
  const std::size_t dot = base->name.rfind('.');
  // Only the last extension is cut: "poster.final.psd" gives "poster.final", and a name without a
  // dot is kept whole.
  const std::string stem = dot == std::string::npos ? base->name : base->name.substr(0, dot);
  // Takes what follows the last dot or slash of the format, or all of it when there is none.
  // Lowercased, ".PNG" and "png" both give "png", the extension by which the encoder is chosen.
  std::string ext = format.substr(std::min(format.size(), format.find_last_of("./\\") == std::string::npos
                                                              ? 0
                                                              : format.find_last_of("./\\") + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  json::Array files;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // Each set starts from the unchanged base. Otherwise values of one set would remain for
    // variables the next one leaves out, and pixel boxes would be measured from images already
    // replaced. The open document itself is not altered.
    Document copy = *base;
    CORVANTHEL_TRY(apply_to_doc(copy, base->variables.defs, chosen[i]->values));
    std::string name = pattern;
    // The order matters: `safe_name` turns braces into "_", so a set called "{index}" is not
    // expanded by the next step, and the document name goes in last, so placeholders inside it
    // stay literal.
    replace_all(name, "{name}", safe_name(chosen[i]->name));
    // The number counts the chosen sets from 1, padded to three digits: the third gives "003", the
    // thousandth "1000".
    replace_all(name, "{index}", fmt::format("{:03}", i + 1));
    replace_all(name, "{document}", stem);
    const std::string path = fmt::format("{}/{}.{}", *a.dir, name, format);
    auto exported = corvanthel_io::export_(copy, "file." + ext, corvanthel_io::ExportOptions{});
    if (!exported)
      return std::unexpected(EngineError::failed(fmt::format(
          "export `{}`: {}", chosen[i]->name, corvanthel_io::to_string(exported.error()))));
    // Asked before writing, because afterwards the file exists in either case. Only files new to
    // the folder are registered, so clean-up after a failure does not delete one that was there
    // before.
    const bool existed = fs::exists(path);
    CORVANTHEL_TRY(file_cmds::write_file(path, exported->bytes));
    if (!existed) written.wrote(path);
    files.emplace_back(path);
  }
  // Reached only when all sets are written; an earlier return leaves `written` without this call,
  // and it then takes back what it recorded.
  written.keep();
  // Must come before `files` is moved into the answer.
  const std::size_t count = files.size();
  return json::Value(json::Object{{"files", json::Value(std::move(files))},
                                  {"count", std::uint64_t(count)}});
}

std::optional<std::string> doc_rule(const Session& session) {
  // The text is the reason the command cannot run, and no value means it can. The run functions
  // still test for a document themselves.
  if (session.active_doc() == nullptr) return "no document";
  return std::nullopt;
}

// Whether a line holds nothing but white space.
bool blank_line(std::string_view line) {
  return corvanthel_base::trim_unicode_whitespace(line).empty();
}

}  // namespace

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

Result<json::Value> list(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  return list_of(*d->doc);
}

Result<void> apply_to_doc(Document& document, std::span<const vars::VariableDef> defs,
                          std::span<const vars::DataValue> values) {
  // With nothing to write, the pass ends before the pixel format is worked out.
  if (defs.empty() || values.empty()) return {};
  const auto format = commands::layer_pixel_format(document);
  // Values are applied in order, so for two values of the same variable the later one wins. After
  // an error the earlier values are already in `document`; `export_sets` therefore passes a copy
  // it can drop.
  for (const vars::DataValue& v : values) {
    const auto def = std::ranges::find(defs, v.variable, &vars::VariableDef::name);
    if (def == defs.end()) continue;
    const auto* vis = std::get_if<vars::Value::visibility>(&v.value.value);
    const auto* text = std::get_if<vars::Value::text>(&v.value.value);
    const auto* pixels = std::get_if<vars::Value::pixels>(&v.value.value);
    const auto* pixel_def = std::get_if<vars::VarKind::pixelReplacement>(&def->kind.value);
    // The kind of the value and the kind of the definition must both fit. A pair that does not
    // match, such as text for a visibility variable, passes through all branches without effect.
    if (vis != nullptr && std::holds_alternative<vars::VarKind::visibility>(def->kind.value)) {
      if (Layer* layer = document.layer_mut(def->layer)) layer->visible = vis->value;
    } else if (text != nullptr &&
               std::holds_alternative<vars::VarKind::textReplacement>(def->kind.value)) {
      Layer* layer = document.layer_mut(def->layer);
      auto* t = layer != nullptr ? std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind)
                                 : nullptr;
      // The layer may have been removed or changed to another kind since the definition was made;
      // the value is then skipped without an error.
      if (t == nullptr) continue;
      t->text = text->value;
      // Runs, paragraphs and the cache belong to the previous text, so they go along with it.
      t->runs.clear();
      t->paragraphs.clear();
      t->cache.reset();
    } else if (pixels != nullptr && pixel_def != nullptr) {
      const Layer* layer = document.layer(def->layer);
      Rect box;
      if (layer != nullptr)
        if (const Surface* shown = layer->content.pixels()) box = shown->content_bounds();
      // The image is placed where the layer's present pixels are. A layer that is missing, empty
      // or without pixels gives no box, and the whole canvas is used instead.
      if (box.is_empty())
        box = Rect::from_size(0, 0, document.size.width, document.size.height);
      // The file is read before the layer is tested, so an unreadable path ends the pass even when
      // the layer could not have taken the image.
      CORVANTHEL_TRY_ASSIGN(Surface placed, placed_image(pixels->value, box, format, *pixel_def));
      if (layer == nullptr || layer->content.as_raster() == nullptr) continue;
      *document.layer_mut(def->layer)->content.as_raster() = std::move(placed);
    }
  }
  return {};
}

std::vector<std::string> split_csv(std::string_view line, std::string_view delimiter) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    // Walking byte by byte is sound for UTF-8, since a quote character does not occur inside a
    // multi-byte sequence. As an example, the line a,"b,""c""",d gives the three fields a, then
    // b,"c" and then d.
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        field += c;
      }
      ++i;
    } else if (c == '"') {
      // A quote may also open in the middle of a field: ab"c,d"e is the single field abc,de. A
      // quote left open runs to the end of the line.
      quoted = true;
      ++i;
    } else if (!delimiter.empty() && line.substr(i, delimiter.size()) == delimiter) {
      out.push_back(std::move(field));
      // A moved-from string has no guaranteed content, so it is cleared before the next field is
      // collected.
      field.clear();
      i += delimiter.size();
    } else {
      field += c;
      ++i;
    }
  }
  // The last field has no delimiter behind it and is added here, even when empty: "a," gives two
  // fields and an empty line gives one. The result thus has at least one entry, which
  // `parse_data_sets` relies on when it reads the first field unchecked.
  out.push_back(std::move(field));
  return out;
}

Result<std::vector<vars::DataSet>> parse_data_sets(std::string_view text, std::string_view delimiter,
                                                   std::span<const vars::VariableDef> defs,
                                                   std::string_view id) {
  // A byte-order mark opens the text without being a part of it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  // A line feed ends the record whether or not a quote is open, because lines are cut before
  // `split_csv` sees them. The position moves past the end after the last line, which stops the
  // loop, and the empty rest behind a final line feed is dropped as blank.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Files with CR LF line ends would otherwise carry the CR into the last field, and the last
    // header name would match no variable.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!blank_line(line)) lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty()) return std::unexpected(bad(id, "empty CSV"));
  const std::vector<std::string> header = split_csv(lines[0], delimiter);
  const auto lowered = [](std::string_view s) {
    std::string out(s);
    // Only ASCII letters are changed; the bytes of other characters pass through, so the text
    // stays valid UTF-8.
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  // The first column holds set names when its header is blank or "dataset" in any ASCII case. With
  // any other header it is treated like the rest, as a possible variable.
  const bool name_column =
      blank_line(header[0]) || lowered(header[0]) == "dataset";
  // One entry per header field; null marks a column to be ignored, either the name column or a
  // header that matches no definition. The pointers refer into `defs`.
  std::vector<const vars::VariableDef*> columns(header.size(), nullptr);
  std::size_t matched = 0;
  for (std::size_t c = name_column ? 1 : 0; c < header.size(); ++c) {
    // The match is exact and untrimmed, so a header " Title" does not find the variable "Title".
    const auto def = std::ranges::find(defs, header[c], &vars::VariableDef::name);
    if (def != defs.end()) {
      columns[c] = &*def;
      ++matched;
    }
  }
  // Every row may give a value per matched column: refused before it is built when the machine
  // cannot hold that, and each line's fields are estimated before the line is split.
  const double values = double(lines.size() - 1) * double(matched);
  // With 1001 lines and 3 matched columns, 1000 * 3 = 3000 values are estimated. The arithmetic is
  // in double, so large counts cannot wrap around and slip under the limit.
  if (auto refused = memory::refuse_beyond(
          values * double(sizeof(vars::DataValue) + 32) + double(text.size()),
          fmt::format("{} data sets of {} values", lines.size() - 1, matched)))
    return std::unexpected(std::move(*refused));
  std::vector<vars::DataSet> sets;
  sets.reserve(lines.size() - 1);
  for (std::size_t n = 1; n < lines.size(); ++n) {
    // Counting the first byte of the delimiter gives an upper bound without splitting: delimiters
    // inside quotes are counted too, so a,"b,c" is estimated at three fields but has two.
    const double fields =
        double(std::ranges::count(lines[n], delimiter.empty() ? ',' : delimiter[0])) + 1;
    if (auto refused = memory::refuse_beyond(fields * double(sizeof(std::string)) + double(lines[n].size()),
                                             fmt::format("a line of {} fields", fields)))
      return std::unexpected(std::move(*refused));
    const std::vector<std::string> row = split_csv(lines[n], delimiter);
    vars::DataSet set;
    // `n` counts non-blank lines after the header, so an unnamed third row becomes "Data Set 3"
    // even if empty lines stand between.
    set.name = name_column && !blank_line(row[0]) ? row[0] : fmt::format("Data Set {}", n);
    // A row shorter than the header gives no values for the missing columns, so applying it leaves
    // those layers alone. Cells beyond the header are ignored.
    for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c) {
      const vars::VariableDef* def = columns[c];
      if (def == nullptr) continue;
      const auto value = [&]() -> vars::Value {
        if (std::holds_alternative<vars::VarKind::visibility>(def->kind.value)) {
          // The cell is trimmed and lowercased first, so " Yes " means visible. Any text outside
          // the listed words, including an empty cell, means hidden. Text and pixel cells below
          // are taken over exactly as they stand.
          const std::string cell = lowered(corvanthel_base::trim_unicode_whitespace(row[c]));
          return {vars::Value::visibility{cell == "1" || cell == "on" || cell == "yes" ||
                                          cell == "true" || cell == "visible"}};
        }
        if (std::holds_alternative<vars::VarKind::textReplacement>(def->kind.value))
          return {vars::Value::text{row[c]}};
        return {vars::Value::pixels{row[c]}};
      };
      set.values.push_back({def->name, value()});
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

std::vector<CommandSpec> specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  // The menu paths are static so that they outlive this call; a record that merely refers to its
  // path would otherwise be left with a dangling one.
  static constexpr std::string_view kVariablesMenu[] = {"Image", "Variables"};
  static constexpr std::string_view kImageMenu[] = {"Image"};
  static constexpr std::string_view kImportMenu[] = {"File", "Import"};
  static constexpr std::string_view kExportMenu[] = {"File", "Export"};
  constexpr std::span<const std::string_view> none{};
  // `typed_run` joins a field table to its run function, so the table, the function and the
  // declarations in one record must belong together. `variables.list` takes no parameters and has
  // no menu path, and so uses a plain run function.
  return {
      {"image.variables.define", "Define\u2026", kVariablesMenu, kDeclared, doc_rule,
       typed_run<kDefineFields, define>, no, true, kDefineDecls, "\u2192 {defs,dataSets,active}"},
      {"image.variables.dataSets", "Data Sets\u2026", kVariablesMenu, kDeclared, doc_rule,
       typed_run<kDataSetsFields, data_sets>, no, true, kDataSetsDecls,
       "\u2192 {defs,dataSets,active}"},
      {"image.applyDataSet", "Apply Data Set\u2026", kImageMenu, kDeclared, doc_rule,
       typed_run<kApplyFields, apply>, no, true, kApplyDecls,
       "\u2192 {applied, index}: sets layer visibility/text/pixels from the data set (one history step)"},
      {"file.import.variableDataSets", "Variable Data Sets\u2026", kImportMenu, kDeclared,
       doc_rule, typed_run<kImportFields, import_sets>, no, true, kImportDecls,
       "\u2192 {imported}: CSV header = variable names, each row a data set (first column may be "
       "the data-set name)"},
      {"file.export.dataSetsAsFiles", "Data Sets as Files\u2026", kExportMenu, kDeclared, doc_rule,
       typed_run<kExportFields, export_sets>, no, true, kExportDecls,
       "\u2192 {files,count}: apply each data set and export the flattened document"},
      {"variables.list", "List Variables", none, "{} \u2192 {defs,dataSets,active}", doc_rule,
       list_run, no, false},
  };
}

}  // namespace corvanthel_engine::variables_cmds
