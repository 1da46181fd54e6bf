#pragma once
// Pictures the test driver writes: PNG files in the driver's own folder (the
// socket's, 0700), replaced atomically and never through a link, so a name
// planted by someone else cannot redirect the write. Main thread.

#include <string>

#include <nlohmann/json.hpp>

class QImage;
class QWidget;

namespace tarnwick::drivercapture {

// `name` in the driver's folder; characters other than letters, digits,
// '-', '_' and '.' become '_', so a request cannot name another folder.
std::string privatePath(const std::string& name);

// {"path", "width", "height"} plus `extra`, or {"error"}.
nlohmann::json writePng(const QImage& image, const std::string& name, nlohmann::json extra = nlohmann::json::object());

// The widget as it draws itself, at its window's device pixel ratio.
nlohmann::json capture(QWidget& widget, const std::string& name, nlohmann::json extra = nlohmann::json::object());

}  // namespace tarnwick::drivercapture
