/*
 * Keeps Qt's own translator in step with a language code. `setCode` records the code under the
 * lock, then has `install` run on the application's thread, where the old translator is dropped
 * and the first file found by `translationFile` is loaded. The lock covers only the code;
 * `install` changes the translator without it and relies on that thread.
 */
#include "Tarnwick/Core/Strings/FrameworkLanguage.h"

#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

std::mutex lock;
std::optional<std::string> currentCode;
std::unique_ptr<QTranslator> translator;

void install(const std::optional<std::string>& code) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The old translator goes first, so a switch to English, a missing file or an unreadable one
    // leaves none installed.
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    // English is Qt's own language: nothing to load.
    if (!code || code->rfind("en", 0) == 0) return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const auto file = FrameworkLanguage::translationFile(*code, folder);
    if (!file) {
        TWDebugLog::log("l10n: no Qt translation for " + *code);
        return;
    }
    auto next = std::make_unique<QTranslator>();
    if (!next->load(*file)) {
        TWDebugLog::log("l10n: Qt translation unreadable: " + file->toStdString());
        return;
    }
    QCoreApplication::installTranslator(next.get());
    // `installTranslator` takes no ownership, so the object must be kept here for as long as Qt
    // uses it.
    translator = std::move(next);
}

}  // namespace

void FrameworkLanguage::setCode(const std::optional<std::string>& code) {
    {
        std::lock_guard guard(lock);
        currentCode = code;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the code is still remembered, but no translator is loaded
    // until a later call.
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        install(code);
    } else {
        // The lambda holds its own copy of the code, because the caller's reference may be gone
        // when the event loop runs it.
        QMetaObject::invokeMethod(app, [code] { install(code); }, Qt::QueuedConnection);
    }
}

std::optional<std::string> FrameworkLanguage::code() {
    std::lock_guard guard(lock);
    return currentCode;
}

QStringList FrameworkLanguage::candidates(const std::string& code) {
    QString c = QString::fromStdString(code);
    QStringList out;
    // Works on a copy, since `replace` edits in place and the comparisons below need the hyphen.
    out << QString(c).replace(QLatin1Char('-'), QLatin1Char('_'));
    // Qt names its Chinese files by region, not by script.
    if (c == QLatin1String("zh-Hans")) out << QStringLiteral("zh_CN");
    if (c == QLatin1String("zh-Hant")) out << QStringLiteral("zh_TW");
    // "pt-BR" therefore gives pt_BR, then pt.
    if (c.size() > 2) out << c.left(2);
    out.removeDuplicates();
    return out;
}

std::optional<QString> FrameworkLanguage::translationFile(const std::string& code, const QString& folder) {
    for (const QString& c : candidates(code)) {
        const QString path = folder + QStringLiteral("/qtbase_") + c + QStringLiteral(".qm");
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

bool FrameworkLanguage::installed() { return translator != nullptr; }

}  // namespace tarnwick
