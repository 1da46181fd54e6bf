#pragma once
// The code editor's visual mode on the native markdown editor: one markdown
// file in a file-backed document, the editor bound to a small text model, and
// a footer of formatting, insert and undo commands under it. Commands reach
// the editor over a command bus whose names are unique to this view. Saves
// that fail keep the text in an "emergency" draft and leave the view dirty.
// Main thread only.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QMenu;

namespace quillset {
class MarkdownEditorView;
class NativeTextView;
struct MarkdownEditorBus;
}  // namespace quillset

namespace tarnwick {

// The text the editor is bound to; `changed` follows every write that changes it.
class TWNativeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
public:
    QString text() const { return text_; }
    void setText(const QString& text);
Q_SIGNALS:
    void changed(const QString& text);

private:
    QString text_;
};

// A 28-point footer button: an icon, a tooltip, a hover background.
class TWFooterButton : public QToolButton {
    Q_OBJECT
public:
    TWFooterButton(std::function<void()> onClick, QWidget* parent = nullptr);
    std::function<void()> onClick;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class NativeMarkdownFlipView : public QWidget, public MarkdownFlipHosting {
    Q_OBJECT
public:
    // Without a path: an empty untitled document.
    explicit NativeMarkdownFlipView(const std::optional<std::string>& path, QWidget* parent = nullptr);
    ~NativeMarkdownFlipView() override;

    struct FooterItem {
        QPointer<TWFooterButton> button;
        QString title;
        QString svg;
        std::function<void()> action;
    };

    // MarkdownFlipHosting.
    bool hasUnsavedChanges() const override { return document_.dirty(); }
    std::string flipDocContent() const override { return document_.content(); }
    std::optional<std::string> flipDocPath() const override { return document_.path(); }
    QWidget* focusView() override;
    void saveNowFromUser() override;
    void shutdown() override;
    bool runFlipCloseSavePrompt() override;
    void retheme() override;
    void findInDoc(const std::string& query, std::function<void(int count)> completion) override;
    void findStep(int delta, std::function<void(int index, int count)> completion) override;
    void findClear() override;

    // The code editor's "codetype" save.
    void e2eFlipSaveNow() { saveNowFromUser(); }

    const FileBackedTextDocument& document() const { return document_; }
    TWNativeModel& model() { return model_; }
    const QString& busID() const { return busID_; }
    QString busName(const QString& command) const;
    const quillset::MarkdownEditorBus& bus() const { return *bus_; }
    QString documentId() const;
    QLabel* loadFailureLabel() const { return loadFailureLabel_; }
    const std::optional<std::string>& lastEmergencyDraftID() const { return lastEmergencyDraftID_; }
    // The editor's text view: a depth-first search from `root` (the hosting view when null).
    quillset::NativeTextView* textViewInHosting(QWidget* root = nullptr) const;

    // Inserts `text` over the selection the way typing does (undoable).
    void insertSnippet(const QString& text);
    void postBus(const QString& command, const QVariantMap& userInfo = {});
    // "image", "video" or anything else for a file.
    void pickAttachment(const QString& kind);
    void insertAttachment(const QString& kind, const QString& source);

    // Footer (NativeMarkdownFlipFooter.cpp).
    const std::vector<FooterItem>& footerItems() const { return footerItems_; }
    const std::vector<QPointer<QWidget>>& footerDetachOrder() const { return footerDetachOrder_; }
    TWFooterButton* moreButton() const { return moreButton_; }
    std::vector<FooterItem> detachedFooterItems() const;
    void layoutFooterOverflow();
    // The menus, built afresh; the show functions pop them at their button.
    QMenu* buildInsertMenu();
    QMenu* buildHeadingsMenu();
    QMenu* buildOverflowMenu();
    void showInsertMenu();
    void showHeadingsMenu();
    void showOverflowMenu();
    // The terminal theme's light flag, and black (false) or white at an alpha.
    static bool lightTheme();
    static QColor whiteLevel(bool white, double alpha);
    static QStringList dateStrings();
    static QString tableMD(int n);
    static constexpr int footerHeight = 40;
    static constexpr int footerSpacing = 2;
    static constexpr int footerButtonSide = 28;
    // The shortcut handling for a key that `responder` (the focus) got; true when taken.
    bool performKeyEquivalent(QKeyEvent* event, QWidget* responder);

    // Test seams: the close prompt's answer (0 save, 1 don't save, 2 cancel),
    // the picked file instead of the panel, and where menus pop.
    std::function<int()> closePromptAnswer;
    std::function<std::optional<QString>(const QString& kind)> choosePickedFile;
    std::function<void(QMenu* menu, QPoint global)> popMenu;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHosting();
    void buildFooter();
    void layoutFooterOverflow(int viewWidth);
    void render();
    void modelChanged(const QString& text);
    void externalChanged();
    bool writeEmergencyDraftIfFailed(const SaveOutcome& outcome);
    void findResults(const QVariantMap& userInfo);
    void notify();
    QColor tint() const;
    QIcon menuIcon(const QString& svg) const;
    void focusTextView();
    void popAt(QMenu* menu, QWidget* button);
    QWidget* buttonWithIcon(const QString& svg) const;

    FileBackedTextDocument document_;
    TWNativeModel model_;
    QPointer<QWidget> hosting_;
    std::unique_ptr<quillset::MarkdownEditorView> editor_;
    QMetaObject::Connection textSink_;
    bool applyingExternal_ = false;
    bool renderQueued_ = false;
    QString busID_;
    std::unique_ptr<quillset::MarkdownEditorBus> bus_;
    std::optional<uint64_t> findResultsObserver_;
    std::string findQueryText_;
    int findIndex_ = 0;
    int findCount_ = 0;
    std::function<void(int count)> pendingFindCompletion_;
    QLabel* loadFailureLabel_ = nullptr;
    QWidget* footerBar_ = nullptr;
    QWidget* footerHairline_ = nullptr;
    QHBoxLayout* footerStack_ = nullptr;
    QPointer<TWFooterButton> moreButton_;
    std::vector<FooterItem> footerItems_;
    std::vector<QPointer<QWidget>> footerDetachOrder_;
    QPointer<QWidget> filteredTextView_;
    std::optional<std::string> lastEmergencyDraftID_;
};

}  // namespace tarnwick
