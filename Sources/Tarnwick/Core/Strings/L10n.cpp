/*
 * Holds the current interface language and resolves text keys against it. `bootstrap` feeds the
 * stored code to `apply`, which first passes the choice on to Qt's own texts, then swaps the
 * language under the lock. Lookups copy the language out under that lock and search the table
 * after releasing it.
 */
#include "Tarnwick/Core/Strings/L10n.h"

#include <QCoreApplication>
#include <QThread>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/FrameworkLanguage.h"
#include "Tarnwick/Core/Strings/LocalizationTables.h"

namespace tarnwick {

L10n& L10n::shared() {
    static L10n* instance = new L10n();
    return *instance;
}

AppLanguage L10n::language() const {
    std::lock_guard guard(lock_);
    return language_;
}

void L10n::bootstrap() {
    auto code = AppSettings::readString("languageCode");
    if (code && code->empty()) code.reset();
    apply(code, false);
}

void L10n::apply(const std::optional<std::string>& code, bool notify) {
    const std::optional<AppLanguage> parsed = code ? languageFromCode(*code) : std::nullopt;
    // Framework texts follow only a language the user chose; otherwise Qt
    // keeps its own choice.
    FrameworkLanguage::setCode(parsed ? std::optional<std::string>(std::string(languageCode(*parsed))) : std::nullopt);
    const AppLanguage next = parsed.value_or(systemDefaultLanguage());
    AppLanguage old;
    {
        // The lock ends with this block, before the signal: a slot that calls `string` takes the
        // same non-recursive mutex and would otherwise deadlock.
        std::lock_guard guard(lock_);
        old = language_;
        language_ = next;
    }
    // Choosing "de" where the system default was already German still reaches Qt's texts above,
    // but is not announced, as the language stays the same.
    if (!notify || old == next) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        Q_EMIT languageDidChange();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT languageDidChange(); }, Qt::QueuedConnection);
}

std::string L10n::lookup(AppLanguage language, std::string_view key) {
    const std::string k(key);
    const auto& table = LocalizationTables::table(language);
    if (auto it = table.find(k); it != table.end()) return it->second;
    if (language != AppLanguage::en) {
        const auto& en = LocalizationTables::table(AppLanguage::en);
        if (auto it = en.find(k); it != en.end()) return it->second;
    }
    return k;
}

std::string L10n::string(std::string_view key) const { return lookup(language(), key); }

std::string L10n::format(std::string_view key, std::initializer_list<FormatArg> args) const {
    // The span only views the caller's argument list, which lives no longer than the calling
    // expression.
    return formatText(string(key), std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace tarnwick
