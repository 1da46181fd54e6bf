#include "TarnwickKeeper/KeeperTerminalState.h"

#include <algorithm>

#include "Ansiloom/Checkpoint/CheckpointContainer.h"
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Parser/DcsHandler.h"

namespace tarnwick::keeper {

namespace {

using ansiloom::Terminal;
using ansiloom::TerminalEvent;
namespace events = ansiloom::events;

// The mirror draws nothing and keeps no images, yet a session that showed
// one cannot come back from a checkpoint, which carries none: every command
// that would show a picture turns checkpoints off, graphics processing or not.
class MirrorTerminal final : public Terminal {
public:
    using Terminal::Terminal;

    void apcDispatch(std::uint8_t command, std::string_view content) override {
        if (command == 'G' && kittyCommandShowsImage(content, kittyChunkAction_)) markImagesPresent();
        Terminal::apcDispatch(command, content);
    }

    std::unique_ptr<ansiloom::DcsHandler> dcsDispatch(const ansiloom::Parameters& pars, std::string_view collect,
                                                      std::uint8_t finalByte) override {
        // DCS Ps q with no intermediate is a sixel image (DECRQSS is "$q").
        if (collect.empty() && finalByte == 'q') markImagesPresent();
        return Terminal::dcsDispatch(pars, collect, finalByte);
    }

private:
    char kittyChunkAction_ = 0;
};

}  // namespace

bool kittyCommandShowsImage(std::string_view content, char& chunkAction) {
    const std::string_view control = content.substr(0, content.find(';'));
    char action = 0;
    bool more = false;
    std::size_t at = 0;
    while (at <= control.size()) {
        std::size_t comma = control.find(',', at);
        if (comma == std::string_view::npos) comma = control.size();
        const std::string_view item = control.substr(at, comma - at);
        if (item.size() >= 2 && item[1] == '=') {
            const std::string_view value = item.substr(2);
            if (item[0] == 'a') action = value.size() == 1 ? value[0] : '?';
            if (item[0] == 'm') more = value == "1";
        }
        at = comma + 1;
    }
    // Later parts of a split transfer name no action: they continue the
    // first part's. A command naming none transmits (a=t).
    if (action == 0) action = chunkAction != 0 ? chunkAction : 't';
    chunkAction = more ? action : 0;
    // Transmit, transmit and show, put, animation frame; a query, delete,
    // animation control or composition stores and places nothing new.
    return action == 't' || action == 'T' || action == 'p' || action == 'f';
}

KeeperTerminalState::KeeperTerminalState(const keeperproto::Spawn& spawn)
    : terminal_(std::make_unique<MirrorTerminal>(this, options(spawn))) {
    terminal_->processGraphics = false;
}

KeeperTerminalState::~KeeperTerminalState() { terminal_->setDelegate(nullptr); }

int KeeperTerminalState::clampScrollback(std::int64_t lines) {
    return static_cast<int>(std::clamp<std::int64_t>(lines, 0, maxScrollback));
}

ansiloom::TerminalOptions KeeperTerminalState::options(const keeperproto::Spawn& spawn) {
    ansiloom::TerminalOptions o;
    o.cols = spawn.cols;
    o.rows = spawn.rows;
    o.cursorStyle =
        ansiloom::cursorStyleFrom(spawn.cursorStyle.value_or("")).value_or(ansiloom::CursorStyle::blinkBlock);
    o.scrollback = spawn.scrollback ? clampScrollback(*spawn.scrollback) : defaultScrollback;
    o.regionalIndicatorWidth =
        spawn.narrowFlags.value_or(false) ? ansiloom::RegionalIndicatorWidth::narrow : ansiloom::RegionalIndicatorWidth::wide;
    o.ambiguousCharsAreWide = false;
    return o;
}

void KeeperTerminalState::resize(const keeperproto::Size& size) {
    if (size.scrollback) terminal_->changeScrollback(clampScrollback(*size.scrollback));
    if (size.narrowFlags)
        terminal_->options().regionalIndicatorWidth =
            *size.narrowFlags ? ansiloom::RegionalIndicatorWidth::narrow : ansiloom::RegionalIndicatorWidth::wide;
    if (size.cursorStyle)
        if (auto style = ansiloom::cursorStyleFrom(*size.cursorStyle)) terminal_->setDefaultCursorStyle(*style);
    terminal_->resize(size.cols, size.rows, size.repaint.value_or(false));
}

bool KeeperTerminalState::capturable() const {
    return terminal_->supportsCheckpoint() && terminal_->parser().snapshotComplete();
}

KeeperTerminalState::Checkpoint KeeperTerminalState::encodeCheckpoint(std::size_t maxBytes) {
    using Status = Checkpoint::Status;
    auto checkpoint = terminal_->makeCheckpoint();
    if (!checkpoint) return {};
    auto encoded = checkpoint->encoded(maxBytes);
    if (!encoded) {
        const auto& error = encoded.error();
        if (error.code == static_cast<int>(ansiloom::CheckpointError::invalidValue))
            return {.status = Status::tooLarge, .container = {}, .error = error.detail};
        return {.status = Status::failed, .container = {}, .error = error.detail};
    }
    return {.status = Status::ready, .container = std::move(encoded.value()), .error = {}};
}

void KeeperTerminalState::handle(Terminal&, TerminalEvent&& event) {
    if (auto* send = std::get_if<events::Send>(&event); send && reply) reply(send->data);
}

}  // namespace tarnwick::keeper
