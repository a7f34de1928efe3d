// The reader of JSON text: an iterative parser (no recursion, no nesting limit) whose messages
// and positions are fixed: the position is the 1-based line and the byte column of the place
// where reading stopped.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_ordered.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_base::json {
namespace {

// The reasons for which reading can stop. A code is turned into its text when the failure is
// recorded.
enum class Code : std::uint8_t {
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicode,
  ControlCharacter,
  KeyMustBeString,
  LoneLeadingSurrogate,
  UnexpectedEndOfHexEscape,
  TrailingComma,
  TrailingCharacters,
};

const char* message(Code code) {
  switch (code) {
    case Code::EofList: return "EOF while parsing a list";
    case Code::EofObject: return "EOF while parsing an object";
    case Code::EofString: return "EOF while parsing a string";
    case Code::EofValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedIdent: return "expected ident";
    case Code::ExpectedValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicode: return "invalid unicode code point";
    case Code::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeString: return "key must be a string";
    case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
  }
  // Every enumerator returns above, so this serves only a value outside the enumeration.
  return "";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over text that is not copied, so the text must outlive the parser. The parsing methods
// return false once they have set `error_`, and callers pass that straight up, so the first
// failure is the one reported. One instance reads one document, as the cursor does not go back.
class Parser {
 public:
  explicit Parser(std::string_view text, OrderedDocument* ordered = nullptr)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), ordered_(ordered) {}

  bool parse_document(Value& out);
  Error take_error() { return std::move(error_); }

 private:
  // An open container: its items (or members) so far are the ones of `items_` (or
  // `members_`) from `start` on. The elements of all open containers share those two stacks,
  // and each container takes its own in one allocation of the right size when it closes, so a
  // parsed tree holds no grown-and-copied buffers and lies in memory in the order it was read.
  struct Frame {
    bool is_object;
    // An index rather than an iterator, since the shared stacks may reallocate while nested
    // containers grow them.
    std::size_t start;
    // The key of the member whose value is being read; it moves to `members_` once that value is
    // complete.
    std::string key;
    std::string path;  // in document-order reading: the container's JSON pointer
  };
  std::vector<Value> items_;
  std::vector<Object::Member> members_;

  std::size_t index() const { return static_cast<std::size_t>(p_ - begin_); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

  // A failure whose position counts the bytes read so far on the line: the last byte taken.
  bool fail(Code code) { return fail_at(code, index()); }
  // A failure at the byte looked at but not taken: its own column (the end at end of text).
  bool fail_peek(Code code) { return fail_at(code, std::min(size(), index() + 1)); }
  bool fail_at(Code code, std::size_t at) {
    std::size_t line_start = 0, line = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (begin_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = Error{message(code), line, at - line_start};
    return false;
  }

  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }

  // The caller has taken the first letter; `rest` holds the others. The mismatching byte is taken
  // before the failure, so the column is its own: "nulx" fails at column 4.
  bool parse_ident(const char* rest) {
    for (; *rest; ++rest) {
      if (p_ == end_) return fail(Code::EofValue);
      if (*p_++ != *rest) return fail(Code::ExpectedIdent);
    }
    return true;
  }

  bool parse_string(std::string& out);
  bool parse_escape(std::string& out);
  bool parse_hex4(std::uint32_t& n);
  bool parse_number(Value& out);
  // After the opening quote of a key was seen: the key and the colon after it.
  bool parse_key_and_colon(std::string& key);

  // Document-order reading: the place of byte `at` (1-based column), counted on from the last
  // place asked for, as the reader asks for places in text order.
  Position place(std::size_t at) {
    // The count moves forward only, so `at` must not be smaller than in the call before. This
    // makes all places together cost one pass over the text.
    for (; counted_ < at; ++counted_) {
      if (begin_[counted_] == '\n') {
        ++counted_line_;
        counted_line_start_ = counted_ + 1;
      }
    }
    return Position{counted_line_, at - counted_line_start_ + 1};
  }
  // The JSON pointer of the value now starting inside the innermost open container.
  static std::string child_path(const Frame& f, std::size_t items) {
    // `items` is the size of the shared stack, so subtracting `start` gives the index in this
    // array: with two finished elements the next one is "/2" below the array's path.
    if (!f.is_object) return f.path + "/" + std::to_string(items - f.start);
    return pointer_child(f.path, f.key);
  }
  // Document-order reading: notes the member whose key was just read (its quote at `key_at`),
  // refusing a repeated key.
  bool note_key(const Frame& f, std::size_t key_at) {
    // The subscript creates the object's entry at its first key. The entry is looked up again for
    // each key, since objects nested in between add their own.
    ObjectPlaces& o = ordered_->objects[f.path];
    for (const MemberPlace& m : o.members) {
      if (m.key == f.key) {
        const Position at = place(key_at);
        error_ = Error{"duplicate key `" + f.key + "`", at.line, at.column};
        return false;
      }
    }
    // The value's place stays unset until `note_value_start` fills it in.
    o.members.push_back(MemberPlace{f.key, place(key_at), {}});
    return true;
  }
  void note_value_start(const std::vector<Frame>& stack) {
    if (ordered_ == nullptr || stack.empty() || !stack.back().is_object) return;
    // White space goes first so that the place is the value's own first byte. `note_key` has just
    // added the member, so `back()` is the one this value belongs to.
    skip_whitespace();
    ordered_->objects[stack.back().path].members.back().value_at = place(index());
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  Error error_;
  OrderedDocument* ordered_ = nullptr;
  std::size_t counted_ = 0;
  std::size_t counted_line_ = 1;
  std::size_t counted_line_start_ = 0;
};

bool Parser::parse_hex4(std::uint32_t& n) {
  // Too few bytes for four digits counts as the end of the text, whatever those bytes are, and
  // moving to the end puts the error there.
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail(Code::EofString);
  }
  n = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(*p_++);
    if (h < 0) return fail(Code::InvalidEscape);
    n = (n << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

// The backslash has been taken already. The decoded character is appended as UTF-8 to the text
// gathered so far.
bool Parser::parse_escape(std::string& out) {
  if (p_ == end_) return fail(Code::EofString);
  switch (*p_++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail(Code::InvalidEscape);
  }
  std::uint32_t n;
  if (!parse_hex4(n)) return false;
  // A trailing surrogate cannot come first; it gets the same message as a leading one without its
  // partner.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail(Code::LoneLeadingSurrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (p_ == end_) return fail(Code::EofString);
  if (*p_++ != '\\') return fail(Code::UnexpectedEndOfHexEscape);
  if (p_ == end_) return fail(Code::EofString);
  if (*p_++ != 'u') return fail(Code::UnexpectedEndOfHexEscape);
  std::uint32_t n2;
  if (!parse_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(Code::LoneLeadingSurrogate);
  append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Starts on the opening quote and ends past the closing one. Stretches without escapes are copied
// in one piece from `run`, which restarts after each escape.
bool Parser::parse_string(std::string& out) {
  ++p_;  // the opening quote
  out.clear();
  const char* run = p_;
  for (;;) {
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++p_;
    }
    if (p_ == end_) return fail(Code::EofString);
    const char c = *p_;
    if (c == '"') {
      out.append(run, p_);
      ++p_;
      // The text is checked once, as a whole, after the closing quote was taken, so invalid bytes
      // are reported at that quote's column and not at their own.
      if (!is_valid_utf8(out)) return fail(Code::InvalidUnicode);
      return true;
    }
    if (c == '\\') {
      out.append(run, p_);
      ++p_;
      if (!parse_escape(out)) return false;
      run = p_;
      continue;
    }
    // Taking the byte puts the error at its column. A raw line feed thereby counts as read, so it
    // is reported on the next line with column 0.
    ++p_;
    return fail(Code::ControlCharacter);
  }
}

// Starts on a minus sign or a digit. One scan checks the grammar and builds integers directly;
// once the number turns out to be a float, the same characters are converted again as a whole at
// the end.
bool Parser::parse_number(Value& out) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return fail(Code::EofValue);
  std::uint64_t significand = 0;
  bool is_float = false;
  bool nonzero = false;
  // The power of ten of the first significant digit, for telling overflow from underflow.
  std::int64_t magnitude = 0;
  const char first = *p_++;
  if (first == '0') {
    // A leading zero must stand alone, so "01" fails at its second digit.
    if (p_ < end_ && is_digit(*p_)) return fail_peek(Code::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    nonzero = true;
    significand = static_cast<std::uint64_t>(first - '0');
    while (p_ < end_ && is_digit(*p_)) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      // Counts every further integer digit, even past the u64 limit: "123" has magnitude 2.
      ++magnitude;
      // Tests before multiplying, so nothing wraps: 18446744073709551615 still fits, while a last
      // digit of 6 makes the number a float.
      if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        is_float = true;  // too long for u64: read as a float
      }
      if (!is_float) significand = significand * 10 + digit;
      ++p_;
    }
  } else {
    return fail(Code::InvalidNumber);
  }
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    const char* digits = p_;
    while (p_ < end_ && is_digit(*p_)) {
      if (!nonzero) {
        // Goes down through the leading zeros up to the first non-zero digit: "0.05" ends at -2.
        --magnitude;
        if (*p_ != '0') nonzero = true;
      }
      ++p_;
    }
    // At least one digit must follow the point: "1." fails as an end of text, "1.x" as an invalid
    // number at the x.
    if (p_ == digits) return fail_peek(p_ < end_ ? Code::InvalidNumber : Code::EofValue);
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    bool exp_negative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) exp_negative = *p_++ == '-';
    if (p_ == end_) return fail(Code::EofValue);
    if (!is_digit(*p_++)) return fail(Code::InvalidNumber);
    std::int32_t exp = p_[-1] - '0';
    while (p_ < end_ && is_digit(*p_)) {
      const int digit = *p_++ - '0';
      // The same test before multiplying as for the significand, here for the exponent's 32 bits.
      if (exp > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent past i32: a non-zero value with a positive one is out of range,
        // anything else is zero.
        if (nonzero && !exp_negative) return fail(Code::NumberOutOfRange);
        while (p_ < end_ && is_digit(*p_)) ++p_;
        out = Value(negative ? -0.0 : 0.0);
        return true;
      }
      exp = exp * 10 + digit;
    }
    // The exponent shifts the first significant digit: "0.001e5" gives -3 + 5 = 2.
    magnitude += exp_negative ? -std::int64_t(exp) : std::int64_t(exp);
  }
  if (!is_float) {
    if (!negative) {
      out = Value(significand);
    } else if (significand == 0) {
      out = Value(-0.0);  // "-0" is the float negative zero
    } else if (significand <= std::uint64_t(1) << 63) {
      // Negating in unsigned arithmetic also works for 2^63, whose negative is the smallest int64
      // but whose positive value does not fit one.
      out = Value(static_cast<std::int64_t>(0 - significand));
    } else {
      // Below the int64 range, as with -9223372036854775809, the value becomes a double and may be
      // rounded.
      out = Value(-static_cast<double>(significand));
    }
    return true;
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(start, p_, d);
  // `from_chars` reports too large and too small alike and leaves `d` unset, so the magnitude
  // decides: "1e400" is an error, "-1e-400" becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (nonzero && magnitude > 0) return fail(Code::NumberOutOfRange);
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != p_) {
    return fail(Code::InvalidNumber);
  }
  out = Value(d);
  return true;
}

// Expects the cursor on the key's opening quote and leaves it just past the colon, where the value
// or white space before it begins.
bool Parser::parse_key_and_colon(std::string& key) {
  if (!parse_string(key)) return false;
  skip_whitespace();
  if (p_ == end_) return fail_peek(Code::EofObject);
  if (*p_ != ':') return fail_peek(Code::ExpectedColon);
  ++p_;
  return true;
}

// Each round of the outer loop reads one scalar or empty container into `cur`, or pushes a frame
// and goes round again. The inner loop then gives `cur` to the innermost container; when that
// closes, it becomes the new `cur` and goes to its parent. A comma leads back to the outer loop
// for the next value. `out` is written only when the whole text was read.
bool Parser::parse_document(Value& out) {
  std::vector<Frame> stack;
  Value cur;
  for (;;) {
    // Read one value into `cur`, or open a container and go on with its first item.
    note_value_start(stack);
    skip_whitespace();
    if (p_ == end_) return fail_peek(Code::EofValue);
    switch (*p_) {
      case 'n':
        ++p_;
        if (!parse_ident("ull")) return false;
        cur = Value();
        break;
      case 't':
        ++p_;
        if (!parse_ident("rue")) return false;
        cur = Value(true);
        break;
      case 'f':
        ++p_;
        if (!parse_ident("alse")) return false;
        cur = Value(false);
        break;
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        cur = Value(std::move(s));
        break;
      }
      case '[':
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_peek(Code::EofList);
        // An empty array is complete at once and needs no frame; skipping white space first lets
        // "[ ]" take this way too.
        if (*p_ == ']') {
          ++p_;
          cur = Value(Array{});
          break;
        }
        // The path is worked out from the parent before the new frame goes on top of it.
        stack.push_back(Frame{false, items_.size(), {},
                              ordered_ != nullptr && !stack.empty() ? child_path(stack.back(), items_.size()) : ""});
        continue;
      case '{':
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_peek(Code::EofObject);
        if (*p_ == '}') {
          if (ordered_ != nullptr) {
            const std::string path = stack.empty() ? "" : child_path(stack.back(), items_.size());
            // An empty object has no key through which `note_key` would create its entry, so the
            // entry is made here along with the place of its closing brace.
            ordered_->objects[path].end = place(index());
          }
          ++p_;
          cur = Value(Object{});
          break;
        }
        if (*p_ != '"') return fail_peek(Code::KeyMustBeString);
        {
          std::string path = ordered_ != nullptr && !stack.empty() ? child_path(stack.back(), items_.size()) : "";
          stack.push_back(Frame{true, members_.size(), {}, std::move(path)});
        }
        {
          // Kept before the key is read, because reading moves the cursor past it.
          const std::size_t key_at = index();
          if (!parse_key_and_colon(stack.back().key)) return false;
          if (ordered_ != nullptr && !note_key(stack.back(), key_at)) return false;
        }
        continue;
      default:
        if (*p_ == '-' || is_digit(*p_)) {
          if (!parse_number(cur)) return false;
          break;
        }
        return fail_peek(Code::ExpectedValue);
    }
    // `cur` is complete: hand it to the open containers, closing those that end here.
    for (;;) {
      // No container is left open, so `cur` is the document itself and nothing but white space may
      // follow.
      if (stack.empty()) {
        skip_whitespace();
        if (p_ != end_) return fail_peek(Code::TrailingCharacters);
        out = std::move(cur);
        return true;
      }
      Frame& f = stack.back();
      if (!f.is_object) {
        items_.push_back(std::move(cur));
        skip_whitespace();
        if (p_ == end_) return fail_peek(Code::EofList);
        if (*p_ == ',') {
          ++p_;
          skip_whitespace();
          if (p_ == end_) return fail_peek(Code::EofValue);
          // "[1,]" fails here, at the bracket in column 4.
          if (*p_ == ']') return fail_peek(Code::TrailingComma);
          break;  // next element
        }
        if (*p_ != ']') return fail_peek(Code::ExpectedListCommaOrEnd);
        ++p_;
        // Inner containers have removed their own items by now, so everything from `start` on
        // belongs to this array. For [1,[2,3]] the stack holds 1, 2, 3 when the inner array closes
        // with start 1: it takes 2 and 3, leaves 1, and is then appended as the outer array's
        // second item.
        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(f.start);
        cur = Value(Array(std::make_move_iterator(first), std::make_move_iterator(items_.end())));
        items_.erase(first, items_.end());
        stack.pop_back();
      } else {
        members_.emplace_back(std::move(f.key), std::move(cur));
        skip_whitespace();
        if (p_ == end_) return fail_peek(Code::EofObject);
        if (*p_ == ',') {
          ++p_;
          skip_whitespace();
          if (p_ == end_) return fail_peek(Code::EofValue);
          if (*p_ == '}') return fail_peek(Code::TrailingComma);
          if (*p_ != '"') return fail_peek(Code::KeyMustBeString);
          // The key was moved from above, and a moved-from string has no specified content.
          f.key.clear();
          const std::size_t key_at = index();
          if (!parse_key_and_colon(f.key)) return false;
          if (ordered_ != nullptr && !note_key(f, key_at)) return false;
          break;  // next member's value
        }
        if (*p_ != '}') return fail_peek(Code::ExpectedObjectCommaOrEnd);
        // Noted before the brace is taken and before the frame with its path is popped.
        if (ordered_ != nullptr) ordered_->objects[f.path].end = place(index());
        ++p_;
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(f.start);
        cur = Value(Object::from_members(std::vector<Object::Member>(
            std::make_move_iterator(first), std::make_move_iterator(members_.end()))));
        members_.erase(first, members_.end());
        stack.pop_back();
      }
    }
  }
}

}  // namespace

corvanthel_base::Expected<Value, Error> parse(std::string_view text) {
  Parser parser(text);
  Value out;
  if (!parser.parse_document(out)) return std::unexpected(parser.take_error());
  return out;
}

// Adds one step to a JSON pointer: the key "a/b~c" below "" gives "/a~1b~0c". Replacing both
// characters in a single pass keeps the `~` of a new escape from being escaped again.
std::string pointer_child(std::string_view parent, std::string_view key) {
  std::string p(parent);
  p += '/';
  for (const char c : key) {
    if (c == '~') {
      p += "~0";
    } else if (c == '/') {
      p += "~1";
    } else {
      p += c;
    }
  }
  return p;
}

// Places are gathered while the value is read. Unlike `parse`, this refuses a key that occurs
// twice in one object. On failure the partly filled document is dropped.
corvanthel_base::Expected<OrderedDocument, Error> parse_ordered(std::string_view text) {
  OrderedDocument doc;
  Parser parser(text, &doc);
  if (!parser.parse_document(doc.value)) return std::unexpected(parser.take_error());
  return doc;
}

// Finds the deepest nesting without parsing or checking the text: "[[1],{}]" gives 2 and a lone
// number 0. Both sorts of brackets share one count, and those inside strings are passed over.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{':
      case '[': deepest = std::max(deepest, ++depth); break;
      case '}':
      case ']':
        // A surplus closing bracket must not wrap the unsigned count below zero.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace corvanthel_base::json
