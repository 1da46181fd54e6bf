/*
 * Builds the contents of the commit, working-tree and checkpoint popovers as plain widget columns,
 * and the popup window that holds one of them beside a card. The builders run once over the data
 * they are given and keep no state, so newer data means a new widget passed to setContent. Data
 * still loading shows as a busy bar. The popup remembers its card and room from showUnder, places
 * itself again at each resize, and emits dismissed when hidden unless it was closed quietly.
 */
#include "Tarnwick/UI/GitTree/GitTreePopovers.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/LucideIcon.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/GitTree/GitTreeIcons.h"
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"

namespace tarnwick::gitcanvas {

namespace {

using namespace TreeStyle;
// Inset on all four sides of a popover, so the width sums below subtract it twice.
constexpr int pad = 14;

QLabel* label(const std::string& text, const QFont& f, const QColor& color, bool wrap = false) {
    auto* l = new PlainLabel(shown(text));
    // Commit messages and file names are data: never read as markup.
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// A label that takes the popover's width: a word wider than that (a subject
// of one long token, a title listing hundreds of tags) is cut at the edge
// instead of widening the popover past its pane.
QLabel* columnWide(QLabel* l) {
    // With an ignored horizontal policy the layout disregards the text's own width and gives the
    // label whatever the column has.
    QSizePolicy policy = l->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    l->setSizePolicy(policy);
    return l;
}

QLabel* caption(const std::string& text) {
    return columnWide(label(text, font(10.5, QFont::DemiBold, false, 0.8), ink(0.38, 0.4)));
}

QWidget* frame(int width) {
    auto* w = new QWidget;
    w->setFixedWidth(width);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(8);
    v->setSizeConstraint(QLayout::SetMinAndMaxSize);
    return w;
}

// Only for widgets made by frame(): the cast is unchecked and relies on the vertical layout
// installed there.
QVBoxLayout* column(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

// A vertical scroller as tall as its content up to `cap`.
QScrollArea* scroller(QWidget* inner, int width, int cap) {
    // The area takes ownership of the inner widget. Both are fixed to the same width before the
    // height is asked for, because wrapped text is only as tall as its width makes it.
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(inner);
    area->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns background filling on for the widget it receives;
    // otherwise an opaque block would cover the popover's colour.
    inner->setAutoFillBackground(false);
    inner->setFixedWidth(width);
    inner->adjustSize();
    int natural = inner->layout() ? inner->layout()->totalHeightForWidth(width) : inner->heightForWidth(width);
    // Rows of one line have no height-for-width: their hint is the height.
    if (natural < 0) natural = inner->sizeHint().height();
    // Content of 300 under a cap of 200 gives an area of 200 that scrolls, while content of 80
    // gives 80.
    area->setFixedHeight(std::min(cap, std::max(0, natural)));
    area->setFixedWidth(width);
    return area;
}

// The rounded well behind a diff or its spinner.
class Well : public QWidget {
public:
    Well() {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(8, 8, 8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(path, well());
    }
};

// A row that runs its callback when the left button is released inside it, so dragging off before
// letting go cancels the click. An empty callback leaves the normal cursor and makes clicks do
// nothing.
class ClickRow : public QWidget {
public:
    explicit ClickRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
        if (onClick_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick_ && rect().contains(event->position().toPoint())) onClick_();
    }
    // An accepted press stops here instead of travelling on to the parent widgets.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> onClick_;
};

QPushButton* actionButton(const char* name, const std::string& text, const QColor& fg, const QColor& bg) {
    auto* b = new QPushButton(undoIcon(11, fg), q(text));
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setFont(font(12, QFont::DemiBold));
    b->setCursor(Qt::PointingHandCursor);
    // The colour names keep their alpha, so a tinted background stays translucent: red 255, 69, 58
    // with alpha 40 becomes #28ff453a, alpha first.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 7px;"
                                    " padding: 6px 12px; }")
                         .arg(fg.name(QColor::HexArgb), bg.name(QColor::HexArgb)));
    return b;
}

}  // namespace

QWidget* fileRow(const gittree::FileChange& file, std::function<void()> onClick) {
    auto* row = new ClickRow(std::move(onClick));
    row->setObjectName(QStringLiteral("gitFileRow"));
    // Carries the full name, since the visible label may be shortened further down.
    row->setProperty("file", q(file.name));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(9);
    const QFont f = font(11.5, QFont::Normal, true);
    if (!file.status.empty()) {
        // A status other than M, A or D keeps this muted ink.
        QColor c = ink(0.38, 0.4);
        if (file.status == "M") c = orange();
        if (file.status == "A") c = green();
        if (file.status == "D") c = deletionRed();
        QLabel* status = label(file.status, f, c);
        status->setFixedWidth(12);
        h->addWidget(status, 0, Qt::AlignBaseline);
    }
    QLabel* name = label(file.name, f, ink(0.55, 0.62));
    name->setObjectName(QStringLiteral("gitFileName"));
    name->setMinimumWidth(40);
    // The name takes the space left by the fixed status and the counts, and can shrink instead of
    // pushing them out of the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(name, 1, Qt::AlignBaseline);
    // Counts appear only as a pair: a file with just one of them, or neither, shows none.
    if (file.add && file.del) {
        h->addWidget(label("+" + std::to_string(*file.add), f, green()), 0, Qt::AlignBaseline);
        h->addWidget(label("\xE2\x88\x92" + std::to_string(*file.del), f, deletionRed()), 0, Qt::AlignBaseline);
    }
    // Long paths lose their middle, where names repeat least.
    const int room =
        PopoverCaps::commitWidth - 2 * pad - (file.status.empty() ? 0 : 21) - (file.add && file.del ? 90 : 0);
    // The row has no layout yet, so the room is computed from constants: the popover width less
    // both pads, less 21 for a status (12 wide plus 9 spacing), less 90 reserved for the counts.
    // With both present and a pad of 14, that is the width minus 139.
    name->setText(QFontMetrics(f).elidedText(shown(file.name), Qt::ElideMiddle, room));
    return row;
}

// Three cases: no value means the diff is still loading and gives a spinner, an empty string gives
// a null pointer, and text gives the coloured diff. Callers have to test for null before adding
// the result.
QWidget* diffBlock(const std::optional<std::string>& diff) {
    if (diff && diff->empty()) return nullptr;
    auto* well = new Well;
    if (!diff) {
        well->setObjectName(QStringLiteral("gitSpinner"));
        auto* spin = new QProgressBar;
        // An empty range turns the bar into a busy indicator without a percentage.
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        spin->setFixedHeight(6);
        well->layout()->addWidget(spin);
        // Keeps the loading well from collapsing to the 6-pixel bar and its margins.
        well->setMinimumHeight(PopoverCaps::diffMin);
        return well;
    }
    auto* edit = new QTextEdit;
    edit->setObjectName(QStringLiteral("gitDiff"));
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setFont(font(10.5, QFont::Normal, true));
    edit->setLineWrapMode(QTextEdit::WidgetWidth);
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    QTextCursor cursor(edit->document());
    for (const DiffLine& line : diffLines(*diff)) {
        QTextCharFormat format;
        format.setForeground(diffColor(line.ink));
        // Nothing is inserted between the pieces, so line breaks come from the text itself.
        cursor.insertText(shown(line.text), format);
    }
    // The 16 is the well's left and right margins of 8 each. The document needs this final width
    // before its height is read, or wrapped lines would be miscounted.
    const int inner = PopoverCaps::commitWidth - 2 * pad - 16;
    edit->document()->setTextWidth(inner);
    const int natural = static_cast<int>(edit->document()->size().height()) + 2;
    edit->setFixedHeight(std::clamp(natural, PopoverCaps::diffMin, PopoverCaps::diffMax));
    well->layout()->addWidget(edit);
    return well;
}

QWidget* commitPopover(const CommitPopoverData& data, const PopoverActions& actions) {
    const auto& c = data.commit;
    QWidget* root = frame(PopoverCaps::commitWidth);
    QVBoxLayout* v = column(root);
    const int inner = PopoverCaps::commitWidth - 2 * pad;
    v->addWidget(caption(commitTitle(c)));
    v->addWidget(columnWide(label(c.subject, font(13, QFont::DemiBold), ink(0.85, 0.92), true)));
    // Without the detail the popover ends after the subject and a spinner, so the revert button
    // does not exist yet.
    if (!data.detail) {
        auto* spin = new QProgressBar;
        spin->setObjectName(QStringLiteral("gitSpinner"));
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        spin->setFixedHeight(6);
        v->addSpacing(8);
        v->addWidget(spin);
        v->addSpacing(8);
        return root;
    }
    const auto& d = *data.detail;
    const std::string body = bodyWithoutSubject(d.body, c.subject);
    if (!body.empty()) {
        QLabel* text = label(body, font(11.5), ink(0.55, 0.62), true);
        text->setObjectName(QStringLiteral("gitMessage"));
        v->addWidget(scroller(text, inner, PopoverCaps::message));
    }
    auto* author = new QWidget;
    auto* h = new QHBoxLayout(author);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* glyph = new PlainLabel;
    const LucideIcon icon{c.agent ? LucideIcon::Glyph::bot : LucideIcon::Glyph::user, 13,
                          c.agent ? blue() : ink(0.585, 0.45)};
    // At a pixel ratio of 2, 26 pixels cover 13 points, matching the icon size, and the icon's
    // centre falls at 6.5. The ratio is set before the painter opens so that it draws in points.
    QPixmap pix(QSize(26, 26));
    pix.setDevicePixelRatio(2);
    pix.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the pixmap is handed to the label.
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        icon.paint(p, QPointF(6.5, 6.5));
    }
    glyph->setPixmap(pix);
    h->addWidget(glyph);
    h->addWidget(label(d.author, font(12), ink(0.55, 0.62)));
    h->addStretch(1);
    h->addWidget(label(d.date, font(11, QFont::Normal, true), ink(0.38, 0.4)));
    v->addWidget(author);

    QLabel* files = caption(L10n::shared().string("git.changedFiles"));
    files->setContentsMargins(0, 2, 0, 0);
    v->addWidget(files);
    auto* list = new QWidget;
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(5);
    for (const auto& f : d.files) {
        const std::string name = f.name;
        // The callback and name are captured by copy, because a click comes long after the
        // arguments of this call are gone.
        lv->addWidget(fileRow(f, [toggle = actions.toggleFile, name] {
            if (toggle) toggle(name);
        }));
    }
    v->addWidget(scroller(list, inner, PopoverCaps::files));
    // Tests that the key starts with this commit's id and a bar. The bar stops partial ids from
    // matching: "ab12|a.cpp" belongs to "ab12" but not to "ab1". The diff goes below the whole
    // list, not under its row.
    if (data.expandedKey && data.expandedKey->rfind(c.id + "|", 0) == 0)
        if (QWidget* block = diffBlock(data.diff)) v->addWidget(block);

    auto* row = new QWidget;
    auto* rh = new QHBoxLayout(row);
    rh->setContentsMargins(0, 6, 0, 0);
    rh->setSpacing(10);
    QPushButton* revert = actionButton("gitRevert", L10n::shared().string("git.revert"), deletionRed(),
                                       QColor(255, 69, 58, static_cast<int>(0.16 * 255)));
    // The button is also the connection's context, so the copied callback is released with it.
    QObject::connect(revert, &QPushButton::clicked, revert, [fn = actions.revert] {
        if (fn) fn();
    });
    rh->addWidget(revert);
    rh->addStretch(1);
    v->addWidget(row);
    return root;
}

// The diff caption appears only with diff text: while loading there is a spinner without it, and
// an empty diff adds neither.
QWidget* wipPopover(const std::vector<gittree::FileChange>& files, const std::optional<std::string>& diff) {
    QWidget* root = frame(PopoverCaps::commitWidth);
    QVBoxLayout* v = column(root);
    const int inner = PopoverCaps::commitWidth - 2 * pad;
    v->addWidget(caption(L10n::shared().string("git.workingTree")));
    v->addWidget(label(L10n::shared().string("git.wipTitle") + " \xC2\xB7 " + std::to_string(files.size()) + " files",
                       font(13, QFont::DemiBold), ink(0.85, 0.92)));
    auto* list = new QWidget;
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(5);
    // Rows here have no callback, so they cannot be clicked.
    for (const auto& f : files) lv->addWidget(fileRow(f, nullptr));
    v->addWidget(scroller(list, inner, PopoverCaps::wipFiles));
    if (diff && !diff->empty()) {
        QLabel* c = caption(L10n::shared().string("git.diff"));
        c->setContentsMargins(0, 2, 0, 0);
        v->addWidget(c);
    }
    if (QWidget* block = diffBlock(diff)) v->addWidget(block);
    return root;
}

QWidget* checkpointPopover(const gittree::Checkpoint& cp, gittree::Time now, const PopoverActions& actions) {
    QWidget* root = frame(PopoverCaps::checkpointWidth);
    QVBoxLayout* v = column(root);
    v->addWidget(caption(L10n::shared().string("git.checkpoint")));
    v->addWidget(columnWide(label(cp.label, font(13, QFont::DemiBold), ink(0.85, 0.92), true)));
    v->addWidget(label(checkpointMeta(cp, now), font(11, QFont::Normal, true), ink(0.38, 0.4)));
    auto* row = new QWidget;
    auto* rh = new QHBoxLayout(row);
    rh->setContentsMargins(0, 0, 0, 0);
    QPushButton* restore =
        actionButton("gitRestore", L10n::shared().string("git.checkpointRestore"), orange(), withAlpha(orange(), 0.15));
    // As with revert, the callback is copied and an unset one makes the button do nothing.
    QObject::connect(restore, &QPushButton::clicked, restore, [fn = actions.restore] {
        if (fn) fn();
    });
    rh->addWidget(restore);
    rh->addStretch(1);
    v->addWidget(row);
    return root;
}

GitPopover::GitPopover(std::string kind, std::string key, QWidget* content, QWidget* parent)
    : QFrame(parent, Qt::Popup), kind_(std::move(kind)), key_(std::move(key)) {
    // Closing destroys the popover, so pointers kept to it must be cleared or guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    QPalette p = palette();
    p.setColor(QPalette::Window, light() ? QColor(246, 246, 248) : QColor(44, 44, 48));
    setPalette(p);
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // The window is held at its content's size hint, so swapping the content also resizes the
    // window.
    v->setSizeConstraint(QLayout::SetFixedSize);
    setContent(content);
}

void GitPopover::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        // Deletion waits for the event loop, so a swap made from a click inside the old content
        // does not destroy the row still handling that click.
        content_->deleteLater();
    }
    content_ = content;
    layout()->addWidget(content);
    adjustSize();
}

// Prefers a place 6 below the card and moves above only if below overflows and above fits; if
// neither fits, it stays below. QRect's bottom and right are the last pixels inside, hence the
// added ones. For a card from 700 to 739, a height of 200 and a room ending at 799, below would
// start at 746 and end past 800, so the top becomes 494.
QPoint popoverOrigin(QSize size, const QRect& card, const QRect& room) {
    constexpr int gap = 6;
    QPoint at(card.left(), card.bottom() + 1 + gap);
    if (room.isEmpty()) return at;
    const bool fitsBelow = at.y() + size.height() <= room.bottom() + 1;
    const int above = card.top() - gap - size.height();
    if (!fitsBelow && above >= room.top()) at.setY(above);
    // Pulled left from the right edge first, then held at the left edge, so a popover wider than
    // the room starts at the room's left and overflows on the right.
    at.setX(std::max(std::min(at.x(), room.right() + 1 - size.width()), room.left()));
    return at;
}

// Both rectangles must be in screen coordinates, because a popup is a top-level window. They are
// stored for later resizes.
void GitPopover::showUnder(const QRect& card, const QRect& room) {
    card_ = card;
    room_ = room;
    adjustSize();
    move(popoverOrigin(size(), card, room));
    show();
}

// Before showUnder the card is null, so early resizes leave the position alone.
void GitPopover::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Its layout sizes it once shown, and a diff that arrives makes it
    // taller: placed again for each new size.
    if (!card_.isNull()) move(popoverOrigin(size(), card_, room_));
}

void GitPopover::closeQuietly() {
    // Set before closing, because close() hides the window and hideEvent reads the flag during
    // that call.
    quiet_ = true;
    close();
}

void GitPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void GitPopover::mousePressEvent(QMouseEvent* event) {
    // A popup also receives presses outside itself, with positions beyond its rectangle.
    if (!rect().contains(event->position().toPoint())) {
        // The canvas hands this press to the card under it. A press replayed
        // by the toolkit can be queued behind its own release, and the card
        // would then never see a click.
        setAttribute(Qt::WA_NoMouseReplay);
        // Recorded before the base handler, which closes the popup on an outside press, so the
        // point is already there when dismissed is emitted.
        closingPress_ = event->globalPosition().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void GitPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Escape, an outside press and a plain close all end here. The flag is never reset, so
    // dismissed is emitted at most once, and not at all after closeQuietly.
    if (!quiet_) {
        quiet_ = true;
        Q_EMIT dismissed();
    }
}

}  // namespace tarnwick::gitcanvas
