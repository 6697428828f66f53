#include "Voskar.h"

namespace voskar {
// Placeholder until the model file manager lands: no model file is available yet.
std::optional<std::string> get_model_file_path() { return std::nullopt; }
}  // namespace voskar
