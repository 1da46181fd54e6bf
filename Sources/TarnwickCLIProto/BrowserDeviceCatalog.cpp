#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

#include <cstdint>

namespace tarnwick::cliproto {

using Family = BrowserDevicePreset::Family;

namespace {
constexpr std::string_view landscapeSuffix = "-landscape";
constexpr std::size_t listIdWidth = 22;
}  // namespace

std::string_view familyRawValue(Family family) {
    switch (family) {
    case Family::pc: return "pc";
    case Family::iphone: return "iphone";
    case Family::ipad: return "ipad";
    case Family::android: return "android";
    }
    return "";
}

std::optional<Family> familyFromRaw(std::string_view raw) {
    for (Family f : {Family::pc, Family::iphone, Family::ipad, Family::android})
        if (familyRawValue(f) == raw) return f;
    return std::nullopt;
}

const BrowserDevicePreset& BrowserDeviceCatalog::pc() {
    static const BrowserDevicePreset preset{.id = "pc", .label = "PC", .family = Family::pc, .width = 0, .height = 0};
    return preset;
}

const std::vector<BrowserDevicePreset>& BrowserDeviceCatalog::presets() {
    static const std::vector<BrowserDevicePreset> list = [] {
        using F = Family;
        return std::vector<BrowserDevicePreset>{
            pc(),
            {"iphone-4", "iPhone \u2264 4S", F::iphone, 320, 480},
            {"iphone-se-1", "iPhone 5/SE 1", F::iphone, 320, 568},
            {"iphone-se", "iPhone 6\u20138/SE 2\u00b73", F::iphone, 375, 667},
            {"iphone-8-plus", "iPhone 6\u20138 Plus", F::iphone, 414, 736},
            {"iphone-x", "iPhone X/XS/11 Pro/12\u201313 mini", F::iphone, 375, 812},
            {"iphone-11", "iPhone XR/11/XS Max", F::iphone, 414, 896},
            {"iphone-14", "iPhone 12\u201314/16e/17e", F::iphone, 390, 844},
            {"iphone-13-pro-max", "iPhone 12\u201313 Pro Max/14 Plus", F::iphone, 428, 926},
            {"iphone-15", "iPhone 14 Pro/15/16", F::iphone, 393, 852},
            {"iphone-15-plus", "iPhone 15\u201316 Plus/15 Pro Max", F::iphone, 430, 932},
            {"iphone-16-pro", "iPhone 16 Pro/17/17 Pro", F::iphone, 402, 874},
            {"iphone-16-pro-max", "iPhone 16\u201317 Pro Max", F::iphone, 440, 956},
            {"iphone-air", "iPhone Air", F::iphone, 420, 912},
            {"ipad-classic", "iPad 9.7\"/mini \u2264 5", F::ipad, 768, 1024},
            {"ipad-9", "iPad 10.2\"", F::ipad, 810, 1080},
            {"ipad-mini", "iPad mini 6/7", F::ipad, 744, 1133},
            {"ipad", "iPad 10.9\"/Air 11\"", F::ipad, 820, 1180},
            {"ipad-pro-11", "iPad Pro 11\" (\u2264 M2)", F::ipad, 834, 1194},
            {"ipad-pro-11-m4", "iPad Pro 11\" (M4)", F::ipad, 834, 1210},
            {"ipad-pro-13", "iPad Pro 12.9\"/Air 13\"", F::ipad, 1024, 1366},
            {"ipad-pro-13-m4", "iPad Pro 13\" (M4)", F::ipad, 1032, 1376},
            {"pixel-5", "Pixel 5", F::android, 393, 851},
            {"pixel-8", "Pixel 6\u20138", F::android, 412, 915},
            {"pixel-10", "Pixel 9/10/11", F::android, 412, 915},
            {"pixel-10-pro", "Pixel 9\u201311 Pro", F::android, 427, 952},
            {"pixel-10-pro-xl", "Pixel 9\u201311 Pro XL", F::android, 448, 997},
            {"pixel-pro-fold", "Pixel Pro Fold (unfolded)", F::android, 1038, 1076},
            {"galaxy-s24", "Galaxy S23\u2013S26", F::android, 360, 780},
            {"galaxy-s25-ultra", "Galaxy S24\u2013S26 Ultra", F::android, 412, 891},
            {"galaxy-s20-ultra", "Galaxy S20 Ultra", F::android, 412, 915},
            {"galaxy-z-flip7", "Galaxy Z Flip 7/8 (unfolded)", F::android, 360, 840},
            {"galaxy-z-fold7", "Galaxy Z Fold 7 (unfolded)", F::android, 984, 1092},
            {"galaxy-z-fold8", "Galaxy Z Fold 8 (unfolded)", F::android, 924, 1224},
            {"galaxy-fold", "Galaxy Z Fold (cover)", F::android, 280, 653},
        };
    }();
    return list;
}

const std::map<std::string, std::string, std::less<>>& BrowserDeviceCatalog::legacyAliases() {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"iphone", "iphone-14"}, {"ipad", "ipad-pro-11"}, {"android", "pixel-8"}};
    return aliases;
}

std::optional<BrowserDevicePreset> BrowserDeviceCatalog::find(std::string_view id) {
    const auto& aliases = legacyAliases();
    if (auto it = aliases.find(id); it != aliases.end()) id = it->second;
    for (const auto& preset : presets())
        if (preset.id == id) return preset;
    return std::nullopt;
}

std::optional<BrowserDeviceCatalog::Choice> BrowserDeviceCatalog::parse(std::optional<std::string_view> text) {
    if (!text || text->empty()) return Choice{pc(), false};
    // Every id is ASCII, so ASCII lower-casing finds what full Unicode
    // lower-casing would.
    std::string lowered(*text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view rest = lowered;
    bool landscape = rest.ends_with(landscapeSuffix);
    if (landscape) rest.remove_suffix(landscapeSuffix.size());
    auto preset = find(rest);
    if (!preset) return std::nullopt;
    bool rotated = landscape && preset->family != Family::pc;
    return Choice{std::move(*preset), rotated};
}

std::string BrowserDeviceCatalog::encode(const BrowserDevicePreset& preset, bool landscape) {
    if (landscape && preset.family != Family::pc) return preset.id + std::string(landscapeSuffix);
    return preset.id;
}

std::string BrowserDeviceCatalog::listText() {
    std::string out;
    for (const auto& preset : presets()) {
        if (!out.empty()) out += '\n';
        if (preset.family == Family::pc) {
            out += "pc                    PC (pane-sized, no scaling)";
            continue;
        }
        std::string id = preset.id.substr(0, listIdWidth);
        id.resize(listIdWidth, ' ');
        out += id + preset.label + "  " + std::to_string(static_cast<std::int64_t>(preset.width)) +
               "\u00d7" + std::to_string(static_cast<std::int64_t>(preset.height));
    }
    out += "\n(append -landscape to rotate, e.g. iphone-15-landscape;";
    out += " legacy aliases: iphone, ipad, android)";
    return out;
}

}  // namespace tarnwick::cliproto
