#include "Tarnwick/UI/Window/WindowRegistry.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/DragDrop/DragPayload.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick::registry {

Windows openWindows() {
    if (WindowHost* host = WindowHost::shared()) return host->controllers();
    return {};
}

Pane* findPane(const Windows& windows, const std::string& dragID) {
    for (TerminalWindowController* c : windows)
        for (const auto& s : c->sessions())
            for (const auto& p : s->panes)
                if (p->dragID() == dragID) return p.get();
    return nullptr;
}

Session* findSession(const Windows& windows, const std::string& dragID) {
    for (TerminalWindowController* c : windows)
        for (const auto& s : c->sessions())
            if (s->dragID == dragID) return s.get();
    return nullptr;
}

std::optional<FoundGroup> findGroup(const Windows& windows, const std::string& id) {
    for (TerminalWindowController* c : windows) {
        FoundGroup found;
        for (const auto& s : c->sessions())
            if (s->group && (found.group ? s->group == found.group : s->group->id == id)) {
                found.group = s->group;
                found.members.push_back(s.get());
            }
        if (found.group) {
            found.controller = c;
            return found;
        }
    }
    return std::nullopt;
}

Pane* resolvePane(const TerminalWindowController& receiver, const std::string& payload, const Windows& windows) {
    const dnd::Payload parsed = dnd::parsePayload(payload);
    const auto& tabs = receiver.sessions();
    if (parsed.kind == dnd::Payload::Kind::panePosition) {
        if (!parsed.position) return nullptr;
        const auto [t, p] = *parsed.position;
        if (t < 0 || t >= static_cast<int>(tabs.size())) return nullptr;
        const auto& panes = tabs[static_cast<std::size_t>(t)]->panes;
        return p >= 0 && p < static_cast<int>(panes.size()) ? panes[static_cast<std::size_t>(p)].get() : nullptr;
    }
    if (parsed.kind != dnd::Payload::Kind::pane) return nullptr;
    if (Pane* own = findPane({const_cast<TerminalWindowController*>(&receiver)}, parsed.id)) return own;
    return findPane(windows, parsed.id);
}

TerminalWindowController* tearOffController(Session& session, const WindowMaker& make) {
    TerminalWindowController* source = session.controller;
    if (!source) return nullptr;
    if (source->sessions().size() == 1) return source;
    TerminalWindowController* target = make();
    if (!target) return nullptr;
    target->adoptSession(session, std::nullopt, nullptr);
    return target;
}

TerminalWindowController* tearOffController(Pane& pane, const WindowMaker& make) {
    Session* tab = pane.session();
    if (!tab) return nullptr;
    if (tab->panes.size() == 1) return tearOffController(*tab, make);
    TerminalWindowController* target = make();
    if (!target) return nullptr;
    target->adoptPaneAsNewSession(pane, std::nullopt, nullptr);
    return target;
}

TerminalWindowController* tearOffController(const std::vector<Session*>& tabs, const WindowMaker& make) {
    if (tabs.empty() || !tabs.front()->controller) return nullptr;
    TerminalWindowController* source = tabs.front()->controller;
    if (tabs.size() == source->sessions().size()) return source;
    TerminalWindowController* target = make();
    if (!target) return nullptr;
    target->adoptGroup(tabs, std::nullopt);
    return target;
}

bool tearOffEligible(const std::string& payload, const Windows& windows) {
    const dnd::Payload parsed = dnd::parsePayload(payload);
    switch (parsed.kind) {
        case dnd::Payload::Kind::tab: {
            Session* tab = findSession(windows, parsed.id);
            if (!tab || !tab->controller) return false;
            return tab->controller->sessions().size() > 1 || windows.size() > 1;
        }
        case dnd::Payload::Kind::pane: {
            Pane* pane = findPane(windows, parsed.id);
            Session* tab = pane ? pane->session().data() : nullptr;
            if (!tab || !tab->controller) return false;
            return tab->controller->sessions().size() > 1 || tab->panes.size() > 1;
        }
        case dnd::Payload::Kind::group: {
            const auto found = findGroup(windows, parsed.id);
            if (!found) return false;
            return found->members.size() < found->controller->sessions().size() || windows.size() > 1;
        }
        default: return false;
    }
}

QPoint placedOnScreen(QPoint at, QSize size, const QRect& available) {
    if (available.isEmpty()) return at;
    const auto fit = [](int start, int length, int low, int span) {
        return std::max(low, std::min(start, low + span - length));
    };
    return {fit(at.x(), size.width(), available.left(), available.width()),
            fit(at.y(), size.height(), available.top(), available.height())};
}

void showAt(TerminalWindowController& controller, QPoint at) {
    TerminalHostWindow* window = controller.window();
    if (!window) return;
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The frame the desktop adds is not known before the window is
        // mapped; the source window's stands in for it.
        QSize size = window->frameGeometry().size();
        if (const QWidget* active = QApplication::activeWindow())
            size += active->frameGeometry().size() - active->size();
        at = placedOnScreen(at, size, screen->availableGeometry());
    }
    window->move(at);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace tarnwick::registry
