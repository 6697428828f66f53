#pragma once
// Runs a parse that may crash inside a third-party library in a short-lived
// child process (not part of the public API). The child does the parse and
// hands the resulting value back through a pipe; a crash, a hang or a blow-up
// there ends only the child and comes back as the read error.

#include <cstdint>
#include <functional>
#include <string>

#include "quilmo/Value.h"

namespace quilmo::utils::FileIO::detail {

// Runs `parse` in a child process and returns its value. An exception thrown by
// `parse` comes back with its message (FileNotFoundError as such, anything else
// as std::runtime_error); a child that crashes, runs out of its time or dies
// otherwise gives the read error for `path`, which `what` names ("its MATLAB
// 7.3 reader"). The time allowed grows with the file's size.
// The child must not touch Qt or anything else that other threads may hold
// locks in: it runs only `parse`.
Value run_contained(const std::string& path, const std::string& what, const std::function<Value()>& parse);

// Called by a parse inside `run_contained` once it knows how many bytes of
// data it is going to decode: a file that compresses well can decode to far
// more than its size suggests, and a machine under load takes its time over
// them. The parse is given time for `data_bytes` on top of what the file's
// size allows, counting at most what the file can decode to, so that only a
// hang still runs into the limit. Does nothing outside a contained parse.
void allow_time_for(std::uint64_t data_bytes);

}  // namespace quilmo::utils::FileIO::detail
