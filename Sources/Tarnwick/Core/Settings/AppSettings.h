#pragma once
// Typed access to the user's preferences in
// $XDG_CONFIG_HOME/tarnwick/tarnwick.conf (INI). Each accessor names its key
// and carries its default; nothing is registered, so a key never changed is
// absent and reads as its default. Every call reads the store (no cache of
// values), so a change made elsewhere shows at the next read.
//
// Bools: a stored "true"/"false"/"1"/"0" (or a Bool) is that value; any other
// text reads as the default. Any thread.
//
// A settings file that is not a regular file (a named pipe, a link to a
// device) or is far too large is left where it is: every read answers its
// default and every write is dropped, so nothing waits on it or replaces it.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/Panes/RendererChoice.h"

class QSettings;

namespace tarnwick {

class AppSettings {
public:
    AppSettings() = delete;

    // The settings file; nothing is created.
    static std::string filePath();
    // The settings file as a QSettings store, for callers that keep keys of
    // their own there; none while the folder or the file is refused.
    static std::unique_ptr<QSettings> openStore();

    static bool readBool(const char* key, bool fallback);
    static std::optional<std::string> readString(const char* key);
    static void writeString(const char* key, const std::string& value);
    static void writeBool(const char* key, bool value);
    // A list of strings; a missing key or another type reads as empty.
    static std::vector<std::string> readStringList(const char* key);
    static void writeStringList(const char* key, const std::vector<std::string>& values);
    static void remove(const char* key);
    // A stored number (the store keeps text); absent or not a number: none.
    static std::optional<double> readNumber(const char* key);
    // Several keys in one write of the file; no text removes the key.
    static void writeMany(const std::vector<std::pair<std::string, std::optional<std::string>>>& entries);

    static bool ghostEnabled() { return readBool("ghostEnabled", true); }
    static bool completionMenuEnabled() { return readBool("completionMenu", true); }
    static bool agentReplyEnabled() { return readBool("agentReply", true); }
    static bool failureSuggestEnabled() { return readBool("failureSuggest", true); }
    static bool cloudSuggestEnabled() { return readBool("cloudSuggest", false); }
    static bool aiInvokeEnabled() { return readBool("aiInvoke", true); }
    static bool restoreTabs() { return readBool("restoreTabs", true); }
    static bool sessionKeeper() { return readBool("sessionKeeper", true); }
    static bool builtinBrowser() { return readBool("builtinBrowser", true); }
    static bool builtinMarkdown() { return readBool("builtinMarkdown", true); }
    static bool agentPaneCLI() { return readBool("agentPaneCLI", true); }
    static bool remoteEnabled() { return readBool("remoteEnabled", false); }
    static bool optionAsMeta() { return readBool("optionMeta", true); }
    static bool cursorBlink() { return readBool("cursorBlink", true); }
    static bool autoCopySelection() { return readBool("autoCopy", true); }
    static bool confirmClose() { return readBool("confirmClose", true); }
    static bool confirmPaste() { return readBool("confirmPaste", true); }
    static bool bellSound() { return readBool("bellSound", true); }
    static bool devPreviewChip() { return readBool("devPreviewChip", true); }
    static bool improveDataSharing() { return readBool("improveDataSharing", true); }
    static bool markdownLinksInternal() { return readBool("markdownLinksInternal", true); }
    static bool codeLinksInternal() { return readBool("codeLinksInternal", true); }
    static bool terminalFilesInternal() { return readBool("terminalFilesInternal", true); }
    static bool notifyCompletion() { return readBool("notifyCompletion", true); }
    static bool agentNotifications() { return readBool("agentNotifications", true); }
    static bool webhookEnabled() { return readBool("webhookEnabled", false); }
    static bool webhookOnDone() { return readBool("webhookOnDone", true); }
    static bool webhookOnBlocked() { return readBool("webhookOnBlocked", true); }
    // Keys of the launch and the debug log.
    static bool debugLog() { return readBool("debugLog", false); }
    static bool onboardingCompleted() { return readBool("onboardingCompleted", false); }

    // One character (a grapheme); "#" when absent or empty. Not trimmed.
    static std::string aiInvokeTrigger();
    // Trimmed of spaces and tabs; its first character, else "#".
    static void setAiInvokeTrigger(const std::string& value);
    // What the setter stores for `value`.
    static std::string normalisedAiInvokeTrigger(const std::string& value);

    // TARNWICK_RENDERER, when present (empty too), decides; else the stored
    // "renderer", absent meaning "auto". "auto" and "gpu" exactly, anything
    // else the CPU.
    static panes::RendererSetting renderer();
    // "auto" and "gpu" are stored as is, anything else as "cpu".
    static void setRenderer(const std::string& value);

    static ansiloom::CursorStyle terminalCursorStyle();
};

}  // namespace tarnwick
