#pragma once
// The model file manager: makes the segmentation model file available.

#include <optional>
#include <string>

namespace voskar {
// Path of the verified model file layersegmodel.enc, or nothing when it cannot be made available.
std::optional<std::string> get_model_file_path();
}  // namespace voskar
