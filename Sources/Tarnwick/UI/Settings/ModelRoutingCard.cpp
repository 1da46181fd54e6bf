/*
 * Draws the routing presets and their effect from two pieces of state, the selected preset and the
 * list of hand-edited files. choose() and undo() change the files through `ModelRouting`, read the
 * hand-edited list again and call rebuild(), which makes all the widgets anew. Showing the card
 * repeats that check, but rebuilds only when the list differs. The file count in the effect
 * section and the files sheet both come from plannedFiles() for the selected preset, so they
 * describe the same set.
 */
#include "Tarnwick/UI/Settings/ModelRoutingCard.h"

#include <sys/stat.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tarnwick/Core/AgentConfig/ModelRoutingPresets.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Settings/RoutingFilesSheet.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPageParts.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"

namespace tarnwick {

namespace {

// Matched by position to the lines of ModelRouting::roleLines(), so the order here must follow the
// order there. A line past the end of this array falls back to its own role text in
// effectSection().
constexpr std::string_view roleKeys[] = {"routing.role.plan", "routing.role.implement", "routing.role.research",
                                         "routing.role.review", "routing.role.security"};

// Only the pointer is passed on, not the length, so the characters behind rawValue() have to end
// in a zero.
QString presetKey(RoutingPreset preset) { return QString::fromLatin1(routing::rawValue(preset).data()); }

QLabel* text(const QString& s, int points, QColor color = {}, bool wrap = false) {
    return sizedLabel(s, points, color, wrap);
}

QColor secondary(const QWidget& w) { return secondaryColor(w); }

// Follows symbolic links and accepts a file as well as a directory. Any failure of stat(), such as
// a missing permission on a parent directory, counts as not existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The radio mark of a preset row.
class RadioMark : public QWidget {
public:
    explicit RadioMark(bool selected) : selected_(selected) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = selected_ ? Theme::accent() : secondaryColor(*this);
        p.setPen(QPen(c, 1.2));
        p.setBrush(Qt::NoBrush);
        // In the 14-pixel square this leaves a ring 12 pixels across. The pen reaches 0.6 pixels
        // beyond the outline, which the 1-pixel inset has room for.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // An inset of 4 on each side leaves a dot 14 - 8 = 6 pixels across, centred in the
            // ring.
            p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
        }
    }

private:
    bool selected_;
};

// Colours the text through the palette, while the style sheet only removes the border and sets the
// padding. The point size comes to 11 * 0.75 = 8.25.
QPushButton* linkButton(const QString& title) {
    auto* b = new QPushButton(title);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPointSizeF(11 * 0.75);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, Theme::accent());
    b->setPalette(pal);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    return b;
}

}  // namespace

ModelRoutingCard::ModelRoutingCard(ModelRouting& routing, AgentConfigSettings& settings, std::string home,
                                   QWidget* parent)
    : QWidget(parent), routing_(routing), home_(std::move(home)), preset_(routing::current(settings)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Filled before the first rebuild(), which decides from this list whether to add the note
    // about hand edits.
    handEdited_ = routing_.handEditedFiles();
    rebuild();
}

// Files can be edited while the card is out of sight, so the list is read again on show. The
// comparison takes order into account, and an equal list keeps the existing widgets.
void ModelRoutingCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    auto edited = routing_.handEditedFiles();
    if (edited == handEdited_) return;
    handEdited_ = std::move(edited);
    rebuild();
}

void ModelRoutingCard::choose(RoutingPreset preset) {
    // Set before the rebuild, since the radio marks, the effect section and its file count are all
    // drawn from it.
    preset_ = preset;
    const bool ok = routing_.apply(preset);
    TWDebugLog::log("settings: routing " + std::string(routing::rawValue(preset)) + (ok ? " applied" : " failed"));
    // Read after apply(), which may have changed the files that this list is about.
    handEdited_ = routing_.handEditedFiles();
    rebuild();
}

void ModelRoutingCard::undo() {
    routing_.revert();
    // With the preset off, the rebuild leaves out the effect section, and with it the link that
    // called this.
    preset_ = RoutingPreset::off;
    handEdited_ = routing_.handEditedFiles();
    rebuild();
}

RoutingFilesSheet* ModelRoutingCard::showFiles() {
    // `sheet_` is a QPointer and turns null when a closed sheet is deleted, so this catches just a
    // sheet that still exists. At most one is kept.
    if (sheet_) sheet_->deleteLater();
    sheet_ = new RoutingFilesSheet(routing_.plannedFiles(preset_), home_, this);
    // The sheet deletes itself on closing. A caller that keeps the returned pointer must expect it
    // to go stale then; filesSheet() gives null instead.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and does not wait for the sheet to close, which is why the sheet can
    // be handed back to the caller.
    sheet_->open();
    return sheet_;
}

void ModelRoutingCard::rebuild() {
    QVBoxLayout* column = freshColumn(layout_, content_, 8);

    auto* heading = text(l10nText("routing.title"), 12);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    QPalette hp = heading->palette();
    hp.setColor(QPalette::WindowText, secondary(*heading));
    heading->setPalette(hp);
    heading->setContentsMargins(4, 0, 0, 0);
    column->addWidget(heading);

    auto* card = new SettingsCard;
    // The divider goes before each row except the first, so none is left hanging at the end of the
    // presets. The effect section brings its own divider.
    bool first = true;
    for (RoutingPreset p : routing::allPresets) {
        if (!first) card->add(new RowDivider);
        first = false;
        card->add(presetRow(p));
    }
    if (preset_ != RoutingPreset::off) {
        card->add(new RowDivider);
        card->add(effectSection());
    }
    column->addWidget(card);

    if (!handEdited_.empty()) {
        QString s = l10nText("routing.handEdited");
        // The translated text carries a literal %d, which is replaced by hand: with two edited
        // files it becomes 2.
        s.replace(QLatin1String("%d"), QString::number(handEdited_.size()));
        auto* note = text(s, 11, QColor(255, 149, 0), true);
        note->setContentsMargins(4, 0, 4, 0);
        // The tag's value is the bare count, captured as a number, while its label is the full
        // sentence.
        RowTag::attach(note,
                       {QStringLiteral("routing.handEdited"), QStringLiteral("text"),
                        [n = handEdited_.size()] { return QVariant(static_cast<qlonglong>(n)); }},
                       [note] { return note->text(); });
        column->addWidget(note);
    }
    if (routing_.geminiDetected()) {
        auto* note = text(l10nText("routing.geminiNote"), 11, secondary(*this), true);
        note->setContentsMargins(4, 0, 4, 0);
        column->addWidget(note);
    }
}

// The whole row is one button with a layout inside, so a click on the text or beside it selects
// the preset. The button itself has no text.
QWidget* ModelRoutingCard::presetRow(RoutingPreset preset) {
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(10);
    row->addWidget(new RadioMark(preset == preset_), 0, Qt::AlignTop);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    // The raw value is part of the text keys, so a new preset needs a title text and one ending in
    // `.detail` under its raw value.
    const std::string raw(routing::rawValue(preset));
    auto* title = text(l10nText("routing.preset." + raw), 13);
    titleLine->addWidget(title);
    if (preset == RoutingPreset::balanced) {
        auto* badge = text(l10nText("routing.recommended"), 10);
        QFont bf = badge->font();
        bf.setWeight(QFont::Medium);
        badge->setFont(bf);
        QColor fill = Theme::accent();
        // An alpha of 0.18 comes to 46 of 255, or 2e in hex, so the style sheet gets a colour of
        // the form #2eRRGGBB.
        fill.setAlphaF(0.18f);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; padding: 1px 5px; }")
                                 .arg(fill.name(QColor::HexArgb)));
        titleLine->addWidget(badge);
    }
    titleLine->addStretch(1);
    labels->addLayout(titleLine);
    auto* detail = text(l10nText("routing.preset." + raw + ".detail"), 11, secondary(*this), true);
    labels->addWidget(detail);
    row->addLayout(labels, 1);
    // A push button takes its size from its own text and icon and ignores a layout inside it.
    // Without this minimum the empty button would be too low for its labels.
    button->setMinimumHeight(row->sizeHint().height());
    connect(button, &QPushButton::clicked, this, [this, preset] { choose(preset); });
    // The value is read from `preset_` when asked for, so it follows the selection and is not
    // fixed at build time.
    RowTag::attach(button,
                   {QStringLiteral("routing.") + presetKey(preset), QStringLiteral("radio"),
                    [this, preset] { return QVariant(preset_ == preset); }},
                   [title] { return title->text(); });
    return button;
}

// Expects a preset other than off; rebuild() checks that before calling.
QWidget* ModelRoutingCard::effectSection() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(16, 13, 16, 13);
    column->setSpacing(7);
    auto* heading = text(l10nText("routing.effect"), 11, secondary(*this));
    QFont hf = heading->font();
    hf.setWeight(QFont::Medium);
    heading->setFont(hf);
    column->addWidget(heading);

    // roleLines() gives the main model as this fixed text. It is compared as it stands and swapped
    // for the translated one below; other model names are shown unchanged.
    const std::string mainModel(routing::text("routing.model.main"));
    QStringList shownLines;
    const auto lines = ModelRouting::roleLines(preset_);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString role = i < std::size(roleKeys) ? l10nText(roleKeys[i]) : QString::fromStdString(lines[i].role);
        const QString model =
            lines[i].model == mainModel ? l10nText("routing.model.main") : QString::fromStdString(lines[i].model);
        auto* line = new QHBoxLayout;
        line->addWidget(text(role, 12));
        line->addSpacing(12);
        line->addStretch(1);
        line->addWidget(text(model, 11, secondary(*this)));
        column->addLayout(line);
        // Collects the same pairs that are on screen, as `role: model`, for the tag's value.
        shownLines << role + QStringLiteral(": ") + model;
    }
    // The note about Codex appears only if its home directory is there at the time of the rebuild.
    if (exists(routing_.codexHome())) {
        column->addSpacing(2);
        auto* rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        column->addWidget(rule);
        column->addSpacing(2);
        column->addWidget(text(l10nText("routing.codexNote"), 11, secondary(*this), true));
    }
    column->addSpacing(2);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    QString wrote = l10nText("routing.wrote");
    wrote.replace(QLatin1String("%d"), QString::number(routing_.plannedFiles(preset_).size()));
    auto* count = text(wrote, 11, tertiaryColor(*this));
    footer->addWidget(count);
    footer->addStretch(1);
    auto* show = linkButton(l10nText("routing.showFiles"));
    auto* revert = linkButton(l10nText("routing.revert"));
    connect(show, &QPushButton::clicked, this, [this] { showFiles(); });
    connect(revert, &QPushButton::clicked, this, [this] { undo(); });
    footer->addWidget(show);
    footer->addWidget(revert);
    column->addLayout(footer);
    // The tag carries the role lines as its value and the file count sentence as its extra text.
    // Both are copies, which is enough because the section is made anew on a change of preset.
    RowTag::attach(
        section,
        {QStringLiteral("routing.effect"), QStringLiteral("text"), [shownLines] { return QVariant(shownLines); }},
        [heading] { return heading->text(); }, [wrote]() -> std::optional<QString> { return wrote; });
    RowTag::attach(show, {QStringLiteral("routing.showFiles"), QStringLiteral("button"), {}},
                   [show] { return show->text(); });
    RowTag::attach(revert, {QStringLiteral("routing.undo"), QStringLiteral("button"), {}},
                   [revert] { return revert->text(); });
    return section;
}

}  // namespace tarnwick
