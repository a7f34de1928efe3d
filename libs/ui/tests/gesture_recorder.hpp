// A recording hook on the command door and a way to drive the canvas tools through automation's
// "ui.pointer", for the tests of canvas gestures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app_fixture.hpp"

namespace gesture_fixture {

namespace json = corvanthel_base::json;

struct Call {
  std::string id;
  json::Value params;
  friend bool operator==(const Call&, const Call&) = default;
};

inline void PrintTo(const Call& c, std::ostream* os) {
  *os << c.id << " " << json::write_compact(c.params);
}

// Records every command that reaches the application's door.
struct Recorder {
  std::vector<Call> calls;
  explicit Recorder(corvanthel_ui::CorvanthelApp& app) {
    app.command_hook = [this](std::string_view id, const json::Value& params) {
      calls.push_back({std::string(id), params});
    };
  }
  // The calls with ids other than those of `ignored`, and forgets every call.
  std::vector<Call> take(std::initializer_list<std::string_view> ignored = {"layer.pickAt"}) {
    std::vector<Call> out;
    for (auto& c : calls) {
      bool skip = false;
      for (const auto i : ignored) skip = skip || c.id == i;
      if (!skip) out.push_back(std::move(c));
    }
    calls.clear();
    return out;
  }
};

// A harness with one 64 × 48 document open and a frame drawn.
struct Canvas : app_fixture::Harness {
  Recorder recorder{app};
  // Snapping is off (View > Snap and the smart guides), so that the gestures send the points they
  // are given; the snapping tests switch it on.
  Canvas() {
    add_document("doc");
    app.ui_state.snap = false;
    app.ui_state.view_options.show.smart_guides = false;
    frame();
    recorder.calls.clear();
  }
  // Sends "ui.pointer" with `params` (JSON text) and gives its reply's result.
  json::Value pointer(std::string_view params) {
    const json::Value reply = call("ui.pointer", app_fixture::parse(params));
    const json::Value* result = reply.find("result");
    return result != nullptr ? *result : reply;
  }
};

}  // namespace gesture_fixture
