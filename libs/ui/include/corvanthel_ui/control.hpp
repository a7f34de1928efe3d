// The control bridge: the interface-thread half of the automation protocol. The server's
// connection threads hand each request over as a `ControlRequest` on a channel without a buffer
// (`control_channel`); the frame loop takes every waiting request, `control::dispatch` performs
// it and says when its one reply goes out: at once, after a screenshot, after the frame that
// consumed its input, or when its background job ends.
//
// Replies are {"ok": true, "result": value} or {"ok": false, "error": text}. A send on a reply
// channel whose receiver is gone fails harmlessly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_base/channel.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/job_info.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

// One automation request as the control server hands it over: method, params (null or {} when
// the request had none) and the sending end of its own reply channel.
using ControlRequest = corvanthel_automation::control_server::ControlRequest;

// The request channel: the server keeps the sender (one copy per connection thread), the
// application object the receiver (`CorvanthelApp::control_rx`).
[[nodiscard]] inline std::pair<corvanthel_base::Sender<ControlRequest>,
                               corvanthel_base::Receiver<ControlRequest>>
control_channel() {
  return corvanthel_base::rendezvous<ControlRequest>();
}

namespace outcome {
struct ReplyNow {
  corvanthel_base::json::Value value;
  friend bool operator==(const ReplyNow&, const ReplyNow&) = default;
};
struct Screenshot {
  std::uint64_t id = 0;
  std::optional<std::string> path;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
struct AfterFrame {
  friend bool operator==(const AfterFrame&, const AfterFrame&) = default;
};
struct AwaitJob {
  corvanthel_engine::JobId job = 0;
  friend bool operator==(const AwaitJob&, const AwaitJob&) = default;
};
}  // namespace outcome
using ControlOutcome =
    std::variant<outcome::ReplyNow, outcome::Screenshot, outcome::AfterFrame, outcome::AwaitJob>;

namespace control {

namespace json = corvanthel_base::json;
// A command run for a client: its answer, or why it failed.
using OpResult = corvanthel_base::Expected<json::Value, UiError>;

// Performs one request. Never fails: every failure is a `ReplyNow` of the failure shape.
[[nodiscard]] ControlOutcome dispatch(CorvanthelApp& app, corvanthel_uikit::Context& ctx,
                                      ControlRequest& request);

[[nodiscard]] ControlOutcome ok(json::Value value);
[[nodiscard]] ControlOutcome err(std::string_view text);
// A JSON reading failure: its message, with " at line L column C" when it has a position.
[[nodiscard]] ControlOutcome err(const json::Error& error);
[[nodiscard]] ControlOutcome wrap(OpResult result);
// {"ok": true, "result": value} and {"ok": false, "error": text}.
[[nodiscard]] json::Value ok_value(json::Value value);
[[nodiscard]] json::Value err_value(std::string_view text);

// Runs `op` with script events off; with `wait` and a job started by it, the answer waits for
// that job, else it is the operation's own result.
[[nodiscard]] ControlOutcome run_waiting(CorvanthelApp& app, bool wait,
                                         const std::function<OpResult()>& op);

// Publishes the reply a plain "session.inspect" gets now to the control server's snapshot, when it
// differs from the one published last; withdraws it while a gate refuses the inspection. Called
// after every request performed and at the end of every frame, before the replies waiting for
// that frame go out.
void publish_session(CorvanthelApp& app);

// The interface snapshot of "ui.inspect".
[[nodiscard]] json::Value inspect(CorvanthelApp& app, corvanthel_uikit::Context& ctx);
// The reply to a screenshot: the PNG in Base64, or written to `path` by the write authority.
[[nodiscard]] json::Value save_screenshot(CorvanthelApp& app, std::uint32_t width,
                                          std::uint32_t height,
                                          const std::vector<std::uint8_t>& rgba,
                                          const std::optional<std::string>& path);
// A document point as a window point, through the active view and the last canvas rectangle.
[[nodiscard]] std::array<float, 2> screen_point(const CorvanthelApp& app, double x, double y);

// Standard Base64 (RFC 4648 alphabet) with "=" fill.
[[nodiscard]] std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace control

}  // namespace corvanthel_ui
