#pragma once
// The small widgets every settings page is built from: a rounded card of
// rows, a row (title, optional subtitle, control on the right), a thin
// divider, a footnote under a card, an on/off switch in the accent colour,
// the shared pull-down pill bound to a list of choices, and the application icon. None of
// them knows the settings model; the pages bind them. Main thread.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/PulldownPill.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tarnwick {

class Theme {
public:
    // The settings accent: switches, the selected sidebar row.
    static QColor accent() { return QColor(10, 132, 255); }
};

// Rows stacked without spacing over a faint rounded fill.
class SettingsCard : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);
    void add(QWidget* content);
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

// What the test driver reads of a row: the property (or stored key) it
// edits, the kind of control, and how to read its value.
struct RowBinding {
    QString key;
    QString kind;  // "switch", "dropdown", "text", "slider", "button"
    std::function<QVariant()> read;
};

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    // No subtitle: the title line only; an empty one still keeps its line.
    SettingsRow(const QString& title, std::optional<QString> subtitle, QWidget* control, QWidget* parent = nullptr);

    void setSubtitle(std::optional<QString> subtitle);
    // The row keeps the height of the tallest of these subtitles, so
    // switching between them moves nothing below it.
    void reserveSubtitles(QStringList texts);
    QString title() const;
    std::optional<QString> subtitle() const;
    QWidget* control() const { return control_; }

    void setBinding(RowBinding binding) { binding_ = std::move(binding); }
    const RowBinding& binding() const { return binding_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* control_;
    RowBinding binding_;
};

class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class FooterNote : public PlainLabel {
    Q_OBJECT
public:
    explicit FooterNote(const QString& text, QWidget* parent = nullptr);
};

// A painted on/off switch; `toggled` reports a click.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The shared pull-down pill titled with the chosen option's label (empty
// when the value matches none), popping a menu of the options below itself.
class QSDropdown : public PulldownPill {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<QVariant, QString>>;
    QSDropdown(Options options, QSize size, QWidget* parent = nullptr);

    void setSelection(const QVariant& value);
    void setOptions(Options options);
    QVariant selection() const { return selection_; }
    const Options& options() const { return options_; }
    // The menu as it pops up: one checkable item per option, the selected
    // one checked; the caller owns it.
    QMenu* menu(QWidget* parent);
    // Picks option `index` as a menu item does (tests pick through it).
    void choose(int index);

Q_SIGNALS:
    void chosen(const QVariant& value);

private:
    void popUp();
    Options options_;
    QVariant selection_;
};

// The application icon, or nothing when it cannot be read.
class AppIconView : public PlainLabel {
    Q_OBJECT
public:
    explicit AppIconView(int size, QWidget* parent = nullptr);
};

// The tertiary text colour of `widget`'s palette.
QColor tertiaryColor(const QWidget& widget);
QColor secondaryColor(const QWidget& widget);

}  // namespace tarnwick
