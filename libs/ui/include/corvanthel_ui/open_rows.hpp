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

class OpenRows {
 public:
  // The state of row `id`, of the type its module keeps there; none while the row is closed.
  template <class T>
  [[nodiscard]] std::optional<T>& slot(std::string_view id) {
    auto at = rows_.find(id);
    if (at == rows_.end()) at = rows_.emplace(std::string(id), std::make_unique<Typed<T>>()).first;
    return typed<T>(*at->second).value;
  }
  template <class T>
  [[nodiscard]] const std::optional<T>& slot(std::string_view id) const {
    static const std::optional<T> kClosed;
    const auto at = rows_.find(id);
    return at == rows_.end() ? kClosed : typed<T>(*at->second).value;
  }

 private:
  struct Holder {
    virtual ~Holder() = default;
    [[nodiscard]] virtual const std::type_info& type() const = 0;
  };
  template <class T>
  struct Typed final : Holder {
    std::optional<T> value;
    [[nodiscard]] const std::type_info& type() const override { return typeid(T); }
  };
  template <class T>
  static Typed<T>& typed(Holder& h) {
    if (h.type() != typeid(T)) corvanthel_base::panic("an open row read as another type");
    return static_cast<Typed<T>&>(h);
  }
  template <class T>
  static const Typed<T>& typed(const Holder& h) {
    if (h.type() != typeid(T)) corvanthel_base::panic("an open row read as another type");
    return static_cast<const Typed<T>&>(h);
  }

  std::map<std::string, std::unique_ptr<Holder>, std::less<>> rows_;
};

}  // namespace corvanthel_ui
