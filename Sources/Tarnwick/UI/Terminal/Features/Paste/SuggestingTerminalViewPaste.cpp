// The multi-line paste question, files dropped on the view, and the context
// menu of a right click.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/PasteRules.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateAnchor.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {

namespace {

const char* const uriListType = "text/uri-list";

// Local files only: anything else is not typed.
std::optional<std::vector<std::string>> localPaths(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return std::nullopt;
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) return std::nullopt;
        paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

}  // namespace

void SuggestingTerminalView::paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Qt counts a list of URLs as text too; only real text goes as text.
    bool hasString = false;
    if (data)
        for (const QString& format : data->formats())
            hasString = hasString || format.startsWith(QStringLiteral("text/plain"));
    if (!hasString && preview_->pasteClipboardImage()) return;
    LocalProcessTerminalView::paste();
}

void SuggestingTerminalView::confirmMultilinePaste(const std::string& text) {
    QWidget* host = window();
    if (!host || host == this) return;
    auto* box = new QMessageBox(host);
    box->setObjectName(QStringLiteral("pasteQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setText(QString::fromStdString(L10n::shared().format("paste.title", {std::int64_t{paste::lineCount(text)}})));
    box->setInformativeText(paste::truncated(QString::fromStdString(text), paste::previewCharacters));
    QPushButton* confirm = box->addButton(L10n::shared().text("paste.confirm"), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("paste.confirm"));
    QPushButton* cancel = box->addButton(L10n::shared().text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("common.cancel"));
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    QPointer<SuggestingTerminalView> self(this);
    QPointer<QPushButton> accepted(confirm);
    connect(box, &QMessageBox::finished, this, [self, box, accepted, text] {
        if (!self || !accepted || box->clickedButton() != accepted.data()) return;
        self->insertText(QString::fromStdString(text), true);
    });
    box->open();
}

bool SuggestingTerminalView::dropActivatesWindow(const QWidget* window) {
    return !window || !window->property(viewportPanelProperty).toBool();
}

bool SuggestingTerminalView::dropFiles(const QList<QUrl>& urls) {
    const auto paths = localPaths(urls);
    if (!paths) return false;
    const auto text = paste::droppedPathsText(*paths);
    if (!text) {
        // A control character in a name would end the line for the program.
        gdlog("drop: refused a path holding a control character");
        QApplication::beep();
        return false;
    }
    if (QWidget* host = window(); host && host != this) {
        if (dropActivatesWindow(host)) {
            host->raise();
            host->activateWindow();
        }
        setFocus(Qt::OtherFocusReason);
    }
    TerminalView::send(*text);
    if (mirror_.mirror) *mirror_.mirror += *text;
    QPointer<SuggestingTerminalView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->refreshGhost();
        },
        Qt::QueuedConnection);
    return true;
}

void SuggestingTerminalView::dragEnterEvent(QDragEnterEvent* event) {
    // Other drags (a pane by its header) belong to the pane around the view.
    if (!event->mimeData()->hasFormat(QString::fromLatin1(uriListType)) || !localPaths(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SuggestingTerminalView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(uriListType))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SuggestingTerminalView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(uriListType)) || !dropFiles(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

PaneContextMenu::Point SuggestingTerminalView::contextMenuPoint(QPointF at) {
    PaneContextMenu::Point point;
    point.selectionActive = selectionActive();
    const bool alternate = withTerminalState([&] { return getTerminal().isCurrentBufferAlternate(); });
    const bool reporting = withTerminalState([&] { return getTerminal().modes.mouseMode != ansiloom::MouseMode::off; });
    point.mouseCaptured = reporting && allowMouseReporting;
    point.quickLookFile = preview_->quickLookFileURL(at);
    point.builtinMarkdown = AppSettings::builtinMarkdown();
    if (!point.quickLookFile) {
        if (auto target = preview_->pastedImageTarget(at)) {
            point.placeholder =
                PaneContextMenu::Point::Placeholder{target->label, preview_->codexImageRequest(at), target->path};
        } else {
            point.lookUp = quickLookMenuTarget(at);
            point.link = links_->linkTarget(at, true);
        }
    }
    const double ch = cellHeight();
    if (!alternate && ch > 0) {
        const std::int64_t top = withTerminalState([&] {
            auto& buffer = getTerminal().buffer();
            return static_cast<std::int64_t>(buffer.yDisp()) + buffer.totalLinesTrimmed();
        });
        const auto mark = promptMarks().markContaining(top + static_cast<std::int64_t>(at.y() / ch));
        if (mark && mark->command && !mark->commandMasked &&
            !QString::fromStdString(*mark->command).trimmed().isEmpty())
            point.rerunCommand = mark->command;
    }
    return point;
}

void SuggestingTerminalView::quickLookCodexImageFromMenu(QAction* item) {
    if (item && item->data().canConvert<pastedimages::CodexImageRequest>())
        preview_->previewCodexImage(item->data().value<pastedimages::CodexImageRequest>());
}

QMenu* SuggestingTerminalView::contextMenuFor(QPointF at) {
    // Commands sent by name reach this view first.
    if (!hasFocus()) setFocus(Qt::PopupFocusReason);
    PaneContextMenu::Handlers handlers;
    handlers.view = this;
    QPointer<SuggestingTerminalView> self(this);
    handlers.quickLookFile = [self](QAction* a) {
        if (self) self->preview_->quickLookFileFromMenu(a);
    };
    handlers.quickLookCodexImage = [self](QAction* a) {
        if (self) self->quickLookCodexImageFromMenu(a);
    };
    handlers.openLink = [self](QAction* a) {
        if (self) self->links_->openLinkFromMenu(a);
    };
    if (links_->onOpenMarkdownFile)
        handlers.openMarkdown = [self](QAction* a) {
            if (self && a && self->links_->onOpenMarkdownFile && a->data().toUrl().isLocalFile())
                self->links_->onOpenMarkdownFile(a->data().toUrl().toLocalFile().toStdString());
        };
    handlers.lookUp = [self](QAction* a) {
        if (self) self->lookUpFromMenu(a);
    };
    handlers.rerunCommand = [self](QAction* a) {
        if (self) self->rerunCommandFromMenu(a);
    };
    PaneContextMenu::Responder responder = menuResponder;
    if (!responder) {
        QPointer<QWidget> host(window());
        responder = [host](const std::string& selector, bool withArgument) -> QObject* {
            const MainMenu* menu = host ? MainMenu::of(host) : nullptr;
            return menu ? menu->responder(selector, withArgument) : nullptr;
        };
    }
    return PaneContextMenu::build(contextMenuPoint(at), handlers, responder, this);
}

void SuggestingTerminalView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenuFor(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace tarnwick
