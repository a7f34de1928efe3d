// "file.importPdf": pages of a PDF file opened as new documents, one document per page, with a
// chosen resolution, crop box, import style, colour mode and bit depth.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_raster/surface.hpp"
#include "file/file_cmds.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"
#include "file/pdf_import.hpp"
#include "image/color_convert.hpp"
#include "image/image_cmds.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_raster::Surface;

constexpr std::string_view kId = "file.importPdf";
constexpr std::uint64_t kMaxPage = 100000;
constexpr std::size_t kMaxPages = 500;

using pdf_import::ImportParams;
using pdf_import::ModeId;

constexpr ModeId kModes[] = {{"rgb", ColorMode::Rgb},
                             {"grayscale", ColorMode::Grayscale},
                             {"cmyk", ColorMode::Cmyk},
                             {"lab", ColorMode::Lab}};

using PdfRefusal = std::optional<std::string>;
const auto& [kPathDecl, kPageDecl, kPagesDecl, kResolutionDecl, kAsDecl, kCropDecl, kModeDecl,
             kDepthDecl] = decls::kImportPdf;

// "pages": an array of 1 to 500 page numbers, each cut to 100000.
PdfRefusal fill_pages(ImportParams& out, const json::Value& params, const params::Decl& d) {
  const json::Value* pages = params::value_of(params, d);
  if (pages == nullptr) return std::nullopt;
  if (!pages->is_array()) return R"("pages": expected an array of page numbers)";
  const json::Array& list = pages->as_array();
  const bool valid =
      !list.empty() && std::all_of(list.begin(), list.end(), [](const json::Value& v) {
        return v.kind() == json::Kind::UInt && v.as_uint() > 0;
      });
  if (!valid) return R"("pages": expected page numbers from 1)";
  if (list.size() > kMaxPages)
    return fmt::format("{} pages at once; open at most {}", list.size(), kMaxPages);
  out.pages.reserve(list.size());
  for (const json::Value& v : list) out.pages.push_back(std::min(v.as_uint(), kMaxPage));
  return std::nullopt;
}

// "page", read only without "pages": a number rounded into 1..100000, 1 for anything else.
PdfRefusal fill_page(ImportParams& out, const json::Value& params, const params::Decl& d) {
  if (!out.pages.empty()) return std::nullopt;
  double page = d.fallback;
  if (const json::Value* v = params::value_of(params, d)) {
    switch (v->kind()) {
      case json::Kind::UInt: page = static_cast<double>(std::min(v->as_uint(), kMaxPage)); break;
      case json::Kind::Int: page = 1; break;  // every negative number clamps to the first page
      case json::Kind::Float: page = std::round(v->as_float()); break;
      default: break;
    }
  }
  if (!(page >= 1)) page = 1;  // below 1, or not a number
  out.pages.push_back(static_cast<std::uint64_t>(std::min(page, static_cast<double>(kMaxPage))));
  return std::nullopt;
}

// "resolution": a finite number clamped to the declared range, the default otherwise.
PdfRefusal fill_resolution(ImportParams& out, const json::Value& params, const params::Decl& d) {
  const std::optional<double> n = params::given_number(params, d);
  const double resolution = n && std::isfinite(*n) ? *n : d.fallback;
  out.options.resolution = static_cast<float>(std::clamp(resolution, double{d.lo}, double{d.hi}));
  return std::nullopt;
}

// The text under d's key; none when absent or no text (a value of another type reads as absent).
const std::string* pdf_text(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

PdfRefusal fill_as(ImportParams& out, const json::Value& params, const params::Decl& d) {
  const std::string* as = pdf_text(params, d);
  if (as == nullptr) return std::nullopt;
  if (*as != "pixels" && *as != "layers")
    return fmt::format(R"("as": expected "pixels" or "layers", got {})",
                       corvanthel_base::debug_quote(*as));
  out.options.as_pixels = *as == "pixels";
  return std::nullopt;
}

PdfRefusal fill_crop(ImportParams& out, const json::Value& params, const params::Decl& d) {
  const std::string* text = pdf_text(params, d);
  if (text == nullptr) return std::nullopt;
  const auto crop = pdf::crop_to_from_id(*text);
  if (!crop)
    return fmt::format(
        R"("cropTo": expected one of boundingBox, mediaBox, cropBox, bleedBox, trimBox, artBox, got {})",
        corvanthel_base::debug_quote(*text));
  out.options.crop_to = *crop;
  return std::nullopt;
}

PdfRefusal fill_mode(ImportParams& out, const json::Value& params, const params::Decl& d) {
  const std::string* text = pdf_text(params, d);
  if (text == nullptr) return std::nullopt;
  const auto* hit = std::find_if(std::begin(kModes), std::end(kModes),
                                 [&](const ModeId& m) { return m.id == *text; });
  if (hit == std::end(kModes))
    return fmt::format(R"("mode": expected rgb, grayscale, cmyk or lab, got {})",
                       corvanthel_base::debug_quote(*text));
  out.mode = *hit;
  return std::nullopt;
}

// "depth": 8 or 16 as unsigned integers; any other value given is refused.
PdfRefusal fill_depth(ImportParams& out, const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::UInt && v->as_uint() == 8) {
    out.depth = SampleType::U8;
  } else if (v->kind() == json::Kind::UInt && v->as_uint() == 16) {
    out.depth = SampleType::U16;
  } else {
    return fmt::format(R"("depth": expected 8 or 16, got {})", json::write_compact(*v));
  }
  return std::nullopt;
}

// Everything but "path", in the order the refusals are reported: "pages" (else "page"),
// "resolution", "as", "cropTo", "mode", "depth".
constexpr params::Field<ImportParams> kOptionFields[] = {
    params::field(kPagesDecl, fill_pages),
    params::field(kPageDecl, fill_page),
    params::field(kResolutionDecl, fill_resolution),
    params::field(kAsDecl, fill_as),
    params::field(kCropDecl, fill_crop),
    params::field(kModeDecl, fill_mode),
    params::field(kDepthDecl, fill_depth)};

// What "file.importPdf" reads: the path, and the page options with their first refusal, which
// the command reports after reading the file (a file that cannot be read is named first).
struct ImportArgs {
  std::string path;
  std::expected<ImportParams, std::string> options;
};

PdfRefusal fill_options(ImportArgs& out, const json::Value& params, const params::Decl&) {
  out.options = params::read_record<ImportParams>(params, kOptionFields);
  return std::nullopt;
}

constexpr params::Field<ImportArgs> kImportFields[] = {
    params::required_text<&ImportArgs::path>(kPathDecl), params::field(kPageDecl, fill_options)};

}  // namespace

Result<ImportParams> pdf_import::read_params(const json::Value& params) {
  return params::read<ImportParams>(kId, params, kOptionFields);
}

namespace {

// Every layer surface of the document in `depth`, each keeping its mode and alpha.
void convert_depth(Document& doc, SampleType depth) {
  image_cmds::for_each_surface(doc.layers, true, [&](Surface& surface, bool) {
    corvanthel_color::PixelFormat format = surface.format();
    if (format.sample == depth) return;
    format.sample = depth;
    surface = surface.convert(format);
  });
  doc.depth = depth;
}

}  // namespace

Result<void> pdf_import::convert_page(Document& doc, const ImportParams& params,
                                      const ColorState& state) {
  if (params.mode && params.mode->mode != doc.mode) {
    const ColorSettings& settings = state.settings;
    const auto intent = corvanthel_cms::parse_intent(settings.intent)
                            .value_or(corvanthel_cms::Intent::RelativeColorimetric);
    if (auto converted = color_cmds::convert_document(doc, *state.working(params.mode->mode),
                                                      intent, settings.bpc);
        !converted)
      return std::unexpected(std::move(converted.error()));
  }
  if (params.depth && *params.depth != doc.depth) convert_depth(doc, *params.depth);
  return {};
}

namespace {

Result<json::Value> import_pages(Session& session, const ImportArgs& args, const RunCtx&) {
  const std::string& path = args.path;
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The count names the pages in the titles; page numbers past it are left to the reader.
  const std::size_t count = pdf::page_count(*bytes).value_or(0);
  if (!args.options)
    return std::unexpected(EngineError::invalid_params(std::string(kId), args.options.error()));
  const ImportParams* read = &*args.options;

  const std::string name = file_name(path);
  std::vector<Document> opened;
  std::vector<std::string> warnings;
  for (const std::uint64_t page : read->pages) {
    pdf::PdfOpenOptions options = read->options;
    options.page = page - 1;
    // The layer road paints into page-sized surfaces: refused before any is allocated when the
    // machine cannot hold them.
    if (!options.as_pixels) {
      if (const auto walk = pdf::layer_road_size(*bytes, options)) {
        if (auto refused = memory::refuse_beyond(
                walk->bytes, fmt::format("opening page {} of `{}` as layers at {} × {} pixels",
                                         page, name, walk->width, walk->height)))
          return std::unexpected(std::move(*refused));
      }
    }
    auto result = pdf::open_page_with(name, *bytes, options);
    if (!result) {
      return std::unexpected(EngineError::failed(
          fmt::format("{}: {}", path, corvanthel_io::to_string(result.error()))));
    }
    Document doc = std::move(result->document);
    // A page rebuilt from this program's own editing data keeps its mode and depth.
    if (!pdf::has_editing_data(*bytes, options.page)) {
      if (auto converted = pdf_import::convert_page(doc, *read, session.color); !converted)
        return std::unexpected(std::move(converted.error()));
    }
    doc.name = count > 1 ? fmt::format("{} (page {})", name, page) : name;
    opened.push_back(std::move(doc));
    for (std::string& notice : result->notices) warnings.push_back(std::move(notice));
  }

  // Every page has opened: only now do the documents join the session, the last one active,
  // each after the colour policy of opened documents.
  json::Array indices;
  std::size_t last = 0;
  json::Value color;
  for (Document& doc : opened) {
    color = session.color.open_policy(doc);
    last = session.add_document(std::move(doc), std::nullopt);
    indices.emplace_back(static_cast<std::uint64_t>(last));
  }
  return json::Value(json::Object{{"color", std::move(color)},
                                  {"document", json::Value(static_cast<std::uint64_t>(last))},
                                  {"documents", json::Value(std::move(indices))},
                                  {"pages", json::Value(static_cast<std::uint64_t>(count))},
                                  {"warnings", notices_json(warnings)}});
}

}  // namespace

const RunFn import_pdf = params::typed_run<kImportFields, import_pages>;

}  // namespace corvanthel_engine::file_cmds
