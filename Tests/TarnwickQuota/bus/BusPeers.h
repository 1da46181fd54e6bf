#pragma once
// The other programs on the test's session bus: a notification server that
// records what it is shown, and a counter of received signals.

#include <string>
#include <vector>

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarnwick::test {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<std::string> summaries, bodies;

public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        summaries.push_back(summary.toStdString());
        bodies.push_back(body.toStdString());
        Q_EMIT received();
        return static_cast<uint>(summaries.size());
    }

Q_SIGNALS:
    void received();
};

class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;

public Q_SLOTS:
    void hit() {
        ++count;
        Q_EMIT hitSeen();
    }

Q_SIGNALS:
    void hitSeen();
};

}  // namespace tarnwick::test
