#pragma once
// The content of a code editor pane: a root folder's file tree column beside
// an editor column of tabs over one code page ("code.html") that holds every
// open document, an image view for pictures, and a banner for conflicts,
// failed saves, orphaned drafts and refusals. Documents save through the
// file model's safe save; unsaved text lives on in drafts (a backup a second
// after typing stops, hot-exit drafts at quit, an emergency draft when a save
// fails) and comes back with the saved layout. Main thread only.

#include <QRect>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"
#include "Tarnwick/Core/Editor/FileTreeFS.h"
#include "Tarnwick/Core/Panes/CloseDecisions.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

class QHBoxLayout;
class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class CodeEditorKeyFilter;
class CodeEditorModeBar;
class CodeEditorSearchBar;
class CodeTabStrip;
class EditorWebHost;
class FileTreeSidebar;
class HairlineSplitView;
class MarkdownFlipHosting;

// One open tab.
struct CodeDocument {
    std::string id;
    std::unique_ptr<FileBackedTextDocument> document = std::make_unique<FileBackedTextDocument>();
    std::string intendedPath;
    bool isImage = false;
    std::optional<std::string> draftID;
    bool markdownTextMode = false;
    bool conflicted = false;
    bool orphaned = false;
    bool discardOnClose = false;
    bool pendingExternalReload = false;

    bool hasUnsavedChanges() const;
    std::string fileName() const;
};

enum class CloseDecision { proceed, cancel };

class CodeEditorPaneView : public CodeEditor, public FileTreeFileOperations {
    Q_OBJECT
public:
    static constexpr int maxOpenDocs = 16;
    static constexpr std::uint64_t maxTotalBytes = 16 * 1024 * 1024;
    static constexpr int backupDelayMs = 1000;
    static constexpr int bannerHeight = 26;
    static constexpr int tabBarHeight = 40;

    explicit CodeEditorPaneView(const std::string& root, QWidget* parent = nullptr);
    ~CodeEditorPaneView() override;

    const std::string& rootPath() const override { return rootPath_; }
    std::function<void(const QUrl&)> onOpenLinkInternal;

    // --- Documents
    void openFile(const std::string& path, bool activate, bool preferTextMode) override;
    void activateDoc(const std::string& id);
    CodeDocument* doc(const std::string& id) const;
    CodeDocument* activeDoc() const;
    std::optional<std::string> activePath() const override;
    std::optional<std::string> activeTextPath() const override;
    std::vector<std::string> openPaths() const override;
    const std::vector<std::unique_ptr<CodeDocument>>& openDocs() const { return openDocs_; }
    // False only when no tab is open; true also when the prompt cancelled.
    bool closeActiveTabFromUser();
    // The tab strip's close: asks first when the document has edits.
    void closeFromUser(const std::string& id);
    void restoreOpenFiles(const std::vector<RestoreEntry>& entries,
                          const std::optional<std::string>& activePath) override;
    void revealLine(const std::string& path, int line) override;

    // --- For the owner
    std::string displayTitle() const;
    bool hasUnsavedChanges() const override;
    std::map<std::string, std::string> draftsByPath() const override;
    void setFileTreeSidebarHidden(bool hidden);
    void toggleFileTreeSidebar();
    bool sidebarHidden() const;
    void retheme();
    void shutdown() override;
    QWidget* focusView() const override;

    // --- The file tree's operations: open documents follow (CodeEditorTreeOperations.cpp)
    FileOpResult treeRename(const std::string& path, const std::string& newName, bool isDir) override;
    FileOpResult treeTrash(const std::string& path, bool isDir) override;
    FileOpResult treeCreate(const std::string& parentDir, const std::string& name, bool directory) override;

    // --- Preview modes (CodeEditorPreviewModes.cpp): the markdown visual
    // mode over the same file, the SVG preview, and the bar between them.
    bool activeDocIsMarkdown() const;
    bool activeDocIsSVG() const;
    void updateModeBar();
    void modeSegmentChanged(int segment);
    void toggleMarkdownFlip();
    void presentMarkdownFlip(CodeDocument& doc);
    void closeMarkdownFlip(bool save);
    void dismissMarkdownFlipForTabChange();
    void togglePreview() override;
    void toggleSVGPreview();
    void renderSVGPreview(const CodeDocument& doc);
    void e2eFlipSaveNow();
    bool markdownFlipShowing() const { return markdownFlipShowing_; }
    bool svgPreviewShowing() const override { return svgPreviewShowing_; }
    MarkdownFlipHosting* markdownFlipView() const { return markdownFlipView_; }
    CodeEditorModeBar* modeBar() const { return modeBar_; }
    QLabel* imageView() const { return imageView_; }
    // Makes the visual-mode view for a file; tests hand in their own.
    std::function<MarkdownFlipHosting*(const std::string& path)> makeFlipView;
    // Runs the short wait before presenting; tests run it at once.
    std::function<void(int ms, std::function<void()> fire)> startFlipTimer;
    static constexpr int flipDelayMs = 80;

    // --- Document search (CodeEditorDocSearch.cpp)
    void setDocSearchVisible(bool visible);
    void toggleDocSearchAction();
    void runDocSearch();
    void stepDocSearch(int step);
    CodeEditorSearchBar* searchBar() const { return searchBar_; }

    // --- Saving, drafts, prompts
    void saveNowFromUser();
    // Hot-exit drafts for every document with edits; at quit and shutdown.
    void flush() override;
    CloseDecision runCloseSavePrompt();
    CloseDecision promptSave(CodeDocument& doc);
    // A close's unsaved documents (not images, not given up, unsaved or
    // orphaned), each saving through `saveForClose`; the markdown flip's
    // own question first (false: the close stops).
    std::vector<panes::ClosingDocument> closingDocuments() override;
    bool confirmMarkdownFlipClose() override;
    // Saves (Save As for a draft or orphan): none when saved, else why not.
    std::optional<std::string> saveForClose(CodeDocument& doc);

    // --- Page and document events (the host's and the file models')
    void editorReady();
    void fileChanged(const std::string& id, const std::string& content);
    void saveRequested(const std::string& id, const std::string& content);
    void composition(bool active);
    void externalChanged(CodeDocument& doc);
    void saveFinished(CodeDocument& doc, const SaveOutcome& outcome);
    void reloadFromDiskIntoEditor(CodeDocument& doc);
    void processDied();
    void writeBackupDrafts();

    // --- Banner
    using BannerButton = std::pair<QString, std::function<void()>>;
    void showBanner(const QString& text, const CodeDocument* doc, std::vector<BannerButton> buttons);
    void hideBanner();
    void showBannerForActiveDoc();
    void showConflictBanner(CodeDocument& doc);
    bool bannerShown() const;
    QString bannerText() const;
    const std::optional<std::string>& bannerDocID() const { return bannerDocID_; }
    std::vector<QString> bannerButtonTitles() const;
    void pressBannerButton(int index);

    // --- Views and test hooks
    EditorWebHost& host() const { return *host_; }
    HairlineSplitView* split() const { return split_; }
    QWidget* sidebar() const { return sidebar_; }
    FileTreeSidebar* fileTree() const { return fileTree_; }
    CodeTabStrip* tabStrip() const { return tabStrip_; }
    bool isReady() const { return ready_; }
    // The page's input method is composing (its "composition" messages).
    bool composing() const { return composing_; }
    double sidebarWidth() const { return sidebarWidth_; }
    QRect e2eToggleFrame() const;
    QRect e2eTabBarFrame() const;
    std::vector<QRect> e2eChipFrames() const;

    // Stand-ins a test hands in (a real run leaves them empty): the
    // unsaved-changes alert answers 0 Save, 1 Don't Save, 2 Cancel; the save
    // panel answers a path or nothing; the backup timer is armed with a
    // delay and what to run (a new arming replaces the pending one).
    std::function<int(const QString& message, const QString& informative)> alert;
    std::function<std::optional<std::string>(const std::string& suggestedPath)> savePanel;
    std::function<void(int ms, std::function<void()> fire)> startBackupTimer;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupViews();
    void wireHost();
    void applyColours();
    void placeInitialSplit();
    void updateSidebarToggleAppearance();
    void registerDoc(std::unique_ptr<CodeDocument> doc, bool activate);
    void closeDoc(CodeDocument& doc);
    void refreshTabs();
    void stateChanged();
    void scheduleBackup();
    void emergencyDraft(CodeDocument& doc);
    void saveDraft(CodeDocument& doc, const std::string& reason, bool* assigned = nullptr);
    void removeDraft(CodeDocument& doc);
    void saveAsPanel(CodeDocument& doc);
    void finishSaveAs(const std::string& id, const std::string& path);
    void overwrite(CodeDocument& doc);
    void sendTheme();
    void openLink(const QUrl& url);
    void showImage(const CodeDocument& doc);
    void showEditor();
    void setupModeViews(QVBoxLayout* column);
    QWidget* flipWidget() const;
    CodeDocument* findByPath(const std::string& resolved) const;
    void showPlainBanner(const char* key);
    std::vector<CodeDocument*> docsAffected(const std::string& path, bool isDir) const;
    void repointDoc(CodeDocument& doc, const std::string& from, const std::string& to);
    void handleTrashedOpenDoc(CodeDocument& doc);

    EditorWebHost* host_ = nullptr;
    std::string rootPath_;
    HairlineSplitView* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    FileTreeSidebar* fileTree_ = nullptr;
    QWidget* editorColumn_ = nullptr;
    QWidget* tabBar_ = nullptr;
    QWidget* tabHairline_ = nullptr;
    QToolButton* sidebarToggleButton_ = nullptr;
    CodeTabStrip* tabStrip_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerLabel_ = nullptr;
    QHBoxLayout* bannerButtons_ = nullptr;
    QToolButton* bannerClose_ = nullptr;
    std::vector<std::function<void()>> bannerActions_;
    std::optional<std::string> bannerDocID_;
    QLabel* imageView_ = nullptr;
    QTimer* backupTimer_ = nullptr;
    CodeEditorModeBar* modeBar_ = nullptr;
    CodeEditorSearchBar* searchBar_ = nullptr;
    CodeEditorKeyFilter* keyFilter_ = nullptr;
    MarkdownFlipHosting* markdownFlipView_ = nullptr;
    bool markdownFlipShowing_ = false;
    bool svgPreviewShowing_ = false;

    std::vector<std::unique_ptr<CodeDocument>> openDocs_;
    std::optional<std::string> activeID_;
    bool ready_ = false;
    bool composing_ = false;
    double sidebarWidth_ = 200;
    bool togglingSidebar_ = false;
    bool sidebarHidden_ = false;
    bool didSetInitialSplit_ = false;
    bool shutDown_ = false;
    std::optional<std::pair<std::string, int>> pendingReveal_;
};

// Every code editor the application holds is one of these: the web panes'
// own code reaches the whole view.
inline CodeEditorPaneView* editorView(CodeEditor* editor) { return static_cast<CodeEditorPaneView*>(editor); }

}  // namespace tarnwick
