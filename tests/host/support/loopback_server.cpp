#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvandel::testing_support {

namespace {

// Any failure while setting up throws runtime_error with a short label.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// The memory BIO's data has no NUL terminator, so its size gives the length.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

// Both issuer and subject are `cert`, as the certificate signs itself. X509_add_ext keeps its own
// copy, so the local extension is freed.
void add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    require(ext != nullptr, "certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A negative backlog skips listen, leaving a socket that is bound but not listening; closed_port
// uses this. SO_REUSEADDR lets a port still in TIME_WAIT be bound again.
int bind_loopback(uint16_t port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(fd >= 0, "socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    require(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    if (backlog >= 0) require(::listen(fd, backlog) == 0, "listen");
    return fd;
}

// With port 0 bound, this reads back the port the kernel chose.
uint16_t port_of(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

}  // namespace

// Version value 2 means X.509 v3, which extensions require. The random serial is masked to 31 bits
// so it stays positive in a long. Validity runs from an hour before now to two days after. CA:TRUE
// lets a client take the certificate as its own root.
TlsIdentity make_self_signed(const std::string& dns_name, bool with_loopback_ip) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    std::random_device random;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(random() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    const std::string common_name = "loopback test " + dns_name;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_subject_key_identifier, "hash");
    add_extension(cert, NID_subject_alt_name, "DNS:" + dns_name + (with_loopback_ip ? ",IP:127.0.0.1" : ""));
    require(X509_sign(cert, key, EVP_sha256()) > 0, "sign");

    TlsIdentity identity;
    BIO* cert_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, cert);
    identity.cert_pem = bio_text(cert_bio);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    identity.key_pem = bio_text(key_bio);
    BIO_free(key_bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

// Returns the text between the first and second spaces of the head. "GET /a?b HTTP/1.1" gives
// "/a?b"; with no space it gives "", and with no second space it gives the rest.
std::string Connection::path() const {
    const size_t first = head_.find(' ');
    if (first == std::string::npos) return {};
    const size_t second = head_.find(' ', first + 1);
    return head_.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// SSL_write or send may take only part of the bytes, so the loop goes on until all are written.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A zero or failed write returns false,
// possibly after part has been sent.
bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        int written;
        if (ssl_) {
            written = SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size()));
        } else {
            written = static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        }
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// stop() notifies after setting `stopping_`, so a handler waiting here wakes at once. The result
// is false when the full time has passed.
bool Connection::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(server_->mutex_);
    return server_->stop_signal_.wait_for(lock, duration, [this] { return server_->stopping_.load(); });
}

// SIGPIPE is ignored for the whole process. SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey
// take their own references, so the parsed certificate and key are freed below. Port 0 lets the
// kernel choose, with a backlog of 64.
LoopbackServer::LoopbackServer(Handler handler, const TlsIdentity* tls) : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the process
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        require(ctx != nullptr, "SSL_CTX_new");
        BIO* cert_bio = BIO_new_mem_buf(tls->cert_pem.data(), static_cast<int>(tls->cert_pem.size()));
        X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        BIO_free(cert_bio);
        BIO* key_bio = BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(key_bio);
        require(cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1,
                "server certificate");
        X509_free(cert);
        EVP_PKEY_free(key);
        ssl_ctx_ = ctx;
    }
    listen_fd_ = bind_loopback(0, 64);
    port_ = port_of(listen_fd_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    // Stops and joins every worker before freeing the context they may still be using.
    stop();
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string LoopbackServer::url(std::string_view path) const {
    return std::string(ssl_ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::stop() {
    // exchange makes a second call, such as the destructor after an explicit stop, return at once.
    // Shutting down the open sockets makes a worker blocked in recv or SSL_read return. The
    // acceptor is joined before the swap, so no worker can be added after it. Workers are joined
    // outside the lock, because serve takes `mutex_` as it ends.
    if (stopping_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    stop_signal_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    ::close(listen_fd_);
}

// The 50 ms poll timeout lets the loop notice `stopping_`. `connections_` counts every accepted
// socket, even one closed at once because stop began.
void LoopbackServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        // Checked under the lock because stop shuts down only the sockets in `open_fds_`, under
        // that same lock. A socket added after that would never be shut down.
        if (stopping_) {
            ::close(fd);
            break;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

int LoopbackServer::receive(Connection& c, char* buffer, int size) {
    // Both paths return the bytes read, 0 when the peer closes, or a negative value on error.
    if (c.ssl_) return SSL_read(static_cast<SSL*>(c.ssl_), buffer, size);
    return static_cast<int>(::recv(c.fd_, buffer, static_cast<size_t>(size), 0));
}

// Begins with bytes left over from the previous request and reads 4 KB chunks until a blank line.
// "GET / HTTP/1.1\r\nHost: x\r\n\r\nabc" gives the head "GET / HTTP/1.1\r\nHost: x\r\n" and leaves
// "abc" pending.
bool LoopbackServer::read_head(Connection& c) {
    std::string data = std::move(c.pending_);
    // A moved-from string is in an unspecified state, so clear() makes it empty for sure.
    c.pending_.clear();
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        char buffer[4096];
        const int got = receive(c, buffer, sizeof buffer);
        if (got <= 0) return false;
        data.append(buffer, static_cast<size_t>(got));
    }
    c.head_ = data.substr(0, end + 2);
    c.pending_ = data.substr(end + 4);
    return true;
}

void LoopbackServer::serve(int fd) {
    Connection c;
    c.server_ = this;
    c.fd_ = fd;
    SSL* ssl = nullptr;
    bool ready = true;
    if (ssl_ctx_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(ssl, fd);
        c.ssl_ = ssl;
        ready = SSL_accept(ssl) == 1;
    }
    while (ready && !stopping_ && read_head(c)) {
        // Reset before each request, so the handler must ask for keep-alive every time.
        c.keep_alive_ = false;
        handler_(c);
        if (!c.keep_alive_ || c.cut_) break;
    }
    if (ssl) {
        // close_notify is sent only after a good handshake and when the handler did not cut.
        // ERR_clear_error empties this thread's OpenSSL error queue.
        if (ready && !c.cut_) SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
    std::lock_guard lock(mutex_);
    // The socket leaves `open_fds_` under the lock before close, so stop can never shut down a
    // reused descriptor number.
    std::erase(open_fds_, fd);
    ::close(fd);
}

// http_response(200, "OK", "hi") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nhi". Each extra header must end in CRLF. The body is appended as given, even for a
// status with no Content-Length.
std::string http_response(int status, std::string_view reason, std::string_view body, std::string_view extra_headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    const bool bodyless = (status >= 100 && status < 200) || status == 204 || status == 304;
    if (!bodyless) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (extra_headers.find("Connection:") == std::string_view::npos) out += "Connection: close\r\n";
    out += extra_headers;
    out += "\r\n";
    out += body;
    return out;
}

uint16_t closed_port() {
    // Bound but never listening, then closed, so a connection to the port is refused.
    const int fd = bind_loopback(0, -1);
    const uint16_t port = port_of(fd);
    ::close(fd);
    return port;
}

}  // namespace orvandel::testing_support
