/*
 * Turns a list of options into a row of buttons on a rounded translucent panel, and picks the
 * lower corner of the parent where that panel hides the least text. A click goes out through
 * onPick as the option's index. place reads the width that update sets, so update has to run
 * first; corner works from its arguments alone.
 */
#include "Tarnwick/UI/Terminal/Features/AgentReply/ApprovalChipsView.h"

#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Suggest/AgentReplyRules.h"

namespace tarnwick {

ApprovalChipsView::ApprovalChipsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("approvalChips"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(10, chipHeight);
}

void ApprovalChipsView::update(const std::vector<ApprovalOption>& options) {
    options_ = options;
    // Deleted later because update may run from inside a chip's own clicked signal, where an
    // immediate delete would destroy the sender.
    for (QPushButton* chip : chips_) chip->deleteLater();
    chips_.clear();
    int offset = 8;
    const int count = std::min<int>(agentreply::maxChips, static_cast<int>(options_.size()));
    for (int i = 0; i < count; ++i) {
        auto* chip = new QPushButton(
            QString::fromStdString(agentreply::chipTitle(i, options_[static_cast<std::size_t>(i)].label)), this);
        QFont font = chip->font();
        font.setPixelSize(11);
        chip->setFont(font);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,40); "
                           "border-radius: 6px; padding: 1px 8px; }"));
        chip->adjustSize();
        chip->move(offset, (chipHeight - chip->height()) / 2);
        connect(chip, &QPushButton::clicked, this, [this, i] {
            if (onPick) onPick(i);
        });
        chip->show();
        chips_.push_back(chip);
        offset += chip->width() + 6;
    }
    // offset already holds a 6 px gap after the last chip, so 2 more match the 8 px on the left:
    // one 50 px chip gives 64 + 2 = 66.
    resize(count ? offset + 2 : 10, chipHeight);
}

namespace {

// Columns a row's text takes, counting every character beyond ASCII as two:
// too many only keeps the chips off a row they might have fitted beside.
int columnsOf(const std::string& text) {
    int columns = 0;
    // UTF-8 continuation bytes add nothing, so a two-byte é counts 2 through its lead byte alone.
    for (unsigned char c : text)
        if (c < 0x80)
            ++columns;
        else if ((c & 0xC0) != 0x80)
            columns += 2;
    return columns;
}

int leadingBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(first);
}

}  // namespace

ApprovalChipsView::Corner ApprovalChipsView::corner(const ScreenLines& lines, int rows, int cols, int coveredRows,
                                                    int coveredCols) {
    bool leftFree = true, rightFree = true;
    // With 24 rows and 2 covered, rows 22 and 23 are tested. Given 80 columns and 30 covered, a
    // row holding two blanks and "esc to cancel" rules out the left (2 < 30) but leaves the right
    // free (15 <= 50).
    for (int row = std::max(rows - coveredRows, 0); row < rows; ++row) {
        if (row >= static_cast<int>(lines.size())) continue;
        const std::string& text = lines[static_cast<std::size_t>(row)];
        if (text.find_first_not_of(' ') == std::string::npos) continue;
        leftFree = leftFree && leadingBlanks(text) >= coveredCols;
        rightFree = rightFree && columnsOf(text) <= cols - coveredCols;
    }
    return leftFree || !rightFree ? Corner::left : Corner::right;
}

void ApprovalChipsView::place(Corner corner) {
    QWidget* host = parentWidget();
    if (!host) return;
    // A panel too wide for the host starts at the margin instead of at a negative x.
    const int x = corner == Corner::left ? margin : std::max(host->width() - width() - margin, margin);
    move(x, host->height() - height() - margin);
}

void ApprovalChipsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, QColor(0, 0, 0, static_cast<int>(255 * 0.55)));
}

}  // namespace tarnwick
