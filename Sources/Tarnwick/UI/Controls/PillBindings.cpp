/*
 * Builds pill buttons and segmented controls and feeds them from an owner's title, action or
 * integer value. State that a callback needs sits in a shared pointer that the control's callback
 * holds weakly, so a control that outlives its binding does nothing when pressed. The control
 * itself is held through a QPointer, which turns null when the control is destroyed: a later
 * update still stores its values but touches no widget.
 */
#include "Tarnwick/UI/Controls/PillBindings.h"

#include <QIcon>

#include <map>

#include "Tarnwick/UI/Controls/LucideIcons.h"

namespace tarnwick {

PillButtonBinding::PillButtonBinding(QString title, bool filled, std::function<void()> action)
    : title_(std::move(title)), filled_(filled), action_(std::make_shared<std::function<void()>>(std::move(action))) {}

PillButton* PillButtonBinding::make(QWidget* parent) {
    assertPillThread();
    auto* button = new PillButton(title_, filled_, parent);
    button->setSizePolicy(QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
    std::weak_ptr<std::function<void()>> weak = action_;
    QObject::connect(button, &QPushButton::clicked, button, [weak] {
        if (auto a = weak.lock(); a && *a) (*a)();
    });
    button_ = button;
    return button;
}

// The function inside the shared pointer is replaced, not the pointer, so the handler connected in
// make() finds the new action without a new connection.
void PillButtonBinding::update(QString title, std::function<void()> action) {
    assertPillThread();
    title_ = std::move(title);
    *action_ = std::move(action);
    if (button_) button_->setButtonTitle(title_);
}

SegmentedBinding::SegmentedBinding(QStringList symbols, QStringList tooltips, PillBinding<int> selection, int width,
                                   int height)
    : symbols_(std::move(symbols)),
      tooltips_(std::move(tooltips)),
      selection_(std::make_shared<PillBinding<int>>(std::move(selection))),
      width_(width),
      height_(height) {}

QImage SegmentedBinding::symbolImage(const QString& name) {
    using Make = QIcon (*)(double, const QColor&);
    static const std::map<QString, Make> symbols = {
        {QStringLiteral("terminal"), &Lucide::terminal},   {QStringLiteral("code"), &Lucide::code},
        {QStringLiteral("globe"), &Lucide::globe},         {QStringLiteral("fileText"), &Lucide::fileText},
        {QStringLiteral("gitBranch"), &Lucide::gitBranch}, {QStringLiteral("columns2"), &Lucide::columns2},
        {QStringLiteral("panelLeft"), &Lucide::panelLeft}, {QStringLiteral("search"), &Lucide::search},
        {QStringLiteral("image"), &Lucide::image},         {QStringLiteral("compass"), &Lucide::compass},
    };
    const auto it = symbols.find(name);
    if (it == symbols.end()) return {};
    // Black is only a mask colour: CapsuleSegmentedControl::tint() replaces it and keeps the
    // alpha.
    return it->second(symbolSize, Qt::black).pixmap(QSize(symbolSize, symbolSize)).toImage();
}

int SegmentedBinding::clamped() const {
    // An empty symbol list counts as one segment, because std::clamp needs an upper bound not
    // below the lower. With three symbols, 5 becomes 2 and -1 becomes 0.
    const int count = std::max(1, static_cast<int>(symbols_.size()));
    return std::clamp(selection_->get(), 0, count - 1);
}

CapsuleSegmentedControl* SegmentedBinding::make(QWidget* parent) {
    assertPillThread();
    std::vector<QImage> images;
    for (const QString& name : symbols_) images.push_back(symbolImage(name));
    auto* control = new CapsuleSegmentedControl(images, tooltips_, width_, height_, cornerRadius, parent);
    control->setSelectedIndex(clamped());
    std::weak_ptr<PillBinding<int>> weak = selection_;
    control->onSelect = [weak](int index) {
        // The control has already moved its selection when this runs; an owner that refuses the
        // index must call sync() to show the old one again.
        if (auto s = weak.lock(); s && s->set) s->set(index);
    };
    control_ = control;
    return control;
}

void SegmentedBinding::update(PillBinding<int> selection) {
    *selection_ = std::move(selection);
    sync();
}

void SegmentedBinding::sync() {
    assertPillThread();
    if (control_) control_->setSelectedIndex(clamped());
}

}  // namespace tarnwick
