#pragma once
// Runs damaged and hostile files through the readers, each input in a child
// process with a time limit and a memory limit: an input passes when every
// reader either reads it or fails with the documented error ("Cannot read
// '<path>': <reason>"), with no crash, no hang and no blow-up, and, where the
// input names one, with the reason of the check it is made for.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fileio_test_util.h"
#include "reader_lists.h"
#include "quilmo/utils/FileIO.h"

namespace fileio_test {

namespace FileIO = quilmo::utils::FileIO;

// Time each reader may take on one input: above the time a reader's own
// helper process is given, so that a reader that ends a stalled parse passes.
inline constexpr int kSecondsPerReader = 20;
inline constexpr std::uint64_t kMemoryPerInput = std::uint64_t{1} << 30;

inline bool long_form() {
    const char* v = std::getenv("QUILMO_ROBUSTNESS_LONG");
    return v && *v && std::string(v) != "0";
}

struct Input {
    std::string description;
    std::string bytes;
    std::string ext;
    const std::vector<Reader>* readers;
    // An input made to meet one check must be refused by that check: the reason
    // each reader must give ("Cannot read '<path>': <reason>"), by reader name,
    // "" standing for the readers not named. None: any documented error passes.
    std::map<std::string, std::string> reasons = {};
};

inline std::uint64_t status_kib(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t v = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) v = std::strtoull(line + n, nullptr, 10);
    std::fclose(f);
    return v;
}

// In the child: every reader of the input, each outcome checked. Writes what
// went wrong (nothing when all is well) to `fd`.
[[noreturn]] inline void check_in_child(int fd, const Input& input, const std::string& path) {
#if !defined(__SANITIZE_ADDRESS__)
    const std::uint64_t now = status_kib("VmSize:") * 1024;
    const rlimit as{now + kMemoryPerInput, now + kMemoryPerInput};
    setrlimit(RLIMIT_AS, &as);
#endif
    const std::uint64_t rss_before = status_kib("VmRSS:");
    std::string problems;
    const std::string head = "Cannot read '" + path + "': ";
    for (const auto& reader : *input.readers) {
        const std::string* reason = nullptr;
        if (auto it = input.reasons.find(reader.name); it != input.reasons.end()) reason = &it->second;
        else if (auto all = input.reasons.find(""); all != input.reasons.end()) reason = &all->second;
        try {
            reader.read(path);
            if (reason) problems += std::string(reader.name) + " read it; expected \"" + *reason + "\"\n";
        } catch (const std::exception& e) {
            const std::string msg = e.what();
            if (msg.rfind(head, 0) != 0) problems += std::string(reader.name) + " raised an undocumented error: " + msg + "\n";
            else if (msg.find("not enough memory") != std::string::npos)
                problems += std::string(reader.name) + " ran out of memory: " + msg + "\n";
            else if (reason && msg.substr(head.size()) != *reason)
                problems += std::string(reader.name) + " refused it for another reason: \"" + msg.substr(head.size()) +
                            "\"; expected \"" + *reason + "\"\n";
        } catch (...) {
            problems += std::string(reader.name) + " raised something that is not an exception\n";
        }
    }
    const std::uint64_t grown = status_kib("VmHWM:") > rss_before ? status_kib("VmHWM:") - rss_before : 0;
    if (grown * 1024 > kMemoryPerInput) problems += "its readers used " + std::to_string(grown / 1024) + " MiB\n";
    const char* p = problems.data();
    std::size_t left = problems.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

// What went wrong with the input, or nothing.
inline std::string run_input(const Scratch& s, const Input& input, std::size_t index) {
    const std::string path = s.write("input" + std::to_string(index % 4) + input.ext, input.bytes);
    int fds[2];
    if (::pipe(fds) != 0) return "cannot make a pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        check_in_child(fds[1], input, path);
    }
    ::close(fds[1]);
    std::string report;
    const int seconds = kSecondsPerReader * static_cast<int>(input.readers->size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timed_out = false;
    for (;;) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (ms <= 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(ms)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timed_out) return "took longer than " + std::to_string(seconds) + " s";
    if (WIFSIGNALED(status)) return "crashed (" + std::string(strsignal(WTERMSIG(status))) + ")\n" + report;
    if (WEXITSTATUS(status) != 0) return "exited with status " + std::to_string(WEXITSTATUS(status)) + "\n" + report;
    return report;
}

inline void run_all(const std::vector<Input>& inputs) {
    Scratch s;
    const char* keep = std::getenv("QUILMO_ROBUSTNESS_KEEP");
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string problem = run_input(s, inputs[i], i);
        if (problem.empty()) continue;
        failures.push_back(inputs[i].description + ": " + problem);
        if (keep && *keep) {
            const std::string name = std::string(keep) + "/failed" + std::to_string(i) + inputs[i].ext;
            if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fwrite(inputs[i].bytes.data(), 1, inputs[i].bytes.size(), f);
                std::fclose(f);
                failures.back() += "(kept as " + name + ")\n";
            }
        }
    }
    std::printf("%zu inputs, %zu failed\n", inputs.size(), failures.size());
    std::string listing;
    for (std::size_t i = 0; i < failures.size() && i < 30; ++i) listing += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << inputs.size() << " inputs failed:\n" << listing;
}

}  // namespace fileio_test
