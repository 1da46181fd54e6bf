#pragma once
// The user's shortcuts: every bindable menu command keeps its built-in
// chord as a default, and an override from the settings group
// "keyBindings" (command id → chord JSON) replaces it. Menus hand their
// items over on every build; the settings window lists `entries`, marks
// `conflictIDs` and records new chords with `setOverride`. Main thread.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Keys/KeyChord.h"

namespace tarnwick {

class KeyBindings {
public:
    KeyBindings() = delete;

    // One menu item handed over by a menu: its chord as built going in, the
    // chord to show coming out.
    struct Item {
        std::string selector;
        int tag = 0;
        std::string title;
        // The titles of the menus above it, outermost first.
        std::vector<std::string> path;
        KeyChord built;
        KeyChord applied;
        bool bindable = false;
    };

    struct Entry {
        std::string id;
        std::string title;
        std::string path;
        KeyChord defaultChord;
        KeyChord chord;
        bool overridden = false;
        bool operator==(const Entry&) const = default;
    };

    // Never bindable: quitting, hiding, the about box and the tab digits.
    static const std::set<std::string>& excluded();

    // Rebuilds the entries from `items` and sets each bindable item's
    // `applied` chord. With `freshlyBuilt`, an item's built chord becomes
    // its default the first time its id is met; otherwise the recorded
    // default stands, so removing an override restores the built-in chord.
    static void registerAndApply(std::vector<Item>& items, bool freshlyBuilt);

    static const std::vector<Entry>& entries();
    static std::optional<KeyChord> effective(std::string_view selector, int tag);
    static std::set<std::string> conflictIDs();

    // Stores (chord given) or removes one override, then asks the open
    // menus to re-apply.
    static void setOverride(const std::string& id, const std::optional<KeyChord>& chord);
    static void removeAllOverrides();
    static std::map<std::string, KeyChord> overrides();

    // Run after every stored change (the menus re-apply themselves).
    static void setChangeHandler(std::function<void()> handler);
    // Forgets the recorded defaults (tests).
    static void resetForTesting();
};

}  // namespace tarnwick
