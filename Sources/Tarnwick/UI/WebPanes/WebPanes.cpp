#include "Tarnwick/UI/WebPanes/WebPanes.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/WebPanes/MissingWebPanes.h"
#include "Tarnwick/UI/WebPanes/ProgramWebPanesHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

// Defined when the web panes are linked in (the tests); the application
// loads them from its library instead.
extern "C" tarnwick::WebPanes* tarnwickWebPanes(tarnwick::WebPanesHost& host) __attribute__((weak));

namespace tarnwick {

namespace {

// Beside the program in a build tree; under lib/tarnwick/ of an installed one.
// Only the program's own folder names it.
std::string libraryPath() {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/tarnwick-web.so");
    if (QFileInfo::exists(beside)) return beside.toStdString();
    return (dir + QStringLiteral("/../lib/tarnwick/tarnwick-web.so")).toStdString();
}

WebPanes* loadedPanes = nullptr;

WebPanes* load() {
    if (tarnwickWebPanes) return tarnwickWebPanes(programWebPanesHost());
    const std::string path = libraryPath();
    TWDebugLog::tick("webpanes: load start");
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = library ? nullptr : ::dlerror();
    auto* entry =
        library ? reinterpret_cast<WebPanes* (*)(WebPanesHost&)>(::dlsym(library, "tarnwickWebPanes")) : nullptr;
    if (WebPanes* panes = entry ? entry(programWebPanesHost()) : nullptr) {
        TWDebugLog::tick("webpanes: loaded");
        return panes;
    }
    const std::string why = error ? error : path + ": no web panes in the library";
    TWDebugLog::log("webpanes: load failed " + why);
    static MissingWebPanes missing(why);
    return &missing;
}

}  // namespace

WebPanes& WebPanes::get() {
    if (!loadedPanes) loadedPanes = load();
    return *loadedPanes;
}

WebPanes* WebPanes::loaded() { return loadedPanes; }

}  // namespace tarnwick
