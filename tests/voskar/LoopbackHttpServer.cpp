/*
 * Serves canned HTTP replies on a loopback port the system picks, inside the test process. The
 * constructor binds and listens, then starts an acceptor thread that polls the listening socket
 * and a wake pipe and starts one thread per accepted connection. Each connection thread reads one
 * request head, records it, answers from replies_ or with 404, and closes. mutex_ guards replies_,
 * requests_ and connections_; the destructor wakes the acceptor through the pipe, then joins it
 * and every connection thread.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace voskar_test {

namespace {

// Loops because send may write only part; MSG_NOSIGNAL turns a closed peer into an error instead
// of SIGPIPE. Returns false on an error or a zero-byte send.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname reads the chosen port back.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    if (::listen(listen_fd_, 16) != 0) throw std::runtime_error("listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The pipe must exist before the acceptor thread starts polling its read end.
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so no connection thread can be added while connections_ is being
// joined.
LoopbackHttpServer::~LoopbackHttpServer() {
    const char stop = 's';
    (void)!::write(wake_pipe_[1], &stop, 1);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::set(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[target] = std::move(reply);
}

std::vector<Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::count(const std::string& target) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.target == target; }));
}

void LoopbackHttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before the listening socket, so shutdown wins over pending connections.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHttpServer::serve(int fd) {
    // The 5-second receive timeout keeps a silent client from holding its thread, and the
    // destructor, forever.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the head; any request body is never read.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    Request req;
    const auto line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.find(' ', sp1 + 1);
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Parses header lines up to the empty line: names are lower-cased, leading spaces are trimmed
    // from values, and a repeated name keeps its last value.
    for (std::size_t pos = line_end + 2; pos < head.size();) {
        const auto end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        const std::string line = head.substr(pos, end - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            req.headers[lower(line.substr(0, colon))] = value;
        }
        pos = end + 2;
    }

    Reply reply;
    {
        // The request is recorded before the reply is looked up, so unknown targets are counted
        // too.
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
        const auto it = replies_.find(req.target);
        if (it != replies_.end()) {
            reply = it->second;
        } else {
            reply.status = 404;
            reply.reason = "Not Found";
            reply.body = "not found";
        }
    }

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    // chunked takes precedence, so Content-Length is never sent with it.
    if (reply.chunked) {
        out += "Transfer-Encoding: chunked\r\n";
    } else if (reply.content_length) {
        out += "Content-Length: " +
               (reply.content_length_text.empty() ? std::to_string(reply.body.size()) : reply.content_length_text) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // One request per connection, so every reply closes it.
    out += "Connection: close\r\n\r\n";
    bool ok = send_all(fd, out);

    // truncate_at defaults to the largest size_t, which sends the whole body.
    const std::size_t limit = std::min(reply.truncate_at, reply.body.size());
    // With piece 0 the body goes in one piece; the max with 1 keeps the step nonzero.
    const std::size_t piece = reply.piece ? reply.piece : std::max<std::size_t>(limit, 1);
    for (std::size_t pos = 0; ok && pos < limit; pos += piece) {
        const std::size_t n = std::min(piece, limit - pos);
        if (reply.chunked) {
            char size_line[32];
            // Chunk sizes are written in hexadecimal, as chunked encoding requires.
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            ok = send_all(fd, size_line) && send_all(fd, reply.body.data() + pos, n) && send_all(fd, "\r\n");
        } else {
            ok = send_all(fd, reply.body.data() + pos, n);
        }
        if (reply.pause.count() > 0) std::this_thread::sleep_for(reply.pause);
    }
    // The terminating chunk is sent only when the whole body went out, so a truncated chunked
    // reply ends without it.
    if (ok && reply.chunked && limit == reply.body.size()) send_all(fd, "0\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes away.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace voskar_test
