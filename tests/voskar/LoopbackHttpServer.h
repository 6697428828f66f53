#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that runs
// inside the test process: a listening socket served by a thread, one thread
// per connection, one request per connection. Replies are set per path; every
// request is recorded.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace voskar_test {

struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    // Send "Content-Length: <body size>" (or `content_length_text` when set).
    bool content_length = true;
    std::string content_length_text;
    // Send the body with "Transfer-Encoding: chunked" (no Content-Length).
    bool chunked = false;
    // Close the connection after this many body bytes.
    std::size_t truncate_at = static_cast<std::size_t>(-1);
    // Send the body in pieces of this size with a pause after each (0: at once).
    std::size_t piece = 0;
    std::chrono::milliseconds pause{0};
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    // The reply to requests for `target` (path with query); unknown targets
    // get 404.
    void set(const std::string& target, Reply reply);
    std::vector<Request> requests() const;
    std::size_t count(const std::string& target) const;

private:
    void accept_loop();
    void serve(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    int wake_pipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace voskar_test
