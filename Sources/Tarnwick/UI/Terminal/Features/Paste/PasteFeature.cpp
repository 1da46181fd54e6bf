/*
 * Puts a question between a paste of several lines and the program, and types dropped files as
 * paths. The key table's decision leads to the question, whose answer arrives later through a
 * signal; a drop is checked, typed and added to the typed line in one call. Both reach the program
 * through the host, and work left for later first checks that the view still exists.
 */
#include "Tarnwick/UI/Terminal/Features/Paste/PasteFeature.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/PasteRules.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateAnchor.h"

namespace tarnwick {

namespace {

// All or nothing: one remote URL among local ones gives no paths at all, and so does an empty
// list.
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

PasteFeature::PasteFeature(TerminalFeatureHost& host) : TerminalFeature(keyRouted), host_(host) {}

void PasteFeature::onKeyRouted(const KeyDecision& decision) {
    // The clipboard is read once, here; the question then carries its own copy of the text.
    if (decision.confirmPaste) confirmMultilinePaste(QApplication::clipboard()->text().toStdString());
}

bool PasteFeature::onlyLocalFiles(const QList<QUrl>& urls) { return localPaths(urls).has_value(); }

void PasteFeature::confirmMultilinePaste(const std::string& text) {
    QWidget& view = host_.surface();
    QWidget* window = view.window();
    // A view without a window around it gets no question, and nothing is pasted.
    if (!window || window == &view) return;
    auto* box = new QMessageBox(window);
    // Pasted text may look like markup; plain format shows it as it is.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("pasteQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setText(QString::fromStdString(L10n::shared().format("paste.title", {std::int64_t{paste::lineCount(text)}})));
    // Only the preview is shortened; the whole text is pasted on confirmation.
    setPlainInformativeText(*box, paste::truncated(QString::fromStdString(text), paste::previewCharacters));
    QPushButton* confirm = box->addButton(L10n::shared().text("paste.confirm"), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("paste.confirm"));
    QPushButton* cancel = box->addButton(L10n::shared().text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("common.cancel"));
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    QPointer<QWidget> alive(&view);
    QPointer<QPushButton> accepted(confirm);
    // open() below returns at once, so this runs later and holds the text by value. Closing the
    // box or cancelling leaves another button, or none, as the clicked one.
    QObject::connect(box, &QMessageBox::finished, &view, [this, alive, box, accepted, text] {
        if (!alive || !accepted || box->clickedButton() != accepted.data()) return;
        host_.pasteText(text);
    });
    box->open();
}

bool PasteFeature::dropActivatesWindow(const QWidget* window) {
    return !window || !window->property(viewportPanelProperty).toBool();
}

bool PasteFeature::dropFiles(const QList<QUrl>& urls) {
    const auto paths = localPaths(urls);
    if (!paths) return false;
    const auto text = paste::droppedPathsText(*paths);
    if (!text) {
        // A control character in a name would end the line for the program.
        host_.log("drop: refused a path holding a control character");
        QApplication::beep();
        return false;
    }
    QWidget& view = host_.surface();
    if (QWidget* window = view.window(); window && window != &view) {
        if (dropActivatesWindow(window)) {
            window->raise();
            window->activateWindow();
        }
        view.setFocus(Qt::OtherFocusReason);
    }
    // The program and the typed-line record must get the same text, or the two drift apart.
    host_.sendBytes(*text);
    host_.extendTypedLine(*text);
    QPointer<QWidget> alive(&view);
    // Queued, so the ghost is refreshed in a later turn of the event loop, when the view may be
    // gone.
    QMetaObject::invokeMethod(
        &view,
        [this, alive] {
            if (!alive) return;
            if (GhostFeature* ghost = GhostFeature::of(host_)) ghost->refreshGhost();
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace tarnwick
