#pragma once
// Rows bound two-way to a settings model property: the control writes the
// model at every change and follows the model when it changes (a reload, a
// sync). Main thread.

#include <functional>
#include <optional>
#include <string_view>

#include <QString>

#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"

class QVBoxLayout;

namespace tarnwick {

// The localised text of a key.
QString l10nText(std::string_view key);

SettingsRow* switchRow(SettingsModel& model, const char* property, const QString& title,
                       std::optional<QString> subtitle);
SettingsRow* dropdownRow(SettingsModel& model, const char* property, const QString& title,
                         std::optional<QString> subtitle, QSDropdown::Options options, QSize size);
// A switch over a stored key the model does not carry; `changed` runs after
// each write.
SettingsRow* storedSwitchRow(const char* key, bool fallback, const QString& title, std::optional<QString> subtitle,
                             std::function<void()> changed = {});

// A card holding `rows`, a divider between neighbours.
SettingsCard* cardOf(std::initializer_list<QWidget*> rows);

// A page: cards and footnotes stacked with 14 px between them.
QVBoxLayout* pageLayout(QWidget* page);

}  // namespace tarnwick
