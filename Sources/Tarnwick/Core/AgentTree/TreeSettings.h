#pragma once
// The view settings of the two kinds of tree pane (the agent tree and the
// git tree): zoom, closing finished cards, the toolbar, checkpoints. One
// shared instance per kind, read from tarnwick.conf when first used; every
// assignment signals first and then writes its key at once, whether or not
// the value changed, so every pane of the kind and the next start agree.
// Main thread.

#include <optional>
#include <string>

#include <QObject>

namespace tarnwick {

class TreeSettings : public QObject {
    Q_OBJECT
public:
    static constexpr double minZoom = 0.4;
    static constexpr double maxZoom = 2.5;
    static constexpr double defaultZoom = 0.8;

    // Keys are the prefix followed by "Zoom", "AutoCloseDone",
    // "ToolbarOpen" and "ShowCheckpoints".
    explicit TreeSettings(std::string prefix, QObject* parent = nullptr);

    // Prefix "tree".
    static TreeSettings& agent();
    // Prefix "gitTree".
    static TreeSettings& git();

    const std::string& prefix() const { return prefix_; }
    double zoom() const { return zoom_; }
    bool autoCloseDone() const { return autoCloseDone_; }
    bool toolbarOpen() const { return toolbarOpen_; }
    bool showCheckpoints() const { return showCheckpoints_; }

    // Writers keep zoom within minZoom…maxZoom; only loading clamps here.
    void setZoom(double zoom);
    void setAutoCloseDone(bool on);
    void setToolbarOpen(bool on);
    void setShowCheckpoints(bool on);

    // A stored zoom as loading reads it: above 0 clamped into range,
    // anything else (missing, not a number, 0 or below) the default.
    static double loadedZoom(std::optional<double> stored);

Q_SIGNALS:
    // Before any of the four values is assigned.
    void willChange();

private:
    std::string key(const char* suffix) const { return prefix_ + suffix; }

    std::string prefix_;
    double zoom_ = defaultZoom;
    bool autoCloseDone_ = false;
    bool toolbarOpen_ = true;
    bool showCheckpoints_ = true;
};

}  // namespace tarnwick
