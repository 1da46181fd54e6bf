/*
 * Runs the quick select mode from toggle to commit. Starting copies the screen rows, finds the
 * hits in them and hands these to the overlay; each letter typed then narrows the labels, commits
 * one token or ends the mode. The hits, the typed prefix and the active flag belong together:
 * start sets all three, and dismiss, where every ending leads, clears them.
 */
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"

#include <cctype>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <nlohmann/json.hpp>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"
#include "Tarnwick/UI/Terminal/Feature/KeyText.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectOverlay.h"

namespace tarnwick {

QuickSelectFeature::QuickSelectFeature(TerminalFeatureHost& host)
    : TerminalFeature(keyBeforeRouting | output | scroll | frameWillChange | focus | menuAction), host_(host) {}

bool QuickSelectFeature::onMenuAction(std::string_view selector, int) {
    if (selector != "toggleQuickSelect:") return false;
    toggle();
    return true;
}

QuickSelectOverlay* QuickSelectFeature::overlay() const { return overlay_; }

void QuickSelectFeature::toggle() {
    if (active_)
        dismiss();
    else
        start();
}

void QuickSelectFeature::beep() {
    ++beeps_;
    QApplication::beep();
}

void QuickSelectFeature::start() {
    if (host_.composing() || host_.secretInput()) {
        beep();
        return;
    }
    // The rows are copied under the lock; matching runs after it.
    int cols = 0;
    std::vector<quickselect::Row> rows;
    host_.readGrid([&](ansiloom::Terminal& t) {
        cols = t.cols();
        // Leaves the rows empty, which the check after the read turns into a silent return.
        if (cols <= 0 || t.rows() <= 0) return;
        rows.reserve(static_cast<std::size_t>(t.rows()));
        for (int i = 0; i < t.rows(); ++i) {
            const ansiloom::BufferLine* line = t.getLine(i);
            // A missing line still adds an empty row, so that an index in the list stays equal to
            // the screen row.
            if (!line)
                rows.push_back({});
            else
                rows.push_back({GridText::cells(t, *line, cols), line->isWrapped()});
        }
    });
    if (cols <= 0 || rows.empty()) return;
    std::vector<quickselect::Hit> hits = quickselect::findHits(rows, cols);
    if (hits.empty()) {
        beep();
        return;
    }
    // All three are set before the chips are refreshed, since the overlay draws from the hits and
    // the typed prefix. An empty prefix shows every label.
    hits_ = std::move(hits);
    typed_.clear();
    active_ = true;
    refreshChips();
    host_.log("quickSelect: " + std::to_string(hits_.size()) + " hits");
}

void QuickSelectFeature::refreshChips() {
    // Built on first use. The surface owns it as its parent, and the QPointer turns null if the
    // surface deletes it, so a later call makes a new one.
    if (!overlay_) {
        overlay_ = new QuickSelectOverlay(&host_.surface());
        host_.showOverlay(*overlay_);
    }
    // The engine's own cell, not the caret's whole-pixel one: tags far right
    // would drift off their tokens.
    const QSizeF cell = host_.cellSize().value_or(QSizeF());
    // Without a known cell size both sides are -1, the value of an empty QSizeF, and the overlay
    // then draws no tags.
    overlay_->setHits(hits_, typed_, cell.width(), cell.height());
}

bool QuickSelectFeature::onKeyBeforeRouting(QKeyEvent& event) {
    if (!active_) return false;
    // A modifier pressed on its own comes before the letter it changes
    // (Alt before Alt+d): it neither selects nor ends anything.
    if (isModifierOnlyKey(event.key())) return true;
    const std::string chars = keyCharacters(event);
    // Exactly one byte is accepted, so a character that takes several bytes ends the mode like a
    // digit or Return does.
    const bool letter = chars.size() == 1 && std::isalpha(static_cast<unsigned char>(chars[0]));
    if (event.key() == Qt::Key_Escape || !letter) {
        dismiss();
        return true;
    }
    // Shift and Caps Lock make no difference: D is looked up as d.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(chars[0])));
    const quickselect::LetterStep step = quickselect::typeLetter(hits_, typed_, c);
    switch (step.kind) {
        case quickselect::LetterStep::Kind::noMatch:
            beep();
            dismiss();
            break;
        case quickselect::LetterStep::Kind::narrowed:
            // The prefix changes only here; the other two outcomes end the mode, which clears it.
            typed_ = step.typed;
            refreshChips();
            break;
        case quickselect::LetterStep::Kind::commit: {
            // Copied, not referenced, because dismiss empties the hits before the token is used.
            const std::string token = hits_[*step.index].text;
            const bool insert = event.modifiers() & Qt::AltModifier;
            // The mode ends before the text is typed, so output that follows finds nothing left to
            // dismiss.
            dismiss();
            if (insert)
                host_.typeAsPaste(token);
            else
                QApplication::clipboard()->setText(QString::fromStdString(token), QClipboard::Clipboard);
            // Only the length is logged, which keeps the token's text out of the log.
            host_.log(std::string("quickSelect: commit ") + (insert ? "insert" : "copy") +
                      " len=" + std::to_string(CommandLineMirror::characterCount(token)));
            break;
        }
    }
    // The key is consumed even when it ended the mode, so it does not reach the shell as well.
    return true;
}

void QuickSelectFeature::dismiss() {
    // Output, scroll and focus events call this whether or not the mode is on, so it must cost
    // nothing when idle.
    if (!active_) return;
    active_ = false;
    hits_.clear();
    typed_.clear();
    if (overlay_) overlay_->clear();
}

nlohmann::json QuickSelectFeature::hitsForTest() const {
    nlohmann::json out = nlohmann::json::array();
    for (const quickselect::Hit& h : hits_) out.push_back({{"label", h.label}, {"text", h.text}});
    return out;
}

}  // namespace tarnwick
