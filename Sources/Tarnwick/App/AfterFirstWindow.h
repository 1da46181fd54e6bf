#pragma once
// Launch work the first window does not need (background services, the
// companions, the tray icon): the launch adds it in its place in the order,
// and it runs in that order once the first window is on screen, so the
// window maps before it. A launch that shows no window runs it at the next
// turn of the event loop; a window that never reports itself exposed waits
// at most `longestWaitMs`. Main thread.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QWindow;

namespace tarnwick {

class AfterFirstWindow : public QObject {
public:
    static constexpr int longestWaitMs = 500;

    explicit AfterFirstWindow(QObject* parent = nullptr);

    // After the launch has ended, a step runs at once.
    void add(std::string label, std::function<void()> step);
    // The launch has shown its windows (or none).
    void launchEnded();
    bool ran() const { return ran_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runSoon();
    void run();

    std::vector<std::pair<std::string, std::function<void()>>> steps_;
    QPointer<QWindow> watched_;
    QTimer longestWait_;
    bool ran_ = false;
};

}  // namespace tarnwick
