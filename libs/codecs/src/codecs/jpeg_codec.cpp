// JPEG decode path and encoder over libjpeg, whose errors end in a longjmp back to the calling
// function and become CodecErrors; its warnings (premature end of data, corrupt data) are
// ignored, so truncated files decode with what is there.
#include "corvanthel_codecs/codecs/jpeg.hpp"

#include "exif_resolution.hpp"
#include "jpeg_xmp.hpp"
#include "orientation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>

namespace corvanthel_codecs::jpeg {

// encode tests image sides against kMaxDimension and quotes it in its message, so the build stops
// if it ever differs from the largest side libjpeg accepts.
static_assert(kMaxDimension == JPEG_MAX_DIMENSION);

namespace {

// libjpeg holds only the address of pub, so pub has to stay the first member: on_error casts that
// address back to the whole struct to reach the jump buffer and the text.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Formats the text before jumping, so that the caller can read err.message once run has returned
// false. libjpeg requires that error_exit never returns. The jump skips destructors, so a body
// passed to run must hold no local object that needs one.
void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// With on_output, this replaces the library's defaults, which count warnings and print to stderr.
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

// Runs `body` (library calls) so that a library error returns false here instead of unwinding
// through our frames. The body keeps its state in its captures.
template <typename F>
[[gnu::noinline]] bool run(ErrorManager& err, F& body) {
  // setjmp gives 0 when it arms the jump and 1 when on_error comes back through it. The target is
  // valid only while run is on the stack, so library calls that can raise an error belong inside a
  // body.
  if (setjmp(err.jump)) return false;
  body();
  return true;
}

// jpeg_std_error fills in the whole table, so the three hooks must be set after it. The text
// starts as an empty string, readable even if no error is ever formatted.
void install(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.pub.output_message = on_output;
  err.message[0] = 0;
}

// decode refuses NoImageData but only adds a warning for Truncated. Complete also covers a file
// whose markers stop making sense, which is left for libjpeg to judge.
enum class Structure { Complete, Truncated, NoImageData };

// Decides only whether the file is cut off inside its image data.
Structure structural_scan(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  bool has_scan_data = false;
  bool after_sos = false;
  // Steps over the two bytes of the start marker without checking them; decode has already refused
  // inputs shorter than 3 bytes.
  std::size_t p = 2;
  for (;;) {
    if (p >= n) break;
    if (b[p] != 0xFF) return Structure::Complete;
    if (p + 1 >= n) break;
    const std::uint8_t m = b[p + 1];
    // These markers carry no length field, so only their own two bytes are skipped.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      p += 2;
      continue;
    }
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (m == 0xD9) return Structure::Complete;
    if (p + 4 > n) break;
    const std::size_t len = (std::size_t{b[p + 2]} << 8) | b[p + 3];
    // The length counts its own two bytes but not the marker: a segment at p = 2 with length 16
    // ends at 20.
    const std::size_t end = p + 2 + len;
    if (m != 0xDA) {
      if (end > n) break;
      p = end;
      continue;
    }
    if (end > n) break;
    after_sos = true;
    std::size_t q = end;
    bool found = false;
    // The search leaves out the last byte, so b[q + 1] exists for each 0xFF it finds.
    while (q + 1 < n) {
      // Entropy-coded data is long: jump from one 0xFF byte to the next.
      const void* ff = std::memchr(b.data() + q, 0xFF, n - 1 - q);
      if (!ff) break;
      q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b.data());
      const std::uint8_t c = b[q + 1];
      // A stuffed zero, a fill byte and a restart marker all belong to the coded data; any other
      // value after 0xFF starts the next segment.
      if (c != 0x00 && c != 0xFF && !(c >= 0xD0 && c <= 0xD7)) {
        found = true;
        break;
      }
      ++q;
    }
    if (!found) {
      // Entropy-coded data runs to the end without a following marker.
      if (n > end) has_scan_data = true;
      break;
    }
    if (q > end) has_scan_data = true;
    // Resumes at the marker behind this scan, since a progressive file has several. Data seen in
    // an earlier scan still counts when a later one is cut off.
    p = q;
  }
  (void)after_sos;
  // Reached only when the bytes run out before an end marker.
  if (has_scan_data) return Structure::Truncated;
  return Structure::NoImageData;
}

// Destroying a struct that is still all zeros does nothing, because libjpeg tests its memory
// manager pointer first. decode therefore clears cinfo before it sets up the guard.
struct DecompressGuard {
  jpeg_decompress_struct* c;
  ~DecompressGuard() { jpeg_destroy_decompress(c); }
};
// out starts null so that jpeg_mem_dest allocates the buffer itself, with malloc, which is why
// free releases it here.
struct CompressGuard {
  jpeg_compress_struct* c;
  unsigned char* out = nullptr;
  ~CompressGuard() {
    jpeg_destroy_compress(c);
    std::free(out);
  }
};

std::uint8_t clamp_round(float v) {
  const float r = std::round(v);
  return static_cast<std::uint8_t>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

}  // namespace

corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
  if (bytes.size() < 3)
    return std::unexpected(
        CodecError::malformed(Format::Jpeg, "the file ends before any image data"));
  const Structure structure = structural_scan(bytes);
  if (structure == Structure::NoImageData)
    return std::unexpected(
        CodecError::malformed(Format::Jpeg, "the file ends before any image data"));
  JpegScan scan = scan_metadata(bytes);
  // Uses the frame header found by scan_metadata, so an oversized image is refused before libjpeg
  // allocates anything. A component count of 0 is taken as 1. The check is repeated below with
  // libjpeg's own dimensions and the output channel count.
  if (scan.frame)
    if (auto ok = limits.check_bytes(scan.frame->width, scan.frame->height,
                                     std::max<std::uint8_t>(1, scan.frame->components));
        !ok)
      return std::unexpected(ok.error());

  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager err;
  install(err);
  cinfo.err = &err.pub;
  DecompressGuard guard{&cinfo};
  auto header = [&] {
    jpeg_create_decompress(&cinfo);
    // mem exists only once jpeg_create_decompress has run. long may have 32 bits, so a larger
    // budget is capped instead of wrapping to a negative number.
    cinfo.mem->max_memory_to_use = static_cast<long>(
        std::min<std::uint64_t>(limits.max_alloc, std::numeric_limits<long>::max()));
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
  };
  if (!run(err, header)) return std::unexpected(CodecError::malformed(Format::Jpeg, err.message));
  if (cinfo.image_width == 0 || cinfo.image_height == 0)
    return std::unexpected(CodecError::malformed(Format::Jpeg, "no dimensions"));
  ChannelLayout layout = ChannelLayout::Rgb;
  int channel_count = 3;
  J_COLOR_SPACE out_space = JCS_RGB;
  const J_COLOR_SPACE colour = cinfo.jpeg_color_space;
  // YCCK and CMYK are requested unconverted and turned into plain CMYK after reading. Everything
  // but grayscale is otherwise requested as RGB; a colour space libjpeg cannot convert to it ends
  // as an error in start.
  switch (colour) {
    case JCS_GRAYSCALE:
      out_space = JCS_GRAYSCALE;
      layout = ChannelLayout::Gray;
      channel_count = 1;
      break;
    case JCS_YCCK:
      out_space = JCS_YCCK;
      layout = ChannelLayout::Cmyk;
      channel_count = 4;
      break;
    case JCS_CMYK:
      out_space = JCS_CMYK;
      layout = ChannelLayout::Cmyk;
      channel_count = 4;
      break;
    default: break;
  }
  const std::uint32_t width = cinfo.image_width, height = cinfo.image_height;
  if (auto ok = limits.check_bytes(width, height, static_cast<std::uint64_t>(channel_count)); !ok)
    return std::unexpected(ok.error());
  // jpeg_read_header sets a default output space, so the choice must be made after it and before
  // jpeg_start_decompress.
  auto start = [&] {
    cinfo.out_color_space = out_space;
    jpeg_start_decompress(&cinfo);
  };
  if (!run(err, start)) return std::unexpected(CodecError::malformed(Format::Jpeg, err.message));
  // Rows are spaced by width times channel_count, while libjpeg writes output_width times
  // output_components bytes for each. If the latter were larger, a row would run into the next one
  // or past the buffer.
  if (cinfo.output_width != width || cinfo.output_height != height ||
      cinfo.output_components != channel_count)
    return std::unexpected(CodecError::malformed(Format::Jpeg, "short pixel buffer"));
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channel_count);
  Bytes pixels(stride * height, 0);
  auto body = [&] {
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    }
    jpeg_finish_decompress(&cinfo);
  };
  if (!run(err, body)) return std::unexpected(CodecError::malformed(Format::Jpeg, err.message));

  // The stored inks are inverted, and the usual YCbCr to RGB formula already yields C, M and Y the
  // right way round, so only K is flipped here. Stored 0, 128, 128, 0 becomes 0, 0, 0, 255, pure
  // black. Plain CMYK below needs all four flipped.
  if (colour == JCS_YCCK) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
      const float y = pixels[i], cb = static_cast<float>(pixels[i + 1]) - 128.0f,
                  cr = static_cast<float>(pixels[i + 2]) - 128.0f;
      const float r = y + 1.402f * cr;
      const float g = y - 0.344136f * cb - 0.714136f * cr;
      const float bl = y + 1.772f * cb;
      pixels[i] = clamp_round(r);
      pixels[i + 1] = clamp_round(g);
      pixels[i + 2] = clamp_round(bl);
      pixels[i + 3] = static_cast<std::uint8_t>(255 - pixels[i + 3]);
    }
  } else if (colour == JCS_CMYK) {
    for (auto& v : pixels) v = static_cast<std::uint8_t>(255 - v);
  }
  auto image = Image::from_raw(width, height, layout, SampleType::U8, std::move(pixels));
  if (!image) return image;
  image->icc = std::move(scan.icc);
  // The block is moved out of scan here, so the density lookup below has to read it from the
  // image.
  image->metadata.exif = std::move(scan.exif);
  image->metadata.xmp = std::move(scan.xmp);
  // A four-component file has no JFIF header; its resolution lies in its EXIF block.
  if (!scan.density && channel_count == 4 && image->metadata.exif)
    scan.density = exif_density(*image->metadata.exif);
  if (scan.density) image->metadata.dpi = Dpi{scan.density->x, scan.density->y};
  if (structure == Structure::Truncated)
    image->warnings.push_back(DecodeWarning::truncated(Format::Jpeg));
  return image;
}

std::optional<Bytes> exif_segment(std::span<const std::uint8_t> exif) {
  auto up = upright_exif(exif);
  const std::span<const std::uint8_t> block = up ? std::span<const std::uint8_t>(*up) : exif;
  // A segment's 16-bit length counts itself, which leaves 65533 bytes of payload. After the 6
  // signature bytes a block of up to 65527 bytes fits; for a longer one the caller gets nothing.
  if (block.size() + 6 > 65533) return std::nullopt;
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

namespace {

bool prefix_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Removes every element with local name `local`, in any namespace prefix.
std::string remove_elements(std::string_view text, std::string_view local) {
  std::string out;
  std::size_t pos = 0;
  const std::string needle = ":" + std::string(local);
  for (;;) {
    const std::size_t hit = text.find(needle, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t name_end = hit + needle.size();
    std::size_t ps = hit;
    while (ps > 0 && prefix_char(text[ps - 1])) --ps;
    // Accepts a hit only when a prefix and an opening bracket stand directly before it and the
    // name ends right after it. A closing tag fails because a slash precedes its prefix, and a
    // longer name that merely starts with local fails too.
    const bool element =
        ps < hit && ps > 0 && text[ps - 1] == '<' && name_end < text.size() &&
        std::string_view("\t\n\r /> ").find(text[name_end]) != std::string_view::npos;
    if (!element) {
      // Copies through the rejected hit, so the next search starts beyond it and the loop
      // advances.
      out.append(text.substr(pos, name_end - pos));
      pos = name_end;
      continue;
    }
    const std::size_t gt = text.find('>', name_end);
    std::size_t elem_end = std::string_view::npos;
    if (gt != std::string_view::npos) {
      // A self-closing element ends at its own bracket; any other ends behind the next closing tag
      // with the same prefix.
      if (text[gt - 1] == '/') {
        elem_end = gt + 1;
      } else {
        const std::string closing = "</" + std::string(text.substr(ps, hit - ps)) + needle + ">";
        const std::size_t c = text.find(closing, name_end);
        if (c != std::string_view::npos) elem_end = c + closing.size();
      }
    }
    // Without an end for the element, the rest is kept unchanged instead of being cut away.
    if (elem_end == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, ps - 1 - pos));
    pos = elem_end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::optional<Bytes> xmp_segment(std::string_view xmp) {
  auto up = upright_xmp(xmp);
  std::string_view packet = up ? std::string_view(*up) : xmp;
  auto make = [](std::string_view p) {
    Bytes payload(kXmpSignature, kXmpSignature + kXmpSignatureSize);
    payload.insert(payload.end(), p.begin(), p.end());
    return payload;
  };
  // The whole packet is tried first, and elements are dropped only when it is too long. Both tests
  // set the same bound, as 65533 - 29 = 65504. An empty result makes encode write no XMP.
  if (29 + packet.size() <= 65533) return make(packet);
  const std::string shortened =
      remove_elements(remove_elements(packet, "DocumentAncestors"), "TextLayers");
  if (shortened.size() <= 65504) return make(shortened);
  return std::nullopt;
}

corvanthel_base::Expected<Bytes, CodecError> encode(const Image& source, SampleType target_type,
                                                    ChannelLayout target_layout,
                                                    const EncodeOptions& options) {
  std::optional<Image> converted;
  if (source.sample_type != target_type || source.layout != target_layout)
    converted = source.convert(target_layout, target_type);
  const Image& image = converted ? *converted : source;
  if (image.width > kMaxDimension || image.height > kMaxDimension)
    return std::unexpected(CodecError::encode(
        Format::Jpeg, fmt::format("JPEG dimensions are limited to {}", kMaxDimension)));
  J_COLOR_SPACE colour = JCS_RGB;
  int components = 3;
  switch (image.layout) {
    case ChannelLayout::Gray:
      colour = JCS_GRAYSCALE;
      components = 1;
      break;
    case ChannelLayout::Rgb:
      colour = JCS_RGB;
      components = 3;
      break;
    case ChannelLayout::Cmyk:
      colour = JCS_CMYK;
      components = 4;
      break;
    default:
      return std::unexpected(CodecError::encode(
          Format::Jpeg, fmt::format("unsupported layout {}", name(image.layout))));
  }
  // libjpeg reads rows through a bare pointer, so a buffer shorter than the dimensions claim would
  // be read past its end.
  if (image.sample_type != SampleType::U8 || image.width == 0 || image.height == 0 ||
      image.data.size() !=
          std::size_t{image.width} * image.height * static_cast<std::size_t>(components))
    return std::unexpected(CodecError::invalid_image("buffer size mismatch"));
  const int quality = std::clamp<int>(options.jpeg_quality, 1, 100);

  std::optional<Bytes> exif, xmp;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> density;
  // This option governs resolution, EXIF and XMP; the colour profile has its own, embed_icc.
  if (options.keep_metadata) {
    const Metadata& m = image.metadata;
    // Values below 1 and NaN fail these comparisons and leave the density unset. Others are
    // rounded and capped to 16 bits: 299.7 becomes 300 and 70000 becomes 65535.
    if (m.dpi && m.dpi->x >= 1.0f && m.dpi->y >= 1.0f)
      density = {static_cast<std::uint16_t>(std::min(std::round(m.dpi->x), 65535.0f)),
                 static_cast<std::uint16_t>(std::min(std::round(m.dpi->y), 65535.0f))};
    if (colour == JCS_CMYK && density) {
      // libjpeg writes no JFIF header for four components, so the resolution goes into the
      // first directory of the EXIF block, a new one when the image has none or its own does not
      // fit. A block that cannot be read is written as it is.
      Bytes block = m.exif ? upright_exif(*m.exif).value_or(*m.exif) : Bytes{};
      if (auto with = with_exif_density(block, density->first, density->second))
        block = std::move(*with);
      exif = exif_segment(block);
      if (!exif) exif = exif_segment(*with_exif_density({}, density->first, density->second));
    } else if (m.exif) {
      exif = exif_segment(*m.exif);
    }
    if (m.xmp) xmp = xmp_segment(*m.xmp);
  }
  // CMYK is stored inverted, the convention of four-component JPEG files that the decode path
  // (and other readers) undo.
  Bytes inverted;
  const std::uint8_t* pixels = image.data.data();
  if (colour == JCS_CMYK) {
    // The image is const, so the inversion goes into a copy, which must live until write has run.
    inverted.resize(image.data.size());
    for (std::size_t i = 0; i < inverted.size(); ++i)
      inverted[i] = static_cast<std::uint8_t>(255 - image.data[i]);
    pixels = inverted.data();
  }

  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager err;
  install(err);
  cinfo.err = &err.pub;
  CompressGuard guard{&cinfo};
  unsigned long out_size = 0;
  auto write = [&] {
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &guard.out, &out_size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = components;
    cinfo.in_color_space = colour;
    // Derives the file's colour space and sampling from in_color_space, so that field must be set
    // before this call, and quality, sampling and density after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    const bool subsample = options.jpeg_subsampling && colour == JCS_RGB;
    // RGB input is stored as YCbCr with luma as component 0. Factors of 2 there against 1
    // elsewhere leave one chroma sample for each 2 by 2 pixels; with 1 throughout, chroma keeps
    // full resolution.
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = (c == 0 && subsample) ? 2 : 1;
      cinfo.comp_info[c].v_samp_factor = (c == 0 && subsample) ? 2 : 1;
    }
    if (density) {
      cinfo.density_unit = 1;
      cinfo.X_density = density->first;
      cinfo.Y_density = density->second;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    if (exif)
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif->data(), static_cast<unsigned>(exif->size()));
    if (xmp)
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, xmp->data(), static_cast<unsigned>(xmp->size()));
    if (options.embed_icc && image.icc && !image.icc->empty())
      jpeg_write_icc_profile(&cinfo, image.icc->data(), static_cast<unsigned>(image.icc->size()));
    const std::size_t stride = std::size_t{image.width} * static_cast<std::size_t>(components);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * cinfo.next_scanline);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
  };
  if (!run(err, write)) return std::unexpected(CodecError::encode(Format::Jpeg, err.message));
  // guard frees its buffer on return, so the bytes are copied. The pointer and size are final only
  // after jpeg_finish_compress.
  Bytes result(guard.out, guard.out + out_size);
  return result;
}

}  // namespace corvanthel_codecs::jpeg
