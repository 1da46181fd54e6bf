#pragma once
// The shared localiser: the current interface language and every text by
// key, falling back to English and then to the key itself. Changing the
// language is announced on the main thread (`languageDidChange`), where the
// menus are rebuilt and open views re-read their texts.
//
// `string`, `format` and `language` may be called from any thread; `apply`
// too, but its announcement always runs on the main thread.

#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>

#include "Tarnwick/Core/Strings/AppLanguage.h"
#include "Tarnwick/Core/Strings/TextFormat.h"

namespace tarnwick {

class L10n : public QObject {
    Q_OBJECT
public:
    static L10n& shared();

    AppLanguage language() const;

    // Reads "languageCode" from the settings and applies it without an
    // announcement (no views exist yet).
    void bootstrap();
    // Makes the language of `code` current; an absent or unknown code means
    // the system's choice. With `notify`, a change is announced.
    void apply(const std::optional<std::string>& code, bool notify);

    std::string string(std::string_view key) const;
    QString text(std::string_view key) const { return QString::fromStdString(string(key)); }
    std::string format(std::string_view key, std::initializer_list<FormatArg> args) const;

    // The lookup itself, for a given language (tests, previews).
    static std::string lookup(AppLanguage language, std::string_view key);

Q_SIGNALS:
    // Main thread only.
    void languageDidChange();

private:
    L10n() = default;
    mutable std::mutex lock_;
    AppLanguage language_ = AppLanguage::en;
};

}  // namespace tarnwick
