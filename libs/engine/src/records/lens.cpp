#include "corvanthel_engine/records/lens.hpp"

#include <array>
#include <bitset>
#include <span>

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_engine::records {

namespace lensdb = corvanthel_algo::lensdb;

namespace {

constexpr auto kLensModelNames =
    corvanthel_base::enum_names<lensdb::DistortionModel>("poly3", "poly5", "ptLens");

// "distortion": null, or [model, [c1, c2, c3]].
json::Status read_distortion(
    const json::Value& v, json::Source source,
    std::optional<std::pair<lensdb::DistortionModel, std::array<double, 3>>>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  constexpr std::string_view kExpecting = "a tuple of size 2";
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kExpecting));
  const json::Array& a = v.as_array();
  std::pair<lensdb::DistortionModel, std::array<double, 3>> d{};
  if (a.size() >= 1) CORVANTHEL_TRY(from_json(a[0], source, d.first));
  if (a.size() >= 2) CORVANTHEL_TRY(json::from_json(a[1], source, d.second));
  CORVANTHEL_TRY(
      json::check_fixed_length(v, 2, kExpecting, a.size() < 2 ? a.size() : 2, source));
  out = d;
  return {};
}

// ---- The database file ----------------------------------------------------------------------

constexpr std::array<std::string_view, 3> kDatabaseKeys = {"generatedFrom", "cameras", "lenses"};
constexpr std::array<std::string_view, 6> kCameraKeys = {"maker",      "model",     "mount",
                                                         "cropFactor", "exifMaker", "aliases"};
constexpr std::array<std::string_view, 10> kLensKeys = {
    "maker",     "model",   "mount",      "cropFactor", "aspectRatio",
    "exifMaker", "aliases", "distortion", "tca",        "vignetting"};

// Finds a record key given twice in one object of a database text that has already parsed as
// JSON. Only the objects that are records count (the top level, each camera, each lens); the
// values of keys a record does not declare are skipped unseen, whatever they hold. Works without
// recursion, so nesting depth costs no stack.
class DuplicateScan {
 public:
  explicit DuplicateScan(std::string_view text) : text_(text) {}

  json::Status run() {
    ws();
    if (at('{')) {
      return record(kDatabaseKeys, [this](std::size_t field) -> json::Status {
        if (field == 0) {
          skip_value();
          return {};
        }
        return list(field == 1);
      });
    }
    if (at('[')) {
      ++p_;
      for (std::size_t i = 0;; ++i) {
        ws();
        if (at(']')) return {};
        if (i == 1 || i == 2) {
          CORVANTHEL_TRY(list(i == 1));
        } else {
          skip_value();
        }
        ws();
        if (at(',')) ++p_;
      }
    }
    return {};
  }

 private:
  bool at(char c) const { return p_ < text_.size() && text_[p_] == c; }
  void ws() {
    while (p_ < text_.size() &&
           (text_[p_] == ' ' || text_[p_] == '\t' || text_[p_] == '\n' || text_[p_] == '\r'))
      ++p_;
  }

  // The string at p_ (its opening quote), decoded; p_ moves past its closing quote.
  std::string string() {
    const std::size_t start = p_++;
    bool escaped = false;
    while (p_ < text_.size()) {
      const char c = text_[p_++];
      if (c == '\\') {
        escaped = true;
        ++p_;
      } else if (c == '"') {
        break;
      }
    }
    const std::string_view raw = text_.substr(start, p_ - start);
    if (!escaped) return std::string(raw.substr(1, raw.size() - 2));
    auto decoded = json::parse(raw);
    return decoded && decoded->is_string() ? decoded->as_string() : std::string();
  }

  // Skips one value of any depth.
  void skip_value() {
    std::size_t depth = 0;
    do {
      ws();
      if (p_ >= text_.size()) return;
      const char c = text_[p_];
      if (c == '"') {
        string();
      } else if (c == '{' || c == '[') {
        ++depth;
        ++p_;
      } else if (c == '}' || c == ']') {
        --depth;
        ++p_;
      } else if (c == ',' || c == ':') {
        ++p_;
      } else {
        while (p_ < text_.size() && text_[p_] != ',' && text_[p_] != '}' && text_[p_] != ']' &&
               text_[p_] != ' ' && text_[p_] != '\t' && text_[p_] != '\n' && text_[p_] != '\r')
          ++p_;
      }
      // Inside a container, keep going until it closes.
    } while (depth > 0);
  }

  // A list of cameras or lenses; anything but an array is skipped (the record reader refuses it).
  json::Status list(bool cameras) {
    ws();
    if (!at('[')) {
      skip_value();
      return {};
    }
    ++p_;
    for (;;) {
      ws();
      if (at(']')) {
        ++p_;
        return {};
      }
      if (at('{')) {
        auto skip = [this](std::size_t) {
          skip_value();
          return json::Status{};
        };
        CORVANTHEL_TRY(cameras ? record(kCameraKeys, skip) : record(kLensKeys, skip));
      } else {
        skip_value();
      }
      ws();
      if (at(',')) ++p_;
    }
  }

  // An object at p_ whose declared keys are `keys`; `value` handles the value of a declared key.
  template <std::size_t N, typename F>
  json::Status record(const std::array<std::string_view, N>& keys, F&& value) {
    ++p_;
    std::bitset<N> seen;
    for (;;) {
      ws();
      if (at('}')) {
        ++p_;
        return {};
      }
      if (at(',')) {
        ++p_;
        continue;
      }
      const std::string key = string();
      const std::size_t key_end = p_;
      ws();
      ++p_;  // the colon
      std::size_t field = N;
      for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) field = i;
      if (field == N) {
        skip_value();
        continue;
      }
      if (seen[field]) return std::unexpected(duplicate(keys[field], key_end));
      seen[field] = true;
      CORVANTHEL_TRY(value(field));
    }
  }

  // "duplicate field `key`" at the closing quote of the repeated key (`end` is just past it).
  json::Error duplicate(std::string_view key, std::size_t end) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return json::Error{"duplicate field `" + std::string(key) + "`", line, end - line_start};
  }

  std::string_view text_;
  std::size_t p_ = 0;
};

// "distortion": null, or [model, [c1, c2, c3]].
struct Distortion {
  using Value = std::optional<std::pair<lensdb::DistortionModel, std::array<double, 3>>>;
  static json::Status read(const json::Value& v, json::Source source, Value& out) {
    return read_distortion(v, source, out);
  }
  static json::Value tree(const Value& d) {
    if (!d) return {};
    return json::Array{to_json(d->first), json::tree_value(d->second)};
  }
};

template <typename IO>
void mapping(IO& io, lensdb::Camera& v) {
  io.defaulted("maker", v.maker);
  io.defaulted("model", v.model);
  io.defaulted("mount", v.mount);
  io.defaulted("cropFactor", v.crop_factor);
  io.defaulted("exifMaker", v.exif_maker);
  io.defaulted("aliases", v.aliases);
}

template <typename IO>
void mapping(IO& io, lensdb::Lens& v) {
  io.defaulted("maker", v.maker);
  io.defaulted("model", v.model);
  io.defaulted("mount", v.mount);
  io.defaulted("cropFactor", v.crop_factor);
  io.defaulted("aspectRatio", v.aspect_ratio);
  io.defaulted("exifMaker", v.exif_maker);
  io.defaulted("aliases", v.aliases);
  io.defaulted("distortion", v.distortion);
  io.defaulted("tca", v.tca);
  io.defaulted("vignetting", v.vignetting);
}

template <typename IO>
void mapping(IO& io, lensdb::Calibration& v) {
  io.field("lens", v.lens);
  io.defaulted_with("distortion", v.distortion, Distortion{});
  io.optional("tca", v.tca);
  io.optional("vignetting", v.vignetting);
  io.field("calibrationCropFactor", v.calibration_crop_factor);
  io.field("calibrationAspectRatio", v.calibration_aspect_ratio);
  io.field("imageCropFactor", v.image_crop_factor);
}

template <typename IO>
void mapping(IO& io, lensdb::LensDatabase& v);

constexpr auto kLensMapping = [](auto& io, auto& v) { mapping(io, v); };

// A list of cameras or lenses, each read as the record `Name` names.
template <typename T, const std::string_view& Name>
struct Records {
  static json::Status read(const json::Value& v, json::Source source, std::vector<T>& out) {
    return detail::read_list(v, source, out, [](const json::Value& e, json::Source s, T& item) {
      return json::read_record(e, s, Name, item, kLensMapping);
    });
  }
};
constexpr std::string_view kCamera = "struct Camera";
constexpr std::string_view kLens = "struct Lens";

template <typename IO>
void mapping(IO& io, lensdb::LensDatabase& v) {
  io.defaulted("generatedFrom", v.generated_from);
  io.defaulted_with("cameras", v.cameras, Records<lensdb::Camera, kCamera>{});
  io.defaulted_with("lenses", v.lenses, Records<lensdb::Lens, kLens>{});
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source, lensdb::DistortionModel& out) {
  return detail::read_enum(v, kLensModelNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, lensdb::Calibration& out) {
  // The array form holds all seven fields, null standing for an absent correction.
  constexpr std::size_t kFields = 7;
  if (v.is_array() && v.as_array().size() < kFields)
    return std::unexpected(
        json::invalid_length(v.as_array().size(), "struct Calibration with 7 elements"));
  return json::read_record(v, source, "struct Calibration", out, kLensMapping);
}

json::Value to_json(lensdb::DistortionModel model) {
  return json::Value(kLensModelNames.name(model));
}

json::Value to_json(const lensdb::Calibration& c) { return json::tree_record(c, kLensMapping); }

json::Result<lensdb::LensDatabase> read_lens_database(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  CORVANTHEL_TRY(DuplicateScan(text).run());
  lensdb::LensDatabase db;
  CORVANTHEL_TRY(
      json::read_record(*tree, json::Source::Tree, "struct LensDatabase", db, kLensMapping));
  return db;
}

}  // namespace corvanthel_engine::records
