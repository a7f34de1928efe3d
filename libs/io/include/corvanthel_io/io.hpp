// The one door through which files become documents and documents become files: `import_with`
// chooses a reader by a fixed order of tests on the name and the bytes, `export_` chooses a
// writer by the name's extension. Neither touches the file system: callers hand in bytes and
// store the bytes they get back (or, with `export_to`, the sink they hand in is given them). Both
// run on the caller's thread and keep no state.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include <fmt/format.h>

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/options.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/error.hpp"

namespace corvanthel_psd {
class Sink;
}
namespace corvanthel_format::atomic {
class AtomicFs;
}

namespace corvanthel_io {

// The failure of any import or export path.
struct IoError {
  // "PSD: {message}"
  struct Psd {
    std::string message;
    friend bool operator==(const Psd&, const Psd&) = default;
  };
  // "codec: {error}"
  struct Codec {
    corvanthel_codecs::CodecError error;
    friend bool operator==(const Codec&, const Codec&) = default;
  };
  // "unknown file format: {text}"
  struct UnknownFormat {
    std::string text;
    friend bool operator==(const UnknownFormat&, const UnknownFormat&) = default;
  };
  // "unsupported: {text}"
  struct Unsupported {
    std::string text;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // "zorvik: {error}"
  struct Format {
    corvanthel_format::FormatError error;
    friend bool operator==(const Format&, const Format&) = default;
  };
  // The camera raw error's own text.
  struct Raw {
    std::string message;
    friend bool operator==(const Raw&, const Raw&) = default;
  };
  // "cancelled"
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  std::variant<Psd, Codec, UnknownFormat, Unsupported, Format, Raw, Cancelled> value;

  [[nodiscard]] static IoError codec(corvanthel_codecs::CodecError e) {
    return {Codec{std::move(e)}};
  }
  [[nodiscard]] static IoError unsupported(std::string text) {
    return {Unsupported{std::move(text)}};
  }

  friend bool operator==(const IoError&, const IoError&) = default;
};

[[nodiscard]] std::string to_string(const IoError& error);

// The caller's callbacks, borrowed for one call: `cancel` answers true when the import should
// stop; `progress` takes the fraction 0..1 of the work done.
struct ImportHooks {
  std::function<bool()> cancel = [] { return false; };
  std::function<void(float)> progress = [](float) {};
};

struct ImportResult {
  corvanthel_doc::Document document;
  // Full sentences about what was lost, converted or ignored, in the order they arose.
  std::vector<std::string> notices;
  // The layers selected in the file when it was saved (PSD files only).
  std::vector<corvanthel_doc::LayerId> selected_layers;
};

// The file of `bytes` as a new document. `name` is the file name or path; only its last
// component is examined for an extension, and the drivers use it as the document's name.
[[nodiscard]] corvanthel_base::Expected<ImportResult, IoError> import_with(
    std::string_view name, std::span<const std::uint8_t> bytes, const ImportHooks& hooks);

struct ExportOptions {
  std::vector<corvanthel_doc::LayerId> selected_layers;
  corvanthel_codecs::EncodeOptions encode;
  bool psb = false;
  bool tiff_layers = false;
  bool omit_pdf_editing = false;
  friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

struct ExportResult {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> notices;
};

// The document as the bytes of the format that `name`'s extension asks for.
[[nodiscard]] corvanthel_base::Expected<ExportResult, IoError> export_(
    const corvanthel_doc::Document& document, std::string_view name, const ExportOptions& options);
// The same bytes given to `sink`, with the notices returned: a PSD or PSB file as it is made,
// layer by layer, so that it is never held whole; any other format once its bytes are made.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::string>, IoError> export_to(
    const corvanthel_doc::Document& document, std::string_view name, const ExportOptions& options,
    corvanthel_psd::Sink& sink);

// How a save by `save_to` failed: the export's own error, or else the file system's (a refused
// write, a full disk), which is the whole message for the user.
using SaveFailure = std::variant<IoError, corvanthel_format::IoError>;
// The document saved as the file at `path` (its format by the extension) through `fs`: made by
// `export_to` straight into a temporary file beside the target and renamed over it once whole,
// so that a PSD or PSB file is never held whole in memory. The notices, or the failure, with the
// temporary file removed and the target as it was.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::string>, SaveFailure> save_to(
    corvanthel_format::atomic::AtomicFs& fs, const corvanthel_doc::Document& document,
    std::string_view path, const ExportOptions& options);

// The extension `import_with` examines: after the last "." of the last path component, unless
// that dot starts the component; none otherwise. Case is kept.
[[nodiscard]] std::optional<std::string_view> import_extension(std::string_view name);
// The extension `export_` uses: the text after the last ".", "/" or "\", ASCII letters lowered.
[[nodiscard]] std::string export_extension(std::string_view name);
// Whether `export_to` gives `name`'s format to its sink as the file is made, layer by layer (PSD
// and PSB), rather than once all its bytes are made.
[[nodiscard]] bool exports_as_made(std::string_view name);

}  // namespace corvanthel_io

template <>
struct fmt::formatter<corvanthel_io::IoError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_io::IoError& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_io::to_string(e), ctx);
  }
};
