// A stand-in for the desktop portal's file chooser on a session bus of the test's own: it
// answers every OpenFile and SaveFile request as its script says and records what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace stand_in_portal {

// A session bus of the test's own (a dbus-daemon), made the session bus of this process while
// it lives.
struct PrivateBus {
  // Stays empty when the daemon printed nothing, which is how a caller can tell that the bus did
  // not start.
  std::string address;
  long pid = 0;
  std::string old;
  bool had = false;
  PrivateBus() {
    // With `--fork` the daemon leaves the pipe's shell behind, so `pclose` returns while the bus
    // lives on and only the printed pid can end it. Both values go to descriptor 1, and the reads
    // below rely on the address coming first.
    FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (p == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, p) != nullptr)
      address = std::string(line, std::strcspn(line, "\n"));
    if (std::fgets(line, sizeof line, p) != nullptr) pid = std::strtol(line, nullptr, 10);
    ::pclose(p);
    // Copied before `setenv`, which may invalidate the pointer that `getenv` returned.
    if (const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      had = true;
      old = was;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~PrivateBus() {
    // A pid of 0 would make `kill` signal the test's whole process group.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (had)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", old.c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

// What the stand-in portal answers and what it was asked.
struct Script {
  // The code sent in the Response signal; in the portal's protocol 0 means the person chose
  // something.
  std::uint32_t response = 0;
  std::vector<std::string> uris;
  // Each request overwrites these, while `filters` grows over all requests.
  std::string method, title, current_name;
  std::vector<std::string> filters;
  bool multiple = false;
  // How many requests it was sent.
  int asked = 0;
};

// Reads the `a{sv}` options into `s`; the handle token goes out separately, since only the
// request's object path needs it.
inline int read_options(sd_bus_message* m, Script& s, std::string& token) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    const std::string k = key != nullptr ? key : "";
    if (k == "handle_token" || k == "current_name") {
      const char* v = nullptr;
      sd_bus_message_read(m, "v", "s", &v);
      (k == "handle_token" ? token : s.current_name) = v != nullptr ? v : "";
    } else if (k == "multiple") {
      // sd-bus stores a `b` as an int, so a C++ bool would be too small here.
      int b = 0;
      sd_bus_message_read(m, "v", "b", &b);
      s.multiple = b != 0;
    } else if (k == "filters") {
      // Each filter becomes one string of its name and patterns: "Images" with `*.png` and `*.jpg`
      // gives "Images *.png *.jpg". The kind is read only to move past it.
      sd_bus_message_enter_container(m, 'v', "a(sa(us))");
      sd_bus_message_enter_container(m, 'a', "(sa(us))");
      while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
        const char* name = nullptr;
        sd_bus_message_read(m, "s", &name);
        std::string shown = name != nullptr ? name : "";
        sd_bus_message_enter_container(m, 'a', "(us)");
        std::uint32_t kind = 0;
        const char* pattern = nullptr;
        while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0)
          shown += std::string(" ") + pattern;
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        s.filters.push_back(shown);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
    } else {
      // An unread value would keep the entry from being exited, and the loop from reaching the
      // next one.
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  return sd_bus_message_exit_container(m);
}

inline int on_request(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& s = *static_cast<Script*>(data);
  s.method = sd_bus_message_get_member(m);
  ++s.asked;
  const char* parent = nullptr;
  const char* title = nullptr;
  sd_bus_message_read(m, "ss", &parent, &title);
  s.title = title != nullptr ? title : "";
  std::string token;
  read_options(m, s, token);
  // A client can work out this path before it calls: sender ":1.42" with token "t" gives
  // ".../request/1_42/t". The `+ 1` drops the colon.
  std::string sender = sd_bus_message_get_sender(m) + 1;
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  sd_bus* bus = sd_bus_message_get_bus(m);
  // The reply goes out before the signal on the same connection, so the client has its handle when
  // the Response arrives.
  int r = sd_bus_reply_method_return(m, "o", handle.c_str());
  if (r < 0) return r;
  sd_bus_message* signal = nullptr;
  sd_bus_message_new_signal(bus, &signal, handle.c_str(), "org.freedesktop.portal.Request",
                            "Response");
  sd_bus_message_append(signal, "u", s.response);
  sd_bus_message_open_container(signal, 'a', "{sv}");
  sd_bus_message_open_container(signal, 'e', "sv");
  sd_bus_message_append(signal, "s", "uris");
  sd_bus_message_open_container(signal, 'v', "as");
  std::vector<char*> list;
  for (std::string& u : s.uris) list.push_back(u.data());
  // `sd_bus_message_append_strv` finds the end of the list by this null.
  list.push_back(nullptr);
  sd_bus_message_append_strv(signal, list.data());
  sd_bus_message_close_container(signal);
  sd_bus_message_close_container(signal);
  sd_bus_message_close_container(signal);
  r = sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  return r < 0 ? r : 1;
}

inline int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
  return sd_bus_message_append(reply, "u", std::uint32_t{4});
}

// No offsets are given, so the handlers receive the very pointer registered with the table, a
// `Script`.
inline const sd_bus_vtable kChooser[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", on_request, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", on_request, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The stand-in portal on the private bus, served on a thread of its own.
struct FakePortal {
  // Shared with the serving thread without a lock, so read it only through `finish`, after the
  // join.
  Script script;
  std::atomic<bool> stop{false};
  std::thread thread;
  // Blocks until the name is owned or the start failed. The thread finds its bus through the
  // environment, so a `PrivateBus` must exist first.
  explicit FakePortal(Script s) : script(std::move(s)) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread = std::thread([this, &ready] {
      sd_bus* bus = nullptr;
      // The object is added before the name is requested, so nobody can reach the name and find no
      // chooser behind it.
      bool ok =
          sd_bus_open_user(&bus) >= 0 &&
          sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.FileChooser", kChooser, &script) >= 0 &&
          sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) >= 0;
      // Set on failure too, or the constructor would wait forever.
      ready.set_value(ok);
      while (ok && !stop) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        // Sleeps only when nothing was left to process, at most 50 ms, which bounds how long an
        // idle portal takes to notice `stop`.
        if (r == 0) sd_bus_wait(bus, 50'000);
      }
      sd_bus_flush_close_unref(bus);
    });
    EXPECT_TRUE(started.get()) << "the stand-in portal did not start";
  }
  // Stops serving; what the portal was asked.
  Script finish() {
    // May be called again, as the destructor does after a test's own call: the second time there
    // is no thread to join.
    stop = true;
    if (thread.joinable()) thread.join();
    return script;
  }
  ~FakePortal() { (void)finish(); }
};

}  // namespace stand_in_portal
