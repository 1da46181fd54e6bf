#pragma once
// What a feature of the terminal view may ask of the view: the grid, the
// cell size, who holds the keyboard, the typed line, typing text, showing a
// layer over the grid, and the view's log. The view implements it; a
// feature holds it for its own life, which the view's bounds. Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QSizeF>

class QWidget;

namespace ansiloom {
class Terminal;
}

namespace tarnwick {

class TerminalFeatureHost {
public:
    // The view itself, parent of the layers a feature shows.
    virtual QWidget& surface() = 0;
    // Keeps `layer`, a child of `surface()`, above the grid as the view redraws.
    virtual void showOverlay(QWidget& layer) = 0;
    // Runs `read` with the terminal, under its lock.
    virtual void readGrid(const std::function<void(ansiloom::Terminal&)>& read) = 0;
    // One cell in pixels as the engine lays it out; none before the view has a font.
    virtual std::optional<QSizeF> cellSize() const = 0;
    // An input-method composition is in progress.
    virtual bool composing() const = 0;
    // A password is being typed at the shell.
    virtual bool secretInput() const = 0;
    virtual bool shellForeground() const = 0;
    // The view's copy of the line being typed at the prompt, if it has one.
    virtual const std::optional<std::string>& typedLine() const = 0;
    // Types `text` at the prompt as a paste, without Return.
    virtual void typeAsPaste(const std::string& text) = 0;
    // A line in the debug log, tagged with the view's terminal.
    virtual void log(const std::string& message) = 0;

protected:
    ~TerminalFeatureHost() = default;
};

}  // namespace tarnwick
