/*
 * Builds and reads workspace-variable drag payloads. The name goes under the custom MIME type and,
 * after "ws.", into plain text.
 */
#include "quilmo/WorkspaceDrag.h"

#include <QMimeData>

namespace quilmo {

QMimeData* make_workspace_drag_data(const QString& name) {
    auto* data = new QMimeData;
    data->setData(kWorkspaceVariableMimeType, name.toUtf8());
    data->setText(QString(kWorkspaceDragPrefix) + name);
    return data;
}

std::optional<QString> workspace_variable_from_text(const QString& text) {
    const QString prefix = kWorkspaceDragPrefix;
    if (!text.startsWith(prefix, Qt::CaseSensitive)) return std::nullopt;
    // "ws.volume" gives "volume", and "ws." alone gives an empty name.
    return text.mid(prefix.size());
}

}  // namespace quilmo
