/*
 * Runs a small TCP or TLS server on a loopback port and leaves the replies to a script. start()
 * opens the listener and an acceptor thread; each accepted connection gets its own handler thread,
 * which does the TLS handshake, runs the script once and closes the socket. stop() shuts the
 * sockets down to wake blocked threads, then joins them. The stop flag and the counters are
 * atomic, and a mutex guards the list of open descriptors.
 */
#pragma once
// A loopback HTTP(S) peer that misbehaves on purpose: each connection is handed to a script that
// reads requests and writes whatever bytes it likes (cut replies, trickled replies, a connection
// dropped after a request). HTTPS uses the test CA's server certificate.
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net/LoopbackServer.h"

namespace nettest {

class RawPeer {
 public:
  class Connection {
   public:
    // The next request (head and Content-Length body); absent when the client closed.
    std::optional<std::string> readRequest() {
      while (true) {
        // Loops until the buffer holds a whole request, since one read may bring part of a request
        // or more than one.
        auto end = buffer_.find("\r\n\r\n");
        if (end != std::string::npos) {
          std::size_t length = 0;
          auto at = lower(buffer_.substr(0, end)).find("content-length:");
          // Lower-casing keeps the length, so positions found in the copy fit buffer_. The 15
          // skips the text "content-length:", and stoul passes over the space and stops at the
          // first non-digit. Without the header the length stays 0.
          if (at != std::string::npos) length = std::stoul(buffer_.substr(at + 15, end - at - 15));
          // The 4 is the blank line's CR LF CR LF. With the head ending at 40 and a length of 5,
          // the request is complete at 49 bytes.
          if (buffer_.size() >= end + 4 + length) {
            std::string request = buffer_.substr(0, end + 4 + length);
            // Bytes after this request stay in the buffer for the next readRequest() call.
            buffer_.erase(0, end + 4 + length);
            peer_->requests_++;
            return request;
          }
        }
        char chunk[4096];
        int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : static_cast<int>(::read(fd_, chunk, sizeof chunk));
        // A closed connection and a read error both end here, and so does the shutdown done by
        // stop().
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
    bool write(const std::string& bytes) {
      if (peer_->stopping_) return false;
      int n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                   : static_cast<int>(::write(fd_, bytes.data(), bytes.size()));
      // A partial write counts as failure, so true means that all the bytes were accepted for
      // sending.
      return n == static_cast<int>(bytes.size());
    }
    // stop() joins the handlers, so a script that loops or sleeps has to check this, or stop()
    // waits for it.
    bool stopping() const { return peer_->stopping_; }
    int index() const { return index_; }

   private:
    friend class RawPeer;
    static std::string lower(std::string s) {
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    }
    RawPeer* peer_ = nullptr;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    int index_ = 0;
    std::string buffer_;
  };
  using Script = std::function<void(Connection&)>;

  RawPeer(bool tls, Script script) : tls_(tls), script_(std::move(script)) {}
  ~RawPeer() { stop(); }

  bool start() {
    if (tls_) {
      const auto& certs = testsupport::net::testCertificates();
      ctx_ = SSL_CTX_new(TLS_server_method());
      if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certs.serverCert.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_, certs.serverKey.c_str(), SSL_FILETYPE_PEM) != 1) {
        // What was opened before a failure is kept in the members and released by stop().
        return false;
      }
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
      return false;
    }
    // The port in addr was 0, which lets the system choose a free one; getsockname() reads back
    // which one it was.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
  }

  void stop() {
    // The exchange lets the first call do the work, so the destructor can follow an explicit
    // stop().
    if (stopping_.exchange(true)) return;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined first because it alone adds to handlers_, which has no lock; after
    // this the vector no longer changes.
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      // Shutdown wakes a handler blocked in a read, while closing stays with the handler. The lock
      // is dropped before the joins because each handler takes it on its way out.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : handlers_) t.join();
    if (listener_ >= 0) ::close(listener_);
    if (ctx_) SSL_CTX_free(ctx_);
  }

  std::string url(const std::string& path = "/") const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }
  int connections() const { return connections_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Indexes start at 1, in the order of acceptance, so a script can treat the first connection
      // differently.
      int index = ++connections_;
      {
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
      }
      handlers_.emplace_back([this, fd, index] {
        Connection c;
        c.peer_ = this;
        c.fd_ = fd;
        c.index_ = index;
        bool ok = true;
        if (ctx_) {
          c.ssl_ = SSL_new(ctx_);
          SSL_set_fd(c.ssl_, fd);
          ok = SSL_accept(c.ssl_) == 1;
        }
        // A failed TLS handshake skips the script but still goes through the cleanup below.
        if (ok) script_(c);
        if (c.ssl_) {
          SSL_shutdown(c.ssl_);
          SSL_free(c.ssl_);
        }
        ERR_clear_error();
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        // Removal and close happen under one lock, so stop() cannot shut down a descriptor number
        // that the system has already given to something else.
        std::erase(open_, fd);
        ::close(fd);
      });
    }
  }

  bool tls_;
  Script script_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0}, connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> handlers_;
  std::mutex mutex_;
  std::vector<int> open_;
};

}  // namespace nettest
