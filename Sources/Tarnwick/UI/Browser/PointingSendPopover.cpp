/*
 * Builds the popover for sending a comment to an agent pane, and turns an element into its
 * headline and size text. The constructor does nearly all the work: it stacks sections in one
 * column inside a fixed-width content widget and stores the controls in public members for the
 * owner to wire up. With no targets it stops after a message, so those members stay null. Each
 * target's id travels as item data in the selector, which is where chosenTarget() reads it back.
 * Colours are picked once from the theme's light or dark look while building.
 */
#include "Tarnwick/UI/Browser/PointingSendPopover.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/PopoverControls.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace look = popoverlook;

namespace {

constexpr int popoverWidth = 420;
constexpr int commentLimit = 500;

QColor labelRole(bool light) { return light ? QColor::fromRgbF(0, 0, 0, 0.55f) : QColor::fromRgbF(1, 1, 1, 0.62f); }
QColor accentText(bool light) { return light ? QColor(0, 96, 223) : QColor(74, 163, 255); }

// HexArgb keeps the alpha channel, which the translucent greys here depend on. The opaque
// QColor(0, 96, 223) becomes "#ff0060df".
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// The width policy is Ignored so that a long headline or translated text cannot push the layout
// wider; it gets whatever room the row has. Callers that need the natural text width set a Fixed
// policy afterwards, as the tag and the element heading do.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    l->setText(text);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    l->setMinimumWidth(0);
    return l;
}

QWidget* hairline(bool light, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(css(light ? QColor::fromRgbF(0, 0, 0, 0.1f) : QColor::fromRgbF(1, 1, 1, 0.1f))));
    return line;
}

// Fractions are cut towards zero, so 120.8 gives "120". Infinity and NaN give "?", since casting
// them to an integer is undefined.
QString whole(double v) { return std::isfinite(v) ? QString::number(static_cast<long long>(std::trunc(v))) : "?"; }

}  // namespace

// Only a truly empty text falls back to the selector; text made of spaces still counts and is
// quoted.
QString PointingSendPopover::headline(const InspectedElement& e) {
    if (!e.text.isEmpty()) return QChar(0x201C) + e.text + QChar(0x201D);
    return e.selector();
}

// A rect of 120.8 by 32 in the top document reads "120 × 32 px"; a non-empty frames list adds the
// iframe suffix.
QString PointingSendPopover::sizeLine(const InspectedElement& e) {
    QString line = whole(e.rect.width()) + QStringLiteral(" × ") + whole(e.rect.height()) + QStringLiteral(" px");
    if (!e.frames.empty()) line += QStringLiteral(" · iframe");
    return line;
}

// From top to bottom the column holds the element row and a hairline (only when an element is
// given), the body with selector and comment, another hairline, and the footer. sections() later
// reports this same column.
PointingSendPopover::PointingSendPopover(const std::vector<PointingTarget>& targets,
                                         const std::optional<QString>& autoID,
                                         const std::optional<InspectedElement>& element, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("pointingSendPopover"));
    setAttribute(Qt::WA_StyledBackground);
    const bool light = look::light();
    auto& l10n = L10n::shared();
    // The object name in the selector keeps the background and border on the popover itself, so
    // child widgets do not pick them up.
    setStyleSheet(QStringLiteral("#pointingSendPopover { background: %1; border: 1px solid %2; }")
                      .arg(light ? QStringLiteral("#f6f6f8") : QStringLiteral("#2c2c30"),
                           css(light ? QColor::fromRgbF(0, 0, 0, 0.12f) : QColor::fromRgbF(1, 1, 1, 0.12f))));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    content_->setFixedWidth(popoverWidth);
    outer->addWidget(content_);
    auto* root = new QVBoxLayout(content_);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Returning here leaves the selector, comment view, error label and buttons null, so code that
    // uses these members must check them first.
    if (targets.empty()) {
        auto* section = new QWidget(content_);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(14, 12, 14, 12);
        column->addWidget(
            label(l10n.text("pointing.errNoAgent"), look::font(12, QFont::Normal), look::text(light), section));
        root->addWidget(section);
        return;
    }

    if (element) {
        auto* row = new QWidget(content_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(14, 12, 14, 11);
        h->setSpacing(10);
        auto* chip = new QWidget(row);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setFixedHeight(20);
        // The fill is padded to six hex digits, because a style sheet colour needs them all: a
        // value of 255 becomes "0000ff", not "ff".
        chip->setStyleSheet(QStringLiteral("#tagChip { background: #%1; border-radius: 5px; }")
                                .arg(UIPalette{light, 0}.accentSoftFill(), 6, 16, QLatin1Char('0')));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(7, 0, 7, 0);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        mono.setWeight(QFont::Medium);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.11);
        auto* tag = label(QLatin1Char('<') + element->tag + QLatin1Char('>'), mono, accentText(light), chip);
        // Replaces the Ignored policy from label(). With that policy the tag would report no width
        // and the chip would shrink to its side margins.
        tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chipRow->addWidget(tag);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(label(headline(*element), look::font(13, QFont::DemiBold), look::text(light), row));
        QFont sizeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        sizeFont.setPixelSize(11);
        column->addWidget(label(sizeLine(*element), sizeFont, look::muted(light), row));
        QFont header = look::font(10, QFont::DemiBold);
        header.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        auto* heading = label(l10n.text("pointing.header.element"), header, look::muted(light), row);
        heading->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        h->addWidget(chip, 0, Qt::AlignVCenter);
        // The text column has the only stretch, so it takes the width left between the chip and
        // the heading, which both keep their natural size.
        h->addLayout(column, 1);
        h->addWidget(heading, 0, Qt::AlignVCenter);
        root->addWidget(row);
        root->addWidget(hairline(light, content_));
    }

    auto* body = new QWidget(content_);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(14, 14, 14, 12);
    bodyColumn->setSpacing(12);
    const QFont groupFont = look::font(11, QFont::Medium);
    auto* to = new QVBoxLayout;
    to->setSpacing(5);
    to->addWidget(label(l10n.text("pointing.label.to"), groupFont, labelRole(light), body));
    targetPopup = new DSPopoverSelect(body);
    // A placeholder is needed only when nothing decides the target. Three targets without autoID
    // put it at index 0 and the targets at 1 to 3; a single target is simply selected.
    const bool placeholder = !autoID && targets.size() != 1;
    if (placeholder) {
        targetPopup->addItem(l10n.text("pointing.choose"));
        // The combo box's default model stores an item's flags under this role. Writing 0 clears
        // enabled and selectable, so the user cannot pick the row, and DSPopoverSelect paints its
        // title muted.
        if (auto* model = targetPopup->model())
            model->setData(model->index(0, 0), 0, Qt::UserRole - 1);  // item flags: disabled
    }
    int chosen = -1;
    for (const PointingTarget& t : targets) {
        // The id is stored as the item's data. The placeholder gets none, which is how
        // chosenTarget() tells the two apart.
        targetPopup->addItem(t.agentName + QStringLiteral(" — ") + t.title, t.id);
        // The row just added is the last one, hence count() - 1. The check on chosen keeps the
        // first match if an id occurs twice.
        if (chosen < 0 && autoID && t.id == *autoID) chosen = targetPopup->count() - 1;
    }
    // Index 0 is the placeholder when there is one, otherwise the first target.
    targetPopup->setCurrentIndex(chosen >= 0 ? chosen : 0);
    to->addWidget(targetPopup);
    bodyColumn->addLayout(to);

    auto* comment = new QVBoxLayout;
    comment->setSpacing(5);
    comment->addWidget(label(l10n.text("pointing.label.comment"), groupFont, labelRole(light), body));
    auto* box = new DSCommentBox(l10n.text("pointing.placeholder"), commentLimit, body);
    commentView = box->textView();
    comment->addWidget(box);
    auto* counterRow = new QHBoxLayout;
    counterRow->addWidget(
        label(l10n.text("pointing.required"), look::font(11, QFont::Normal), look::muted(light), body));
    counterRow->addStretch(1);
    // The box creates its counter without a parent, so that it can sit here, below the field,
    // beside the "required" note. The box still updates its text.
    box->counterLabel()->setParent(body);
    counterRow->addWidget(box->counterLabel());
    comment->addLayout(counterRow);
    errorLabel = new PlainLabel(body);
    errorLabel->setFont(look::font(11, QFont::Normal));
    errorLabel->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    errorLabel->setWordWrap(true);
    // 392 is the popover width of 420 less the body's side margins of 14 each; longer messages
    // wrap within it.
    errorLabel->setMaximumWidth(392);
    errorLabel->hide();
    comment->addWidget(errorLabel);
    bodyColumn->addLayout(comment);
    root->addWidget(body);
    root->addWidget(hairline(light, content_));

    auto* footer = new QWidget(content_);
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(14, 10, 14, 12);
    f->setSpacing(10);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addWidget(new DSFocusIconView(look::muted(light), footer));
    note->addWidget(
        label(l10n.text("pointing.attachments"), look::font(11, QFont::Normal), look::muted(light), footer));
    f->addLayout(note, 1);
    copyButton = new DSPopoverButton(l10n.text("pointing.copy"), DSPopoverButton::Variant::secondary, footer);
    // Copy starts hidden, like the error label, and nothing in this class shows either of them;
    // that is up to the owner.
    copyButton->hide();
    cancelButton = new DSPopoverButton(l10n.text("pointing.cancel"), DSPopoverButton::Variant::secondary, footer);
    sendButton = new DSPopoverButton(l10n.text("pointing.sendButton"), DSPopoverButton::Variant::primary, footer);
    sendButton->setDefault(true);
    f->addWidget(copyButton);
    f->addWidget(cancelButton);
    f->addWidget(sendButton);
    root->addWidget(footer);
    // With an element, Send starts disabled whatever the selector shows, and the owner has to
    // enable it. Without one, it is enabled as long as no placeholder was added.
    sendButton->setEnabled(element ? false : !placeholder);
}

// The selector is null when the popover was built without targets. The type check accepts only
// string data, so a row without an id yields nothing.
std::optional<QString> PointingSendPopover::chosenTarget() const {
    if (!targetPopup || targetPopup->currentIndex() < 0) return std::nullopt;
    const QVariant id = targetPopup->currentData();
    if (!id.isValid() || id.typeId() != QMetaType::QString) return std::nullopt;
    return id.toString();
}

// Hairlines are listed too, as they are widgets in the same layout. A hairline at y 53 reads
// "QWidget frame={{0, 53}, {420, 1}}" followed by its size hint. Frames are meaningful only once
// the layout has run.
QStringList PointingSendPopover::sections() const {
    QStringList out;
    if (!content_ || !content_->layout()) return out;
    const auto rectText = [](const QRect& r) {
        return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (int i = 0; i < content_->layout()->count(); ++i) {
        QWidget* w = content_->layout()->itemAt(i)->widget();
        // Layout items that hold no widget, such as spacers, return null here.
        if (!w) continue;
        const QSize fit = w->sizeHint();
        out << QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1) +
                   QStringLiteral(" frame=") + rectText(w->geometry()) +
                   QStringLiteral(" fit={%1, %2}").arg(fit.width()).arg(fit.height());
    }
    return out;
}

}  // namespace tarnwick
