/*
 * Shows and controls remote viewing: the switch, the pairing code, the known devices and the
 * emergency reset. The members hold what is shown, and handlers change them together with the
 * stores and listeners behind them, then call rebuild(), which discards the content widget and
 * makes a new one. Because the handlers usually run from a control inside that content, the old
 * widget must outlive the click. Device actions go through confirm() first and read the device
 * list again afterwards. The code and the QR image both come from payload(), which uses the secret
 * current at the time of the call.
 */
#include "Tarnwick/UI/Settings/RemoteDevicesCard.h"

#include <qrencode.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Remote/RemoteCloudHost.h"
#include "Tarnwick/Remote/RemoteDeviceStore.h"
#include "Tarnwick/Remote/RemoteLanListener.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"
#include "Tarnwick/UI/Settings/SettingsSymbols.h"
#include "TarnwickRemoteKit/RelayEndpoints.h"

namespace tarnwick {

namespace RemoteDesign {
QColor brand() { return {10, 132, 255}; }
QColor warning() { return {255, 149, 0}; }
QColor danger() { return {255, 59, 48}; }
// The background fills come in a dark and a light version, unlike the signal colours above, which
// serve both.
QColor warningBackground(bool dark) { return dark ? QColor(51, 38, 15) : QColor(255, 242, 224); }
QColor sunken(bool dark) { return dark ? QColor(23, 23, 24) : QColor(236, 236, 239); }
QColor dangerBackground(bool dark) { return dark ? QColor(56, 21, 19) : QColor(255, 233, 231); }
}  // namespace RemoteDesign

namespace {

// Seconds from 1970 to the records' 2001 epoch.
constexpr double recordEpochIn1970Seconds = 978307200.0;

QString text(std::string_view key) { return L10n::shared().text(key); }

QString formatted(std::string_view key, const std::string& value) {
    return QString::fromStdString(L10n::shared().format(key, {value}));
}

// Wraps by default, so long translations grow downwards. A label that has to stay on one line must
// turn wrapping off again, as the revoked badge does.
QLabel* label(const QString& s, double points, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr) {
    auto* l = new PlainLabel(s, parent);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// A rounded box with a fill and an optional inside border.
class Box : public QWidget {
public:
    Box(QColor fill, QColor border, int radius) : fill_(fill), border_(border), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A border with zero alpha means no outline at all, which is how symbolTile() asks for a
        // plain fill.
        p.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
        p.setBrush(fill_);
        // The half-pixel inset keeps the 1-pixel line inside the widget: at a width of 100 the
        // path runs from 0.5 to 99.5 and the line covers 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

private:
    QColor fill_, border_;
    int radius_;
};

// The compact code: selectable and broken at any character, so one long
// token wraps inside the column instead of widening the whole page.
class CodeText : public QTextEdit {
public:
    explicit CodeText(const QString& code) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Lets the box behind the text show through.
        viewport()->setAutoFillBackground(false);
        QPalette pal = palette();
        // Takes the colour that labels use, so the code matches the text around it.
        pal.setColor(QPalette::Text, pal.color(QPalette::WindowText));
        setPalette(pal);
        // Without a margin the document's height is the height of the text alone, which
        // fitHeight() relies on.
        document()->setDocumentMargin(0);
        setPlainText(code);
        fitHeight();
    }
    // Asks for just eight average characters in width, so the layout may make the column narrow
    // and leave the rest to wrapping.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 8, height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // A new width changes where the lines break, and so the height.
        fitHeight();
    }
    void changeEvent(QEvent* event) override {
        QTextEdit::changeEvent(event);
        // rebuild() sets the font after construction, when the height has already been fitted to
        // the default font. This fits it again.
        if (event->type() == QEvent::FontChange) fitHeight();
    }

private:
    void fitHeight() {
        // The document has to be laid out at the visible width first, or its height would belong
        // to other line breaks.
        document()->setTextWidth(viewport()->width());
        const int h = qCeil(document()->size().height());
        // setFixedHeight() can lead to a resize event and so back into this method. The second
        // pass finds the height already right and stops here.
        if (h != height()) setFixedHeight(h);
    }
};

QColor cardAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

// A symbol at `points`, as a label of its own size.
QLabel* symbol(std::string_view name, double points, const QColor& colour) {
    auto* l = new PlainLabel;
    // The square is 1.3 times the point size, rounded up: 13 points give 16.9 and so 17 pixels, 12
    // points give 16.
    const int side = qCeil(points * 1.3);
    l->setPixmap(settingsSymbol(name, side, colour).pixmap(side, side));
    l->setFixedSize(side, side);
    // The length is passed along because a string view need not end in a zero. The name makes the
    // label findable by its symbol.
    l->setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    return l;
}

// `symbol` centred on a rounded square.
Box* symbolTile(std::string_view name, double points, const QColor& colour, QColor fill, int radius, int side) {
    auto* tile = new Box(fill, QColor(0, 0, 0, 0), radius);
    tile->setFixedSize(side, side);
    auto* l = new QHBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(symbol(name, points, colour), 0, Qt::AlignCenter);
    return tile;
}

// A box whose corners are half its height, however tall its text makes it.
class Capsule : public QWidget {
public:
    explicit Capsule(QColor fill) : fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        // Taken from the height at each paint, so the ends stay round after the text or font
        // changes.
        const double r = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QColor fill_;
};

}  // namespace

// The button fixes its own size and draws itself in paintEvent(), so layouts can place it but not
// stretch it.
SmallButton::SmallButton(const QString& title, Role r, std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent), role(r) {
    QFont f = font();
    f.setPointSizeF(12);
    f.setWeight(QFont::Medium);
    setFont(f);
    setFixedHeight(20);
    // Measured after setFont(), since the width depends on the font. The 16 extra pixels leave 8
    // on each side of the centred title.
    setFixedWidth(fontMetrics().horizontalAdvance(title) + 16);
    setCursor(Qt::ArrowCursor);
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

// Neutral buttons are a thin layer of the text colour: alpha 0.07 on a light window and 0.14 on a
// dark one, with 0.06 more under the pointer, which makes 0.13 and 0.20. Destructive ones ignore
// the window's brightness.
QColor SmallButton::fill() const {
    if (role == Role::destructive) return hovering ? QColor(215, 0, 21) : RemoteDesign::danger();
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const double b = dark ? 0.14 : 0.07;
    return cardAlpha(palette().color(QPalette::WindowText), hovering ? b + 0.06 : b);
}

// Draws everything without the base class, so the style's own frame, pressed look and focus ring
// do not appear.
void SmallButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()), 5, 5);
    p.setPen(role == Role::destructive ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

void SmallButton::enterEvent(QEnterEvent* event) {
    hovering = true;
    // The fill depends on `hovering`, so the flag alone changes nothing on screen until a repaint.
    update();
    QPushButton::enterEvent(event);
}

void SmallButton::leaveEvent(QEvent* event) {
    hovering = false;
    update();
    QPushButton::leaveEvent(event);
}

// One function shared by all cards. While it is set, confirm() returns its answer and opens no
// message box; while it is empty, the box is used.
RemoteDevicesCard::Confirm& RemoteDevicesCard::confirmOverride() {
    static Confirm override;
    return override;
}

// Made new on each call and not stored, so a changed secret is picked up the next time. A QR image
// made earlier does not change by itself.
remotekit::PairingPayload RemoteDevicesCard::payload() {
    return RemoteCloudHost::pairingPayload(std::string(remotekit::defaultRelayURL), RemoteSecret::current());
}

// Gives one pixel per module, with no quiet zone around it; the caller scales it up and puts it on
// a white frame. Empty text or a failed encoding gives no image.
std::optional<QImage> RemoteDevicesCard::makeQRCode(const std::string& content) {
    if (content.empty()) return std::nullopt;
    // Version 0 lets the library choose the size that the text needs, and the last argument keeps
    // upper and lower case apart.
    QRcode* code = QRcode_encodeString(content.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return std::nullopt;
    QImage image(code->width, code->width, QImage::Format_RGB32);
    // The modules lie row by row, one byte each, and the lowest bit says dark. In a code 21 wide,
    // column 2 of row 1 is byte 1 * 21 + 2 = 23. The other bits are masked off because they carry
    // no colour.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            image.setPixel(x, y, (code->data[y * code->width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // The code belongs to the caller and is freed here; the image has its own pixels by now.
    QRcode_free(code);
    return image;
}

RemoteDevicesCard::RemoteDevicesCard(QWidget* parent)
    : QWidget(parent), enabled_(AppSettings::remoteEnabled()), devices_(RemoteDeviceStore::shared().devices()) {
    setObjectName(QStringLiteral("remoteDevicesCard"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Comes last, as it reads the members set above and adds its content to `layout_`.
    rebuild();
}

void RemoteDevicesCard::showEvent(QShowEvent* event) {
    // Devices may have been added or seen again while the card was hidden, so the list is read on
    // each show.
    devices_ = RemoteDeviceStore::shared().devices();
    rebuild();
    QWidget::showEvent(event);
}

// Judges by the lightness of the window colour, from 0 to 255, the same test that
// SmallButton::fill() uses.
bool RemoteDevicesCard::dark() const { return palette().color(QPalette::Window).lightness() < 128; }

// Keeps the member, the stored setting and both services in step. The member is set first because
// rebuild() draws the switch from it.
void RemoteDevicesCard::setRemoteEnabled(bool on) {
    enabled_ = on;
    AppSettings::writeBool("remoteEnabled", on);
    if (on) {
        RemoteLanListener::shared().start();
        RemoteCloudHost::shared().start();
    } else {
        // Closes the pairing code too, so switching remote viewing on again does not show it
        // unasked.
        showPairing_ = false;
        RemoteLanListener::shared().stop();
        RemoteCloudHost::shared().stop();
    }
    rebuild();
}

void RemoteDevicesCard::togglePairing() {
    showPairing_ = !showPairing_;
    if (showPairing_) {
        auto json = payload().encodedJSON();
        // The image is made when the code is opened and kept for later rebuilds. If the payload
        // cannot be encoded, the empty string makes makeQRCode() return nothing, and the frame
        // stays blank.
        qrCode_ = makeQRCode(json ? *json : std::string());
    }
    rebuild();
}

void RemoteDevicesCard::copyCode() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(payload().compactCode()));
    // Turns the button's title into the copied text at the rebuild below, until the timer turns it
    // back.
    copied_ = true;
    rebuild();
    QPointer<RemoteDevicesCard> self(this);
    // With the card as context the timer does not fire after the card is gone; the pointer check
    // repeats that condition inside the callback.
    QTimer::singleShot(copiedMs, this, [self] {
        if (!self) return;
        self->copied_ = false;
        self->rebuild();
    });
}

// True only if the action was chosen. Blocks in a nested event loop until the box is closed.
bool RemoteDevicesCard::confirm(const QString& title, const QString& body, const QString& action) {
    if (confirmOverride()) return confirmOverride()(title, body, action);
    QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, window());
    // Set before the texts go in, so that they are shown as typed and markup in them is not
    // interpreted. The body can contain a device's name.
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    setPlainInformativeText(box, body);
    QPushButton* cancel = box.addButton(text("common.cancel"), QMessageBox::RejectRole);
    QPushButton* go = box.addButton(action, QMessageBox::AcceptRole);
    // Both Return and Escape lead to cancel, so the action takes a deliberate choice. Switching
    // off autoDefault on the action button keeps it from becoming the default when it gets the
    // focus.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    go->setAutoDefault(false);
    box.exec();
    return box.clickedButton() == go;
}

void RemoteDevicesCard::confirmRevoke(const remotekit::RegisteredDevice& device) {
    if (!confirm(text("remote.device.revoke.confirm.title"),
                 formatted("remote.device.revoke.confirm.body", device.descriptor.name), text("remote.device.revoke")))
        return;
    RemoteDeviceStore::shared().revoke(device.deviceId());
    // The card works on its own copy of the list, so it has to be read again before the rebuild or
    // the row would still look active.
    devices_ = RemoteDeviceStore::shared().devices();
    rebuild();
}

// Works like confirmRevoke() but calls forget() on the store. Revoked devices can be forgotten
// too, as their rows keep this button.
void RemoteDevicesCard::confirmForget(const remotekit::RegisteredDevice& device) {
    if (!confirm(text("remote.device.forget.confirm.title"),
                 formatted("remote.device.forget.confirm.body", device.descriptor.name), text("remote.device.forget")))
        return;
    RemoteDeviceStore::shared().forget(device.deviceId());
    devices_ = RemoteDeviceStore::shared().devices();
    rebuild();
}

void RemoteDevicesCard::confirmEmergency() {
    if (!confirm(text("remote.emergency.confirm.title"), text("remote.emergency.confirm.body"),
                 text("remote.emergency.title")))
        return;
    RemoteDeviceStore::shared().revokeAll();
    // The secret is replaced before payload() is called below; the other way round, the new QR
    // image would still carry the old secret.
    RemoteSecret::regenerate();
    devices_ = RemoteDeviceStore::shared().devices();
    auto json = payload().encodedJSON();
    // Made again even if the code is hidden, so that no image with the previous secret stays in
    // `qrCode_`. The text code needs no such step, as rebuild() takes it from payload().
    qrCode_ = makeQRCode(json ? *json : std::string());
    rebuild();
}

QString RemoteDevicesCard::mediumDateFormat(const QLocale& locale) {
    // Qt has a long and a short date; the medium one is the long without the
    // weekday and with the month's short name ("Dec 28, 2026", "28. Dez. 2026").
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The first half removes a weekday in front with the comma or dot after it, the second one at
    // the end with the comma before it. `dddd, MMMM d, yyyy` becomes `MMMM d, yyyy`, and `yyyy,
    // dddd` becomes `yyyy`. Static, so the pattern is set up once.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*|\\s*[,.]?\\s*dddd"));
    format.remove(weekday);
    // Four letters stand for the full month name and three for the short one, so the example ends
    // as `MMM d, yyyy`.
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString RemoteDevicesCard::lastSeenText(const remotekit::RegisteredDevice& device) {
    if (!device.lastSeenAt) return text("remote.device.lastSeen.never");
    // Records count seconds from 2001 and the system clock counts from 1970, so the offset is
    // added before the conversion. A stored 86400 becomes 978393600, which is 2 January 2001 in
    // UTC.
    const auto seen =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(*device.lastSeenAt + recordEpochIn1970Seconds)));
    return formatted("remote.device.lastSeen", gitcanvas::relativeDate(seen, std::chrono::system_clock::now()));
}

void RemoteDevicesCard::rebuild() {
    // The old content is hidden at once but deleted later, since the call may come from a button
    // inside it whose click handler is still running.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    layout_->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // The enable card.
    auto* enable = new SettingsCard(content_);
    auto* enableRow = new QWidget;
    auto* er = new QHBoxLayout(enableRow);
    er->setContentsMargins(15, 13, 15, 13);
    er->setSpacing(16);
    er->addWidget(symbolTile("iphone", 13, Qt::white, RemoteDesign::brand(), 7, 28));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(label(text("remote.enable"), 13, QFont::DemiBold));
    texts->addWidget(label(text("remote.enable.detail"), 11));
    er->addLayout(texts, 1);
    auto* toggle = new SwitchToggle;
    toggle->setObjectName(QStringLiteral("switch"));
    toggle->setCheckable(true);
    // Set before the signal is connected. The other way round, building the card while remote
    // viewing is on would fire toggled and call setRemoteEnabled(), which rebuilds again.
    toggle->setChecked(enabled_);
    // The zero timer puts the work off until the switch has finished its own handling of the
    // click, because setRemoteEnabled() replaces the switch. The pairing button below does the
    // same.
    connect(toggle, &QAbstractButton::toggled, this,
            [this](bool on) { QTimer::singleShot(0, this, [this, on] { setRemoteEnabled(on); }); });
    er->addWidget(toggle);
    enable->add(enableRow);
    column->addWidget(enable);

    // Pairing and devices, dimmed and deaf while remote viewing is off.
    sections_ = new QWidget(content_);
    sections_->setObjectName(QStringLiteral("remoteSections"));
    auto* sc = new QVBoxLayout(sections_);
    sc->setContentsMargins(0, 0, 0, 0);
    sc->setSpacing(20);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(3, 0, 3, 0);
    header->addWidget(label(text("remote.pairing.title"), 11, QFont::DemiBold));
    header->addStretch(1);
    auto* show = new QPushButton(text(showPairing_ ? "remote.pairing.hide" : "remote.pairing.show"));
    show->setObjectName(QStringLiteral("pairingToggle"));
    show->setFlat(true);
    connect(show, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { togglePairing(); }); });
    header->addWidget(show);
    sc->addLayout(header);
    auto* pairing = new SettingsCard;
    auto* pairingBody = new QWidget;
    auto* pb = new QVBoxLayout(pairingBody);
    pb->setContentsMargins(14, 14, 14, 14);
    pb->setSpacing(14);
    // Stands outside the check for `showPairing_`, so the warning can be read before the code is
    // opened.
    auto* warn = new Box(RemoteDesign::warningBackground(dark()), cardAlpha(RemoteDesign::warning(), 0.28), 7);
    auto* wl = new QHBoxLayout(warn);
    wl->setContentsMargins(12, 10, 12, 10);
    wl->setSpacing(10);
    wl->setAlignment(Qt::AlignTop);
    QLabel* triangle = symbol("exclamationmark.triangle.fill", 12, RemoteDesign::warning());
    triangle->setContentsMargins(0, 1, 0, 0);
    wl->addWidget(triangle, 0, Qt::AlignTop);
    wl->addWidget(label(text("remote.pairing.warning"), 11), 1);
    pb->addWidget(warn);
    if (showPairing_) {
        auto* body = new QHBoxLayout;
        body->setSpacing(16);
        auto* qrFrame = new Box(Qt::white, QColor(0, 0, 0, 0), 7);
        auto* qf = new QVBoxLayout(qrFrame);
        qf->setContentsMargins(6, 6, 6, 6);
        auto* qr = new PlainLabel;
        qr->setObjectName(QStringLiteral("qrCode"));
        qr->setFixedSize(qrSide, qrSide);
        // Scaled without smoothing, so the modules keep hard edges that a camera can read. Without
        // an image the label keeps its size and stays empty.
        if (qrCode_)
            qr->setPixmap(
                QPixmap::fromImage(qrCode_->scaled(qrSide, qrSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        qf->addWidget(qr);
        body->addWidget(qrFrame, 0, Qt::AlignTop);
        auto* codeColumn = new QVBoxLayout;
        codeColumn->setSpacing(7);
        codeColumn->addWidget(label(text("remote.pairing.code"), 10, QFont::DemiBold));
        // Taken from payload() at each rebuild, while the QR image next to it was made when the
        // code was opened or after an emergency reset.
        auto* code = new CodeText(QString::fromStdString(payload().compactCode()));
        code->setObjectName(QStringLiteral("compactCode"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(11);
        code->setFont(mono);
        auto* codeBox =
            new Box(RemoteDesign::sunken(dark()), cardAlpha(palette().color(QPalette::WindowText), 0.12), 7);
        auto* cb = new QVBoxLayout(codeBox);
        cb->setContentsMargins(11, 10, 11, 10);
        cb->addWidget(code);
        codeColumn->addWidget(codeBox);
        // The title follows `copied_`, which copyCode() sets and its timer clears, each with a
        // rebuild.
        codeColumn->addWidget(new SmallButton(text(copied_ ? "remote.pairing.copied" : "remote.pairing.copy"),
                                              SmallButton::Role::neutral, [this] { copyCode(); }),
                              0, Qt::AlignLeft);
        codeColumn->addStretch(1);
        body->addLayout(codeColumn, 1);
        pb->addLayout(body);
    }
    pairing->add(pairingBody);
    sc->addWidget(pairing);

    auto* devicesTitle = label(text("remote.devices.title"), 11, QFont::DemiBold);
    devicesTitle->setContentsMargins(3, 0, 3, 0);
    sc->addWidget(devicesTitle);
    auto* list = new SettingsCard;
    if (devices_.empty()) {
        auto* empty = label(text("remote.devices.empty"), 11);
        empty->setContentsMargins(14, 13, 14, 13);
        list->add(empty);
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // A copy, because the buttons below capture the device and must not depend on `devices_`,
        // which the handlers replace.
        const remotekit::RegisteredDevice device = devices_[i];
        if (i > 0) list->add(new RowDivider);
        auto* row = new QWidget;
        row->setObjectName(QString::fromStdString("device:" + device.deviceId()));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(14, 12, 14, 12);
        rl->setSpacing(13);
        rl->addWidget(symbolTile("iphone", 14, palette().color(QPalette::PlaceholderText),
                                 cardAlpha(palette().color(QPalette::WindowText), 0.07), 8, 32));
        auto* textColumn = new QWidget;
        auto* tc = new QVBoxLayout(textColumn);
        tc->setContentsMargins(0, 0, 0, 0);
        tc->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setSpacing(7);
        first->addWidget(label(QString::fromStdString(device.descriptor.name), 13, QFont::DemiBold));
        first->addWidget(label(QString::fromStdString(device.descriptor.model), 10));
        // A revoked device stays in the list until it is forgotten. It gets this badge, dimmed
        // text and no revoke button.
        if (device.revoked) {
            const QColor secondary = palette().color(QPalette::PlaceholderText);
            auto* capsule = new Capsule(cardAlpha(secondary, 0.25));
            capsule->setObjectName(QStringLiteral("revokedCapsule"));
            auto* cl = new QHBoxLayout(capsule);
            cl->setContentsMargins(5, 1, 5, 1);
            auto* revoked = label(text("remote.device.revoked"), 10, QFont::Medium);
            revoked->setWordWrap(false);
            revoked->setObjectName(QStringLiteral("revokedBadge"));
            QPalette pal = revoked->palette();
            pal.setColor(QPalette::WindowText, secondary);
            revoked->setPalette(pal);
            cl->addWidget(revoked);
            first->addWidget(capsule);
        }
        first->addStretch(1);
        tc->addLayout(first);
        // Qt wants milliseconds from 1970: a record at 0.5 seconds becomes 978307200500.
        const QDateTime registered = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>((device.registeredAt + recordEpochIn1970Seconds) * 1000.0));
        const QLocale locale = QLocale::system();
        // Date and time are formatted apart because the date uses the medium format built above,
        // while the time uses the locale's own short one.
        const QString when = locale.toString(registered.date(), mediumDateFormat(locale)) + " " +
                             locale.toString(registered.time(), QLocale::ShortFormat);
        tc->addWidget(label(
            formatted("remote.device.registered", when.toStdString()) + QStringLiteral(" · ") + lastSeenText(device),
            11));
        if (device.revoked) {
            // Applied to the text column alone, so the icon and the forget button keep their full
            // strength.
            auto* dim = new QGraphicsOpacityEffect(textColumn);
            dim->setOpacity(0.5);
            textColumn->setGraphicsEffect(dim);
        }
        rl->addWidget(textColumn, 1);
        rl->addSpacing(12);
        if (!device.revoked)
            rl->addWidget(new SmallButton(text("remote.device.revoke"), SmallButton::Role::neutral,
                                          [this, device] { confirmRevoke(device); }));
        rl->addWidget(new SmallButton(text("remote.device.forget"), SmallButton::Role::destructive,
                                      [this, device] { confirmForget(device); }));
        list->add(row);
    }
    sc->addWidget(list);
    if (!enabled_) {
        // The effect covers the whole section, so the text of a revoked device, already at 0.5,
        // drops to 0.5 * 0.4 = 0.2.
        auto* dim = new QGraphicsOpacityEffect(sections_);
        dim->setOpacity(0.4);
        sections_->setGraphicsEffect(dim);
        // Stops the mouse; disabling the section on the next line also keeps the keyboard from
        // reaching its buttons.
        sections_->setAttribute(Qt::WA_TransparentForMouseEvents);
        sections_->setEnabled(false);
    }
    column->addWidget(sections_);

    if (emergencyShown()) {
        // Added to the outer column and not to `sections_`, so the emergency button is neither
        // dimmed nor disabled while remote viewing is off.
        auto* emergency = new Box(RemoteDesign::dangerBackground(dark()), cardAlpha(RemoteDesign::danger(), 0.30), 10);
        emergency->setObjectName(QStringLiteral("emergency"));
        auto* el = new QHBoxLayout(emergency);
        el->setContentsMargins(14, 14, 14, 14);
        el->setSpacing(11);
        el->setAlignment(Qt::AlignTop);
        QLabel* shield = symbol("exclamationmark.shield.fill", 14, RemoteDesign::danger());
        shield->setContentsMargins(0, 1, 0, 0);
        el->addWidget(shield, 0, Qt::AlignTop);
        auto* ec = new QVBoxLayout;
        ec->setSpacing(11);
        ec->addWidget(label(text("remote.emergency.detail"), 11));
        ec->addWidget(new SmallButton(text("remote.emergency.title"), SmallButton::Role::destructive,
                                      [this] { confirmEmergency(); }),
                      0, Qt::AlignLeft);
        el->addLayout(ec, 1);
        column->addWidget(emergency);
    }
    // Takes up spare height at the bottom, so the cards keep their natural size at the top.
    column->addStretch(1);
    // Children added to a shown card stay hidden until told.
    content_->show();
}

}  // namespace tarnwick
