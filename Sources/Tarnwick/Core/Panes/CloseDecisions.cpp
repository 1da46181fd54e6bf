/*
 * Settles the unsaved documents first, the busy panes second, and runs the discards last. A save
 * happens as soon as it is answered, while a discard is only noted, so cancel, a failed save or a
 * refused busy question returns with no discard callback run. The noted entries point into
 * `unsaved`, which must therefore stay unchanged while the dialogs are up.
 */
#include "Tarnwick/Core/Panes/CloseDecisions.h"

namespace tarnwick::panes {

bool isBusyForClose(const PaneForeground& foreground) {
    if (!foreground.foreignProgram) return false;
    if (!foreground.agentDetected) return true;
    // An agent showing any other activity, or an empty one, does not count as busy.
    for (std::string_view busy : {"running", "thinking", "stalled", "approval"})
        if (foreground.agentActivity == busy) return true;
    return false;
}

bool decideClose(const std::vector<ClosingDocument>& unsaved, const std::vector<std::string>& busyPanes,
                 bool confirmBusy, const CloseDialogs& dialogs) {
    enum class ForAll { none, save, discard } forAll = ForAll::none;
    // Don't Save takes effect only once nothing cancels the close.
    std::vector<const ClosingDocument*> discards;
    for (std::size_t i = 0; i < unsaved.size(); ++i) {
        const ClosingDocument& doc = unsaved[i];
        bool save = forAll == ForAll::save;
        if (forAll == ForAll::none) {
            // With three documents, Don't Save on the first and Save All on the second (index 1,
            // remaining 2) saves the second and third unasked and discards the first at the end.
            switch (dialogs.askSave({.document = doc.name, .index = i, .remaining = unsaved.size() - i})) {
                case CloseAnswer::cancel: return false;
                // Falls through because the answer also covers the document it was given for.
                case CloseAnswer::saveAll: forAll = ForAll::save; [[fallthrough]];
                case CloseAnswer::save: save = true; break;
                case CloseAnswer::dontSaveAll: forAll = ForAll::discard; break;
                case CloseAnswer::dontSave: break;
            }
        }
        if (!save) {
            discards.push_back(&doc);
            continue;
        }
        // Documents saved before a failure stay saved; the rest stay open.
        if (auto why = doc.save ? doc.save() : std::optional<std::string>("no save")) {
            if (dialogs.saveFailed) dialogs.saveFailed(doc.name, *why);
            return false;
        }
    }
    if (confirmBusy && !busyPanes.empty()) {
        std::string names;
        for (const auto& name : busyPanes) names += (names.empty() ? "" : ", ") + name;
        if (!dialogs.askBusy || !dialogs.askBusy(names)) return false;
    }
    for (const ClosingDocument* doc : discards)
        if (doc->discard) doc->discard();
    return true;
}

}  // namespace tarnwick::panes
