#include "quilmo/utils/Utils.h"

#include "quilmo/Errors.h"

namespace quilmo::utils::Utils {

namespace {

// KeyError's text is its key; the lookup's failure carries a sentence instead,
// which the caller shows under its own line.
class VariableNotFound : public KeyError {
public:
    VariableNotFound(const std::string& name, std::size_t count)
        : KeyError(name),
          message_("the workspace has no variable named '" + name + "' (it holds " + std::to_string(count) +
                   (count == 1 ? " variable)" : " variables)")) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace

Value get_var_from_ws_with_var_name(const Workspace& workspace_data, const std::string& var_name) {
    auto it = workspace_data.find(var_name);
    if (it == workspace_data.end()) throw VariableNotFound(var_name, workspace_data.size());
    return it->second;
}

}  // namespace quilmo::utils::Utils
