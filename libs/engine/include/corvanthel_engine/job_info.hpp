// What the session tells about background jobs: their ids, their listings and the notices of
// jobs that ended. The machinery that runs them is internal to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"

namespace corvanthel_engine {

namespace json = corvanthel_base::json;

// The id of a background job: from 1, never reused while a session lives.
using JobId = std::uint64_t;

// The snapshot of one job for listings and `wait_job`.
struct JobInfo {
  std::optional<corvanthel_doc::DocId> document;
  std::string command;
  std::string label;
  std::string message;
  std::optional<std::string> error;
  std::optional<json::Value> result;
  std::string state;  // "running", "done", "failed" or "cancelled"
  JobId id = 0;
  double elapsed_ms = 0.0;
  float progress = 0.0f;

  // {"command", "document", "elapsedMs", "id", "label", "message", "progress", "state"} plus
  // "result" and "error" when present.
  [[nodiscard]] json::Value to_json() const;
  friend bool operator==(const JobInfo&, const JobInfo&) = default;
};

// How a job ended.
struct JobOutcome {
  struct Done {
    json::Value value;
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  std::variant<Done, Failed, Cancelled> kind;
  friend bool operator==(const JobOutcome&, const JobOutcome&) = default;
};

// The notice of one ended job.
struct JobEvent {
  std::optional<corvanthel_doc::DocId> document;
  std::string command;
  std::string label;
  JobOutcome outcome;
  JobId id = 0;
  friend bool operator==(const JobEvent&, const JobEvent&) = default;
};

}  // namespace corvanthel_engine
