#pragma once
// Named loggers as Qt logging categories, and a capture helper for tests.

#include <QLoggingCategory>
#include <QString>
#include <mutex>
#include <string>
#include <vector>

namespace quilmo {

// The category with this name; created on first use and kept for the process.
const QLoggingCategory& logger(const char* name);

struct LogRecord {
    std::string category;
    QtMsgType type;
    std::string message;
};

// Installs a message handler that records every log line while it lives
// (and forwards to the previous handler when `forward` is true).
class LogCapture {
public:
    explicit LogCapture(bool forward = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Records of one category (and of one type, unless type is -1).
    std::vector<LogRecord> records(const std::string& category, int type = -1) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg);
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    QtMessageHandler previous_ = nullptr;
    bool forward_ = false;
    LogCapture* outer_ = nullptr;
};

}  // namespace quilmo
