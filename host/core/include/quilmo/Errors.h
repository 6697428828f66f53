#pragma once
// Failure kinds of the tool. Messages are the texts the user or the log sees.

#include <stdexcept>
#include <string>

namespace quilmo {

// An argument of the wrong kind, missing, surplus or given twice.
class TypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A record without a key that is read.
class KeyError : public std::out_of_range {
public:
    explicit KeyError(const std::string& key) : std::out_of_range(key), key_(key) {}
    const std::string& key() const { return key_; }
private:
    std::string key_;
};

// A read or write error of the file system.
class OSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileNotFoundError : public OSError {
public:
    using OSError::OSError;
};

// A module (shared library) or a name inside it that cannot be loaded.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text of an exception and, for nested exceptions, of each cause joined by ": ".
std::string describe_exception(const std::exception& e);

}  // namespace quilmo
