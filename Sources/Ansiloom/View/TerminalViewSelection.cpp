// TerminalView selection and clipboard: the selection as the view asks for
// it, copy and paste, and the clipboard as programs write and read it.

#include <QApplication>
#include <QClipboard>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

// --- Selection and sending

bool TerminalView::selectionActive() {
    return withTerminalState([&] { return core_->selection && core_->selection->active(); });
}

std::optional<std::string> TerminalView::getSelection() {
    return withTerminalState([&]() -> std::optional<std::string> {
        if (!core_->selection || !core_->selection->active()) return std::nullopt;
        return core_->selection->getSelectedText();
    });
}

void TerminalView::selectAll() {
    host_->beginSelectionGesture();
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection) core->selection->selectAll();
    });
}

void TerminalView::selectNone() {
    host_->beginSelectionGesture();
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection && core->selection->active())
            core->selection->selectNone();
    });
}

void TerminalView::selectionChanged() { requestFullRedraw(); }

void TerminalView::copy() {
    if (auto text = getSelection(); text && !text->empty())
        QApplication::clipboard()->setText(QString::fromStdString(*text));
}

void TerminalView::paste() { insertText(QApplication::clipboard()->text(), true); }

void TerminalView::terminalClipboardCopy(std::span<const std::uint8_t> content) {
    // A program in the background must not overwrite what the user copied:
    // clipboard writes are taken only while the user works in this view.
    if (!hasFocus()) {
        TARNWICK_LOG(LogCategory::terminal, "Ansiloom: clipboard write refused: view not focused");
        return;
    }
    if (terminalDelegate) terminalDelegate->clipboardCopy(*this, content);
}

bool TerminalView::allowClipboardRead() const { return core_->allowClipboardRead.load(); }

void TerminalView::setAllowClipboardRead(bool on) {
    core_->allowClipboardRead.store(on);
    watchClipboard();
}

void TerminalView::watchClipboard() {
    auto* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    auto refresh = [this, clipboard] {
        if (!core_->allowClipboardRead.load()) {
            core_->setClipboardSnapshot(std::nullopt);
            return;
        }
        const QByteArray utf8 = clipboard->text().toUtf8();
        core_->setClipboardSnapshot(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    };
    static const char* const watchedProperty = "ansiloomClipboardWatched";
    if (!property(watchedProperty).toBool()) {
        setProperty(watchedProperty, true);
        connect(clipboard, &QClipboard::dataChanged, this, refresh);
    }
    refresh();
}

}  // namespace ansiloom::view
