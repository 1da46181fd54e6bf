/*
 * Finds the file meant by a point or a paste and shows it in the shared preview panel. quickLook
 * tries a web address, a file that resolves at once, an image placeholder and last a background
 * search; its result tells the caller whether the system lookup is still wanted. Pastes feed two
 * records used for placeholders: a book of images keyed by process group and number, and the Codex
 * composer's images keyed by thread. Both are filled at paste time and brought up to date by
 * timers that read the screen. searchRevision_ makes late background answers void.
 */
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"

#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexImagePreview.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Links/EmbeddedPaths.h"
#include "Tarnwick/Core/Links/TuiLineJoin.h"
#include "Tarnwick/Core/Preview/PasteFolder.h"
#include "Tarnwick/Core/Preview/QuickLookRules.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/QuickLookPanel.h"

namespace tarnwick {

namespace {

using namespace pastedimages;
using SteadyClock = std::chrono::steady_clock;

// Delays of the binding attempts and composer observations after a paste.
constexpr int followUpMs[] = {350, 1200, 3000};
// Buffer rows read around a clicked placeholder. One at absolute row 1005 gives a window from row
// 877 up to, but not including, 1261, or to the buffer's end if that comes first.
constexpr int codexWindowAbove = 128;
constexpr int codexWindowBelow = 256;

long long elapsedMs(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

// Follows symbolic links, so a link to a folder counts as a folder; a path that cannot be read
// counts as none.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void qlLog(const std::string& message) {
    TWDebugLog::quickLook(message);
    TWDebugLog::log("quicklook: " + message);
}

}  // namespace

// The items the preview window shows while this view controls it.
class PreviewFeature::Items final : public QObject, public QuickLookPanelController {
public:
    // Plain file paths, despite the name. While the list is empty the controller refuses the
    // panel, so it must be filled before the panel is asked to show.
    std::vector<std::string> urls;
    bool acceptsPreviewPanelControl(QuickLookPanel&) override { return !urls.empty(); }
    void beginPreviewPanelControl(QuickLookPanel&) override {}
    void endPreviewPanelControl(QuickLookPanel&) override {}
    int numberOfPreviewItems(QuickLookPanel&) override { return static_cast<int>(urls.size()); }
    std::optional<std::string> previewItemAt(QuickLookPanel&, int index) override {
        // The panel's index may be out of range for a list that was just replaced; that gives no
        // item instead of a read past the end.
        if (index < 0 || index >= static_cast<int>(urls.size())) return std::nullopt;
        return urls[static_cast<std::size_t>(index)];
    }
};

namespace {

struct ClipboardImage {
    std::optional<std::string> filePath;  // the first file URL
    bool fileIsImage = false;
    bool hasImageData = false;
};

ClipboardImage readClipboard(const QMimeData* data) {
    ClipboardImage out;
    if (!data) return out;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        out.filePath = url.toLocalFile().toStdString();
        out.fileIsImage = isImagePath(*out.filePath);
        break;
    }
    // Only the offered formats are looked at; nothing is decoded until clipboardPNG is called.
    out.hasImageData = data->hasFormat(QStringLiteral("image/png")) || data->hasFormat(QStringLiteral("image/tiff"));
    return out;
}

// The first file URL with an image extension.
std::optional<std::string> clipboardImageFile(const QMimeData* data) {
    if (!data) return std::nullopt;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && isImagePath(url.toLocalFile().toStdString())) return url.toLocalFile().toStdString();
    return std::nullopt;
}

std::optional<QByteArray> pngFromTIFF(const QByteArray& tiff) {
    if (tiff.isEmpty()) return std::nullopt;
    const QImage image = QImage::fromData(tiff, "TIFF");
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    // The buffer writes straight into png, which is declared first so that it outlives the buffer.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

// PNG bytes are passed on unchanged; TIFF is decoded and encoded again only when there are none.
std::optional<QByteArray> clipboardPNG(const QMimeData* data) {
    if (!data) return std::nullopt;
    const QByteArray png = data->data(QStringLiteral("image/png"));
    if (!png.isEmpty()) return png;
    return pngFromTIFF(data->data(QStringLiteral("image/tiff")));
}

std::string codexHome() {
    // An empty CODEX_HOME counts as not set.
    if (const char* home = std::getenv("CODEX_HOME"); home && *home) return home;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.codex";
}

// The last part of a path, used to keep folders out of the log.
std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> pasteFolder() {
    std::string error;
    auto folder = pastefolder::ensure(pastefolder::Roots::fromEnvironment(), &error);
    if (!folder) TWDebugLog::log("pastedImage: no private paste folder: " + error);
    return folder;
}

// Gives the path of the new file, or nothing when the folder or the write fails; the reason is
// logged here, so callers just stop.
std::optional<std::string> writePNG(const QByteArray& png, const std::string& stem) {
    const auto folder = pasteFolder();
    if (!folder) return std::nullopt;
    std::string error;
    // The braces pass a view of the image's bytes, not a copy; png has to live until the call
    // returns.
    auto path = pastefolder::writeNew(
        *folder, stem, {reinterpret_cast<const std::uint8_t*>(png.constData()), static_cast<std::size_t>(png.size())},
        &error);
    if (!path) TWDebugLog::log("pastedImage: write failed: " + error);
    return path;
}

}  // namespace

PreviewFeature::PreviewFeature(TerminalFeatureHost& host, LinksFeature& links)
    : TerminalFeature(keyAfterComposition | pasteWithoutText | Hook::quickLook),
      host_(host),
      links_(links),
      items_(std::make_unique<Items>()) {}

PreviewFeature::~PreviewFeature() = default;

int PreviewFeature::foregroundGroup() const {
    if (foregroundProcessGroupForTesting) return foregroundProcessGroupForTesting();
    const int group = host_.foregroundProcessGroup();
    // Every negative answer becomes -1, so that records made and looked up without a group carry
    // the same key.
    return group < 0 ? -1 : group;
}

// One viewport row as characters and their columns, under the lock.
std::optional<VisibleLine> PreviewFeature::visibleLineText(int row, int cols) {
    std::optional<VisibleLine> out;
    host_.readGrid([&](ansiloom::Terminal& terminal) {
        // A row the terminal does not have, or one without cells, gives no line rather than an
        // empty one.
        if (!terminal.getLine(row)) return;
        VisibleLine line;
        // chars and colOf grow together: the character at an index starts at the column at the
        // same index, which need not equal the index when a character is wider than one cell.
        for (auto& cell : TerminalTuiScreen(terminal).cells(row, cols)) {
            line.chars.push_back(std::move(cell.ch));
            line.colOf.push_back(cell.col);
        }
        if (!line.chars.empty()) out = std::move(line);
    });
    return out;
}

std::pair<int, int> PreviewFeature::gridSize() {
    std::pair<int, int> size;
    // Columns first, then rows, both taken in one read so that they belong to the same grid size.
    host_.readGrid([&](ansiloom::Terminal& terminal) { size = {terminal.cols(), terminal.rows()}; });
    return size;
}

std::optional<links::Cell> PreviewFeature::cellOf(QPointF point) const {
    return links::cellAt(point.x(), point.y(), host_.columnWidth(), host_.rowHeight());
}

// --- Quick Look

std::optional<std::string> PreviewFeature::quickLookWebURL(QPointF point) {
    const auto cell = cellOf(point);
    if (!cell) return std::nullopt;
    // A link whose text is no web address does not end the search; the token under the pointer is
    // tried next.
    if (const auto text = links_.linkText(cell->col, cell->row, ansiloom::LinkLookupMode::explicitAndImplicit))
        if (auto url = quicklook::webURL(*text)) return url;
    const int cols = gridSize().first;
    const auto span = links_.pathTokenSpanAt(cell->row, cell->col, cols);
    return span ? quicklook::webURL(span->text) : std::nullopt;
}

// The quick lookup, done while the caller waits: selection first, then the pointer. Both ask
// without a search of subfolders, which is left to startAsyncQuickLookSearch.
std::optional<std::string> PreviewFeature::quickLookFileURL(QPointF point) {
    const auto started = SteadyClock::now();
    bool rejected = false;
    if (const auto selection =
            host_.engineView().selectionActive() ? host_.engineView().getSelection() : std::nullopt) {
        const auto candidates = quicklook::selectionCandidates(*selection);
        if (!candidates.front().empty()) {
            for (const auto& candidate : candidates) {
                // Folders are let through here so that they can be told from a miss: a selected
                // folder is skipped, the next candidate is tried, and the log says
                // directory-rejected if nothing else is found.
                const auto path = links_.resolveExistingFileURL(candidate, true, false);
                if (!path) continue;
                if (isDirectory(*path)) {
                    rejected = true;
                    continue;
                }
                qlLog("resolve source=selection result=file ms=" + std::to_string(elapsedMs(started)));
                return path;
            }
        }
    }
    if (const auto target = links_.linkTarget(point, false); target && target->url.kind == links::LinkURL::Kind::file) {
        if (!isDirectory(target->url.text)) {
            qlLog("resolve source=point result=file ms=" + std::to_string(elapsedMs(started)));
            return target->url.text;
        }
    }
    qlLog(std::string("resolve source=all result=") + (rejected ? "directory-rejected" : "miss") +
          " ms=" + std::to_string(elapsedMs(started)));
    return std::nullopt;
}

// Collects texts that may name a file, for the background search to try in order: the selection,
// an explicit link, the token joined over several rows, the token itself, then paths embedded in
// either. A web address under the pointer or in the selection gives an empty list, so no file
// search starts for it.
std::vector<std::string> PreviewFeature::quickLookFileCandidates(QPointF point) {
    if (quickLookWebURL(point)) return {};
    std::vector<std::string> raw;
    if (const auto selection =
            host_.engineView().selectionActive() ? host_.engineView().getSelection() : std::nullopt) {
        const auto candidates = quicklook::selectionCandidates(*selection);
        for (const auto& c : candidates)
            if (quicklook::webURL(c)) return {};
        raw.insert(raw.end(), candidates.begin(), candidates.end());
    }
    if (const auto cell = cellOf(point)) {
        if (const auto text = links_.linkText(cell->col, cell->row, ansiloom::LinkLookupMode::explicitOnly)) {
            const auto fromLink = quicklook::explicitLinkCandidates(*text);
            raw.insert(raw.end(), fromLink.begin(), fromLink.end());
        }
        const int cols = gridSize().first;
        if (const auto span = links_.pathTokenSpanAt(cell->row, cell->col, cols)) {
            std::optional<std::string> joined;
            host_.readGrid([&](ansiloom::Terminal& terminal) {
                TerminalTuiScreen screen(terminal);
                joined = tuiJoinedPathToken(screen, cell->row, cell->col, cols);
            });
            if (joined) raw.push_back(*joined);
            raw.push_back(span->text);
            // Each text goes with the pointer's offset inside it, so that embedded paths are
            // looked for around the clicked character.
            std::vector<std::pair<std::string, int>> spans{{span->text, span->tapped}};
            // A joined token equal to the span would only give the same embedded paths twice.
            if (joined && *joined != span->text) {
                if (const auto at = joined->find(span->text); at != std::string::npos) {
                    // The offset counts characters, like the span's own.
                    const int lead = static_cast<int>(graphemeClusters(std::string_view(*joined).substr(0, at)).size());
                    // For the joined text src/ä/main.cpp and the span main.cpp clicked at offset
                    // 2, the part before it has 7 bytes but 6 characters, so the offset becomes 8.
                    spans.emplace_back(*joined, lead + span->tapped);
                }
            }
            for (const auto& [text, offset] : spans) {
                auto embedded = embeddedPathCandidates(text, offset, links::embeddedCandidateLimit);
                raw.insert(raw.end(), embedded.begin(), embedded.end());
            }
        }
    }
    return quicklook::filterCandidates(raw);
}

void PreviewFeature::startAsyncQuickLookSearch(const std::vector<std::string>& candidates) {
    if (candidates.empty()) return;
    // Taking a new number makes the answer of each earlier search stale; only the latest request
    // may open the panel.
    const std::int64_t rev = ++searchRevision_;
    std::vector<std::string> roots;
    if (const auto cwd = host_.folder()) roots.push_back(*cwd);
    qlLog("search state=started candidates=" + std::to_string(candidates.size()));
    QPointer<QWidget> view(&host_.surface());
    // The worker uses its own copies of the candidates and roots. The feature's members and the
    // panel are touched again only in the call queued to the main thread.
    QThreadPool::globalInstance()->start([this, view, rev, candidates, roots] {
        const auto started = SteadyClock::now();
        std::optional<std::string> found;
        for (const auto& candidate : candidates) {
            found =
                FileReferenceResolver::resolve(candidate, roots, false, true, FileReferenceResolver::defaultScanLimit);
            // The first candidate that resolves wins, so the order of the list is the order of
            // preference.
            if (found) break;
        }
        const long long ms = elapsedMs(started);
        QMetaObject::invokeMethod(
            qApp,
            [this, view, rev, found, ms] {
                // The view is tested first, as its life stands in for that of this object; the
                // revision may be read only after that. A stale answer ends silently, without a
                // beep.
                if (!view || searchRevision_ != rev) return;
                if (found) {
                    qlLog("search state=found ms=" + std::to_string(ms));
                    presentQuickLook(*found);
                } else {
                    qlLog("search state=miss ms=" + std::to_string(ms));
                    QApplication::beep();
                }
            },
            Qt::QueuedConnection);
    });
}

void PreviewFeature::presentQuickLook(const std::string& path) {
    // Set before the panel is asked, because Items takes control only when it has something to
    // show.
    items_->urls = {path};
    QWidget& view = host_.surface();
    if (view.window() && view.window()->focusWidget() != &view) view.setFocus(Qt::OtherFocusReason);
    auto* panel = QuickLookPanel::shared();
    if (!panel) return;
    // A panel already showing this view's items is told to read them again; otherwise this view's
    // controller takes the panel over.
    if (panel->isVisible() && panel->currentController() == items_.get())
        panel->reloadData();
    else
        panel->makeKeyAndOrderFront(items_.get());
}

// The menu entry carries either a local file URL or a string with an absolute path; other data,
// such as a relative path, is ignored.
void PreviewFeature::quickLookFileFromMenu(QAction* item) {
    if (!item) return;
    const QVariant data = item->data();
    if (data.typeId() == QMetaType::QUrl && data.toUrl().isLocalFile())
        presentQuickLook(data.toUrl().toLocalFile().toStdString());
    else if (data.typeId() == QMetaType::QString && data.toString().startsWith(QLatin1Char('/')))
        presentQuickLook(data.toString().toStdString());
}

// True means the request is dealt with, false leaves it to the system lookup. The order matters:
// cheap, exact answers come before the search through folders, and a web address is given up first
// so that it is never taken for a path.
bool PreviewFeature::quickLook(QPointF point) {
    if (quickLookWebURL(point)) {
        qlLog("resolve source=point result=web-url action=system-lookup");
        return false;
    }
    if (const auto path = quickLookFileURL(point)) {
        presentQuickLook(*path);
        return true;
    }
    if (const auto target = pastedImageTarget(point)) {
        // Under Codex the target never carries a path, so the image has to come through the
        // request. A placeholder with no known image still returns true, which keeps the system
        // lookup from opening on its label.
        if (const auto request = codexImageRequest(point))
            previewCodexImage(*request);
        else if (target->path)
            presentQuickLook(*target->path);
        return true;
    }
    const auto candidates = quickLookFileCandidates(point);
    if (!candidates.empty()) {
        qlLog("fallback suppressed=lookup reason=file-search-async");
        // The answer is true before the search has found anything, so a miss ends in a beep and
        // not in the system lookup.
        startAsyncQuickLookSearch(candidates);
        return true;
    }
    qlLog("fallback action=system-lookup");
    return false;
}

// --- Pasted images

bool PreviewFeature::onKeyAfterComposition(QKeyEvent& event) {
    // Control-V hands an agent the clipboard's image: note which file that is.
    if (event.key() == Qt::Key_V && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
        recordPastedImageForQuickLook();
    // The key is not used up: noting the file must not keep Control-V from the program.
    return false;
}

// True stops the caller's ordinary paste, whether something was typed or refused; false hands the
// paste back, as when the clipboard has neither a file nor an image.
bool PreviewFeature::pasteClipboardImage() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const ClipboardImage clip = readClipboard(data);
    const auto agent = host_.foregroundAgent();
    if (agent == AgentKind::claude && (clip.fileIsImage || clip.hasImageData)) {
        // Recorded before the key is sent, while the clipboard still holds the image the program
        // is about to be told of.
        recordPastedImageForQuickLook();
        // 0x16 is the byte a terminal sends for Control-V; no path is typed in this case.
        host_.sendBytes(std::string(1, '\x16'));
        return true;
    }
    std::string path;
    if (clip.filePath) {
        path = *clip.filePath;
    } else {
        // Image data has no path to type, so it is first written to a file in the paste folder.
        const auto png = clipboardPNG(data);
        if (!png) return false;
        const auto written = writePNG(*png, pasteFileStem(pastedimages::Clock::now()));
        if (!written) return false;
        path = *written;
    }
    const auto text = typedPathText(path);
    if (!text) {
        // A line break in the name would end the line before the user saw it.
        TWDebugLog::log("pastedImage: path holds a control character; nothing typed");
        QApplication::beep();
        // Still true: false would send the refused clipboard content on to the ordinary paste.
        return true;
    }
    // Must come before the bytes are sent, because it counts the images in the composer as they
    // are without this one.
    if (agent == AgentKind::codex && (clip.hasImageData || clip.fileIsImage)) recordCodexComposerPaste(path);
    host_.sendBytes(*text);
    host_.extendTypedLine(*text);
    QPointer<QWidget> view(&host_.surface());
    // Left to the next turn of the event loop, after the typed text has been handed over.
    QTimer::singleShot(0, view, [this, view] {
        if (!view) return;
        if (GhostFeature* ghost = GhostFeature::of(host_)) ghost->refreshGhost();
    });
    return true;
}

// Keeps the file behind an image that an agent will show only as a numbered placeholder. An image
// file on the clipboard is used where it lies; bare image data is written to a new file. Without
// an agent in the foreground nothing is recorded.
void PreviewFeature::recordPastedImageForQuickLook() {
    const auto agent = host_.foregroundAgent();
    if (!agent) return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    std::optional<std::string> path = clipboardImageFile(data);
    // Only a file written here may be renamed later; a file the user copied keeps its name.
    const bool renamable = !path;
    if (!path) {
        const auto png = clipboardPNG(data);
        if (!png) return;
        path = writePNG(*png, attachFileStem(pastedimages::Clock::now()));
        if (!path) return;
    }
    // Codex images are followed by thread and composer count, so they stay out of the book keyed
    // by process group.
    if (agent == AgentKind::codex) {
        recordCodexComposerPaste(*path);
        TWDebugLog::log("pastedImage: codex composer paste " + fileName(*path));
        return;
    }
    const int pgid = foregroundGroup();
    // The placeholder number is not known yet and stays empty; bindPastedImages settles it from
    // the screen.
    const auto count = images_.add({*path, pgid, pastedimages::Clock::now(), std::nullopt, renamable});
    TWDebugLog::log("pastedImage: record count=" + std::to_string(count) + " pgid=" + std::to_string(pgid) + " " +
                    fileName(*path));
    QPointer<QWidget> view(&host_.surface());
    // Several attempts, since the program prints the placeholder in its own time: one at 350 ms
    // may be too early where the one at 1200 ms succeeds.
    for (int ms : followUpMs)
        QTimer::singleShot(ms, view, [this, view] {
            if (view) bindPastedImages();
        });
}

// Matches waiting records of the foreground group with the placeholder numbers on the screen. Runs
// from the timers after a paste, so it may well find nothing to do.
void PreviewFeature::bindPastedImages() {
    const int group = foregroundGroup();
    auto& book = images_;
    // Given as a function, so the screen is read row by row only if the book asks for its highest
    // number.
    const auto bindings = book.bind(group, pastedimages::Clock::now(), [this] {
        const auto [cols, rows] = gridSize();
        std::vector<VisibleLine> lines;
        for (int row = 0; row < rows; ++row)
            if (auto line = visibleLineText(row, cols)) lines.push_back(std::move(*line));
        return maxPlaceholderNumber(lines);
    });
    for (const auto& b : bindings) {
        auto& record = book.at(b.index);
        // Number 0 marks a record that could not be matched; its file keeps the name it has.
        if (b.n == 0) {
            TWDebugLog::log("pastedImage: bind dead (n=" + std::to_string(b.k) +
                            " conflict/short) pgid=" + std::to_string(group));
            continue;
        }
        if (record.renamable) {
            // Renamable paths come from writePNG and lie in the paste folder, so there is a slash
            // to cut at. The new name is made from group and number, which lets pastedImageTarget
            // find the file without a record.
            const auto slash = record.path.rfind('/');
            if (auto moved = pastefolder::renameInside(record.path.substr(0, slash), record.path,
                                                       boundAttachName(record.pgid, b.n)))
                record.path = *moved;
        }
        TWDebugLog::log("pastedImage: bind #" + std::to_string(b.n) + " pgid=" + std::to_string(group) + " " +
                        fileName(record.path));
    }
}

std::optional<PlaceholderHit> PreviewFeature::pastedImagePlaceholder(QPointF point) {
    const auto cell = cellOf(point);
    if (!cell) return std::nullopt;
    const auto [cols, rows] = gridSize();
    // cellOf knows the size of a cell but not of the grid, so a point in the margin can give a
    // cell outside it: with 80 columns only 0 to 79 pass.
    if (cell->col < 0 || cell->col >= cols || cell->row < 0 || cell->row >= rows) return std::nullopt;
    const auto line = visibleLineText(cell->row, cols);
    if (!line) return std::nullopt;
    const auto hit = placeholderAt(*line, cell->col);
    if (!hit) return std::nullopt;
    return PlaceholderHit{hit->label, hit->number, cell->row};
}

// Nothing means no placeholder is under the point. A target without a path means there is one, but
// its file is not known here; quickLook treats the two differently.
std::optional<ImageTarget> PreviewFeature::pastedImageTarget(QPointF point) {
    const auto hit = pastedImagePlaceholder(point);
    if (!hit) return std::nullopt;
    if (host_.foregroundAgent() == AgentKind::codex) return ImageTarget{hit->label, std::nullopt};
    const int pgid = foregroundGroup();
    auto& book = images_;
    if (const auto index = book.find(pgid, hit->number)) {
        const auto& path = book.records()[*index].path;
        // The file may have been removed since the paste, so a record alone is not enough.
        if (pastefolder::isRegularFile(path)) return ImageTarget{hit->label, path};
    }
    // With no usable record, the name a bound file would have had is tried: group 4711 and number
    // 2 lead to boundAttachName(4711, 2) in the paste folder.
    if (const auto folder = pasteFolder()) {
        const std::string bound = *folder + "/" + boundAttachName(pgid, hit->number);
        if (pastefolder::isRegularFile(bound)) return ImageTarget{hit->label, bound};
    }
    return ImageTarget{hit->label, std::nullopt};
}

// --- Codex composer images

std::optional<int> PreviewFeature::composerCount() {
    // Nothing means that no composer block was recognised, which is not the same as a composer
    // with 0 images.
    const auto [cols, rows] = gridSize();
    ScreenLines lines;
    for (int row = 0; row < rows; ++row) {
        const auto line = visibleLineText(row, cols);
        std::string text;
        if (line)
            for (const auto& ch : line->chars) text += ch;
        // A row without text is added as an empty string, so that positions in lines stay equal to
        // screen rows.
        lines.push_back(std::move(text));
    }
    const auto block = CodexImagePreview::composerBlock(lines);
    return block ? std::optional<int>(block->imageCount) : std::nullopt;
}

std::optional<std::string> PreviewFeature::boundThread() const {
    const auto identity = host_.codexPaneKey();
    // A pane without a key has no thread, and all Codex image work stops there.
    return identity ? CodexStateBridge::shared().threadId(*identity) : std::nullopt;
}

void PreviewFeature::recordCodexComposerPaste(const std::string& path) {
    const auto thread = boundThread();
    if (!thread) return;
    auto& composer = composer_;
    // Images already in the composer form the baseline: if it shows 2 when the first paste is
    // noted, seenCount starts at 2 and those two are not taken for this paste.
    const int now = std::max(0, composerCount().value_or(0));
    if (composer && composer->threadID == *thread) {
        if (composer->seenCount == 0 && composer->confirmed.empty()) composer->seenCount = now;
    } else {
        // Another thread means another composer: its images replace the old ones, whose numbers
        // would mean nothing here.
        composer = CodexImagePreview::ComposerImages{*thread, {}, {}, now};
    }
    // The path only waits at first; the timed observations below report the composer's count, from
    // which pending pastes can be confirmed.
    composer->pending.push_back(path);
    QPointer<QWidget> view(&host_.surface());
    for (int ms : followUpMs)
        QTimer::singleShot(ms, view, [this, view] {
            if (!view || !composer_) return;
            // An unreadable composer is skipped, not reported as 0, which would look as if the
            // images had been removed.
            if (const auto count = composerCount()) composer_->observe(*count);
        });
}

std::optional<CodexImageContext> PreviewFeature::codexImageContext(QPointF point) {
    const auto hit = pastedImagePlaceholder(point);
    if (!hit) return std::nullopt;
    struct Window {
        ScreenLines lines;
        int row = 0;
        bool reachesEnd = false;
    };
    Window window;
    // All rows are copied in one read, so that the window and its position in the buffer fit
    // together even if the program goes on writing.
    host_.readGrid([&](ansiloom::Terminal& terminal) {
        // The hit's row counts from the top of the view; adding the scroll position makes it a
        // buffer row, so the lookup also works in scrolled-back text.
        const int absolute = hit->row + terminal.buffer().yDisp();
        const int first = std::max(0, absolute - codexWindowAbove);
        const int end = std::min(terminal.absoluteLineCount(), absolute + codexWindowBelow);
        window.row = absolute - first;
        // The end is exclusive, so reaching the line count means that the buffer's last row is in
        // the window.
        window.reachesEnd = end >= terminal.absoluteLineCount();
        for (int i = first; i < end; ++i) {
            const auto* line = terminal.absoluteLine(i);
            window.lines.push_back(line ? GridText::text(terminal, *line, false) : std::string());
        }
    });
    const auto block = CodexImagePreview::block(window.lines, window.row);
    if (!block) return std::nullopt;
    // The image count is filled in only for the last block of a window that reaches the buffer's
    // end. That marks the block as the composer; an earlier prompt goes without it and is looked
    // up in the transcript.
    return CodexImageContext{hit->number, block->text,
                             window.reachesEnd && block->isLast ? std::optional<int>(block->imageCount) : std::nullopt};
}

// Gives a request only when Codex is in front, the pane has a thread and the placeholder lies in a
// recognised block; quickLook falls back to the plain target otherwise.
std::optional<CodexImageRequest> PreviewFeature::codexImageRequest(QPointF point) {
    if (host_.foregroundAgent() != AgentKind::codex) return std::nullopt;
    const auto thread = boundThread();
    if (!thread) return std::nullopt;
    const auto context = codexImageContext(point);
    if (!context) return std::nullopt;
    return CodexImageRequest{*thread, context->number, context->prompt, context->composerImageCount};
}

void PreviewFeature::previewCodexImage(const CodexImageRequest& request) {
    // Also makes a file search still running stale, so its late result cannot replace this image.
    const std::int64_t rev = ++searchRevision_;
    const int pgid = foregroundGroup();
    // A count means the prompt is not sent yet, so the image comes from the pastes noted here and
    // no background work is started.
    if (request.composerImageCount) {
        const int count = *request.composerImageCount;
        auto& composer = composer_;
        std::optional<std::string> file;
        if (composer && composer->threadID == request.threadID) {
            // Observed now, as the timers may not have run since the composer last changed; the
            // lookup then uses the same count.
            composer->observe(count);
            // The placeholder's number has a wider type than url() takes; one beyond int range is
            // left unresolved.
            if (request.number <= INT32_MAX) file = composer->url(static_cast<int>(request.number), count);
        }
        const std::size_t confirmed =
            composer && composer->threadID == request.threadID ? composer->confirmed.size() : 0;
        qlLog("codex-image source=composer count=" + std::to_string(count) + " confirmed=" + std::to_string(confirmed) +
              " result=" + (file ? "resolved" : "unresolved"));
        if (file) presentQuickLook(*file);
        return;
    }
    if (request.number > INT32_MAX) return;
    QPointer<QWidget> view(&host_.surface());
    CodexImagePreview::resolveInBackground(
        static_cast<int>(request.number), request.prompt, request.threadID, codexHome(), view,
        [this, view, rev, pgid, thread = request.threadID](std::optional<std::string> file) {
            // Time has passed, so everything the request rested on is tested again: the view, the
            // revision, the process group, the agent and the thread. If any of them changed, the
            // image belongs to something no longer in front and is dropped.
            if (!view || searchRevision_ != rev || foregroundGroup() != pgid ||
                host_.foregroundAgent() != AgentKind::codex || boundThread() != thread)
                return;
            qlLog(std::string("codex-image source=transcript result=") + (file ? "resolved" : "unresolved"));
            if (file) presentQuickLook(*file);
        });
}

}  // namespace tarnwick
