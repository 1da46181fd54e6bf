// Input-method composition: the suggestion hides while text is marked and
// comes back after the commit, conversion keys that still reach the view
// never go to the program, and the candidate window follows the caret
// (ImeCandidateFollower).
#include <random>

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBoundaryFinder>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/ImproveEvents.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

int imeSampleRoll() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, improve::imeSampleDivisor - 1)(generator);
}

// X has no input-source identifier: the input method's name (the one Qt
// loaded, else the one XMODIFIERS names) and the language it types.
std::string imeInputSource() {
    QString method = qEnvironmentVariable("QT_IM_MODULE");
    if (method.isEmpty()) {
        const QString modifiers = qEnvironmentVariable("XMODIFIERS");
        if (const qsizetype at = modifiers.indexOf(QLatin1String("@im=")); at >= 0) method = modifiers.mid(at + 4);
    }
    const QString language =
        QGuiApplication::inputMethod() ? QGuiApplication::inputMethod()->locale().name() : QString();
    if (method.isEmpty() && language.isEmpty()) return "?";
    return (method.isEmpty() ? QStringLiteral("?") : method).toStdString() + ":" + language.toStdString();
}

std::size_t imeCommitCharacters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

}  // namespace

void SuggestingTerminalView::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty() && TWDebugLog::enabled()) {
        const auto& m = typedLine().mirror();
        // Redacted like every typed line in the log: a commit may be a secret.
        TWDebugLog::log("insertText: " + CommandLineMirror::logText(commit.toStdString()) +
                        " mirror=" + CommandLineMirror::logText(m));
    }
    if (!commit.isEmpty())
        improve::imeCommit(now() - lastImeActivityAt_, imeSampleRoll(), imeInputSource(), imeCommitCharacters(commit),
                           isShellForeground());
    // The commit goes through insertText, which follows the typed line and
    // holds a shown agent reply.
    LocalProcessTerminalView::inputMethodEvent(event);
    if (!event->preeditString().isEmpty()) {
        lastImeActivityAt_ = now();
        feature<GhostFeature>().hideGhost();
        feature<ImeCandidateFollower>().invalidatePosition();
    }
    if (!commit.isEmpty()) {
        QPointer<SuggestingTerminalView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && !self->hasMarkedText()) self->feature<GhostFeature>().refreshGhost();
            },
            Qt::QueuedConnection);
    }
}

bool SuggestingTerminalView::handleKeyWhileComposing(QKeyEvent* event) {
    feature<GhostFeature>().hideGhost();
    // The X input method saw the key first; what it left and would convert
    // (F6-F10, Ctrl and Alt chords) must not reach the program mid-word.
    const bool conversionKey = event->key() >= Qt::Key_F6 && event->key() <= Qt::Key_F10;
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    return conversionKey || chord;
}

QVariant SuggestingTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    QVariant answer = LocalProcessTerminalView::inputMethodQuery(query);
    if (query != Qt::ImCursorRectangle || !hasMarkedText()) return answer;
    const QWidget* top = window();
    if (!top || !top->property(viewportPanelProperty).toBool()) return answer;
    const QRect local = answer.toRect();
    const QRectF global(mapToGlobal(local.topLeft()), local.size());
    const QRectF placed = placeBelowPanel(global, QRectF(top->frameGeometry()), true);
    return QRect(mapFromGlobal(placed.topLeft().toPoint()), local.size());
}

}  // namespace tarnwick
