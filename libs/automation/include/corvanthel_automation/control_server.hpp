// The control server: automation clients connect over TCP on the loopback address, authenticate
// with the control token and send one JSON request per line; each request travels to the UI
// thread as a `ControlRequest` and its one reply comes back on the request's own channel.
//
// Threads: `start` runs on the UI thread; it starts one accept thread and one thread per served
// connection (at most `max_connections`). None of them touches a document: the UI thread takes
// the requests from the returned receiver and answers them. Stopping the returned `Server` ends
// and joins them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/channel.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_automation::control_server {

// One automation request for the UI thread. Exactly one reply value is sent on `reply`; dropping
// the request without sending counts as no reply for the waiting connection, and a send after
// the connection gave up is refused harmlessly.
struct ControlRequest {
  std::string method;                   // a UI method name or an engine command id
  corvanthel_base::json::Value params;  // as sent; {} when the request had none
  corvanthel_base::Sender<corvanthel_base::json::Value> reply;
};

using RequestReceiver = corvanthel_base::Receiver<ControlRequest>;

// Asks the UI thread to run a frame soon; called from connection threads.
using RepaintFn = std::function<void()>;

// The latest reply the UI thread would give to a plain session inspection, published by the UI
// thread after each request it performs and after each frame in which the session changed, so
// that a connection answers that question while another client's long request holds the UI
// thread. The server never looks at a document for it: it hands back only what the UI side
// published. The UI side publishes before it sends the reply of the request that changed what
// the inspection reports, and a connection reads its next request only after its reply went
// out, so a client always sees the effects of its own earlier requests.
class InspectSnapshot {
 public:
  // Replaces the reply (the whole {"ok": ..., "result": ...} object); none withdraws it, and the
  // connections then hand the question to the UI thread again.
  void publish(std::shared_ptr<const corvanthel_base::json::Value> reply);
  [[nodiscard]] std::shared_ptr<const corvanthel_base::json::Value> latest() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const corvanthel_base::json::Value> latest_;
};

// Whether a request asks the plain session inspection that `InspectSnapshot` holds the answer
// to: "engine.execute" of "session.inspect" with no command parameters (or {}) and nothing
// else but the "wait" flag.
[[nodiscard]] bool asks_session_inspect(std::string_view method,
                                        const corvanthel_base::json::Value& params);

struct Limits {
  std::size_t max_connections = 16;
  // Receive and send time-out of a connection; a connection that sends no complete line within
  // it while the server waits for one is closed.
  std::chrono::milliseconds socket_timeout{30'000};
  // How long a connection waits for the UI thread's reply before answering "timeout" itself.
  std::chrono::milliseconds reply_wait{60'000};
};

struct Runtime;

// The running server's threads. Dropping it (or `stop`) closes the listener, shuts down every
// connection and joins the accept and connection threads; a connection waiting for the UI
// thread's reply gives up without answering. Empty when the server did not start.
class Server {
 public:
  Server();
  explicit Server(std::unique_ptr<Runtime> runtime);
  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();
  void stop();
  [[nodiscard]] bool running() const { return runtime_ != nullptr; }

 private:
  std::unique_ptr<Runtime> runtime_;
};

struct Started {
  RequestReceiver requests;
  // The port actually bound (the system's choice for port 0); none when binding failed, and
  // then nothing ever arrives on `requests`.
  std::optional<std::uint16_t> port;
  Server server;
  // Where the UI side publishes the session inspection the connections answer from.
  std::shared_ptr<InspectSnapshot> snapshot = std::make_shared<InspectSnapshot>();
};

// Binds 127.0.0.1:`port`, reports "corvanthel: control server listening on 127.0.0.1:{port}" (or
// the bind failure) on standard error and starts the accept thread, which runs until the
// returned server is stopped. `token` is the 64-digit lower-case control token.
[[nodiscard]] Started start(std::uint16_t port, std::string token, RepaintFn repaint,
                            Limits limits = {});

}  // namespace corvanthel_automation::control_server
