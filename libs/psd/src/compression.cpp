/*
 * Packs and unpacks the sample planes of an image with the four known methods: raw, RLE, ZIP and
 * ZIP with prediction. PlaneLayout gives the row and total sizes, which are checked for overflow
 * and against a limit before a buffer is sized from them. Decoding works into a buffer the caller
 * may reuse, and the result is a view of its start. RLE data is a table of row lengths followed by
 * the packed rows; ZIP data runs through zlib in slices, and prediction is undone after inflating
 * or applied before deflating.
 */
#include "corvanthel_psd/compression.hpp"

#include "corvanthel_psd/decode_into.hpp"

#include "corvanthel_psd/packbits.hpp"
#include "inflate.hpp"
#include "rle_table.hpp"
#include "corvanthel_base/try.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

namespace corvanthel_psd {

namespace {

constexpr std::string_view kNoMemory = kNoMemoryForDecoded;

// An empty buffer with room for n bytes, or LimitExceeded when the memory cannot be had.
Result<Bytes> with_room(std::uint64_t n) {
  try {
    Bytes out;
    out.reserve(static_cast<std::size_t>(n));
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit(kNoMemory));
  } catch (const std::length_error&) {
    return std::unexpected(PsdError::limit(kNoMemory));
  }
}

// The first n bytes of `buffer`, which grows to n when shorter (its old bytes are not kept);
// LimitExceeded when the memory cannot be had.
Result<std::span<std::uint8_t>> room(Bytes& buffer, std::uint64_t n) {
  if (buffer.size() < n) {
    // Emptied first so that growing doesn't copy bytes nobody will read.
    buffer.clear();
    try {
      buffer.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return std::unexpected(PsdError::limit(kNoMemory));
    }
  }
  return std::span<std::uint8_t>(buffer).first(static_cast<std::size_t>(n));
}

// The rows a batch of `decode_rle` handles at once.
constexpr std::size_t kRowBatch = 256;

Result<std::span<const std::uint8_t>> decode_rle(std::span<const std::uint8_t> data,
                                                 const PlaneLayout& layout, std::uint64_t rows,
                                                 std::uint64_t row_len, std::uint64_t total,
                                                 Bytes& buffer) {
  // The table's size is also the offset of the first packed row.
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t table, rle::table_bytes(data, rows, layout.psb, total));
  CORVANTHEL_TRY_ASSIGN(const std::span<std::uint8_t> out, room(buffer, total));
  const auto row_bytes = static_cast<std::size_t>(row_len);
  std::uint64_t at = table;
  // The rows a batch at a time: their starts found (up to the first whose packets pass the
  // data's end), then decoded in four runs of consecutive rows side by side. The rows of a run
  // go in order, so that the bytes each writes past its end (which the next may overwrite) never
  // reach a row decoded before it; the last row of a run but the batch's last may write only its
  // own bytes. The first row, in order, that fails gives the error, as one row after the other
  // would.
  std::array<std::uint64_t, kRowBatch + 1> starts;
  std::array<packbits::RowJob, packbits::kRowsSideBySide> jobs;
  std::array<Result<void>, packbits::kRowsSideBySide> results;
  constexpr std::size_t kRuns = packbits::kRowsSideBySide;
  for (std::uint64_t first = 0; first < rows; first += kRowBatch) {
    const auto batch = static_cast<std::size_t>(std::min<std::uint64_t>(kRowBatch, rows - first));
    std::optional<PsdError> past_end;
    std::size_t whole = batch;  // the rows whose packets lie inside the data
    for (std::size_t i = 0; i < batch; ++i) {
      const std::uint64_t n = rle::row_length(data, first + i, layout.psb);
      // `at` stays within the data because each length is checked before it is added, so the
      // subtraction can't wrap.
      if (n > data.size() - at) {
        past_end = PsdError::eof(at, n - (data.size() - at));
        whole = i;
        break;
      }
      starts[i] = at;
      at += n;
    }
    // Closes the last row, whose length is found below as starts[i + 1] - starts[i].
    starts[whole] = at;
    // Rounded up, so the last runs may be short or empty. Ten whole rows in four runs give 3 per
    // run: rows 0-2, 3-5, 6-8 and 9. Step 0 then decodes rows 0, 3, 6 and 9 together, step 1 rows
    // 1, 4 and 7.
    const std::size_t per_run = (whole + kRuns - 1) / kRuns;
    std::array<std::optional<PsdError>, kRuns> failed;
    for (std::size_t step = 0; step < per_run; ++step) {
      std::size_t count = 0;
      std::array<std::size_t, kRuns> run_of{};
      for (std::size_t r = 0; r < kRuns; ++r) {
        const std::size_t i = r * per_run + step;
        const std::size_t run_end = std::min(whole, (r + 1) * per_run);
        // A run stops at its first failure while the others go on, since an earlier run may still
        // fail at an earlier row.
        if (i >= run_end || failed[r]) continue;
        const std::uint64_t row = first + i;
        // With rows of 100 bytes, row 1 of a run of rows 0-2 may write (3 - 1) * 100 = 200 bytes.
        // The last run may write up to the end of the output, because the rows after it are
        // decoded later.
        const std::size_t room = run_end == whole ? static_cast<std::size_t>(total - row * row_len)
                                                  : (run_end - i) * row_bytes;
        const auto from = static_cast<std::size_t>(starts[i]);
        jobs[count] = {data.subspan(from, static_cast<std::size_t>(starts[i + 1] - starts[i])),
                       data.size() - from, out.data() + row * row_len, room};
        // Skipped runs leave no gap in `jobs`, so this maps a job's result back to its run.
        run_of[count++] = r;
      }
      packbits::decode_rows(std::span(jobs).first(count), row_bytes,
                            std::span(results).first(count));
      for (std::size_t k = 0; k < count; ++k)
        if (!results[k]) failed[run_of[k]] = std::move(results[k].error());
    }
    // Runs hold ascending rows, so the first failed run has the earliest bad row. The row that
    // passes the data's end comes after all of them and is reported last.
    for (auto& f : failed)
      if (f) return std::unexpected(std::move(*f));
    if (past_end) return std::unexpected(std::move(*past_end));
  }
  return std::span<const std::uint8_t>(out);
}

}  // namespace

// Depth 1 packs eight pixels into a byte, so 10 pixels take 10 / 8 + 1 = 2 bytes; adding 7 before
// dividing could wrap for a huge width. Other depths below 8 take a whole byte per sample.
Result<std::uint64_t> PlaneLayout::row_bytes() const {
  if (depth == 1) return width / 8 + (width % 8 != 0);
  const std::uint64_t sample = depth < 8 ? 1 : depth / 8;
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(width, sample, &n))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  return n;
}

// Success also proves that planes * height doesn't overflow, which the callers rely on when they
// multiply the two again unchecked.
Result<std::uint64_t> PlaneLayout::total_bytes() const {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row, row_bytes());
  std::uint64_t rows = 0, total = 0;
  if (__builtin_mul_overflow(planes, height, &rows) || __builtin_mul_overflow(rows, row, &total))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  if (total > MAX_DECODED_BYTES) return std::unexpected(PsdError::limit(kDecodedTooLarge));
  return total;
}

Result<Bytes> decode_planes(Compression method, std::span<const std::uint8_t> data,
                            const PlaneLayout& layout) {
  // An empty buffer grows to exactly the decoded size.
  Bytes out;
  CORVANTHEL_TRY(decode_planes_into(method, data, layout, out));
  return out;
}

// The result views the start of `buffer`, which may be longer than the result, and holds only
// until the buffer is changed or resized.
Result<std::span<const std::uint8_t>> decode_planes_into(Compression method,
                                                         std::span<const std::uint8_t> data,
                                                         const PlaneLayout& layout, Bytes& buffer) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t total, layout.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row_len, layout.row_bytes());
  const std::uint64_t rows = layout.planes * layout.height;
  switch (method.kind) {
    case Compression::Uncompressed: {
      // Only too little data is an error; bytes beyond the decoded size are ignored.
      if (data.size() < total)
        return std::unexpected(PsdError::eof(data.size(), total - data.size()));
      CORVANTHEL_TRY_ASSIGN(const std::span<std::uint8_t> out, room(buffer, total));
      // An empty span may have a null pointer, which memcpy doesn't accept even for zero bytes.
      if (!out.empty()) std::memcpy(out.data(), data.data(), out.size());
      return std::span<const std::uint8_t>(out);
    }
    case Compression::Rle: return decode_rle(data, layout, rows, row_len, total, buffer);
    case Compression::Zip: return zip_decompress_into(data, total, buffer);
    case Compression::ZipPredicted: {
      CORVANTHEL_TRY_ASSIGN(const auto out, zip_decompress_into(data, total, buffer));
      // A writable view of the same bytes as `out`, so undoing the prediction in place changes
      // what `out` shows.
      const std::span<std::uint8_t> bytes(buffer.data(), out.size());
      CORVANTHEL_TRY(unpredict(bytes, layout));
      return out;
    }
    case Compression::OtherCode: break;
  }
  return std::unexpected(PsdError::unsupported(fmt::format("compression method {}", method.code)));
}

// The most bytes `rows` packed rows and their length table can take, or all ones when that
// overflows or a row is too long. Callers must compare with that value before they use the result
// as a size.
std::uint64_t rle_rows_bound(std::uint64_t rows, std::uint64_t row_len, bool psb) {
  const std::size_t entry = psb ? 4 : 2;
  std::uint64_t table = 0, most = 0;
  if (row_len > MAX_DECODED_BYTES || __builtin_mul_overflow(rows, entry, &table) ||
      __builtin_mul_overflow(rows, packbits::max_packed(static_cast<std::size_t>(row_len)),
                             &most) ||
      __builtin_add_overflow(most, table, &most))
    return ~std::uint64_t{0};
  return most;
}

Result<Bytes> encode_rle_rows(std::uint64_t rows, std::uint64_t row_len, bool psb,
                              const RowSource& row) {
  const std::uint64_t most = rle_rows_bound(rows, row_len, psb);
  if (most == ~std::uint64_t{0}) return std::unexpected(PsdError::limit("decoded size overflow"));
  // Room for the worst case is reserved, not filled: each row is packed into a buffer of the
  // room it may need and only the bytes it took are appended, so that each byte of the result
  // is written once rather than cleared first.
  CORVANTHEL_TRY_ASSIGN(Bytes out, with_room(most));
  CORVANTHEL_TRY(encode_rle_rows_into(rows, row_len, psb, row, out));
  return out;
}

// Appends the length table and the packed rows to `out`, keeping what it already holds. `row` may
// fill the scratch buffer or return a view of its own, but must give at least row_len bytes. After
// a row that is too long, `out` keeps the part already appended.
Result<void> encode_rle_rows_into(std::uint64_t rows, std::uint64_t row_len, bool psb,
                                  const RowSource& row, Bytes& out) {
  const std::size_t entry = psb ? 4 : 2;
  const std::uint64_t most = rle_rows_bound(rows, row_len, psb);
  if (most == ~std::uint64_t{0} || most > out.max_size() - out.size())
    return std::unexpected(PsdError::limit("decoded size overflow"));
  Bytes scratch, packed;
  const std::size_t room = packbits::max_packed(static_cast<std::size_t>(row_len));
  const std::size_t start = out.size();
  try {
    out.reserve(start + static_cast<std::size_t>(most));
    scratch.resize(static_cast<std::size_t>(row_len));
    packed.resize(room);
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit(kNoMemory));
  } catch (const std::length_error&) {
    return std::unexpected(PsdError::limit(kNoMemory));
  }
  // The table comes before the rows but their lengths are known only once packed, so its room is
  // made here and each entry is filled in after its row.
  out.resize(start + static_cast<std::size_t>(rows * entry));
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::span<const std::uint8_t> bytes = row(r, scratch);
    const std::uint64_t n = packbits::encode_row(bytes.first(static_cast<std::size_t>(row_len)),
                                                 packed.data());
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
    // Entries are big-endian: for row 3 with 2-byte entries the place is start + 6, and a length
    // of 300 is stored as 0x01 0x2C.
    std::uint8_t* e = out.data() + start + r * entry;
    if (!psb) {
      if (n > 0xFFFF)
        return std::unexpected(PsdError::limit("RLE row exceeds 65535 bytes (use PSB)"));
      e[0] = static_cast<std::uint8_t>(n >> 8);
      e[1] = static_cast<std::uint8_t>(n);
    } else {
      if (n > 0xFFFFFFFFull) return std::unexpected(PsdError::limit("RLE row too large"));
      for (int i = 0; i < 4; ++i) e[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    }
  }
  return {};
}

Result<Bytes> encode_planes(Compression method, std::span<const std::uint8_t> planes,
                            const PlaneLayout& layout) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t total, layout.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row_len, layout.row_bytes());
  // The size must match exactly, unlike in decoding, because the row views below are cut from it
  // without further checks.
  if (planes.size() != total)
    return std::unexpected(PsdError::invalid(
        fmt::format("decoded buffer has {} bytes, layout requires {}", planes.size(), total)));
  switch (method.kind) {
    case Compression::Uncompressed: return Bytes(planes.begin(), planes.end());
    case Compression::Rle:
      return encode_rle_rows(layout.planes * layout.height, row_len, layout.psb,
                             [&](std::uint64_t row, std::span<std::uint8_t>) {
                               return planes.subspan(static_cast<std::size_t>(row * row_len),
                                                     static_cast<std::size_t>(row_len));
                             });
    case Compression::Zip: return zip_compress(planes);
    case Compression::ZipPredicted: {
      // Prediction works in place and the input is read-only, so it needs a copy.
      Bytes copy(planes.begin(), planes.end());
      CORVANTHEL_TRY(predict(copy, layout));
      return zip_compress(copy);
    }
    case Compression::OtherCode: break;
  }
  return std::unexpected(PsdError::unsupported(fmt::format("compression method {}", method.code)));
}

// Inflates into areas supplied by `window`, which is given the count of bytes produced so far and
// returns where the next ones go. An empty area ends the loop even if the stream has more. A
// stream that ends early isn't an error here: the caller has to compare the returned count with
// what it needs. Areas and read_size must fit zlib's 32-bit counters.
Result<std::uint64_t> inflate_stream(std::span<const std::uint8_t> data, std::size_t read_size,
                                     const InflateWindow& window) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return std::unexpected(PsdError::decompression("zlib initialisation failed"));
  std::uint64_t produced = 0;
  std::size_t consumed = 0;
  for (;;) {
    // Asked for anew on each pass, since the callback may move its buffer to grow it.
    auto w = window(produced);
    if (!w) {
      inflateEnd(&z);
      return std::unexpected(std::move(w.error()));
    }
    if (w->empty()) break;
    // New input is given only when zlib has used up the last slice; `consumed` counts bytes handed
    // over, not bytes decoded.
    if (z.avail_in == 0) {
      const std::size_t chunk = std::min(data.size() - consumed, read_size);
      z.next_in = const_cast<Bytef*>(data.data() + consumed);
      z.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    z.next_out = w->data();
    z.avail_out = static_cast<uInt>(w->size());
    const int status = inflate(&z, Z_NO_FLUSH);
    produced += w->size() - z.avail_out;
    if (status == Z_STREAM_END) break;
    // Z_BUF_ERROR means only that no progress was possible. It ends the loop when no input is left
    // and otherwise leads to another pass.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && consumed == data.size())
      break;  // input ran out
    if (status != Z_OK && status != Z_BUF_ERROR) {
      const std::string text = z.msg ? z.msg : "corrupt deflate stream";
      inflateEnd(&z);
      return std::unexpected(PsdError::decompression(text));
    }
  }
  inflateEnd(&z);
  return produced;
}

PsdError zlib_short(std::uint64_t produced, std::uint64_t expected) {
  return PsdError::decompression(
      fmt::format("zlib stream produced {} of {} bytes", produced, expected));
}

Result<Bytes> zip_decompress(std::span<const std::uint8_t> data, std::uint64_t expected) {
  // An empty buffer grows to exactly `expected` bytes.
  Bytes out;
  CORVANTHEL_TRY(zip_decompress_into(data, expected, out));
  return out;
}

// Inflates exactly `expected` bytes to the start of `buffer`; a shorter stream fails and a longer
// one is cut off.
Result<std::span<const std::uint8_t>> zip_decompress_into(std::span<const std::uint8_t> data,
                                                          std::uint64_t expected, Bytes& buffer) {
  // Deflate expands at most 1032-fold: a buffer that must grow first grows no larger than the
  // input can fill.
  std::uint64_t first = expected;
  std::uint64_t bound = 0;
  // With 100 bytes of input and 1000000 expected, the buffer first grows to 103200 bytes, so a
  // false size in a small file costs little memory. If the product overflows, the expected size
  // stands.
  if (!__builtin_mul_overflow(std::uint64_t{data.size()}, 1032ull, &bound))
    first = std::min(first, bound);
  if (buffer.size() < first) CORVANTHEL_TRY(room(buffer, first));
  const auto window = [&](std::uint64_t produced) -> Result<std::span<std::uint8_t>> {
    if (produced >= expected) return std::span<std::uint8_t>{};
    // resize keeps the bytes already inflated, which room would discard. The minimum of 65536 also
    // gets an empty buffer started, where doubling would stay at 0.
    if (produced == buffer.size()) {
      const std::uint64_t grown =
          std::min<std::uint64_t>(expected, std::max<std::uint64_t>(buffer.size() * 2, 65536));
      try {
        buffer.resize(static_cast<std::size_t>(grown));
      } catch (const std::bad_alloc&) {
        return std::unexpected(PsdError::limit(kNoMemory));
      }
    }
    // A reused buffer may be longer than the result, so the area ends at `expected`; it is also
    // capped at 1 GiB to fit zlib's counter.
    const std::uint64_t end = std::min<std::uint64_t>(buffer.size(), expected);
    return std::span(buffer).subspan(static_cast<std::size_t>(produced),
                                     std::min<std::size_t>(end - produced, 1u << 30));
  };
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t produced, inflate_stream(data, 1u << 20, window));
  if (produced < expected) return std::unexpected(zlib_short(produced, expected));
  return std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(expected));
}

Bytes zip_compress(std::span<const std::uint8_t> bytes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  // The bound covers at most the first 1 GiB of input. It is only a starting size, as the loop
  // doubles the buffer when it is full.
  Bytes out(deflateBound(&z, static_cast<uLong>(std::min<std::size_t>(bytes.size(), 1u << 30))) +
            64);
  std::size_t consumed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && consumed < bytes.size()) {
      const std::size_t chunk = std::min<std::size_t>(bytes.size() - consumed, 1u << 30);
      z.next_in = const_cast<Bytef*>(bytes.data() + consumed);
      z.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    // Worked out from total_out on each pass because the resize above may have moved the buffer.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, 1u << 30));
    // Z_FINISH may be passed only once the last slice has been handed over; it is then repeated
    // until zlib reports the end of the stream.
    status = deflate(&z, consumed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

namespace {

enum class Direction { Predict, Unpredict };

template <typename T>
void diff_row(T* s, std::size_t n, Direction d) {
  if (n < 2) return;
  if (d == Direction::Predict)
    for (std::size_t i = n - 1; i > 0; --i) s[i] = static_cast<T>(s[i] - s[i - 1]);
  else
    for (std::size_t i = 1; i < n; ++i) s[i] = static_cast<T>(s[i] + s[i - 1]);
}

// Works row by row in place, and no difference crosses from one row into the next. Bytes after the
// last whole row are left alone.
Result<void> prediction(std::span<std::uint8_t> bytes, const PlaneLayout& layout, Direction d) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row, layout.row_bytes());
  if (layout.depth != 1 && layout.depth != 8 && layout.depth != 16 && layout.depth != 32)
    return std::unexpected(
        PsdError::unsupported(fmt::format("prediction for depth {}", layout.depth)));
  // Rows of zero width have nothing to change, and the division below needs a nonzero row.
  if (row == 0) return {};
  const std::size_t rows = bytes.size() / row;
  Bytes scratch(layout.depth == 32 ? static_cast<std::size_t>(row) : 0);
  std::vector<std::uint16_t> samples(layout.depth == 16 ? static_cast<std::size_t>(row / 2) : 0);
  for (std::size_t y = 0; y < rows; ++y) {
    std::uint8_t* p = bytes.data() + y * row;
    switch (layout.depth) {
      case 16: {
        const std::size_t n = static_cast<std::size_t>(row / 2);
        for (std::size_t i = 0; i < n; ++i)
          samples[i] = static_cast<std::uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
        diff_row(samples.data(), n, d);
        for (std::size_t i = 0; i < n; ++i) {
          p[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
          p[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
        }
        break;
      }
      case 32: {
        const std::size_t w = static_cast<std::size_t>(row / 4);
        if (d == Direction::Predict) {
          for (std::size_t x = 0; x < w; ++x)
            for (std::size_t b = 0; b < 4; ++b) scratch[b * w + x] = p[4 * x + b];
          diff_row(scratch.data(), 4 * w, d);
          std::memcpy(p, scratch.data(), 4 * w);
        } else {
          // The reverse order: the bytes are summed while still grouped, then copied aside and put
          // back into samples.
          diff_row(p, 4 * w, d);
          std::memcpy(scratch.data(), p, 4 * w);
          for (std::size_t x = 0; x < w; ++x)
            for (std::size_t b = 0; b < 4; ++b) p[4 * x + b] = scratch[b * w + x];
        }
        break;
      }
      // Depths 1 and 8 are differenced byte by byte; at depth 1 that means groups of eight pixels.
      default: diff_row(p, static_cast<std::size_t>(row), d);
    }
  }
  return {};
}

}  // namespace

Result<void> predict(std::span<std::uint8_t> bytes, const PlaneLayout& layout) {
  return prediction(bytes, layout, Direction::Predict);
}

// The exact inverse of predict for the same layout, to be run on the inflated bytes.
Result<void> unpredict(std::span<std::uint8_t> bytes, const PlaneLayout& layout) {
  return prediction(bytes, layout, Direction::Unpredict);
}

}  // namespace corvanthel_psd
