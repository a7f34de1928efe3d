// The import and export front doors: the fixed order of tests on open, the choice of writer by
// extension on save, and the texts of IoError.
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/losses.hpp"

#include <algorithm>
#include <utility>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/native.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_io/raw.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/output.hpp"
#include "corvanthel_raw/raw.hpp"
#include "psd_import.hpp"
#include "text_import.hpp"
#include "tiff_layers.hpp"

namespace corvanthel_io {

namespace {

using corvanthel_codecs::Format;

// Folds only A to Z and doesn't depend on the locale; other bytes, such as those of accented
// letters in UTF-8, must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Looks at the four signature bytes only, not at the version after them. The length is tested
// first, so short or empty input is simply no match.
bool is_psd_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' && bytes[2] == 'P' &&
         bytes[3] == 'S';
}

// "%PDF-" starting anywhere it ends within the first 1024 bytes.
bool has_pdf_header(std::span<const std::uint8_t> bytes) {
  // Needed before the subtraction below, which is unsigned and would wrap for fewer than five
  // bytes.
  if (bytes.size() < 5) return false;
  static constexpr std::string_view kMagic = "%PDF-";
  // The last offset where all five characters still fit: 0 for a five-byte file, 1019 for a file
  // of 1024 bytes or more.
  const std::size_t last = std::min<std::size_t>(bytes.size(), 1024) - 5;
  for (std::size_t at = 0; at <= last; ++at)
    if (std::equal(kMagic.begin(), kMagic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
      return true;
  return false;
}

// The name isn't needed here, and the result has neither notices nor a selection. The limits bound
// what a manifest, a blob or the whole file may take.
corvanthel_base::Expected<ImportResult, IoError> import_native(
    std::span<const std::uint8_t> bytes) {
  corvanthel_format::LoadOptions limits;  // 256 MiB manifest, 1 GiB blob, 16 GiB in total
  limits.max_manifest_bytes = 268'435'456;
  limits.max_blob_bytes = 1'073'741'824;
  limits.max_total_bytes = 17'179'869'184;
  limits.keep_ids = true;
  auto loaded = corvanthel_format::load_document_from_bytes(bytes, limits);
  if (!loaded) return std::unexpected(IoError{IoError::Format{std::move(loaded.error())}});
  return ImportResult{std::move(*loaded), {}, {}};
}

// The deepest group nesting a PSD import accepts.
constexpr std::size_t kMaxNesting = 100;

// Parses, refuses what can't be opened, converts, then finishes the document. The refusals come
// before the conversion, so a file turned away costs only the parse.
corvanthel_base::Expected<ImportResult, IoError> import_psd(std::string_view name,
                                                            std::span<const std::uint8_t> bytes,
                                                            const ImportHooks& hooks) {
  // The layers' channel data is only decoded, and `bytes` outlives the parsed file.
  auto parsed = corvanthel_psd::PsdFile::from_bytes_borrowing(bytes);
  if (!parsed)
    return std::unexpected(IoError{IoError::Psd{corvanthel_psd::to_string(parsed.error())}});
  // A damaged merged image is kept only for the layers; a file that opens from its merged image
  // is refused as the reader refuses one without layers.
  if (parsed->image_data.damage && !psd_import::imports_layers(*parsed))
    return std::unexpected(
        IoError{IoError::Psd{corvanthel_psd::to_string(*parsed->image_data.damage)}});
  // Checked before the conversion walks the groups: 100 levels pass, 101 are refused.
  if (psd_import::group_nesting(*parsed) > kMaxNesting)
    return std::unexpected(
        IoError::unsupported(fmt::format("layer groups nested deeper than {}", kMaxNesting)));
  // Parsing takes no hooks, so a cancel made in the meantime is first noticed here.
  if (hooks.cancel()) return std::unexpected(IoError{IoError::Cancelled{}});
  hooks.progress(0.05f);
  auto converted = psd_import::psd_to_document_with(*parsed, hooks);
  // A conversion without a result is always reported as cancelled, not as a damaged file.
  if (!converted) return std::unexpected(IoError{IoError::Cancelled{}});
  text_import::prepare(converted->document);
  converted->document.name = std::string(name);
  // Has to be worked out while the layers are still in converted; the next statement moves the
  // document away.
  auto selected = psd_import::selection(*parsed, converted->document.layers);
  return ImportResult{std::move(converted->document), std::move(converted->notices),
                      std::move(selected)};
}

// The first matching test wins, so the order decides for files that fit several. The extension
// alone is enough for "zorvik" and "pdf"; all other kinds are recognised by their bytes, whatever
// the name says.
corvanthel_base::Expected<ImportResult, IoError> dispatch(std::string_view name,
                                                          std::span<const std::uint8_t> bytes,
                                                          const ImportHooks& hooks) {
  const auto ext = import_extension(name);
  if ((ext && ascii_iequal(*ext, "zorvik")) || corvanthel_format::is_zorvik(bytes))
    return import_native(bytes);
  if (is_psd_signature(bytes)) return import_psd(name, bytes, hooks);
  // Has to come before the general detection: many camera raw files are built as TIFF and could
  // otherwise be taken for plain TIFF images.
  if (corvanthel_raw::identify(bytes))
    return raw::import_raw_with(name, bytes, raw::import_settings());
  // The header may start well inside the file, a looser test than the signatures above, so a PSD
  // that happens to contain "%PDF-" early on is still opened as a PSD.
  if ((ext && ascii_iequal(*ext, "pdf")) || has_pdf_header(bytes))
    return pdf::open_page_with(name, bytes, {});
  const auto format = corvanthel_codecs::format::detect(bytes);
  // TIFF has an importer of its own. An empty format doesn't compare equal to Format::Tiff, so
  // unrecognised bytes pass on to the next test.
  if (format == Format::Tiff) return flat::import_tiff_page(name, bytes);
  if (!format)
    return std::unexpected(IoError::codec(corvanthel_codecs::CodecError::unrecognized()));
  (void)hooks;
  corvanthel_codecs::Limits limits;  // the codec's own defaults, orientation applied
  // The pixel limit binds before both side limits can be reached together: at a width of 262,144
  // it leaves room for 4,096 rows.
  limits.max_pixels = 1'073'741'824;
  limits.max_alloc = 8'589'934'592;
  limits.max_width = 262'144;
  limits.max_height = 262'144;
  limits.defer_orientation = false;
  auto image = corvanthel_codecs::decode_as_with(*format, bytes, limits);
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  auto result = flat::image_to_document(name, std::move(*image));
  if (!result) return result;
  auto& doc = result->document;
  // A profile from the file wins. Only an RGB document without one, from a scene-linear format, is
  // tagged as linear sRGB.
  if (!doc.icc_profile && doc.mode == corvanthel_color::ColorMode::Rgb &&
      corvanthel_codecs::format::scene_linear(*format))
    doc.icc_profile = flat::linear_srgb_icc();
  return result;
}

corvanthel_format::RgbaImage rgba_of(const corvanthel_compose::Buffer& buffer) {
  return {static_cast<std::uint32_t>(buffer.width()), static_cast<std::uint32_t>(buffer.height()),
          buffer.to_rgba8()};
}

}  // namespace

// There is no catch-all case, so a new kind of error needs a text here before this compiles. Raw
// messages are passed on without a prefix.
std::string to_string(const IoError& error) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const IoError::Psd& e) { return "PSD: " + e.message; },
          [](const IoError::Codec& e) { return "codec: " + corvanthel_codecs::to_string(e.error); },
          [](const IoError::UnknownFormat& e) { return "unknown file format: " + e.text; },
          [](const IoError::Unsupported& e) { return "unsupported: " + e.text; },
          [](const IoError::Format& e) {
            return "zorvik: " + corvanthel_format::to_string(e.error);
          },
          [](const IoError::Raw& e) { return e.message; },
          [](const IoError::Cancelled&) { return std::string("cancelled"); },
      },
      error.value);
}

// Looks at the last path part only, so "a.b/photo" has no extension, nor has ".psd", whose only
// dot comes first. "photo." gives an empty one. The case is kept, and the view points into name,
// which must outlive it.
std::optional<std::string_view> import_extension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file.substr(dot + 1);
}

// Unlike import_extension, a name without a dot is taken whole: "PSD", ".psd" and "out/psd" all
// give "psd". The result is in lower case, which is_psd and the comparisons in export_ rely on.
std::string export_extension(std::string_view name) {
  const std::size_t cut = name.find_last_of("./\\");
  std::string ext(cut == std::string_view::npos ? name : name.substr(cut + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Wraps dispatch with the checks that hold for every kind of file, as most importers there take no
// hooks.
corvanthel_base::Expected<ImportResult, IoError> import_with(std::string_view name,
                                                             std::span<const std::uint8_t> bytes,
                                                             const ImportHooks& hooks) {
  if (hooks.cancel()) return std::unexpected(IoError{IoError::Cancelled{}});
  auto result = dispatch(name, bytes, hooks);
  if (!result) return result;
  // A cancel during the import discards even a finished document. Progress reaches 1 only on
  // success.
  if (hooks.cancel()) return std::unexpected(IoError{IoError::Cancelled{}});
  hooks.progress(1.0f);
  return result;
}

namespace {

bool is_psd(std::string_view ext) { return ext == "psd" || ext == "psb"; }

// The document as the PSD file model an export writes, its pixel channels encoded as written.
corvanthel_base::Expected<psd_export::Converted, IoError> psd_converted(
    const corvanthel_doc::Document& document, std::string_view ext, const ExportOptions& options) {
  // export_ and export_to both come through here, so a file made in memory and one written to a
  // sink start from the same options.
  psd_export::PsdExportOptions psd_options;
  psd_options.selected_layers = options.selected_layers;
  psd_options.compression = 1;
  // Either the option or the extension is enough, so a name ending in "psd" can still be written
  // in the large format.
  psd_options.psb = options.psb || ext == "psb";
  psd_options.matte_white = true;
  psd_options.keep_special_modes = true;
  psd_options.encode_when_written = true;
  auto converted = psd_export::document_to_psd_nested(document, psd_options, 0);
  // Checked before the first byte goes out, so an invalid header leaves nothing half written.
  if (auto valid = converted.file.header.validate(); !valid)
    return std::unexpected(IoError{IoError::Psd{corvanthel_psd::to_string(valid.error())}});
  return converted;
}

}  // namespace

// PSD and PSB files go to the sink as they are made; every other format is first built whole in
// memory by export_ and then written in one call. Returns the notices, as the bytes are already in
// the sink.
corvanthel_base::Expected<std::vector<std::string>, IoError> export_to(
    const corvanthel_doc::Document& document, std::string_view name, const ExportOptions& options,
    corvanthel_psd::Sink& sink) {
  const std::string ext = export_extension(name);
  if (is_psd(ext)) {
    CORVANTHEL_TRY_ASSIGN(auto converted, psd_converted(document, ext, options));
    corvanthel_psd::Output out(sink);
    if (auto written = psd_export::write_to(converted, out); !written)
      return std::unexpected(IoError{IoError::Psd{corvanthel_psd::to_string(written.error())}});
    return std::move(converted.notices);
  }
  CORVANTHEL_TRY_ASSIGN(auto exported, export_(document, name, options));
  // A refused write carries the sink's error whatever the format. save_to looks at the sink's own
  // record first and reports that instead.
  if (auto written = sink.write(exported.bytes); !written)
    return std::unexpected(IoError{IoError::Psd{corvanthel_psd::to_string(written.error())}});
  return std::move(exported.notices);
}

namespace {

// The export's sink over the save's new temporary file: the file system's error is kept, so that
// a refused write is reported as the save's (a full disk, say) rather than as the export's.
class NewFileSink final : public corvanthel_psd::Sink {
 public:
  // Keeps only a reference, so the file must outlive the sink; in save_to both exist only during
  // one callback.
  explicit NewFileSink(corvanthel_format::atomic::NewFile& file) : file_(file) {}
  corvanthel_psd::Result<void> write(std::span<const std::uint8_t> bytes) override {
    return kept(file_.write(bytes));
  }
  corvanthel_psd::Result<void> write_back(std::uint64_t at,
                                          std::span<const std::uint8_t> bytes) override {
    return kept(file_.write_back(at, bytes));
  }
  // Empty unless a write was refused. save_to reads it after a failed export to tell a file system
  // error from one of the export itself.
  std::optional<corvanthel_format::IoError> failure;

 private:
  // Every result passes through here. On failure the full error is stored, and the writer gets a
  // PsdError with its text, which is enough to make it stop.
  corvanthel_psd::Result<void> kept(corvanthel_base::Expected<void, corvanthel_format::IoError> r) {
    if (r) return {};
    failure = r.error();
    return std::unexpected(corvanthel_psd::PsdError::write_failed(to_string(r.error())));
  }
  corvanthel_format::atomic::NewFile& file_;
};

}  // namespace

// Runs the export inside an atomic write, with path serving as the target and as the source of the
// extension. The callback can return only a file system error, so the notices and the export's own
// error leave it through the captured variables.
corvanthel_base::Expected<std::vector<std::string>, SaveFailure> save_to(
    corvanthel_format::atomic::AtomicFs& fs, const corvanthel_doc::Document& document,
    std::string_view path, const ExportOptions& options) {
  std::optional<IoError> failed_export;
  std::vector<std::string> notices;
  auto written = corvanthel_format::atomic::atomic_write_produced(
      fs, 0, 0, std::filesystem::path(std::string(path)),
      [&](corvanthel_format::atomic::NewFile& file)
          -> corvanthel_base::Expected<void, corvanthel_format::IoError> {
        NewFileSink sink(file);
        auto exported = export_to(document, path, options, sink);
        if (exported) {
          notices = std::move(*exported);
          return {};
        }
        // Tested first because the export's error is then only an echo of the refused write.
        // Without this order a full disk would be reported as a failed export.
        if (sink.failure) return std::unexpected(std::move(*sink.failure));
        failed_export = std::move(exported.error());
        // The callback must still return an error, or the write would count as successful. This
        // one only carries the text; the real error is in failed_export.
        return std::unexpected(corvanthel_format::IoError::with_message(
            corvanthel_format::IoErrorKind::Other, to_string(*failed_export)));
      });
  // Has to come before the test of written, which has failed as well in this case but holds only
  // the substitute error.
  if (failed_export) return std::unexpected(SaveFailure(std::move(*failed_export)));
  if (!written) return std::unexpected(SaveFailure(std::move(written.error())));
  return notices;
}

// True for names ending in "psd" or "psb", the two cases in which export_to doesn't build the
// whole file in memory first.
bool exports_as_made(std::string_view name) { return is_psd(export_extension(name)); }

// Tests the extension in turn: PSD and PSB, PDF, the native format, then the image codecs. The
// first three never reach the flat export from here.
corvanthel_base::Expected<ExportResult, IoError> export_(const corvanthel_doc::Document& document,
                                                         std::string_view name,
                                                         const ExportOptions& options) {
  const std::string ext = export_extension(name);
  if (is_psd(ext)) {
    CORVANTHEL_TRY_ASSIGN(auto converted, psd_converted(document, ext, options));
    auto bytes = psd_export::to_bytes(converted);
    if (!bytes)
      return std::unexpected(IoError{IoError::Psd{corvanthel_psd::to_string(bytes.error())}});
    return ExportResult{std::move(*bytes), std::move(converted.notices)};
  }
  // The option is worded the other way round: leaving omit_pdf_editing off passes true.
  if (ext == "pdf") return pdf::export_layered(document, !options.omit_pdf_editing);
  if (ext == "zorvik") {
    corvanthel_format::SaveOptions save;
    // Two renderings of the document are stored with it, made with sizes of 256 and 1024.
    save.thumbnail = rgba_of(corvanthel_compose::thumbnail_buffer(document, 256));
    save.composite = rgba_of(corvanthel_compose::thumbnail_buffer(document, 1024));
    corvanthel_format::store::ZorvikWriter writer;
    auto saved = corvanthel_format::save_to_bytes(writer, document, save);
    if (!saved) return std::unexpected(IoError{IoError::Format{std::move(saved.error())}});
    return ExportResult{std::move(saved->first), {}};
  }
  const auto format = corvanthel_codecs::format::from_extension(ext);
  // The error carries the whole name rather than the extension, which may be empty, as for
  // "photo.".
  if (!format) return std::unexpected(IoError{IoError::UnknownFormat{std::string(name)}});
  // Only TIFF with tiff_layers set goes on; every other image format, and TIFF without the option,
  // is written flat.
  if (*format != Format::Tiff || !options.tiff_layers)
    return flat::export_flat(document, *format, options);
  using corvanthel_color::ColorMode;
  if (tiff_as_flat(document)) {
    auto result = flat::export_flat(document, *format, options);
    // Added only after a successful export, and only if there were layers to lose. In other colour
    // modes a flat TIFF gets no extra notice here.
    if (result && !document.layers.empty() &&
        (document.mode == ColorMode::Lab || document.mode == ColorMode::Multichannel))
      result->notices.push_back(
          fmt::format("{} documents are saved as a flat TIFF: their layers are not kept",
                      corvanthel_color::name(document.mode)));
    return result;
  }
  return tiff_layers::export_layered(document, options);
}

}  // namespace corvanthel_io
