/*
 * Numbers extension objects with one process-wide atomic counter. For example, "seg" then "view"
 * give "seg-1", then "view-2".
 */
#include "quilmo_extension_sdk/BaseExtension.h"

#include <atomic>

namespace quilmo_extension_sdk {

namespace {
std::atomic<int> g_next_id{1};
}

BaseExtension::BaseExtension(const std::string& extension_name, const std::string& author_name)
    : extension_name_(extension_name),
      author_name_(author_name),
      id_(extension_name + "-" + std::to_string(g_next_id++)) {}

BaseExtension::~BaseExtension() = default;

}  // namespace quilmo_extension_sdk
