#include "FileIO_contained.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "FileIO_common.h"
#include "FileIO_values.h"
#include "quilmo/Errors.h"

namespace quilmo::utils::FileIO::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Time allowed for one parse: far more than reading the file takes, so that
// only a hang runs into it, yet short enough that a damaged small file (on
// which the HDF5 library can spin in a loop) is refused within seconds.
constexpr int kBaseSeconds = 10;
constexpr std::uint64_t kBytesPerSecond = std::uint64_t{16} << 20;
// Decoded data: a quiet machine decodes a compressed volume at about 60 MB/s
// here; the time allowed leaves room for a machine several times as busy.
constexpr std::uint64_t kDecodedBytesPerSecond = std::uint64_t{8} << 20;
constexpr std::uint64_t kMostSeconds = 1 << 20;

// The deepest answer: a file's values as its reader makes them, nested as deep
// as a file may nest them (kMaxNesting levels below a top-level variable),
// where one level (a struct array: a list of maps) takes two, inside the map
// of the file's variables.
constexpr int kMaxAnswerNesting = 2 * (kMaxNesting + 1) + 1;

// Before its answer the child may send any number of `MoreTime` records (the
// status and the bytes of data it decodes, 8 bytes little-endian).
enum Status : char { Ok = 0, Failed = 1, NotFound = 2, MoreTime = 3 };

int seconds_for(std::uint64_t file_size) {
    return kBaseSeconds + static_cast<int>(std::min<std::uint64_t>(file_size / kBytesPerSecond, kMostSeconds));
}

// The time a parse that decodes `data_bytes` is allowed: never more than the
// most the file can decode to would be given.
int seconds_for(std::uint64_t file_size, std::uint64_t data_bytes) {
    const std::uint64_t bytes = std::min(data_bytes, max_decoded_size(file_size));
    return seconds_for(file_size) + static_cast<int>(std::min<std::uint64_t>(bytes / kDecodedBytesPerSecond, kMostSeconds));
}

// What the child knows of its run (set in the child only).
struct ChildRun {
    int fd = -1;
    std::uint64_t file_size = 0;
    int seconds = 0;
};
ChildRun g_child;

struct TimedOut {};

std::uint64_t size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The processor time the child may take: its soft limit ends it with SIGXCPU;
// the hard limit is left as it is, so that the time allowed can grow.
void limit_cpu(int seconds) {
    rlimit cpu_limit{};
    getrlimit(RLIMIT_CPU, &cpu_limit);
    cpu_limit.rlim_cur = static_cast<rlim_t>(seconds);
    if (cpu_limit.rlim_max != RLIM_INFINITY && cpu_limit.rlim_cur > cpu_limit.rlim_max) cpu_limit.rlim_cur = cpu_limit.rlim_max;
    setrlimit(RLIMIT_CPU, &cpu_limit);
}

// The child's address space: what it has now plus room for the largest data
// the file could decode to, several times over (the library's copy, ours, the
// encoded answer). Sanitizer builds reserve vast address ranges of their own,
// so the limit is left to the time limit there.
void limit_child([[maybe_unused]] std::uint64_t file_size, int seconds) {
    limit_cpu(seconds);
#if !defined(__SANITIZE_ADDRESS__)
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const std::uint64_t now = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t room = max_decoded_size(file_size);
    const std::uint64_t budget = room > (std::uint64_t{1} << 60) / 4 ? std::uint64_t{1} << 60 : 4 * room;
    const rlim_t as = static_cast<rlim_t>(now + budget + (std::uint64_t{2} << 30));
    const rlimit as_limit{as, as};
    setrlimit(RLIMIT_AS, &as_limit);
#endif
}

[[noreturn]] void child_main(int fd, const std::string& path, std::uint64_t file_size, int seconds,
                             const std::function<Value()>& parse) {
    // The library may print its own diagnostics; the answer goes through the pipe.
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
    limit_child(file_size, seconds);
    g_child = {fd, file_size, seconds};
    std::string out;
    try {
        const Value v = parse();
        out.push_back(Ok);
        encode_value(out, v);
    } catch (const FileNotFoundError& e) {
        out = std::string(1, NotFound) + e.what();
    } catch (const std::bad_alloc&) {
        out = std::string(1, Failed) + "Cannot read '" + path + "': there is not enough memory to hold its contents";
    } catch (const std::exception& e) {
        out = std::string(1, Failed) + e.what();
    } catch (...) {
        out = std::string(1, Failed) + "an unknown failure";
    }
    write_all(fd, out);
    ::_exit(0);
}

// The read end of the pipe, with a deadline for the whole answer.
class PipeSource : public ByteSource {
public:
    PipeSource(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

    std::size_t read(char* out, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (ms <= 0) throw TimedOut{};
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1000)));
            if (ready < 0 && errno != EINTR) return got;
            if (ready <= 0) continue;
            const ssize_t r = ::read(fd_, out + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return got;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }
    // The child is our own code and has checked the sizes against the file; the
    // item and nesting limits still hold.
    std::uint64_t most_left() const override { return std::numeric_limits<std::uint64_t>::max(); }
    bool at_end() override {
        char c;
        return read(&c, 1) == 0;
    }
    void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

private:
    int fd_;
    Clock::time_point deadline_;
};

// Owns the child and the read end: whatever happens, the child is ended and
// reaped and the descriptor closed.
class Child {
public:
    Child(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~Child() {
        if (fd_ >= 0) ::close(fd_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    int fd() const { return fd_; }
    void kill() { ::kill(pid_, SIGKILL); }
    int wait() {
        if (reaped_) return status_;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status_;
    }

private:
    pid_t pid_;
    int fd_;
    int status_ = 0;
    bool reaped_ = false;
};

[[noreturn]] void fail_child(const std::string& path, const std::string& what, int status, int seconds) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU || sig == SIGKILL)
            fail_read(path, what + " took longer than " + std::to_string(seconds) + " s; the file may be damaged");
        fail_read(path, what + " crashed (" + std::string(strsignal(sig)) + "); the file is damaged");
    }
    fail_read(path, what + " stopped without an answer (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
}

}  // namespace

void allow_time_for(std::uint64_t data_bytes) {
    if (g_child.fd < 0) return;
    const int seconds = seconds_for(g_child.file_size, data_bytes);
    if (seconds <= g_child.seconds) return;
    g_child.seconds = seconds;
    limit_cpu(seconds);
    std::string record(1, MoreTime);
    for (int i = 0; i < 8; ++i) record.push_back(static_cast<char>((data_bytes >> (8 * i)) & 0xff));
    write_all(g_child.fd, record);
}

Value run_contained(const std::string& path, const std::string& what, const std::function<Value()>& parse) {
    const std::uint64_t file_size = size_of(path);
    int seconds = seconds_for(file_size);
    const Clock::time_point started = Clock::now();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail_read(path, "cannot start " + what + " (" + std::strerror(errno) + ")");
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        fail_read(path, "cannot start " + what + " (" + std::strerror(err) + ")");
    }
    if (pid == 0) {
        ::close(fds[0]);
        child_main(fds[1], path, file_size, seconds, parse);
    }
    ::close(fds[1]);
    Child child(pid, fds[0]);
    PipeSource source(child.fd(), started + std::chrono::seconds(seconds));
    try {
        char status = 0;
        bool answered = source.read(&status, 1) == 1;
        while (answered && status == MoreTime) {
            unsigned char asked[8] = {};
            if (source.read(reinterpret_cast<char*>(asked), sizeof asked) != sizeof asked) {
                answered = false;
                break;
            }
            std::uint64_t data_bytes = 0;
            for (int i = 7; i >= 0; --i) data_bytes = (data_bytes << 8) | asked[i];
            // The child says what it decodes; what the file can decode to
            // bounds it, whatever it says.
            seconds = std::max(seconds, seconds_for(file_size, data_bytes));
            source.set_deadline(started + std::chrono::seconds(seconds));
            answered = source.read(&status, 1) == 1;
        }
        if (answered) {
            if (status == Ok) {
                try {
                    ValueDecoder in(source, path, std::numeric_limits<std::uint64_t>::max(), false, kMaxAnswerNesting);
                    Value v = in.value();
                    if (child.wait() == 0) return v;
                } catch (const std::runtime_error&) {
                    // An answer cut short: the child died while sending it.
                    const int st = child.wait();
                    if (st != 0) fail_child(path, what, st, seconds);
                    throw;
                }
            } else {
                std::string message;
                char buffer[4096];
                for (std::size_t n; (n = source.read(buffer, sizeof buffer)) > 0;) message.append(buffer, n);
                child.wait();
                if (status == NotFound) throw FileNotFoundError(message);
                throw std::runtime_error(message);
            }
        }
    } catch (const TimedOut&) {
        child.kill();
        child.wait();
        fail_read(path, what + " took longer than " + std::to_string(seconds) + " s; the file may be damaged");
    }
    fail_child(path, what, child.wait(), seconds);
}

}  // namespace quilmo::utils::FileIO::detail
