/*
 * Runs a step-by-step onboarding window whose height follows its current page. The controller
 * builds the steps and the window on demand, and the root view inside it shows one page over a
 * footer of buttons. Each page change or timer tick rebuilds what is stale and measures again, and
 * a changed total height goes back to the controller, which resizes the window. Stepping past the
 * last page ends in the completion callback, while closing the window by its button ends in the
 * closed-by-user callback. The finishing_ flag keeps those two endings apart, because closing from
 * code passes through the same close event.
 */
#include "Tarnwick/UI/Onboarding/OnboardingKit.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Tarnwick/Core/Onboarding/OnboardingKitEnv.h"
#include "Tarnwick/UI/Desktop/WindowFront.h"
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"

namespace tarnwick {

namespace {

// A widget whose height depends on its width, such as one with wrapped text, is asked for its
// height at that width. For others the size hint is enough.
double naturalHeight(QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// Old views go later: a footer button may be the one whose click replaces them.
void retire(QWidget* widget) {
    // Hiding comes first because a widget without a parent is a window of its own. Detaching takes
    // it out of the old parent at once, while the deletion waits for the event loop, so a click
    // handler still running inside it can return.
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The onboarding window: only a close button, reported to the kit.
class OKWindow : public QWidget {
public:
    explicit OKWindow(std::function<void()> onClose)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          onClose_(std::move(onClose)) {
        // Closing this window must not end the application, even when it is the last one open.
        setAttribute(Qt::WA_QuitOnClose, false);
        setObjectName(QStringLiteral("OnboardingWindow"));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // The callback runs inside the window's own event handler, so it must not delete the
        // window directly; the controller uses deleteLater for this.
        if (onClose_) onClose_();
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

// The steps must not be empty, since the current one is read without a check; the controller's
// show() returns early in that case. The start index is clamped, so with 4 steps an index of 9
// opens the last page, 3.
OKRootView::OKRootView(std::vector<OKStep> steps, OKStrings strings, bool pinned, double maxContentHeight,
                       std::function<void(double)> onHeight, std::function<void()> onFinish, int index, QWidget* parent)
    : QWidget(parent),
      steps_(std::move(steps)),
      strings_(std::move(strings)),
      pinned_(pinned),
      maxContentHeight_(maxContentHeight),
      onHeight_(std::move(onHeight)),
      onFinish_(std::move(onFinish)),
      index_(std::clamp(index, 0, std::max(0, static_cast<int>(steps_.size()) - 1))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_);
    footer_ = new QWidget;
    footerLayout_ = new QVBoxLayout(footer_);
    footerLayout_->setContentsMargins(32, 8, 32, 22);
    footerLayout_->setSpacing(12);
    column->addWidget(footer_);
    setFixedWidth(width);

    // Polls once a second, because a permission is only known by asking requiredGranted. On pages
    // of another kind the tick returns at once.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &OKRootView::tick);
    timer_->start();

    // The order matters: arrive() records the grant state that the footer's choice of buttons
    // reads, and measure() needs both the page and the footer in place.
    arrive();
    rebuildPage();
    rebuildFooter();
    measure();
}

// True only on a permissions page that was entered without the grant and still lacks it. If the
// grant was there on arrival and is lost later, the page does not go back to waiting.
bool OKRootView::waitingForGrant() const {
    const OKStep& step = steps_[index_];
    return step.kind == OKStep::Kind::permissions && !grantedOnArrival_ && step.requiredGranted &&
           !step.requiredGranted();
}

bool OKRootView::fits() const {
    // The page gets what the footer leaves, but never less than minimumPageHeight. With a limit of
    // 700 and a footer of 150, 550 is available, given a smaller minimum; the half pixel of slack
    // absorbs rounding.
    const double avail = std::max(maxContentHeight_ - footerHeight_, minimumPageHeight);
    return contentHeight_ <= avail + 0.5;
}

// Remembers whether the grant was already there when the page was entered. tick() moves on by
// itself only if it was not, so going back to a page already granted does not throw the user
// forward again. A step without a check counts as granted.
void OKRootView::arrive() {
    const OKStep& step = steps_[index_];
    if (step.kind != OKStep::Kind::permissions) return;
    grantedOnArrival_ = step.requiredGranted ? step.requiredGranted() : true;
}

void OKRootView::rebuildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OnboardingPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 34, 32, 6);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignTop);
    // content() must return new widgets on each call: the page takes ownership of them, and they
    // are deleted along with it when the next rebuild retires it.
    if (const auto& content = steps_[index_].content)
        for (QWidget* view : content()) column->addWidget(view);
    // Taking the old page out hands its ownership back. Without this, setWidget would delete it on
    // the spot, even with one of its own handlers still on the stack.
    if (QWidget* old = scroll_->takeWidget()) retire(old);
    scroll_->setWidget(page);
    page_ = page;
}

// The step's own title wins; otherwise a consent step uses startTitle and the others
// continueTitle. A missing string gives an empty title.
QString OKRootView::primaryTitle() const {
    const OKStep& step = steps_[index_];
    if (step.primaryTitle) return step.primaryTitle();
    const auto& text = step.kind == OKStep::Kind::consent ? strings_.startTitle : strings_.continueTitle;
    return text ? text() : QString();
}

void OKRootView::runAction(const std::function<bool()>& action) {
    // False keeps the page; no action advances.
    if (!action || action()) advance();
}

void OKRootView::rebuildFooter() {
    // takeAt gives up the layout item, which must be deleted here; deleting it does not delete its
    // widget, so that is retired separately.
    while (QLayoutItem* item = footerLayout_->takeAt(0)) {
        retire(item->widget());
        delete item;
    }
    // Shown at once: a child added to a visible footer would stay hidden (and
    // count for no height) until the event loop showed it.
    auto add = [this](QWidget* view, Qt::Alignment alignment = Qt::AlignHCenter) {
        footerLayout_->addWidget(view, 0, alignment);
        view->show();
    };
    const OKStep& step = steps_[index_];
    // Kept so that tick() can tell when the footer shown no longer matches the grant state and
    // rebuild it only then.
    waitingShown_ = waitingForGrant();
    if (waitingShown_) {
        add(new OKWaitingDots(strings_.waiting ? strings_.waiting() : QString()));
        if (step.skippable) {
            auto* later = new OKTextButton(strings_.later ? strings_.later() : QString(), OKTone::secondary);
            connect(later, &QAbstractButton::clicked, this, &OKRootView::advance);
            add(later);
        }
    } else {
        // The buttons remember the page they were made for. A retired button lives until the event
        // loop deletes it, and a late click on it must not run the action of the page that
        // followed.
        const int at = index_;
        add(new OKPrimaryButton(primaryTitle(),
                                [this, at] {
                                    if (at == index_) runAction(steps_[at].primaryAction);
                                }),
            {});
        // An empty alignment lets the primary button fill the footer's width, while the other
        // views are centred.
        if (step.secondaryTitle) {
            auto* secondary = new OKTextButton(step.secondaryTitle(), OKTone::secondary);
            connect(secondary, &QAbstractButton::clicked, this, [this, at] {
                if (at == index_) runAction(steps_[at].secondaryAction);
            });
            add(secondary);
        }
    }
    if (index_ >= 1) {
        auto* back = new OKTextButton(strings_.back ? strings_.back() : QString(), OKTone::tertiary);
        connect(back, &QAbstractButton::clicked, this, &OKRootView::back);
        add(back);
    }
    add(new OKPageDots(index_, count()));
}

// Fixes the heights of both parts and reports their sum. With a limit of 700 and a footer of 150,
// a page of 300 gives 450 in total, while a page of 900 is cut to 550, scrolls, and gives 700.
void OKRootView::measure() {
    contentHeight_ = naturalHeight(page_, width);
    footerHeight_ = naturalHeight(footer_, width);
    const double avail = std::max(maxContentHeight_ - footerHeight_, minimumPageHeight);
    const bool pageFits = fits();
    scroll_->setVerticalScrollBarPolicy(pageFits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    const double pageHeight = std::min(avail, contentHeight_);
    scroll_->setFixedHeight(static_cast<int>(std::lround(pageHeight)));
    footer_->setFixedHeight(static_cast<int>(std::lround(footerHeight_)));
    // Each part is rounded by itself, so the sum equals the two fixed heights exactly. Only a
    // changed total is reported, which keeps the one-second tick from resizing the window for
    // nothing.
    const double total = std::lround(pageHeight) + std::lround(footerHeight_);
    if (total != reportedHeight_) {
        reportedHeight_ = total;
        if (onHeight_) onHeight_(total);
    }
}

void OKRootView::advance() {
    // On the last page the index stays as it is and the finish callback takes over.
    if (index_ + 1 >= count()) {
        if (onFinish_) onFinish_();
        return;
    }
    changePage(index_ + 1);
}

void OKRootView::back() {
    if (index_ < 1) return;
    changePage(index_ - 1);
}

void OKRootView::changePage(int to) {
    index_ = to;
    arrive();
    rebuildPage();
    rebuildFooter();
    measure();
    fadeIn();
}

QEasingCurve OKRootView::pageChangeCurve() {
    // The usual ease-in-out: slow at both ends.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void OKRootView::fadeIn() {
    // A stopped animation does not emit finished, so the earlier fade's cleanup cannot strip the
    // effects set below.
    if (pageChange_) pageChange_->stop();
    auto* group = new QParallelAnimationGroup(this);
    const QList<QWidget*> faded = {page_, footer_};
    for (QWidget* widget : faded) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0);
        // The widget owns its effect and deletes the one it had before. That matters for the
        // footer, which is the same widget on every page.
        widget->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", group);
        fade->setDuration(pageChangeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(pageChangeCurve());
        group->addAnimation(fade);
    }
    // Drawn directly again once shown: an effect paints through a pixmap.
    connect(group, &QAbstractAnimation::finished, this, [faded = QList<QPointer<QWidget>>{page_, footer_}] {
        // The pointers are guarded because a tick during the fade may replace the page.
        for (const auto& widget : faded)
            if (widget) widget->setGraphicsEffect(nullptr);
    });
    pageChange_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void OKRootView::tick() {
    const OKStep& step = steps_[index_];
    if (step.kind != OKStep::Kind::permissions) return;
    // The page is drawn again: a permission row shows the state now.
    const int scrolled = scroll_->verticalScrollBar()->value();
    rebuildPage();
    scroll_->verticalScrollBar()->setValue(scrolled);
    // A pinned page stays even when the grant arrives; its footer then changes from the waiting
    // dots to the primary button.
    if (!pinned_ && !grantedOnArrival_ && step.requiredGranted && step.requiredGranted()) {
        // advance() has already rebuilt and measured the new page, or finished, so nothing more is
        // done for the old one.
        advance();
        return;
    }
    if (waitingForGrant() != waitingShown_) rebuildFooter();
    measure();
}

OnboardingKitController::OnboardingKitController(std::vector<std::string> legacyEnv, std::function<OKStrings()> strings,
                                                 std::function<std::vector<OKStep>()> steps,
                                                 std::function<void()> onCompleted,
                                                 std::function<void()> onClosedByUser, QObject* parent)
    : QObject(parent),
      makeSteps_(std::move(steps)),
      strings_(std::move(strings)),
      onCompleted_(std::move(onCompleted)),
      onClosedByUser_(std::move(onClosedByUser)),
      legacyEnv_(std::move(legacyEnv)) {
    // The controller may belong to the application object, whose children
    // go after it: a window deleted then crashes (a quit by signal with the
    // window open). The window goes while the event loop ends instead.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &OnboardingKitController::discardWindow);
}

OnboardingKitController::~OnboardingKitController() { discardWindow(); }

void OnboardingKitController::discardWindow() {
    // Going away with the window open reports nothing.
    finishing_ = true;
    // Runs both when the application is about to quit and from the destructor; the second time the
    // pointer is null and the delete does nothing.
    delete window_.data();
    window_ = nullptr;
    root_ = nullptr;
    finishing_ = false;
}

double OnboardingKitController::maxContentHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() - 40 : heightWithoutScreen;
}

void OnboardingKitController::show(bool startAtPermissions) {
    // An open window is only brought to the front, keeping its page; startAtPermissions counts
    // only when a window is built.
    if (!window_) {
        std::vector<OKStep> steps = makeSteps_ ? makeSteps_() : std::vector<OKStep>{};
        if (steps.empty()) return;
        const int count = static_cast<int>(steps.size());
        int start = 0;
        if (startAtPermissions) {
            auto it = std::find_if(steps.begin(), steps.end(),
                                   [](const OKStep& s) { return s.kind == OKStep::Kind::permissions; });
            if (it != steps.end()) start = static_cast<int>(it - steps.begin());
        }
        const auto pinned = OnboardingKitEnv::pinnedPage(legacyEnv_);
        // A pinned page overrides the permissions start. It is clamped before narrowing to int, so
        // with 4 steps a 9 becomes 3 and a negative number 0.
        if (pinned) start = static_cast<int>(std::clamp<std::int64_t>(*pinned, 0, count - 1));

        // The window's callbacks hold a weak pointer, since a window waiting for deleteLater may
        // outlive the controller.
        QPointer<OnboardingKitController> weak(this);
        auto* window = new OKWindow([weak] {
            if (weak) weak->windowWillClose();
        });
        window->resize(static_cast<int>(windowWidth), 500);
        const double maxHeight = maxContentHeight();
        auto* root = new OKRootView(
            std::move(steps), strings_ ? strings_() : OKStrings{}, pinned.has_value(), maxHeight,
            [weak](double height) {
                if (weak) weak->resize(height);
            },
            [weak] {
                if (weak) weak->finish();
            },
            start);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(root);
        // The root view already reported its height while being constructed, but resize() ignored
        // it because window_ was not set yet. The first size is therefore read from the view here.
        const int height = static_cast<int>(std::min(root->totalHeight(), maxHeight));
        window->setFixedSize(static_cast<int>(windowWidth), std::max(height, 1));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        window_ = window;
        root_ = root;
    }
    WindowFront::bring(*window_);
}

void OnboardingKitController::resize(double height) {
    if (!window_) return;
    const double cap = maxContentHeight();
    const double target = std::min(std::round(height), cap);
    const double current = window_->height();
    // Written as a negation so that a NaN height is turned away as well as zero and negative ones.
    // Differences of up to half a pixel are ignored.
    if (!(target > 0) || std::abs(current - target) <= 0.5) return;
    // Qt keeps the top-left corner: the window grows and shrinks downward.
    window_->setFixedSize(static_cast<int>(windowWidth), static_cast<int>(target));
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    // Moves the window up by just the part that hangs below the usable screen: with the frame's
    // bottom at 1100 and the screen's at 1060, it goes up by 40.
    if (frame.bottom() > visible.bottom())
        window_->move(window_->x(), window_->y() - (frame.bottom() - visible.bottom()));
}

void OnboardingKitController::windowWillClose() {
    // finish() closes the window from code and arrives here too; that must not count as a close by
    // the user.
    if (finishing_) return;
    if (QWidget* window = window_.data()) window->deleteLater();
    window_ = nullptr;
    root_ = nullptr;
    if (onClosedByUser_) onClosedByUser_();
}

void OnboardingKitController::finish() {
    finishing_ = true;
    if (QWidget* window = window_.data()) {
        window->close();
        // Deleted later because the click that led here may come from a button inside this window.
        window->deleteLater();
    }
    window_ = nullptr;
    root_ = nullptr;
    finishing_ = false;
    // Called last, with the window pointers already cleared, so the callback may call show() again
    // and get a new window.
    if (onCompleted_) onCompleted_();
}

}  // namespace tarnwick
