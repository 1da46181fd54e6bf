#include "EditSession.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>

#include "Quillset/TextView/TextStylingService.h"

namespace quillset::edit {

EditSession::EditSession(const Options& o) : container_(new NativeTextViewContainer), textView_(new NativeTextView) {
    const MarkdownEditorConfiguration& config = o.configuration;
    scroll_.fitsContent = config.heightBehavior == MarkdownEditorConfiguration::HeightBehavior::fitsContent;
    scroll_.resize(o.width, o.height);
    QPalette palette = scroll_.palette();
    const bool dark = o.dark;
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    palette.setColor(QPalette::Text, config.theme.bodyText);
    scroll_.setPalette(palette);
    textView_->setPlainText(o.text);
    textView_->setConfiguration(config);
    const auto base = TextStylingService::makeBaseFontAndStyle(o.fontName, o.fontSize, nullptr, config);
    textView_->baseFont = base.font;
    textView_->setReadOnly(o.readOnly);
    bridge_ = std::make_unique<LayoutBridge>(textView_->document(), textView_->viewport());
    textView_->layoutBridge = bridge_.get();
    container_->setTextView(textView_);
    scroll_.setWidget(container_);
    const int64_t caret = o.readOnly ? -1 : o.caret;
    if (caret >= 0) {
        QTextCursor c = textView_->textCursor();
        c.setPosition(int(std::min<int64_t>(caret, o.text.size())));
        textView_->setTextCursor(c);
    }
    TextStylingService::restyle(textView_, bridge_.get(), {{0, o.text.size()}}, base.font, base.style, caret, {},
                                nullptr, std::nullopt, config);
    scroll_.show();
    QApplication::processEvents();
    container_->resize(scroll_.viewport()->width(), container_->height());
    textView_->recalcOverscroll(&scroll_, std::nullopt, QStringLiteral("?"));
    textView_->centerReadingColumn(scroll_.viewport()->width());
    QApplication::processEvents();
    // Showing the window is a resize too: commands start once it has settled.
    if (scroll_.liveResizeInProgress()) {
        QEventLoop settled;
        connect(&scroll_, &ClampedScrollView::liveResizeEnded, &settled, &QEventLoop::quit);
        settled.exec();
    }
}

json EditSession::metrics() const {
    const QRect tv = textView_->geometry();
    const QRect w = scroll_.geometry();
    return json{{"lineHeight", textView_->lineHeight()},
                {"baseContentHeight", textView_->baseContentHeight},
                {"overscroll", textView_->activeBottomOverscroll},
                {"visibleHeight", scroll_.clipHeight()},
                {"headerHeight", container_->headerHeight},
                {"topInset", scroll_.topContentInset},
                {"clipY", scroll_.clipY()},
                {"textView", {tv.x(), tv.y(), tv.width(), tv.height()}},
                {"container", {container_->width(), container_->height()}},
                {"window", {w.x(), w.y(), w.width(), w.height()}}};
}

json EditSession::rect(int64_t loc, int64_t len) const {
    const QRectF r = bridge_->boundingRect({loc, len});
    const QPointF origin = textView_->viewport()->mapTo(&scroll_, QPoint(0, 0));
    const QRectF inWindow = r.isNull() ? r : r.translated(origin);
    return json{{"rect", {inWindow.x(), inWindow.y(), inWindow.width(), inWindow.height()}}};
}

json EditSession::scroll(double dy) {
    scroll_.scrollClipTo(scroll_.clipY() + dy);
    scroll_.clampToInsets();
    return json{{"clipY", scroll_.clipY()}};
}

bool EditSession::shot(const QString& path) { return scroll_.grab().save(path, "PNG"); }

void EditSession::resize(int w, int h, std::function<void(json)> done) {
    auto answer = [this, done] {
        done(json{{"w", scroll_.width()}, {"h", scroll_.height()}, {"clipY", scroll_.clipY()}});
    };
    if (scroll_.size() == QSize(w, h)) {
        answer();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&scroll_, &ClampedScrollView::liveResizeEnded, this, [connection, answer] {
        QObject::disconnect(*connection);
        answer();
    });
    scroll_.resize(w, h);
}

}  // namespace quillset::edit
