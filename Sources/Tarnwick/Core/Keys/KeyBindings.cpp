/*
 * Merges the chords built into the menus with the user's stored overrides and keeps the result in
 * one process-wide state. registerAndApply reads the overrides, writes the chord to show into each
 * item and rebuilds the tables that entries, effective and conflictIDs answer from. setOverride
 * and removeAllOverrides change the settings store and run the change handler; the tables keep
 * their old content until registerAndApply runs again.
 */
#include "Tarnwick/Core/Keys/KeyBindings.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

constexpr const char* group = "keyBindings";

// The defaults outlive each registerAndApply, which clears the entries and the effective chords
// and fills them anew.
struct State {
    std::vector<KeyBindings::Entry> entries;
    std::map<std::string, KeyChord> defaults;
    std::map<std::string, KeyChord> effectiveByAction;
    std::function<void()> changed;
};

State& state() {
    static State s;
    return s;
}

// A built "D" with Ctrl+Shift reads as "d" with Shift.
KeyChord normalised(KeyChord c) {
    if (c.key.size() == 1) {
        const char ch = c.key[0];
        if (ch >= 'A' && ch <= 'Z') {
            c.key[0] = static_cast<char>(ch - 'A' + 'a');
            c.mods |= KeyChord::shift;
        }
    }
    // The same mask that fromJSON applies, so a built chord and a stored one compare on the same
    // bits.
    c.mods &= KeyChord::modifierMask;
    c.v = 1;
    return c;
}

}  // namespace

const std::set<std::string>& KeyBindings::excluded() {
    static const std::set<std::string> names = {"terminate:", "hide:", "hideOtherApplications:",
                                                "unhideAllApplications:", "orderFrontStandardAboutPanel:",
                                                "selectTabByNumber:"};
    return names;
}

// Reads the store anew on each call. Without a store the map is empty, and a text that does not
// parse is logged and left out; either way the default applies.
std::map<std::string, KeyChord> KeyBindings::overrides() {
    std::map<std::string, KeyChord> out;
    auto store = AppSettings::openStore();
    if (!store) return out;
    store->beginGroup(QLatin1String(group));
    for (const QString& id : store->childKeys()) {
        const QVariant v = store->value(id);
        // Only texts are chords; a value of any other kind is left alone.
        if (v.typeId() != QMetaType::QString) continue;
        if (auto chord = KeyChord::fromJSON(v.toString().toStdString())) out[id.toStdString()] = *chord;
        else TWDebugLog::log("keys: unreadable override for " + id.toStdString());
    }
    return out;
}

void KeyBindings::registerAndApply(std::vector<Item>& items, bool freshlyBuilt) {
    State& s = state();
    s.entries.clear();
    s.effectiveByAction.clear();
    const auto stored = overrides();
    std::set<std::string> seen;
    for (Item& item : items) {
        item.bindable = false;
        // Such an item keeps its chord exactly as built and gets no entry, so an override stored
        // for it has no effect.
        if (item.selector.empty() || item.title.empty() || excluded().contains(item.selector)) {
            item.applied = item.built;
            continue;
        }
        item.bindable = true;
        const std::string id = commandID(item.selector, item.tag);
        const KeyChord built = normalised(item.built);
        auto recorded = s.defaults.find(id);
        if (recorded == s.defaults.end()) {
            // A menu re-applied before any fresh build still has its built chord.
            recorded = s.defaults.emplace(id, built).first;
        } else if (freshlyBuilt && !seen.contains(id)) {
            recorded->second = built;
        }
        const KeyChord def = recorded->second;
        // An override with an empty key still counts as one: it replaces the default and leaves
        // the command without a shortcut.
        const auto override = stored.find(id);
        const KeyChord eff = override != stored.end() ? override->second : def;
        item.applied = eff;
        s.effectiveByAction[id] = eff;
        // Two items with one id both get the chord, but the first alone is listed. A second entry
        // would make the command conflict with itself.
        if (!seen.insert(id).second) continue;
        std::string path = item.path.empty() ? std::string() : item.path.back();
        s.entries.push_back({id, item.title, path, def, eff, override != stored.end()});
    }
}

const std::vector<KeyBindings::Entry>& KeyBindings::entries() { return state().entries; }

std::optional<KeyChord> KeyBindings::effective(std::string_view selector, int tag) {
    const auto& m = state().effectiveByAction;
    if (auto it = m.find(commandID(selector, tag)); it != m.end()) return it->second;
    return std::nullopt;
}

std::set<std::string> KeyBindings::conflictIDs() {
    // Grouped by key and modifier bits: Ctrl+Shift+D becomes "d|393216", and two ids under that
    // text are both reported. Unbound chords are skipped, or they would all conflict with each
    // other.
    std::map<std::string, std::vector<std::string>> groups;
    for (const Entry& e : state().entries)
        if (!e.chord.key.empty()) groups[e.chord.key + "|" + std::to_string(e.chord.mods)].push_back(e.id);
    std::set<std::string> out;
    for (const auto& [chord, ids] : groups)
        if (ids.size() > 1) out.insert(ids.begin(), ids.end());
    return out;
}

void KeyBindings::setOverride(const std::string& id, const std::optional<KeyChord>& chord) {
    if (auto store = AppSettings::openStore()) {
        store->beginGroup(QLatin1String(group));
        if (chord) store->setValue(QString::fromStdString(id), QString::fromStdString(chord->toJSON()));
        else store->remove(QString::fromStdString(id));
        store->endGroup();
        // Written out before the handler runs, as re-applying the menus reads the overrides again.
        store->sync();
    }
    if (state().changed) state().changed();
}

void KeyBindings::removeAllOverrides() {
    if (auto store = AppSettings::openStore()) {
        // Removing the group's name removes all keys below it.
        store->remove(QLatin1String(group));
        store->sync();
    }
    if (state().changed) state().changed();
}

void KeyBindings::setChangeHandler(std::function<void()> handler) { state().changed = std::move(handler); }

// Drops the change handler too, so a test that needs one must set it again.
void KeyBindings::resetForTesting() { state() = State{}; }

}  // namespace tarnwick
