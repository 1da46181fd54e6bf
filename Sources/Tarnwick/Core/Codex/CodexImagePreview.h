#pragma once
// Finds the image file behind an "[Image #N]" placeholder in a Codex pane:
// from the prompt around a screen row, the thread's rollout and the files
// pasted into the composer. Failures give nothing.

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick::CodexImagePreview {

struct PromptBlock {
    std::string text{};
    bool isLast = false;
    int imageCount = 0;
    bool operator==(const PromptBlock&) const = default;
};

// Image files are absolute paths.
struct Message {
    std::string text{};
    std::map<int, std::string> images{};
    bool operator==(const Message&) const = default;
};

struct ComposerImages {
    std::string threadID{};
    std::map<int, std::string> confirmed{};
    std::vector<std::string> pending{};
    int seenCount = 0;
    bool operator==(const ComposerImages&) const = default;

    void observe(int count);
    std::optional<std::string> url(int number, int count) const;
};

std::optional<PromptBlock> block(const ScreenLines& lines, int tappedRow);
std::optional<PromptBlock> composerBlock(const ScreenLines& lines);
std::string normalized(std::string_view text);
std::optional<Message> message(std::string_view line);

std::optional<std::string> rolloutPath(const std::string& threadID, const std::string& codexHome);
// Reads up to 256 MiB: call it off the main thread.
std::optional<std::vector<Message>> readMessages(const std::string& path);
std::optional<std::string> resolve(int number, std::string_view prompt, const std::vector<Message>& messages);
// Blocking; the found file must be a regular file of a previewable size.
std::optional<std::string> resolve(int number, std::string_view prompt, const std::string& threadID,
                                   const std::string& codexHome);
// The same on a worker thread; `done` runs on `context`'s thread, and not at
// all once `context` is gone.
void resolveInBackground(int number, std::string prompt, std::string threadID, std::string codexHome,
                         QObject* context, std::function<void(std::optional<std::string>)> done);

// A regular file no larger than the preview takes (a FIFO or device there
// would block whoever opens it).
bool isPreviewableFile(const std::string& path);

}  // namespace tarnwick::CodexImagePreview
