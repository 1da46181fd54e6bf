// The test driver's account bar commands: "accountBar" (refreshes the bar,
// then reports what it shows), "accountBarChoose" (an account entry, the
// default as ""), "accountBarTrailing", "accountBarCopy" and
// "accountBarAdd"; "accountBarOpen" pops the account menu up (or, with
// "open": false, closes it) without waiting, for screenshots ("accountBarTrailing"
// with "open" leaves a failure's menu up). "accountSwitch"
// reports the pane's switch ({"dismiss": true} first closes a failure;
// "holdPlacement" true keeps a placement's result back until false;
// "holdTimer" true leaves its steps to the pane's signals until false).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/AccountBarDriverCommands.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Accounts/PaneAccountBar.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Absent text becomes null, so a test can tell it from text that is present but empty.
json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Used by both "accountBar" and "accountBarTrailing", so the two replies name the button alike.
// Any value other than cancel and details reads "hidden".
std::string trailingName(PaneAccountBar::Trailing trailing) {
    switch (trailing) {
        case PaneAccountBar::Trailing::cancel: return "cancel";
        case PaneAccountBar::Trailing::details: return "details";
        case PaneAccountBar::Trailing::hidden: break;
    }
    return "hidden";
}

// Lists the entries in menu order. Separators are kept, as "-", so positions in the reply match
// positions in the menu.
json menuEntries(const QMenu& menu) {
    json entries = json::array();
    for (QAction* action : menu.actions())
        entries.push_back({{"text", action->isSeparator() ? "-" : action->text().toStdString()},
                           {"enabled", action->isEnabled()},
                           {"checked", action->isChecked()}});
    return entries;
}

// Reports the model and the widgets side by side, so a test can compare what the bar was given
// with what it shows: "model.message" with "shownMessage", or the model's items with the "menu"
// entries.
json barReply(const PaneAccountBar& bar) {
    const auto& model = bar.model();
    json items = json::array();
    // An item without a store name is sent as "", the same form in which accountBarChoose() takes
    // it back.
    for (const auto& item : model.items)
        items.push_back({{"name", item.target.displayName},
                         {"storeName", item.target.storeName.value_or("")},
                         {"note", optionalText(item.note)},
                         {"enabled", item.enabled},
                         {"isCurrent", item.isCurrent}});
    // Stays null unless the model holds a failure, so the key is present in every reply.
    json failure = nullptr;
    if (model.failure) {
        json recover = json::array();
        for (const auto& r : model.failure->recover)
            recover.push_back({{"label", r.label}, {"command", r.command}, {"display", r.display}});
        failure = {{"reason", model.failure->reason}, {"recover", recover}, {"warnings", model.failure->warnings}};
    }
    // isHidden() is asked rather than isVisible(), which would also be false while a parent window
    // is not shown. The badge below is read the same way, and its text is given only when it is
    // not hidden.
    return {{"visible", !bar.isHidden()},
            {"height", bar.maximumHeight()},
            {"model",
             {{"items", items},
              {"title", model.title},
              {"ineligible", optionalText(model.ineligible)},
              {"state", std::string(stateName(model.state))},
              {"message", model.message},
              {"failure", failure},
              {"setupGuidance", optionalText(model.setupGuidance)},
              {"kind", std::string(agentKindName(model.kind))}}},
            {"menu", bar.accountMenu() ? menuEntries(*bar.accountMenu()) : json::array()},
            {"shownMessage", bar.message()->text().toStdString()},
            {"badge", bar.badge()->isHidden() ? json(nullptr) : json(bar.badge()->text().toStdString())},
            {"badgeTooltip", bar.badge()->toolTip().toStdString()},
            {"trailing", trailingName(bar.trailingKind())}};
}

// The pane's bar, or the error to answer with.
std::variant<PaneAccountBar*, json> barFor(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("no such pane");
    auto* controller = PaneAccountBarController::of(*pane);
    // A pane may lack the controller or the controller may lack a bar; both give the same error,
    // so callers can use the returned pointer without a null check.
    if (!controller || !controller->bar()) return field::error("pane has no account bar");
    // Refreshing happens only on request here, so the commands that act on the bar work with the
    // state it already has.
    if (field::boolean(request, "refresh").value_or(false)) controller->refreshAccountBar();
    return controller->bar();
}

// Takes the request by value because it adds a default: reading the bar refreshes it first unless
// the caller sent its own "refresh", such as false to see the bar as it stands.
json accountBar(json request) {
    if (!request.contains("refresh")) request["refresh"] = true;
    auto found = barFor(request);
    if (auto* error = std::get_if<json>(&found)) return *error;
    return barReply(*std::get<PaneAccountBar*>(found));
}

json accountBarChoose(const json& request) {
    auto found = barFor(request);
    if (auto* error = std::get_if<json>(&found)) return *error;
    PaneAccountBar& bar = *std::get<PaneAccountBar*>(found);
    const auto name = field::string(request, "name");
    // A missing name is an error, while "" is a valid one and picks the item without a store name.
    if (!name) return field::error("name missing");
    const auto& items = bar.model().items;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[static_cast<std::size_t>(i)].target.storeName.value_or("") != *name) continue;
        // The entry as the menu offers it: a disabled one cannot be chosen.
        QAction* entry = nullptr;
        // Menu actions are tied to items by the index in their data, not by their text. The
        // isValid() test matters for item 0: an action without data would also convert to 0 and be
        // taken for it.
        for (QAction* action : bar.accountMenu()->actions())
            if (!action->isSeparator() && action->data().isValid() && action->data().toInt() == i) entry = action;
        // A found but disabled account is a normal reply with "chosen" false, unlike an unknown
        // name, which is an error.
        if (!entry || !entry->isEnabled()) return {{"chosen", false}, {"selected", nullptr}};
        std::optional<std::string> selected;
        // The handler is wrapped rather than replaced: the earlier one still runs, so the choice
        // has its real effect while the command notes which target was passed.
        auto previous = bar.onSelect;
        bar.onSelect = [&](const PaneAccountBar::Target& target) {
            selected = target.storeName.value_or("");
            if (previous) previous(target);
        };
        entry->trigger();
        // Must be put back before returning, since the wrapper refers to local variables of this
        // call.
        bar.onSelect = previous;
        // "chosen" says the entry was triggered; "selected" is what onSelect received, and stays
        // null if it was not called during the trigger.
        return {{"chosen", true}, {"selected", optionalText(selected)}};
    }
    return field::error("no such account in the bar");
}

json accountSwitch(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("no such pane");
    auto* controller = PaneAccountBarController::of(*pane);
    PaneAccountSwitch* sw = controller ? controller->accountSwitch() : nullptr;
    // A switch is obtained only through a controller, so past this check the controller is known
    // to be there as well.
    if (!sw) return field::error("pane has no account switch");
    // Only a failed switch is dismissed; in any other state the flag does nothing, so it cannot
    // cut short a switch in progress. This comes before the reply is built, which therefore shows
    // the state after the dismissal.
    if (field::boolean(request, "dismiss").value_or(false) && sw->state() == PaneAccountSwitch::State::failed)
        sw->toIdle();
    // An absent key leaves the hold as it is, so a plain "accountSwitch" can poll the state
    // between setting a hold and lifting it with false.
    if (const auto hold = field::boolean(request, "holdPlacement")) controller->holdPlacement(*hold);
    if (const auto hold = field::boolean(request, "holdTimer")) controller->holdTimer(*hold);
    json failure = nullptr;
    if (const auto& f = sw->failure()) {
        json recover = json::array();
        for (const auto& r : f->recover)
            recover.push_back({{"label", r.label}, {"command", r.command}, {"display", r.display}});
        failure = {{"reason", f->reason}, {"recover", recover}, {"warnings", f->warnings}};
    }
    json pin = nullptr;
    if (const auto& p = sw->pin())
        pin = {{"claudePid", p->claudePid},
               {"sessionId", p->session.id},
               {"sourceDir", p->sourceDir.path},
               {"transcript", optionalText(p->transcript)}};
    // These keys are added only when the pin has a codex part, so their absence tells a test which
    // kind of pin it is.
    if (pin.is_object() && sw->pin()->codex) {
        const auto& c = *sw->pin()->codex;
        // Indexed by the numeric value of codexPrecheck(), so the names must stay in the order of
        // that enum, and a new value needs its name at the same place.
        const char* prechecks[] = {"pending", "running", "failed", "ok"};
        pin["sourceHome"] = c.sourceHome.key();
        pin["targetHome"] = c.targetHome.key();
        pin["threadId"] = optionalText(c.threadId);
        pin["rolloutPath"] = optionalText(c.rolloutPath);
        pin["targetServer"] = c.targetServer;
        pin["codexPrecheck"] = prechecks[static_cast<int>(sw->codexPrecheck())];
    }
    return {{"state", std::string(stateName(sw->state()))},
            {"target", sw->target() ? json(sw->target()->displayName) : json(nullptr)},
            {"message", sw->messageTextRaw()},
            {"pendingNote", optionalText(sw->pendingNote())},
            {"failure", failure},
            {"pin", pin},
            {"placementWarnings", sw->placementWarnings()},
            {"heldPlacements", controller->heldPlacements()}};
}

}  // namespace

void registerAccountBarCommands(TestDriver& driver) {
    driver.registerCommand("accountSwitch", accountSwitch);
    driver.registerCommand("accountBar", [](const json& request) { return accountBar(request); });
    driver.registerCommand("accountBarChoose", accountBarChoose);
    // Acts as the trailing button does and reports the result. The button's kind is read before
    // anything is pressed, because the press may change it.
    driver.registerCommand("accountBarTrailing", [](const json& request) -> json {
        auto found = barFor(request);
        if (auto* error = std::get_if<json>(&found)) return *error;
        PaneAccountBar& bar = *std::get<PaneAccountBar*>(found);
        bool cancelled = false;
        auto previous = bar.onCancel;
        // Wrapped as in accountBarChoose(): the earlier handler still runs, and the flag records
        // that a cancel went through.
        bar.onCancel = [&] {
            cancelled = true;
            if (previous) previous();
        };
        // A failed switch opens its menu; the reply lists it instead.
        json reply = {{"trailing", trailingName(bar.trailingKind())}};
        if (bar.trailingKind() == PaneAccountBar::Trailing::details) {
            auto menu = bar.buildFailureMenu();
            // Listed while this function still owns the menu; after release() below the pointer is
            // empty. A menu that is not popped up is destroyed on return.
            if (menu) reply["menu"] = menuEntries(*menu);
            // {"open": true} leaves it popped up, for screenshots; it goes when closed.
            if (menu && field::boolean(request, "open").value_or(false)) {
                // Ownership passes from the smart pointer to Qt: the menu has to outlive this
                // call, and WA_DeleteOnClose frees it once it is closed.
                QMenu* shown = menu.release();
                shown->setAttribute(Qt::WA_DeleteOnClose);
                // popup() returns at once, where exec() would hold the driver's reply until the
                // menu closed. The point is the button's lower left corner.
                shown->popup(bar.trailing()->mapToGlobal(QPoint(0, bar.trailing()->height())));
            }
        } else {
            // Taken for cancel and for hidden alike. "cancelled" becomes true only if the tap
            // reached onCancel.
            bar.trailingTapped();
        }
        bar.onCancel = previous;
        reply["cancelled"] = cancelled;
        return reply;
    });
    driver.registerCommand("accountBarCopy", [](const json& request) -> json {
        auto found = barFor(request);
        if (auto* error = std::get_if<json>(&found)) return *error;
        const auto index = field::integer(request, "index");
        if (!index) return field::error("index missing");
        PaneAccountBar& bar = *std::get<PaneAccountBar*>(found);
        std::optional<std::string> copied;
        auto previous = bar.onCopy;
        bar.onCopy = [&](const std::string& text) {
            copied = text;
            if (previous) previous(text);
        };
        // The text is caught on its way through onCopy, so the test need not read the clipboard.
        // "copied" stays null when the index leads to no copy.
        bar.copyRecover(static_cast<int>(*index));
        bar.onCopy = previous;
        return {{"copied", optionalText(copied)}};
    });
    driver.registerCommand("accountBarOpen", [](const json& request) -> json {
        auto found = barFor(request);
        if (auto* error = std::get_if<json>(&found)) return *error;
        PaneAccountBar& bar = *std::get<PaneAccountBar*>(found);
        QMenu* menu = bar.accountMenu();
        if (!menu) return field::error("no menu");
        // Opens by default; only an explicit "open": false hides the menu.
        if (field::boolean(request, "open").value_or(true))
            menu->popup(bar.popup()->mapToGlobal(QPoint(0, bar.popup()->height())));
        else
            menu->hide();
        // Read back from the menu itself, so the reply tells what happened and not what was asked
        // for.
        return {{"open", menu->isVisible()}};
    });
    driver.registerCommand("accountBarAdd", [](const json& request) -> json {
        auto found = barFor(request);
        if (auto* error = std::get_if<json>(&found)) return *error;
        std::get<PaneAccountBar*>(found)->addAccount();
        return {{"ok", true}};
    });
}

}  // namespace tarnwick
