/*
 * Two stores behind one settings interface: one in plain maps, one on QSettings. Both answer a
 * missing value with the fallback, nothing or an empty map. They differ in that the maps hold
 * bools, strings and string maps apart, so one key can carry a value of each kind, while in
 * QSettings a later write under the same key replaces the earlier one whatever its type.
 */
#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"

#include <QSettings>
#include <QVariantMap>

namespace tarnwick {

// The maps compare with std::less<>, so a string_view is looked up without building a std::string;
// the setters need one to own the key.
bool MemoryAgentConfigSettings::boolValue(std::string_view key, bool fallback) const {
    const auto it = bools_.find(key);
    return it == bools_.end() ? fallback : it->second;
}

void MemoryAgentConfigSettings::setBool(std::string_view key, bool value) { bools_[std::string(key)] = value; }

std::optional<std::string> MemoryAgentConfigSettings::stringValue(std::string_view key) const {
    const auto it = strings_.find(key);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

void MemoryAgentConfigSettings::setString(std::string_view key, const std::string& value) {
    strings_[std::string(key)] = value;
}

std::map<std::string, std::string> MemoryAgentConfigSettings::stringMap(std::string_view key) const {
    const auto it = maps_.find(key);
    return it == maps_.end() ? std::map<std::string, std::string>{} : it->second;
}

void MemoryAgentConfigSettings::setStringMap(std::string_view key, const std::map<std::string, std::string>& value) {
    maps_[std::string(key)] = value;
}

namespace {
// The length is passed along because a string_view need not end in a null character.
QString qkey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }
}  // namespace

QSettingsAgentConfigSettings::QSettingsAgentConfigSettings(std::unique_ptr<QSettings> settings)
    : settings_(std::move(settings)) {}

// Defined here, where QSettings is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
QSettingsAgentConfigSettings::~QSettingsAgentConfigSettings() = default;

bool QSettingsAgentConfigSettings::boolValue(std::string_view key, bool fallback) const {
    if (!settings_) return fallback;
    const QVariant v = settings_->value(qkey(key));
    if (!v.isValid()) return fallback;
    // A value set in this run still has its real type; one read back from an INI file arrives
    // below as "true" or "false".
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // INI files keep every value as text.
    const QString text = v.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    // Other text, such as "1" or "yes", is not taken for a bool. QVariant's own conversion would
    // read "yes" as true.
    return fallback;
}

void QSettingsAgentConfigSettings::setBool(std::string_view key, bool value) {
    if (settings_) settings_->setValue(qkey(key), value);
}

std::optional<std::string> QSettingsAgentConfigSettings::stringValue(std::string_view key) const {
    if (!settings_) return std::nullopt;
    const QVariant v = settings_->value(qkey(key));
    // No conversion is made: a stored bool or number reads as nothing, not as its text.
    if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().toStdString();
}

void QSettingsAgentConfigSettings::setString(std::string_view key, const std::string& value) {
    if (settings_) settings_->setValue(qkey(key), QString::fromStdString(value));
}

std::map<std::string, std::string> QSettingsAgentConfigSettings::stringMap(std::string_view key) const {
    std::map<std::string, std::string> out;
    if (!settings_) return out;
    const QVariant v = settings_->value(qkey(key));
    // Covers a missing key as well, since an invalid QVariant has a different type id.
    if (v.typeId() != QMetaType::QVariantMap) return out;
    const QVariantMap map = v.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Entries that are not strings are left out; the others are still returned.
        if (it.value().typeId() == QMetaType::QString) out[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return out;
}

// Replaces the stored map as a whole, so keys absent from `value` disappear.
void QSettingsAgentConfigSettings::setStringMap(std::string_view key, const std::map<std::string, std::string>& value) {
    if (!settings_) return;
    QVariantMap map;
    for (const auto& [k, v] : value) map.insert(QString::fromStdString(k), QString::fromStdString(v));
    settings_->setValue(qkey(key), map);
}

bool QSettingsAgentConfigSettings::sync() {
    if (!settings_) return false;
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace tarnwick
