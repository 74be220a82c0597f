// HTTP servers on this machine's loopback address for tests that speak to a
// real socket: a cpp-httplib server for ordinary exchanges, and a raw one that
// records each request byte for byte (header order included) and answers with
// whatever the test's handler returns. Both pick a free port and stop in their
// destructors.
//
//   LoopbackServer server;  // bound, not yet serving
//   server.http.Post("/v1", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("{}", "application/json");
//   });
//   server.start();  // routes are set before, never while it serves
//   send({.method = Method::Post, .url = server.url("/v1")});
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quorvel::testing {

inline std::string loopback_url(int port, const std::string& path, const std::string& host = "127.0.0.1") {
  return "http://" + host + ":" + std::to_string(port) + path;
}

class LoopbackServer {
 public:
  LoopbackServer() {
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port");
  }
  // Connections made before this wait in the socket's queue.
  void start() {
    thread_ = std::thread([this] { http.listen_after_bind(); });
  }
  ~LoopbackServer() {
    if (!thread_.joinable()) return;
    // stop() only reaches a server that is already in its accept loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    http.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // `host` may be "localhost" to reach the same server under another name.
  std::string url(const std::string& path = "", const std::string& host = "127.0.0.1") const {
    return loopback_url(port_, path, host);
  }

  httplib::Server http;

 private:
  int port_ = 0;
  std::thread thread_;
};

// A listening socket on 127.0.0.1. With no thread behind it, a client's
// connection completes in the kernel and then hears nothing at all.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no loopback socket");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Answers each request with handler(raw request), one connection per request,
// and keeps every raw request.
class RawHttpServer {
 public:
  using Handler = std::function<std::string(const std::string& raw_request)>;

  explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~RawHttpServer() {
    stop_ = true;
    thread_.join();
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(const std::string& path = "", const std::string& host = "127.0.0.1") const {
    return loopback_url(listener_.port(), path, host);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // "HTTP/1.1 {status}" with the body and its length.
  static std::string reply(int status, const std::string& body, const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{.fd = listener_.fd(), .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_.fd(), nullptr, nullptr);
      if (connection < 0) continue;
      const std::string request = read_request(connection);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string response = handler_(request);
      std::size_t sent = 0;
      while (sent < response.size()) {
        const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(connection, SHUT_WR);
      ::close(connection);
    }
  }

  static std::string read_request(int connection) {
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted) {
      pollfd ready{.fd = connection, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = data.find("\r\n\r\n");
      if (wanted == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t at = data.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
        wanted = end + 4 + length;
      }
    }
    return data;
  }

  Handler handler_;
  SilentListener listener_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace quorvel::testing
