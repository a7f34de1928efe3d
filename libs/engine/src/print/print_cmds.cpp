// The print command family: Print, Print One Copy, Package and Paths to Vector Art.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"
#include "layer/run_and_wait.hpp"
#include "print/print_params.hpp"

namespace corvanthel_engine::print_cmds {

namespace {

// Registers the File commands that print, package and export paths, and carries out the last two.
// The two print entries end in do_print and differ only in the parameters and command id they hand
// over. package copies the linked files beside a saved copy of the document and relinks that copy
// in a private session, so the open document keeps its own links. paths_to_vector_art wraps
// paths_to_vector_text, which builds PostScript text from a document without needing a session.
// specs ties each command id to its check, its run adapter and its declared parameters.
constexpr std::string_view kFile[] = {"File"};
constexpr std::string_view kFileExport[] = {"File", "Export"};

// The part of a path after its last "/" or "\"; the whole path without either.
std::string last_part(std::string_view path) {
  // Both separators count, so "C:\art\logo.psd" and "/art/logo.psd" both give "logo.psd". A path
  // that ends in a separator gives an empty string.
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The format stays raw JSON, so a value that is not a string falls back to the default in package
// instead of being turned into text.
struct PackageArgs {
  std::optional<std::string> dir;
  const json::Value* format = nullptr;
};
const params::Field<PackageArgs> kPackageFields[] = {
    params::field<&PackageArgs::dir>(decls::kPackageDir),
    params::field<&PackageArgs::format>(decls::kPackageFormat),
};

struct VectorArgs {
  std::optional<std::string> path;
  std::optional<std::string> paths;
};
const params::Field<VectorArgs> kVectorFields[] = {
    params::field<&VectorArgs::path>(decls::kVectorPath),
    params::field<&VectorArgs::paths>(decls::kPaths),
};

// Fixed four decimals for PostScript numbers. Negative zero compares equal to 0.0 and is replaced,
// so it prints as "0.0000" and not "-0.0000".
std::string f4(double v) { return fmt::format("{:.4f}", v == 0.0 ? 0.0 : v); }

// The run_ adapters give the public functions the signature that specs() registers; the run
// context is not used.
Result<json::Value> run_print(Session& session, const json::Value& params, const RunCtx&) {
  return print(session, params);
}
Result<json::Value> run_print_one_copy(Session& session, const json::Value& params, const RunCtx&) {
  return print_one_copy(session, params);
}
Result<json::Value> run_package(Session& session, const json::Value& params, const RunCtx&) {
  return package(session, params);
}
Result<json::Value> run_paths(Session& session, const json::Value& params, const RunCtx&) {
  return paths_to_vector_art(session, params);
}

}  // namespace

Result<json::Value> print(Session& session, const json::Value& params) {
  return do_print(session, params, "file.print");
}

Result<json::Value> print_one_copy(Session& session, const json::Value& params) {
  // Starts from the parameters of the last print, or from an empty object when nothing was printed
  // in this session. Keys passed in this call replace the stored ones.
  json::Value merged = session.last_print.value_or(json::Value(json::Object{}));
  if (merged.is_object() && params.is_object())
    for (const auto& [key, value] : params.as_object())
      merged.as_object().insert_or_assign(key, value);
  if (!merged.is_object()) merged = json::Value(json::Object{});
  // Set after the merge so that it wins over both sources: a last print with 5 copies still gives
  // 1 here.
  merged.as_object().insert_or_assign("copies", json::Value(std::uint64_t(1)));
  return do_print(session, merged, "file.printOneCopy");
}

Result<json::Value> package(Session& session, const json::Value& params) {
  constexpr std::string_view kId = "file.package";
  PackageArgs args;
  if (params.is_object()) {
    CORVANTHEL_TRY_ASSIGN(args, params::read<PackageArgs>(kId, params, kPackageFields));
  }
  if (!args.dir || args.dir->empty())
    return std::unexpected(bad(kId, "missing \"dir\" (where to create the package folder)"));
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Holds the document by shared pointer, so the walk, the raw layer pointers and the later copy
  // all see the same state.
  const std::shared_ptr<const Document> copy = state->doc;
  // The folder and the document share this name, taken from the saved file's path or, for a
  // document never saved, from its name.
  const std::string base =
      file_cmds::sanitize(file_cmds::stem(state->path ? *state->path : copy->name));
  const std::string format = args.format != nullptr && args.format->is_string()
                                 ? args.format->as_string()
                                 : std::string("zorvik");
  // Checked before the first file is written, so a wrong format leaves nothing on disk.
  if (format != "zorvik" && format != "psd" && format != "psb")
    return std::unexpected(
        bad(kId, fmt::format("unknown package format `{}` (zorvik|psd|psb)", format)));
  const std::string folder = file_cmds::join(*args.dir, base);
  const std::string links = file_cmds::join(folder, "Links");
  // Pairs of source path and packaged path, one for each distinct file copied. relinks holds one
  // entry per layer instead, since several layers may share a file.
  std::vector<std::pair<std::string, std::string>> copied;
  std::vector<std::pair<LayerId, std::string>> relinks;
  json::Array missing;
  for (const corvanthel_doc::WalkEntry& entry : copy->walk()) {
    const auto* smart =
        std::get_if<corvanthel_doc::LayerContent::Smart>(&entry.layer->content.kind);
    if (smart == nullptr) continue;
    const auto* linked = std::get_if<corvanthel_doc::SmartSource::Linked>(&smart->source.kind);
    if (linked == nullptr) continue;
    const std::string& source = linked->path;
    // A source already copied is not read again; the layer is only pointed at the existing copy.
    const auto known = std::find_if(copied.begin(), copied.end(),
                                    [&](const auto& c) { return c.first == source; });
    if (known != copied.end()) {
      relinks.emplace_back(entry.layer->id, known->second);
      continue;
    }
    std::string name = last_part(source);
    // Files from different folders may share a name. With /a/logo.psd copied first, /b/logo.psd
    // finds one entry in the list and becomes "1-logo.psd", so the first copy is not overwritten.
    const bool clash = std::any_of(copied.begin(), copied.end(),
                                   [&](const auto& c) { return last_part(c.first) == name; });
    if (clash) name = fmt::format("{}-{}", copied.size(), name);
    const std::string destination = file_cmds::join(links, name);
    auto bytes = file_cmds::read_file(source);
    // An unreadable source does not stop the package: it is reported under "missing" and its layer
    // gets no relink. A failed write does end the command.
    if (!bytes) {
      missing.emplace_back(source);
      continue;
    }
    CORVANTHEL_TRY(file_cmds::write_file(destination, *bytes));
    copied.emplace_back(source, destination);
    relinks.emplace_back(entry.layer->id, destination);
  }
  // The relink commands act on the active document of a session, so the copy gets a session of its
  // own. The layer ids gathered from the original are used to find the same layers in it.
  Session priv;
  priv.add_document(Document(*copy), std::nullopt);
  for (const auto& [layer, destination] : relinks) {
    json::Object relink;
    relink.insert_or_assign("layer", json::Value(std::uint64_t(layer.value)));
    relink.insert_or_assign("path", json::Value(destination));
    CORVANTHEL_TRY(commands::run_and_wait(priv, "layer.smartObjects.relinkToFile",
                                          json::Value(std::move(relink))));
  }
  const std::string document = file_cmds::join(folder, fmt::format("{}.{}", base, format));
  // Saved only after the relinks, so the file on disk refers to the packaged copies.
  CORVANTHEL_TRY_ASSIGN(const std::vector<std::string> warnings,
                        file_cmds::save_doc(*priv.active_doc()->doc, document));
  json::Object out;
  out.insert_or_assign("folder", json::Value(folder));
  out.insert_or_assign("document", json::Value(document));
  json::Array link_list;
  for (const auto& c : copied) link_list.emplace_back(c.second);
  out.insert_or_assign("links", json::Value(std::move(link_list)));
  out.insert_or_assign("missing", json::Value(std::move(missing)));
  json::Array warning_list;
  for (const std::string& w : warnings) warning_list.emplace_back(w);
  out.insert_or_assign("warnings", json::Value(std::move(warning_list)));
  return json::Value(std::move(out));
}

// Availability check for the export command: a returned text is the reason it cannot run, and
// nullopt means it can. A work path alone is enough.
std::optional<std::string> has_paths(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::string("no document open");
  if (state->doc->paths.empty() && !state->doc->work_path)
    return std::string("the document has no paths");
  return std::nullopt;
}

// Returns the text and the number of paths written. "work" picks the work path, "all" picks the
// saved paths followed by the work path, and other selectors must equal a saved path's name
// exactly.
std::pair<std::string, std::size_t> paths_to_vector_text(const Document& document,
                                                         std::string_view selector) {
  // Holds views and pointers into the document, which must stay unchanged until the text is built.
  std::vector<std::pair<std::string_view, const corvanthel_vector::Path*>> chosen;
  if (selector == "work") {
    if (document.work_path) chosen.emplace_back("Work Path", &*document.work_path);
  } else {
    for (const auto& named : document.paths)
      if (selector == "all" || named.name == selector) chosen.emplace_back(named.name, &named.path);
    if (selector == "all" && document.work_path)
      chosen.emplace_back("Work Path", &*document.work_path);
  }
  const double r = document.resolution_dpi;
  // Points per pixel: at 300 dpi k is 0.24, so 3000 pixels become 720 points. NaN needs its own
  // test because std::max(r, 1.0) would return it; the lower limit of 1 keeps zero and negative
  // resolutions out of the division.
  const double k = 72.0 / (std::isnan(r) ? 1.0 : std::max(r, 1.0));
  const double page_w = k * double(document.size.width);
  const double page_h = k * double(document.size.height);
  std::string title = document.name;
  // Parentheses delimit a PostScript string, so those in the name would upset the title's own
  // pair.
  std::replace(title.begin(), title.end(), '(', '_');
  std::replace(title.begin(), title.end(), ')', '_');
  std::string out = "%!PS-Tavel-2.0 EPSF-1.2\n%%Creator: Ondrel\n";
  // fmt treats only braces as special, so "%%" is written as two percent signs, as the PostScript
  // comments need.
  out += fmt::format("%%Title: ({})\n", title);
  out += fmt::format("%%BoundingBox: 0 0 {} {}\n", std::ceil(page_w), std::ceil(page_h));
  out += fmt::format("%%HiResBoundingBox: 0 0 {} {}\n", f4(page_w), f4(page_h));
  out += fmt::format("%VA3_Cropmarks: 0 0 {} {}\n", f4(page_w), f4(page_h));
  out += "%%DocumentProcessColors: Black\n%%EndComments\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  const auto point = [&](const corvanthel_geom::Point& p) {
    // Document y grows downwards and PostScript y upwards, hence the flip: on a page 720 points
    // high, a point at k * y = 100 is written at 620.
    return fmt::format("{} {}", f4(k * p.x), f4(page_h - k * p.y));
  };
  std::size_t count = 0;
  for (const auto& [name, path] : chosen) {
    std::vector<const corvanthel_vector::Subpath*> subpaths;
    // Subpaths without knots are dropped, which also makes the front() call below valid. A path
    // left with none is neither written nor counted.
    for (const auto& sp : path->subpaths)
      if (!sp.knots.empty()) subpaths.push_back(&sp);
    if (subpaths.empty()) continue;
    ++count;
    out += fmt::format("%%Note: {}\n", name);
    const bool compound = subpaths.size() > 1;
    // Several subpaths are bracketed by "*u" and "*U" to stay one compound path; a single one
    // needs no bracket.
    if (compound) out += "*u\n";
    for (const corvanthel_vector::Subpath* sp : subpaths) {
      const auto& knots = sp->knots;
      out += point(knots.front().anchor) + " m\n";
      // Four knots give 4 segments when closed and 3 when open. In the closed case the modulo
      // leads the last segment from knot 3 back to knot 0. A lone knot yields only its move.
      const std::size_t segments =
          knots.size() == 1 ? 0 : (sp->closed ? knots.size() : knots.size() - 1);
      for (std::size_t i = 0; i < segments; ++i) {
        const auto& a = knots[i];
        const auto& b = knots[(i + 1) % knots.size()];
        // With both facing handles resting on their anchors the curve is straight, so a line is
        // written.
        if (a.out_ctrl == a.anchor && b.in_ctrl == b.anchor)
          out += point(b.anchor) + " L\n";
        else
          out += point(a.out_ctrl) + " " + point(b.in_ctrl) + " " + point(b.anchor) + " C\n";
      }
      // Ends the path without fill or stroke; the lower-case operator also marks it closed.
      out += sp->closed ? "n\n" : "N\n";
    }
    if (compound) out += "*U\n";
  }
  out += "%%PageTrailer\n%%Trailer\n%%EOF\n";
  return {std::move(out), count};
}

Result<json::Value> paths_to_vector_art(Session& session, const json::Value& params) {
  constexpr std::string_view kId = "file.export.pathsToVectorArt";
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  VectorArgs args;
  if (params.is_object()) {
    CORVANTHEL_TRY_ASSIGN(args, params::read<VectorArgs>(kId, params, kVectorFields));
  }
  const std::string selector = args.paths.value_or("all");
  auto [text, count] = paths_to_vector_text(*state->doc, selector);
  // Reached for an unknown selector and for paths without knots alike, before a file is written.
  if (count == 0) return std::unexpected(bad(kId, fmt::format("no paths match `{}`", selector)));
  json::Object out;
  out.insert_or_assign("paths", json::Value(std::uint64_t(count)));
  // With a target path the text goes to that file and the result names it; otherwise the text
  // itself is returned under "eps".
  if (args.path && !args.path->empty()) {
    CORVANTHEL_TRY(file_cmds::write_file(
        *args.path, std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    out.insert_or_assign("path", json::Value(*args.path));
  } else {
    out.insert_or_assign("eps", json::Value(std::move(text)));
  }
  return json::Value(std::move(out));
}

std::vector<CommandSpec> specs() {
  return {
      {"file.print", "Print\u2026", kFile, kDeclared, file_cmds::native_doc, run_print, "Cmd+P",
       true, decls::kPrint, decls::kPrintNote},
      {"file.printOneCopy",
       "Print One Copy",
       kFile,
       {},
       file_cmds::native_doc,
       run_print_one_copy,
       "Cmd+Alt+Shift+P",
       true,
       {},
       decls::kPrintOneCopyNote},
      {"file.package", "Package\u2026", kFile, kDeclared, file_cmds::native_doc, run_package,
       std::nullopt, true, decls::kPackage, decls::kPackageNote},
      {"file.export.pathsToVectorArt", "Paths to Vector Art\u2026", kFileExport, kDeclared,
       has_paths, run_paths, std::nullopt, true, decls::kPathsToVectorArt,
       decls::kPathsToVectorArtNote},
  };
}

}  // namespace corvanthel_engine::print_cmds
