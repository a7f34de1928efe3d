// The plug-in library's error: what went wrong loading, checking or running a plug-in, with the
// display texts users and automation clients see.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace corvanthel_plugins {

struct Error {
  // The bytes are not an acceptable module: "not a valid plug-in module: " and the text.
  struct Module {
    std::string text;
    friend bool operator==(const Module&, const Module&) = default;
  };
  // The module breaks the plug-in interface: "plug-in ABI: " and the text.
  struct Abi {
    std::string text;
    friend bool operator==(const Abi&, const Abi&) = default;
  };
  // The manifest is unreadable or invalid: "plug-in manifest: " and the text.
  struct Manifest {
    std::string text;
    friend bool operator==(const Manifest&, const Manifest&) = default;
  };
  // The module trapped: "plug-in trapped: " and the text.
  struct Trap {
    std::string text;
    friend bool operator==(const Trap&, const Trap&) = default;
  };
  // A budget ran out, named by the text: "plug-in exceeded its " and the text.
  struct Exceeded {
    std::string text;
    friend bool operator==(const Exceeded&, const Exceeded&) = default;
  };
  // The command's parameters do not fit the manifest: "plug-in parameters: " and the text.
  struct Params {
    std::string text;
    friend bool operator==(const Params&, const Params&) = default;
  };
  // The module reported failure or the run was stopped: "plug-in failed: " and the text.
  struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // No installed plug-in has the id: "no plug-in "<id>" is installed".
  struct NotInstalled {
    std::string id;
    friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
  };
  // A file or folder cannot be read: the text alone.
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };

  std::variant<Module, Abi, Manifest, Trap, Exceeded, Params, Failed, NotInstalled, Io> value;

  template <typename V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  friend bool operator==(const Error&, const Error&) = default;
};

// The display form.
[[nodiscard]] std::string to_string(const Error& error);

// `text` in the quoted form of messages: double quotes around it, a backslash before '"' and
// '\', and \n \r \t \0 and \u{hex} for control and other non-printable characters.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace corvanthel_plugins

template <>
struct fmt::formatter<corvanthel_plugins::Error> : fmt::formatter<std::string_view> {
  auto format(const corvanthel_plugins::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_plugins::to_string(e), ctx);
  }
};
