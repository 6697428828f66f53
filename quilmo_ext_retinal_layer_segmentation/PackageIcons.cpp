#include "PackageIcons.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStringList>
#include <mutex>

#include "quilmo/Logging.h"

namespace {

// The package root: the folder of this module, or of its parent, that holds the theme.
QString packageRoot() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&registerPackageIcons), &info) || !info.dli_fname) return QString();
    QDir dir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
    for (int up = 0; up < 2; ++up) {
        if (QFileInfo::exists(dir.filePath(QString("icons/%1/index.theme").arg(kPackageIconTheme))))
            return dir.absolutePath();
        if (!dir.cdUp()) break;
    }
    return QString();
}

void appendOnce(QStringList paths, const QString& path, void (*set)(const QStringList&)) {
    if (paths.contains(path)) return;
    paths << path;
    set(paths);
}

}  // namespace

void registerPackageIcons() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString root = packageRoot();
        if (root.isEmpty()) {
            qCWarning(quilmo::logger("quilmo_ext_retinal_layer_segmentation"), "%s",
                      "The package's icon theme was not found: buttons may show no icons.");
            return;
        }
        const QString icons = root + "/icons";
        // Appended: themes of the same name elsewhere on the search path come first.
        appendOnce(QIcon::themeSearchPaths(), icons, &QIcon::setThemeSearchPaths);
        const QString fallback = QIcon::fallbackThemeName();
        if (fallback.isEmpty() || fallback == "hicolor") QIcon::setFallbackThemeName(kPackageIconTheme);
        // Without any desktop theme Qt looks in no theme at all, the fallback
        // included: the shipped theme then stands in (it inherits hicolor).
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(kPackageIconTheme);
        // Used when no theme on the search path has the icon.
        appendOnce(QIcon::fallbackSearchPaths(), QString("%1/%2/48x48/actions").arg(icons, kPackageIconTheme),
                   &QIcon::setFallbackSearchPaths);
    });
}
