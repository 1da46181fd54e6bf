// What the main card shows besides the agent itself: the team's todos, the
// log tail of the agent or of one sub-agent, and the send bar's line.

#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

void AgentTreeModel::scanTodos() {
    publish(todos_, readTodos(tasksDir_), &AgentTreeModel::todosChanged);
}

void AgentTreeModel::refreshLog() {
    auto clear = [this] {
        if (!logRows_.empty()) publish(logRows_, {}, &AgentTreeModel::logRowsChanged);
    };
    if (!logTarget_) return clear();
    std::vector<LogRow> rows;
    if (*logTarget_ == "main") {
        switch (agentKind_) {
            case AgentKind::claude:
                if (!sessionDir_) return clear();
                rows = readLogTail(*sessionDir_ + ".jsonl", std::nullopt, logRowLimit);
                break;
            case AgentKind::codex:
                if (!codexRolloutPath_) return clear();
                rows = readCodexLogTail(*codexRolloutPath_, logRowLimit);
                break;
            case AgentKind::gemini:
                if (!geminiChatPath_) return clear();
                rows = readGeminiLogTail(*geminiChatPath_, logRowLimit);
                break;
        }
    } else {
        auto sub = std::find_if(subagents_.begin(), subagents_.end(),
                                [&](const Subagent& s) { return s.id == *logTarget_; });
        if (sub == subagents_.end()) return clear();
        rows = sub->rolloutFormat ? readCodexLogTail(sub->jsonlPath, logRowLimit)
                                  : readLogTail(sub->jsonlPath, sub->startedAt, logRowLimit);
    }
    publish(logRows_, std::move(rows), &AgentTreeModel::logRowsChanged);
}

bool AgentTreeModel::sendToParent(const std::string& text) {
    auto* pane = sourcePane_.data();
    if (!pane) return false;
    std::string line(agenttext::trimWhitespace(text));
    if (line.empty()) return false;
    // The injector types without paste brackets and presses Enter: with no
    // agent in the foreground the line would run at the shell prompt.
    const auto foreground = pane->foregroundProcessGroup();
    if (!foreground || *foreground == pane->shellPid()) {
        TWDebugLog::log("tree: sendToParent rejected(shellForeground)");
        return false;
    }
    if (auto refused = pane->injectLine(line)) {
        TWDebugLog::log("tree: sendToParent rejected(" + *refused + ")");
        return false;
    }
    TWDebugLog::log("tree: sendToParent injected (" + agenttext::prefixCharacters(line, 40) + ")");
    return true;
}

}  // namespace tarnwick
