// The layered editing data a page of this program's own layered PDF export carries: the PSD
// file's layer data, image resources and merged image, read back into a `PsdFile`.
#include "pdf/duruzuvaz.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "corvanthel_psd/tiff.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

namespace {

namespace psd = corvanthel_psd;

// Reads the layered editing data of a PDF page back into a PSD file. The dictionary found by
// private_dict goes to read_private, which parses the layer data first, since that settles the
// depth and the alpha channel with which the composite's samples are then laid out. The
// composite's colour space and the catalog's metadata fill in what the stored resources lack.
// Damaged layer data or an unusable composite ends the read with a reason, while unreadable
// resources or a short composite only leave a notice. MuPDF's errors are caught in small helpers
// and come out as null or empty results.
constexpr std::size_t kSignatureBytes = 36;
constexpr char kBlockSignature[] = "Tavel Duruzuvaz Document Data Block";
// Both signatures have 35 characters, so with the closing zero byte kSignatureBytes fits either
// one.
constexpr char kV2Signature[] = "Tavel Duruzuvaz Document Data V0002";

// The decoded content of a stream object; null with the reader's message on failure.
fz_buffer* load_stream(fz_context* ctx, pdf_obj* obj, char* message, std::size_t capacity) {
  // MuPDF reports errors by a long jump, which runs no C++ destructors. This function therefore
  // holds only plain pointers and a caller's character buffer, and fz_var keeps the value of buf
  // reliable after the jump.
  fz_buffer* buf = nullptr;
  fz_var(buf);
  fz_try(ctx) {
    // The throw lands in the fz_catch below, so a missing or wrong object takes the same path as a
    // stream that fails to decode.
    if (!pdf_is_stream(ctx, obj)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a stream");
    buf = pdf_load_stream(ctx, obj);
  }
  fz_catch(ctx) {
    buf = nullptr;
    std::snprintf(message, capacity, "%s", fz_caught_message(ctx));
  }
  return buf;
}

// The content is copied into a vector and the MuPDF buffer dropped, so the result does not depend
// on the context. An empty stream gives an empty vector, not nullopt; callers that need data test
// for both.
std::optional<Bytes> decoded(fz_context* ctx, pdf_obj* obj, std::string* error = nullptr) {
  char message[512] = {};
  fz_buffer* buf = load_stream(ctx, obj, message, sizeof message);
  if (buf == nullptr) {
    if (error != nullptr) *error = message;
    return std::nullopt;
  }
  unsigned char* data = nullptr;
  const std::size_t n = fz_buffer_storage(ctx, buf, &data);
  Bytes out(data, data + n);
  fz_drop_buffer(ctx, buf);
  return out;
}

// A lookup that throws, for example on a broken reference, reads as a missing key. The returned
// object is borrowed from the dictionary, so callers do not drop it.
pdf_obj* get(fz_context* ctx, pdf_obj* dict, const char* key) {
  pdf_obj* out = nullptr;
  fz_var(out);
  fz_try(ctx) { out = pdf_dict_gets(ctx, dict, key); }
  fz_catch(ctx) { out = nullptr; }
  return out;
}

// A non-negative integer that fits 32 signed bits, or none.
std::optional<std::int64_t> size_entry(fz_context* ctx, pdf_obj* dict, const char* key) {
  pdf_obj* v = get(ctx, dict, key);
  // A real number such as 100.0 is refused here as well as a missing entry.
  if (!pdf_is_int(ctx, v)) return std::nullopt;
  const std::int64_t n = pdf_to_int64(ctx, v);
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return n;
}

// The size is tested first so that memcmp cannot read past short data. The 36 bytes compared
// include the zero byte after the text.
bool starts_with_signature(std::span<const std::uint8_t> data, const char* signature) {
  return data.size() >= kSignatureBytes &&
         std::memcmp(data.data(), signature, kSignatureBytes) == 0;
}

Bytes with_signature(const char* signature, std::span<const std::uint8_t> data) {
  // The 35-character text, its zero byte, then the data.
  Bytes out(kSignatureBytes + data.size(), 0);
  // One byte less than the signature's length is copied; the zero byte after the text is already
  // there from the fill of the vector.
  std::memcpy(out.data(), signature, kSignatureBytes - 1);
  if (!data.empty()) std::memcpy(out.data() + kSignatureBytes, data.data(), data.size());
  return out;
}

// A value 0 … 1 written at the file's depth.
void put_sample(Bytes& out, std::size_t index, double v, std::uint16_t depth) {
  // Samples of 32 bits are written as big-endian floats without clamping: 1.0 has the bits
  // 3F800000 and is stored as 3F 80 00 00.
  if (depth == 32) {
    const float f = static_cast<float>(v);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
      out[index * 4 + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
    return;
  }
  const double top = depth == 16 ? 65535.0 : 255.0;
  // The value is clamped and rounded to the nearest step: 0.5 at 16 bits gives 32767.5, rounded to
  // 32768 and stored as 80 00. The index counts samples, not bytes, so it is doubled for the
  // position.
  const double q = std::min(top, std::round(std::clamp(v, 0.0, 1.0) * top));
  const auto s = static_cast<std::uint32_t>(q);
  if (depth == 16) {
    out[index * 2] = static_cast<std::uint8_t>(s >> 8);
    out[index * 2 + 1] = static_cast<std::uint8_t>(s);
  } else {
    out[index] = static_cast<std::uint8_t>(s);
  }
}

// A sample past the end of the data reads as 0, which lets read_private accept a composite that is
// too short.
double sample_at(std::span<const std::uint8_t> data, std::size_t index, int bits) {
  if (bits == 16) {
    if (index * 2 + 1 >= data.size()) return 0;
    return ((data[index * 2] << 8) | data[index * 2 + 1]) / 65535.0;
  }
  if (index >= data.size()) return 0;
  return data[index] / 255.0;
}

}  // namespace

// Each level is checked to be a dictionary before the next key is looked up, so a page without
// this data gives null at whichever level is missing.
pdf_obj* private_dict(fz_context* ctx, pdf_obj* page) {
  pdf_obj* info = get(ctx, page, "PieceInfo");
  pdf_obj* app = pdf_is_dict(ctx, info) ? get(ctx, info, "TavelDuruzuvaz") : nullptr;
  pdf_obj* priv = pdf_is_dict(ctx, app) ? get(ctx, app, "Private") : nullptr;
  return pdf_is_dict(ctx, priv) ? priv : nullptr;
}

// Device spaces are plain names, in their short or long form; Lab and ICC-based spaces are arrays
// that start with the family name. Other spaces, such as indexed ones, are refused.
corvanthel_base::Expected<ColorSpace, std::string> color_space(fz_context* ctx, pdf_obj* image) {
  const std::string unsupported = "the composite's colour space is not supported";
  pdf_obj* cs = get(ctx, image, "ColorSpace");
  if (pdf_is_name(ctx, cs)) {
    const std::string name = pdf_to_name(ctx, cs);
    if (name == "G" || name == "DeviceGray") return ColorSpace{psd::ColorMode::Grayscale, 1, {}};
    if (name == "RGB" || name == "DeviceRGB") return ColorSpace{psd::ColorMode::Rgb, 3, {}};
    if (name == "CMYK" || name == "DeviceCMYK") return ColorSpace{psd::ColorMode::Cmyk, 4, {}};
    return std::unexpected(unsupported);
  }
  if (!pdf_is_array(ctx, cs) || pdf_array_len(ctx, cs) < 1) return std::unexpected(unsupported);
  pdf_obj* first = pdf_array_get(ctx, cs, 0);
  const std::string family = pdf_is_name(ctx, first) ? pdf_to_name(ctx, first) : "";
  if (family == "Lab") return ColorSpace{psd::ColorMode::Lab, 3, {}};
  if (family == "ICCBased" && pdf_array_len(ctx, cs) >= 2) {
    pdf_obj* profile = pdf_array_get(ctx, cs, 1);
    pdf_obj* n = get(ctx, profile, "N");
    const int channels = pdf_is_int(ctx, n) ? pdf_to_int(ctx, n) : 0;
    const psd::ColorMode::Kind kinds[] = {psd::ColorMode::Grayscale, psd::ColorMode::Unknown,
                                          psd::ColorMode::Rgb, psd::ColorMode::Cmyk};
    // The channel count picks the mode from the table: N = 4 takes kinds[3], CMYK. Two channels
    // are refused, so the Unknown entry only fills the gap. A profile that does not decode leaves
    // icc empty but the space is still accepted.
    if (channels == 1 || channels == 3 || channels == 4)
      return ColorSpace{kinds[channels - 1], static_cast<std::uint16_t>(channels),
                        decoded(ctx, profile)};
  }
  return std::unexpected(unsupported);
}

std::optional<Bytes> catalog_xmp(fz_context* ctx, pdf_document* doc) {
  pdf_obj* root = nullptr;
  fz_var(root);
  // Reading the trailer can throw too, so it gets its own guard and a file without a usable
  // catalog simply has no XMP.
  fz_try(ctx) { root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)); }
  fz_catch(ctx) { root = nullptr; }
  pdf_obj* meta = pdf_is_dict(ctx, root) ? get(ctx, root, "Metadata") : nullptr;
  if (!pdf_is_stream(ctx, meta)) return std::nullopt;
  return decoded(ctx, meta);
}

corvanthel_base::Expected<Read, std::string> read_private(fz_context* ctx, pdf_document* doc,
                                                          pdf_obj* priv) {
  Read out;
  // 1, 2: the layer data and its stored length.
  std::string error;
  auto layer = decoded(ctx, get(ctx, priv, "StandardImageFileData"), &error);
  if (!layer) return std::unexpected(fmt::format("the layer data can't be decoded ({})", error));
  // The stored length is a check against truncated data. When the entry is missing the data is
  // accepted without it.
  pdf_obj* length = get(ctx, priv, "StandardImageFileLength");
  if (layer->empty() ||
      (pdf_is_number(ctx, length) && pdf_to_real(ctx, length) != double(layer->size())))
    return std::unexpected(std::string("the layer data is damaged"));
  // 3: with or without its signature.
  auto parsed = [&]() -> psd::Result<std::pair<psd::ImageSourceData, std::vector<std::string>>> {
    if (starts_with_signature(*layer, kBlockSignature) ||
        starts_with_signature(*layer, kV2Signature))
      return psd::ImageSourceData::from_bytes(*layer);
    // Data without a signature is tried with each one in turn, and the error reported is that of
    // the second attempt.
    auto block = psd::ImageSourceData::from_bytes(with_signature(kBlockSignature, *layer));
    if (block) return block;
    return psd::ImageSourceData::from_bytes(with_signature(kV2Signature, *layer));
  }();
  if (!parsed)
    return std::unexpected(
        fmt::format("the layer data can't be read ({})", psd::to_string(parsed.error())));
  auto& [source, warnings] = *parsed;
  for (const auto& w : warnings) out.notices.push_back("layer data: " + w);
  // 4: the image resources.
  std::vector<psd::ImageResource> resources;
  // Resources are optional: a stream that is missing or can't be decoded leaves the list empty
  // without a notice, and one that can't be parsed adds a notice.
  if (auto res = decoded(ctx, get(ctx, priv, "ImageResources")); res && !res->empty()) {
    auto read = psd::tiff::resources_from_bytes(*res);
    if (read) {
      resources = std::move(read->first);
      for (const auto& w : read->second) out.notices.push_back("image resources: " + w);
    } else {
      out.notices.push_back("the Duruzuvaz image resources could not be read: " +
                            psd::to_string(read.error()));
    }
  }
  // 5 to 8: the composite's size, depth and colour space.
  pdf_obj* composite = get(ctx, priv, "CompositeImage");
  if (!pdf_is_stream(ctx, composite))
    return std::unexpected(std::string("there is no composite image"));
  const auto width = size_entry(ctx, composite, "Width");
  if (!width) return std::unexpected(std::string("the composite has no width"));
  const auto height = size_entry(ctx, composite, "Height");
  if (!height) return std::unexpected(std::string("the composite has no height"));
  // Both sides fit 31 bits, so their product can't overflow 64 bits. The limit is 2,147,483,648
  // pixels: 50000 × 40000 passes and 50000 × 50000 is refused.
  if (*width == 0 || *height == 0 || *width * *height > (std::int64_t{1} << 31))
    return std::unexpected(
        fmt::format("the composite's size ({} × {}) is out of range", *width, *height));
  pdf_obj* bpc = get(ctx, composite, "BitsPerComponent");
  const int bits = pdf_is_number(ctx, bpc) ? static_cast<int>(pdf_to_real(ctx, bpc)) : 8;
  if (bits != 8 && bits != 16)
    return std::unexpected(fmt::format("{}-bit composites are not supported", bits));
  auto space = color_space(ctx, composite);
  if (!space) return std::unexpected(std::move(space.error()));
  out.icc = space->icc;
  // 9: the profile and the XMP as resources when the file has none.
  const auto has = [&](std::uint16_t id) {
    return std::any_of(resources.begin(), resources.end(),
                       [&](const psd::ImageResource& r) { return r.id == id; });
  };
  // The profile is copied, not moved, because it is also returned in out.icc. A profile already
  // among the resources is kept.
  if (out.icc && !has(1039)) {
    psd::ImageResource r;
    r.id = 1039;
    r.data = *out.icc;
    resources.push_back(std::move(r));
  }
  if (!has(1060))
    if (auto xmp = catalog_xmp(ctx, doc)) {
      psd::ImageResource r;
      r.id = 1060;
      r.data = std::move(*xmp);
      resources.push_back(std::move(r));
    }
  // 10, 11: depth and channels.
  std::uint16_t depth = static_cast<std::uint16_t>(bits);
  bool alpha = false;
  if (source.layer_info) {
    // The layer data's key decides the file's depth, and only without layer data does the
    // composite's own depth count. An 8-bit composite in a 16-bit file is scaled up: 200 becomes
    // 200 / 255 × 65535 = 51400.
    depth = source.layer_key == psd::key_of("Lr16")   ? 16
            : source.layer_key == psd::key_of("Lr32") ? 32
                                                      : 8;
    alpha = source.layer_info->merged_alpha;
  }
  const std::size_t channels = space->channels + (alpha ? 1 : 0);
  if (channels >= 65536) return std::unexpected(std::string("too many channels"));
  // 12, 13: the samples, and the planes' memory before anything is reserved.
  auto samples = decoded(ctx, composite, &error);
  if (!samples) return std::unexpected(fmt::format("the composite can't be decoded ({})", error));
  const std::size_t pixels = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height);
  Bytes planes;
  try {
    // For 1000 × 500 pixels in RGB with alpha at 16 bits this is 4 × 2 × 500000 = 4,000,000 bytes.
    // The size comes from the file, so a failed allocation is turned into an error result.
    planes.assign(channels * (depth / 8) * pixels, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("the composite is too large"));
  } catch (const std::length_error&) {
    return std::unexpected(std::string("the composite is too large"));
  }
  // 14, 15: the colour planes.
  const std::size_t colour = space->channels;
  if (samples->size() < pixels * colour * (bits / 8))
    out.notices.emplace_back("the composite image is shorter than its size; the rest is blank");
  const bool cmyk = space->mode.kind == psd::ColorMode::Cmyk;
  // The composite is interleaved and the planes follow one another. With 100 RGB pixels, the green
  // of pixel 7 is read at sample 22 and written at 107. CMYK is inverted because a PSD stores full
  // ink as 0; a missing sample then becomes 1, no ink.
  for (std::size_t c = 0; c < colour; ++c)
    for (std::size_t p = 0; p < pixels; ++p) {
      const double v = sample_at(*samples, p * colour + c, bits);
      put_sample(planes, c * pixels + p, cmyk ? 1.0 - v : v, depth);
    }
  // 16: the transparency plane from the soft mask, opaque when it is missing or short.
  if (alpha) {
    auto mask = decoded(ctx, get(ctx, composite, "SMask"));
    // A short mask is dropped as a whole, not used for the part it covers.
    const bool usable = mask && mask->size() >= pixels * (bits / 8);
    for (std::size_t p = 0; p < pixels; ++p)
      put_sample(planes, colour * pixels + p, usable ? sample_at(*mask, p, bits) : 1.0, depth);
  }
  // 18: the file.
  psd::Header header;
  header.color_mode = space->mode;
  header.width = static_cast<std::uint32_t>(*width);
  header.height = static_cast<std::uint32_t>(*height);
  header.channels = static_cast<std::uint16_t>(channels);
  header.depth = depth;
  psd::ImageData image;
  image.compression = psd::Compression::Uncompressed;
  image.data = std::move(planes);
  // The source is consumed here, so nothing may read it afterwards; its warnings were copied to
  // the notices above.
  out.file = std::move(source).into_psd(header, std::move(resources), std::move(image));
  return out;
}

}  // namespace corvanthel_io::pdf::duruzuvaz
