#pragma once
// Runs a test body under a light or dark terminal theme and puts the
// previous theme back.

#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick {

class ThemeScope {
public:
    explicit ThemeScope(bool light) : saved_(ThemeStore::shared().theme()) {
        ThemeStore::shared().setTheme(light ? themes::velmLight() : themes::velmDark());
    }
    ~ThemeScope() { ThemeStore::shared().setTheme(saved_); }

private:
    TerminalTheme saved_;
};

}  // namespace tarnwick
