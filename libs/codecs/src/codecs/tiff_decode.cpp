// The TIFF page decoder: checks the chosen directory, decides the output layout, opens libtiff
// over a patched view that shows the page as the file's only page, and decodes the strips or
// tiles band by band on the shared pool.
#include "codecs/tiff_meta.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tiffio.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "corvanthel_base/huge_pages.hpp"

namespace corvanthel_codecs::tiff {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

CodecError err(std::string m) { return CodecError::malformed(Format::Tiff, std::move(m)); }
CodecError unsupported(std::string m) {
  return CodecError::unsupported(Format::Tiff, std::move(m));
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kMax64 : r;
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax64 : r;
}
std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// ---- Camera raw refusal -------------------------------------------------------------------

bool is_camera_raw(std::span<const std::uint8_t> d) {
  const bool ii = d.size() >= 4 && d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0;
  const bool mm = d.size() >= 4 && d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42;
  if (!ii && !mm) return false;
  if (d.size() > 10 && d[8] == 'C' && d[9] == 'R' && d[10] == 2) return true;
  if (d.size() < 8) return false;
  const auto rd = [&](std::uint64_t at, unsigned n) -> std::optional<std::uint32_t> {
    if (at > d.size() || n > d.size() - at) return std::nullopt;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
      v |= ii ? std::uint32_t{d[at + i]} << (8 * i) : std::uint32_t{d[at + i]} << (8 * (n - 1 - i));
    return v;
  };
  std::vector<std::uint32_t> stack{*rd(4, 4)};
  for (int visited = 0; visited < 16 && !stack.empty(); ++visited) {
    const std::uint64_t o = stack.back();
    stack.pop_back();
    const auto n = rd(o, 2);
    if (!n) continue;
    for (std::uint32_t i = 0; i < *n; ++i) {
      const std::uint64_t at = o + 2 + 12ull * i;
      const auto tag = rd(at, 2), type = rd(at + 2, 2), count = rd(at + 4, 4);
      if (!tag || !type || !count) break;
      const auto value = [&]() -> std::optional<std::uint32_t> {
        if (*type == 4 || *type == 13) return rd(at + 8, 4);
        if (*type == 3) return rd(at + 8, 2);
        return std::nullopt;
      };
      if (*tag == 262) {
        const auto v = value();
        if (v && (*v == 32803 || *v == 34892)) return true;
      } else if (*tag == 330) {
        if (*count == 1) {
          if (const auto v = value()) stack.push_back(*v);
        } else if (*count >= 2) {
          if (const auto base = rd(at + 8, 4))
            for (std::uint32_t k = 0; k < std::min<std::uint32_t>(*count, 8); ++k)
              if (const auto v = rd(std::uint64_t{*base} + 4ull * k, 4)) stack.push_back(*v);
        }
      } else if (*tag == 50706) {
        return true;
      }
    }
    if (const auto next = rd(o + 2 + 12ull * *n, 4); next && *next != 0) stack.push_back(*next);
  }
  return false;
}

// ---- libtiff over the patched view --------------------------------------------------------

enum class Src : std::uint8_t { Bits, U8, U16, U32, U64, F16, F32, F64 };
constexpr std::uint8_t kSrcWidth[] = {1, 1, 2, 4, 8, 2, 4, 8};
SampleType src_out(Src s) {
  constexpr SampleType t[] = {SampleType::U8,  SampleType::U8,  SampleType::U16, SampleType::U16,
                              SampleType::U16, SampleType::F16, SampleType::F32, SampleType::F32};
  return t[static_cast<int>(s)];
}

// One libtiff decoder with its view and the first error it reported.
struct Decoder {
  Patched view;
  std::string error;
  bool short_read = false;
  TIFF* tif = nullptr;
  ~Decoder() {
    if (tif) TIFFClose(tif);
  }
};

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t size) {
  auto* d = static_cast<Decoder*>(h);
  if (size <= 0) return 0;
  const std::size_t n =
      d->view.read(std::span(static_cast<std::uint8_t*>(buf), static_cast<std::size_t>(size)));
  if (n < static_cast<std::size_t>(size)) d->short_read = true;
  return static_cast<tmsize_t>(n);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* d = static_cast<Decoder*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = d->view.pos();
  if (whence == SEEK_END) base = d->view.length();
  d->view.seek(base + off);
  return d->view.pos();
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Decoder*>(h)->view.length(); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* d = static_cast<Decoder*>(user);
  if (d->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    d->error = module && *module ? fmt::format("{}: {}", module, buf) : std::string(buf);
  }
  return 1;
}
int warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The one translation of libtiff's errors.
CodecError map_err(const Decoder& d) {
  const std::string& m = d.error.empty() ? std::string("TIFF decoder error") : d.error;
  // Its limits: "... exceeds the maximum ... allowed" and the cap on one allocation set in the
  // open options, "Memory allocation of N bytes is beyond the M byte limit ...".
  const auto has = [&](std::string_view s) { return m.find(s) != std::string::npos; };
  if ((has("maximum") && has("allow")) ||
      (has("Memory allocation of") && has("is beyond the") && has("byte limit")))
    return CodecError::limit("TIFF decoder limit");
  if (m.find("not implemented") != std::string::npos || m.find("Sorry") != std::string::npos ||
      m.find("not supported") != std::string::npos)
    return unsupported(m);
  return err(m);
}

struct Opener {
  std::span<const std::uint8_t> bytes;
  std::span<const Patch> patches;
  std::uint64_t max_alloc = 0;

  [[nodiscard]] std::expected<std::unique_ptr<Decoder>, CodecError> open() const {
    auto d = std::make_unique<Decoder>(Decoder{Patched(bytes, patches), {}, false, nullptr});
    std::uint8_t head[16] = {};
    Patched probe(bytes, patches);
    const std::size_t n = probe.read(head);
    if (!File::open(std::span<const std::uint8_t>(head, n)))
      return std::unexpected(err("not a TIFF or BigTIFF header"));
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, error_handler, d.get());
    TIFFOpenOptionsSetWarningHandlerExtR(opts, warning_handler, d.get());
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        opts, static_cast<tmsize_t>(std::min<std::uint64_t>(max_alloc, INT64_MAX)));
    // No memory mapping (every read goes through the view) and no strip chopping (the strips
    // libtiff reports are the strips the directory lists).
    d->tif = TIFFClientOpenExt("tiff", "rmc", d.get(), read_proc, write_proc, seek_proc, close_proc,
                               size_proc, map_proc, unmap_proc, opts);
    TIFFOpenOptionsFree(opts);
    if (!d->tif) return std::unexpected(map_err(*d));
    return d;
  }
};

// ---- Band decoder -------------------------------------------------------------------------

struct Rgb16 {
  std::uint16_t r, g, b;
};

struct Layout {
  std::optional<std::vector<Rgb16>> palette;
  std::uint64_t width = 0;
  std::uint64_t chunk_samples = 0;
  std::uint64_t planes = 0;
  std::uint64_t chunk_width = 0;
  std::uint64_t chunks_across = 0;
  std::uint64_t chunks_per_plane = 0;
  std::uint64_t max_chunk_bytes = 0;
  Src src = Src::U8;
  std::uint8_t bits = 8;
  bool planar = false;
  bool tiled = false;
  bool invert = false;
  bool unpremultiply = false;
  SampleType sample_type = SampleType::U8;
  ChannelLayout layout = ChannelLayout::Gray;

  [[nodiscard]] std::uint64_t pixel() const { return pixel_bytes(layout, sample_type); }
  [[nodiscard]] std::uint64_t out_row() const { return width * pixel(); }
};

struct Tally {
  std::uint64_t decoded = 0;
  std::uint64_t missing = 0;
};

std::uint32_t bits_at(std::span<const std::uint8_t> s, std::uint64_t bit, unsigned b) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < b; ++i) {
    const std::uint64_t k = bit + i;
    const std::uint32_t byte = k / 8 < s.size() ? s[k / 8] : 0;
    v = (v << 1) | ((byte >> (7 - k % 8)) & 1);
  }
  return v;
}

void transfer(Src k, unsigned bits, std::span<const std::uint8_t> s, std::uint64_t ss,
              std::uint64_t s0, std::span<std::uint8_t> d, SampleType t, std::uint64_t ds,
              std::uint64_t d0, std::uint64_t n) {
  const std::uint64_t sw = kSrcWidth[static_cast<int>(k)];
  const std::uint64_t w = bytes_per_sample(t);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t di = (d0 + i * ds) * w;
    if (di + w > d.size()) return;
    if (k == Src::Bits) {
      const std::uint32_t v = bits_at(s, i * bits, bits);
      d[di] = static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
      continue;
    }
    const std::uint64_t si = (s0 + i * ss) * sw;
    if (si + sw > s.size()) return;
    switch (k) {
      case Src::U8:
      case Src::U16:
      case Src::F16:
      case Src::F32: std::memcpy(&d[di], &s[si], w); break;
      case Src::U32: {
        std::uint32_t v;
        std::memcpy(&v, &s[si], 4);
        const auto h = static_cast<std::uint16_t>(v >> 16);
        std::memcpy(&d[di], &h, 2);
        break;
      }
      case Src::U64: {
        std::uint64_t v;
        std::memcpy(&v, &s[si], 8);
        const auto h = static_cast<std::uint16_t>(v >> 48);
        std::memcpy(&d[di], &h, 2);
        break;
      }
      case Src::F64: {
        double v;
        std::memcpy(&v, &s[si], 8);
        const auto f = static_cast<float>(v);
        std::memcpy(&d[di], &f, 4);
        break;
      }
      case Src::Bits: break;
    }
  }
}

void finish(const Layout& l, std::span<std::uint8_t> band) {
  const std::size_t ch = channels(l.layout);
  const std::size_t colour = has_alpha(l.layout) ? ch - 1 : ch;
  const std::size_t pixels = band.size() / l.pixel();
  const auto run = [&]<typename T>(T max) {
    for (std::size_t p = 0; p < pixels; ++p) {
      T px[5];
      std::memcpy(px, &band[p * l.pixel()], l.pixel());
      if (l.invert) px[0] = static_cast<T>(max - px[0]);
      if (l.unpremultiply) {
        const std::uint64_t a = px[ch - 1];
        for (std::size_t c = 0; c < colour; ++c)
          px[c] = a == 0 ? T{0}
                         : static_cast<T>(std::min<std::uint64_t>(
                               (px[c] * std::uint64_t{max} + a / 2) / a, max));
      }
      std::memcpy(&band[p * l.pixel()], px, l.pixel());
    }
  };
  const auto run_float = [&](bool half) {
    for (std::size_t p = 0; p < pixels; ++p) {
      float px[5];
      for (std::size_t c = 0; c < ch; ++c) {
        if (half) {
          std::uint16_t h;
          std::memcpy(&h, &band[p * l.pixel() + c * 2], 2);
          px[c] = half_to_float(h);
        } else {
          std::memcpy(&px[c], &band[p * l.pixel() + c * 4], 4);
        }
      }
      if (l.invert) px[0] = 1.0f - px[0];
      if (l.unpremultiply && px[ch - 1] > 0)
        for (std::size_t c = 0; c < colour; ++c) px[c] /= px[ch - 1];
      for (std::size_t c = 0; c < ch; ++c) {
        if (half) {
          const std::uint16_t h = float_to_half(px[c]);
          std::memcpy(&band[p * l.pixel() + c * 2], &h, 2);
        } else {
          std::memcpy(&band[p * l.pixel() + c * 4], &px[c], 4);
        }
      }
    }
  };
  switch (l.sample_type) {
    case SampleType::U8: run(std::uint8_t{255}); break;
    case SampleType::U16: run(std::uint16_t{65535}); break;
    case SampleType::F16: run_float(true); break;
    case SampleType::F32: run_float(false); break;
  }
}

// Decodes the chunks [c_begin, c_end) of every plane of band `k` into `band` (the band's full
// rows of output) and finishes the columns they cover.
std::expected<Tally, CodecError> decode_band(const Layout& l, Decoder& dec, Bytes& scratch,
                                             std::uint64_t k, std::uint64_t c_begin,
                                             std::uint64_t c_end, std::span<std::uint8_t> band) {
  Tally tally;
  const std::uint64_t out_row = l.out_row();
  const std::uint64_t rows_in_band = band.size() / std::max<std::uint64_t>(out_row, 1);
  const std::uint64_t P = l.pixel();
  const std::size_t ch = channels(l.layout);
  for (std::uint64_t p = 0; p < l.planes && l.chunks_across > 0; ++p) {
    for (std::uint64_t c = c_begin; c < c_end; ++c) {
      const auto a = mul(p, l.chunks_per_plane), b = mul(k, l.chunks_across);
      if (!a || !b || sat_add(sat_add(*a, *b), c) >= (1ull << 32))
        return std::unexpected(err("chunk index out of range"));
      const auto index = static_cast<std::uint32_t>(*a + *b + c);
      const std::uint64_t x0 = c * l.chunk_width;
      const std::uint64_t visible = x0 >= l.width ? 0 : std::min(l.chunk_width, l.width - x0);
      dec.error.clear();
      std::uint64_t R = 0, S = 0;
      if (l.tiled) {
        R = TIFFTileRowSize64(dec.tif);
        S = TIFFTileSize64(dec.tif);
      } else {
        std::uint32_t rps = 0, h = 0;
        TIFFGetFieldDefaulted(dec.tif, TIFFTAG_ROWSPERSTRIP, &rps);
        TIFFGetField(dec.tif, TIFFTAG_IMAGELENGTH, &h);
        const std::uint64_t first_row = std::uint64_t{index % l.chunks_per_plane} * rps;
        const std::uint64_t rows = first_row >= h ? 0 : std::min<std::uint64_t>(rps, h - first_row);
        R = TIFFScanlineSize64(dec.tif);
        S = TIFFVStripSize64(dec.tif, static_cast<std::uint32_t>(rows));
      }
      if (!dec.error.empty()) return std::unexpected(map_err(dec));
      if (R == 0) return std::unexpected(err("empty chunk row"));
      if (S > static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max()))
        return std::unexpected(CodecError::limit("TIFF decoder limit"));
      const auto read_into = [&](std::uint8_t* buf) {
        dec.short_read = false;
        dec.error.clear();
        const tmsize_t got =
            l.tiled ? TIFFReadEncodedTile(dec.tif, index, buf, static_cast<tmsize_t>(S))
                    : TIFFReadEncodedStrip(dec.tif, index, buf, static_cast<tmsize_t>(S));
        return got;
      };
      const bool direct =
          !l.palette && !l.planar &&
          (l.src == Src::U8 || l.src == Src::U16 || l.src == Src::F16 || l.src == Src::F32) &&
          l.chunks_across == 1 && l.chunk_samples == ch && R == out_row && S == band.size();
      if (direct) {
        if (read_into(band.data()) < 0) {
          if (!dec.short_read) return std::unexpected(map_err(dec));
          ++tally.missing;
        } else {
          ++tally.decoded;
        }
        continue;
      }
      if (S > l.max_chunk_bytes)
        return std::unexpected(CodecError::limit(fmt::format("a {} byte strip or tile", S)));
      if (scratch.size() < S) {
        try {
          scratch.resize(static_cast<std::size_t>(S));
        } catch (const std::bad_alloc&) {
          return std::unexpected(err("scratch buffer"));
        }
      }
      if (read_into(scratch.data()) < 0) {
        if (!dec.short_read) return std::unexpected(map_err(dec));
        ++tally.missing;
        continue;
      }
      ++tally.decoded;
      const std::uint64_t rows = std::min(S / R, rows_in_band);
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::span<const std::uint8_t> src(scratch.data() + r * R,
                                                static_cast<std::size_t>(R));
        const std::span<std::uint8_t> dst = band.subspan(
            static_cast<std::size_t>(r * out_row + x0 * P), static_cast<std::size_t>(visible * P));
        if (l.palette) {
          const auto& pal = *l.palette;
          for (std::uint64_t x = 0; x < visible; ++x) {
            std::uint64_t idx = 0;
            if (l.src == Src::Bits)
              idx = bits_at(src, x * l.bits, l.bits);
            else if (l.src == Src::U8)
              idx = x < src.size() ? src[x] : 0;
            else if (l.src == Src::U16 && 2 * x + 2 <= src.size()) {
              std::uint16_t v;
              std::memcpy(&v, &src[2 * x], 2);
              idx = v;
            }
            if (idx >= pal.size()) continue;
            const Rgb16 e = pal[idx];
            if (l.sample_type == SampleType::U16) {
              std::memcpy(&dst[x * 6], &e, 6);
            } else {
              dst[x * 3] = static_cast<std::uint8_t>(e.r >> 8);
              dst[x * 3 + 1] = static_cast<std::uint8_t>(e.g >> 8);
              dst[x * 3 + 2] = static_cast<std::uint8_t>(e.b >> 8);
            }
          }
        } else if (l.planar) {
          transfer(l.src, l.bits, src, 1, 0, dst, l.sample_type, ch, p, visible);
        } else if ((l.src == Src::U8 || l.src == Src::U16 || l.src == Src::F16 ||
                    l.src == Src::F32) &&
                   l.chunk_samples == ch) {
          std::memcpy(dst.data(), src.data(), std::min<std::size_t>(dst.size(), src.size()));
        } else {
          for (std::size_t i = 0; i < ch; ++i)
            transfer(l.src, l.bits, src, l.chunk_samples, i, dst, l.sample_type, ch, i, visible);
        }
      }
    }
  }
  if (l.invert || l.unpremultiply) {
    if (c_begin == 0 && c_end >= l.chunks_across) {
      finish(l, band);
    } else {
      const std::uint64_t x0 = std::min(c_begin * l.chunk_width, l.width);
      const std::uint64_t x1 = std::min(sat_mul(c_end, l.chunk_width), l.width);
      for (std::uint64_t r = 0; r < rows_in_band; ++r)
        finish(l, band.subspan(static_cast<std::size_t>(r * out_row + x0 * P),
                               static_cast<std::size_t>((x1 - x0) * P)));
    }
  }
  return tally;
}

// Buffers from this size on are populated on the pool before their first write.
constexpr std::uint64_t kPrefaultFrom = std::uint64_t{8} << 20;

// Maps the pages of [data, data + length) ahead of use: huge pages where the kernel gives them,
// populated writable in slices of about `slice` bytes on the pool. Only a hint to the kernel:
// where it declines, the first write faults the pages in as usual.
void prefault([[maybe_unused]] std::uint8_t* data, [[maybe_unused]] std::size_t length,
              [[maybe_unused]] std::uint64_t slice) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kHuge = corvanthel_base::kHugePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages inside the buffer only: the bytes around it belong to the allocator.
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + length) & ~(page - 1);
  if (end <= begin) return;
  const std::uintptr_t huge_begin = (start + kHuge - 1) & ~(kHuge - 1);
  corvanthel_base::advise_huge_pages(data, length);
  // Slices cut at huge-page boundaries, so that no huge page is shared by two threads.
  const std::uintptr_t step = std::max<std::uintptr_t>(
      kHuge, (static_cast<std::uintptr_t>(slice) + kHuge - 1) & ~(kHuge - 1));
  std::vector<std::uintptr_t> cuts{begin};
  for (std::uintptr_t c = huge_begin; c < end; c += step)
    if (c > begin) cuts.push_back(c);
  cuts.push_back(end);
  tbb::parallel_for(std::size_t{0}, cuts.size() - 1, [&](std::size_t i) {
    (void)::madvise(reinterpret_cast<void*>(cuts[i]), cuts[i + 1] - cuts[i], MADV_POPULATE_WRITE);
  });
#endif
}

// Output of about this many bytes makes one task: a band of wide tiles is split into groups of
// tile columns, so that the pool stays busy to the end of the image.
constexpr std::uint64_t kTaskBytes = std::uint64_t{1} << 20;

// One libtiff decoder and one chunk buffer per worker thread, opened on first use.
struct Worker {
  std::unique_ptr<Decoder> dec;
  std::optional<CodecError> open_error;
  Bytes scratch;
};

std::expected<Tally, CodecError> decode_bands(const Layout& l, std::span<std::uint8_t> out,
                                              std::uint64_t band_length, const Opener& opener) {
  const std::uint64_t B = std::max<std::uint64_t>(band_length, 1);
  const std::size_t bands = static_cast<std::size_t>((out.size() + B - 1) / B);
  // Tasks are (band, group of chunk columns), in the order a single thread would decode the
  // chunks; a planar band stays one task so that its planes keep that order too.
  const std::uint64_t across = std::max<std::uint64_t>(l.chunks_across, 1);
  const std::uint64_t chunk_out = std::max<std::uint64_t>(
      sat_mul(l.chunk_width * l.pixel(), B / std::max<std::uint64_t>(l.out_row(), 1)), 1);
  const std::uint64_t group =
      l.planes > 1 ? across : std::clamp<std::uint64_t>(kTaskBytes / chunk_out, 1, across);
  const std::uint64_t groups = (across + group - 1) / group;
  const std::size_t tasks = bands * static_cast<std::size_t>(groups);
  std::vector<std::optional<std::expected<Tally, CodecError>>> results(tasks);
  // The first failed task in order; tasks after it are skipped, tasks before it still run, so
  // the error reported is the one a single thread would meet first.
  std::atomic<std::size_t> first_failure{tasks};
  tbb::enumerable_thread_specific<Worker> workers;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tasks, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      Worker& w = workers.local();
                      for (std::size_t t = range.begin(); t != range.end(); ++t) {
                        if (t > first_failure.load()) return;
                        if (!w.dec && !w.open_error) {
                          auto dec = opener.open();
                          if (dec)
                            w.dec = std::move(*dec);
                          else
                            w.open_error = err(to_string(dec.error()));
                        }
                        const std::size_t k = t / groups;
                        const std::uint64_t c0 = (t % groups) * group;
                        const std::size_t from = k * B;
                        const std::size_t len = std::min<std::size_t>(B, out.size() - from);
                        if (w.open_error)
                          results[t] = std::unexpected(*w.open_error);
                        else
                          results[t] =
                              decode_band(l, *w.dec, w.scratch, k, c0, std::min(c0 + group, across),
                                          out.subspan(from, len));
                        if (!*results[t]) {
                          std::size_t seen = first_failure.load();
                          while (t < seen && !first_failure.compare_exchange_weak(seen, t)) {}
                        }
                      }
                    });
  Tally total;
  for (auto& r : results) {
    if (!r) continue;
    if (!*r) return std::unexpected(r->error());
    total.decoded += (*r)->decoded;
    total.missing += (*r)->missing;
  }
  return total;
}

// The output buffer of `length` bytes, zero-filled. The image owns a plain byte vector, whose
// sizing writes every byte on the calling thread; on fresh memory that one pass is dominated by
// page faults, one per 4 KiB. So a large buffer is first reserved, asked to be backed by huge
// pages and populated in `band_length` slices on the pool, and only then sized: the zero-fill
// then runs over memory that is already mapped. The bytes are the same either way.
std::expected<Bytes, CodecError> zeroed(std::uint64_t length, std::uint64_t band_length) {
  Bytes out;
  try {
    if (length >= kPrefaultFrom) {
      out.reserve(static_cast<std::size_t>(length));
      prefault(out.data(), static_cast<std::size_t>(length), band_length);
    }
    out.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        CodecError::limit(fmt::format("cannot allocate {} bytes for the image", length)));
  } catch (const std::length_error&) {
    return std::unexpected(
        CodecError::limit(fmt::format("cannot allocate {} bytes for the image", length)));
  }
  return out;
}

std::string opt_len(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// ---- Page decoder steps -------------------------------------------------------------------

// The index in the page list of the page to decode: the one asked for, or the default page.
std::expected<std::size_t, CodecError> choose_page(const TiffInfo& info,
                                                   std::optional<std::size_t> page) {
  if (page) {
    if (*page >= info.pages.size())
      return std::unexpected(CodecError::invalid_image(fmt::format(
          "TIFF page {} does not exist (the file has {} directories)", *page, info.pages.size())));
    return *page;
  }
  const auto d = info.default_page();
  if (!d) return std::unexpected(err("no image directory"));
  return *d;
}

// What the checks of a page's directory establish, before libtiff sees the page.
struct PageFacts {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t samples = 1;
  std::uint64_t bits = 1;
  std::uint64_t photometric = 0;
  std::uint64_t sample_format = 1;
  bool planar = false;
  bool tiled = false;
  std::vector<std::uint64_t> extra;  // ExtraSamples values
  std::uint64_t chunk_width = 0;
  std::uint64_t chunk_height = 0;
  std::uint64_t across = 0;     // chunks across
  std::uint64_t per_plane = 0;  // chunks per plane
  std::uint64_t total = 0;      // chunks in all planes
  Src src = Src::U8;
  std::optional<std::vector<Rgb16>> palette;
  std::optional<std::uint64_t> compression;
};

// Every value libtiff reads for the page lies inside the file.
std::expected<void, CodecError> check_values_inside(const File& file,
                                                    std::span<const IfdEntry> entries) {
  for (const IfdEntry& e : entries) {
    switch (e.tag) {
      case 256:
      case 257:
      case 258:
      case 259:
      case 262:
      case 273:
      case 277:
      case 278:
      case 279:
      case 284:
      case 317:
      case 322:
      case 323:
      case 324:
      case 325:
      case 338:
      case 339:
      case 347:
      case 530: {
        const auto size = mul(e.count, type_size(e.field_type));
        if (!size || e.value_offset > file.length || *size > file.length - e.value_offset)
          return std::unexpected(err(fmt::format("tag {} points past the end of the file", e.tag)));
        break;
      }
      default: break;
    }
  }
  return {};
}

// The kind of the stored samples, from SampleFormat and the bit depth.
std::expected<Src, CodecError> sample_kind(std::uint64_t sample_format, std::uint64_t bits) {
  std::optional<Src> src;
  if (sample_format == 1) {
    switch (bits) {
      case 1:
      case 2:
      case 4: src = Src::Bits; break;
      case 8: src = Src::U8; break;
      case 16: src = Src::U16; break;
      case 32: src = Src::U32; break;
      case 64: src = Src::U64; break;
      default: break;
    }
  } else if (sample_format == 2) {
    return std::unexpected(unsupported("signed integer samples"));
  } else if (sample_format == 3) {
    if (bits == 16) src = Src::F16;
    if (bits == 32) src = Src::F32;
    if (bits == 64) src = Src::F64;
  }
  if (!src)
    return std::unexpected(
        unsupported(fmt::format("{}-bit samples (sample format {})", bits, sample_format)));
  return *src;
}

// The colour map of a palette page, 2^bits entries of 16-bit red, green and blue.
std::expected<std::vector<Rgb16>, CodecError> read_palette(const File& file,
                                                           std::span<const IfdEntry> entries,
                                                           const PageFacts& p) {
  if (p.sample_format != 1 || p.samples != 1 ||
      !(p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8 || p.bits == 16))
    return std::unexpected(
        unsupported(fmt::format("palette image with {} samples of {} bits", p.samples, p.bits)));
  const std::uint64_t n = 1ull << p.bits;
  const IfdEntry* cm = find(entries, 320);
  if (!cm || cm->field_type != 3 || cm->count != 3 * n)
    return std::unexpected(err("palette image without a valid ColorMap"));
  std::vector<Rgb16> pal(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto r = file.uint(*cm, i), g = file.uint(*cm, n + i), b = file.uint(*cm, 2 * n + i);
    if (!r || !g || !b) return std::unexpected(err("palette ColorMap cut off"));
    pal[i] = {static_cast<std::uint16_t>(*r), static_cast<std::uint16_t>(*g),
              static_cast<std::uint16_t>(*b)};
  }
  return pal;
}

// The checks of the chosen directory, in order; each failure ends the decode.
std::expected<PageFacts, CodecError> check_directory(const File& file, const Ifd& dir) {
  const auto& entries = dir.entries;
  if (auto ok = check_values_inside(file, entries); !ok) return std::unexpected(ok.error());
  const auto first = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const IfdEntry* e = find(entries, tag);
    return e ? file.uint(*e, 0) : std::nullopt;
  };
  PageFacts p;
  // Size.
  const auto W = first(256);
  if (!W) return std::unexpected(err("missing or unreadable ImageWidth"));
  if (*W >= (1ull << 32)) return std::unexpected(err("ImageWidth out of range"));
  const auto H = first(257);
  if (!H) return std::unexpected(err("missing or unreadable ImageLength"));
  if (*H >= (1ull << 32)) return std::unexpected(err("ImageLength out of range"));
  if (*W == 0 || *H == 0)
    return std::unexpected(
        CodecError::invalid_image(fmt::format("zero-sized image {}x{}", *W, *H)));
  p.width = *W;
  p.height = *H;
  // Samples, bits, photometric.
  p.samples = first(277).value_or(1);
  if (p.samples < 1 || p.samples > 64)
    return std::unexpected(unsupported(fmt::format("{} samples per pixel", p.samples)));
  const auto bits_list =
      file.tag_uints(entries, 258, p.samples).value_or(std::vector<std::uint64_t>{1});
  for (const std::uint64_t b : bits_list)
    if (b != bits_list.front())
      return std::unexpected(
          unsupported(fmt::format("mixed bits per sample [{}]", fmt::join(bits_list, ", "))));
  p.bits = bits_list.empty() ? 1 : bits_list.front();
  const auto photometric = first(262);
  if (!photometric) return std::unexpected(unsupported("missing PhotometricInterpretation"));
  p.photometric = *photometric;
  p.sample_format = first(339).value_or(1);
  p.planar = first(284) == std::optional<std::uint64_t>{2};
  p.extra = file.tag_uints(entries, 338, 64).value_or(std::vector<std::uint64_t>{});
  p.tiled = find(entries, 324) != nullptr;
  // Chunk size.
  p.chunk_width = p.width;
  p.chunk_height = std::min(first(278).value_or(p.height), p.height);
  if (p.tiled) {
    const auto tw = first(322);
    if (!tw) return std::unexpected(err("missing or unreadable TileWidth"));
    const auto th = first(323);
    if (!th) return std::unexpected(err("missing or unreadable TileLength"));
    p.chunk_width = *tw;
    p.chunk_height = *th;
  }
  if (p.chunk_width == 0 || p.chunk_height == 0)
    return std::unexpected(err("zero tile or strip size"));
  // Chunk tables.
  p.across = (p.width + p.chunk_width - 1) / p.chunk_width;
  const std::uint64_t down = (p.height + p.chunk_height - 1) / p.chunk_height;
  const auto per_plane = mul(p.across, down);
  const auto total = per_plane ? mul(*per_plane, p.planar ? p.samples : 1) : std::nullopt;
  if (!total || *total >= (1ull << 32)) return std::unexpected(err("too many strips or tiles"));
  p.per_plane = *per_plane;
  p.total = *total;
  const auto count_of = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const IfdEntry* e = find(entries, tag);
    return e ? std::optional<std::uint64_t>(e->count) : std::nullopt;
  };
  const auto offsets = count_of(p.tiled ? 324 : 273);
  const auto counts = count_of(p.tiled ? 325 : 279);
  if (offsets != total || counts != total)
    return std::unexpected(err(fmt::format("{} strips or tiles expected, the tables list ({}, {})",
                                           *total, opt_len(offsets), opt_len(counts))));
  // Sample kind and palette.
  const auto src = sample_kind(p.sample_format, p.bits);
  if (!src) return std::unexpected(src.error());
  p.src = *src;
  if (p.photometric == 3) {
    auto palette = read_palette(file, entries, p);
    if (!palette) return std::unexpected(palette.error());
    p.palette = std::move(*palette);
  }
  p.compression = first(259);
  return p;
}

// The patches that show the page to libtiff as the file's first and only directory, and a
// palette or white-is-zero page as a black-is-zero one.
std::expected<std::vector<Patch>, CodecError> page_patches(const File& file, const Ifd& dir,
                                                           const PageFacts& p) {
  std::vector<Patch> patches;
  const unsigned osz = file.big ? 8 : 4;
  const auto encode = [&](std::uint64_t v, unsigned n) {
    Bytes b(n);
    for (unsigned i = 0; i < n; ++i)
      b[file.little_endian ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  if (!file.big && dir.offset >= (1ull << 32))
    return std::unexpected(err("directory offset out of range"));
  patches.push_back({file.big ? 8u : 4u, encode(dir.offset, osz)});
  patches.push_back({dir.next_link, Bytes(osz, 0)});
  if (p.palette || p.photometric == 0) {
    const IfdEntry* pe = find(dir.entries, 262);
    if (!pe || pe->count != 1 || (pe->field_type != 3 && pe->field_type != 4))
      return std::unexpected(err("malformed PhotometricInterpretation"));
    patches.push_back({pe->value_offset, encode(1, pe->field_type == 3 ? 2 : 4)});
  }
  return patches;
}

struct OutputLayout {
  ChannelLayout layout = ChannelLayout::Gray;
  std::uint64_t src_samples = 1;  // samples per pixel of a chunky page
};

// The output layout of the colour type libtiff reports for the page (palette and white-is-zero
// pages read as gray through their patches).
std::expected<OutputLayout, CodecError> output_layout(const Decoder& dec, const PageFacts& p) {
  std::uint16_t ph = 0, spp = 1, bps = 1;
  TIFFGetField(dec.tif, TIFFTAG_PHOTOMETRIC, &ph);
  TIFFGetFieldDefaulted(dec.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(dec.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  if (p.palette) return OutputLayout{ChannelLayout::Rgb, 1};
  OutputLayout out{ChannelLayout::Gray, spp};
  if (ph == 0 || ph == 1) {
    const bool e0 = !p.extra.empty();
    const bool alpha_extra = e0 && (p.extra.front() == 1 || p.extra.front() == 2);
    if (spp == 1)
      out.layout = ChannelLayout::Gray;
    else if (e0)
      out.layout = alpha_extra ? ChannelLayout::GrayA : ChannelLayout::Gray;
    else
      out.layout = spp == 2 ? ChannelLayout::GrayA : ChannelLayout::Gray;
  } else if (ph == 2 && (spp == 3 || spp == 4)) {
    // The fourth sample is alpha whatever ExtraSamples says of it.
    out.layout = spp == 3 ? ChannelLayout::Rgb : ChannelLayout::Rgba;
  } else if (ph == 5 && (spp == 4 || spp == 5)) {
    out.layout = spp == 4 ? ChannelLayout::Cmyk : ChannelLayout::CmykA;
  } else {
    constexpr std::pair<int, const char*> names[] = {{0, "Gray"},    {1, "Gray"}, {2, "RGB"},
                                                     {3, "Palette"}, {5, "CMYK"}, {6, "YCbCr"},
                                                     {8, "Lab"},     {9, "Lab"},  {10, "Lab"}};
    std::string type = fmt::format("Photometric{}({})", ph, bps);
    for (const auto& [v, n] : names)
      if (v == ph) type = fmt::format("{}({})", n, bps);
    // RGB and CMYK with more (or fewer) samples than their colour and one alpha are multiband.
    if (ph == 2 || ph == 5) type += fmt::format(" with {} samples", spp);
    return std::unexpected(unsupported(fmt::format("colour type {}", type)));
  }
  return out;
}

// The checks once the layout is known, and what the band decoder is to do with the page.
std::expected<Layout, CodecError> band_layout(const File& file, PageFacts& p, OutputLayout out,
                                              Decoder& dec, const Limits& limits) {
  const ChannelLayout layout = out.layout;
  const std::uint64_t ch = channels(layout);
  if (p.src == Src::Bits && !p.palette && (ch != 1 || p.samples != 1))
    return std::unexpected(
        unsupported(fmt::format("{}-bit samples with {} samples per pixel", p.bits, p.samples)));
  if ((p.planar && p.samples < ch) || (!p.planar && !p.palette && out.src_samples < ch))
    return std::unexpected(err("fewer samples than the colour type needs"));
  const SampleType sample_type =
      p.palette ? (p.bits == 16 ? SampleType::U16 : SampleType::U8) : src_out(p.src);
  if (auto ok = limits.check(static_cast<std::uint32_t>(p.width),
                             static_cast<std::uint32_t>(p.height), layout, sample_type);
      !ok)
    return std::unexpected(ok.error());
  // The file must be able to hold the data, as far as its compression can expand.
  const std::uint64_t needed =
      sat_add(sat_mul(sat_mul(sat_mul(p.width, p.height), p.samples), p.bits), 7) / 8;
  const std::uint64_t factor = !p.compression || *p.compression == 1 ? 4
                               : *p.compression == 32773             ? 130
                                                                     : 4096;
  const std::uint64_t allowed = sat_add(sat_mul(file.length, factor), 1048576);
  if (needed > allowed)
    return std::unexpected(err(
        fmt::format("a {} byte file cannot hold a {}x{} image", file.length, p.width, p.height)));
  dec.error.clear();
  const std::uint64_t chunks = p.tiled ? TIFFNumberOfTiles(dec.tif) : TIFFNumberOfStrips(dec.tif);
  if (!dec.error.empty()) return std::unexpected(map_err(dec));
  if (chunks != p.total)
    return std::unexpected(err("strip or tile count does not match the image size"));

  Layout l;
  l.palette = std::move(p.palette);
  l.width = p.width;
  l.chunk_samples = p.planar ? 1 : out.src_samples;
  l.planes = p.planar ? ch : 1;
  l.chunk_width = p.chunk_width;
  l.chunks_across = p.across;
  l.chunks_per_plane = p.per_plane;
  l.src = p.src;
  l.bits = static_cast<std::uint8_t>(p.bits);
  l.planar = p.planar;
  l.tiled = p.tiled;
  l.invert = !l.palette && p.photometric == 0;
  l.unpremultiply = !p.extra.empty() && p.extra.front() == 1 && has_alpha(layout);
  l.sample_type = sample_type;
  l.layout = layout;
  const auto expected_chunk = [&]() -> std::optional<std::uint64_t> {
    auto v = mul(std::min(p.height, p.chunk_height), std::min(p.width, p.chunk_width));
    if (v) v = mul(*v, l.chunk_samples);
    if (v) v = mul(*v, kSrcWidth[static_cast<int>(p.src)]);
    return v;
  }();
  if (!expected_chunk) return std::unexpected(CodecError::limit("tile size"));
  l.max_chunk_bytes =
      std::min(limits.max_alloc, std::max(sat_mul(*expected_chunk, 2), std::uint64_t{67108864}));
  return l;
}

// The first-page-only warning when the file has more than one main page.
std::optional<DecodeWarning> first_page_only(const TiffInfo& info) {
  std::uint64_t full = 0;
  for (const PageInfo& p : info.pages)
    if (!p.parent && p.kind == SubfileKind::Full) ++full;
  if (full <= 1) return std::nullopt;
  return DecodeWarning::first_page_only(
      Format::Tiff, info.complete ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(
                                        std::min<std::uint64_t>(full, 0xFFFFFFFFu)))
                                  : std::nullopt);
}

}  // namespace

// ---- Page decoder -------------------------------------------------------------------------

std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes,
                                             std::optional<std::size_t> page,
                                             const Limits& limits) {
  if (is_camera_raw(bytes))
    return std::unexpected(unsupported(
        "camera raw files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with "
        "corvanthel-raw"));
  const auto file = File::open(bytes);
  if (!file) return std::unexpected(err("not a TIFF or BigTIFF header"));
  const auto info = info_of(*file);
  if (!info) return std::unexpected(info.error());
  const auto index = choose_page(*info, page);
  if (!index) return std::unexpected(index.error());
  const auto dir = file->ifd(info->pages[*index].offset);
  if (!dir) return std::unexpected(err("image directory cut off"));
  auto facts = check_directory(*file, *dir);
  if (!facts) return std::unexpected(facts.error());
  const auto patches = page_patches(*file, *dir, *facts);
  if (!patches) return std::unexpected(patches.error());

  const Opener opener{bytes, *patches, limits.max_alloc};
  auto opened = opener.open();
  if (!opened) return std::unexpected(opened.error());
  Decoder& dec = **opened;
  std::uint32_t tw = 0, th = 0;
  TIFFGetField(dec.tif, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(dec.tif, TIFFTAG_IMAGELENGTH, &th);
  if (tw != facts->width || th != facts->height || (TIFFIsTiled(dec.tif) != 0) != facts->tiled)
    return std::unexpected(err("inconsistent image directory"));
  const auto out = output_layout(dec, *facts);
  if (!out) return std::unexpected(out.error());
  const auto l = band_layout(*file, *facts, *out, dec, limits);
  if (!l) return std::unexpected(l.error());

  const auto out_len = mul(l->out_row(), facts->height);
  if (!out_len) return std::unexpected(CodecError::limit("image size"));
  const auto band_len = mul(l->out_row(), std::min(facts->height, facts->chunk_height));
  if (!band_len) return std::unexpected(CodecError::limit("band size"));
  auto pixels = zeroed(*out_len, *band_len);
  if (!pixels) return std::unexpected(pixels.error());
  opened->reset();
  const auto tally = decode_bands(*l, *pixels, *band_len, opener);
  if (!tally) return std::unexpected(tally.error());
  if (tally->decoded == 0 && tally->missing > 0)
    return std::unexpected(err("the image data is missing (cut off or past the end of the file)"));
  auto image = Image::from_raw(static_cast<std::uint32_t>(facts->width),
                               static_cast<std::uint32_t>(facts->height), l->layout, l->sample_type,
                               std::move(*pixels));
  if (!image) return image;
  if (tally->missing > 0) image->warnings.push_back(DecodeWarning::truncated(Format::Tiff));
  image->metadata = metadata(*file, *dir, image->icc);
  if (auto w = first_page_only(*info)) image->warnings.push_back(*w);
  return image;
}

}  // namespace corvanthel_codecs::tiff
