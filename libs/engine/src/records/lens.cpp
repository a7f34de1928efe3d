#include "corvanthel_engine/records/lens.hpp"

#include <array>
#include <bitset>
#include <span>

#include "common.hpp"

namespace corvanthel_engine::records {

namespace lensdb = corvanthel_algo::lensdb;
using detail::number;

namespace {

constexpr auto kModelNames =
    corvanthel_base::enum_names<lensdb::DistortionModel>("poly3", "poly5", "ptLens");

template <std::size_t N>
json::Value numbers(const std::array<double, N>& values) {
  json::Array a;
  a.reserve(N);
  for (double v : values) a.push_back(number(v));
  return a;
}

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
  if (a.size() >= 1) CORVANTHEL_JSON_TRY(from_json(a[0], source, d.first));
  if (a.size() >= 2) CORVANTHEL_JSON_TRY(json::from_json(a[1], source, d.second));
  CORVANTHEL_JSON_TRY(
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
          CORVANTHEL_JSON_TRY(list(i == 1));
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
        CORVANTHEL_JSON_TRY(cameras ? record(kCameraKeys, skip) : record(kLensKeys, skip));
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
      CORVANTHEL_JSON_TRY(value(field));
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

json::Status read_camera(const json::Value& v, json::Source source, lensdb::Camera& out) {
  lensdb::Camera c;
  json::RecordReader r(v, source, "struct Camera", 6);
  r.defaulted("maker", c.maker);
  r.defaulted("model", c.model);
  r.defaulted("mount", c.mount);
  r.defaulted("cropFactor", c.crop_factor);
  r.defaulted("exifMaker", c.exif_maker);
  r.defaulted("aliases", c.aliases);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(c);
  return {};
}

json::Status read_lens(const json::Value& v, json::Source source, lensdb::Lens& out) {
  lensdb::Lens l;
  json::RecordReader r(v, source, "struct Lens", 10);
  r.defaulted("maker", l.maker);
  r.defaulted("model", l.model);
  r.defaulted("mount", l.mount);
  r.defaulted("cropFactor", l.crop_factor);
  r.defaulted("aspectRatio", l.aspect_ratio);
  r.defaulted("exifMaker", l.exif_maker);
  r.defaulted("aliases", l.aliases);
  r.defaulted("distortion", l.distortion);
  r.defaulted("tca", l.tca);
  r.defaulted("vignetting", l.vignetting);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(l);
  return {};
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source, lensdb::DistortionModel& out) {
  return detail::read_enum(v, kModelNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, lensdb::Calibration& out) {
  // The array form holds all seven fields, null standing for an absent correction.
  constexpr std::size_t kFields = 7;
  if (v.is_array() && v.as_array().size() < kFields)
    return std::unexpected(
        json::invalid_length(v.as_array().size(), "struct Calibration with 7 elements"));
  lensdb::Calibration c;
  json::RecordReader r(v, source, "struct Calibration", kFields);
  r.required("lens", c.lens);
  r.defaulted("distortion", c.distortion, read_distortion);
  r.optional("tca", c.tca);
  r.optional("vignetting", c.vignetting);
  r.required("calibrationCropFactor", c.calibration_crop_factor);
  r.required("calibrationAspectRatio", c.calibration_aspect_ratio);
  r.required("imageCropFactor", c.image_crop_factor);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(c);
  return {};
}

json::Value to_json(lensdb::DistortionModel model) { return json::Value(kModelNames.name(model)); }

json::Value to_json(const lensdb::Calibration& c) {
  json::Value distortion;
  if (c.distortion)
    distortion = json::Array{to_json(c.distortion->first), numbers(c.distortion->second)};
  json::Value tca;
  if (c.tca) tca = json::Array{numbers((*c.tca)[0]), numbers((*c.tca)[1])};
  return json::Object{{"lens", json::Value(c.lens)},
                      {"distortion", std::move(distortion)},
                      {"tca", std::move(tca)},
                      {"vignetting", c.vignetting ? numbers(*c.vignetting) : json::Value()},
                      {"calibrationCropFactor", number(c.calibration_crop_factor)},
                      {"calibrationAspectRatio", number(c.calibration_aspect_ratio)},
                      {"imageCropFactor", number(c.image_crop_factor)}};
}

json::Result<lensdb::LensDatabase> read_lens_database(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  CORVANTHEL_JSON_TRY(DuplicateScan(text).run());
  lensdb::LensDatabase db;
  json::RecordReader r(*tree, json::Source::Tree, "struct LensDatabase", 3);
  r.defaulted("generatedFrom", db.generated_from);
  r.defaulted("cameras", db.cameras, [](const json::Value& v, json::Source s, auto& list) {
    return detail::read_list(v, s, list, read_camera);
  });
  r.defaulted("lenses", db.lenses, [](const json::Value& v, json::Source s, auto& list) {
    return detail::read_list(v, s, list, read_lens);
  });
  CORVANTHEL_JSON_TRY(r.finish());
  return db;
}

}  // namespace corvanthel_engine::records
