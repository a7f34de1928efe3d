// What of a document a file cannot hold: worked out from the document and the writer that the
// file's name chooses, before anything is written, so that a save can ask first and a document
// whose file lacks something stays changed. The format's own compression (a JPEG's, a GIF's
// palette) is no loss here: a file of that format already had it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_codecs/options.hpp"
#include "corvanthel_codecs/types.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_io {

enum class Loss : std::uint8_t {
  Layers,
  LayerMasks,
  LayerEffects,
  EditableText,
  VectorData,
  HiddenLayers,
  AlphaChannels,
  Paths,
  BitDepth,
  ColorMode,
  Transparency,
  Guides,
  Slices,
  Notes,
  LayerComps,
  Timeline,
  Variables,
  ColorProfile,
  Metadata,
  Resolution,
};

// "layers", "layer masks", ...: the words a question names a loss by.
[[nodiscard]] std::string_view name(Loss loss);
// Whether the loss is of the layer tree: the file holds the layers flattened.
[[nodiscard]] bool flattening(Loss loss);

// What the file named `path` (its writer chosen by the extension, as `export_` does) cannot hold
// of `document` when written with `options`, each loss once, in the order of `Loss`. Nothing for
// an extension no writer takes (the export refuses those itself).
[[nodiscard]] std::vector<Loss> losses(const corvanthel_doc::Document& document,
                                       std::string_view path, const ExportOptions& options);

// Whether a TIFF asked to keep the layers is written flat all the same: a document without
// layers, a Lab or Multichannel one, or a background alone when the document holds nothing that
// only the layered file's resources keep.
[[nodiscard]] bool tiff_as_flat(const corvanthel_doc::Document& document);

// The names of `losses` as one phrase: "layers, alpha channels and paths".
[[nodiscard]] std::string loss_phrase(const std::vector<Loss>& losses);

}  // namespace corvanthel_io

namespace corvanthel_io::flat {

// What the flat `format` cannot hold of the document's image: its depth, colour mode,
// transparency, profile, metadata and resolution (nothing of its layers or other parts).
[[nodiscard]] std::vector<Loss> image_losses(const corvanthel_doc::Document& document,
                                             corvanthel_codecs::Format format,
                                             const corvanthel_codecs::EncodeOptions& options);

// The document's parts outside its image that no flat file holds: alpha channels, paths,
// guides, slices, notes, layer comps, timeline and variables.
[[nodiscard]] std::vector<Loss> beyond_image(const corvanthel_doc::Document& document);

}  // namespace corvanthel_io::flat
