// Quick select: label the tokens on screen and copy (or, with Alt, type) the
// one whose label is typed. The rules are quickselect::findHits and
// typeLetter; this reads the grid, draws and takes the keys meanwhile.
#include <cctype>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <nlohmann/json.hpp>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Suggest/KeyRoute.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Feature/KeyText.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectOverlay.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

// With no selection active this tries to start one, which can be refused. Otherwise it drops the
// current one without copying or inserting anything.
void SuggestingTerminalView::toggleQuickSelect() {
    if (quickSelectActive_)
        dismissQuickSelect();
    else
        startQuickSelect();
}

void SuggestingTerminalView::startQuickSelect() {
    // Refusal comes before the grid is read and before any member but the beep counter changes, so
    // no half-started selection is left behind.
    if (hasMarkedText() || isSecretInput()) {
        ++quickSelectBeeps;
        QApplication::beep();
        return;
    }
    // The rows are copied under the lock; matching runs after it.
    const auto [cols, rows] = withTerminalState([&] {
        ansiloom::Terminal& t = getTerminal();
        // The width is returned along with the rows, so findHits works with the one they were read
        // at even if the terminal is resized once the lock is gone.
        const int cols = t.cols();
        std::vector<quickselect::Row> rows;
        if (cols <= 0 || t.rows() <= 0) return std::pair(cols, rows);
        rows.reserve(static_cast<std::size_t>(t.rows()));
        for (int i = 0; i < t.rows(); ++i) {
            const ansiloom::BufferLine* line = t.getLine(i);
            // A missing line still adds an empty row, which keeps each row's index equal to its
            // screen line.
            if (!line)
                rows.push_back({});
            else
                rows.push_back({GridText::cells(t, *line, cols), line->isWrapped()});
        }
        return std::pair(cols, rows);
    });
    if (cols <= 0 || rows.empty()) return;
    std::vector<quickselect::Hit> hits = quickselect::findHits(rows, cols);
    if (hits.empty()) {
        ++quickSelectBeeps;
        QApplication::beep();
        return;
    }
    // The hits and the empty prefix must be in place before the refresh, which hands both to the
    // overlay.
    quickSelectHits_ = std::move(hits);
    quickSelectTyped_.clear();
    quickSelectActive_ = true;
    refreshQuickSelectChips();
    gdlog("quickSelect: " + std::to_string(quickSelectHits_.size()) + " hits");
}

void SuggestingTerminalView::refreshQuickSelectChips() {
    // The overlay is built on first use and kept: dismissing only clears it, so it joins the layer
    // list once for each overlay built.
    if (!quickSelectOverlay_) {
        quickSelectOverlay_ = new QuickSelectOverlay(this);
        tarnwickOverlayLayers.emplace_back(quickSelectOverlay_.data());
    }
    // The engine's own cell, not the caret's whole-pixel one: tags far right
    // would drift off their tokens.
    const QSizeF cell = cellDimension().value_or(QSizeF());
    quickSelectOverlay_->setHits(quickSelectHits_, quickSelectTyped_, cell.width(), cell.height());
}

// Each path returns true, so a key that cancels is swallowed too. It does not look at
// quickSelectActive_; the caller has to.
bool SuggestingTerminalView::handleQuickSelectKey(QKeyEvent* event) {
    // A modifier pressed on its own comes before the letter it changes
    // (Alt before Alt+d): it neither selects nor ends anything.
    if (isModifierOnlyKey(event->key())) return true;
    const std::string chars = keyCharacters(*event);
    // The cast matters because std::isalpha is undefined for negative char values. Text of no
    // bytes or of several is not a letter and cancels.
    const bool letter = chars.size() == 1 && std::isalpha(static_cast<unsigned char>(chars[0]));
    if (event->key() == Qt::Key_Escape || !letter) {
        dismissQuickSelect();
        return true;
    }
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(chars[0])));
    const quickselect::LetterStep step = quickselect::typeLetter(quickSelectHits_, quickSelectTyped_, c);
    switch (step.kind) {
        case quickselect::LetterStep::Kind::noMatch:
            // A letter that fits no label ends the selection instead of being ignored.
            ++quickSelectBeeps;
            QApplication::beep();
            dismissQuickSelect();
            break;
        case quickselect::LetterStep::Kind::narrowed:
            quickSelectTyped_ = step.typed;
            refreshQuickSelectChips();
            break;
        case quickselect::LetterStep::Kind::commit: {
            // The token must be a copy: dismissQuickSelect clears the hits before the text is
            // used, and a reference would dangle.
            const std::string token = quickSelectHits_[*step.index].text;
            // Just the letter that completes the label decides; Alt held on earlier letters has no
            // effect.
            const bool insert = event->modifiers() & Qt::AltModifier;
            dismissQuickSelect();
            if (insert)
                insertFromPalette(token);
            else
                QApplication::clipboard()->setText(QString::fromStdString(token), QClipboard::Clipboard);
            // The log gets the token's length, not its text.
            gdlog(std::string("quickSelect: commit ") + (insert ? "insert" : "copy") +
                  " len=" + std::to_string(CommandLineMirror::characterCount(token)));
            break;
        }
    }
    return true;
}

void SuggestingTerminalView::dismissQuickSelect() {
    if (!quickSelectActive_) return;
    quickSelectActive_ = false;
    quickSelectHits_.clear();
    quickSelectTyped_.clear();
    if (quickSelectOverlay_) quickSelectOverlay_->clear();
}

nlohmann::json SuggestingTerminalView::quickSelectHitsForTest() const {
    nlohmann::json out = nlohmann::json::array();
    for (const quickselect::Hit& h : quickSelectHits_) out.push_back({{"label", h.label}, {"text", h.text}});
    return out;
}

}  // namespace tarnwick
