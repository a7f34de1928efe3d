// WebP through libwebp: decoding (the demuxer for the container, the animation decoder for the
// first frame of an animation), lossy and lossless encoding, and our own chunk walker and remux
// that place the metadata chunks.
#include "corvanthel_codecs/codecs/webp.hpp"

#include "corvanthel_base/utf8.hpp"
#include "orientation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

namespace corvanthel_codecs::webp {

namespace {

using S = std::span<const std::uint8_t>;

// Each byte is cast to an unsigned 32-bit value before it is shifted, so the result stays unsigned
// even when the top byte is 0x80 or more. Four bytes must be readable at p; chunks() ensures this
// by asking for a whole 8-byte header first.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Writes the low byte first whatever the byte order of the machine: 30 goes out as 1E 00 00 00.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::unexpected<CodecError> enc_fail(std::string m) {
  return std::unexpected(CodecError::encode(Format::WebP, std::move(m)));
}

// Appends one RIFF chunk: the four-character code, the payload size, the payload and, for an odd
// size, a zero pad byte. The size field leaves the pad out, so a 5-byte payload stores 5 but takes
// 8 + 5 + 1 = 14 bytes. fourcc must point to at least four characters. On failure nothing has been
// appended.
corvanthel_base::Expected<void, CodecError> put_chunk(Bytes& out, const char* fourcc, S payload) {
  if (payload.size() > 0xFFFFFFFFull) return enc_fail("chunk too large");
  out.insert(out.end(), fourcc, fourcc + 4);
  put32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() & 1) out.push_back(0);
  return {};
}

// Builds the 10-byte VP8X payload: the flags, three zero bytes, then width and height, each stored
// minus one in 24 bits, low byte first. A width of 1000 is stored as 999, which is E7 03 00. Both
// sizes must lie in 1..16777216, since zero would wrap and a larger value would lose its top bits;
// remux() tests this before it gets here.
Bytes vp8x(std::uint8_t flags, std::uint64_t width, std::uint64_t height) {
  Bytes p(10, 0);
  p[0] = flags;
  const auto w = static_cast<std::uint32_t>(width - 1), h = static_cast<std::uint32_t>(height - 1);
  for (int i = 0; i < 3; ++i) {
    p[4 + i] = static_cast<std::uint8_t>(w >> (8 * i));
    p[7 + i] = static_cast<std::uint8_t>(h >> (8 * i));
  }
  return p;
}

// The extended file: VP8X, ICCP, the image chunks, EXIF, XMP.
corvanthel_base::Expected<Bytes, CodecError> extended(
    std::uint8_t flags, std::uint64_t width, std::uint64_t height, const RemuxMetadata& m,
    std::span<const std::pair<const char*, S>> image) {
  // The metadata flags are derived from the same optionals that decide which chunks are written
  // below, so header and content cannot disagree. The caller passes in only the alpha flag.
  if (m.icc) flags |= 0x20;
  if (m.exif) flags |= 0x08;
  if (m.xmp) flags |= 0x04;
  Bytes body{'W', 'E', 'B', 'P'};
  // The 64 bytes cover the form type and the VP8X chunk; the 9 added per chunk are its 8-byte
  // header and a possible pad byte. This only saves reallocations, as the vector would still grow
  // if the sum were short.
  std::size_t reserve = 64;
  for (const auto& [_, p] : image) reserve += p.size() + 9;
  for (const auto& b : {m.icc, m.exif, m.xmp})
    if (b) reserve += b->size() + 9;
  body.reserve(reserve);
  if (auto ok = put_chunk(body, "VP8X", vp8x(flags, width, height)); !ok)
    return std::unexpected(ok.error());
  if (m.icc)
    if (auto ok = put_chunk(body, "ICCP", *m.icc); !ok) return std::unexpected(ok.error());
  for (const auto& [fourcc, payload] : image)
    if (auto ok = put_chunk(body, fourcc, payload); !ok) return std::unexpected(ok.error());
  if (m.exif)
    if (auto ok = put_chunk(body, "EXIF", *m.exif); !ok) return std::unexpected(ok.error());
  if (m.xmp)
    if (auto ok = put_chunk(body, "XMP ", *m.xmp); !ok) return std::unexpected(ok.error());
  // Each chunk may fit its own 32-bit size field while their sum does not fit the one in the RIFF
  // header, hence a second test.
  if (body.size() > 0xFFFFFFFFull) return enc_fail("file too large");
  Bytes out{'R', 'I', 'F', 'F'};
  out.reserve(body.size() + 8);
  // The RIFF size counts everything after itself, including the WEBP form type but not the 8 bytes
  // of the RIFF header, which is exactly the size of body.
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The switch has no default, so a compiler can point out a status added to the enum; a value
// outside the enum falls through to the last return.
const char* status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

// Counterpart of enc_fail for input that cannot be decoded: the same format tag, but the malformed
// kind of error.
std::unexpected<CodecError> bad(std::string m) {
  return std::unexpected(CodecError::malformed(Format::WebP, std::move(m)));
}

// These deleters let unique_ptr own the C handles, so every early return in decode() releases
// them.
struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDelete {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// A metadata chunk's bytes; absent when missing or larger than the memory limit.
std::optional<Bytes> chunk_of(const WebPDemuxer* demux, const char* fourcc, std::uint64_t limit) {
  // The iterator borrows from the demuxer, so the bytes are copied out before it is released.
  // Number 1 asks for the first chunk with this code; later duplicates are ignored.
  WebPChunkIterator it;
  std::optional<Bytes> out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
    if (it.chunk.size <= limit) out = Bytes(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  return out;
}

// The encoder error's detail, after the kind the writer names.
std::string encoder_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_NULL_PARAMETER: return "invalid parameter: a required input is missing";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid parameter: the encoder configuration is invalid";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "invalid parameter: bad picture dimensions";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "bitstream error: out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "bitstream error: out of memory while flushing the bitstream";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "bitstream error: partition 0 is too large";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "bitstream error: a partition is too large";
    case VP8_ENC_ERROR_BAD_WRITE: return "bitstream error: write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "bitstream error: file too large";
    case VP8_ENC_ERROR_USER_ABORT: return "bitstream error: aborted";
    default: return "bitstream error: unknown error";
  }
}

// Runs libwebp's encoder over 8-bit RGB or RGBA pixels.
corvanthel_base::Expected<Bytes, CodecError> run_encoder(const std::uint8_t* pixels,
                                                         std::uint32_t width, std::uint32_t height,
                                                         bool alpha, bool lossless, float quality) {
  // WebPConfigInit fills in the defaults and checks the library's ABI version, so it has to run
  // before single fields are set. In lossless mode quality steers the compression effort, not the
  // loss.
  WebPConfig config;
  if (!WebPConfigInit(&config)) return enc_fail("invalid parameter: library version mismatch");
  config.quality = quality;
  if (lossless) {
    config.lossless = 1;
    config.exact = 1;  // keep the colour of transparent pixels
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return enc_fail("invalid parameter: library version mismatch");
  // The guard is set up straight after the init, so a failed import or encode still frees the
  // picture's buffers.
  struct PictureFree {
    WebPPicture* p;
    ~PictureFree() { WebPPictureFree(p); }
  } picture_free{&picture};
  // This must be set before the import, which converts the pixels into the chosen form: ARGB for
  // lossless coding, YUV for lossy.
  picture.use_argb = lossless ? 1 : 0;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // The last argument is the row stride in bytes. Rows are taken as tightly packed, so pixels must
  // hold width * height * 4 bytes with alpha and width * height * 3 without.
  const int ok = alpha ? WebPPictureImportRGBA(&picture, pixels, static_cast<int>(width * 4))
                       : WebPPictureImportRGB(&picture, pixels, static_cast<int>(width * 3));
  if (!ok) return enc_fail(encoder_error(picture.error_code));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  struct WriterFree {
    WebPMemoryWriter* w;
    ~WriterFree() { WebPMemoryWriterClear(w); }
  } writer_free{&writer};
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) return enc_fail(encoder_error(picture.error_code));
  // The result is copied before the guards run, and only then does writer_free release the memory
  // that writer.mem points to.
  return Bytes(writer.mem, writer.mem + writer.size);
}

}  // namespace

// Lists the top-level chunks of a RIFF/WEBP file in file order. The payloads are views into b, so
// b must outlive the list. The RIFF size field is not consulted; the length of b is the bound. Up
// to 7 stray bytes at the end are ignored, while a chunk that claims more bytes than remain is an
// error.
corvanthel_base::Expected<std::vector<Chunk>, CodecError> chunks(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WEBP", 4) != 0)
    return enc_fail("encoder produced no WebP container");
  std::vector<Chunk> out;
  std::size_t pos = 12;
  while (b.size() - pos >= 8) {
    Chunk c;
    std::memcpy(c.fourcc.data(), b.data() + pos, 4);
    const std::uint64_t size = le32(b.data() + pos + 4);
    // The end is computed in 64 bits, so a size near 4 GiB cannot wrap around where size_t has 32
    // bits.
    const std::uint64_t end = pos + 8 + size;
    if (end > b.size()) return enc_fail("truncated WebP chunk");
    c.payload = b.subspan(pos + 8, static_cast<std::size_t>(size));
    out.push_back(c);
    // Skips the pad byte after an odd payload: a chunk at 12 with size 5 ends at 25, and the next
    // one starts at 26.
    pos = static_cast<std::size_t>(end + (size & 1));
    // A last chunk of odd size may lack its pad byte, which puts pos one past the end. Without
    // this break the unsigned subtraction in the loop condition would wrap and the walk would read
    // beyond the buffer.
    if (pos > b.size()) break;
  }
  return out;
}

// Answers from the chunk codes alone, without decoding. A broken container, an animation or a file
// with no image chunk gives Unknown; otherwise the first image chunk decides.
Compression is_lossless(std::span<const std::uint8_t> bytes) {
  const auto list = chunks(bytes);
  if (!list) return Compression::Unknown;
  auto is = [](const Chunk& c, std::string_view f) {
    return std::string_view(c.fourcc.data(), 4) == f;
  };
  // The whole list is searched for ANIM before any image chunk is looked at, so the answer for an
  // animation does not depend on chunk order.
  for (const Chunk& c : *list)
    if (is(c, "ANIM")) return Compression::Unknown;
  for (const Chunk& c : *list) {
    if (is(c, "VP8 ")) return Compression::Lossy;
    if (is(c, "VP8L")) return Compression::Lossless;
  }
  return Compression::Unknown;
}

// Rebuilds a lossy file around its coded image data, without coding it again. Only the first VP8
// and ALPH chunks are kept; a VP8X header already in the input is dropped, because extended()
// writes a new one with the metadata flags. Width and height go into that header unchecked against
// the bitstream, so the caller must pass the real ones.
corvanthel_base::Expected<Bytes, CodecError> remux(std::span<const std::uint8_t> encoded,
                                                   std::uint64_t width, std::uint64_t height,
                                                   const RemuxMetadata& metadata) {
  const auto list = chunks(encoded);
  if (!list) return std::unexpected(list.error());
  std::optional<S> vp8, alph;
  for (const Chunk& c : *list) {
    const std::string_view f(c.fourcc.data(), 4);
    if (f == "VP8 " && !vp8) vp8 = c.payload;
    if (f == "ALPH" && !alph) alph = c.payload;
  }
  if (!vp8) return enc_fail("encoder produced no VP8 data");
  // 16777216 is 2^24: stored minus one it becomes 0xFFFFFF, the largest value the 24-bit fields of
  // VP8X can hold.
  if (width < 1 || width > 16777216 || height < 1 || height > 16777216)
    return enc_fail("image too large for WebP");
  std::vector<std::pair<const char*, S>> image;
  // ALPH has to come before the VP8 chunk it belongs to, so it is added first.
  if (alph) image.emplace_back("ALPH", *alph);
  image.emplace_back("VP8 ", *vp8);
  return extended(alph ? 0x10 : 0x00, width, height, metadata, image);
}

// Reads the header, checks the size against the limits, and only then allocates and decodes. A
// still image is decoded straight into the buffer, while an animation yields its first composed
// frame. Profile and metadata come from the demuxer afterwards, and losing one of them does not
// fail the decode.
corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
  WebPBitstreamFeatures features;
  if (const VP8StatusCode s = WebPGetFeatures(bytes.data(), bytes.size(), &features);
      s != VP8_STATUS_OK)
    return bad(status_text(s));
  // WebPData only points at the input, and the demuxer and animation decoder read through it, so
  // bytes must stay alive until both are gone.
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  if (!demux) return bad("invalid WebP container");
  const bool animated = features.has_animation != 0;
  const std::uint32_t width = animated ? WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)
                                       : static_cast<std::uint32_t>(features.width);
  const std::uint32_t height = animated ? WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)
                                        : static_cast<std::uint32_t>(features.height);
  const bool alpha = features.has_alpha != 0;
  const std::uint32_t bpp = alpha ? 4 : 3;
  if (auto ok = limits.check_bytes(width, height, bpp); !ok) return std::unexpected(ok.error());
  // The product is computed again with its own overflow test, since it sizes the buffer and must
  // also fit size_t where that has 32 bits. For 1000x500 with alpha it is 2000000 bytes.
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * height, bpp, &size) || size > SIZE_MAX)
    return bad("image too large");
  Bytes pixels(static_cast<std::size_t>(size), 0);
  const std::size_t stride = std::size_t{width} * bpp;
  if (!animated) {
    const auto* done = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(),
                                                  pixels.size(), static_cast<int>(stride))
                             : WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels.data(),
                                                 pixels.size(), static_cast<int>(stride));
    if (!done) return bad("bitstream error");
  } else {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return bad("decoder version mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDelete> anim(WebPAnimDecoderNew(&data, &options));
    if (!anim) return bad("invalid animation");
    // The frame buffer belongs to the animation decoder, so it is copied into pixels before anim
    // goes out of scope.
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp)) return bad("bitstream error");
    const std::size_t n = std::size_t{width} * height;
    if (alpha) {
      std::memcpy(pixels.data(), frame, n * 4);
    } else {
      // The animation decoder delivers four bytes per pixel in this colour mode, so for an opaque
      // file the fourth is left out: pixel 2 moves from offset 8 to offset 6.
      for (std::size_t i = 0; i < n; ++i) std::memcpy(pixels.data() + 3 * i, frame + 4 * i, 3);
    }
  }
  auto image = Image::from_raw(width, height, alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb,
                               SampleType::U8, std::move(pixels));
  if (!image) return image;
  image->icc = chunk_of(demux.get(), "ICCP", limits.max_alloc);
  image->metadata.exif = chunk_of(demux.get(), "EXIF", limits.max_alloc);
  // XMP is kept as text, so a packet that is not valid UTF-8 is left out and the image still
  // loads.
  if (auto xmp = chunk_of(demux.get(), "XMP ", limits.max_alloc);
      xmp && corvanthel_base::is_valid_utf8(std::span<const std::uint8_t>(*xmp)))
    image->metadata.xmp = std::string(xmp->begin(), xmp->end());
  if (animated) {
    const std::uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    // An animation of a single frame loses nothing by this import, so it gets no warning.
    if (frames >= 2)
      image->warnings.push_back(DecodeWarning::first_frame_only(Format::WebP, frames));
  }
  return image;
}

// Encodes with libwebp first and rebuilds the container only if there is metadata to carry. The
// target type and layout matter only on the lossless path; the lossy path derives 8-bit RGB or
// RGBA from the source itself.
corvanthel_base::Expected<Bytes, CodecError> encode(const Image& source, SampleType target_type,
                                                    ChannelLayout target_layout,
                                                    const EncodeOptions& options) {
  const float quality = static_cast<float>(std::min<int>(options.webp_quality, 100));
  // Metadata to carry: the profile when asked, EXIF and XMP turned upright.
  std::optional<Bytes> exif_upright;
  // The spans in meta may point into these two locals or into source, so both locals are declared
  // at function level and outlive the container rebuild.
  std::optional<std::string> xmp_upright;
  RemuxMetadata meta;
  if (options.embed_icc && source.icc) meta.icc = S(*source.icc);
  if (options.keep_metadata && source.metadata.exif) {
    exif_upright = upright_exif(*source.metadata.exif);
    meta.exif = exif_upright ? S(*exif_upright) : S(*source.metadata.exif);
  }
  if (options.keep_metadata && source.metadata.xmp) {
    xmp_upright = upright_xmp(*source.metadata.xmp);
    const std::string& x = xmp_upright ? *xmp_upright : *source.metadata.xmp;
    meta.xmp = S(reinterpret_cast<const std::uint8_t*>(x.data()), x.size());
  }
  const bool any_meta = meta.icc || meta.exif || meta.xmp;

  if (options.webp_lossless) {
    std::optional<Image> converted;
    // The copy is made only when layout or type differ; otherwise image refers to the source
    // itself.
    if (source.layout != target_layout || source.sample_type != target_type)
      converted = source.convert(target_layout, target_type);
    const Image& image = converted ? *converted : source;
    if (image.sample_type != SampleType::U8 || colour_model(image.layout) == ColourModel::Cmyk)
      return enc_fail(fmt::format("unsupported layout {}", name(image.layout)));
    if (image.width < 1 || image.width > 16384 || image.height < 1 || image.height > 16384)
      return enc_fail("Invalid dimensions");
    // Grey layouts are widened for the encoder, which codes RGB(A).
    std::optional<Image> rgb;
    if (image.layout == ChannelLayout::Gray || image.layout == ChannelLayout::GrayA)
      rgb = image.convert(has_alpha(image.layout) ? ChannelLayout::Rgba : ChannelLayout::Rgb,
                          SampleType::U8);
    const Image& px = rgb ? *rgb : image;
    const bool alpha = has_alpha(px.layout);
    auto coded = run_encoder(px.data.data(), px.width, px.height, alpha, true, quality);
    // A failed encode returns its error here, and without metadata the encoder's own file is
    // already complete.
    if (!coded || !any_meta) return coded;
    const auto list = chunks(*coded);
    if (!list) return std::unexpected(list.error());
    std::optional<S> vp8l;
    for (const Chunk& c : *list)
      if (std::string_view(c.fourcc.data(), 4) == "VP8L" && !vp8l) vp8l = c.payload;
    if (!vp8l) return enc_fail("encoder produced no VP8L data");
    // Lossless data carries its alpha inside the VP8L chunk, so no ALPH chunk is needed, only the
    // alpha flag in the header.
    const std::pair<const char*, S> image_chunks[] = {{"VP8L", *vp8l}};
    return extended(alpha ? 0x10 : 0x00, px.width, px.height, meta, image_chunks);
  }
  // The lossy encoder codes an opaque RGBA picture into the same bytes as the RGB one, so a
  // picture without alpha is handed over as RGB and spared the copy with an alpha byte added.
  const bool alpha = has_alpha(source.layout);
  const ChannelLayout coded_layout = alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb;
  std::optional<Image> converted;
  if (source.layout != coded_layout || source.sample_type != SampleType::U8)
    converted = source.convert(coded_layout, SampleType::U8);
  const Image& image = converted ? *converted : source;
  auto coded = run_encoder(image.data.data(), image.width, image.height, alpha, false, quality);
  if (!coded || !any_meta) return coded;
  return remux(*coded, image.width, image.height, meta);
}

}  // namespace corvanthel_codecs::webp
