#pragma once
// A browser pane's pointing fields (the pane it was opened or focused for,
// the agent pane that owns it, the target chosen last) and the window's
// agent panes ranked as targets for a pointing from it. Main thread.

#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

class BrowserPointingFields : public QObject {
    Q_OBJECT
public:
    explicit BrowserPointingFields(QObject* parent) : QObject(parent) {}
    // Pane drag ids, except `browserOwner`, which is a pane token or an id.
    std::optional<std::string> pointingOriginID, browserOwner, pointingChoiceID;
};
// The pane's fields (made on first use); none when never set.
BrowserPointingFields& pointingFields(Pane& pane);
const BrowserPointingFields* pointingFieldsOf(const Pane& pane);

struct PointingCandidate {
    Pane* pane = nullptr;
    AgentKind kind{};
};

// 0 the pane that opened the browser, 1 its owner, 2 the last choice, 3 the rest.
int pointingRank(const Pane& browser, const Pane& candidate);
// The window's terminal panes running an agent, lowest rank first and in
// tab and pane order within a rank.
std::vector<PointingCandidate> pointingCandidates(const TabHost& window, const Pane& browser);

class BrowserPaneView;

// The window's side of comment mode in `view`: the agent panes it offers
// (with the one to preselect), and typing a line naming the brief into the
// chosen one's prompt. The browser's own pane is looked up at each call, so
// a restored pane is served too.
void installPointingSend(BrowserPaneView& view);

}  // namespace tarnwick
