#pragma once
// Small adapters that keep a pill control in step with a value held
// elsewhere: `PillDropdown<T>` (a pull-down pill over options),
// `PillButtonBinding` and `SegmentedBinding`. `make` builds the control once;
// `sync` shows the bound value again after it changed elsewhere; `update`
// takes new options, title or binding for the same control. Main thread.

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Tarnwick/UI/Controls/CapsuleSegmentedControl.h"
#include "Tarnwick/UI/Controls/PillButton.h"
#include "Tarnwick/UI/Controls/PillTheme.h"
#include "Tarnwick/UI/Controls/PulldownPill.h"

namespace tarnwick {

// A two-way binding: how to read the value and how to set it.
template <class T>
struct PillBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

template <class T>
class PillDropdown {
public:
    struct Option {
        T value;
        QString label;
    };

    PillDropdown(std::vector<Option> options, PillBinding<T> selection)
        : state_(std::make_shared<State>(State{std::move(options), std::move(selection), {}})) {}

    // The label of the first option holding `value`; empty when none does.
    static QString titleFor(const std::vector<Option>& options, const T& value) {
        const auto it = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.value == value; });
        return it == options.end() ? QString() : it->label;
    }

    PulldownPill* make(QWidget* parent = nullptr) {
        assertPillThread();
        auto* pill = new PulldownPill(titleFor(state_->options, state_->selection.get()), parent);
        pill->setSizePolicy(QSizePolicy::Preferred, pill->sizePolicy().verticalPolicy());
        state_->pill = pill;
        std::weak_ptr<State> weak = state_;
        QObject::connect(pill, &QPushButton::clicked, pill, [weak] {
            if (auto s = weak.lock(); s && s->pill) {
                QMenu* menu = buildMenu(s, s->pill);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                s->pill->popUp(*menu);
            }
        });
        return pill;
    }
    void update(std::vector<Option> options, PillBinding<T> selection) {
        state_->options = std::move(options);
        state_->selection = std::move(selection);
        sync();
    }
    void sync() {
        assertPillThread();
        if (state_->pill) state_->pill->setTitle(titleFor(state_->options, state_->selection.get()));
    }
    // The menu a press opens: one item per option, the bound one checked.
    QMenu* menu(QWidget* parent) { return buildMenu(state_, parent); }

private:
    struct State {
        std::vector<Option> options;
        PillBinding<T> selection;
        QPointer<PulldownPill> pill;
    };

    static QMenu* buildMenu(const std::shared_ptr<State>& state, QWidget* parent) {
        assertPillThread();
        auto* menu = new QMenu(parent);
        const T current = state->selection.get();
        std::weak_ptr<State> weak = state;
        for (std::size_t i = 0; i < state->options.size(); ++i) {
            QAction* item = menu->addAction(state->options[i].label);
            item->setCheckable(true);
            item->setChecked(state->options[i].value == current);
            QObject::connect(item, &QAction::triggered, menu, [weak, i] {
                auto s = weak.lock();
                if (s && i < s->options.size()) s->selection.set(s->options[i].value);
            });
        }
        return menu;
    }

    std::shared_ptr<State> state_;
};

class PillButtonBinding {
public:
    PillButtonBinding(QString title, bool filled, std::function<void()> action);
    PillButton* make(QWidget* parent = nullptr);
    // A new title shows; the action is replaced. `filled` is fixed once made.
    void update(QString title, std::function<void()> action);

private:
    QString title_;
    bool filled_;
    std::shared_ptr<std::function<void()>> action_;
    QPointer<PillButton> button_;
};

class SegmentedBinding {
public:
    static constexpr double cornerRadius = 6;
    static constexpr int symbolSize = 12;

    SegmentedBinding(QStringList symbols, QStringList tooltips, PillBinding<int> selection, int width, int height);
    // The icon of a symbol name; an empty image for a name we do not have.
    static QImage symbolImage(const QString& name);
    CapsuleSegmentedControl* make(QWidget* parent = nullptr);
    void update(PillBinding<int> selection);
    void sync();

private:
    int clamped() const;
    QStringList symbols_, tooltips_;
    std::shared_ptr<PillBinding<int>> selection_;
    int width_, height_;
    QPointer<CapsuleSegmentedControl> control_;
};

}  // namespace tarnwick
