// The incremental update writer: the base file's trailer read from its text, objects appended,
// the new cross-reference section in runs of consecutive numbers.
#include "pdf/update.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_psd/compression.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

namespace {

constexpr std::string_view kWhite = " \t\r\n\f\v";

std::string_view trimmed(std::string_view s) {
  const auto a = s.find_first_not_of(kWhite);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kWhite) - a + 1);
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

IoError not_updatable() {
  return IoError::unsupported("PDF: can't add the Duruzuvaz editing data to this file");
}

// The offset of the last occurrence of `needle` that ends at or before `end`; npos for none.
std::size_t last_of(std::string_view text, std::string_view needle, std::size_t end) {
  if (end < needle.size()) return std::string_view::npos;
  return text.substr(0, end).rfind(needle);
}

// Contents from this size on are compressed in pieces side by side.
constexpr std::size_t kParallelFrom = std::size_t{4} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 20;

// Raw deflate streams at level 6 with a 32 KiB window, one after another through one
// compressor: a reset compressor writes what a fresh one would.
class PieceDeflater {
 public:
  PieceDeflater() { ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;
  ~PieceDeflater() {
    if (ready_) deflateEnd(&z_);
  }

  // One piece: the last finishes the stream, the others end on a byte boundary with a sync
  // flush, so that the pieces concatenate into one deflate stream. Empty on failure.
  std::vector<std::uint8_t> piece(std::span<const std::uint8_t> piece, bool last) {
    if (!ready_ || deflateReset(&z_) != Z_OK) return {};
    scratch_.resize(deflateBound(&z_, static_cast<uLong>(piece.size())) + 16);
    z_.next_in = const_cast<Bytef*>(piece.data());
    z_.avail_in = static_cast<uInt>(piece.size());
    z_.next_out = scratch_.data();
    z_.avail_out = static_cast<uInt>(scratch_.size());
    const int status = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? status == Z_STREAM_END : (status == Z_OK && z_.avail_in == 0);
    if (!ok) return {};
    return {scratch_.begin(), scratch_.end() - static_cast<std::ptrdiff_t>(z_.avail_out)};
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::vector<std::uint8_t> scratch_;
};

// A zlib stream (RFC 1950) at level 6 with a 32 KiB window of `size` bytes given in pieces of
// kPiece bytes (`piece(offset, length, scratch)` gives the bytes [offset, offset + length), made
// in `scratch` or found elsewhere), the pieces made and compressed in parallel, each without the
// previous one's window (slightly larger output, the same decoded bytes). Empty on failure.
template <class Piece>
std::vector<std::uint8_t> zlib_pieces(std::size_t size, const Piece& piece) {
  const std::size_t count = (size + kPiece - 1) / kPiece;
  std::vector<std::vector<std::uint8_t>> pieces(count);
  std::vector<uLong> sums(count);
  corvanthel_base::pool_for_runs(0, count, 1, [&](std::size_t first, std::size_t last) {
    std::vector<std::uint8_t> scratch;
    PieceDeflater deflater;
    for (std::size_t i = first; i < last; ++i) {
      const std::span<const std::uint8_t> bytes =
          piece(i * kPiece, std::min(kPiece, size - i * kPiece), scratch);
      pieces[i] = deflater.piece(bytes, i + 1 == count);
      sums[i] = adler32(adler32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    }
  });
  std::size_t total = 6;
  for (const auto& p : pieces) {
    if (p.empty()) return {};
    total += p.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  // The header of a 32 KiB window at the default level, then the pieces and the checksum.
  out.push_back(0x78);
  out.push_back(0x9c);
  uLong sum = adler32(0, nullptr, 0);
  for (std::size_t i = 0; i < count; ++i) {
    out.insert(out.end(), pieces[i].begin(), pieces[i].end());
    const std::size_t length = std::min(kPiece, size - i * kPiece);
    sum = adler32_combine(sum, sums[i], static_cast<z_off_t>(length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sum >> shift));
  return out;
}

}  // namespace

TakenNumber take_number(std::string_view text, std::string_view key) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth > 0) {
      if (c == '\\')
        ++i;
      else if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      continue;
    }
    if (c == '(') {
      depth = 1;
      continue;
    }
    if (c != '/' || text.substr(i, key.size()) != key) continue;
    const std::size_t after_key = i + key.size();
    if (after_key < text.size() && ascii_alnum(text[after_key])) continue;
    std::size_t at = after_key;
    while (at < text.size() && kWhite.find(text[at]) != std::string_view::npos) ++at;
    std::uint64_t value = 0;
    const std::size_t digits = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      const std::uint64_t d = static_cast<std::uint64_t>(text[at] - '0');
      if (value > (~std::uint64_t{0} - d) / 10) return {std::nullopt, std::string(text)};
      value = value * 10 + d;
    }
    if (at == digits) return {std::nullopt, std::string(text)};
    return {value, fmt::format("{} {}", text.substr(0, i), text.substr(at))};
  }
  return {std::nullopt, std::string(text)};
}

corvanthel_base::Expected<Update, IoError> Update::create(std::span<const std::uint8_t> base) {
  const std::string_view text(reinterpret_cast<const char*>(base.data()), base.size());
  const std::size_t start = text.rfind("startxref");
  if (start == std::string_view::npos) return std::unexpected(not_updatable());
  std::string_view rest = text.substr(start + 9);
  const auto first = rest.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return std::unexpected(not_updatable());
  rest = rest.substr(first);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  std::uint64_t prev = 0;
  std::size_t digits = 0;
  for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(rest[digits] - '0');
    if (prev > (~std::uint64_t{0} - d) / 10) return std::unexpected(not_updatable());
    prev = prev * 10 + d;
  }
  // The number must be a word of its own.
  if (digits == 0 || (digits < rest.size() && kWhite.find(rest[digits]) == std::string_view::npos))
    return std::unexpected(not_updatable());
  const std::size_t trailer = last_of(text, "trailer", start);
  if (trailer == std::string_view::npos) return std::unexpected(not_updatable());
  const std::string_view dict = trimmed(text.substr(trailer + 7, start - trailer - 7));
  if (dict.size() <= 3 || !dict.starts_with("<<") || !dict.ends_with(">>"))
    return std::unexpected(not_updatable());
  auto size = take_number(dict.substr(2, dict.size() - 4), "/Size");
  if (!size.number) return std::unexpected(not_updatable());
  const auto without_prev = take_number(size.text, "/Prev");
  Update u;
  u.prev_ = prev;
  u.next_ = *size.number;
  u.trailer_rest_ = std::string(trimmed(without_prev.text));
  u.out_.assign(base.begin(), base.end());
  if (u.out_.empty() || u.out_.back() != '\n') u.out_.push_back('\n');
  return u;
}

void Update::append(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

std::uint64_t Update::object(std::string_view body) {
  const std::uint64_t n = next_++;
  entries_.emplace_back(n, out_.size());
  append(fmt::format("{} 0 obj\n", n));
  append(body);
  append("\nendobj\n");
  return n;
}

// Contents below kParallelFrom are compressed whole, as one zlib stream.
std::uint64_t Update::stream(std::string_view entries, std::span<const std::uint8_t> content) {
  if (content.size() < kParallelFrom)
    return packed_stream(entries, corvanthel_psd::zip_compress(content));
  return packed_stream(
      entries, zlib_pieces(content.size(),
                           [&](std::size_t offset, std::size_t length, std::vector<std::uint8_t>&) {
                             return content.subspan(offset, length);
                           }));
}

std::uint64_t Update::stream(std::string_view entries, std::size_t size, const Fill& fill) {
  if (size < kParallelFrom) {
    std::vector<std::uint8_t> content(size);
    fill(0, content);
    return packed_stream(entries, corvanthel_psd::zip_compress(content));
  }
  return packed_stream(entries, zlib_pieces(size, [&](std::size_t offset, std::size_t length,
                                                      std::vector<std::uint8_t>& scratch) {
                         scratch.resize(length);
                         fill(offset, scratch);
                         return std::span<const std::uint8_t>(scratch);
                       }));
}

std::uint64_t Update::packed_stream(std::string_view entries,
                                    std::span<const std::uint8_t> packed) {
  if (packed.empty()) return object("null");
  const std::uint64_t n = next_++;
  entries_.emplace_back(n, out_.size());
  append(fmt::format("{} 0 obj\n", n));
  append(fmt::format("<< {} /Filter /FlateDecode /Length {} >>\nstream\n", entries, packed.size()));
  out_.insert(out_.end(), packed.begin(), packed.end());
  append("\nendstream\nendobj\n");
  return n;
}

corvanthel_base::Expected<void, IoError> Update::replace_page(std::uint64_t page,
                                                              std::string_view page_text,
                                                              std::string_view entries) {
  if (page_text.size() < 2 || !page_text.ends_with(">>"))
    return std::unexpected(IoError::unsupported("PDF: the page dictionary is malformed"));
  entries_.emplace_back(page, out_.size());
  append(fmt::format("{} 0 obj\n", page));
  append(page_text.substr(0, page_text.size() - 2));
  append(" ");
  append(entries);
  append(" >>\nendobj\n");
  return {};
}

std::vector<std::uint8_t> Update::finish() && {
  const std::size_t xref = out_.size();
  std::sort(entries_.begin(), entries_.end());
  append("xref\n0 1\n0000000000 65535 f \n");
  for (std::size_t i = 0; i < entries_.size();) {
    std::size_t end = i + 1;
    while (end < entries_.size() && entries_[end].first == entries_[end - 1].first + 1) ++end;
    append(fmt::format("{} {}\n", entries_[i].first, end - i));
    for (; i < end; ++i) append(fmt::format("{:010} 00000 n \n", entries_[i].second));
  }
  append(fmt::format("trailer\n<< /Size {} /Prev {} {} >>\nstartxref\n{}\n%%EOF\n", next_, prev_,
                     trailer_rest_, xref));
  return std::move(out_);
}

std::string pdf_date(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{std::max<std::int64_t>(seconds, 0)}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", int(ymd.year()), unsigned(ymd.month()),
                     unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

std::string pdf_date() {
  using namespace std::chrono;
  return pdf_date(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace corvanthel_io::pdf::duruzuvaz
