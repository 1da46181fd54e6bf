/*
 * Holds the settings in memory as values_ and moves them to and from the store by walking one
 * table, whose rows tie a public name to a stored key, a field and a rule. reload() fills the
 * fields row by row with loading_ set, which turns the apply functions into no-ops while signals
 * go out. A change is routed by changed(): the language and the inbound choice have their own
 * paths, and any other name writes the table's remaining rows in one batch and then runs the side
 * effects. Callers that know a setting by name alone go through setValue() and value().
 */
#include "Tarnwick/Core/Settings/SettingsModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Tarnwick/Core/Panes/RendererChoice.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

using V = SettingsValues;
using Rule = SettingsModel::Rule;

// What a text row reads as when its key is absent; flags take their default from the table
// instead.
const SettingsValues defaults{};

// A stored number as an int, truncated toward zero; none when absent or not
// finite. Out-of-range values saturate.
std::optional<int> storedInt(const char* key) {
    const auto v = AppSettings::readNumber(key);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    const double t = std::trunc(*v);
    // The bounds are tested while the value is still a double, because casting one that does not
    // fit an int is undefined. 13.9 gives 13, -2.7 gives -2 and 1e12 gives the largest int.
    if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// Integers in full ("1000000", never "1e+06"); fractions as short as they
// read back exactly enough for a setting ("0.85").
std::string number(int v) { return std::to_string(v); }
// 15 significant digits hide binary rounding noise: 0.1 + 0.2 is written as "0.3".
std::string number(double v) { return QString::number(v, 'g', 15).toStdString(); }

}  // namespace

const std::vector<SettingsModel::Property>& SettingsModel::properties() {
    // Row order is the order of reading, signalling and writing. The name and the key can differ,
    // as in "ghost" and "ghostEnabled", and renaming a key would orphan what users have stored.
    // The last column counts for the two flag rules alone, and must agree with the default of the
    // matching AppSettings accessor. claudeInbound has no key because its value comes from the
    // effects, not from this store.
    static const std::vector<Property> rows = {
        {"themeName", "theme", &V::themeName, Rule::text},
        {"backgroundOpacity", "backgroundOpacity", &V::backgroundOpacity, Rule::opacity},
        {"terminalPadding", "terminalPadding", &V::terminalPadding, Rule::padding},
        {"fontName", "fontName", &V::fontName, Rule::fontName},
        {"fontSize", "fontSize", &V::fontSize, Rule::fontSize},
        {"scrollback", "scrollback", &V::scrollback, Rule::scrollback},
        {"renderer", "renderer", &V::renderer, Rule::renderer},
        {"cursorShape", "cursorShape", &V::cursorShape, Rule::text},
        {"cursorBlink", "cursorBlink", &V::cursorBlink, Rule::flag, true},
        {"optionMeta", "optionMeta", &V::optionMeta, Rule::flag, true},
        {"autoCopy", "autoCopy", &V::autoCopy, Rule::changedFlag, true},
        {"bellSound", "bellSound", &V::bellSound, Rule::flag, true},
        {"restoreTabs", "restoreTabs", &V::restoreTabs, Rule::flag, true},
        {"sessionKeeper", "sessionKeeper", &V::sessionKeeper, Rule::flag, true},
        {"agentPaneCLI", "agentPaneCLI", &V::agentPaneCLI, Rule::flag, true},
        {"codexAppServer", "codexAppServer", &V::codexAppServer, Rule::flag, false},
        {"builtinBrowser", "builtinBrowser", &V::builtinBrowser, Rule::flag, true},
        {"devPreviewChip", "devPreviewChip", &V::devPreviewChip, Rule::flag, true},
        {"builtinMarkdown", "builtinMarkdown", &V::builtinMarkdown, Rule::flag, true},
        {"markdownLinksInternal", "markdownLinksInternal", &V::markdownLinksInternal, Rule::flag, true},
        {"codeLinksInternal", "codeLinksInternal", &V::codeLinksInternal, Rule::flag, true},
        {"terminalFilesInternal", "terminalFilesInternal", &V::terminalFilesInternal, Rule::flag, true},
        {"confirmClose", "confirmClose", &V::confirmClose, Rule::flag, true},
        {"confirmPaste", "confirmPaste", &V::confirmPaste, Rule::flag, true},
        {"notifyCompletion", "notifyCompletion", &V::notifyCompletion, Rule::flag, true},
        {"agentNotifications", "agentNotifications", &V::agentNotifications, Rule::flag, true},
        {"ghost", "ghostEnabled", &V::ghost, Rule::flag, true},
        {"completionMenu", "completionMenu", &V::completionMenu, Rule::flag, true},
        {"agentReply", "agentReply", &V::agentReply, Rule::flag, true},
        {"failureSuggest", "failureSuggest", &V::failureSuggest, Rule::flag, true},
        {"cloudSuggest", "cloudSuggest", &V::cloudSuggest, Rule::flag, false},
        {"aiInvoke", "aiInvoke", &V::aiInvoke, Rule::flag, true},
        {"aiInvokeTrigger", "aiInvokeTrigger", &V::aiInvokeTrigger, Rule::trigger},
        {"aiInvokeBackend", "aiInvokeBackend", &V::aiInvokeBackend, Rule::text},
        {"narrowFlags", "riNarrow", &V::narrowFlags, Rule::flag, false},
        {"sidebarGlass", "sidebarGlass", &V::sidebarGlass, Rule::flag, true},
        {"quotaPanel", "quotaPanel", &V::quotaPanel, Rule::flag, true},
        {"improveDataSharing", "improveDataSharing", &V::improveDataSharing, Rule::changedFlag, true},
        {"webhookEnabled", "webhookEnabled", &V::webhookEnabled, Rule::flag, false},
        {"webhookURL", "webhookURL", &V::webhookURL, Rule::text},
        {"webhookFormat", "webhookFormat", &V::webhookFormat, Rule::text},
        {"webhookChatID", "webhookChatID", &V::webhookChatID, Rule::text},
        {"webhookOnDone", "webhookOnDone", &V::webhookOnDone, Rule::flag, true},
        {"webhookOnBlocked", "webhookOnBlocked", &V::webhookOnBlocked, Rule::flag, true},
        {"languageCode", "languageCode", &V::languageCode, Rule::language},
        {"claudeInbound", "", &V::claudeInbound, Rule::claude},
    };
    return rows;
}

// The pointer stays valid for the life of the process, as the table is built once; null for an
// unknown name.
const SettingsModel::Property* SettingsModel::property(std::string_view name) {
    for (const Property& p : properties())
        if (p.name == name) return &p;
    return nullptr;
}

// Two fields are equal when they have the same type and point to the same member; a field without
// a row gives an empty name.
std::string_view SettingsModel::fieldName(const Field& field) {
    for (const Property& p : properties())
        if (p.field == field) return p.name;
    return {};
}

SettingsModel& SettingsModel::shared() {
    // Never destroyed, so the reference also holds while other statics are torn down at exit.
    static auto* model = new SettingsModel();
    return *model;
}

SettingsModel::SettingsModel(std::shared_ptr<SettingsEffects> effects, QObject* parent)
    : QObject(parent), effects_(std::move(effects)) {}

void SettingsModel::setEffects(std::shared_ptr<SettingsEffects> effects) { effects_ = std::move(effects); }

SettingsEffects& SettingsModel::effects() {
    // Stands in when no effects were given, so callers here need no null check.
    static SettingsEffects none;
    return effects_ ? *effects_ : none;
}

void SettingsModel::reload() {
    // Slots run in the middle of the load. Without this flag, one that sets a value could write
    // fields not yet read over the stored ones.
    loading_ = true;
    auto readRow = [this](const Property& p) {
        const std::string key(p.key);
        switch (p.rule) {
            case Rule::text:
            case Rule::fontName:
            case Rule::renderer:
            case Rule::language: {
                auto field = std::get<std::string V::*>(p.field);
                values_.*field = AppSettings::readString(key.c_str()).value_or(defaults.*field);
                break;
            }
            case Rule::opacity: {
                // Zero counts as unset, so absent, 0 and non-finite all give a fully opaque 1.0; a
                // negative number is raised to minOpacity.
                const double v = AppSettings::readNumber(key.c_str()).value_or(0);
                values_.backgroundOpacity = (v == 0 || !std::isfinite(v)) ? 1.0 : std::clamp(v, minOpacity, maxOpacity);
                break;
            }
            case Rule::padding:
                values_.terminalPadding = std::clamp(storedInt(key.c_str()).value_or(0), 0, maxPadding);
                break;
            case Rule::fontSize: {
                // Absent, zero, negative or non-finite gives 13, and 14.7 gives 14. No upper bound
                // is applied here.
                const double v = AppSettings::readNumber(key.c_str()).value_or(0);
                values_.fontSize = (v > 0 && std::isfinite(v)) ? storedInt(key.c_str()).value_or(13) : 13;
                break;
            }
            case Rule::scrollback: {
                // 0, -5 and an absent key all read as 10000. A value above maxScrollback is kept
                // as read and clamped when written.
                const int v = storedInt(key.c_str()).value_or(0);
                values_.scrollback = v < 1 ? 10000 : v;
                break;
            }
            case Rule::flag:
            case Rule::changedFlag:
                values_.*std::get<bool V::*>(p.field) = AppSettings::readBool(key.c_str(), p.flagDefault);
                break;
            case Rule::trigger: values_.aiInvokeTrigger = AppSettings::aiInvokeTrigger(); break;
            case Rule::claude: values_.claudeInbound = effects().claudeInbound().value_or("default"); break;
        }
        // Sent for every row, changed or not, while the rows after it still hold their old values.
        Q_EMIT propertyChanged(QString::fromUtf8(p.name.data(), static_cast<qsizetype>(p.name.size())));
    };
    // Dereferenced below without a check, so this row must stay in the table. The "narrowFlags"
    // row must stay too: it alone triggers the language read.
    const Property* language = property("languageCode");
    for (const Property& p : properties()) {
        if (p.rule == Rule::language) continue;
        readRow(p);
        // The language is read right after the flag-emoji width.
        if (p.name == "narrowFlags") readRow(*language);
    }
    // Cleared before the final signal, so changes made by its slots are saved.
    loading_ = false;
    Q_EMIT reloaded();
}

void SettingsModel::refreshClaudeInbound() {
    // Restored rather than cleared, so a call from within reload() does not end the load early.
    const bool wasLoading = loading_;
    loading_ = true;
    values_.claudeInbound = effects().claudeInbound().value_or("default");
    Q_EMIT propertyChanged(QStringLiteral("claudeInbound"));
    loading_ = wasLoading;
}

void SettingsModel::changed(std::string_view name, const std::string& previousInbound) {
    // Listeners hear of the change before it is stored or its effects run.
    Q_EMIT propertyChanged(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (name == "languageCode")
        applyLanguage();
    else if (name == "claudeInbound")
        applyClaudeInbound(previousInbound);
    else
        apply();
}

void SettingsModel::apply() {
    // Past this point the batch covers the whole table, not just the setting that changed.
    if (loading_) return;
    std::vector<std::pair<std::string, std::optional<std::string>>> writes;
    std::optional<bool> autoCopyChanged;
    bool improveTurnedOff = false;
    for (const Property& p : properties()) {
        std::string key(p.key);
        switch (p.rule) {
            case Rule::text: writes.emplace_back(key, values_.*std::get<std::string V::*>(p.field)); break;
            case Rule::opacity:
                // The clamp shapes the stored text alone; values_ keeps what was set until the
                // next reload. Padding and scrollback work the same way.
                writes.emplace_back(key, number(std::clamp(values_.backgroundOpacity, minOpacity, maxOpacity)));
                break;
            case Rule::padding:
                writes.emplace_back(key, number(std::clamp(values_.terminalPadding, 0, maxPadding)));
                break;
            case Rule::fontName:
                // An empty name removes the key, where a plain text row would store the empty
                // string.
                writes.emplace_back(key, values_.fontName.empty() ? std::nullopt : std::optional(values_.fontName));
                break;
            // The appearance refresh that follows clamps it into 8...32.
            case Rule::fontSize: writes.emplace_back(key, number(static_cast<double>(values_.fontSize))); break;
            case Rule::scrollback:
                writes.emplace_back(key, number(std::clamp(values_.scrollback, minScrollback, maxScrollback)));
                break;
            case Rule::renderer:
                writes.emplace_back(
                    key, std::string(panes::rendererSettingName(panes::rendererSettingFrom(values_.renderer))));
                break;
            case Rule::flag: writes.emplace_back(key, values_.*std::get<bool V::*>(p.field) ? "true" : "false"); break;
            case Rule::changedFlag: {
                const bool v = values_.*std::get<bool V::*>(p.field);
                // Compared with the store before the batch is written, since afterwards the two
                // would match. With autoCopy absent and defaulting to true, a value of true writes
                // nothing and the key stays absent; false writes "false" and triggers the sync
                // below.
                if (AppSettings::readBool(key.c_str(), p.flagDefault) == v) break;
                writes.emplace_back(key, v ? "true" : "false");
                if (p.name == "autoCopy") autoCopyChanged = v;
                if (p.name == "improveDataSharing" && !v) improveTurnedOff = true;
                break;
            }
            case Rule::trigger:
                writes.emplace_back(key, AppSettings::normalisedAiInvokeTrigger(values_.aiInvokeTrigger));
                break;
            case Rule::language:
            case Rule::claude: break;
        }
    }
    // Written before the effects run, so any of them that reads the settings finds the new ones.
    AppSettings::writeMany(writes);
    if (autoCopyChanged) effects().syncCodexAutoCopy(*autoCopyChanged);
    if (improveTurnedOff) effects().clearImproveQueue();
    // From here on the calls follow every apply, whichever setting changed.
    effects().applyAppearance();
    effects().cloudSettingsChanged();
    if (values_.agentPaneCLI) effects().installAgentCLI();
    effects().applyAgentCLISettings();
    effects().syncBrowserGuidance();
}

void SettingsModel::applyLanguage() {
    if (loading_) return;
    // Empty means no choice of language: the key goes away and the effect receives no value.
    if (values_.languageCode.empty())
        AppSettings::remove("languageCode");
    else
        AppSettings::writeString("languageCode", values_.languageCode);
    effects().applyLanguage(values_.languageCode.empty() ? std::nullopt : std::optional(values_.languageCode));
}

void SettingsModel::applyClaudeInbound(const std::string& previous) {
    // The comparison keeps an unchanged choice from being written again.
    if (loading_ || values_.claudeInbound == previous) return;
    const std::string& v = values_.claudeInbound;
    bool written = false;
    // "default" is the model's word for no value, and mirrors how an absent value is read.
    if (v == "default") {
        written = effects().setClaudeInbound(std::nullopt);
    } else if (v == "accept" || v == "hold" || v == "refuse") {
        written = effects().setClaudeInbound(v);
    } else {
        // An unknown word is not passed on. Reading the real value back replaces it in the model,
        // as happens below when the write fails, and loading_ keeps that signal from causing
        // another write.
        refreshClaudeInbound();
        return;
    }
    if (!written) refreshClaudeInbound();
}

bool SettingsModel::setValue(std::string_view name, const QVariant& value) {
    const Property* p = property(name);
    // False means an unknown name or an unusable value, and the field is left alone. True means
    // the value was converted and handed to set().
    if (!p || !value.isValid()) return false;
    bool ok = true;
    std::visit(
        [&](auto field) {
            using T = std::remove_reference_t<decltype(values_.*field)>;
            if constexpr (std::is_same_v<T, bool>) {
                // Bools are strict: 1 or "true" is refused. Numbers are looser, so the text "12"
                // is accepted for an int.
                if (value.typeId() != QMetaType::Bool)
                    ok = false;
                else
                    set(field, value.toBool());
            } else if constexpr (std::is_same_v<T, int>) {
                const int v = value.toInt(&ok);
                if (ok) set(field, v);
            } else if constexpr (std::is_same_v<T, double>) {
                const double v = value.toDouble(&ok);
                if (ok) set(field, v);
            } else {
                if (!value.canConvert<QString>())
                    ok = false;
                else
                    set(field, value.toString().toStdString());
            }
        },
        p->field);
    return ok;
}

QVariant SettingsModel::value(std::string_view name) const {
    const Property* p = property(name);
    // An unknown name gives an invalid QVariant, which setValue() would refuse. Other results keep
    // the field's own type, so a bool read here can be passed straight back.
    if (!p) return {};
    return std::visit(
        [&](auto field) -> QVariant {
            const auto& v = values_.*field;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return QString::fromStdString(v);
            else
                return QVariant(v);
        },
        p->field);
}

}  // namespace tarnwick
