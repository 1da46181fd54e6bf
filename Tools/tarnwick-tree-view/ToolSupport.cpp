/*
 * Reads a saved tree state into one JSON object and turns the Qt event loop by hand, which lets
 * the modes act and look in sequence without exec().
 */
#include "ToolSupport.h"

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QElapsedTimer>

namespace tarnwick::treeview {

// The last line of the file that reads as a JSON object.
std::optional<nlohmann::json> readState(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    // With exceptions off, text that does not parse becomes a discarded value, not an object, so a
    // log of several lines falls through to the loop.
    nlohmann::json all = nlohmann::json::parse(text, nullptr, false);
    if (all.is_object()) return all;
    std::optional<nlohmann::json> last;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object()) last = std::move(j);
    }
    return last;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    // Tested at the end, so 0 still makes one pass.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents();
    } while (t.elapsed() < ms);
    QApplication::processEvents();
}

}  // namespace tarnwick::treeview
