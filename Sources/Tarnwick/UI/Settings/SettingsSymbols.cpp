/*
 * Keeps a fixed compile-time table that pairs symbol names with SVG shape elements and turns a
 * requested name into a tinted icon. A lookup walks the table from the top, hands the markup of
 * the first exact match to the Lucide renderer together with the caller's size and colour, and
 * falls through to a null icon when nothing matches. The table is constant and the lookup stores
 * nothing, so calls do not depend on one another.
 */
#include "Tarnwick/UI/Settings/SettingsSymbols.h"

#include <array>
#include <utility>

#include "Tarnwick/UI/Controls/LucideIcons.h"

namespace tarnwick {

namespace {

// Markup on the 24-unit grid; only geometry is read (Lucide::svg).
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> symbolMarkup = {{
    {"gearshape.fill", R"(<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="6.5"/>)"
                       R"(<line x1="12" y1="2" x2="12" y2="5.5"/><line x1="12" y1="18.5" x2="12" y2="22"/>)"
                       R"(<line x1="2" y1="12" x2="5.5" y2="12"/><line x1="18.5" y1="12" x2="22" y2="12"/>)"
                       R"(<line x1="4.9" y1="4.9" x2="7.4" y2="7.4"/><line x1="16.6" y1="16.6" x2="19.1" y2="19.1"/>)"
                       R"(<line x1="19.1" y1="4.9" x2="16.6" y2="7.4"/><line x1="7.4" y1="16.6" x2="4.9" y2="19.1"/>)"},
    {"paintpalette.fill",
     R"(<path d="M12 3a9 9 0 1 0 0 18c1.4 0 2-.9 2-2 0-.6-.4-1.1-.7-1.5-.3-.4-.5-.8-.5-1.3 0-1.1.9-2 2-2h2.2)"
     R"(a4 4 0 0 0 4-4C21 6.3 17 3 12 3z"/>)"
     R"(<circle cx="7.5" cy="11" r="1"/><circle cx="10" cy="7" r="1"/><circle cx="14.5" cy="7" r="1"/>)"
     R"(<circle cx="17.5" cy="10.5" r="1"/>)"},
    {"keyboard.fill", R"(<rect x="2" y="6" width="20" height="12" rx="2"/>)"
                      R"(<line x1="6" y1="10" x2="6.5" y2="10"/><line x1="10" y1="10" x2="10.5" y2="10"/>)"
                      R"(<line x1="14" y1="10" x2="14.5" y2="10"/><line x1="18" y1="10" x2="18.5" y2="10"/>)"
                      R"(<line x1="8" y1="14" x2="16" y2="14"/>)"},
    {"command.square.fill", R"(<rect x="3" y="3" width="18" height="18" rx="4"/>)"
                            R"(<path d="M14 8a2 2 0 1 1 2 2H8a2 2 0 1 1 2-2v8a2 2 0 1 1-2-2h8a2 2 0 1 1-2 2z"/>)"},
    {"square.and.pencil", R"(<path d="M11 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-5"/>)"
                          R"(<path d="M18.5 2.5a2.1 2.1 0 0 1 3 3L12 15l-4 1 1-4z"/>)"},
    {"sparkles", R"(<path d="M11 4l1.8 5.2L18 11l-5.2 1.8L11 18l-1.8-5.2L4 11l5.2-1.8z"/>)"
                 R"(<line x1="19" y1="2" x2="19" y2="6"/><line x1="17" y1="4" x2="21" y2="4"/>)"
                 R"(<line x1="5" y1="18" x2="5" y2="22"/><line x1="3" y1="20" x2="7" y2="20"/>)"},
    {"sparkle", R"(<path d="M12 2l2.6 7.4L22 12l-7.4 2.6L12 22l-2.6-7.4L2 12l7.4-2.6z"/>)"},
    {"iphone", R"(<rect x="6" y="2" width="12" height="20" rx="2"/><line x1="11" y1="18" x2="13" y2="18"/>)"},
    {"command", R"(<path d="M15 6a3 3 0 1 1 3 3H6a3 3 0 1 1 3-3v12a3 3 0 1 1-3-3h12a3 3 0 1 1-3 3z"/>)"},
    {"person.crop.circle.fill", R"(<circle cx="12" cy="12" r="10"/><circle cx="12" cy="10" r="3"/>)"
                                R"(<path d="M6.2 18.7a7 7 0 0 1 11.6 0"/>)"},
    {"info.circle.fill", R"(<circle cx="12" cy="12" r="10"/><line x1="12" y1="16" x2="12" y2="11"/>)"
                         R"(<line x1="12" y1="8" x2="12.01" y2="8"/>)"},
    {"exclamationmark.triangle.fill",
     R"(<path d="M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/>)"
     R"(<line x1="12" y1="9" x2="12" y2="13"/><line x1="12" y1="17" x2="12.01" y2="17"/>)"},
    {"exclamationmark.shield.fill",
     R"(<path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z"/>)"
     R"(<line x1="12" y1="8" x2="12" y2="12"/><line x1="12" y1="16" x2="12.01" y2="16"/>)"},
}};

}  // namespace

// Names are compared whole and case-sensitively: "sparkle" and "sparkles" are separate entries,
// and neither is found through the other. `name` is only compared, so it need not outlive the
// call.
QIcon settingsSymbol(std::string_view name, double size, const QColor& colour) {
    // The array's type states its length, 13. A new entry needs that number raised, or the
    // initialiser no longer compiles; a number above the real count would leave blank pairs at the
    // end for this loop to visit. The markup is a string_view, so its length is passed along with
    // the pointer, cast because Qt's sizes are signed.
    for (const auto& [symbol, markup] : symbolMarkup)
        if (symbol == name)
            return Lucide::svg(QString::fromUtf8(markup.data(), static_cast<qsizetype>(markup.size())), size, colour);
    // Callers can test isNull() on this result to tell an unknown name from a drawn symbol.
    return {};
}

}  // namespace tarnwick
