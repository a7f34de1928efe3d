// The open dialogs and workspaces of the interface as rows of one registry, by the menu id that
// opens each: the application holds the registry instead of a member per dialog, and each
// dialog's own module owns the type of its state and hands it out (none while it is closed).
// Interface thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_ui {

// Rows of state by id, each of the type its module keeps there: a row is made with its type's
// default on first use, read or written, and lives as long as the registry; reading a row as
// another type is an internal error.
class TypedRows {
 public:
  template <class T>
  [[nodiscard]] T& row(std::string_view id) {
    return made<T>(id);
  }
  // A row read is made as well, so that a cache kept in a row fills its own place.
  template <class T>
  [[nodiscard]] const T& row(std::string_view id) const {
    return made<T>(id);
  }

 private:
  struct Holder {
    virtual ~Holder() = default;
    [[nodiscard]] virtual const std::type_info& type() const = 0;
  };
  template <class T>
  struct Typed final : Holder {
    T value{};
    [[nodiscard]] const std::type_info& type() const override { return typeid(T); }
  };
  template <class T>
  T& made(std::string_view id) const {
    auto at = rows_.find(id);
    if (at == rows_.end()) at = rows_.emplace(std::string(id), std::make_unique<Typed<T>>()).first;
    if (at->second->type() != typeid(T)) corvanthel_base::panic("a row read as another type");
    return static_cast<Typed<T>&>(*at->second).value;
  }

  mutable std::map<std::string, std::unique_ptr<Holder>, std::less<>> rows_;
};

class OpenRows {
 public:
  // The state of row `id`, of the type its module keeps there; none while the row is closed.
  template <class T>
  [[nodiscard]] std::optional<T>& slot(std::string_view id) {
    return rows_.row<std::optional<T>>(id);
  }
  template <class T>
  [[nodiscard]] const std::optional<T>& slot(std::string_view id) const {
    return rows_.row<std::optional<T>>(id);
  }

 private:
  TypedRows rows_;
};

}  // namespace corvanthel_ui
