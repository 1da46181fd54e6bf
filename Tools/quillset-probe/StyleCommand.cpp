/*
 * Shows a Markdown file through the library's styling code, as attribute runs, line queries or a
 * drawn table. styleCommand picks the command by the first argument and creates the offscreen
 * application that the commands rely on. Text goes from readText into a QString, through the
 * styler, and out as JSON, while messages and provider calls go to the error stream. --config
 * writes into a MarkdownEditorConfiguration through the pointer table that fields builds and
 * setField fills. The small provider classes plug into the services of that same configuration.
 */
#include "StyleCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "Quillset/Style/MarkdownASTStyler.h"
#include "Quillset/Style/MarkdownTokenStyler.h"
#include "Quillset/Style/SystemColors.h"

namespace quillset::probe {

namespace {

using json = nlohmann::ordered_json;
using Config = MarkdownEditorConfiguration;

const char* usage =
    "usage: quillset-probe style FILE [--caret N] [--scope L,N]... [--font NAME] [--size PT]\n"
    "                              [--config JSON|FILE] [--wiki NAME...] [--merged]\n"
    "                              [--passes] [--images DIR] [--latex box] [--width W] [--repeat N]\n"
    "       quillset-probe lines FILE --at N\n"
    "       quillset-probe table-image FILE --out PNG [--scale S] [--size PT]\n";

// Writes #RRGGBBAA with alpha last, the same order parseColour reads, so a printed colour can be
// pasted back into --config. Opaque red comes out as #FF0000FF.
std::string colourText(const QColor& c) {
    // Exactly enough for '#', eight hex digits and the terminating zero.
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", c.red(), c.green(), c.blue(), c.alpha());
    return buf;
}

// Accepts #RRGGBB or #RRGGBBAA and gives nullopt for anything else, including values that are not
// strings.
std::optional<QColor> parseColour(const json& v) {
    if (!v.is_string()) return std::nullopt;
    const std::string s = v.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), value, 16);
    // from_chars stops at the first character that is not a hex digit, so the end check is what
    // refuses text such as "#12345g".
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Six digits carry no alpha, so an opaque one is appended and both forms unpack alike: #102030
    // becomes 0x102030FF, which gives red 16, green 32, blue 48, alpha 255.
    if (s.size() == 7) value = (value << 8) | 0xff;
    return QColor(int(value >> 24), int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

// Prints just the attributes that are set, so a missing key means the run says nothing about that
// attribute, which differs from a key holding false or 0. The object keeps insertion order, so the
// order of these statements is the order of keys in the output.
json attrsJson(const Attributes& a) {
    json j = json::object();
    if (a.font)
        j["font"] = {{"family", a.font->family().toStdString()},
                     {"size", a.font->pointSizeF()},
                     {"bold", a.font->bold()},
                     {"italic", a.font->italic()}};
    if (a.foreground) j["color"] = colourText(*a.foreground);
    if (a.background) j["background"] = colourText(*a.background);
    if (a.strikethroughColor) j["strikeColor"] = colourText(*a.strikethroughColor);
    if (a.paragraph) {
        const ParagraphStyle& p = *a.paragraph;
        j["paragraph"] = {{"minLineHeight", p.minLineHeight}, {"maxLineHeight", p.maxLineHeight},
                          {"spacingBefore", p.spacingBefore}, {"spacingAfter", p.spacingAfter},
                          {"headIndent", p.headIndent},       {"firstLineHeadIndent", p.firstLineHeadIndent},
                          {"tailIndent", p.tailIndent},       {"defaultTabInterval", p.defaultTabInterval}};
        // Natural alignment is left out, so the key shows up just where a style chose an
        // alignment.
        if (p.alignment != TextAlignment::natural)
            j["paragraph"]["alignment"] = p.alignment == TextAlignment::center ? "center" : "left";
    }
    if (a.link) {
        // A link holds either a QUrl or a plain QString. The differing keys, url and text, keep
        // the two apart in the output even when their characters are the same.
        if (const QUrl* url = std::get_if<QUrl>(&*a.link))
            j["link"] = {{"url", url->toString().toStdString()}};
        else
            j["link"] = {{"text", std::get<QString>(*a.link).toStdString()}};
    }
    if (a.underline) j["underline"] = *a.underline;
    if (a.strikethrough) j["strike"] = *a.strikethrough;
    if (a.kern) j["kern"] = *a.kern;
    if (a.spellingState) j["spelling"] = *a.spellingState;
    if (a.taskCheckbox) j["taskCheckbox"] = *a.taskCheckbox;
    if (a.blockquoteLevel) j["blockquoteLevel"] = *a.blockquoteLevel;
    if (a.bulletMarker) j["bulletMarker"] = *a.bulletMarker;
    if (a.thematicBreak) j["thematicBreak"] = *a.thematicBreak;
    if (a.wikiLinkID) j["wikiLinkID"] = a.wikiLinkID->toStdString();
    if (a.latexImage) j["image"] = {{"w", a.latexImage->size().width()}, {"h", a.latexImage->size().height()}};
    if (a.latexBounds)
        j["bounds"] = {a.latexBounds->x(), a.latexBounds->y(), a.latexBounds->width(), a.latexBounds->height()};
    if (a.latexIsBlock) j["isBlock"] = *a.latexIsBlock;
    if (a.latexBlockOffsetY) j["offsetY"] = *a.latexBlockOffsetY;
    // The natural width decides whether the group is printed at all. The other three values fall
    // back to 0 or a default Range, so the object has the same four keys each time.
    if (a.scrollableBlockNaturalWidth) {
        const Range full = a.scrollableBlockFullRange.value_or(Range{});
        j["scrollable"] = {{"naturalWidth", *a.scrollableBlockNaturalWidth},
                           {"sourceID", a.scrollableBlockSourceID.value_or(0)},
                           {"totalHeight", a.scrollableBlockTotalHeight.value_or(0)},
                           {"fullRange", {full.loc, full.len}}};
    }
    return j;
}

using FieldRef = std::variant<double*, bool*, int64_t*, QColor*, std::vector<double>*, std::optional<double>*,
                              Config::HeightBehavior*>;

// Every setting the probe can set, by "record.field".
std::vector<std::pair<std::string, FieldRef>> fields(Config& c) {
    // The table holds pointers into c, so it must not outlive c. Each pointer's type also selects
    // the JSON type that setField accepts, so a new setting needs one line here unless its type is
    // not yet among the FieldRef alternatives.
    MarkdownEditorTheme& t = c.theme;
    return {
        {"theme.bodyText", &t.bodyText},
        {"theme.mutedText", &t.mutedText},
        {"theme.disabledText", &t.disabledText},
        {"theme.headingMarker", &t.headingMarker},
        {"theme.link", &t.link},
        {"theme.incompleteLink", &t.incompleteLink},
        {"theme.findMatchHighlight", &t.findMatchHighlight},
        {"theme.findCurrentMatchHighlight", &t.findCurrentMatchHighlight},
        {"theme.latexLightModeText", &t.latexLightModeText},
        {"theme.latexDarkModeText", &t.latexDarkModeText},
        {"theme.strikethroughColor", &t.strikethroughColor},
        {"theme.highlightColor", &t.highlightColor},
        {"markers.hiddenMarkerFontSize", &c.markers.hiddenMarkerFontSize},
        {"markers.inlineCodeMarkerAlpha", &c.markers.inlineCodeMarkerAlpha},
        {"markers.findMatchHighlightAlpha", &c.markers.findMatchHighlightAlpha},
        {"codeBlock.fontSizeScale", &c.codeBlock.fontSizeScale},
        {"codeBlock.paragraphSpacing", &c.codeBlock.paragraphSpacing},
        {"codeBlock.horizontalIndent", &c.codeBlock.horizontalIndent},
        {"inlineCode.fontSizeScale", &c.inlineCode.fontSizeScale},
        {"lists.helpersEnabled", &c.lists.helpersEnabled},
        {"lists.autoClosePairsEnabled", &c.lists.autoClosePairsEnabled},
        {"lists.indentPerLevel", &c.lists.indentPerLevel},
        {"lists.maximumNestingLevel", &c.lists.maximumNestingLevel},
        {"lists.extraLineHeight", &c.lists.extraLineHeight},
        {"headings.fontMultipliers", &c.headings.fontMultipliers},
        {"headings.topSpacingEm", &c.headings.topSpacingEm},
        {"imageEmbed.minimumWidth", &c.imageEmbed.minimumWidth},
        {"imageEmbed.fallbackMaxWidth", &c.imageEmbed.fallbackMaxWidth},
        {"imageEmbed.unreasonableMaxWidth", &c.imageEmbed.unreasonableMaxWidth},
        {"imageEmbed.paragraphSpacing", &c.imageEmbed.paragraphSpacing},
        {"imageEmbed.imageGap", &c.imageEmbed.imageGap},
        {"blockLatex.paragraphSpacingBefore", &c.blockLatex.paragraphSpacingBefore},
        {"blockLatex.paragraphSpacing", &c.blockLatex.paragraphSpacing},
        {"blockLatex.singleLetterPaddingBottom", &c.blockLatex.singleLetterPaddingBottom},
        {"blockquote.extraLineHeight", &c.blockquote.extraLineHeight},
        {"link.activeLinkAlpha", &c.link.activeLinkAlpha},
        {"link.incompleteLinkAlpha", &c.link.incompleteLinkAlpha},
        {"paragraph.spacingFactor", &c.paragraph.spacingFactor},
        {"paragraph.lineHeightExtraSpacing", &c.paragraph.lineHeightExtraSpacing},
        {"overscroll.percent", &c.overscroll.percent},
        {"overscroll.maxPoints", &c.overscroll.maxPoints},
        {"overscroll.minPoints", &c.overscroll.minPoints},
        {"overscroll.activationStartFraction", &c.overscroll.activationStartFraction},
        {"overscroll.activationRangeFraction", &c.overscroll.activationRangeFraction},
        {"dragSelection.movementThreshold", &c.dragSelection.movementThreshold},
        {"dragSelection.edgeTriggerDistance", &c.dragSelection.edgeTriggerDistance},
        {"dragSelection.scrollStepPerTick", &c.dragSelection.scrollStepPerTick},
        {"dragSelection.ticksPerSecond", &c.dragSelection.ticksPerSecond},
        {"safeAreaInsets.top", &c.safeAreaInsets.top},
        {"safeAreaInsets.leading", &c.safeAreaInsets.leading},
        {"safeAreaInsets.trailing", &c.safeAreaInsets.trailing},
        {"safeAreaInsets.bottom", &c.safeAreaInsets.bottom},
        {"scrollers.hasVerticalScroller", &c.scrollers.hasVerticalScroller},
        {"scrollers.hasHorizontalScroller", &c.scrollers.hasHorizontalScroller},
        {"scrollers.autohidesScrollers", &c.scrollers.autohidesScrollers},
        {"textInsets.horizontal", &c.textInsets.horizontal},
        {"textInsets.vertical", &c.textInsets.vertical},
        {"readingWidth", &c.readingWidth},
        {"spellChecking.continuousSpellChecking", &c.spellChecking.continuousSpellChecking},
        {"spellChecking.grammarChecking", &c.spellChecking.grammarChecking},
        {"spellChecking.automaticSpellingCorrection", &c.spellChecking.automaticSpellingCorrection},
        {"heightBehavior", &c.heightBehavior},
        {"rawSourceMode", &c.rawSourceMode},
    };
}

// Picks the overload for the pointer's type, checks the JSON type and assigns. On a mismatch it
// returns false and leaves the field as it was, because each overload tests before it writes.
bool setField(FieldRef ref, const json& v) {
    struct Setter {
        const json& v;
        // The comma expression runs after the type test has passed and turns the assignment into
        // true, so a stored 0 still counts as success. Whole numbers are accepted here too.
        bool operator()(double* p) const { return v.is_number() && (*p = v.get<double>(), true); }
        bool operator()(bool* p) const { return v.is_boolean() && (*p = v.get<bool>(), true); }
        // Stricter than the double overload: 3 is accepted, but 3.0 is a floating-point value in
        // JSON terms and is refused.
        bool operator()(int64_t* p) const { return v.is_number_integer() && (*p = v.get<int64_t>(), true); }
        bool operator()(QColor* p) const {
            const std::optional<QColor> c = parseColour(v);
            return c && (*p = *c, true);
        }
        // Collects into a local vector first, so a wrong element halfway through leaves the old
        // list whole. The new list replaces the old one rather than adding to it, and an empty
        // array clears it.
        bool operator()(std::vector<double>* p) const {
            if (!v.is_array()) return false;
            std::vector<double> out;
            for (const json& x : v) {
                if (!x.is_number()) return false;
                out.push_back(x.get<double>());
            }
            *p = out;
            return true;
        }
        // null is a real value here: it unsets the field, whereas leaving the key out keeps the
        // value that was there.
        bool operator()(std::optional<double>* p) const {
            if (v.is_null()) return *p = std::nullopt, true;
            return v.is_number() && (*p = v.get<double>(), true);
        }
        // Matches the two names exactly, including case. A value that is not a string compares
        // unequal to both and is refused.
        bool operator()(Config::HeightBehavior* p) const {
            if (v == "scrolls") return *p = Config::HeightBehavior::scrolls, true;
            if (v == "fitsContent") return *p = Config::HeightBehavior::fitsContent, true;
            return false;
        }
    };
    return std::visit(Setter{v}, ref);
}

// Keys are "record.field", or a record name holding an object of its fields.
bool applyConfig(Config& c, const json& object, const std::string& prefix, std::ostream& err) {
    // Built anew for each nested call, but from the same c, so the pointers at both levels reach
    // the same configuration.
    const auto table = fields(c);
    for (const auto& [key, value] : object.items()) {
        // With an empty prefix the key is the whole path, which covers both "lists.indentPerLevel"
        // and undotted fields such as "readingWidth".
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        // Goes down one level only. {"lists": {"indentPerLevel": 20}} recurses with prefix "lists"
        // and looks up "lists.indentPerLevel". An object found inside a record is treated as a
        // plain value, which no setter accepts.
        if (value.is_object() && prefix.empty()) {
            if (!applyConfig(c, value, path, err)) return false;
            continue;
        }
        const auto it = std::find_if(table.begin(), table.end(), [&](const auto& f) { return f.first == path; });
        if (it == table.end()) {
            err << "quillset-probe: no configuration field " << path << "\n";
            return false;
        }
        // Fields set before a failing key keep their new values, so after false the configuration
        // may be partly changed. The callers here give up at that point.
        if (!setField(it->second, value)) {
            err << "quillset-probe: bad value for " << path << ": " << value.dump() << "\n";
            return false;
        }
    }
    return true;
}

// A resolver that knows the named pages; their id is their name.
class NamedPages final : public WikiLinkResolver {
public:
    explicit NamedPages(std::set<QString> names) : names_(std::move(names)) {}
    // Never returns nullopt: an unknown name still resolves to itself, and the flag beside it
    // tells whether it is among the named pages. Lookup is exact and case-sensitive.
    std::optional<WikiLinkResolution> resolve(const QString& displayName, Range) override {
        return WikiLinkResolution{displayName, names_.contains(displayName)};
    }

private:
    std::set<QString> names_;
};

// Pictures named by files in a folder; each request is told on stderr.
class FolderImages final : public EmbeddedImageProvider {
public:
    FolderImages(QString dir, std::ostream& err) : dir_(std::move(dir)), err_(err) {}
    std::optional<QImage> image(const EmbeddedImageRequest& request) override {
        // Printed before the name check and the load, so the log also shows requests that end
        // without a picture.
        err_ << "provider " << request.name.toStdString() << "\n";
        // Names stay inside the folder.
        if (request.name.contains(u'/') || request.name.contains(u'\\') || request.name.startsWith(u'.'))
            return std::nullopt;
        // A file that is missing or that Qt cannot decode leaves a null QImage, which the next
        // line turns into "no picture". For example, "a.png" is looked up directly in the folder,
        // while "sub/a.png" has already been turned away.
        QImage image(QDir(dir_).filePath(request.name));
        if (image.isNull()) return std::nullopt;
        return image;
    }
    // The same value however the folder's content changes, so this provider never signals a
    // difference through its fingerprint.
    QVariant fingerprint() override { return 0; }

private:
    QString dir_;
    // Held by reference, so the stream must outlive the provider.
    std::ostream& err_;
};

// Every formula as a blank box, 8 points per source character wide and the
// font size high; each call is told on stderr.
class BoxLatex final : public LatexRenderer {
public:
    explicit BoxLatex(std::ostream& err) : err_(err) {}
    std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                            const MarkdownEditorTheme&) override {
        err_ << "latex " << latex.toStdString() << "\n";
        // The length counts UTF-16 units of the source, so the result depends on no real
        // typesetting: "x^2+1" at size 14 gives 40 by 14.
        const QSizeF size(8.0 * double(latex.size()), fontSize);
        // The bitmap needs whole pixels, so it rounds up, while the reported size keeps its
        // fraction: a height of 14.5 gets a 15-pixel image. The minimum of 1 matters for an empty
        // formula, whose zero width would otherwise make a null QImage.
        QImage image(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))),
                     QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::gray);
        return LatexRenderResult{image, size, -2};
    }

private:
    std::ostream& err_;
};

// Succeeds when the whole string is one number: "12x", " 12", "+12" and the empty string all fail.
// With trailing characters, out may already hold the leading number when false is returned, so
// callers must not use it after a failure.
template <typename T>
bool parseNumber(const std::string& s, T& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Reads "L,N" as a start and a length, so "5,3" covers units 5, 6 and 7. A missing comma, a
// negative number or a third part is refused; "5,3,1" fails because "3,1" is not one number.
std::optional<Range> parseRange(const std::string& s) {
    const auto comma = s.find(',');
    int64_t l = 0, n = 0;
    if (comma == std::string::npos || !parseNumber(s.substr(0, comma), l) || !parseNumber(s.substr(comma + 1), n) ||
        l < 0 || n < 0)
        return std::nullopt;
    return Range{l, n};
}

// Returns the bytes as stored, with no line-end conversion, since that would shift the positions
// reported later. An empty file gives an empty string, and nullopt is kept for a file that cannot
// be opened.
std::optional<std::string> readText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll().toStdString();
}

}  // namespace

bool applyConfigArgument(MarkdownEditorConfiguration& config, const std::string& v, std::ostream& err) {
    // A leading brace marks inline JSON, and anything else is taken as a path. JSON with a space
    // before the brace would therefore be looked up as a file.
    const std::optional<std::string> text = v.starts_with("{") ? std::optional(v) : readText(v);
    // Exceptions are off, so bad syntax yields a discarded value and an unreadable file a null
    // one. Neither is an object, so one test below covers both, along with valid JSON of another
    // kind such as an array.
    const json object = text ? json::parse(*text, nullptr, false) : json();
    if (!object.is_object()) {
        err << "quillset-probe: --config takes a JSON object or a file holding one\n";
        return false;
    }
    return applyConfig(config, object, "", err);
}

int style(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2 || args[0] != "style") {
        err << usage;
        return 2;
    }
    const std::optional<std::string> raw = readText(args[1]);
    if (!raw) {
        err << "quillset-probe: cannot read " << args[1] << "\n";
        return 2;
    }
    // A negative caret means there is none, and the token passes then get no active tokens.
    int64_t caret = -1;
    // Stays unset until the first --scope, so the styler can tell "no scopes given" from an empty
    // list.
    std::optional<std::vector<Range>> scopes;
    QString fontName;
    double size = 14;
    bool merged = false;
    bool passes = false;
    // Used by the token passes alone. When it is unset they get no layout geometry, rather than a
    // width of 0.
    std::optional<double> width;
    int64_t repeat = 1;
    std::set<QString> pages;
    Config config = Config::defaults();
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // The value is tested as part of the match, and i moves past it only on success. A missing
        // or malformed value therefore drops through the chain to the last branch, which names the
        // flag as a bad argument.
        if (a == "--caret" && hasValue && parseNumber(args[i + 1], caret)) {
            ++i;
        } else if (a == "--scope" && hasValue && parseRange(args[i + 1])) {
            if (!scopes) scopes.emplace();
            scopes->push_back(*parseRange(args[++i]));
        } else if (a == "--font" && hasValue) {
            fontName = QString::fromStdString(args[++i]);
        } else if (a == "--size" && hasValue && parseNumber(args[i + 1], size) && size > 0) {
            ++i;
        } else if (a == "--config" && hasValue) {
            // Applied at once and in order, so a later --config overrides the fields it shares
            // with an earlier one. It reaches only the fields in the table and so leaves the
            // services set by --images and --latex alone.
            if (!applyConfigArgument(config, args[++i], err)) return 2;
        } else if (a == "--wiki") {
            // Takes names up to the next argument that starts with "--", so a page whose name
            // starts that way cannot be given. Repeated flags add to the same set.
            while (i + 1 < args.size() && !args[i + 1].starts_with("--"))
                pages.insert(QString::fromStdString(args[++i]));
        } else if (a == "--merged") {
            merged = true;
        } else if (a == "--passes") {
            passes = true;
        } else if (a == "--images" && hasValue) {
            config.services.images = std::make_shared<FolderImages>(QString::fromStdString(args[++i]), err);
        } else if (a == "--latex" && hasValue && args[i + 1] == "box") {
            config.services.latex = std::make_shared<BoxLatex>(err);
            ++i;
        } else if (a == "--width" && hasValue && parseNumber(args[i + 1], width.emplace())) {
            ++i;
        } else if (a == "--repeat" && hasValue && parseNumber(args[i + 1], repeat) && repeat > 0) {
            ++i;
        } else {
            err << "quillset-probe: bad argument " << a << "\n" << usage;
            return 2;
        }
    }
    // Installed after the loop because the names may come from several --wiki flags. It is set
    // even without the flag, and then each link resolves with a false flag.
    config.services.wikiLinks = std::make_shared<NamedPages>(pages);
    // Decoding comes before any styling because ranges and the caret count UTF-16 units, not file
    // bytes: "é" is two bytes but one unit, and most emoji are four bytes but two units.
    const QString text = QString::fromUtf8(raw->data(), qsizetype(raw->size()));
    // Each round styles the same text with the same configuration and providers, so anything a
    // provider or the library keeps between calls can show as a difference between rounds. Three
    // rounds print two separators.
    for (int64_t round = 0; round < repeat; ++round) {
        if (round > 0) out << "---\n";
        // The names are views, not copies, so what they point to must last until the lines are
        // printed.
        std::vector<std::pair<std::string_view, AttributeRun>> runs;
        for (AttributeRun& r : MarkdownASTStyler::styleAttributes(text, fontName, size, caret, nullptr, scopes, config))
            runs.emplace_back("tree", std::move(r));
        if (passes) {
            // The active tokens as the styling service finds them from the caret.
            std::vector<MarkdownToken> tokens = MarkdownTokenizer::parseTokensViaAST(text);
            std::set<size_t> active;
            // Must run before the tokens are moved away below. The result holds indices into that
            // token list, so the list must not be reordered or filtered between here and the
            // context. The caret is passed as a selection of length 0.
            if (caret >= 0) active = MarkdownDetection::computeActiveTokenIndices({caret, 0}, tokens, text, false);
            std::optional<MarkdownStyler::LayoutGeometry> layout;
            if (width) layout = MarkdownStyler::LayoutGeometry{.containerWidth = *width};
            const auto context = MarkdownStyler::StylingContext::make(text, std::move(tokens), std::move(active),
                                                                      fontName, size, config, layout);
            // All passes share one context, and their runs follow the tree's runs in pass order.
            // That order carries into the merge below.
            for (const MarkdownStyler::NamedPass& p : MarkdownStyler::tokenPasses())
                for (AttributeRun& r : p.pass(context)) runs.emplace_back(p.name, std::move(r));
        }
        if (merged) {
            // Applies the runs in list order onto one text of the same length, then reads back the
            // combined runs. The list is emptied only after that and reused, so the printing loop
            // serves both modes.
            AttributedText applied(text.size());
            for (const auto& [name, r] : runs) applied.apply(r);
            runs.clear();
            for (AttributeRun& r : applied.runs()) runs.emplace_back("merged", std::move(r));
        }
        for (const auto& [name, r] : runs) {
            json line{{"range", json::array({r.range.loc, r.range.len})}, {"attrs", attrsJson(r.attrs)}};
            // Merged runs no longer belong to a single pass, and without --passes each run comes
            // from the tree, so the name is printed only where it tells lines apart.
            if (passes && !merged) line["pass"] = std::string(name);
            out << line.dump() << "\n";
        }
    }
    return 0;
}

int lines(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    int64_t at = -1;
    // The form is fixed: exactly four arguments with --at in third place. The starting value of at
    // is never used as a position, since a failed parse ends the command here.
    if (args.size() != 4 || args[2] != "--at" || !parseNumber(args[3], at) || at < 0) {
        err << usage;
        return 2;
    }
    const std::optional<std::string> raw = readText(args[1]);
    if (!raw) {
        err << "quillset-probe: cannot read " << args[1] << "\n";
        return 2;
    }
    const QString text = QString::fromUtf8(raw->data(), qsizetype(raw->size()));
    // A query that finds nothing prints null, so all three keys are present each time. A Range of
    // start 4 and length 2 prints as [4,2].
    const auto rangeJson = [](const std::optional<Range>& r) {
        return r ? json::array({r->loc, r->len}) : json(nullptr);
    };
    out << json{{"bullet", rangeJson(MarkdownStyler::bulletSyntaxRange(at, text))},
                {"task", rangeJson(MarkdownStyler::taskSyntaxRange(at, text))},
                {"hr", rangeJson(MarkdownStyler::hrLineRange(at, text))}}
               .dump()
        << "\n";
    return 0;
}

int tableImage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string png;
    double scale = 1, size = 14;
    for (size_t i = 2; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--out" && hasValue) {
            // A scale outside 0 to 16, like a size of 0, fails its condition and ends as a bad
            // argument instead of being clamped.
            png = args[++i];
        } else if (args[i] == "--scale" && hasValue && parseNumber(args[i + 1], scale) && scale > 0 && scale <= 16) {
            ++i;
        } else if (args[i] == "--size" && hasValue && parseNumber(args[i + 1], size) && size > 0) {
            ++i;
        } else {
            err << "quillset-probe: bad argument " << args[i] << "\n" << usage;
            return 2;
        }
    }
    // The option loop starts at index 2, so a missing file name has not been noticed before this
    // point.
    const std::optional<std::string> raw = args.size() > 1 ? readText(args[1]) : std::nullopt;
    if (png.empty() || !raw) {
        err << usage;
        return 2;
    }
    const QString text = QString::fromUtf8(raw->data(), qsizetype(raw->size()));
    const std::vector<MarkdownToken> tokens = MarkdownTokenizer::parseTokensViaAST(text);
    // Takes the first table token in the token list; later tables in the file are ignored.
    const auto table = std::find_if(tokens.begin(), tokens.end(),
                                    [](const MarkdownToken& t) { return t.kind == MarkdownTokenKind::table; });
    const std::optional<MarkdownStyler::ParsedTable> parsed =
        table == tokens.end()
            ? std::nullopt
            : MarkdownStyler::parseTableSource(QStringView(text).sliced(table->range.loc, table->range.len));
    // Covers both a file without a table token and a table source that does not parse. Exit code 1
    // marks a well-formed command that has no result, as opposed to 2 for usage or input.
    if (!parsed) {
        err << "quillset-probe: no table in " << args[1] << "\n";
        return 1;
    }
    const Config config = Config::defaults();
    const QFont font = MarkdownASTStyler::namedFont(QString(), size);
    NoOpLatexRenderer latex;
    MarkdownStyler::TableLayout layout;
    // Fills layout through the last pointer, so the numbers printed below describe the same
    // drawing that goes into the PNG.
    const Picture picture =
        MarkdownStyler::renderTable(*parsed, font, config.theme, config.services.syntaxHighlighter->backgroundColor(),
                                    latex, SystemColors::darkAppearance(), &layout);
    // The scale enters only here, after the layout is done. Doubling --scale enlarges the PNG but
    // leaves the printed widths, heights and edges unchanged. The JSON follows a successful save,
    // so its presence means the image was written.
    if (!picture.toImage(scale).save(QString::fromStdString(png), "PNG")) {
        err << "quillset-probe: cannot write " << png << "\n";
        return 1;
    }
    out << json{{"W", layout.width},
                {"H", layout.height},
                {"h0", std::ceil(MarkdownASTStyler::lineHeight(font))},
                {"rowHeight", layout.rowHeight},
                {"columns", layout.columnEdges},
                {"rows", layout.rowEdges}}
               .dump()
        << "\n";
    return 0;
}

// Returns -1 before touching Qt when the command is not one of the three, so the caller can try
// other commands without an application having been created.
int styleCommand(int argc, char** argv, const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "style" && args[0] != "lines" && args[0] != "table-image")) return -1;
    // No display needed: fonts and metrics come from the offscreen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable must be set before this line, because Qt picks its platform plugin
    // while constructing the application. Qt also keeps a reference to argc, which holds here
    // because the parameter outlives app.
    QGuiApplication app(argc, argv);
    if (args[0] == "lines") return lines(args, std::cout, std::cerr);
    if (args[0] == "table-image") return tableImage(args, std::cout, std::cerr);
    return style(args, std::cout, std::cerr);
}

}  // namespace quillset::probe
