#pragma once
// What a terminal view tells its owner: size, title, directory, input to send
// to the program, scrolling, redrawn rows, links, bell and clipboard.
// Main thread.

#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ansiloom::view {

class TerminalView;

class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;

    virtual void sizeChanged(TerminalView& source, int newCols, int newRows) {}
    virtual void setTerminalTitle(TerminalView& source, const std::string& title) {}
    virtual void hostCurrentDirectoryUpdate(TerminalView& source, const std::optional<std::string>& directory) {}
    // Bytes for the program: keystrokes, pastes and the terminal's replies.
    virtual void send(TerminalView& source, std::span<const std::uint8_t> data) = 0;
    // Position from 0 (top of the scrollback) to 1 (live screen).
    virtual void scrolled(TerminalView& source, double position) {}
    virtual void rangeChanged(TerminalView& source, int startY, int endY) {}
    // Opens a URL with a scheme, or an existing absolute (or ~) path.
    virtual void requestOpenLink(TerminalView& source, const std::string& link,
                                 const std::map<std::string, std::string>& params);
    // Beeps.
    virtual void bell(TerminalView& source);
    virtual void clipboardCopy(TerminalView& source, std::span<const std::uint8_t> content) {}
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView& source) { return std::nullopt; }
    virtual void iTermContent(TerminalView& source, std::span<const std::uint8_t> content) {}
};

// Opens a link as requestOpenLink's default does: http, https and mailto
// URLs, and existing files that are not executable (a file URL or an
// absolute path, ~ for the home folder), none over maxOpenedLinkBytes.
// False for anything else, and when the desktop could not open it.
bool openLink(const std::string& link);
// The URL openLink would hand to the desktop, or nothing.
std::optional<QUrl> openableLinkUrl(const std::string& link);

}  // namespace ansiloom::view
