// What a file cannot hold of a document, from the document and the writer its name chooses.
#include "corvanthel_io/losses.hpp"

#include <algorithm>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/psd_export.hpp"

namespace corvanthel_io {

namespace {

// Works out which parts of a document a save would drop, from the extension of the path and the
// export options. losses picks one branch: the native format, PSD, PDF, layered TIFF or a flat
// image. For a flat image, flat_losses joins the walk over the layer tree with the checks of the
// flat writer. Findings go through lose, which keeps each kind once, and lists that may hold
// several are sorted before loss_phrase can turn them into text.
constexpr auto kLossNames = corvanthel_base::enum_names<Loss>(
    "layers", "layer masks", "layer effects", "editable text", "vector data", "hidden layers",
    "alpha channels", "paths", "bit depth", "colour mode", "transparency", "guides", "slices",
    "notes", "layer comps", "timeline", "variables", "colour profile", "metadata", "resolution");

// Keeps the order of discovery; losses sorts afterwards.
void lose(std::vector<Loss>& out, Loss loss) {
  if (std::ranges::find(out, loss) == out.end()) out.push_back(loss);
}

// What flattening the layers gives up: each kind of layer content and layer part found, and
// the layers themselves when there is more than one or nothing else explains the flattening.
void tree_losses(const corvanthel_doc::LayerList& layers, std::vector<Loss>& out) {
  // Hidden layers are still examined, so their masks, effects and children are reported too.
  for (const corvanthel_doc::Layer& layer : layers) {
    if (!layer.visible) lose(out, Loss::HiddenLayers);
    if (layer.mask) lose(out, Loss::LayerMasks);
    if (layer.vector_mask) lose(out, Loss::VectorData);
    if (!layer.effects.items.empty() || layer.effects.psd_raw) lose(out, Loss::LayerEffects);
    const auto& kind = layer.content.kind;
    if (std::holds_alternative<corvanthel_doc::text::TextLayer>(kind))
      lose(out, Loss::EditableText);
    else if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(kind))
      lose(out, Loss::VectorData);
    else if (const auto* children = layer.children()) {
      // A group counts as layers by itself, even when it is empty.
      lose(out, Loss::Layers);
      tree_losses(*children, out);
    } else if (!std::holds_alternative<corvanthel_doc::Surface>(kind)) {
      // A plain surface adds nothing, while content of the remaining kinds is lost as a layer.
      lose(out, Loss::Layers);
    }
  }
}

std::vector<Loss> flat_losses(const corvanthel_doc::Document& document,
                              corvanthel_codecs::Format format, const ExportOptions& options) {
  std::vector<Loss> out;
  // A document that flat::single_layer accepts needs no flattening, so the walk is skipped.
  if (!document.layers.empty() && flat::single_layer(document) == nullptr) {
    tree_losses(document.layers, out);
    // Two plain visible pixel layers yield nothing in the walk but still get merged, so the layers
    // are named here.
    if (out.empty() || document.layer_count() > 1) lose(out, Loss::Layers);
  }
  for (const Loss loss : flat::beyond_image(document)) lose(out, loss);
  for (const Loss loss : flat::image_losses(document, format, options.encode)) lose(out, loss);
  return out;
}

}  // namespace

std::string_view name(Loss loss) { return kLossNames.name(loss); }

// True for exactly the kinds that tree_losses can report; a kind added there belongs here too.
bool flattening(Loss loss) {
  switch (loss) {
    case Loss::Layers:
    case Loss::LayerMasks:
    case Loss::LayerEffects:
    case Loss::EditableText:
    case Loss::VectorData:
    case Loss::HiddenLayers: return true;
    default: return false;
  }
}

bool tiff_as_flat(const corvanthel_doc::Document& document) {
  using corvanthel_color::ColorMode;
  // Testing for no layers first also makes the later layers.front() valid.
  if (document.layers.empty() || document.mode == ColorMode::Lab ||
      document.mode == ColorMode::Multichannel)
    return true;
  // A background alone is a flat TIFF unless the document holds what only the layered one's
  // resources keep (its alpha channels neither keeps).
  if (flat::single_layer(document) == nullptr || !document.layers.front().locks.transparency)
    return false;
  const std::vector<Loss> beyond = flat::beyond_image(document);
  return std::ranges::all_of(beyond, [](Loss l) { return l == Loss::AlphaChannels; });
}

std::vector<Loss> losses(const corvanthel_doc::Document& document, std::string_view path,
                         const ExportOptions& options) {
  const std::string ext = export_extension(path);
  std::vector<Loss> out;
  // The quick mask counts as one more alpha channel.
  const bool alpha_channels = !document.channels.empty() || document.quick_mask.has_value();
  if (ext == "zorvik") return out;
  if (ext == "psd" || ext == "psb") {
    using corvanthel_color::ColorMode;
    if (document.mode == ColorMode::Multichannel) {
      if (!document.layers.empty()) lose(out, Loss::Layers);
      if (document.depth == corvanthel_color::SampleType::F32) lose(out, Loss::BitDepth);
    }
    const std::size_t colours = corvanthel_color::channels(document.mode);
    // One channel is set aside besides the colours, so RGB takes four of kMaxChannels. The inner
    // minimum keeps the unsigned subtraction from wrapping.
    const std::size_t slots =
        psd_export::kMaxChannels - std::min(psd_export::kMaxChannels, colours + 1);
    if (document.channels.size() + (document.quick_mask ? 1 : 0) > slots)
      lose(out, Loss::AlphaChannels);
    if (document.paths.size() > psd_export::kMaxPaths) lose(out, Loss::Paths);
    std::ranges::sort(out);
    return out;
  }
  if (ext == "pdf") {
    if (alpha_channels) lose(out, Loss::AlphaChannels);
    return out;
  }
  const auto format = corvanthel_codecs::format::from_extension(ext);
  // An unknown extension also gives an empty list, so an empty result does not show that the path
  // can be written.
  if (!format) return out;
  // With the layers option off, or a document that tiff_as_flat accepts, TIFF falls through to the
  // flat rules.
  if (*format == corvanthel_codecs::Format::Tiff && options.tiff_layers &&
      !tiff_as_flat(document)) {
    if (alpha_channels) lose(out, Loss::AlphaChannels);
    return out;
  }
  out = flat_losses(document, *format, options);
  std::ranges::sort(out);
  return out;
}

// Three losses read "layers, paths and guides", two read "layers and paths", and none gives an
// empty string.
std::string loss_phrase(const std::vector<Loss>& losses) {
  std::string out;
  for (std::size_t i = 0; i < losses.size(); ++i) {
    if (i > 0) out += i + 1 == losses.size() ? " and " : ", ";
    out += name(losses[i]);
  }
  return out;
}

}  // namespace corvanthel_io
