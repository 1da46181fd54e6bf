#pragma once
// A code editor as the rest of the application holds it: a code editor
// pane's content or a terminal's code flip. The editor itself lives with the
// web panes, which the application loads when the first one is made.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Panes/CloseDecisions.h"

namespace tarnwick {

class CodeEditor : public QWidget {
public:
    // A file to reopen and the draft that holds its unsaved text, if any.
    using RestoreEntry = std::pair<std::string, std::optional<std::string>>;

    using QWidget::QWidget;

    // Files opened or closed, saved or edited: the owner refreshes its header
    // and saves the layout.
    std::function<void()> onStateChange;

    virtual const std::string& rootPath() const = 0;
    virtual void openFile(const std::string& path, bool activate, bool preferTextMode) = 0;
    virtual void revealLine(const std::string& path, int line) = 0;
    virtual void restoreOpenFiles(const std::vector<RestoreEntry>& entries,
                                  const std::optional<std::string>& activePath) = 0;
    // The active document's intended path when it is text, not a picture.
    virtual std::optional<std::string> activeTextPath() const = 0;
    virtual std::optional<std::string> activePath() const = 0;
    virtual std::vector<std::string> openPaths() const = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual std::map<std::string, std::string> draftsByPath() const = 0;
    virtual bool svgPreviewShowing() const = 0;
    virtual void togglePreview() = 0;
    // Asks about a markdown document's unsaved visual edits; false keeps it open.
    virtual bool confirmMarkdownFlipClose() = 0;
    // A close's unsaved documents, each saving through its own question.
    virtual std::vector<panes::ClosingDocument> closingDocuments() = 0;
    // Hot-exit drafts for every document with edits.
    virtual void flush() = 0;
    virtual void shutdown() = 0;
    // What takes the keyboard when the editor is shown.
    virtual QWidget* focusView() const = 0;
};

}  // namespace tarnwick
