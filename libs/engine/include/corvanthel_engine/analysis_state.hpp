// The session's analysis state: the Measurement Log that every Record Measurements call appends
// to, the data points each measurement source keeps, and the counters that number rows and
// measurements. It belongs to the session, not to a document: rows of every document go into
// the one log, which survives closing them, is never saved and has no undo history.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::analysis_cmds {

// One row of the log: its id (1, 2, 3 … in recording order, never reused) and its values by
// data-point key; a key that was not chosen when the row was recorded is absent.
struct LogRow {
  std::uint64_t id = 0;
  std::map<std::string, corvanthel_base::json::Value> values;
};

// The keys a recorded row keeps, per measurement source, each list in column order.
struct DataPoints {
  std::vector<std::string> selection;
  std::vector<std::string> ruler;
  std::vector<std::string> count;
  // Every key each source offers.
  [[nodiscard]] static DataPoints defaults();
  friend bool operator==(const DataPoints&, const DataPoints&) = default;
};

struct AnalysisState {
  std::vector<LogRow> log;  // oldest first
  DataPoints data_points = DataPoints::defaults();
  std::uint64_t last_row_id = 0;        // only ever increases
  std::uint64_t measurement_count = 0;  // the n of "Measurement n"; only ever increases
  // The clock that dates rows and notes; empty: the system's. Tests fix the time with it.
  std::function<std::chrono::system_clock::time_point()> clock;
};

}  // namespace corvanthel_engine::analysis_cmds
