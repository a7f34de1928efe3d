// EngineError: the one error of the engine, returned by command run functions, the dispatch and
// the session's own operations, with the fixed texts that automation clients compare against.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_doc/ids.hpp"

namespace corvanthel_engine {

using corvanthel_doc::LayerId;

struct EngineError {
  // "unknown command `{id}`"
  struct UnknownCommand {
    std::string id;
    friend bool operator==(const UnknownCommand&, const UnknownCommand&) = default;
  };
  // "command `{id}` is not available right now: {reason}"
  struct Unavailable {
    std::string id;
    std::string reason;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  // "invalid parameters for `{id}`: {message}"
  struct InvalidParams {
    std::string id;
    std::string message;
    friend bool operator==(const InvalidParams&, const InvalidParams&) = default;
  };
  // "no active document"
  struct NoDocument {
    friend bool operator==(const NoDocument&, const NoDocument&) = default;
  };
  // "no such layer LayerId({value})"
  struct NoSuchLayer {
    LayerId layer;
    friend bool operator==(const NoSuchLayer&, const NoSuchLayer&) = default;
  };
  // the message, unchanged
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // "cancelled"
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  // "no document open": what a step needing the active layer or document gives as its reason
  // (where "no active document" is the error of a command run without one).
  struct NoDocumentOpen {
    friend bool operator==(const NoDocumentOpen&, const NoDocumentOpen&) = default;
  };

  std::variant<UnknownCommand, Unavailable, InvalidParams, NoDocument, NoSuchLayer, Failed,
               Cancelled, NoDocumentOpen>
      value;

  static EngineError unknown_command(std::string id) { return {UnknownCommand{std::move(id)}}; }
  static EngineError unavailable(std::string id, std::string reason) {
    return {Unavailable{std::move(id), std::move(reason)}};
  }
  static EngineError invalid_params(std::string id, std::string message) {
    return {InvalidParams{std::move(id), std::move(message)}};
  }
  static EngineError no_document() { return {NoDocument{}}; }
  static EngineError no_such_layer(LayerId layer) { return {NoSuchLayer{layer}}; }
  static EngineError failed(std::string message) { return {Failed{std::move(message)}}; }
  static EngineError cancelled() { return {Cancelled{}}; }
  static EngineError no_document_open() { return {NoDocumentOpen{}}; }

  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

// The text shown to the user: no trailing full stop, no line break.
std::string to_string(const EngineError& error);

// A value or the engine's error.
template <typename T>
using Result = corvanthel_base::Expected<T, EngineError>;

}  // namespace corvanthel_engine

template <>
struct fmt::formatter<corvanthel_engine::EngineError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_engine::EngineError& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_engine::to_string(e), ctx);
  }
};
