/*
 * Shows one file at a time in a tool window that is hidden and reused between previews.
 * makeKeyAndOrderFront settles which controller is in charge, then reloadData asks it for item 0
 * and show() picks a page by trying image, then text, then plain file details. The path kept by
 * show() is also what the Open button acts on later. Closing the window ends the controller's
 * charge, so the next opening begins a new one.
 */
#include "Tarnwick/UI/Terminal/Features/Preview/QuickLookPanel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>

#include "Tarnwick/Core/Links/LinkFinder.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// A QPointer turns null if the panel is ever destroyed, so shared() then makes a new one instead
// of returning a dangling pointer.
QPointer<QuickLookPanel>& sharedPanel() {
    static QPointer<QuickLookPanel> panel;
    return panel;
}

// `size` is the length of the whole file, not of `bytes`. A size above the limit therefore tells
// the caller that the bytes are only the beginning.
struct FileBytes {
    QByteArray bytes;
    qint64 size = 0;
};

// Up to `limit` bytes of a regular file; a FIFO or device is never opened.
std::optional<FileBytes> readRegular(const std::string& path, qint64 limit) {
    const auto window = base::readFileWindow(path, base::WindowAt::start, static_cast<std::uint64_t>(limit));
    if (!window) return std::nullopt;
    return FileBytes{.bytes = QByteArray(window->bytes.data(), static_cast<qsizetype>(window->bytes.size())),
                     .size = static_cast<qint64>(window->fileSize)};
}

bool looksLikeText(const QByteArray& bytes, const QMimeType& mime) {
    // The NUL test comes before the type, so a binary file with a text name such as notes.txt is
    // still refused. UTF-16 text with ASCII letters is refused as well, since it holds NUL bytes.
    if (bytes.contains('\0')) return false;
    if (mime.inherits(QStringLiteral("text/plain"))) return true;
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

QuickLookPanel* QuickLookPanel::shared() {
    auto& panel = sharedPanel();
    if (!panel) panel = new QuickLookPanel();
    return panel;
}

bool QuickLookPanel::sharedPanelExists() { return !sharedPanel().isNull(); }

QuickLookPanel::QuickLookPanel() : QWidget(nullptr, Qt::Tool) {
    // close() must only hide the panel, as shared() hands out the same object again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Quick Look"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    title_ = new PlainLabel(this);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title_);
    stack_ = new QStackedWidget(this);
    image_ = new PlainLabel(stack_);
    image_->setAlignment(Qt::AlignCenter);
    // A label otherwise asks for at least its pixmap's size, and the window could not be made
    // smaller than the picture shown.
    image_->setMinimumSize(1, 1);
    text_ = new QPlainTextEdit(stack_);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* infoPage = new QWidget(stack_);
    auto* infoLayout = new QHBoxLayout(infoPage);
    icon_ = new PlainLabel(infoPage);
    info_ = new PlainLabel(infoPage);
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_ = new QPushButton(QStringLiteral("Open"), infoPage);
    infoLayout->addWidget(icon_);
    infoLayout->addWidget(info_, 1);
    infoLayout->addWidget(open_);
    // The order of these three calls fixes the page numbers that show() and showInfo() use: 0
    // image, 1 text, 2 details.
    stack_->addWidget(image_);
    stack_->addWidget(text_);
    stack_->addWidget(infoPage);
    layout->addWidget(stack_, 1);
    connect(open_, &QPushButton::clicked, this, [this] {
        // Output chose this file: it opens only where a click on it would.
        const links::LinkURL url{links::LinkURL::Kind::file, shownPath_};
        if (!shownPath_.empty() && links::mayOpen(url))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(shownPath_)));
    });
}

// The controller interface is not a QObject, so the pointer is held as one, to turn null when the
// object dies, and is cast across on each use.
QuickLookPanelController* QuickLookPanel::controller() const {
    return controllerObject_ ? dynamic_cast<QuickLookPanelController*>(controllerObject_.data()) : nullptr;
}

// The callback runs while controllerObject_ is still set, so a controller can find itself through
// currentController() as it gives up control.
void QuickLookPanel::releaseController() {
    if (auto* c = controller()) c->endPreviewPanelControl(*this);
    controllerObject_ = nullptr;
}

void QuickLookPanel::makeKeyAndOrderFront(QObject* object) {
    auto* next = dynamic_cast<QuickLookPanelController*>(object);
    // Asking again with the same object skips the end and begin calls and just reloads. Otherwise
    // the old controller is released before the new one is asked, so a refusal, or a null object,
    // leaves the panel with no controller and an empty page.
    if (object != controllerObject_) {
        releaseController();
        if (next && next->acceptsPreviewPanelControl(*this)) {
            controllerObject_ = object;
            next->beginPreviewPanelControl(*this);
        }
    }
    reloadData();
    // Opened beside the pointer that asked, not where the window manager
    // puts a new window; an open panel stays where the user moved it.
    if (!isVisible()) {
        const QPoint pointer = QCursor::pos();
        if (const QScreen* screen = QGuiApplication::screenAt(pointer))
            move(placedNear(pointer, frameGeometry().size(), screen->availableGeometry()));
    }
    // Qualified because the private show(path) hides QWidget's own show().
    QWidget::show();
    raise();
    activateWindow();
}

QPoint QuickLookPanel::placedNear(QPoint pointer, QSize size, const QRect& available) {
    // For an area 1920 by 1080 at the origin, a 640 by 480 panel and a pointer at (1500, 300), x
    // starts as 1516, would end at 2156 and flips to 844. y is 316, ends at 796 and stays. The +1
    // is there because QRect::right() and bottom() name the last pixel inside.
    constexpr int gap = 16;
    int x = pointer.x() + gap, y = pointer.y() + gap;
    if (x + size.width() > available.right() + 1) x = pointer.x() - gap - size.width();
    if (y + size.height() > available.bottom() + 1) y = pointer.y() - gap - size.height();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A panel larger than the area lands on its left or top edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

void QuickLookPanel::reloadData() {
    auto* c = controller();
    show(c && c->numberOfPreviewItems(*this) > 0 ? c->previewItemAt(*this, 0) : std::nullopt);
}

QString QuickLookPanel::shownText() const { return mode_ == Mode::text ? text_->toPlainText() : QString(); }

// What the last file left is cleared first, since each branch below fills in only its own page.
void QuickLookPanel::show(const std::optional<std::string>& path) {
    imageSize_ = {};
    shownPath_ = path.value_or("");
    image_->clear();
    text_->clear();
    if (!path) {
        mode_ = Mode::none;
        title_->clear();
        stack_->setCurrentIndex(2);
        info_->clear();
        open_->setVisible(false);
        return;
    }
    const QString qpath = QString::fromStdString(*path);
    title_->setText(QFileInfo(qpath).fileName());
    const auto file = readRegular(*path, maxImageBytes);
    if (!file) {
        showInfo(*path, QStringLiteral("Not a regular file"));
        return;
    }
    // The name and the first 4096 bytes decide the type together.
    const QMimeType mime = QMimeDatabase().mimeTypeForFileNameAndData(qpath, file->bytes.left(4096));
    QBuffer buffer;
    buffer.setData(file->bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Must be set before read(), so that an orientation stored in the picture is applied and the
    // size taken below is that of the turned image.
    reader.setAutoTransform(true);
    // Beyond the limit the buffer holds just part of the file, so no decoding is tried. canRead()
    // looks only at the beginning, so read() can still fail; both cases go on to the text test.
    if (file->size <= maxImageBytes && reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            mode_ = Mode::image;
            imageSize_ = image.size();
            const QSize room = stack_->size().isValid() && !stack_->size().isEmpty() ? stack_->size() : QSize(600, 420);
            QPixmap pixmap = QPixmap::fromImage(image);
            // Pictures are shrunk, not enlarged: 1200 by 800 in a room of 600 by 420 becomes 600
            // by 400, while imageSize_ keeps 1200 by 800.
            if (pixmap.width() > room.width() || pixmap.height() > room.height())
                pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            image_->setPixmap(pixmap);
            stack_->setCurrentIndex(0);
            return;
        }
    }
    const QByteArray head = file->bytes.left(static_cast<qsizetype>(maxTextBytes));
    if (looksLikeText(head, mime)) {
        mode_ = Mode::text;
        text_->setPlainText(QString::fromUtf8(head));
        stack_->setCurrentIndex(1);
        return;
    }
    // The note is the type found from name and content; showInfo() drops it when the extension
    // alone gives the same description.
    showInfo(*path, mime.comment());
}

void QuickLookPanel::showInfo(const std::string& path, const QString& note) {
    mode_ = Mode::info;
    const QString qpath = QString::fromStdString(path);
    const QMimeDatabase db;
    // Matching by extension does not open the file, which matters because this also runs for paths
    // that are not regular files.
    const QMimeType mime = db.mimeTypeForFile(qpath, QMimeDatabase::MatchExtension);
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as not regular and gets neither a
    // size nor the Open button.
    const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(QStringLiteral("text-x-generic")));
    icon_->setPixmap(icon.pixmap(64, 64));
    QString text = QFileInfo(qpath).fileName();
    if (regular) text += QStringLiteral("\n") + QLocale().formattedDataSize(st.st_size);
    text += QStringLiteral("\n") + mime.name();
    if (!note.isEmpty() && note != mime.comment()) text += QStringLiteral("\n") + note;
    info_->setText(text);
    open_->setVisible(regular);
    stack_->setCurrentIndex(2);
}

void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickLookPanel::closeEvent(QCloseEvent* event) {
    // Released here and not in keyPressEvent, so closing by the window's own button ends control
    // too.
    releaseController();
    QWidget::closeEvent(event);
}

}  // namespace tarnwick
