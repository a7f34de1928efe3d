// Record JSON of lens calibrations and the lens-profile database.
//
// Calibration {"lens", "distortion", "tca", "vignetting", "calibrationCropFactor",
// "calibrationAspectRatio", "imageCropFactor"}: "lens" and the three numbers are required; the
// corrections are null or absent when none ("distortion" [model, [c1, c2, c3]] with the model
// "poly3", "poly5" or "ptLens"; "tca" [[3 numbers], [3 numbers]]; "vignetting" [k1, k2, k3]).
//
// The database file {"generatedFrom", "cameras", "lenses"} is read from its text: every key has
// a default, other keys are skipped, a key of a record given twice in one object is refused
// ("duplicate field `lenses`"), and only white space may follow the top-level value. Rows of
// measurements have fixed lengths (distortion 5, TCA 7, vignetting 6).
//
// Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::lensdb::Calibration& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::lensdb::DistortionModel& out);

// Every key written; absent corrections and numbers that are not finite as null.
json::Value to_json(const corvanthel_algo::lensdb::Calibration& calibration);
json::Value to_json(corvanthel_algo::lensdb::DistortionModel model);

// The whole database from the text of its file, or the first problem found: a syntax error
// (with its line and column), a duplicate field (with the position of the repeated key), or
// the record reader's message. Nothing partial is returned.
[[nodiscard]] json::Result<corvanthel_algo::lensdb::LensDatabase> read_lens_database(
    std::string_view text);

}  // namespace corvanthel_engine::records
