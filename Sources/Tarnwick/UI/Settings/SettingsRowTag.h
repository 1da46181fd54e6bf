#pragma once
// What the test driver reads of a page element that is not a settings row
// (a preset button, a ledger entry, a shortcut, a cheat item): a tag object
// owned by the element's widget, carrying its key, kind, value and texts.
// Main thread.

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Tarnwick/UI/Controls/SettingsControls.h"

namespace tarnwick {

class RowTag : public QObject {
    Q_OBJECT
public:
    using Text = std::function<QString()>;
    using OptionalText = std::function<std::optional<QString>()>;

    // Tags `widget` (the tag becomes its child); `target` is what a test
    // clicks, `widget` itself when none is given.
    static RowTag* attach(QWidget* widget, RowBinding binding, Text title, OptionalText subtitle = {},
                          QWidget* target = nullptr);

    QWidget* widget() const { return qobject_cast<QWidget*>(parent()); }
    QWidget* target() const { return target_ ? target_.data() : widget(); }
    const RowBinding& binding() const { return binding_; }
    QString title() const { return title_ ? title_() : QString(); }
    std::optional<QString> subtitle() const { return subtitle_ ? subtitle_() : std::nullopt; }

private:
    RowTag(QWidget* widget, RowBinding binding, Text title, OptionalText subtitle, QWidget* target);
    RowBinding binding_;
    Text title_;
    OptionalText subtitle_;
    QPointer<QWidget> target_;
};

}  // namespace tarnwick
