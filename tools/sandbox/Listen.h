#pragma once
// Starts one of the sandbox's HTTP servers on loopback: binds `port` (0: any free port), runs the
// accept loop on `thread` and returns once it runs, so that stop() can end it (connections made
// meanwhile wait in the listening socket's backlog). On failure: false with the reason, nothing left
// running. Includes the HTTP library: only the servers' own files include this.
//
// Each server binds with SO_REUSEADDR and nothing else. The library's own default on Linux is
// SO_REUSEPORT alone: the connections a stopped sandbox closed first then sit in TIME_WAIT on the port
// without the flag a new bind needs, so a quick restart found its kept port busy and took another (a
// saved env.sh went stale); and a second server could have bound the same port beside it.
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

namespace sandbox {

inline bool listenOnLoopback(httplib::Server& server, int port, std::thread& thread, int* boundPort,
                             const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  server.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port > 0) {
    if (!server.bind_to_port("127.0.0.1", port)) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    if (boundPort) *boundPort = port;
  } else {
    int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return fail("cannot listen on 127.0.0.1");
    if (boundPort) *boundPort = bound;
  }
  thread = std::thread([&server] { server.listen_after_bind(); });
  // The library tells no one when its loop has started; it does within microseconds of the thread.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (server.is_running()) return true;
  server.stop();
  thread.join();
  return fail(name + " did not start");
}

}  // namespace sandbox
