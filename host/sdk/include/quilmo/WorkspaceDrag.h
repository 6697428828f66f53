#pragma once
// The payload of a drag that takes a variable out of the host's workspace.
// It names the variable twice: under its own MIME type (the name as UTF-8),
// so a receiver can tell a workspace drag from any other, and as the plain
// text "ws." followed by the name, which is what tools receive and read.

#include <QString>
#include <optional>

class QMimeData;

namespace quilmo {

inline constexpr char kWorkspaceVariableMimeType[] = "application/x-quilmo-workspace-variable";
inline constexpr char kWorkspaceDragPrefix[] = "ws.";

// A new payload for the variable `name`; the caller (usually QDrag) owns it.
QMimeData* make_workspace_drag_data(const QString& name);

// The variable a text names: what follows "ws." when the text begins with it
// exactly (case-sensitive, nothing trimmed); the name may be empty. None for
// any other text.
std::optional<QString> workspace_variable_from_text(const QString& text);

}  // namespace quilmo
