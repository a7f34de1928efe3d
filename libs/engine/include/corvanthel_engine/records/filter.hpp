// Record JSON of the classic filters' parameters, as filter commands report them: one object
// tagged by "filter" ("gaussianBlur", "dustAndScratches", ...) with every field of the variant
// under its lower camel case key, enumerations by their lower camel case names, lists of lights,
// blur pins, blur paths and Filter Gallery effects as arrays of objects. Written only. Pure
// functions, safe from any thread.
#pragma once

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

// Every key written; a float that is not finite as null.
json::Value to_json(const corvanthel_algo::FilterParams& params);
json::Value to_json(const corvanthel_algo::params_ext::Light& light);
json::Value to_json(const corvanthel_algo::params_ext::IrisPin& pin);
json::Value to_json(const corvanthel_algo::params_ext::SpinPin& pin);
json::Value to_json(const corvanthel_algo::params_ext::FieldPin& pin);
json::Value to_json(const corvanthel_algo::params_ext::BlurPath& path);
// {"filter", "values", "foreground", "background", "color", "seed"}; "seed" null when none.
json::Value to_json(const corvanthel_algo::artistic::GalleryEffect& effect);

}  // namespace corvanthel_engine::records
