/*
 * Turns an EngineError into message text by visiting its variant with one lambda per error kind.
 */
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

namespace {
// Merges lambdas into one visitor; the using line brings every base's call operator into one
// overload set.
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
}  // namespace

// Every lambda must return std::string, hence the wrapped literals. With no catch-all lambda, a
// new error kind fails to compile until it has a text here.
std::string to_string(const EngineError& error) {
  return std::visit(
      overloaded{
          [](const EngineError::UnknownCommand& e) { return "unknown command `" + e.id + "`"; },
          [](const EngineError::Unavailable& e) {
            return "command `" + e.id + "` is not available right now: " + e.reason;
          },
          [](const EngineError::InvalidParams& e) {
            return "invalid parameters for `" + e.id + "`: " + e.message;
          },
          [](const EngineError::NoDocument&) { return std::string("no active document"); },
          [](const EngineError::NoSuchLayer& e) { return "no such layer " + corvanthel_doc::debug_string(e.layer); },
          [](const EngineError::Failed& e) { return e.message; },
          [](const EngineError::Cancelled&) { return std::string("cancelled"); },
          [](const EngineError::NoDocumentOpen&) { return std::string("no document open"); },
      },
      error.value);
}

}  // namespace corvanthel_engine
