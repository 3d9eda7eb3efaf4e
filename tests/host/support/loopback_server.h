#pragma once
// A small HTTP(S) server on 127.0.0.1 for tests and benchmarks. Each connection runs the
// handler on a thread of its own; the handler writes raw bytes, so it can send any response,
// a broken one included.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvandel::testing_support {

// A self-signed certificate and its private key, both PEM.
struct TlsIdentity {
    std::string cert_pem;
    std::string key_pem;
};

// Made at run time for `dns_name` and, when `with_loopback_ip`, for IP 127.0.0.1 too.
TlsIdentity make_self_signed(const std::string& dns_name, bool with_loopback_ip);

class LoopbackServer;

// One accepted connection, seen by the handler once per request.
class Connection {
public:
    const std::string& request_head() const { return head_; }  // request line and headers
    std::string path() const;                                  // the request target
    bool send(std::string_view bytes);
    // Waits, returning early (true) when the server is stopping.
    bool pause(std::chrono::milliseconds duration);
    // Read another request on this connection after the handler returns.
    void keep_alive() { keep_alive_ = true; }
    // Close without a TLS close_notify.
    void cut() { cut_ = true; }

private:
    friend class LoopbackServer;
    LoopbackServer* server_ = nullptr;
    int fd_ = -1;
    void* ssl_ = nullptr;  // SSL*, when the server speaks TLS
    std::string head_;
    std::string pending_;  // bytes read past the head
    bool keep_alive_ = false;
    bool cut_ = false;
};

using Handler = std::function<void(Connection&)>;

class LoopbackServer {
public:
    // Plain HTTP, or HTTPS with `tls`.
    explicit LoopbackServer(Handler handler, const TlsIdentity* tls = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}{path}" (https with TLS).
    std::string url(std::string_view path) const;
    int connections() const { return connections_.load(); }
    void stop();

private:
    friend class Connection;
    void accept_loop();
    void serve(int fd);
    bool read_head(Connection& c);
    int receive(Connection& c, char* buffer, int size);

    Handler handler_;
    void* ssl_ctx_ = nullptr;  // SSL_CTX*
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable stop_signal_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// "HTTP/1.1 {status} {reason}" with Content-Length (none for 1xx, 204, 304), Connection: close
// unless `extra_headers` says otherwise, then `body`.
std::string http_response(int status, std::string_view reason, std::string_view body,
                          std::string_view extra_headers = "");

// A port on 127.0.0.1 that was just free and has nothing listening on it.
uint16_t closed_port();

}  // namespace orvandel::testing_support
