/*
 * Lays out and paints the parts of a settings page, from cards and rows down to the switch and the
 * dropdown. Most tints are the palette's text colour at a low opacity: painted parts read it at
 * each paint, while the small labels store it in their own palette when made. A dropdown keeps its
 * options and the selected value apart; a menu choice runs through choose(), which updates the
 * title and emits, while a selection set by the program only updates the title.
 */
#include "Tarnwick/UI/Controls/SettingsControls.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "Tarnwick/Core/Launch/TWResources.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace {

// The opacity replaces the text colour's own alpha; it does not multiply it.
QColor primaryAt(const QWidget& w, double opacity) {
    QColor c = w.palette().color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QFont sized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

}  // namespace

// A wrapped subtitle that asks for the height of the tallest of the texts
// its row may show, so a row changing its text does not move the rows
// below it.
class SettingsSubtitleLabel : public PlainLabel {
public:
    // A shorter text sits under the title, the room it leaves below it.
    SettingsSubtitleLabel() { setAlignment(Qt::AlignLeft | Qt::AlignTop); }
    // A new set of texts can change the wanted height, so the layout must be told to ask again.
    void setReserved(QStringList texts) {
        reserved_ = std::move(texts);
        updateGeometry();
    }
    // Takes the larger of the label's own height and the height of each reserved text wrapped to
    // the same width. If the texts need 14 and 28, the label asks for 28 whichever it shows. The
    // very tall box lets the wrapped text run to its full height, and the width is kept at 1 or
    // more.
    int heightForWidth(int width) const override {
        int height = PlainLabel::heightForWidth(width);
        const int room = std::max(1, width - contentsMargins().left() - contentsMargins().right());
        for (const QString& text : reserved_) {
            const QRect box = fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text);
            height = std::max(height, box.height() + contentsMargins().top() + contentsMargins().bottom());
        }
        return height;
    }

private:
    QStringList reserved_;
};

QColor tertiaryColor(const QWidget& widget) { return primaryAt(widget, 0.5); }
QColor secondaryColor(const QWidget& widget) { return primaryAt(widget, 0.7); }

SettingsCard::SettingsCard(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// The layout makes the card the parent of the content, which then lives as long as the card unless
// it is taken out.
void SettingsCard::add(QWidget* content) { layout_->addWidget(content); }

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 0.5-wide pen, so the border stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(primaryAt(*this, 0.07), 0.5));
    p.setBrush(primaryAt(*this, 0.055));
    p.drawRoundedRect(r, 12, 12);
}

SettingsRow::SettingsRow(const QString& title, std::optional<QString> subtitle, QWidget* control, QWidget* parent)
    : QWidget(parent), title_(new PlainLabel(title)), subtitle_(new SettingsSubtitleLabel), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 13, 16, 13);
    row->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    title_->setWordWrap(true);
    subtitle_->setWordWrap(true);
    subtitle_->setFont(sized(subtitle_->font(), 9));
    QPalette sp = subtitle_->palette();
    sp.setColor(QPalette::WindowText, tertiaryColor(*this));
    subtitle_->setPalette(sp);
    labels->addWidget(title_);
    labels->addWidget(subtitle_);
    auto* block = new QWidget;
    // The labels were made without a parent; setting the layout hands them to the block.
    block->setLayout(labels);
    labels->setContentsMargins(0, 0, 0, 0);
    block->setMinimumWidth(180);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(block, 1);
    if (control_) {
        // The control keeps the width of its size hint, and the text block, with the only stretch,
        // takes the rest.
        control_->setSizePolicy(QSizePolicy::Fixed, control_->sizePolicy().verticalPolicy());
        row->addWidget(control_, 0, Qt::AlignVCenter);
    }
    // Comes last because it shows the subtitle: before the label has a parent, setVisible(true)
    // would open it as a window of its own.
    setSubtitle(std::move(subtitle));
}

// No value hides the line, and the layout then gives it no room even when texts are reserved; an
// empty string is a subtitle that is present but blank.
void SettingsRow::setSubtitle(std::optional<QString> subtitle) {
    subtitle_->setVisible(subtitle.has_value());
    subtitle_->setText(subtitle.value_or(QString()));
    // An empty subtitle still keeps its line.
    subtitle_->setMinimumHeight(subtitle ? subtitle_->fontMetrics().height() : 0);
}

void SettingsRow::reserveSubtitles(QStringList texts) {
    // The cast holds because the constructor always creates this label as a SettingsSubtitleLabel.
    static_cast<SettingsSubtitleLabel*>(subtitle_)->setReserved(std::move(texts));
}

QString SettingsRow::title() const { return title_->text(); }

std::optional<QString> SettingsRow::subtitle() const {
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the page has not been shown yet.
    if (subtitle_->isHidden()) return std::nullopt;
    return subtitle_->text();
}

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void RowDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Starts at 16, the left margin of a SettingsRow, so the line begins under the row's text and
    // runs to the right edge.
    p.fillRect(QRect(16, 0, width() - 16, 1), primaryAt(*this, 0.08));
}

FooterNote::FooterNote(const QString& text, QWidget* parent) : PlainLabel(text, parent) {
    setWordWrap(true);
    setFont(sized(font(), 9));
    setContentsMargins(4, 0, 4, 0);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, tertiaryColor(*this));
    setPalette(pal);
}

SwitchToggle::SwitchToggle(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? Theme::accent() : primaryAt(*this, 0.18));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps a gap of 2 inside the track. In a widget 38 by 22 the track runs from 1 to 37
    // and is 20 high, so the knob is 16 wide and its left edge is at 3 when off and 19 when on.
    const double d = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(200, 200, 200));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

QSDropdown::QSDropdown(Options options, QSize size, QWidget* parent)
    : PulldownPill(QString(), parent), options_(std::move(options)) {
    setFixedSize(size);
    connect(this, &QPushButton::clicked, this, &QSDropdown::popUp);
}

// Emits nothing. The first option with an equal value gives the title; a value that no option
// holds leaves the title empty but is still remembered, so setOptions() can find its label later.
void QSDropdown::setSelection(const QVariant& value) {
    selection_ = value;
    QString title;
    for (const auto& [v, label] : options_)
        if (v == value) {
            title = label;
            break;
        }
    setTitle(title);
}

void QSDropdown::setOptions(Options options) {
    options_ = std::move(options);
    setSelection(selection_);
}

void QSDropdown::choose(int index) {
    // The index comes from a menu built earlier, and the options may have been replaced by a
    // shorter list since.
    if (index < 0 || index >= static_cast<int>(options_.size())) return;
    // A copy, because a slot connected to chosen() may call setOptions() and destroy the option
    // this came from. Choosing the value already selected emits as well.
    const QVariant value = options_[static_cast<std::size_t>(index)].first;
    setSelection(value);
    Q_EMIT chosen(value);
}

QMenu* QSDropdown::menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        QAction* a = menu->addAction(options_[static_cast<std::size_t>(i)].second);
        a->setCheckable(true);
        a->setChecked(options_[static_cast<std::size_t>(i)].first == selection_);
        // With this dropdown as context object, the connection ends when the dropdown is
        // destroyed, even if the menu has another parent.
        connect(a, &QAction::triggered, this, [this, i] { choose(i); });
    }
    return menu;
}

void QSDropdown::popUp() {
    QMenu* shown = menu(this);
    // Each press builds a new menu with the current options and check mark; without this the old
    // ones would pile up as children.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    PulldownPill::popUp(*shown);
}

AppIconView::AppIconView(int size, QWidget* parent) : PlainLabel(parent) {
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    // If the file is not found or does not load, the view stays blank at its fixed size, so the
    // layout around it does not change.
    if (const auto path = TWResources::file("AppIcon.png")) {
        const QPixmap icon(QString::fromStdString(*path));
        if (!icon.isNull()) setPixmap(icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

}  // namespace tarnwick
