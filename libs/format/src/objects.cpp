// Object encoding: content hashes and zstd frames.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

// For ZSTD_decompressBound, exported by the shared library since 1.4.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_format/read.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "corvanthel_raster/surface.hpp"
#include "zstd_frames.hpp"

namespace corvanthel_format::store {
namespace {

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

ZSTD_CCtx* thread_cctx() {
  thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> ctx = [] {
    std::unique_ptr<ZSTD_CCtx, CctxFree> c(ZSTD_createCCtx());
    // The fastest regular level, a checksum, no content size and no dictionary id: the frame
    // depends only on the input.
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_dictIDFlag, 0);
    return c;
  }();
  return ctx.get();
}

std::unique_ptr<ZSTD_DCtx, DctxFree>& thread_dctx_slot() {
  thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
  return ctx;
}

ZSTD_DCtx* thread_dctx() { return thread_dctx_slot().get(); }

// Streaming decoding keeps a window as large as the frame asks for (up to 128 MiB) in the
// thread's decoder; a decoder grown past a few MiB is replaced rather than kept for the thread's
// life.
void trim_thread_dctx() {
  constexpr std::size_t kKeptDecoderBytes = 8 << 20;
  auto& slot = thread_dctx_slot();
  if (ZSTD_sizeof_DCtx(slot.get()) > kKeptDecoderBytes) slot.reset(ZSTD_createDCtx());
}

}  // namespace

namespace detail {

namespace {

constexpr unsigned long long kBelievedDeclaredSize = 67'108'864;
// How many times its compressed size a frame's block count may bound its content at, for that
// bound to be allocated before decoding.
constexpr unsigned long long kBelievedBoundRatio = 16;

// The length that the frames of `data` (the object `name`) decode to, counted through a small
// buffer: "{name}: zstd: {the decoder's message}" when they are damaged, or `limit` when decoding
// reaches it (and stops there).
corvanthel_base::Expected<std::uint64_t, FormatError> decoded_length(
    std::span<const std::uint8_t> data, std::uint64_t limit, std::string_view name) {
  const auto damaged = [&](std::string_view message) {
    return std::unexpected(FormatError::corrupt(fmt::format("{}: zstd: {}", name, message)));
  };
  // Decoding nothing is no frame at all, not an empty one.
  if (data.empty()) return damaged(ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
  ZSTD_DCtx* dctx = thread_dctx();
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::uint8_t scratch[65536];
  std::uint64_t total = 0;
  for (;;) {
    if (total >= limit) return limit;
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, limit - total));
    ZSTD_outBuffer ob{scratch, room, 0};
    const std::size_t ret = ZSTD_decompressStream(dctx, &ob, &in);
    total += ob.pos;
    if (ZSTD_isError(ret)) return damaged(ZSTD_getErrorName(ret));
    if (in.pos == in.size) {
      if (ret == 0) return total;  // the last frame ended with the input
      // The decoder wants more input than there is.
      if (ob.pos < room) return damaged(ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
    }
  }
}

// Decodes every frame of `data` into `out`, which must be exactly as long as their content.
bool decode_exactly(std::span<const std::uint8_t> data, Bytes& out) {
  std::uint8_t none = 0;
  const std::size_t n = ZSTD_decompressDCtx(thread_dctx(), out.empty() ? &none : out.data(),
                                            out.size(), data.data(), data.size());
  return !ZSTD_isError(n) && n == out.size();
}

}  // namespace

corvanthel_base::Expected<Bytes, FormatError> decode_blob(std::span<const std::uint8_t> data,
                                                          std::uint64_t max,
                                                          std::string_view name) {
  // The output is new memory of the blob's size: huge pages under a large one, so that its
  // first writes take a page fault per 2 MiB rather than per 4 KiB (for a blob of hundreds of
  // MiB the faults otherwise cost about as much as decoding it).
  const auto sized = [](std::uint64_t n) -> corvanthel_base::Expected<Bytes, FormatError> {
    auto out = read::buffer_for(static_cast<std::size_t>(n));
    if (!out) return std::unexpected(FormatError::io(out.error()));
    corvanthel_base::advise_huge_pages(out->data(), static_cast<std::size_t>(n));
    out->resize(static_cast<std::size_t>(n));
    return std::move(*out);
  };
  // A single frame that declares a size within the limit is decoded straight into a buffer of
  // that size; when the frame turns out not to hold what it declares, the general road below
  // gives the outcome. A declared size is believed only up to 64 MiB: a few forged header bytes
  // must not claim more memory than that before any data has been decoded.
  if (!data.empty() && ZSTD_findFrameCompressedSize(data.data(), data.size()) == data.size()) {
    const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR &&
        declared <= max && declared <= kBelievedDeclaredSize) {
      auto out = sized(declared);
      if (!out) return out;
      if (decode_exactly(data, *out)) return out;
    }
  }
  // Frames that do not declare their size (the writer's own) still bound it: each block holds at
  // most 128 KiB, so a bound a few bytes above the content is known from the block headers. A
  // bound that stays within a few times the compressed bytes is allocated and decoded into in one
  // pass, then cut to the length decoded; a frame made of many tiny blocks, which could claim far
  // more than it holds, takes the counting road below instead.
  if (!data.empty()) {
    const unsigned long long bound = ZSTD_decompressBound(data.data(), data.size());
    if (bound != ZSTD_CONTENTSIZE_ERROR && bound <= max &&
        (bound <= kBelievedDeclaredSize || bound / kBelievedBoundRatio <= data.size())) {
      auto out = sized(bound);
      if (!out) return out;
      std::uint8_t none = 0;
      const std::size_t n = ZSTD_decompressDCtx(thread_dctx(), out->empty() ? &none : out->data(),
                                                out->size(), data.data(), data.size());
      if (!ZSTD_isError(n)) {
        out->resize(n);
        return out;
      }
    }
  }
  // Otherwise the length is counted first, stopping one byte past the limit, and the output is
  // then decoded into a buffer of exactly that length: never two copies, never past the limit.
  const std::uint64_t limit = max == UINT64_MAX ? max : max + 1;
  auto length = decoded_length(data, limit, name);
  trim_thread_dctx();
  if (!length) return std::unexpected(std::move(length.error()));
  if (*length > max)
    return std::unexpected(FormatError::limit(fmt::format("{} exceeds max_blob_bytes", name)));
  auto out = sized(*length);
  if (!out) return out;
  if (*length > 0 && !decode_exactly(data, *out)) {
    // The same frames decoded cleanly a moment ago; only a failed allocation in the decoder
    // can end here.
    return std::unexpected(FormatError::io(IoError::from_errno(ENOMEM)));
  }
  return out;
}

}  // namespace detail

Bytes compress(std::span<const std::uint8_t> bytes) {
  // The frame is made in a buffer the thread keeps (never cleared: zstd writes what it returns)
  // and copied out at its own size, rather than filling a bound-sized buffer with zeros first.
  thread_local std::unique_ptr<std::uint8_t[]> scratch;
  thread_local std::size_t scratch_size = 0;
  const std::size_t bound = ZSTD_compressBound(bytes.size());
  // Large enough for the frame of any tile (up to 1 MiB of pixels).
  constexpr std::size_t kKeptScratch = 2 << 20;
  std::unique_ptr<std::uint8_t[]> big;
  std::uint8_t* dst = nullptr;
  if (bound <= kKeptScratch) {
    if (scratch_size < bound) {
      scratch = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
      scratch_size = bound;
    }
    dst = scratch.get();
  } else {
    big = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    dst = big.get();
  }
  const std::size_t n = ZSTD_compress2(thread_cctx(), dst, bound, bytes.data(), bytes.size());
  if (ZSTD_isError(n)) {
    // Only allocation failures can make a bounded compression fail.
    throw std::bad_alloc();
  }
  return Bytes(dst, dst + n);
}

std::string hash_bytes(std::span<const std::uint8_t> bytes) {
  return corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(bytes));
}

corvanthel_base::Expected<void, FormatError> decompress_into(std::span<const std::uint8_t> data,
                                                             std::span<std::uint8_t> out,
                                                             std::string_view name) {
  const auto zstd_error = [&](std::size_t code) {
    return std::unexpected(FormatError::corrupt(
        fmt::format("{}: zstd: {}", name, ZSTD_getErrorString(ZSTD_getErrorCode(code)))));
  };
  // Decoding nothing is no frame at all, not an empty one.
  if (data.empty()) return zstd_error(static_cast<std::size_t>(-ZSTD_error_srcSize_wrong));
  // One call decodes every frame straight into `out` and tests each frame's checksum; output
  // that would pass the end of `out` is refused, so nothing beyond it is ever produced.
  std::uint8_t none = 0;
  const std::size_t n = ZSTD_decompressDCtx(thread_dctx(), out.empty() ? &none : out.data(),
                                            out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) {
    if (ZSTD_getErrorCode(n) == ZSTD_error_dstSize_tooSmall) {
      return std::unexpected(FormatError::corrupt(
          fmt::format("{}: expected {} bytes, got {}", name, out.size(), out.size() + 1)));
    }
    return zstd_error(n);
  }
  if (n != out.size()) {
    return std::unexpected(
        FormatError::corrupt(fmt::format("{}: expected {} bytes, got {}", name, out.size(), n)));
  }
  return {};
}

corvanthel_base::Expected<Bytes, FormatError> decompress(std::span<const std::uint8_t> data,
                                                         std::size_t expected,
                                                         std::string_view name) {
  Bytes out(expected);
  if (auto r = decompress_into(data, out, name); !r) return std::unexpected(r.error());
  return out;
}

corvanthel_base::Expected<Bytes, FormatError> png(const RgbaImage& image) {
  auto img = corvanthel_codecs::Image::from_raw(image.width, image.height,
                                                corvanthel_codecs::ChannelLayout::Rgba,
                                                corvanthel_codecs::SampleType::U8, image.pixels);
  if (!img) {
    return std::unexpected(
        FormatError::unsupported("preview: " + corvanthel_codecs::to_string(img.error())));
  }
  // The same options as the interface's recent-file thumbnails: the codec defaults.
  auto bytes = corvanthel_codecs::encode(*img, corvanthel_codecs::Format::Png,
                                         corvanthel_codecs::EncodeOptions{});
  if (!bytes) {
    return std::unexpected(
        FormatError::unsupported("preview: " + corvanthel_codecs::to_string(bytes.error())));
  }
  return std::move(*bytes);
}

std::span<const std::uint8_t> Object::bytes() const {
  if (const auto* t = std::get_if<Tile>(&value))
    return std::span<const std::uint8_t>(t->tile->data);
  const auto& b = std::get<Blob>(value).bytes;
  return {b->data(), b->size()};
}

}  // namespace corvanthel_format::store
