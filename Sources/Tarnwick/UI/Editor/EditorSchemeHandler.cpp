/*
 * Answers the editor pages' requests with files from a fixed set of named root folders. The roots
 * are gathered once, when the handler is built, and given to the resolver. Each request runs
 * through serve, which turns a URL into either a readable file's path or a refusal text, and
 * requestStarted then opens that file and hands it to the engine. The file is checked twice, by
 * path in serve and by descriptor on opening, because it can change in between.
 */
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/Core/Launch/TWResources.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {
// A root whose folder is not found is simply left out. The second string of each pair is only a
// probe: for "monaco" the root is the folder "monaco" itself, and "vs" inside it shows that the
// library is there.
std::map<std::string, std::string> pageRoots() {
    std::map<std::string, std::string> roots;
    if (auto bundle = TWResources::bundle(); bundle && QFileInfo(QString::fromStdString(*bundle + "/editor")).isDir())
        roots["editor"] = *bundle + "/editor";
    for (const auto& [name, probe] : {std::pair{"vditor", "dist"}, {"monaco", "vs"}, {"crepe", "dist"}})
        if (auto folder = EditorSchemeHandler::vendorRoot(name, probe)) roots[name] = *folder;
    return roots;
}
}  // namespace

void EditorSchemeHandler::registerScheme() {
    // Chromium's sandbox refuses to start for root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A test's main registers it before the library's first use does.
    if (QWebEngineUrlScheme::schemeByName(scheme).name() == scheme) return;
    QWebEngineUrlScheme s(scheme);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
               QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(s);
}

EditorSchemeHandler::EditorSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), resolver_(pageRoots()) {}

// The installed folder is tried before the build's own, and the first that holds the probe wins.
// With the program in /opt/t/bin, the installed candidate is /opt/t/share/tarnwick/vendor. Without
// an application object that candidate is skipped, since the program's directory comes from it.
std::optional<std::string> EditorSchemeHandler::vendorRoot(const std::string& name, const std::string& probe) {
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tarnwick/vendor");
#ifdef TARNWICK_BUILD_VENDOR
    folders << QStringLiteral(TARNWICK_BUILD_VENDOR);
#endif
    for (const QString& f : folders) {
        const QString folder = f + "/" + QString::fromStdString(name);
        if (QFileInfo::exists(folder + "/" + QString::fromStdString(probe))) return folder.toStdString();
    }
    return std::nullopt;
}

EditorSchemeHandler::Served EditorSchemeHandler::serve(const QUrl& url) const {
    if (!url.isValid() || url.isEmpty()) return {.error = "editor: not allowed -"};
    // The resolver gets the decoded path, so "a%20b" is looked up as "a b", while the refusal
    // below quotes the URL in its encoded form.
    const auto file = resolver_.resolve(url.path(QUrl::FullyDecoded).toStdString());
    if (!file) return {.error = "editor: not allowed " + url.toString(QUrl::FullyEncoded).toStdString()};
    const QFileInfo info(QString::fromStdString(*file));
    if (!info.isFile() || !info.isReadable()) return {.error = "editor: unreadable " + info.fileName().toStdString()};
    return {.file = *file,
            .type = EditorResourceResolver::mime(EditorFileClassification::extensionOf(info.fileName().toStdString())),
            .length = info.size()};
}

void EditorSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const Served served = serve(job->requestUrl());
    if (served.file.empty()) {
        TWDebugLog::log(served.error);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Opened here without waiting, so a pipe swapped in since the check
    // cannot hang the engine's reading thread; the QFile owns the descriptor.
    auto opened = base::openRegularFile(served.file);
    // The file has no parent, so until it is tied to the job below each failing path must delete
    // it. The descriptor is released from its first owner only after the open succeeds, which
    // leaves exactly one owner to close it.
    auto* file = new QFile;
    if (!opened || !file->open(opened->fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        delete file;
        TWDebugLog::log("editor: unreadable " +
                        QFileInfo(QString::fromStdString(served.file)).fileName().toStdString());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    (void)opened->fd.release();
    // The engine reads the file on its own thread until the job goes; the
    // file is not the engine's to delete.
    QObject::connect(job, &QObject::destroyed, file, &QObject::deleteLater);
    job->reply(QByteArray::fromStdString(served.type), file);
}

}  // namespace tarnwick
