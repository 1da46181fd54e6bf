#pragma once
// The shared preview window of Quick Look. A controller (the terminal view
// that asked) takes charge of it between begin and end of control and hands
// it the items to show. It opens regular files only: images, text up to
// 256 KiB, and for anything else its name, size and type with an Open
// button. Escape or Space closes it. Main thread.

#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tarnwick {

class QuickLookPanel;

class QuickLookPanelController {
public:
    virtual ~QuickLookPanelController() = default;
    virtual bool acceptsPreviewPanelControl(QuickLookPanel& panel) = 0;
    virtual void beginPreviewPanelControl(QuickLookPanel& panel) = 0;
    virtual void endPreviewPanelControl(QuickLookPanel& panel) = 0;
    virtual int numberOfPreviewItems(QuickLookPanel& panel) = 0;
    // The file at the index, or nothing out of range.
    virtual std::optional<std::string> previewItemAt(QuickLookPanel& panel, int index) = 0;
};

class QuickLookPanel : public QWidget {
    Q_OBJECT
public:
    enum class Mode { none, image, text, info };
    static constexpr qint64 maxTextBytes = 256 * 1024;
    static constexpr qint64 maxImageBytes = 64 * 1024 * 1024;

    // The one panel; made on first use.
    static QuickLookPanel* shared();
    static bool sharedPanelExists();

    // Takes `controller` (a QObject) as the panel's controller when it
    // accepts, shows its first item and brings the window to the front.
    void makeKeyAndOrderFront(QObject* controller);
    // Reads the controller's items again.
    void reloadData();
    QObject* currentController() const { return controllerObject_; }

    // Where the panel of `size` opens for a preview asked at `pointer`: just
    // below and right of it, flipped to its other side where the screen's
    // `available` area ends, and inside that area.
    static QPoint placedNear(QPoint pointer, QSize size, const QRect& available);

    Mode mode() const { return mode_; }
    const std::string& shownPath() const { return shownPath_; }
    QString shownText() const;
    QSize shownImageSize() const { return imageSize_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QuickLookPanel();
    QuickLookPanelController* controller() const;
    void releaseController();
    void show(const std::optional<std::string>& path);
    void showInfo(const std::string& path, const QString& note);

    QPointer<QObject> controllerObject_;
    Mode mode_ = Mode::none;
    std::string shownPath_;
    QSize imageSize_;
    QStackedWidget* stack_ = nullptr;
    QLabel* image_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* info_ = nullptr;
    QPushButton* open_ = nullptr;
    QLabel* title_ = nullptr;
};

}  // namespace tarnwick
