// The merged image of a PSD as the one layer of a document: the flattened import and the
// background of a layered file without layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "psd_import/ctx.hpp"

namespace corvanthel_io::psd_import {

// Rows of the canvas written at a time.
inline constexpr std::int32_t kBand = 256;

// The decoded merged image: its planes one after another, each `plane_len` bytes.
struct Merged {
  psd::Bytes planes;
  std::size_t plane_len = 0;
  [[nodiscard]] std::size_t count() const { return plane_len == 0 ? 0 : planes.size() / plane_len; }
  [[nodiscard]] std::span<const std::uint8_t> plane(std::size_t i) const {
    return std::span<const std::uint8_t>(planes).subspan(i * plane_len, plane_len);
  }
};

// Locks the transparency and the position of a background layer.
void lock_background(corvanthel_doc::Layer& layer);
// The single "Background" layer of a flattened import, from the merged image as 8-bit RGBA.
void flattened_layer(Ctx& ctx, corvanthel_doc::Document& doc, const std::optional<Merged>& merged);
// The "Background" layer of a layered file without layers, from the merged planes.
void merged_background(Ctx& ctx, corvanthel_doc::Document& doc, const Merged& merged);

}  // namespace corvanthel_io::psd_import
