#pragma once
// A menu picker row bound to a model property: a combo box whose items
// carry the stored values. Only a user's choice writes the model, so a
// stored value outside the items shows no item and stays as it is.
// Main thread.

#include <optional>

#include <QComboBox>

#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"

namespace tarnwick {

SettingsRow* pickerRow(SettingsModel& model, const char* property, const QString& title,
                       std::optional<QString> subtitle, const QSDropdown::Options& options, int width);

}  // namespace tarnwick
