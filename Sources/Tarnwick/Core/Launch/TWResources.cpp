/*
 * Finds the resource folder by probing candidate folders for a marker file, and builds checked
 * paths below it. The search runs once and its result, even an empty one, is kept for the life of
 * the process, whereas a single file is looked up on disk at each request.
 */
#include "Tarnwick/Core/Launch/TWResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// A marker every resource folder holds, so an unrelated share/tarnwick or a
// stale build folder is not taken for ours.
constexpr const char* markerFile = "AppIcon.png";

bool isResourceFolder(const QString& folder) { return QFileInfo(folder + "/" + markerFile).isFile(); }

}  // namespace

std::optional<std::string> TWResources::bundle() {
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        QStringList candidates;
        // Without the application object this candidate is skipped, and the kept result would
        // never include it. A program in /opt/x/bin looks in /opt/x/share/tarnwick.
        if (QCoreApplication::instance())
            candidates << QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tarnwick");
#ifdef TARNWICK_BUILD_RESOURCES
        candidates << QStringLiteral(TARNWICK_BUILD_RESOURCES);
#endif
        // Order matters: an installed folder wins over the build tree's.
        for (const QString& c : candidates)
            if (isResourceFolder(c)) return c.toStdString();
        TWDebugLog::log("resources: no resource folder found (" + candidates.join(QLatin1String(", ")).toStdString() +
                        "); icon and packaged pages disabled");
        return std::nullopt;
    }();
    return found;
}

std::optional<std::string> TWResources::file(const std::string& name) {
    auto folder = bundle();
    if (!folder) return std::nullopt;
    const std::string path = *folder + "/" + name;
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        TWDebugLog::log("resources: missing " + name);
        return std::nullopt;
    }
    return path;
}

}  // namespace tarnwick
