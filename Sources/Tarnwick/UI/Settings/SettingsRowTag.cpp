#include "Tarnwick/UI/Settings/SettingsRowTag.h"

namespace tarnwick {

RowTag::RowTag(QWidget* widget, RowBinding binding, Text title, OptionalText subtitle, QWidget* target)
    : QObject(widget),
      binding_(std::move(binding)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      target_(target) {}

RowTag* RowTag::attach(QWidget* widget, RowBinding binding, Text title, OptionalText subtitle, QWidget* target) {
    return new RowTag(widget, std::move(binding), std::move(title), std::move(subtitle), target);
}

}  // namespace tarnwick
