#pragma once
// A window action or report requested with XTWINOPS (CSI Ps t); the host acts.

namespace ansiloom {

struct WindowManipulationCommand {
    enum class Kind {
        moveWindowTo,        // a = x, b = y
        resizeWindowTo,      // a = width, b = height
        resizeTo,            // a = cols, b = rows
        resizeTerminal,      // a = cols, b = rows
        resizeToLines,       // a = lines
        deiconifyWindow,
        iconifyWindow,
        bringToFront,
        sendToBack,
        refreshWindow,
        restoreMaximizedWindow,
        maximizeWindow,
        maximizeWindowVertically,
        maximizeWindowHorizontally,
        undoFullScreen,
        switchToFullScreen,
        toggleFullScreen,
        reportTerminalState,
        reportTerminalPosition,
        reportTextAreaPosition,
        reportTextAreaPixelDimension,
        reportTerminalWindowPixelDimension,
        reportSizeOfScreenInPixels,
        reportCellSizeInPixels,
        reportTextAreaCharacters,
        reportScreenSizeCharacters,
        reportIconLabel,
        reportWindowTitle,
    };
    Kind kind = Kind::refreshWindow;
    int a = 0;
    int b = 0;
    bool operator==(const WindowManipulationCommand&) const = default;
};

}  // namespace ansiloom
