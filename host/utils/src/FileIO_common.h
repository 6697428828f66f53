#pragma once
// Helpers shared by the file readers and writers (not part of the public API).

#include <cstdint>
#include <string>
#include <string_view>

#include "quilmo/CurveData.h"
#include "quilmo/Value.h"

namespace quilmo::utils::FileIO::detail {

// Throws FileNotFoundError unless `path` names an existing regular file.
void require_file(const std::string& path);
// As require_file, and refuses an empty file.
void require_nonempty_file(const std::string& path);

// The error every reader raises for a file it cannot read: "Cannot read '<path>': <reason>".
[[noreturn]] void fail_read(const std::string& path, const std::string& reason);
[[noreturn]] void fail_write(const std::string& path, const std::string& reason);

// The whole file as bytes; raises (naming the file) when it cannot be opened or read.
std::string read_all_bytes(const std::string& path);

// Writes `bytes` to a temporary file beside `path` and renames it into place,
// so a failed write never leaves a half-written file under the final name.
void write_file_atomically(const std::string& path, std::string_view bytes);

// A segmentation record from a workspace-style value: a CurveData as is, or a
// map with the record's fields ("curves" required; "volume_size", "permute",
// "flip", "flatten_offset", "flatten_baseline" optional). `where` names the
// value in error messages. Raises std::runtime_error for anything else.
CurveDataPtr record_from_value(const Value& value, const std::string& where);

}  // namespace quilmo::utils::FileIO::detail
