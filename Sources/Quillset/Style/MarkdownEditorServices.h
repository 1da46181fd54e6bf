#pragma once
// What the engine asks of its host: four hooks (wiki links, embedded images,
// code highlighting, formulas) and the command bus, travelling together in the
// editor configuration. Every hook is called on the main thread only.

#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "Quillset/Parse/TextRange.h"
#include "Quillset/Style/AttributeRun.h"
#include "Quillset/Style/MarkdownEditorBus.h"
#include "Quillset/Style/MarkdownEditorTheme.h"

namespace quillset {

struct WikiLinkResolution {
    QString id;
    bool exists = false;
    bool operator==(const WikiLinkResolution&) const = default;
};

struct EmbeddedImageRequest {
    QString name;
    std::optional<QString> id;
    std::optional<double> requestedWidth;
    bool operator==(const EmbeddedImageRequest&) const = default;
};

struct LatexRenderResult {
    QImage image;
    QSizeF size;            // the size the image is laid out at, in points
    double baselineOffset;  // of the image against the text baseline
};

// Called on the main thread by the inline styler and the editor view.
class WikiLinkResolver {
public:
    virtual ~WikiLinkResolver() = default;
    virtual std::optional<WikiLinkResolution> resolve(const QString& displayName, Range range) = 0;
    virtual std::optional<QString> name(const QString& forID) {
        (void)forID;
        return std::nullopt;
    }
    // Changes whenever the answers may have changed.
    virtual QVariant fingerprint() { return 0; }
};

// Called on the main thread by the embedded-image cache and the image passes.
class EmbeddedImageProvider {
public:
    virtual ~EmbeddedImageProvider() = default;
    virtual std::optional<QImage> image(const EmbeddedImageRequest& request) = 0;
    virtual QVariant fingerprint() = 0;
};

// Called on the main thread by the code-block styling.
class SyntaxHighlighter {
public:
    virtual ~SyntaxHighlighter() = default;
    virtual QFont codeFont(double size) = 0;
    virtual QColor backgroundColor() = 0;
    // Runs over `code` (positions within it); only their foreground colours
    // are used. Nothing leaves the code plain.
    virtual std::optional<std::vector<AttributeRun>> highlight(const QString& code,
                                                               const std::optional<QString>& language) = 0;
    // A notification name after which the editor restyles everything.
    virtual std::optional<QString> appearanceDidChangeNotification() = 0;
};

// Called on the main thread by the formula styling.
class LatexRenderer {
public:
    virtual ~LatexRenderer() = default;
    virtual std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                                    const MarkdownEditorTheme& theme) = 0;
};

class NoOpWikiLinkResolver final : public WikiLinkResolver {
public:
    std::optional<WikiLinkResolution> resolve(const QString&, Range) override { return std::nullopt; }
};

class NoOpEmbeddedImageProvider final : public EmbeddedImageProvider {
public:
    std::optional<QImage> image(const EmbeddedImageRequest&) override { return std::nullopt; }
    QVariant fingerprint() override { return 0; }
};

class PlainTextSyntaxHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) override;  // the fixed-pitch system font, regular
    QColor backgroundColor() override;     // fully transparent
    std::optional<std::vector<AttributeRun>> highlight(const QString&, const std::optional<QString>&) override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() override { return std::nullopt; }
};

class NoOpLatexRenderer final : public LatexRenderer {
public:
    std::optional<LatexRenderResult> render(const QString&, double, const MarkdownEditorTheme&) override {
        return std::nullopt;
    }
};

// Copies share the hook objects.
struct MarkdownEditorServices {
    std::shared_ptr<WikiLinkResolver> wikiLinks;
    std::shared_ptr<EmbeddedImageProvider> images;
    std::shared_ptr<SyntaxHighlighter> syntaxHighlighter;
    std::shared_ptr<LatexRenderer> latex;
    MarkdownEditorBus bus;

    // The four do-nothing hooks and a bus without names; built once.
    static MarkdownEditorServices defaults();
};

}  // namespace quillset
