/*
 * Decides where a clicked link opens and carries it out. The pane, the settings and the tab's
 * panes are reduced to plain values, linkTarget picks from those, and the switch acts on its
 * answer. Reuse and a successful new pane return early; whatever is left ends in openLinkOutside,
 * which applies its own check before handing the link to the desktop.
 */
#include "Tarnwick/UI/Browser/BrowserLinkOpening.h"

#include <QDesktopServices>

#include <vector>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/LinkTargets.h"
#include "Tarnwick/Core/Links/DocumentLinks.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

void openLinkOutside(const QUrl& url) {
    if (links::mayOpenDocumentLink(url))
        QDesktopServices::openUrl(url);
    else
        TWDebugLog::log("link: dropped " + url.scheme().toStdString() +
                        " link (not a web or mail address or a plain file)");
}

void openLinkInBrowserPane(Pane& from, const QUrl& url) {
    Session* tab = from.session().data();
    TabHost* window = webPanesHost().window(from);
    const QString scheme = url.scheme().toLower();
    // A pane that is not a code editor follows the markdown setting.
    const LinkFacts facts{
        .web = scheme == QLatin1String("http") || scheme == QLatin1String("https"),
        .kindSetting = from.content() == Pane::Content::codeEditor ? AppSettings::codeLinksInternal()
                                                                   : AppSettings::markdownLinksInternal(),
        .builtinBrowser = AppSettings::builtinBrowser(),
        .inWindow = window != nullptr,
    };
    // One entry per pane, in tab order and with none left out, because decision.pane is used below
    // as an index into tab->panes. Without a session the list stays empty.
    std::vector<LinkTabPane> panes;
    if (tab)
        for (const auto& p : tab->panes)
            panes.push_back({.browser = p->content() == Pane::Content::browser && !p->isShutDown(),
                             .agentOwned = p->agentOwned(),
                             .hasView = browserViewOf(*p) != nullptr});
    const LinkDecision decision = linkTarget(facts, panes);
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    switch (decision.target) {
        case LinkTarget::reuse: {
            Pane& target = *tab->panes[static_cast<std::size_t>(decision.pane)];
            browserViewOf(target)->openLinkInNewTab(url, true);
            webPanesHost().focus(target);
            TWDebugLog::log("browser: md link reuse pane=" + target.dragID() + " url=" + address);
            return;
        }
        case LinkTarget::beside:
            // When no pane could be opened, the link still goes to the desktop's handler.
            if (openBrowserPane(*window, from, address, std::nullopt, false, false)) return;
            break;
        case LinkTarget::outside: break;
    }
    openLinkOutside(url);
}

}  // namespace tarnwick
