// The band decoder of TIFF pages (see tiff_bands.hpp).
#include "codecs/tiff_bands.hpp"

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"

namespace corvanthel_codecs::tiff::bands {

namespace {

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

}  // namespace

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

corvanthel_base::Expected<std::unique_ptr<Decoder>, CodecError> Opener::open() const {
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

namespace {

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
corvanthel_base::Expected<Tally, CodecError> decode_band(const Layout& l, Decoder& dec,
                                                         Bytes& scratch, std::uint64_t k,
                                                         std::uint64_t c_begin, std::uint64_t c_end,
                                                         std::span<std::uint8_t> band) {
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
void prefault(std::uint8_t* data, std::size_t length, std::uint64_t slice) {
  corvanthel_base::advise_huge_pages(data, length);
  const auto slices = corvanthel_base::huge_page_slices(data, length, std::size_t(slice));
  corvanthel_base::pool_for(std::size_t{0}, slices.size(), [&](std::size_t i) {
    (void)corvanthel_base::populate_for_write(data + slices[i].first, slices[i].second);
  });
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

}  // namespace

corvanthel_base::Expected<Tally, CodecError> decode_bands(const Layout& l,
                                                          std::span<std::uint8_t> out,
                                                          std::uint64_t band_length,
                                                          const Opener& opener) {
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
  std::vector<std::optional<corvanthel_base::Expected<Tally, CodecError>>> results(tasks);
  // The first failed task in order; tasks after it are skipped, tasks before it still run, so
  // the error reported is the one a single thread would meet first.
  std::atomic<std::size_t> first_failure{tasks};
  tbb::enumerable_thread_specific<Worker> workers;
  corvanthel_base::pool_for_runs(0, tasks, 1, [&](std::size_t first, std::size_t last) {
    Worker& w = workers.local();
    for (std::size_t t = first; t != last; ++t) {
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
        results[t] = decode_band(l, *w.dec, w.scratch, k, c0, std::min(c0 + group, across),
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
corvanthel_base::Expected<Bytes, CodecError> zeroed(std::uint64_t length,
                                                    std::uint64_t band_length) {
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

}  // namespace corvanthel_codecs::tiff::bands
