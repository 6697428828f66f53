/*
 * Provides the package's model file. A single ModelFileManager reads chunk metadata from the
 * package's model/chunks folder. It uses a folder holding every listed chunk (bundled first, then
 * the user cache) or downloads the chunks over HTTP(S) with libcurl, then joins them into one .enc
 * file in the cache. Each chunk's MD5 and the whole file's size and MD5 are checked against the
 * metadata. During reassembly, ChunkPrefetcher reads chunks ahead on helper threads while
 * ModelFileWriter digests the written file on a second thread. get_model_file_path holds the class
 * lock for the whole check and rebuild.
 */
#include "Voskar.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "quilmo/Errors.h"

#ifndef VOSKAR_DEFAULT_MODEL_DOWNLOAD_URL
#error "VOSKAR_DEFAULT_MODEL_DOWNLOAD_URL must be defined by the build"
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace voskar {

// Set by the build, which the #error above enforces; it is the last fallback of
// _resolve_model_download_url.
const char* const DEFAULT_MODEL_DOWNLOAD_URL = VOSKAR_DEFAULT_MODEL_DOWNLOAD_URL;

namespace {

constexpr const char* kPackageName = "quilmo_ext_retinal_layer_segmentation";
constexpr const char* kUserAgent = "quilmo-ext-retinal-layer-segmentation";
constexpr long kTimeoutSeconds = 120;
// When a reply gives no size, a progress line is printed each time the written count passes a
// further multiple of this step.
constexpr std::int64_t kUnannouncedProgressStep = 20971520;  // bytes between texts
// A "MB" in the progress text is 2^20 bytes.
constexpr double kBytesPerMB = 1048576.0;
// Block size of the file digests and of the read-back of a reassembled file.
constexpr std::size_t kDigestBlock = 1 << 20;
// Bytes of a chunk written at a time while the read-back digest follows.
constexpr std::size_t kWriteSlice = 4 << 20;
// Bytes of chunks read ahead of their turn (at least one chunk is).
constexpr std::uintmax_t kPrefetchBytes = 128ull << 20;
// At most this many chunks are in flight, whatever their sizes.
constexpr std::size_t kPrefetchChunks = 4;

// ---- console ---------------------------------------------------------------

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }

// ---- errors ----------------------------------------------------------------

[[noreturn]] void throw_os_error(int err, const std::string& what, const Path& path) {
    // Example: "read failed: [Errno 2] No such file or directory: '/x'". ENOENT becomes
    // FileNotFoundError, so callers can tell a missing file from other failures.
    std::string msg = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path.string() + "'";
    if (!what.empty()) msg = what + ": " + msg;
    if (err == ENOENT) throw quilmo::FileNotFoundError(msg);
    throw quilmo::OSError(msg);
}

// A failure's description in a message; a missing key is named in quotes.
std::string error_text(const std::exception& e) {
    // A missing key shows as the key alone, in quotes; for example, an entry without "md5" is
    // reported as 'md5'.
    if (auto* key = dynamic_cast<const quilmo::KeyError*>(&e)) return "'" + key->key() + "'";
    return quilmo::describe_exception(e);
}

// ---- JSON helpers ----------------------------------------------------------

std::string json_kind(const json& v) {
    // The signed, unsigned and float number kinds all fall to the default case, "number".
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "object";
        case json::value_t::array: return "array";
        case json::value_t::string: return "string";
        case json::value_t::boolean: return "boolean";
        case json::value_t::binary: return "binary";
        case json::value_t::discarded: return "discarded";
        default: return "number";
    }
}

// Strings come back without quotes and other values as compact JSON; for example, 12 gives "12"
// and "x" gives x.
std::string text_form(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Matches an unsigned value, a non-negative signed value, or a float equal to n after conversion,
// so 1024.0 matches 1024. A string such as "1024" never matches.
bool number_equals(const json& v, std::uintmax_t n) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() == n;
    if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && static_cast<std::uintmax_t>(v.get<std::int64_t>()) == n;
    if (v.is_number_float()) return v.get<double>() == static_cast<double>(n);
    return false;
}

// ---- names -----------------------------------------------------------------

// A plain file name: not empty, not "." or "..", no path separator (so never
// absolute) and no control character.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// A name between quotes as in a printed list: single quotes unless the name
// holds one and no double quote; backslashes, the quote and control
// characters escaped, so a name can never break the console line.
std::string quoted_name(const std::string& name) {
    // Example: it's is printed as "it's". A name holding both quote kinds keeps single quotes and
    // has its single quotes escaped.
    const char q = (name.find('\'') != std::string::npos && name.find('"') == std::string::npos) ? '"' : '\'';
    std::string out(1, q);
    for (unsigned char c : name) {
        if (c == '\\' || c == static_cast<unsigned char>(q)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Five bytes hold a backslash, an x, two hex digits and the terminating NUL.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += q;
    return out;
}

std::string trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    // Text made only of whitespace gives an empty string.
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// ---- folders ---------------------------------------------------------------

Path home_folder() {
    // HOME is used first, unless it is unset or empty; then the password database entry of the
    // current user.
    if (const char* home = std::getenv("HOME"); home && *home) return Path(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return Path(pw->pw_dir);
    throw std::runtime_error("Could not determine home directory.");
}

// A leading "~" or "~user" replaced by that user's home folder; an unknown user
// leaves the text unchanged.
std::string expand_user(const std::string& text) {
    if (text.empty() || text[0] != '~') return text;
    // Example: with home /home/u, "~/m" gives /home/u/m. "~bob/x" uses bob's home folder. Trailing
    // slashes of the home folder are dropped, so no double slash appears. If the home is "/" and
    // the text is just "~", the result is empty, so "/" is returned.
    const auto slash = text.find('/', 1);
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        home = home_folder().string();
    } else {
        const passwd* pw = getpwnam(user.c_str());
        if (!pw || !pw->pw_dir) return text;
        home = pw->pw_dir;
    }
    while (!home.empty() && home.back() == '/') home.pop_back();
    std::string out = home + (slash == std::string::npos ? std::string() : text.substr(slash));
    return out.empty() ? std::string("/") : out;
}

Path module_package_root() {
    Dl_info info{};
    // dladdr on this function's own address finds the file of the loaded module that holds it.
    // canonical resolves links and throws if the path is gone. The two parent_path steps go from
    // <root>/<folder>/<module file> to <root>.
    if (!dladdr(reinterpret_cast<void*>(&module_package_root), &info) || !info.dli_fname)
        throw std::runtime_error("cannot determine the location of the model file manager module");
    return fs::canonical(Path(info.dli_fname)).parent_path().parent_path();
}

// Test seam state; written only by reset_for_tests under the class lock.
std::optional<Path> g_package_root_override;
std::optional<Path> g_cache_root_override;
// Instances dropped by reset_for_tests are kept alive here, so references that instance() handed
// out earlier stay valid.
std::vector<std::unique_ptr<ModelFileManager>> g_dropped_instances;

bool exists_entry(const Path& p) {
    std::error_code ec;
    // The error-code overload: a failing check counts as "does not exist" and throws nothing.
    return fs::exists(p, ec);
}

bool is_regular(const Path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A chunk folder that holds a regular file (links followed) for every name; an
// unsafe name counts as missing and is never joined to the folder.
bool folder_complete(const Path& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    for (const auto& name : names)
        if (!is_plain_file_name(name) || !is_regular(folder / name)) return false;
    return true;
}

// ---- file bytes and digests ------------------------------------------------

class FileDescriptor {
public:
    FileDescriptor(const Path& path, int flags, mode_t mode = 0) : path_(path) {
        // O_CLOEXEC keeps the descriptor out of processes started with exec. A failure throws
        // through throw_os_error, so ENOENT becomes FileNotFoundError.
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd_ < 0) throw_os_error(errno, "", path);
    }
    ~FileDescriptor() { close_quietly(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

    // Reads up to `size` bytes at the current offset (or at `offset` when it is
    // not negative); 0 at the end of the file.
    std::size_t read_some(void* buf, std::size_t size, off_t offset = -1) {
        for (;;) {
            // With an offset, pread leaves the file position alone, which lets ModelFileWriter's
            // follower read at its own offsets. A read cut short by a signal (EINTR) is retried.
            const ssize_t n = offset < 0 ? ::read(fd_, buf, size) : ::pread(fd_, buf, size, offset);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw_os_error(errno, "read failed", path_);
        }
    }

    void write_all(const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            // write may take only part of the buffer, so the loop goes on until every byte is
            // written; EINTR is retried.
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_os_error(errno, "write failed", path_);
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void close() {
        // fd_ is cleared before the close, so a failing close is never tried again by the
        // destructor.
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) throw_os_error(errno, "close failed", path_);
    }

private:
    void close_quietly() {
        // The destructor's close ignores errors; call close() to have them thrown.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    Path path_;
    int fd_ = -1;
};

class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) {
        // EVP_MD_CTX_free accepts a null context, so this cleanup also covers a failed allocation.
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
            EVP_MD_CTX_free(ctx_);
            throw std::runtime_error("MD5 digest is not available");
        }
    }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void update(const void* data, std::size_t size) {
        if (size > 0 && EVP_DigestUpdate(ctx_, data, size) != 1) throw std::runtime_error("MD5 update failed");
    }

    // Finalises the context, so no update may follow it. MD5's 16 bytes give 32 lower-case hex
    // digits.
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx_, md, &len) != 1) throw std::runtime_error("MD5 final failed");
        static const char* digits = "0123456789abcdef";
        std::string out(2 * len, '0');
        for (unsigned int i = 0; i < len; ++i) {
            out[2 * i] = digits[md[i] >> 4];
            out[2 * i + 1] = digits[md[i] & 15];
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

// A file's bytes in one uninitialised buffer (no zero-fill of large chunks).
struct Bytes {
    // Allocated with new char[] without value-initialisation, so only the first `size` bytes hold
    // data.
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

// Reads a whole file into memory, in blocks; with `digest`, each block is fed
// to it right after it is read, while it is still in the processor's cache.
Bytes read_whole_file(const Path& path, Md5* digest = nullptr) {
    FileDescriptor in(path, O_RDONLY);
    struct stat st {};
    if (fstat(in.get(), &st) != 0) throw_os_error(errno, "stat failed", path);
    // One byte more than the announced size, so that the end shows at once.
    std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, 4096);
    Bytes bytes{std::unique_ptr<char[]>(new char[capacity]), 0};
    for (;;) {
        // The buffer is full but the end has not shown yet, so the capacity doubles and the data
        // read so far is copied over.
        if (bytes.size == capacity) {  // the file grew while it was read
            auto bigger = std::unique_ptr<char[]>(new char[capacity * 2]);
            std::memcpy(bigger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(bigger);
            capacity *= 2;
        }
        char* at = bytes.data.get() + bytes.size;
        // At most 1 MiB per read, so the digest receives each block while it is still fresh.
        const std::size_t n = in.read_some(at, std::min(kDigestBlock, capacity - bytes.size));
        if (n == 0) return bytes;
        if (digest) digest->update(at, n);
        bytes.size += n;
    }
}

// ---- reassembly helpers ----------------------------------------------------

// A chunk read into memory with the digest of exactly those bytes.
struct LoadedChunk {
    Bytes bytes;
    std::string md5;
};

// The digest covers exactly the bytes read, even if the file changes size while it is read.
LoadedChunk load_chunk(const Path& path) {
    Md5 md5;
    Bytes bytes = read_whole_file(path, &md5);
    return {std::move(bytes), md5.hex()};
}

// Reads and digests the chunks of a folder ahead of their turn on helper
// threads, with at most kPrefetchBytes (but always the next chunk) in flight.
// A chunk that cannot be prefetched (a name that is not a plain file name, a
// file that cannot be examined) is read when its turn comes, so that every
// error shows in chunk order.
class ChunkPrefetcher {
public:
    ChunkPrefetcher(const Path& folder, const std::vector<ChunkEntry>& entries) : folder_(folder), entries_(entries) {
        top_up();
    }

    // The chunk at `index`; indices are asked for in increasing order.
    LoadedChunk take(std::size_t index, const Path& path) {
        while (!in_flight_.empty() && in_flight_.front().index < index) drop_front();
        // A hit: the entry leaves the queue first so that its bytes no longer count, top_up starts
        // the next reads, and get() returns the chunk or rethrows its read error.
        if (!in_flight_.empty() && in_flight_.front().index == index) {
            std::future<LoadedChunk> f = std::move(in_flight_.front().chunk);
            drop_front();
            top_up();
            return f.get();
        }
        // Not read ahead: top_up is tried again and this chunk is read on the calling thread.
        top_up();
        return load_chunk(path);
    }

private:
    struct InFlight {
        std::size_t index;
        std::uintmax_t size;
        std::future<LoadedChunk> chunk;
    };

    void drop_front() {
        bytes_ -= in_flight_.front().size;
        in_flight_.erase(in_flight_.begin());
    }

    void top_up() {
        while (next_ < entries_.size() && in_flight_.size() < kPrefetchChunks) {
            Path path;
            std::uintmax_t size = 0;
            try {
                const std::string name = entries_[next_].filename();
                if (!is_plain_file_name(name)) return;
                path = folder_ / name;
                size = fs::file_size(path);
            } catch (const std::exception&) {
                return;
            }
            // The budget applies only when something is already in flight. A single chunk larger
            // than 128 MiB is still read ahead when the queue is empty.
            if (!in_flight_.empty() && bytes_ + size > kPrefetchBytes) return;
            // std::launch::async runs each read on its own thread.
            in_flight_.push_back({next_, size, std::async(std::launch::async, load_chunk, path)});
            bytes_ += size;
            ++next_;
        }
    }

    Path folder_;
    // A reference: the entries vector must outlive the prefetcher, as it does in _reassemble_from,
    // where it is declared first.
    const std::vector<ChunkEntry>& entries_;
    std::vector<InFlight> in_flight_;
    std::uintmax_t bytes_ = 0;
    std::size_t next_ = 0;
};

// Writes the model file and, on a second thread, reads back and digests what
// has been written so far, so that the final digest of the file is ready soon
// after the last chunk is appended. The digest is that of the file's content as
// read back through the file system, not of the buffers handed to append().
class ModelFileWriter {
public:
    // out_ is initialised first and creates or truncates the file, so in_ opens the new file.
    // follower_ is initialised last, so the thread starts only once the descriptors, digest, mutex
    // and condition variable exist.
    explicit ModelFileWriter(const Path& path)
        : out_(path, O_WRONLY | O_CREAT | O_TRUNC, 0644), in_(path, O_RDONLY), follower_([this] { follow(); }) {}

    // The follower is joined before the write descriptor closes. Close errors are swallowed here;
    // finish() and close() report them.
    ~ModelFileWriter() {
        stop();
        try {
            out_.close();
        } catch (...) {
        }
    }

    void append(const Bytes& bytes) {
        // Writes in 4 MiB slices and publishes each slice under the lock, so the follower can
        // digest one slice while the next is written.
        for (std::size_t pos = 0; pos < bytes.size; pos += kWriteSlice) {
            const std::size_t n = std::min(kWriteSlice, bytes.size - pos);
            out_.write_all(bytes.data.get() + pos, n);
            std::lock_guard lock(mutex_);
            written_ += static_cast<off_t>(n);
            wake_.notify_one();
        }
    }

    // Closes without stopping the follower; the destructor joins it later. The follower reads
    // through its own descriptor.
    void close() { out_.close(); }

    // Closes the file and returns the digest of its content, or nothing when
    // the read-back failed (the caller then digests the file itself).
    std::optional<std::string> finish() {
        // The write side closes before the follower is told to stop, so the follower's final read
        // to the end sees every byte.
        out_.close();
        stop();
        // failed_ is read after the join, so it holds the follower's final state.
        if (failed_) return std::nullopt;
        return md5_.hex();
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            // done_ is set under the lock, so the wait predicate cannot miss it.
            done_ = true;
            wake_.notify_one();
        }
        if (follower_.joinable()) follower_.join();
    }

    void follow() {
        std::vector<char> buf(kDigestBlock);
        off_t offset = 0;
        try {
            for (;;) {
                off_t target;
                bool done;
                {
                    std::unique_lock lock(mutex_);
                    // The predicate guards against spurious wake-ups; the follower sleeps until
                    // there are unread bytes or it is told to stop.
                    wake_.wait(lock, [&] { return done_ || written_ > offset; });
                    target = written_;
                    done = done_;
                }
                // Reading happens outside the lock, so append() is never held up by the digest.
                while (offset < target) {
                    const auto want = static_cast<std::size_t>(std::min<off_t>(target - offset, static_cast<off_t>(buf.size())));
                    const std::size_t n = in_.read_some(buf.data(), want, offset);
                    // End of file before the published count means the file is shorter than what
                    // was written.
                    if (n == 0) throw std::runtime_error("short read-back");
                    md5_.update(buf.data(), n);
                    offset += static_cast<off_t>(n);
                }
                if (done) {
                    // Anything beyond what was appended (there should be nothing) counts too.
                    for (std::size_t n; (n = in_.read_some(buf.data(), buf.size(), offset)) > 0; offset += static_cast<off_t>(n))
                        md5_.update(buf.data(), n);
                    return;
                }
            }
        } catch (...) {
            // Any failure just marks the read-back as failed; finish() then returns nothing, and
            // verify_model_file digests the file itself.
            failed_ = true;
        }
    }

    FileDescriptor out_;
    FileDescriptor in_;
    Md5 md5_;
    std::mutex mutex_;
    std::condition_variable wake_;
    off_t written_ = 0;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::thread follower_;
};

// ---- HTTP download ---------------------------------------------------------

void ensure_curl_initialised() {
    // A function-local static runs curl_global_init once, even with concurrent callers. The stored
    // result is checked on every call, so a failed initialisation keeps throwing.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("libcurl initialisation failed: ") + curl_easy_strerror(rc));
}

// The scheme of an absolute address, lower-cased; empty when there is none.
std::string url_scheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

// A header value read as a decimal integer (optional sign); empty gives 0.
std::int64_t parse_content_length(const std::string& raw) {
    const std::string v = trim(raw);
    if (v.empty()) return 0;
    // Example: "+12" gives 12 and " 7 " gives 7, while "12a", a bare sign and a value past the
    // int64 range throw std::invalid_argument.
    std::size_t i = (v[0] == '+' || v[0] == '-') ? 1 : 0;
    if (i == v.size()) throw std::invalid_argument("invalid Content-Length: '" + raw + "'");
    for (std::size_t k = i; k < v.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(v[k]))) throw std::invalid_argument("invalid Content-Length: '" + raw + "'");
    try {
        return std::stoll(v);
    } catch (const std::out_of_range&) {
        throw std::invalid_argument("invalid Content-Length: '" + raw + "'");
    }
}

// State of one download: the reply's headers, the temporary file and the
// progress counters. Bytes from the client are gathered into reads of
// DOWNLOAD_CHUNK bytes (the last one shorter), as a blocking read would give.
class Download {
public:
    Download(CURL* curl, std::string description, Path tmp)
        : curl_(curl), description_(std::move(description)), tmp_(std::move(tmp)) {}

    std::exception_ptr error;
    std::int64_t total = 0;

    void on_header(std::string_view line) {
        // Every status line starts a new reply, so after a redirect only the final reply's length
        // and reason count. The reason is the text after the second space; for example, "HTTP/1.1
        // 404 Not Found" gives "Not Found", and "HTTP/2 404" gives none.
        if (line.substr(0, 5) == "HTTP/") {  // a new reply (after a redirect): forget the last one
            content_length_.reset();
            reason_.clear();
            const auto sp1 = line.find(' ');
            const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 != std::string_view::npos) reason_ = trim(line.substr(sp2 + 1));
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string name = trim(line.substr(0, colon));
        // Header names are compared in lower case, so "Content-Length" and "content-length" both
        // match.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "content-length") content_length_ = trim(line.substr(colon + 1));
    }

    void on_body(const char* data, std::size_t size) {
        // The status is tested on the first body byte, before anything is written.
        start();
        while (size > 0) {
            // Callback data of any size is split and gathered, so each file write is exactly
            // DOWNLOAD_CHUNK bytes until the last.
            const std::size_t take = std::min(size, DOWNLOAD_CHUNK - pending_.size());
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            size -= take;
            if (pending_.size() == DOWNLOAD_CHUNK) one_read();
        }
    }

    // Headers are complete (also when no body byte came): the status test,
    // the announced size and the temporary file, once.
    void start() {
        if (!started_) begin();
    }

    // The reply ended: the last, short read, then steps after the loop.
    void finish() {
        // start() covers an empty body, so the status test still runs and the temporary file is
        // still created.
        start();
        if (!pending_.empty()) one_read();
        file_->close();
        // A final progress line is printed only when the last one shown was below 100%.
        if (total != 0 && last_pct_ < 100) _report_progress(description_, done_, total);
    }

private:
    void begin() {
        started_ = true;
        long status = 0;
        // CURLINFO_RESPONSE_CODE gives the status of the last reply received, that is, the reply
        // after any redirects.
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299)
            throw std::runtime_error("HTTP Error " + std::to_string(status) + (reason_.empty() ? "" : ": " + reason_));
        // A total of 0 stands for "size not announced" throughout the progress code.
        total = content_length_ ? parse_content_length(*content_length_) : 0;
        next_mark_ = kUnannouncedProgressStep;
        // The temporary file is created only after the status has passed.
        file_.emplace(tmp_, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pending_.reserve(DOWNLOAD_CHUNK);
    }

    void one_read() {
        file_->write_all(pending_.data(), pending_.size());
        done_ += static_cast<std::int64_t>(pending_.size());
        pending_.clear();
        if (total != 0) {
            // The 128-bit product cannot overflow for large byte counts. A line is printed at each
            // gain of five points and at completion; for example, with 100 MB announced, lines
            // appear near 5%, 10% and so on up to 100%.
            const auto pct = static_cast<std::int64_t>(static_cast<__int128>(done_) * 100 / std::max<std::int64_t>(total, 1));
            if (pct >= last_pct_ + 5 || done_ >= total) {
                _report_progress(description_, done_, total);
                last_pct_ = pct;
            }
        } else if (done_ >= next_mark_) {
            _report_progress(description_, done_, 0);
            next_mark_ += kUnannouncedProgressStep;
        }
    }

    CURL* curl_;
    std::string description_;
    Path tmp_;
    std::optional<std::string> content_length_;
    std::string reason_;
    bool started_ = false;
    std::optional<FileDescriptor> file_;
    std::vector<char> pending_;
    std::int64_t done_ = 0;
    std::int64_t last_pct_ = 0;
    std::int64_t next_mark_ = 0;
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    d->on_header(std::string_view(data, size * count));
    // The full size is always returned, so header data never stops the transfer.
    return size * count;
}

size_t body_callback(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    // Exceptions must not cross into libcurl's C code. The exception is stored, and
    // CURL_WRITEFUNC_ERROR aborts the transfer; _download_file then rethrows it.
    try {
        d->on_body(data, size * count);
        return size * count;
    } catch (...) {
        d->error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

// ---- ChunkEntry / ChunkMetadata --------------------------------------------

ChunkEntry::ChunkEntry(std::shared_ptr<const json> document, const json* entry)
    : document_(std::move(document)), entry_(entry) {}

// entry_ points into the JSON that document_ keeps alive, so an entry stays valid after its
// ChunkMetadata is gone. Each call checks the entry's shape again.
std::string ChunkEntry::filename() const {
    if (!entry_->is_object()) throw quilmo::TypeError("chunk entry must be an object, not " + json_kind(*entry_));
    const auto it = entry_->find("filename");
    if (it == entry_->end()) throw quilmo::KeyError("filename");
    if (!it->is_string()) throw quilmo::TypeError("chunk filename must be a string, not " + json_kind(*it));
    return it->get<std::string>();
}

// Returns the stored value of whatever JSON type; only md5_matches requires a string.
const json& ChunkEntry::md5() const {
    if (!entry_->is_object()) throw quilmo::TypeError("chunk entry must be an object, not " + json_kind(*entry_));
    const auto it = entry_->find("md5");
    if (it == entry_->end()) throw quilmo::KeyError("md5");
    return *it;
}

bool ChunkEntry::md5_matches(const std::string& digest) const {
    const json& stored = md5();
    // An exact text comparison: a non-string value never matches, and neither does upper-case hex,
    // since Md5::hex gives lower case.
    return stored.is_string() && stored.get_ref<const std::string&>() == digest;
}

ChunkMetadata::ChunkMetadata(const json& document) {
    if (!document.is_object())
        throw quilmo::TypeError("chunk metadata must be a JSON object, not " + json_kind(document));
    // The document is copied into one shared, read-only JSON that all ChunkEntry objects point
    // into.
    document_ = std::make_shared<const json>(document);
}

const json& ChunkMetadata::at(const std::string& key) const {
    const auto it = document_->find(key);
    // A missing key throws KeyError naming the key, which error_text shows in quotes.
    if (it == document_->end()) throw quilmo::KeyError(key);
    return *it;
}

std::string ChunkMetadata::text(const std::string& key) const { return text_form(at(key)); }

std::vector<ChunkEntry> ChunkMetadata::chunks() const {
    const json& list = at("chunks");
    if (!list.is_array()) throw quilmo::TypeError("'chunks' must be an array, not " + json_kind(list));
    std::vector<ChunkEntry> out;
    out.reserve(list.size());
    for (const json& entry : list) out.emplace_back(document_, &entry);
    return out;
}

// ---- module functions: locations -------------------------------------------

Path package_root() {
    // Set only by reset_for_tests; otherwise the root is found from this module's own file.
    if (g_package_root_override) return *g_package_root_override;
    return module_package_root();
}

Path _user_model_cache_dir() {
    // A non-empty variable wins, with a leading ~ expanded; an empty value is ignored.
    const char* value = std::getenv(MODEL_CACHE_DIR_ENV);
    if (value && *value) return Path(expand_user(value));
    return home_folder() / ".quilmo" / "extensions" / kPackageName;
}

// ---- the instance ----------------------------------------------------------

std::mutex ModelFileManager::_lock;
std::atomic<ModelFileManager*> ModelFileManager::_instance{nullptr};

// Resulting layout: <package>/model/chunks/<MODEL_NAME>.meta.json for the metadata,
// <cache>/<MODEL_NAME>/chunks for downloaded chunks, and <cache>/<MODEL_NAME>/<MODEL_NAME>.enc for
// the model.
ModelFileManager::ModelFileManager(const Path& package_root, const Path& cache_root)
    : package_model_dir(package_root / "model"),
      model_dir(package_model_dir),
      package_chunks_dir(package_model_dir / "chunks"),
      metadata_file(package_chunks_dir / (std::string(MODEL_NAME) + ".meta.json")),
      cache_dir(cache_root / MODEL_NAME),
      chunks_dir(cache_dir / "chunks"),
      model_file(cache_dir / (std::string(MODEL_NAME) + ".enc")) {}

ModelFileManager& ModelFileManager::instance() {
    // Double-checked locking: the acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished object.
    if (ModelFileManager* existing = _instance.load(std::memory_order_acquire)) return *existing;
    std::lock_guard lock(_lock);
    if (ModelFileManager* existing = _instance.load(std::memory_order_acquire)) return *existing;
    // The instance is published only with all its paths set, so a failure here
    // leaves no instance and the next construction starts again.
    const Path root = package_root();
    const Path cache_root = g_cache_root_override ? *g_cache_root_override : _user_model_cache_dir();
    // The instance is not deleted in this file; reset_for_tests moves it into g_dropped_instances.
    auto* created = new ModelFileManager(root, cache_root);
    _instance.store(created, std::memory_order_release);
    return *created;
}

void ModelFileManager::reset_for_tests(std::optional<Path> package_root, std::optional<Path> cache_root) {
    std::lock_guard lock(_lock);
    // After the exchange, the next instance() call builds a new manager with the overrides.
    if (ModelFileManager* old = _instance.exchange(nullptr)) g_dropped_instances.emplace_back(old);
    g_package_root_override = std::move(package_root);
    g_cache_root_override = std::move(cache_root);
}

// Only checks that the file exists; it does not check size or digest.
bool ModelFileManager::is_model_ready() const { return exists_entry(model_file); }

// ---- metadata and verification ---------------------------------------------

std::string ModelFileManager::_calculate_md5(const Path& file_path) {
    FileDescriptor in(file_path, O_RDONLY);
    // An advisory read-ahead hint whose result is ignored; reading does not depend on it.
    posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buf(kDigestBlock);
    Md5 md5;
    for (std::size_t n; (n = in.read_some(buf.data(), buf.size())) > 0;) md5.update(buf.data(), n);
    return md5.hex();
}

std::optional<ChunkMetadata> ModelFileManager::_load_metadata() const {
    // A missing metadata file gives "no metadata" silently; every other failure below prints a
    // warning first.
    if (!exists_entry(metadata_file)) return std::nullopt;
    try {
        std::error_code ec;
        // A directory in the file's place is reported as EISDIR, then turned into the warning
        // below.
        if (fs::is_directory(metadata_file, ec)) throw_os_error(EISDIR, "", metadata_file);
        const Bytes bytes = read_whole_file(metadata_file);
        const json document = json::parse(bytes.data.get(), bytes.data.get() + bytes.size);
        // A JSON null counts as no metadata without a warning; any other non-object throws
        // TypeError and gets the warning.
        if (document.is_null()) return std::nullopt;
        return ChunkMetadata(document);
    } catch (const std::exception& e) {
        say("Warning: Failed to load metadata: " + error_text(e));
        return std::nullopt;
    }
}

bool ModelFileManager::_verify_reassembled_file(const ChunkMetadata& metadata) const {
    // With no known digest, the file is digested from disk.
    return verify_model_file(metadata, nullptr);
}

bool ModelFileManager::verify_model_file(const ChunkMetadata& metadata, const std::string* known_md5) const {
    if (!exists_entry(model_file)) return false;
    struct stat st {};
    // The cheap size test comes first; the file is digested only when the size matches the
    // metadata.
    if (::stat(model_file.c_str(), &st) != 0) throw_os_error(errno, "stat failed", model_file);
    const auto actual_size = static_cast<std::uintmax_t>(st.st_size);
    const json& expected_size = metadata.at("original_size");
    if (!number_equals(expected_size, actual_size)) {
        say("Warning: File size mismatch. Expected " + text_form(expected_size) + ", got " + std::to_string(actual_size));
        return false;
    }
    say("Verifying model file integrity...");
    // known_md5 is the writer's read-back digest, which spares a second full read of the file.
    const std::string actual_md5 = known_md5 ? *known_md5 : _calculate_md5(model_file);
    const json& expected_md5 = metadata.at("original_md5");
    // A stored value that is not a string always fails the comparison.
    if (!(expected_md5.is_string() && expected_md5.get_ref<const std::string&>() == actual_md5)) {
        say("Warning: MD5 mismatch. Expected " + text_form(expected_md5) + ", got " + actual_md5);
        return false;
    }
    say("Model file verification successful!");
    return true;
}

bool ModelFileManager::has_bundled_chunks() const {
    const auto metadata = _load_metadata();
    if (!metadata) return false;
    std::error_code ec;
    if (!fs::is_directory(package_chunks_dir, ec)) return false;
    // Malformed entries throw TypeError or KeyError out of this method, while a missing or
    // unreadable metadata file gives false.
    for (const ChunkEntry& entry : metadata->chunks()) {
        const std::string name = entry.filename();
        if (!is_plain_file_name(name) || !is_regular(package_chunks_dir / name)) return false;
    }
    return true;
}

std::optional<Path> ModelFileManager::_local_chunks_dir() const {
    const auto metadata = _load_metadata();
    if (!metadata) return std::nullopt;
    std::vector<std::string> names;
    // All names are gathered first; a malformed entry throws here before any folder is examined.
    for (const ChunkEntry& entry : metadata->chunks()) names.push_back(entry.filename());
    // The bundled folder is preferred; the cache folder is used only when the bundled one lacks a
    // chunk.
    for (const Path* candidate : {&package_chunks_dir, &chunks_dir})
        if (folder_complete(*candidate, names)) return *candidate;
    return std::nullopt;
}

// ---- download --------------------------------------------------------------

std::string _resolve_model_download_url() {
    // Priority: a non-empty environment value, then the manifest's "model_download_url", then the
    // built-in default. Each chosen value is trimmed.
    if (const char* value = std::getenv(MODEL_URL_ENV); value && *value) return trim(value);
    try {
        const Path manifest = package_root() / "extension.json";
        if (is_regular(manifest)) {
            const Bytes bytes = read_whole_file(manifest);
            const json document = json::parse(bytes.data.get(), bytes.data.get() + bytes.size);
            if (document.is_object()) {
                const auto it = document.find("model_download_url");
                if (it != document.end()) {
                    const json& v = *it;
                    // Null, false, 0, "", [] and {} count as unset, so they fall to the default.
                    // Any other non-string value is used in its JSON text.
                    const bool set = !(v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
                                       (v.is_number() && v.get<double>() == 0.0) ||
                                       (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                                       ((v.is_array() || v.is_object()) && v.empty()));
                    if (set) return trim(text_form(v));
                }
            }
        }
    } catch (const std::exception&) {
        // An unreadable or malformed manifest is passed over without output.
    }
    return DEFAULT_MODEL_DOWNLOAD_URL;
}

void _report_progress(const std::string& description, std::int64_t done, std::int64_t total) {
    char mb[64];
    // Example: 5242880 bytes prints as "    5.0".
    std::snprintf(mb, sizeof mb, "%7.1f", static_cast<double>(done) / kBytesPerMB);
    std::string text = "\r  " + description + ": " + mb;
    if (total != 0) {
        char tail[96];
        // Example: 50 of 100 MB gives "  <name>:    50.0 /   100.0 MB ( 50%)". The leading
        // carriage return rewrites the same console line, and a newline ends it once done reaches
        // total.
        const auto pct = static_cast<std::int64_t>(static_cast<__int128>(done) * 100 / std::max<std::int64_t>(total, 1));
        std::snprintf(tail, sizeof tail, " / %7.1f MB (%3lld%%)", static_cast<double>(total) / kBytesPerMB,
                      static_cast<long long>(pct));
        text += tail;
        if (done >= total) text += '\n';
    } else {
        text += " MB";
    }
    std::cout << text << std::flush;
}

void _download_file(const std::string& url, const Path& dest, const std::string& description) {
    if (dest.has_parent_path()) fs::create_directories(dest.parent_path());
    say("Downloading " + description + ": " + url);
    Path tmp = dest;
    // The body goes to dest + ".part" and is renamed only after the whole transfer succeeds.
    tmp += ".part";

    const std::string scheme = url_scheme(url);
    // Checked before libcurl is set up; the protocol options below keep redirects to http and
    // https as well.
    if (scheme != "http" && scheme != "https")
        throw std::invalid_argument("unsupported address (only http and https are fetched): " + url);
    ensure_curl_initialised();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error("cannot create an HTTP request");
    std::unique_ptr<curl_slist, SlistDeleter> no_headers;
    Download download(curl.get(), description, tmp);
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Without signals, libcurl's time-outs do not rely on SIGALRM, which matters when other
    // threads are running.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The time-out bounds each wait: for the connection, and for any stretch of
    // 120 s in which not a byte arrives.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(DOWNLOAD_CHUNK));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &header_callback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &body_callback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &download);

    // From here on the temporary file is removed after success and failure
    // alike, unless a file with the destination's name is there.
    struct Cleanup {
        const Path& tmp;
        const Path& dest;
        ~Cleanup() {
            std::error_code ec;
            // After a successful rename the temporary file is gone, so this finds nothing to
            // remove.
            if (fs::exists(tmp, ec) && !fs::exists(dest, ec)) fs::remove(tmp, ec);
        }
    } cleanup{tmp, dest};

    const CURLcode rc = curl_easy_perform(c);
    // A failure raised in the body callback is rethrown first, ahead of libcurl's own code.
    if (download.error) std::rethrow_exception(download.error);
    // A reply that ends before its announced size is a short body, which the
    // digest test then refuses; without an announced size it is a failure.
    if (rc == CURLE_PARTIAL_FILE) download.start();
    const bool short_body = rc == CURLE_PARTIAL_FILE && download.total != 0;
    // libcurl's error buffer is preferred, since it usually says more than the code's generic
    // text.
    if (rc != CURLE_OK && !short_body) throw std::runtime_error(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    // finish() writes the last short block and closes the file before the rename; on POSIX, the
    // rename replaces an existing dest.
    download.finish();
    fs::rename(tmp, dest);
}

bool ModelFileManager::_download_chunks() {
    const std::string base = _resolve_model_download_url();
    // The check applies to the resolved address, whichever source supplied it.
    if (base.empty()) {
        say("Model chunks are not bundled and no download URL is configured.");
        return false;
    }
    const auto metadata = _load_metadata();
    if (!metadata) {
        say("Error: metadata file not found; cannot download model chunks.");
        return false;
    }
    const std::vector<ChunkEntry> entries = metadata->chunks();
    // Example, for a model named m: "m.001" passes, while "other.001" and "m./x" are refused.
    const std::string prefix = std::string(MODEL_NAME) + ".";
    std::vector<std::string> foreign;
    for (const ChunkEntry& entry : entries) {
        const std::string name = entry.filename();
        if (name.rfind(prefix, 0) != 0 || !is_plain_file_name(name)) foreign.push_back(name);
    }
    // Every offending name is listed at once, before any download starts.
    if (!foreign.empty()) {
        std::string list = "[";
        for (std::size_t i = 0; i < foreign.size(); ++i) list += (i ? ", " : "") + quoted_name(foreign[i]);
        say("Error: metadata lists chunks that do not belong to model '" + std::string(MODEL_NAME) + "': " + list + "]");
        return false;
    }
    std::string address = base;
    while (!address.empty() && address.back() == '/') address.pop_back();

    try {
        fs::create_directories(chunks_dir);
        for (const ChunkEntry& entry : entries) {
            const std::string name = entry.filename();
            const Path dest = chunks_dir / name;
            // A cached chunk whose digest matches is kept; any other chunk is downloaded again
            // over it.
            if (is_regular(dest) && entry.md5_matches(_calculate_md5(dest))) {
                say("  already cached: " + name);
                continue;
            }
            _download_file(address + "/" + name, dest, name);
            const std::string actual = _calculate_md5(dest);
            if (!entry.md5_matches(actual)) {
                say("Error: MD5 mismatch for " + name);
                // The bad chunk is removed and the loop stops at the first failure; chunks fetched
                // before it stay in the cache.
                fs::remove(dest);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        say("Failed to download model chunks: " + error_text(e));
        return false;
    }
}

// ---- reassembly and the request --------------------------------------------

bool ModelFileManager::_reassemble_from(const Path& chunk_folder, const ChunkMetadata& metadata) {
    // These steps run before the try, so a failure to create the folder or a missing metadata key
    // throws out of this method.
    fs::create_directories(cache_dir);
    say("Reassembling " + metadata.text("original_filename") + " from " + metadata.text("total_chunks") + " chunks...");
    try {
        const std::vector<ChunkEntry> entries = metadata.chunks();
        // The writer is declared before the prefetcher, so the prefetcher's reads finish and it is
        // destroyed first; entries outlives both.
        ModelFileWriter out(model_file);
        ChunkPrefetcher chunks(chunk_folder, entries);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::string name = entries[k].filename();
            const Path chunk_path = chunk_folder / name;
            // Each chunk's name and presence are checked in order, so the first missing chunk is
            // the one reported.
            if (!is_plain_file_name(name) || !exists_entry(chunk_path)) {
                say("Error: Chunk not found: " + chunk_path.string());
                out.close();
                return false;
            }
            const LoadedChunk chunk = chunks.take(k, chunk_path);
            if (!entries[k].md5_matches(chunk.md5)) {
                say("Error: Chunk integrity check failed for " + name);
                out.close();
                return false;
            }
            out.append(chunk.bytes);
            say("  Assembled: " + name);
        }
        // The read-back digest, or nothing when the read-back failed, in which case
        // verify_model_file digests the file from disk.
        const std::optional<std::string> digest = out.finish();
        if (!verify_model_file(metadata, digest ? &*digest : nullptr)) {
            say("Error: Reassembled file verification failed");
            fs::remove(model_file);
            return false;
        }
        say("Successfully reassembled " + metadata.text("original_filename"));
        say("File location: " + model_file.string());
        return true;
    } catch (const std::exception& e) {
        say("Error during reassembly: " + error_text(e));
        if (exists_entry(model_file)) fs::remove(model_file);
        return false;
    }
}

bool ModelFileManager::reassemble_model_file(bool force, bool allow_download) {
    const auto metadata = _load_metadata();
    if (!metadata) {
        say("Error: Metadata file not found: " + metadata_file.string());
        return false;
    }
    // An existing file is verified unless force is set. A file that fails verification is removed
    // before the rebuild.
    if (exists_entry(model_file) && !force) {
        if (_verify_reassembled_file(*metadata)) return true;
        say("Existing model file failed verification, rebuilding...");
        fs::remove(model_file);
    }
    // The second pass runs only after reassembly from the cache folder fails with downloads
    // allowed. The cache folder is wiped, the chunks are fetched again and reassembly is tried
    // once more.
    for (int pass = 0; pass < 2; ++pass) {
        std::optional<Path> folder = _local_chunks_dir();
        if (!folder) {
            if (!allow_download) return false;
            if (!_download_chunks()) return false;
            folder = chunks_dir;
        }
        if (_reassemble_from(*folder, *metadata)) return true;
        if (!allow_download) return false;
        // A failure with bundled chunks is not retried by downloading, and neither is a failure on
        // the second pass.
        if (*folder != chunks_dir || pass == 1) return false;
        std::error_code ec;
        fs::remove_all(chunks_dir, ec);
    }
    return false;
}

std::optional<Path> ModelFileManager::get_model_file_path(bool allow_download) {
    // Holding the lock keeps concurrent callers from rebuilding the same file at once.
    // reassemble_model_file itself takes no lock, so ensure_model_ready runs without it.
    std::lock_guard lock(_lock);
    if (reassemble_model_file(false, allow_download)) return model_file;
    return std::nullopt;
}

// ---- module functions ------------------------------------------------------

std::optional<std::string> get_model_file_path() {
    if (const auto path = ModelFileManager::instance().get_model_file_path()) return path->string();
    return std::nullopt;
}

// Never downloads: it reports false when no local folder holds every chunk.
bool ensure_model_ready() { return ModelFileManager::instance().reassemble_model_file(false, false); }

bool has_bundled_chunks() { return ModelFileManager::instance().has_bundled_chunks(); }

}  // namespace voskar
