// The native container's entry points: recognising and loading ".zorvik" bundles.
//
// A load runs on its caller's thread and shares nothing but the process-wide layer-id counter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/options.hpp"

namespace corvanthel_format {

// Whether `bytes` are a native bundle in ZIP form (a ZIP with a "manifest.json" entry).
[[nodiscard]] bool is_zorvik(std::span<const std::uint8_t> bytes);

// Loads the bundle file at `path`, or the bundle folder when `path` is a folder, into `converter`.
[[nodiscard]] corvanthel_base::Expected<void, FormatError> load_path_with(
    const std::filesystem::path& path, const LoadOptions& options,
    convert::ManifestConverter& converter);

// Loads the bytes of a bundle file into `converter`.
[[nodiscard]] corvanthel_base::Expected<void, FormatError> load_from_bytes_with(
    std::span<const std::uint8_t> bytes, const LoadOptions& options,
    convert::ManifestConverter& converter);

}  // namespace corvanthel_format
