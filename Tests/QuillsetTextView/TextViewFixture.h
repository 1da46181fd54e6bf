/*
 * Builds a text view inside its container and scroll view, styles the whole text once and shows
 * it, so that tests can measure it or read its pixels. The constructor's order matters: text and
 * configuration come before the base font, styling needs the bridge, and the final width is known
 * only after the scroll view is shown. Later edits are not restyled by themselves; a test calls
 * restyle with the ranges and caret it wants. After a resize it calls settle before measuring.
 */
#pragma once
// The editor's view stack around a text, shown offscreen and restyled whole.

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <memory>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/LayoutBridge.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"
#include "Quillset/TextView/TextStylingService.h"

namespace quillset::test {

// A highlighter that only gives code blocks a background.
class CodeBackground final : public SyntaxHighlighter {
public:
    explicit CodeBackground(QColor c) : colour(c) {}
    QFont codeFont(double size) override { return PlainTextSyntaxHighlighter().codeFont(size); }
    QColor backgroundColor() override { return colour; }
    // No runs at all, so code keeps its plain text formats and only the background can show up in
    // the pixels.
    std::optional<std::vector<AttributeRun>> highlight(const QString&, const std::optional<QString>&) override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() override { return std::nullopt; }
    QColor colour;
};

struct ViewStack {
    explicit ViewStack(const QString& text, QSize size = {600, 400},
                       MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults(), int64_t caret = -1)
        : configuration(config) {
        scroll.resize(size);
        view->setPlainText(text);
        view->setConfiguration(config);
        base = TextStylingService::makeBaseFontAndStyle({}, 14, nullptr, config);
        view->baseFont = base.font;
        bridge = std::make_unique<LayoutBridge>(view->document(), view->viewport());
        container->setTextView(view);
        scroll.setWidget(container);
        restyle({{0, text.size()}}, caret);
        scroll.show();
        QApplication::processEvents();
        container->resize(scroll.viewport()->width(), container->height());
        view->recalcOverscroll(&scroll, std::nullopt, QStringLiteral("?"));
        view->centerReadingColumn(scroll.viewport()->width());
        settle();
    }
    void restyle(const std::vector<Range>& candidates, int64_t caret = -1) {
        TextStylingService::restyle(view, bridge.get(), candidates, base.font, base.style, caret, {}, nullptr,
                                    std::nullopt, configuration);
    }
    // Waits out a resize burst.
    void settle() {
        QApplication::processEvents();
        // Checked before waiting: with no burst under way the signal would not come and the loop
        // would not return.
        if (!scroll.liveResizeInProgress()) return;
        QEventLoop loop;
        QObject::connect(&scroll, &ClampedScrollView::liveResizeEnded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A format without alpha, so pixels can be compared directly with qRgb values.
    QImage image() { return scroll.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    MarkdownEditorConfiguration configuration;
    ClampedScrollView scroll;
    // Handed on in the constructor, the view to this container and this container to the scroll
    // view; the stack itself deletes neither.
    NativeTextViewContainer* container = new NativeTextViewContainer;
    NativeTextView* view = new NativeTextView;
    std::unique_ptr<LayoutBridge> bridge;
    TextStylingService::BaseFontAndStyle base;
};

}  // namespace quillset::test
