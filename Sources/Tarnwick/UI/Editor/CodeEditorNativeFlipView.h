#pragma once
// The native visual mode of the code editor: the markdown editor over its own
// file-backed copy of the file. It loads the file itself and saves back to
// it; a save that fails keeps the text in an "emergency" draft. Search
// highlights every match and steps through them. Main thread only.

#include <QPointer>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

class QLabel;
class QTextEdit;

namespace quillset {
class MarkdownEditorView;
}

namespace tarnwick {

class CodeEditorNativeFlipView : public QWidget, public MarkdownFlipHosting {
    Q_OBJECT
public:
    explicit CodeEditorNativeFlipView(const std::string& path, QWidget* parent = nullptr);
    ~CodeEditorNativeFlipView() override;

    QTextEdit* textView() const;
    const FileBackedTextDocument& document() const { return document_; }
    const std::optional<std::string>& emergencyDraftID() const { return emergencyDraftID_; }
    // The close prompt's answer for tests: 0 save, 1 don't save, 2 cancel.
    std::function<int()> closePromptAnswer;

    bool hasUnsavedChanges() const override { return document_.dirty(); }
    std::string flipDocContent() const override { return document_.content(); }
    std::optional<std::string> flipDocPath() const override { return document_.path(); }
    QWidget* focusView() override;
    void saveNowFromUser() override;
    void shutdown() override;
    bool runFlipCloseSavePrompt() override;
    void retheme() override {}
    void findInDoc(const std::string& query, std::function<void(int count)> completion) override;
    void findStep(int step, std::function<void(int index, int count)> completion) override;
    void findClear() override;

private:
    void render();
    void edited(const QString& text);
    void saveFinished(const SaveOutcome& outcome);
    void reloadFromDisk();
    void highlight();
    void notify();

    FileBackedTextDocument document_;
    QString text_;
    std::unique_ptr<quillset::MarkdownEditorView> editor_;
    QLabel* loadError_ = nullptr;
    std::vector<QTextCursor> matches_;
    int current_ = -1;
    std::optional<std::string> emergencyDraftID_;
    bool shutDown_ = false;
};

}  // namespace tarnwick
