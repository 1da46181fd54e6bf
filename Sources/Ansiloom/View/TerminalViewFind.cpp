// TerminalView find: stepping through matches, the find bar and the find
// term shared by the views of the process.

#include <QLineEdit>
#include <QRectF>
#include <algorithm>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

// One string for the whole process, built on the first call and returned by reference, so callers
// assign through it as well as read it. A term searched in one view is what performFind uses in
// another whose bar is hidden.
std::string& TerminalView::sharedFindTerm() {
    static std::string term;
    return term;
}

// Both directions come through here. The search and the selection change happen inside
// withTerminalState, and the scrolling, bar placement and redraw follow once it has returned.
bool TerminalView::runFind(bool forward, const std::string& term, const SearchOptions& options,
                           bool scrollToResult) {
    if (!core_) return false;
    const auto found = withTerminalState([&]() -> std::optional<SearchSelection> {
        if (!core_->selection) return std::nullopt;
        if (!searchService_) searchService_ = std::make_unique<ansiloom::SearchService>(*terminal_);
        // An active selection may have its start after its end, so min and max put the two in
        // order before they seed the search. With no active selection the old seed is dropped, or
        // the step would go on from a place no longer marked.
        SelectionService& selection = *core_->selection;
        // A selection the user made is where the step starts.
        if (selection.active())
            searchService_->lastSelection =
                SearchSelection{std::min(selection.start(), selection.end()), std::max(selection.start(), selection.end())};
        else
            searchService_->lastSelection.reset();
        const auto result = forward ? searchService_->findNext(term, options)
                                    : searchService_->findPrevious(term, options);
        if (!result) {
            // A failed search also takes away the old selection, so the next step has no seed.
            selection.selectNone();
            return std::nullopt;
        }
        const SearchSelection range = searchService_->selectionRange(*result);
        // Selecting the match is what makes repeated steps advance: the next call reads this
        // selection back as its starting point.
        selection.setSelection(range.start, range.end);
        return range;
    });
    // Assigned on failure too, as nullopt, so that placeFindBar does not dodge a match that is
    // gone.
    findMatch_ = found;
    // Scrolling is asked for before the bar is placed, because visibleRects measures the match
    // against the buffer's current top row.
    if (found && scrollToResult) scrollToReveal(found->start.row);
    placeFindBar();
    if (!found) return false;
    requestFullRedraw();
    return true;
}

bool TerminalView::findNext(const std::string& term, const SearchOptions& options, bool scrollToResult) {
    return runFind(true, term, options, scrollToResult);
}

bool TerminalView::findPrevious(const std::string& term, const SearchOptions& options, bool scrollToResult) {
    return runFind(false, term, options, scrollToResult);
}

// The shared term is left alone, so performFind can still repeat it later. The bar is placed last:
// with findMatch_ empty nothing can be hidden, and it returns to the top.
void TerminalView::clearSearch() {
    withTerminalState([&] {
        if (searchService_) searchService_->reset();
    });
    selectNone();
    findMatch_.reset();
    placeFindBar();
}

// The cells of a match on the screen as it shows now, one rectangle a row.
std::vector<QRect> TerminalView::visibleRects(const SearchSelection& range) {
    // Without a cell size there is no geometry; placeFindBar takes the empty list as nothing
    // hidden.
    if (!cellDimension_) return {};
    const QSizeF cell = *cellDimension_;
    return withTerminalState([&] {
        std::vector<QRect> rects;
        const int top = terminal_->buffer().yDisp();
        const int cols = terminal_->cols();
        const int rows = terminal_->rows();
        // Clipped to the screen: with top 100 and 24 rows, a match on rows 98 to 101 gives
        // rectangles for screen rows 0 and 1 only.
        for (int row = std::max(range.start.row, top); row <= range.end.row && row < top + rows; ++row) {
            const int from = row == range.start.row ? range.start.col : 0;
            // The end column is exclusive. At 80 columns, a match from row 5 column 70 to row 6
            // column 4 covers 70 to 80, then 0 to 4. An end column of 0 leaves nothing on the last
            // row, which is skipped.
            const int to = row == range.end.row ? range.end.col : cols;
            if (to <= from) continue;
            // Cell sizes can be fractional; toAlignedRect rounds outward, so the rectangle covers
            // every pixel the cells touch.
            rects.push_back(
                QRectF(cell.width() * from, cell.height() * (row - top), cell.width() * (to - from), cell.height())
                    .toAlignedRect());
        }
        return rects;
    });
}

// Gives the 1-based place of the current match and the number found, such as {3, 5}. The place is
// 0 when there is no last result or its start is not in the list.
std::pair<int, int> TerminalView::searchMatchSummary(const std::string& term, const SearchOptions& options,
                                                     int limit) {
    return withTerminalState([&]() -> std::pair<int, int> {
        if (!searchService_) searchService_ = std::make_unique<ansiloom::SearchService>(*terminal_);
        const auto all = searchService_->findAll(term, options, limit);
        const int total = static_cast<int>(all.size());
        if (const auto& current = searchService_->lastResult) {
            for (int i = 0; i < total; ++i)
                if (all[static_cast<std::size_t>(i)].row == current->row &&
                    all[static_cast<std::size_t>(i)].col == current->col)
                    return {i + 1, total};
        }
        return {0, total};
    });
}

void TerminalView::scrollToReveal(int row) {
    const auto top = withTerminalState([&]() -> std::optional<int> {
        Buffer& b = terminal_->buffer();
        const int count = b.lines().count();
        const int rows = terminal_->rows();
        if (count == 0 || terminal_->isCurrentBufferAlternate()) return std::nullopt;
        // A row already on screen does not move the view.
        if (row >= b.yDisp() && row <= b.yDisp() + rows - 1) return std::nullopt;
        // Puts the row mid-screen within the buffer: with 1000 lines and 24 rows, row 500 gives
        // top 488, row 5 gives 0 and row 995 gives 976. The inner max keeps the upper bound from
        // going below 0 when the lines do not fill the screen, as clamp requires.
        return std::clamp(row - rows / 2, 0, std::max(0, count - rows));
    });
    if (top) scrollTo(*top, true);
}

void TerminalView::showFindBar(bool prefillFromSelection) {
    // Built on the first request and kept; later calls only show it again.
    if (!findBar_) {
        findBar_ = new TerminalFindBar(this);
        findBar_->hide();
        // The callbacks hold a QPointer, which turns null when the view is destroyed, so a late
        // call does nothing.
        QPointer<TerminalView> self(this);
        findBar_->onSearchChanged = [self](const QString& text) {
            if (!self) return;
            self->findBarTerm_ = text.toStdString();
            // Emptying the field clears this view's search but does not overwrite the shared term.
            if (self->findBarTerm_.empty()) {
                self->clearSearch();
                return;
            }
            sharedFindTerm() = self->findBarTerm_;
            self->findNext(self->findBarTerm_, self->findBarOptions_, true);
        };
        findBar_->onFindNext = [self] {
            if (self) self->performFind(true);
        };
        findBar_->onFindPrevious = [self] {
            if (self) self->performFind(false);
        };
        findBar_->onClose = [self] {
            if (self) self->hideFindBar();
        };
        findBar_->onOptionsChanged = [self](const SearchOptions& options) {
            if (!self) return;
            self->findBarOptions_ = options;
            if (!self->findBarTerm_.empty()) self->findNext(self->findBarTerm_, options, true);
        };
    }
    placeFindBar();
    findBar_->show();
    findBar_->raise();
    std::optional<std::string> term;
    if (prefillFromSelection)
        if (auto selected = getSelection(); selected && !selected->empty()) term = *selected;
    // A non-empty selection wins over the shared term. With neither, the field keeps its text.
    if (!term && !sharedFindTerm().empty()) term = sharedFindTerm();
    if (term) findBar_->searchField()->setText(QString::fromStdString(*term));  // one search, by the edit
    findBar_->searchField()->setFocus(Qt::ShortcutFocusReason);
    findBar_->searchField()->selectAll();
}

// Top right, 8 pixels down and the trailing inset in, at most 520 wide. A
// match the bar would hide there (the top rows) moves the bar to the bottom
// edge while it shows there.
void TerminalView::placeFindBar() {
    // The search functions call this whether or not a bar was ever made.
    if (!findBar_) return;
    const QSize hint = findBar_->sizeHint();
    // In a view 400 wide with inset 8, a hint of 600 is cut to 384. The inner max stops a very
    // narrow view from giving a negative width.
    const int w = std::min({hint.width(), 520, std::max(width() - 8 - findBarTrailingInset_, 0)});
    const QRect top(std::max(width() - findBarTrailingInset_ - w, 8), 8, w, hint.height());
    const std::vector<QRect> match = findMatch_ ? visibleRects(*findMatch_) : std::vector<QRect>{};
    const auto hides = [&](const QRect& place) {
        return std::ranges::any_of(match, [&](const QRect& r) { return r.intersects(place); });
    };
    QRect place = top;
    if (hides(top)) {
        QRect bottom = top;
        bottom.moveTop(std::max(height() - 8 - hint.height(), 8));
        // If the match would be covered at both edges, the bar stays at the top.
        if (!hides(bottom)) place = bottom;
    }
    findBar_->setGeometry(place);
}

void TerminalView::setFindBarTrailingInset(int inset) {
    // Raised to 8 before the comparison, so asking for 3 when the inset is 8 changes nothing.
    inset = std::max(inset, 8);
    if (inset == findBarTrailingInset_) return;
    findBarTrailingInset_ = inset;
    placeFindBar();
}

// The match and its selection stay; only the bar goes, and the keyboard returns to the terminal.
void TerminalView::hideFindBar() {
    if (findBar_) findBar_->hide();
    setFocus(Qt::OtherFocusReason);
}

void TerminalView::performFind(bool forward) {
    // A visible bar supplies the term from its field, a hidden one does not. The options below
    // come from the bar even while it is hidden.
    const std::string term = findBar_ && findBar_->isVisible() ? findBar_->searchField()->text().toStdString()
                                                               : sharedFindTerm();
    if (term.empty()) return;
    sharedFindTerm() = term;
    const SearchOptions options = findBar_ ? findBar_->options() : SearchOptions{};
    runFind(forward, term, options, true);
}

// Only stores the term, without searching. An empty selection leaves the earlier term in place.
void TerminalView::useSelectionForFind() {
    if (auto selected = getSelection(); selected && !selected->empty()) sharedFindTerm() = *selected;
}

}  // namespace ansiloom::view
