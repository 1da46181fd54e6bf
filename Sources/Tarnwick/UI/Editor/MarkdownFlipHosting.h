#pragma once
// The view of the code editor's markdown visual mode, whichever editor
// serves it: the pane knows it only through this. Main thread only.

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tarnwick {

class MarkdownFlipHosting {
public:
    virtual ~MarkdownFlipHosting() = default;

    // Called after the document's dirty state or content changed and after a save.
    std::function<void()> onStateChange;

    virtual bool hasUnsavedChanges() const = 0;
    virtual std::string flipDocContent() const = 0;
    virtual std::optional<std::string> flipDocPath() const = 0;
    virtual QWidget* focusView() = 0;
    virtual void saveNowFromUser() = 0;
    virtual void shutdown() = 0;
    // Save / don't save / cancel; true when closing may go on.
    virtual bool runFlipCloseSavePrompt() = 0;
    virtual void retheme() = 0;
    virtual void findInDoc(const std::string& query, std::function<void(int count)> completion) = 0;
    virtual void findStep(int step, std::function<void(int index, int count)> completion) = 0;
    virtual void findClear() = 0;
};

}  // namespace tarnwick
