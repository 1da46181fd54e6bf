#pragma once
// A terminal view wired to its program through a connection: by default a
// child on a pseudo-terminal of its own. The program's output goes into the
// view's host with read back-pressure, what the user types and what the
// terminal replies goes to the program, and grid changes resize its terminal.

#include <sys/ioctl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Host/LocalProcess.h"
#include "Ansiloom/View/LocalProcessConnection.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

class LocalProcessTerminalView;

// What the owner of a local-process view hears. Main thread.
class LocalProcessTerminalViewDelegate {
public:
    virtual ~LocalProcessTerminalViewDelegate() = default;
    virtual void sizeChanged(LocalProcessTerminalView& source, int newCols, int newRows) {}
    virtual void setTerminalTitle(LocalProcessTerminalView& source, const std::string& title) {}
    virtual void hostCurrentDirectoryUpdate(LocalProcessTerminalView& source,
                                            const std::optional<std::string>& directory) {}
    // The raw wait status, as LocalProcessDelegate reports it.
    virtual void processTerminated(LocalProcessTerminalView& source, std::optional<std::int32_t> exitCode) {}
};

// What the engine view of a local-process view tells, answered for a view
// wired to a connection: the bytes and sizes go to the connection, a
// program's clipboard write to the clipboard, a clicked link to the desktop;
// size, title and folder go on to the process delegate. The view has one of
// its own; an owner that hears more derives from it and hands the view its
// own (`setViewDelegate`). Main thread.
class ConnectedViewDelegate : public TerminalViewDelegate {
public:
    explicit ConnectedViewDelegate(LocalProcessTerminalView& view) : view_(view) {}

    void sizeChanged(TerminalView& source, int newCols, int newRows) override;
    void setTerminalTitle(TerminalView& source, const std::string& title) override;
    void hostCurrentDirectoryUpdate(TerminalView& source, const std::optional<std::string>& directory) override;
    void send(TerminalView& source, std::span<const std::uint8_t> data) override;
    void clipboardCopy(TerminalView& source, std::span<const std::uint8_t> content) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView& source) override;
    void requestOpenLink(TerminalView& source, const std::string& link,
                         const std::map<std::string, std::string>& params) override;

private:
    LocalProcessTerminalView& view_;
};

class LocalProcessTerminalView : public TerminalView {
    Q_OBJECT
public:
    // The largest clipboard write a program may make (OSC 52).
    static constexpr std::size_t clipboardCopyByteLimit = 8 * 1024 * 1024;

    explicit LocalProcessTerminalView(QWidget* parent = nullptr);
    LocalProcessTerminalView(QWidget* parent, Options options);
    ~LocalProcessTerminalView() override;

    LocalProcess& process() const { return local_->process(); }
    // Every byte for the program and every resize go here, and the
    // program's output and end come from here.
    TerminalConnection& connection() const { return *connection_; }
    // Another connection in place of the local child; nullptr gives the
    // local child back. The connection outlives its use here. One that sizes
    // the grid gets the view's grid requests (`managedResizeRequest`) while
    // it is set.
    void setConnection(TerminalConnection* connection);
    // An encoded key's bytes straight to the connection, then the selection
    // put away: the owner has seen them already.
    void writeKey(const EncodedKey& key);
    LocalProcessTerminalViewDelegate* processDelegate = nullptr;
    // The engine view's delegate: the view's own until `setViewDelegate`
    // hands it another, which outlives its use here; nullptr gives the
    // view's own back.
    ConnectedViewDelegate& viewDelegate() const { return *viewDelegate_; }
    void setViewDelegate(ConnectedViewDelegate* delegate);

    // Refused while a child runs; the error says why the child did not start.
    Result<void> startProcess(const std::string& executable, const std::vector<std::string>& args = {},
                              std::optional<std::vector<std::string>> environment = std::nullopt,
                              std::optional<std::string> execName = std::nullopt,
                              std::optional<std::string> currentDirectory = std::nullopt);
    void terminate();
    void setHostLogging(std::optional<std::string> directory);
    // Each chunk the program wrote, to the output's taker or else straight
    // into the host; onConsumed runs once it is parsed (the reader's
    // back-pressure). The bytes are handed over: a burst is not copied again
    // on the window thread.
    void receiveOutput(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed);
    // receiveOutput with a copy of `slice`.
    void dataReceived(std::span<const std::uint8_t> slice, std::function<void()> onConsumed);

    winsize getWindowSize();
    winsize getWindowSize(int cols, int rows) const;
    // The size a child starts at: the grid last asked for, which the
    // terminal has before any of the child's output is parsed.
    winsize startingWindowSize();

protected:
    using OutputTaker = std::function<void(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed)>;
    // An owner that looks at the output takes every chunk from the connection
    // itself and feeds the host (`feed`) once it has. Set once, before any
    // output.
    void takeOutput(OutputTaker taker);

private:
    void processTerminated(std::optional<std::int32_t> exitCode);
    void listenTo(TerminalConnection& connection);

    std::unique_ptr<LocalProcessConnection> local_;
    TerminalConnection* connection_ = nullptr;
    std::unique_ptr<ConnectedViewDelegate> ownDelegate_;
    ConnectedViewDelegate* viewDelegate_ = nullptr;
    OutputTaker outputTaker_;
};

}  // namespace ansiloom::view
