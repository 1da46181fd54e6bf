/*
 * Finds the agent panes a browser pane can point at, ranks them and sends the chosen one a line
 * with the path of the brief. installPointingSend gives the view two callbacks, one listing the
 * targets and one sending; both start from the view, find its pane and window, and build the
 * ranked list anew. A successful send stores the target in the browser pane's fields, which the
 * ranking reads the next time. Injection answers through a callback, so both panes are held weakly
 * until then.
 */
#include "Tarnwick/UI/Browser/BrowserPointing.h"

#include <algorithm>

#include <QFileInfo>
#include <QPointer>

#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserPointingRank.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

// The fields are a direct child of the pane and are destroyed with it. The search stays at direct
// children, so fields belonging to a pane nested deeper are not taken for this one's.
BrowserPointingFields& pointingFields(Pane& pane) {
    if (auto* fields = pane.findChild<BrowserPointingFields*>(QString(), Qt::FindDirectChildrenOnly)) return *fields;
    return *new BrowserPointingFields(&pane);
}

// Reading never creates the fields, so null means that nothing was recorded for this pane.
const BrowserPointingFields* pointingFieldsOf(const Pane& pane) {
    return pane.findChild<BrowserPointingFields*>(QString(), Qt::FindDirectChildrenOnly);
}

int pointingRank(const Pane& browser, const Pane& candidate) {
    const BrowserPointingFields* fields = pointingFieldsOf(browser);
    // With no fields every candidate gets the same rank, and the list stays in tab and pane order.
    if (!fields) return 3;
    return panes::pointingRank({fields->pointingOriginID, fields->browserOwner, fields->pointingChoiceID},
                               candidate.dragID(), candidate.paneToken());
}

std::vector<PointingCandidate> pointingCandidates(const TabHost& window, const Pane& browser) {
    std::vector<PointingCandidate> out;
    for (const auto& s : window.sessions())
        for (const auto& p : s->panes) {
            if (!webPanesHost().terminal(*p) || p->isShutDown()) continue;
            PaneBody* body = webPanesHost().body(*p);
            // A body, an agent presenter and its agent info must all be present; a plain terminal
            // drops out at one of these steps.
            if (PaneAgentPresenter* agent = body ? body->agent() : nullptr)
                if (const auto& info = agent->agentInfo()) out.push_back({p.get(), info->kind});
        }
    // The sort must be stable to keep tab and pane order within a rank: panes A, B, C with ranks
    // 3, 0, 3 come out as B, A, C.
    std::stable_sort(out.begin(), out.end(), [&](const PointingCandidate& a, const PointingCandidate& b) {
        return pointingRank(browser, *a.pane) < pointingRank(browser, *b.pane);
    });
    return out;
}

namespace {

// Matches the view by pointer against the panes of all windows. Null when the view is gone, no
// window delegate is set or no pane shows the view.
Pane* paneOfBrowser(const BrowserPaneView* view) {
    auto* delegate = webPanesHost().windows();
    if (!view || !delegate) return nullptr;
    for (const auto& pane : delegate->sidebarOrderedPanes())
        if (browserViewOf(*pane) == view) return pane.get();
    return nullptr;
}

TabHost* windowOf(const Pane& pane) { return webPanesHost().window(pane); }

QString targetTitle(const Pane& pane) {
    // The first name that is set and not empty wins, in this order. Next comes the last part of
    // the working directory, so /srv/site gives "site"; the root directory has no last part and
    // falls through to the pane's title.
    for (const auto* candidate : {&pane.customName(), &pane.oscTitle(), &pane.foregroundProcess()})
        if (*candidate && !(*candidate)->empty()) return QString::fromStdString(**candidate);
    if (pane.cwd() && !pane.cwd()->empty()) {
        const QString last = QFileInfo(QString::fromStdString(*pane.cwd())).fileName();
        if (!last.isEmpty()) return last;
    }
    return QString::fromStdString(pane.title());
}

// Expects the candidates already ranked and passes them on in that order. Without fields the
// relation stays at its defaults.
std::optional<QString> autoTargetOf(const Pane& browser, const std::vector<PointingCandidate>& candidates) {
    const BrowserPointingFields* fields = pointingFieldsOf(browser);
    browserpointing::Relation relation;
    if (fields) relation = {fields->pointingOriginID, fields->browserOwner, fields->pointingChoiceID};
    std::vector<browserpointing::Candidate> ordered;
    for (const auto& c : candidates) ordered.push_back({c.pane->dragID(), c.pane->paneToken()});
    const auto id = browserpointing::autoTarget(ordered, relation);
    return id ? std::optional(QString::fromStdString(*id)) : std::nullopt;
}

QString rejection(const std::string& reason, const Pane& target) {
    auto& l10n = L10n::shared();
    // Three reasons share one message, naming the pane whose draft was in the way; an unknown
    // reason is shown as its raw text.
    if (reason == "promptBoxNotEmpty" || reason == "draftStashFailed" || reason == "draftStashInterrupted")
        return QString::fromStdString(l10n.format("pointing.errDraft", {webPanesHost().title(target)}));
    if (reason == "draftStashOccupied")
        return QString::fromStdString(l10n.format("pointing.errDraftStashed", {webPanesHost().title(target)}));
    return QString::fromStdString(l10n.format("pointing.errRejected", {reason}));
}

}  // namespace

void installPointingSend(BrowserPaneView& view) {
    QPointer<BrowserPaneView> weak(&view);
    BrowserPanePointing& pointing = view.pointing();
    // The closure holds the view weakly and answers with no targets once the view, its pane or its
    // window cannot be found.
    pointing.pointingTargetsProvider = [weak]() -> BrowserPanePointing::Targets {
        Pane* browser = paneOfBrowser(weak);
        TabHost* window = browser ? windowOf(*browser) : nullptr;
        if (!window) return {};
        const auto candidates = pointingCandidates(*window, *browser);
        std::vector<PointingTarget> targets;
        for (const auto& c : candidates) {
            const std::string_view agent = agentDisplayName(c.kind);
            // The name is a string view, which need not end in a null character, so its length is
            // passed along.
            targets.push_back({QString::fromStdString(c.pane->dragID()), targetTitle(*c.pane),
                               QString::fromUtf8(agent.data(), static_cast<qsizetype>(agent.size()))});
        }
        return {targets, autoTargetOf(*browser, candidates)};
    };
    pointing.onPointingSend = [weak](const QString& targetID, const QString& path, BrowserPanePointing::Reply reply) {
        Pane* browser = paneOfBrowser(weak);
        TabHost* window = browser ? windowOf(*browser) : nullptr;
        std::optional<PointingCandidate> found;
        // The list is built again at send time: the target may have closed or its agent ended
        // since it was offered, and then the send ends in the no-agent reply.
        if (window)
            for (const auto& c : pointingCandidates(*window, *browser))
                if (QString::fromStdString(c.pane->dragID()) == targetID) found = c;
        InjectTarget* into = found ? webPanesHost().injectTarget(*found->pane) : nullptr;
        if (!into) return reply(L10n::shared().text("pointing.errNoAgent"));
        const std::string line = L10n::shared().format("pointing.injectLine", {path.toStdString()});
        // Either pane may be closed before the result arrives, so the callback checks each one
        // before using it.
        QPointer<Pane> target(found->pane);
        QPointer<Pane> source(browser);
        AgentInjector::injectAgentPrompt(
            line, *into, found->kind, [target, source, targetID, path, reply](const AgentInjector::Result& result) {
                const std::string id = targetID.toStdString();
                if (result.injected()) {
                    // Stored only after a successful injection, so a rejected send leaves the
                    // ranking as it was.
                    if (source) pointingFields(*source).pointingChoiceID = id;
                    TWDebugLog::log("pointing: sent to " + id + " file=" + path.toStdString());
                    return reply(std::nullopt);
                }
                TWDebugLog::log("pointing: rejected " + *result.rejected + " target=" + id);
                // The draft messages need the target's title; with the pane gone, only the general
                // message can be given.
                if (!target)
                    return reply(
                        QString::fromStdString(L10n::shared().format("pointing.errRejected", {*result.rejected})));
                reply(rejection(*result.rejected, *target));
            });
    };
    pointing.updateSendButton();
}

}  // namespace tarnwick
