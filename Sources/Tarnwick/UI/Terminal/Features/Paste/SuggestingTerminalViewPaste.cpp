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

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/PasteRules.h"
#include "Tarnwick/UI/Terminal/Features/ContextMenu/ContextMenuFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateAnchor.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Paste/PasteFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {

namespace {

const char* const uriListType = "text/uri-list";

}  // namespace

// Plain text wins over an image. Without it the preview feature tries first, and only its false
// lets the ordinary paste go on. A format such as text/plain;charset=utf-8 counts as text;
// text/uri-list alone does not.
void SuggestingTerminalView::paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Qt counts a list of URLs as text too; only real text goes as text.
    bool hasString = false;
    if (data)
        for (const QString& format : data->formats())
            hasString = hasString || format.startsWith(QStringLiteral("text/plain"));
    if (!hasString && feature<PreviewFeature>().pasteClipboardImage()) return;
    LocalProcessTerminalView::paste();
}

void SuggestingTerminalView::dragEnterEvent(QDragEnterEvent* event) {
    // Other drags (a pane by its header) belong to the pane around the view.
    if (!event->mimeData()->hasFormat(QString::fromLatin1(uriListType)) ||
        !PasteFeature::onlyLocalFiles(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    // Copy is forced so that the drag's source does not take the drop for a move and remove its
    // files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Looks at the format alone, as this runs for each movement; the URLs themselves are checked on
// entry and again on the drop.
void SuggestingTerminalView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(uriListType))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The typing happens inside the condition: dropFiles runs only once the format fits, and its
// false, for files refused or not local, leaves the drop unaccepted.
void SuggestingTerminalView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(uriListType)) ||
        !feature<PasteFeature>().dropFiles(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SuggestingTerminalView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = feature<ContextMenuFeature>().menuAt(event->pos());
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace tarnwick
