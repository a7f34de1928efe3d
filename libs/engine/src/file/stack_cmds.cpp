// Layers to files, load files into stack and the conditional mode change.
#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "core/typed_run.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/batch.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"
#include "file/written_files.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

constexpr std::string_view kLoadStack = "file.scripts.loadFilesIntoStack";
constexpr std::string_view kConditional = "file.automate.conditionalModeChange";

// The folder ("dir", else "output", each a non-empty text; refused as missing "output" without
// either), the extension ("png" for a format that is no text), the prefix (the document's name
// for one that is no text), whether hidden layers are left out and the options of the files.
struct LayersToFilesArgs {
  std::string folder;
  std::string_view format;
  std::optional<std::string> prefix;
  bool visible_only = true;
  SaveOpts save;
};

std::optional<std::string> fill_layers_dir(LayersToFilesArgs& out, const json::Value& params,
                                           const params::Decl& d) {
  if (const auto dir = params::read_text(params, d); dir && !dir->empty())
    out.folder = std::string(*dir);
  return std::nullopt;
}

std::optional<std::string> fill_layers_output(LayersToFilesArgs& out, const json::Value& params,
                                              const params::Decl& d) {
  if (!out.folder.empty()) return std::nullopt;
  const auto output = params::read_text(params, d);
  if (!output || output->empty()) return "missing \"" + std::string(d.key) + "\"";
  out.folder = std::string(*output);
  return std::nullopt;
}

constexpr params::Field<LayersToFilesArgs> kLayersToFilesOwnFields[] = {
    params::field(decls::kLayersDir, fill_layers_dir),
    params::field(decls::kLayersOutput, fill_layers_output),
    params::field<&LayersToFilesArgs::format>(decls::kLayersFormat),
    params::field<&LayersToFilesArgs::prefix>(decls::kLayersPrefix),
    params::field<&LayersToFilesArgs::visible_only>(decls::kVisibleOnly),
};
constexpr auto kLayersToFilesFields = params::joined(
    kLayersToFilesOwnFields, params::part<&LayersToFilesArgs::save, kSaveOptsFields>());

// The files of the stack: a folder, or a list whose items that are no texts are passed over.
struct StackArgs {
  params::TextOrTexts paths;
  bool smart = false;
};
const params::Field<StackArgs> kStackFields[] = {
    params::field<&StackArgs::paths>(decls::kStackPaths),
    params::field<&StackArgs::smart>(decls::kStackSmart),
};

// The target mode, required, and the modes the document must be in: one word, a list whose items
// that are no texts are passed over, or any mode for anything else.
struct ConditionalArgs {
  std::optional<params::TextOrTexts> from;
  std::string to;
};
const params::Field<ConditionalArgs> kConditionalFields[] = {
    params::field<&ConditionalArgs::from>(decls::kConditionalFrom),
    params::required_text<&ConditionalArgs::to>(decls::kConditionalTo),
};

}  // namespace

namespace {

Result<json::Value> layers_to_files_run(Session& session, const LayersToFilesArgs& args,
                                        const RunCtx&) {
  const std::string& folder = args.folder;
  std::string_view ext = args.format;
  ext.remove_prefix(std::min(ext.find_first_not_of('.'), ext.size()));
  const std::string extension = ascii_lower(ext);
  const bool visible_only = args.visible_only;
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // The snapshot stays alive while the files are written, whatever the nested saves do.
  const std::shared_ptr<const Document> document = state->doc;
  const std::string prefix = args.prefix.value_or(stem(document->name));
  // An empty prefix asks for none: the names then begin with the underscore.
  const std::string safe_prefix = prefix.empty() ? std::string() : sanitize(prefix);
  const SaveOpts& options = args.save;

  json::Array files;
  std::size_t number = 0;
  // The files written go again when a later one fails.
  WrittenFiles written;
  // Every file is the document with one of its layers as the only layer.
  Document single = *document;
  for (auto it = document->layers.rbegin(); it != document->layers.rend(); ++it) {
    const Layer& layer = *it;
    if (visible_only && !layer.visible) continue;
    const std::size_t index = number++;
    if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind)) continue;
    Layer copy = layer;
    copy.visible = true;
    copy.clipped = false;
    single.layers.clear();
    single.layers.push_back(std::move(copy));
    const std::string name =
        fmt::format("{}_{:04}_{}.{}", safe_prefix, index, sanitize(layer.name), extension);
    const std::string path = join(folder, name);
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    auto saved = save_doc(single, path, options);
    if (!saved) return std::unexpected(std::move(saved.error()));
    if (!existed) written.wrote(path);
    files.emplace_back(path);
  }
  written.keep();
  return json::Value(json::Object{{"files", json::Value(std::move(files))}});
}

Result<json::Value> load_stack_run(Session& session, const StackArgs& args, const RunCtx&) {
  std::vector<std::string> paths;
  if (const auto* folder = std::get_if<std::string_view>(&args.paths)) {
    auto listed = list_images(*folder);
    if (!listed) return std::unexpected(std::move(listed.error()));
    paths = std::move(*listed);
  } else {
    const auto& listed = std::get<std::vector<std::string_view>>(args.paths);
    paths.assign(listed.begin(), listed.end());
  }
  if (paths.empty())
    return std::unexpected(
        EngineError::invalid_params(std::string(kLoadStack), "no files to load"));

  // Each file is flattened as soon as it is loaded, so that only its pixels stay in memory; the
  // canvas grows to the largest width and height at the end.
  std::optional<Document> stack;
  corvanthel_color::PixelFormat format;
  std::vector<Layer> layers;
  layers.reserve(paths.size());
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (const std::string& path : paths) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto loaded = import(file_name(path), *bytes);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!stack) {
      stack.emplace(stem(paths.front()), loaded->size.width, loaded->size.height, loaded->mode,
                    loaded->depth);
      stack->resolution_dpi = loaded->resolution_dpi;
      stack->icc_profile = loaded->icc_profile;
      format = commands::layer_pixel_format(*stack);
    }
    width = std::max(width, loaded->size.width);
    height = std::max(height, loaded->size.height);
    layers.emplace_back(file_name(path),
                        corvanthel_doc::LayerContent::raster(
                            corvanthel_compose::flatten_to_surface(*loaded, format, std::nullopt)));
  }
  stack->size = {width, height};

  if (args.smart) {
    Layer group(stem(paths.front()), corvanthel_doc::LayerContent::group(std::move(layers)));
    auto smart = smart_cmds::layer_to_smart(*stack, group);
    if (!smart) return std::unexpected(std::move(smart.error()));
    stack->layers.push_back(std::move(*smart));
  } else {
    stack->layers = std::move(layers);
  }
  const std::size_t index = session.add_document(std::move(*stack), std::nullopt);
  return json::Value(
      json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                   {"layers", json::Value(static_cast<std::uint64_t>(paths.size()))}});
}

Result<json::Value> conditional_run(Session& session, const ConditionalArgs& args, const RunCtx&) {
  std::string target = ascii_lower(args.to);
  if (target == "gray") target = "grayscale";
  if (target != "rgb" && target != "grayscale" && target != "cmyk" && target != "lab") {
    return std::unexpected(EngineError::invalid_params(
        std::string(kConditional),
        fmt::format(R"(unsupported target mode "{}" (rgb, grayscale, cmyk, lab))", target)));
  }
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const std::string current = ascii_lower(corvanthel_color::name(state->doc->mode));

  std::vector<std::string> sources;
  if (const auto* word = args.from ? std::get_if<std::string_view>(&*args.from) : nullptr) {
    sources.push_back(ascii_lower(*word));
  } else if (args.from) {
    for (std::string_view item : std::get<std::vector<std::string_view>>(*args.from)) {
      // In a list, "gray" names grayscale as well.
      std::string source = ascii_lower(item);
      sources.push_back(source == "gray" ? "grayscale" : std::move(source));
    }
  } else {
    sources.emplace_back("any");
  }

  const bool listed = std::any_of(sources.begin(), sources.end(),
                                  [&](const std::string& s) { return s == "any" || s == current; });
  if (current != target && listed) {
    auto changed = session.execute("image.mode." + target, json::Value(json::Object{}));
    if (!changed) return std::unexpected(std::move(changed.error()));
    return json::Value(json::Object{{"changed", json::Value(true)}, {"mode", json::Value(target)}});
  }
  return json::Value(json::Object{{"changed", json::Value(false)}, {"mode", json::Value(current)}});
}

}  // namespace

const RunFn layers_to_files = params::typed_run<kLayersToFilesFields, layers_to_files_run>;
const RunFn load_files_into_stack = params::typed_run<kStackFields, load_stack_run>;
const RunFn conditional_mode_change = params::typed_run<kConditionalFields, conditional_run>;

}  // namespace corvanthel_engine::file_cmds
