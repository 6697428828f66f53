/*
 * Gives out one Qt logging category per name, created on first request and kept for the rest of
 * the process, and captures Qt log messages into LogCapture objects. Captures form a stack: each
 * new one becomes the active target and installs its handler, remembering the capture and handler
 * that were active before, and its destructor puts both back, so captures have to end in the
 * reverse order of their creation.
 */
#include "quilmo/Logging.h"

#include <map>
#include <memory>

namespace quilmo {

namespace {
std::mutex g_registry_mutex;
std::map<std::string, std::unique_ptr<QLoggingCategory>>& registry() {
    static std::map<std::string, std::unique_ptr<QLoggingCategory>> r;
    return r;
}
std::mutex g_capture_mutex;
LogCapture* g_active_capture = nullptr;
// Category names must outlive the categories; keep them in stable storage.
std::map<std::string, std::unique_ptr<std::string>>& names() {
    static std::map<std::string, std::unique_ptr<std::string>> n;
    return n;
}
}  // namespace

const QLoggingCategory& logger(const char* name) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto& r = registry();
    auto it = r.find(name);
    if (it != r.end()) return *it->second;
    // QLoggingCategory keeps the name pointer it is given, so the text lives in its own heap
    // string that the map never moves.
    auto& stored = names()[name];
    stored = std::make_unique<std::string>(name);
    auto cat = std::make_unique<QLoggingCategory>(stored->c_str(), QtDebugMsg);
    auto& ref = *cat;
    r.emplace(name, std::move(cat));
    return ref;
}

LogCapture::LogCapture(bool forward) : forward_(forward) {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    outer_ = g_active_capture;
    g_active_capture = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    qInstallMessageHandler(previous_);
    g_active_capture = outer_;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    LogCapture* cap = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        cap = g_active_capture;
    }
    // Only the innermost capture records; with none active the message is dropped.
    if (!cap) return;
    {
        std::lock_guard<std::mutex> lock(cap->mutex_);
        cap->records_.push_back({ctx.category ? ctx.category : "default", type, msg.toStdString()});
    }
    if (cap->forward_ && cap->previous_) cap->previous_(type, ctx, msg);
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<LogRecord> LogCapture::records(const std::string& category, int type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LogRecord> out;
    for (const auto& r : records_)
        if (r.category == category && (type < 0 || r.type == type)) out.push_back(r);
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

}  // namespace quilmo
