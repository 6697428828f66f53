#pragma once
// The host's workspace utilities, called as Utils::<routine>.

#include <string>

#include "quilmo/Value.h"

namespace quilmo::utils::Utils {

// The value of the workspace variable `var_name` (exact name).
// Throws quilmo::KeyError when the workspace holds no variable of that name;
// its message names the variable and how many the workspace holds.
Value get_var_from_ws_with_var_name(const Workspace& workspace_data, const std::string& var_name);

}  // namespace quilmo::utils::Utils
