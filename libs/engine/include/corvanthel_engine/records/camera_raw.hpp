// Record JSON of the camera raw development settings, which live beside the record itself so that
// the import and export library reads and writes the same form.
#pragma once

#include "corvanthel_algo/camera_raw_json.hpp"

namespace corvanthel_engine::records {

using corvanthel_algo::camera_raw::from_json;
using corvanthel_algo::camera_raw::to_json;

}  // namespace corvanthel_engine::records
