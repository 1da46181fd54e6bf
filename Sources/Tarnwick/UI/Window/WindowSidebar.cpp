// The window's sidebar: its width (shown, hidden, dragged and stored) and its
// rows of tabs and panes, rebuilt or refreshed from the tabs' facts.
#include <algorithm>

#include <QItemSelectionModel>
#include <QSplitter>

#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Sidebar/SidebarRows.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "Tarnwick/UI/Window/TitleBar.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

// --- Width

void TerminalWindowController::toggleSidebarPane() {
    togglingSidebar_ = true;
    if (sidebar_->isHidden()) {
        sidebar_->show();
        const int width = static_cast<int>(chrome::storedSidebarWidth(chrome::settingNumber("sidebarWidth")));
        const int total = rootSplit_->width();
        rootSplit_->setSizes({width, std::max(1, total - width - rootSplit_->handleWidth())});
    } else {
        sidebar_->hide();
    }
    togglingSidebar_ = false;
    titleBar_->setToggleLeading(sidebar_->isHidden() ? chrome::toggleLeadingHidden : chrome::toggleLeadingShown);
    for (const auto& s : sessions_)
        if (s->canvas()) s->canvas()->layoutNow();
}

int TerminalWindowController::sidebarWidth() const { return sidebar_ && !sidebar_->isHidden() ? sidebar_->width() : 0; }

void TerminalWindowController::sidebarDividerMoved(int position) {
    if (togglingSidebar_ || sidebar_->isHidden()) return;
    const int held = chrome::clampSidebarPosition(position);
    if (held != position) {
        const QList<int> sizes = rootSplit_->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        rootSplit_->setSizes({held, std::max(1, total - held)});
    }
}

void TerminalWindowController::sidebarDragEnded() {
    // Stored once per drag, never on every move.
    if (!window_ || !window_->isVisible() || sidebar_->isHidden()) return;
    const int w = sidebar_->width();
    if (!chrome::storableSidebarWidth(w)) return;
    AppSettings::writeString("sidebarWidth", std::to_string(w));
}

// --- Rows

std::vector<sidebar::TabFacts> TerminalWindowController::tabFacts() const {
    std::vector<sidebar::TabFacts> out;
    out.reserve(sessions_.size());
    for (const auto& s : sessions_) {
        sidebar::TabFacts t;
        t.group = s->group;
        if (s->customName) t.customName = panes::sanitizedTitle(*s->customName);
        t.lastCompletionInfo = s->lastCompletionInfo;
        const Pane* focused = s->focusedPane();
        for (std::size_t j = 0; j < s->panes.size(); ++j) {
            const Pane& p = *s->panes[j];
            sidebar::PaneFacts f;
            f.content = static_cast<sidebar::Content>(p.content());
            f.codeFlipped = TerminalCodeFlip::shown(p);
            f.title = p.displayTitle();
            f.subtitle = p.subtitle().plain();
            if (const auto* agent = p.agent(); agent && agent->agentInfo()) {
                f.agentName = std::string(agentDisplayName(agent->agentInfo()->kind));
                f.agentSummary = agent->agentInfo()->summary();
                f.agentKind = agent->agentInfo()->kind;
            }
            f.paneID = p.dragID();
            f.unseenOutput = p.unseenOutput();
            f.attentionInfo = p.attentionInfo();
            t.panes.push_back(std::move(f));
            if (&p == focused) t.focusedPane = static_cast<int>(j);
        }
        out.push_back(std::move(t));
    }
    return out;
}

void TerminalWindowController::sidebarNeedsReload() {
    // The row under the rename editor stays where it is until it closes.
    if (editingTarget_) return;
    updateEqualizeVisibility();
    for (const auto& s : sessions_) s->reorderPanesByLayout();
    if (!tabTable_) return;
    programmaticSelection_ = true;
    const auto facts = tabFacts();
    rows_ = sidebar::buildRows(facts);
    std::vector<sidebar::RowView> views;
    views.reserve(rows_.size());
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
        views.push_back(sidebar::present(rows_, r, facts, activeIndex_));
    tabTable_->sidebarModel()->reset(std::move(views));
    updateSidebarSelection();
    programmaticSelection_ = false;
}

std::vector<int> TerminalWindowController::refreshSidebarMetadata(const std::vector<Session*>& tabs) {
    if (tabs.empty() || !tabTable_ || editingTarget_) return {};
    const auto facts = tabFacts();
    // Rows still match the tabs only when rebuilding them gives the same list.
    if (sidebar::buildRows(facts) != rows_) {
        sidebarNeedsReload();
        return {};
    }
    std::vector<int> wanted;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const sidebar::Row& row = rows_[static_cast<std::size_t>(r)];
        if (row.kind == sidebar::Row::Kind::group || row.tab < 0 || row.tab >= static_cast<int>(sessions_.size()))
            continue;
        Session* s = sessions_[static_cast<std::size_t>(row.tab)].get();
        if (std::find(tabs.begin(), tabs.end(), s) != tabs.end()) wanted.push_back(r);
    }
    std::vector<sidebar::RowView> views;
    views.reserve(rows_.size());
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
        views.push_back(sidebar::present(rows_, r, facts, activeIndex_));
    SidebarModel* model = tabTable_->sidebarModel();
    const auto result = model->refresh(views, wanted);
    for (int r : result.shapeChanged) tabTable_->sidebarDelegate()->shapeChanged(model->index(r));
    return result.changed;
}

void TerminalWindowController::updateSidebarSelection() {
    if (!tabTable_) return;
    const bool was = programmaticSelection_;
    programmaticSelection_ = true;
    const auto facts = tabFacts();
    if (auto r = sidebar::selectedRow(rows_, facts, activeIndex_)) {
        const QModelIndex index = tabTable_->sidebarModel()->index(*r);
        if (tabTable_->selectionModel()->currentIndex() != index || !tabTable_->selectionModel()->isSelected(index))
            tabTable_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    programmaticSelection_ = was;
}

void TerminalWindowController::activate(const sidebar::Row& row) {
    // The release of a double click arrives after the rename editor opened.
    if (editingTarget_) return;
    switch (row.kind) {
        case sidebar::Row::Kind::group:
            if (!row.group) return;
            row.group->collapsed = !row.group->collapsed;
            sidebarNeedsReload();
            if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
            return;
        case sidebar::Row::Kind::tab:
            if (row.tab >= 0 && row.tab < static_cast<int>(sessions_.size())) selectSession(row.tab);
            return;
        case sidebar::Row::Kind::pane: {
            if (row.tab < 0 || row.tab >= static_cast<int>(sessions_.size())) return;
            selectSession(row.tab);
            Session& s = *sessions_[static_cast<std::size_t>(row.tab)];
            if (row.pane < 0 || row.pane >= static_cast<int>(s.panes.size())) return;
            s.focusPane(*s.panes[static_cast<std::size_t>(row.pane)]);
            sidebarNeedsReload();
            return;
        }
    }
}

}  // namespace tarnwick
