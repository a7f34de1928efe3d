// Helpers of the record codec tests: JSON from text, the error text of a failed read, and the
// round trip of a record through its writer, the JSON text and its reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/records/records.hpp"

namespace records_test {

namespace json = corvanthel_base::json;
namespace records = corvanthel_engine::records;

inline json::Value J(std::string_view text) {
  auto v = json::parse(text);
  if (!v) ADD_FAILURE() << "bad test JSON: " << text << ": " << json::to_string(v.error());
  return v ? *v : json::Value();
}

// The reader's error for `text`, or "<read>" when it reads.
template <typename T>
std::string error_of(std::string_view text) {
  auto r = records::read<T>(J(text));
  return r ? std::string("<read>") : r.error().message;
}

// Writes `value`, prints the JSON, parses it and reads it back.
template <typename T>
T round_trip(const T& value) {
  const std::string text = json::write_compact(records::to_json(value));
  auto back = records::read<T>(J(text));
  if (!back) {
    ADD_FAILURE() << "written form does not read back: " << text << ": " << back.error().message;
    return value;
  }
  return *back;
}

}  // namespace records_test
