// The notch companion's card list and pane pictures (HarborBridge.h): one
// card per live pane in sidebar order, and while the companion asks, a PNG
// per pane refreshed when its output, size or background changed.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/Features/Thumbnail/ThumbnailPicture.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

using companion::WidgetAgentPresentation;
using companion::WidgetPane;
using companion::WidgetSession;

namespace {

namespace fs = std::filesystem;

// Panes the sidebars show first, in their order; then live panes no window
// holds (one being moved), in pool order.
std::vector<Pane*> orderedPanes() {
    // Pooled sessions that are not a Pane are left out by the cast. With A, B, C live and a
    // sidebar order of C, A, X, the result is C, A, B: X is not live, and B is appended by the
    // last loop.
    std::vector<Pane*> live;
    for (const auto& pooled : SessionPool::shared().sessions())
        if (auto* pane = dynamic_cast<Pane*>(pooled.get())) live.push_back(pane);
    std::vector<Pane*> out;
    if (WindowHost* app = WindowHost::shared())
        for (const auto& pane : app->sidebarOrderedPanes())
            if (std::find(live.begin(), live.end(), pane.get()) != live.end() &&
                std::find(out.begin(), out.end(), pane.get()) == out.end())
                out.push_back(pane.get());
    for (Pane* pane : live)
        if (std::find(out.begin(), out.end(), pane) == out.end()) out.push_back(pane);
    return out;
}

std::vector<Pane*> poolPanes() {
    std::vector<Pane*> out;
    for (const auto& pooled : SessionPool::shared().sessions())
        if (auto* pane = dynamic_cast<Pane*>(pooled.get())) out.push_back(pane);
    return out;
}

// The window's identity for the companion, made on first use: cards of one
// window share it.
std::optional<std::string> windowIdOf(const Pane& pane) {
    // A pane outside any window gets no id, and its card goes out without one.
    if (!pane.session() || !pane.session()->controller) return std::nullopt;
    QObject* controller = pane.session()->controller.data();
    // The id is kept as a dynamic property on the controller, so it lasts as long as that object
    // and needs no table here.
    QVariant id = controller->property("harborWindowID");
    if (!id.isValid()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        controller->setProperty("harborWindowID", id);
    }
    return id.toString().toStdString();
}

// The pane id is the file's stem, and cleanOrphanThumbs relies on this to tell which pane a
// picture belongs to.
std::string thumbPath(const std::string& dir, const std::string& id) { return dir + "/" + id + ".png"; }

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A pane without a terminal view reports the canvas colour, which also reaches its card as bg.
QColor paneBackground(const Pane& pane) {
    return TerminalPaneBody::viewOf(pane) ? TerminalPaneBody::viewOf(pane)->nativeBackgroundColor()
                                          : CanvasView::background;
}

std::string contentStamp(const Pane& pane) {
    const SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane);
    // The stamp joins last output time, size and background, such as "12.500000|800x600|16777215"
    // for a white one. A pane without a view has an empty stamp and is passed over later in
    // captureThumbs.
    if (!view) return {};
    const auto output = std::chrono::duration<double>(view->lastOutputAt().time_since_epoch()).count();
    return std::to_string(output) + "|" + std::to_string(view->width()) + "x" + std::to_string(view->height()) + "|" +
           std::to_string(HarborBridge::bgHex(paneBackground(pane)));
}

// The pane's picture from `source`, the view's rows: the band of rows
// holding content drawn at the top of a full-size picture on the window
// background; nothing while the view is lent out or has no usable size.
std::optional<QImage> snapshot(Pane& pane, SuggestingTerminalView& view, const ThumbnailPicture& source) {
    if (pane.terminal() && pane.terminal()->lending().lentOut()) return std::nullopt;
    const QSize restore = view.size();
    bool resized = false;
    // A view this small has no useful layout, so it is given a size computed from its cells for
    // the drawing and put back at the end. The returns inside this block come before the resize
    // and have nothing to undo.
    if (view.width() <= 10 || view.height() <= 10) {
        const auto cell = view.cellDimension();
        if (view.requestedRows() < 2 || !cell || cell->width() <= 0 || cell->height() <= 0) return std::nullopt;
        // With 8x16 cells, 80 columns and 24 rows this gives 644x391: 640 + 3.2 and 384 + 6.4,
        // both rounded up.
        const QSize optimal(static_cast<int>(std::ceil(cell->width() * source.cols() + cell->width() * 0.4)),
                            static_cast<int>(std::ceil(cell->height() * view.requestedRows() + cell->height() * 0.4)));
        if (optimal.width() <= 10 || optimal.height() <= 10) return std::nullopt;
        view.resize(optimal);
        resized = true;
    }
    const int width = view.width(), height = view.height();
    // The band is the whole view unless the number of content rows and a cell height are known.
    // Five rows of 16 pixels give a band of 80, and min keeps it within the view.
    QRect band(0, 0, width, height);
    if (const auto rows = source.contentRows(); rows && view.cellDimension() && view.cellDimension()->height() > 1)
        band.setHeight(std::min(height, static_cast<int>(view.cellDimension()->height() * *rows)));
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(CanvasView::background);
    {
        // The rows are drawn on the pane's own background in a separate image; below the band the
        // picture keeps the canvas colour.
        QImage content(band.size(), QImage::Format_ARGB32_Premultiplied);
        content.fill(paneBackground(pane));
        source.draw(content, band);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, band.height()), content);
    }
    // Must follow the drawing, since the view should keep the temporary size until its picture is
    // complete.
    if (resized) view.resize(restore);
    return picture;
}

}  // namespace

std::int64_t HarborBridge::bgHex(const QColor& color) {
    QColor srgb = color.toRgb();
    // Clamping keeps every channel within 0 to 255, so none can spill into its neighbour. Channels
    // of 255, 128 and 0 give 16711680 + 32768 + 0 = 16744448, which is 0xFF8000.
    const auto channel = [](double v) { return static_cast<std::int64_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return channel(srgb.redF()) * 65536 + channel(srgb.greenF()) * 256 + channel(srgb.blueF());
}

std::string HarborBridge::thumbsDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only an absolute XDG_CACHE_HOME counts; an unset, empty or relative one falls back to .cache
    // in the home folder.
    const std::string root = cache && cache[0] == '/' ? std::string(cache) : base::homeFolder() + "/.cache";
    const std::string dir = root + "/tarnwick/harbor-thumbs";
    std::error_code error;
    // Failure does not throw and is not reported; the path is returned either way, and an existing
    // folder is no error.
    fs::create_directories(dir, error);
    // The pictures show terminal contents.
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::string HarborBridge::currentThumbsDir() const {
    if (!thumbsDirOverride_) return thumbsDir();
    std::error_code error;
    fs::create_directories(*thumbsDirOverride_, error);
    return *thumbsDirOverride_;
}

// Builds the list afresh from live state on every call, one session holding exactly one pane card,
// both under the pane's dragID. The companion therefore gets a full list each time, never a
// difference.
std::vector<WidgetSession> HarborBridge::cards() {
    const std::string dir = currentThumbsDir();
    std::vector<WidgetSession> out;
    for (Pane* pane : orderedPanes()) {
        WidgetPane card{.id = pane->dragID(), .title = pane->displayTitle()};
        // This default stands for panes without an agent presenter; with one, the fields below are
        // overwritten but the epoch stays.
        WidgetAgentPresentation presentation{.activity = "inactive", .sourceEpoch = sourceEpoch_};
        if (const PaneAgentPresenter* presenter = pane->agent()) {
            const PaneAgentPresentation& p = presenter->presentation();
            if (p.agent()) presentation.agent = std::string(agentKindName(*p.agent()));
            presentation.activity = p.activity();
            presentation.sprite = p.sprite();
            presentation.reason = p.reason();
            presentation.revision = p.revision();
            presentation.observedAt = p.observedAt();
            if (p.processGroup()) presentation.pid = *p.processGroup();
            card.tty = presenter->terminalPath();
            // Only a Codex pane has its thread id looked up.
            if (p.agent() == AgentKind::codex)
                card.agentSessionId = CodexStateBridge::shared().connectedThreadId(pane->dragID());
        }
        card.agentPresentation = presentation;
        card.unread = pane->unseenOutput();
        WidgetSession session{.id = pane->dragID(), .title = card.title};
        const std::string subtitle = pane->subtitle().plain();
        if (!subtitle.empty()) session.subtitle = subtitle;
        // The path is given only once the file exists, so a new pane's first card has no picture;
        // captureThumbs declares the cards again after writing.
        if (const std::string thumb = thumbPath(dir, pane->dragID()); fileExists(thumb)) session.thumb = thumb;
        // An inactive agent leaves state unset, while the card's own presentation still says
        // "inactive".
        if (presentation.activity != "inactive") session.state = presentation.activity;
        session.windowId = windowIdOf(*pane);
        session.bg = bgHex(paneBackground(*pane));
        session.panes = std::vector{std::move(card)};
        out.push_back(std::move(session));
    }
    return out;
}

void HarborBridge::cleanOrphanThumbs() {
    if (cleanedThumbs_) return;
    // Set before the scan, so it runs at most once for this bridge, whatever its outcome.
    cleanedThumbs_ = true;
    std::set<std::string> live;
    for (Pane* pane : poolPanes()) live.insert(pane->dragID());
    // With a 72-hour limit, a scan at noon on Friday removes pictures last written before noon on
    // Tuesday.
    const auto cutOff = now() - orphanAge;
    std::error_code error;
    // If the folder cannot be opened, the iterator equals the end and the loop does not run.
    for (const auto& entry : fs::directory_iterator(currentThumbsDir(), error)) {
        const fs::path& path = entry.path();
        // Files of other types and pictures of live panes are kept whatever their age.
        if (path.extension() != ".png" || live.count(path.stem().string())) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (modified < cutOff) ::unlink(path.c_str());
    }
}

// One pass over the live panes: it skips those whose picture still holds, draws the others on the
// main thread, where the views may be touched, and leaves encoding and writing to a pool thread.
// The cards are declared at the end in either case, so the companion learns of new files.
void HarborBridge::captureThumbs() {
    const std::string dir = currentThumbsDir();
    const auto panes = poolPanes();
    std::set<std::string> live;
    for (Pane* pane : panes) live.insert(pane->dragID());
    // Stamps of closed panes are dropped, or the map would grow with every pane ever opened.
    std::erase_if(lastShotStamps_, [&](const auto& entry) { return !live.count(entry.first); });

    std::vector<std::pair<std::string, QImage>> batch;
    // One time for the whole pass, so all panes are measured against the same moment.
    const auto at = now();
    for (Pane* pane : panes) {
        const std::string target = thumbPath(dir, pane->dragID());
        const std::string stamp = contentStamp(*pane);
        const bool onDisk = fileExists(target);
        // A picture is kept only if the stamp is equal, it is under 30 seconds old and its file is
        // still there. One taken at second 10 is skipped at 39 and drawn again at 40; a deleted
        // file is replaced at the next pass.
        if (auto it = lastShotStamps_.find(pane->dragID());
            it != lastShotStamps_.end() && it->second.stamp == stamp && at - it->second.at < thumbRefresh && onDisk)
            continue;
        SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
        if (!view) continue;
        // Read once: a source that stopped being lock-free between a check
        // and the drawing would wait on the parser after all.
        const ThumbnailPicture source(*view);
        // Without the render thread's copy of its rows, a busy terminal's
        // picture would wait on its lock: the old picture stays until the
        // parser is idle. With the copy, a flood never holds pictures up.
        if (!source.isLockFree() && view->isParserBusy() && onDisk) continue;
        auto picture = snapshot(*pane, *view, source);
        // No stamp is recorded without a picture, so a lent-out or unsized view is tried again at
        // the next pass.
        if (!picture) continue;
        lastShotStamps_[pane->dragID()] = Shot{stamp, at};
        batch.emplace_back(target, std::move(*picture));
    }
    // Nothing to write, so the cards go out directly and thumbsWritten is not emitted.
    if (batch.empty()) {
        declareSessions();
        return;
    }
    // The bridge may be destroyed while the worker runs. The worker only carries this pointer; it
    // is tested and used in the queued call below.
    QPointer<HarborBridge> self(this);
    QThreadPool::globalInstance()->start([self, batch = std::move(batch)] {
        for (const auto& [target, picture] : batch) {
            QByteArray png;
            QBuffer buffer(&png);
            // A picture that cannot be encoded is skipped, and the rest of the batch goes on.
            if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) continue;
            // A failed write leaves the older picture; the next pass retries.
            (void)base::writeFileAtomically(target,
                                            std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        }
        // Queued to the application object, so the lambda runs on its thread and not on the
        // pool's. It is posted after the writing loop, so cards() finds the new files when it
        // checks the disk.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self) return;
                self->declareSessions();
                Q_EMIT self->thumbsWritten();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tarnwick
