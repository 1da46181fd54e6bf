/*
 * Turns a widget or a ready image into a PNG file beside the driver's socket and answers with
 * JSON. capture hands the grabbed image to writePng, which encodes it in memory, gets its
 * destination from privatePath and writes the finished bytes in one step.
 */
#include "Tarnwick/Driver/DriverCapture.h"

#include <cctype>
#include <filesystem>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "TarnwickBase/AtomicFile.h"

namespace tarnwick::drivercapture {

// For example "../a b.png" becomes ".._a_b.png", ".." becomes "_..", and an empty name becomes
// "_".
std::string privatePath(const std::string& name) {
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    // Dots alone would name the folder or its parent.
    if (safe.find_first_not_of('.') == std::string::npos) safe = "_" + safe;
    return (std::filesystem::path(TestDriver::path()).parent_path() / safe).string();
}

nlohmann::json writePng(const QImage& image, const std::string& name, nlohmann::json extra) {
    if (image.isNull()) return driverfield::error("capture failed");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding to memory first means a failed encode leaves an existing file of that name
    // untouched.
    if (!image.save(&buffer, "PNG")) return driverfield::error("png failed");
    const std::string path = privatePath(name);
    const auto written = base::writeFileAtomically(path, std::string_view(png.constData(), png.size()));
    if (!written) return driverfield::error("write failed: " + written.error().detail);
    nlohmann::json reply = {{"path", path}, {"width", image.width()}, {"height", image.height()}};
    // On a clash the caller's key wins over path, width or height; anything but an object is
    // ignored.
    if (extra.is_object()) reply.update(extra);
    return reply;
}

nlohmann::json capture(QWidget& widget, const std::string& name, nlohmann::json extra) {
    // grab() renders at the widget's device pixel ratio already.
    return writePng(widget.grab().toImage(), name, std::move(extra));
}

}  // namespace tarnwick::drivercapture
