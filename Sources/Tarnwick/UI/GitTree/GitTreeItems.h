#pragma once
// The child widgets the git tree canvas lays on its rows, each keyed (a
// commit sha, "wip", a checkpoint id, "head", "upstream", "loadMore") and
// painted in unscaled points under the canvas's zoom: ref chips, commit and
// working-tree cards, checkpoint dots and the load-more button. An item
// glides to a new place over about 0.35 s without overshoot; a click
// anywhere on it is reported with its key. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "Tarnwick/Core/GitTree/GitTreeRecords.h"
#include "Tarnwick/UI/AgentTree/LucideIcon.h"

class QVariantAnimation;

namespace tarnwick::gitcanvas {

// One ref chip: an icon, the text and an optional badge, or the overflow
// count, or the upstream chip with its cloud.
struct Chip {
    enum class Kind { ref, upstream, overflow };
    Kind kind = Kind::ref;
    LucideIcon::Glyph glyph = LucideIcon::Glyph::gitBranch;
    std::string text;
    QColor color;
    QColor bg;
    std::optional<std::string> badge;
    bool mono = true;
};
QSizeF chipSize(const Chip& chip);
void paintChip(QPainter& painter, QPointF origin, const Chip& chip);

class GitTreeItem : public QWidget {
    Q_OBJECT
public:
    // Card moves: about 0.35 s, eased out, never past the target.
    static constexpr int glideMs = 350;

    GitTreeItem(std::string key, QSizeF size, QWidget* parent);
    ~GitTreeItem() override;
    const std::string& key() const { return key_; }
    QSizeF unscaledSize() const { return size_; }
    // The unscaled top-left corner now and where it is heading.
    QPointF at() const { return at_; }
    QPointF target() const { return target_; }
    QRectF unscaledRect() const { return QRectF(target_, size_); }
    void resizeUnscaled(QSizeF size);
    // Glides from where it is to `target`; `jump` places it at once.
    void moveTo(QPointF target, bool jump);
    void setZoom(double zoom);
    bool gliding() const;
    // The texts it shows, in reading order.
    virtual std::vector<std::string> texts() const { return {}; }

Q_SIGNALS:
    void clicked(const std::string& key);

protected:
    virtual void paintContent(QPainter& painter) = 0;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();

    std::string key_;
    QSizeF size_;
    QPointF at_;
    QPointF target_;
    double zoom_ = 1;
    bool pressed_ = false;
    QVariantAnimation* glide_ = nullptr;
};

// A right-aligned column of chips in a band of width `bandWidth`.
class ChipStackItem : public GitTreeItem {
    Q_OBJECT
public:
    static constexpr double spacing = 3;
    ChipStackItem(std::string key, double bandWidth, std::vector<Chip> chips, QWidget* parent);
    void setChips(double bandWidth, std::vector<Chip> chips);
    const std::vector<Chip>& chips() const { return chips_; }
    std::vector<std::string> texts() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    static QSizeF measure(double bandWidth, const std::vector<Chip>& chips);
    std::vector<Chip> chips_;
};

struct CardFace {
    gittree::Commit commit;
    std::string date;  // already worded
    bool open = false;
};

class CommitCardItem : public GitTreeItem {
    Q_OBJECT
public:
    CommitCardItem(CardFace face, QSizeF size, QWidget* parent);
    void setFace(CardFace face);
    const CardFace& face() const { return face_; }
    std::vector<std::string> texts() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    CardFace face_;
};

struct WipFace {
    std::size_t files = 0;
    std::int64_t add = 0;
    std::int64_t del = 0;
    bool open = false;
};

class WipCardItem : public GitTreeItem {
    Q_OBJECT
public:
    WipCardItem(WipFace face, QSizeF size, QWidget* parent);
    ~WipCardItem() override;
    void setFace(WipFace face);
    std::vector<std::string> texts() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    WipFace face_;
};

class CheckpointDotItem : public GitTreeItem {
    Q_OBJECT
public:
    static constexpr double side = 20;
    CheckpointDotItem(gittree::Checkpoint cp, QWidget* parent);
    void setCheckpoint(gittree::Checkpoint cp);
    const gittree::Checkpoint& checkpoint() const { return cp_; }

protected:
    void paintContent(QPainter& painter) override;

private:
    gittree::Checkpoint cp_;
};

class LoadMoreItem : public GitTreeItem {
    Q_OBJECT
public:
    explicit LoadMoreItem(QWidget* parent);
    std::vector<std::string> texts() const override;

protected:
    void paintContent(QPainter& painter) override;
};

}  // namespace tarnwick::gitcanvas
