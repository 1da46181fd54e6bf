#pragma once
// A small paging component for first-run guides: the caller describes the
// pages (`OKStep`), the footer texts (`OKStrings`) and two callbacks; the
// kit shows one page at a time in a narrow window whose height follows the
// page, runs next, back, skip and finish, waits on a permission page until
// its permission is granted, and honours the environment's page override.
// It has no texts or settings of its own. Main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace tarnwick {

struct OKStep {
    enum class Kind { welcome, permissions, setup, tutorial, consent };

    Kind kind = Kind::welcome;
    // The page body, built each time the page is drawn: its views, stacked
    // centred 14 apart; the kit owns them.
    std::function<std::vector<QWidget*>()> content{};
    // On a permissions page: whether its permission is granted now.
    std::function<bool()> requiredGranted{};
    // Whether the waiting footer offers the later button.
    bool skippable = false;
    // Absent: the kit's default title.
    std::function<QString()> primaryTitle{};
    // True lets the kit advance; absent advances.
    std::function<bool()> primaryAction{};
    // Absent: no second button.
    std::function<QString()> secondaryTitle{};
    std::function<bool()> secondaryAction{};
};

struct OKStrings {
    std::function<QString()> continueTitle{};
    std::function<QString()> startTitle{};
    std::function<QString()> waiting{};
    std::function<QString()> later{};
    std::function<QString()> back{};
};

// One window's pages, footer and page state.
class OKRootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 360;
    static constexpr double minimumPageHeight = 120;
    // A page change fades the new page and footer in.
    static constexpr int pageChangeMs = 200;
    static QEasingCurve pageChangeCurve();

    OKRootView(std::vector<OKStep> steps, OKStrings strings, bool pinned, double maxContentHeight,
               std::function<void(double)> onHeight, std::function<void()> onFinish, int index,
               QWidget* parent = nullptr);

    int index() const { return index_; }
    int count() const { return static_cast<int>(steps_.size()); }
    bool waitingForGrant() const;
    // Whether the page needs more height than there is.
    bool scrolls() const { return !fits(); }
    double contentHeight() const { return contentHeight_; }
    double footerHeight() const { return footerHeight_; }
    // The measured height of page area and footer together.
    double totalHeight() const { return reportedHeight_; }
    QScrollArea* pageArea() const { return scroll_; }
    QWidget* page() const { return page_; }
    QWidget* footer() const { return footer_; }

    void advance();
    void back();
    // The running fade of the last page change (none once it has ended).
    QAbstractAnimation* pageChange() const { return pageChange_; }
    // One fire of the 1 s timer (tests step it without waiting).
    void tick();

private:
    bool fits() const;
    void arrive();
    void changePage(int to);
    void fadeIn();
    void rebuildPage();
    void rebuildFooter();
    void measure();
    QString primaryTitle() const;
    void runAction(const std::function<bool()>& action);

    std::vector<OKStep> steps_;
    OKStrings strings_;
    bool pinned_;
    double maxContentHeight_;
    std::function<void(double)> onHeight_;
    std::function<void()> onFinish_;
    int index_;
    bool grantedOnArrival_ = false;
    double contentHeight_ = 0;
    double footerHeight_ = 0;
    double reportedHeight_ = -1;
    QTimer* timer_;
    QScrollArea* scroll_;
    QWidget* page_ = nullptr;
    QWidget* footer_;
    QVBoxLayout* footerLayout_;
    bool waitingShown_ = false;
    QPointer<QAbstractAnimation> pageChange_;
};

class OnboardingKitController : public QObject {
    Q_OBJECT
public:
    static constexpr double windowWidth = 360;
    static constexpr double heightWithoutScreen = 860;

    OnboardingKitController(std::vector<std::string> legacyEnv, std::function<OKStrings()> strings,
                            std::function<std::vector<OKStep>()> steps, std::function<void()> onCompleted,
                            std::function<void()> onClosedByUser, QObject* parent = nullptr);
    ~OnboardingKitController() override;

    // Builds the window when there is none, then brings it to the front.
    void show(bool startAtPermissions);
    QWidget* window() const { return window_; }
    OKRootView* rootView() const { return root_; }
    // The close button's path: the window closes without completing.
    void windowWillClose();

    // The largest content height: the screen's available height − 40.
    static double maxContentHeight();

private:
    void resize(double height);
    void finish();
    // Deletes the window without reporting a close.
    void discardWindow();

    std::function<std::vector<OKStep>()> makeSteps_;
    std::function<OKStrings()> strings_;
    std::function<void()> onCompleted_;
    std::function<void()> onClosedByUser_;
    std::vector<std::string> legacyEnv_;
    QPointer<QWidget> window_;
    QPointer<OKRootView> root_;
    bool finishing_ = false;
};

}  // namespace tarnwick
