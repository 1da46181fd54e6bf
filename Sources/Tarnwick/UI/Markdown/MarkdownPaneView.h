#pragma once
// One markdown document, a file or an unsaved draft, in a visual editor page
// (Crepe or Vditor) driven through its own editor web host. The text, the
// file and the conflict check live in the pane's FileBackedTextDocument.
// Saves splice the page's output back into the source as loaded, so blocks
// the user did not touch keep their exact text; backups go to the drafts
// store a second after the last edit and at quit; a recovery copy of the
// file as read is kept when the page writes it differently; changes on disk
// reload a clean document or raise a banner; attachments go into "assets"
// beside the document. Main thread only; every callback holds the pane
// weakly.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quillset/Render/MarkdownSplicer.h"
#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"
#include "Tarnwick/UI/Markdown/MarkdownVisualEngine.h"

class QAction;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;
class QUrl;
class QVariant;

namespace tarnwick {

class EditorWebHost;

class MarkdownPaneView : public QWidget, public MarkdownFlipHosting {
    Q_OBJECT
public:
    enum class CloseDecision { proceed, cancel };

    // Above this many runs the page's own form is written: no splicer.
    static constexpr std::size_t maxSpliceRuns = 5000;
    static constexpr int backupDelayMs = 1000;
    static constexpr int bannerShownHeight = 26;

    MarkdownPaneView(const std::optional<std::string>& path, const std::optional<std::string>& draftID,
                     MarkdownVisualEngine engine, QWidget* parent = nullptr);
    ~MarkdownPaneView() override;

    // Tests load a page of their own instead of the engine's.
    static std::function<void(EditorWebHost& host, const QString& page)>& pageLoader();

    EditorWebHost& host() const { return *host_; }
    FileBackedTextDocument& document() { return document_; }
    const FileBackedTextDocument& document() const { return document_; }
    const std::optional<std::string>& draftID() const { return draftID_; }
    MarkdownVisualEngine engine() const { return engine_; }
    bool ready() const { return ready_; }
    bool composing() const { return composing_; }
    bool pendingExternalReload() const { return pendingExternalReload_; }
    bool roundTripDiffers() const { return roundTripDiffers_; }
    bool splicerArmed() const { return splicer_.has_value(); }
    const std::optional<std::string>& recoveryCopyID() const { return recoveryCopyID_; }
    const std::optional<std::string>& loadFailure() const { return loadFailure_; }
    double contentZoom() const { return contentZoom_; }
    bool bannerShown() const;
    QString bannerText() const;
    QStringList bannerButtonTitles() const;
    // The context menu's own items: attaching a file, then the recovery copy's (without a copy, none).
    QList<QAction*> extraMenuItems() const;

    std::string displayTitle() const;
    std::function<void(const QUrl&)> onOpenLinkInternal;

    // MarkdownFlipHosting
    bool hasUnsavedChanges() const override;
    std::string flipDocContent() const override { return document_.content(); }
    std::optional<std::string> flipDocPath() const override { return document_.path(); }
    QWidget* focusView() override;
    void saveNowFromUser() override;
    void shutdown() override;
    bool runFlipCloseSavePrompt() override { return runCloseSavePrompt() == CloseDecision::proceed; }
    void retheme() override;
    void findInDoc(const std::string& query, std::function<void(int count)> completion) override;
    void findStep(int step, std::function<void(int index, int count)> completion) override;
    void findClear() override;

    void flush();
    CloseDecision runCloseSavePrompt();
    // The close's Save through the document's own path (Save As for a
    // draft): none when saved, else why not. Don't Save: the close leaves
    // the document as it is and keeps no draft of it.
    std::optional<std::string> saveForClose();
    void discardForClose() { discardOnClose_ = true; }
    // The name a question about the document shows.
    std::string documentName() const;

    // Dialog stand-ins for tests: the close prompt's answer (0 save, 1 don't
    // save, 2 cancel) and the Save As path (nothing for cancel).
    std::function<int()> closePromptAnswer;
    std::function<std::optional<std::string>(const std::string& suggestedName)> chooseSavePath;
    std::function<std::optional<std::string>(const std::string& kind)> choosePickedFile;

    // Entry points of the page's messages and the web view (public for tests).
    void pageReady();
    void contentChanged(const std::string& text);
    void contentSettled(const std::string& text);
    void compositionChanged(bool active);
    void zoomFromPage(double zoom);
    void magnify(double delta);
    void openLink(const QUrl& url);
    void processDied();
    void pickAttachment(const std::string& kind);
    void insertAttachment(const std::string& kind, const std::string& source);
    void savePastedAttachment(const std::string& id, const std::string& name, const std::vector<std::uint8_t>& data);
    void externalChange();
    void reloadFromDiskIntoEditor();
    void saveFinished(const SaveOutcome& outcome);
    void writeBackupDraft();
    void showBanner(const QString& message, std::vector<std::pair<QString, std::function<void()>>> buttons);
    void hideBanner();
    void bannerButtonHit(int tag);
    void bannerCloseHit();
    void revealRecoveryCopy();
    void restoreFromRecoveryCopy();
    bool backupPending() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static bool isSaveKey(const QKeyEvent& event);
    void setupViews();
    void wireHost();
    void loadPage();
    void roundTrip(const QVariant& result);
    void armSplicer(const std::string& source);
    void splicerAnswer(const std::string& source, const std::vector<quillset::MarkdownSplicer::Group>& groups,
                       const QVariant& answer);
    void showLoadFailure();
    void scheduleBackup();
    void emergencySave();
    void saveAsPanel();
    void finishSaveAs(const std::string& path);
    void showExternalChangeBanner();
    void restoreConfirmed(const std::string& text);
    void stateChanged();
    void applyBackground();
    static std::string newDraftID();

    std::unique_ptr<EditorWebHost> host_;
    FileBackedTextDocument document_;
    std::optional<std::string> draftID_;
    bool ready_ = false;
    bool composing_ = false;
    bool pendingExternalReload_ = false;
    bool roundTripDiffers_ = false;
    std::optional<std::string> pristineContent_;
    bool recoveryCopySaved_ = false;
    std::optional<std::string> recoveryCopyID_;
    QPointer<QTimer> backupTimer_;
    bool backupArmedOnce_ = false;
    bool discardOnClose_ = false;
    std::optional<std::string> loadFailure_;
    double contentZoom_ = 1;
    std::optional<quillset::MarkdownSplicer> splicer_;
    QWidget* banner_ = nullptr;
    QLabel* bannerLabel_ = nullptr;
    QHBoxLayout* bannerButtons_ = nullptr;
    QPushButton* bannerClose_ = nullptr;
    MarkdownVisualEngine engine_ = MarkdownVisualEngine::crepe;
    std::vector<std::function<void()>> bannerActions_;
    QAction* attachFileAction_ = nullptr;
    QAction* showOriginalAction_ = nullptr;
    QAction* restoreOriginalAction_ = nullptr;
    bool isShutDown_ = false;
};

}  // namespace tarnwick
