#pragma once
// Qt's own texts (standard dialog buttons, context menus of text fields)
// follow the interface language: a translator of Qt's "qtbase_<code>.qm"
// swapped in on every change. Without a chosen code, Qt keeps its own
// choice. Main thread for installing; `setCode` hops there when needed.

#include <optional>
#include <string>

#include <QString>
#include <QStringList>

namespace tarnwick {

class FrameworkLanguage {
public:
    FrameworkLanguage() = delete;

    static void setCode(const std::optional<std::string>& code);
    static std::optional<std::string> code();
    // File names tried for a code, in order ("zh-Hans" → zh_Hans, zh_CN, zh).
    static QStringList candidates(const std::string& code);
    // The first candidate present in `folder`, or nothing.
    static std::optional<QString> translationFile(const std::string& code, const QString& folder);
    // Whether a translator is installed now.
    static bool installed();
};

}  // namespace tarnwick
