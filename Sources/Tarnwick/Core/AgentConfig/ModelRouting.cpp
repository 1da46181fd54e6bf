/*
 * Turns a routing preset into a set of planned files: agent definitions and a marked block in
 * CLAUDE.md under the Claude folder, plus two profiles under the Codex folder. apply() writes the
 * plan and stores a path-to-SHA-256 map in the settings, which later runs compare with the disk to
 * tell generated text from hand edits. A recorded file whose hash no longer matches is left
 * untouched by apply() and revert() alike. CLAUDE.md belongs to the user, so just the marked block
 * in it is hashed, replaced or removed; the other files are handled whole.
 */
#include "Tarnwick/Core/AgentConfig/ModelRouting.h"

#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/AgentConfig/TextLines.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

#include <QCryptographicHash>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace tarnwick {

namespace {

// The block of a CLAUDE.md, or nothing when it holds no well-formed one.
std::optional<std::string_view> blockIn(std::string_view text) {
    const MarkedBlock b = findMarkedBlock(text, ModelRouting::startMarker, ModelRouting::endMarker);
    if (b.kind != MarkedBlock::Kind::found) return std::nullopt;
    return text.substr(b.begin, b.end - b.begin);
}

// The text without our block, blank runs collapsed and ends trimmed; nothing
// when there is no well-formed block to take out.
std::optional<std::string> withoutBlock(std::string_view text) {
    const MarkedBlock b = findMarkedBlock(text, ModelRouting::startMarker, ModelRouting::endMarker);
    if (b.kind != MarkedBlock::Kind::found) return std::nullopt;
    std::string out = std::string(text.substr(0, b.begin)) + std::string(text.substr(b.end));
    // Taking the block out joins the blank lines on both sides of it. Each pass drops one newline
    // from a run of three or more, so "a\n\n\n\nb" ends as "a\n\nb". The search covers the whole
    // text, not just the seam.
    for (auto pos = out.find("\n\n\n"); pos != std::string::npos; pos = out.find("\n\n\n")) out.erase(pos, 1);
    const auto first = out.find_first_not_of(" \t\r\n");
    // A file that held nothing but the block becomes a single newline; it is emptied, not deleted.
    if (first == std::string::npos) return std::string("\n");
    const auto last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1) + "\n";
}

}  // namespace

ModelRouting::ModelRouting(AgentHomes homes, AgentConfigSettings& settings)
    : homes_(std::move(homes)), settings_(settings) {}

// Gives the rows that describe a preset; off has none. The saver preset differs from the others in
// the research row alone, Haiku instead of Sonnet. The flag is true on exactly the rows that name
// a cheaper model than the main one.
std::vector<ModelRouting::RoleLine> ModelRouting::roleLines(RoutingPreset preset) {
    if (preset == RoutingPreset::off) return {};
    const std::string main(routing::text("routing.model.main"));
    return {
        {std::string(routing::text("routing.role.plan")), main, false},
        {std::string(routing::text("routing.role.implement")), "Sonnet", true},
        {std::string(routing::text("routing.role.research")), preset == RoutingPreset::saver ? "Haiku" : "Sonnet", true},
        {std::string(routing::text("routing.role.review")), main, false},
        {std::string(routing::text("routing.role.security")), main, false},
    };
}

// The markers must stay the first and last thing in the block, with no newline after the end
// marker: currentHash() hashes the span found between them on disk, and that has to equal the hash
// of this string. Rewording the policy is fine, since the disk is compared with the hash stored at
// the last write, not with this text.
std::string ModelRouting::memoryBlock() {
    std::string block(startMarker);
    block += "\n<!-- ";
    block += routing::text("routing.memory.managedBy");
    block +=
        " -->\n"
        "## Delegation policy - keep quality, spend the quota where it pays\n"
        "\n"
        "You (the main session) are the strongest model here. Your job is judgement:\n"
        "design, decisions, verification. Subagents do volume work on cheaper models.\n"
        "\n"
        "Delegate only when BOTH hold:\n"
        "- The approach is already decided, or it is pure reading/search.\n"
        "- It is large enough to pay for the handoff. Never delegate work you could\n"
        "  finish yourself in a handful of tool calls.\n"
        "\n"
        "Routes:\n"
        "- Settled implementation, mechanical refactors, tests -> `executor`\n"
        "- Reading-heavy research with no judgement -> `scout`\n"
        "- Independent parallel tracks -> multiple subagents in a single message\n"
        "\n"
        "Never delegate: design, architecture choices, code review, verification,\n"
        "security-sensitive judgement (auth, user input, secrets).\n"
        "\n"
        "Verification - apply it where it pays, not everywhere. Subagent reports\n"
        "carry evidence (files changed, test output verbatim). Read the diff and\n"
        "touched files yourself when any of: security-sensitive code, hard-to-reverse\n"
        "or wide-reaching changes, later work builds on the result, or the report has\n"
        "weak evidence, skipped steps, or failing tests. Trust the report for narrow\n"
        "mechanical changes with passing tests; spot-check at most. Cross-check\n"
        "`scout` facts before they anchor a design decision. Never redo delegated\n"
        "work; verify it, or send it back with a precise correction.\n"
        "\n"
        "If this session is NOT running a top-tier model (Fable/Opus), ignore the\n"
        "routes above and do the work directly - delegating to an equal saves nothing\n"
        "and loses superior verification.\n";
    block += endMarker;
    return block;
}

// The effort goes into the TOML string unescaped, so it must hold no quotes or backslashes. Any
// value but "low" gets the deep header; plannedFiles() passes "low" and "high".
std::string ModelRouting::codexProfile(std::string_view effort) {
    std::string out = "# ";
    out += routing::text("routing.memory.managedBy");
    out += effort == "low" ? "\n# codex -p light\n" : "\n# codex -p deep\n";
    out += "model_reasoning_effort = \"";
    out += effort;
    out += "\"";
    return out;
}

std::string ModelRouting::sha(std::string_view text) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

bool ModelRouting::geminiDetected() const { return isFolder(homes_.geminiDir()); }

// Plans files just for tools whose home folder exists. If a folder disappears, its paths drop out
// of the plan and apply() treats their records as stale. The last field marks a file to be merged
// as a block instead of written whole.
std::vector<ModelRouting::PlannedFile> ModelRouting::plannedFiles(RoutingPreset preset) const {
    std::vector<PlannedFile> files;
    if (preset == RoutingPreset::off) return files;
    if (isFolder(claudeHome())) {
        for (const auto& def : routing::claudeAgents(preset))
            files.push_back({claudeHome() + "/agents/" + def.name + ".md", def.markdown, false});
        files.push_back({claudeMemoryPath(), memoryBlock(), true});
    }
    if (isFolder(codexHome())) {
        files.push_back({codexHome() + "/light.config.toml", codexProfile("low"), false});
        files.push_back({codexHome() + "/deep.config.toml", codexProfile("high"), false});
    }
    return files;
}

std::map<std::string, std::string> ModelRouting::storedHashes() const { return settings_.stringMap(hashesKey); }

std::string ModelRouting::currentHash(const std::string& path, const std::string& text) const {
    // When the block is gone or malformed this hashes empty text, which never equals the hash of a
    // written block. A user who deletes the block from CLAUDE.md therefore counts as having edited
    // it, and apply() does not put it back.
    if (path == claudeMemoryPath()) return sha(blockIn(text).value_or(std::string_view{}));
    return sha(text);
}

std::vector<std::string> ModelRouting::handEditedFiles() const {
    std::vector<std::string> edited;
    for (const auto& [path, stored] : storedHashes()) {
        const EditRead read = readForEdit(path);
        if (read.isMissing()) continue;  // deleted by the user: written again when planned
        // Bytes we cannot read are not what we wrote: never delete or overwrite them.
        if (read.isUnreadable() || currentHash(path, read.text) != stored) edited.push_back(path);
    }
    std::sort(edited.begin(), edited.end());
    return edited;
}

void ModelRouting::stripBlock(const std::string& path) {
    updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        if (read.kind != EditRead::Kind::text) return std::nullopt;
        if (findMarkedBlock(read.text, startMarker, endMarker).kind == MarkedBlock::Kind::malformed)
            TWDebugLog::log("routing: skip malformed block " + path);
        // Without a well-formed block this yields nothing, so no new text is offered for the file.
        return withoutBlock(read.text);
    });
}

bool ModelRouting::apply(RoutingPreset preset) {
    if (preset == RoutingPreset::off) return revert();
    // Edits are detected before anything is written, because the check needs the stored hashes and
    // the disk as the last run left them.
    const std::vector<std::string> editedList = handEditedFiles();
    const std::set<std::string> edited(editedList.begin(), editedList.end());
    std::map<std::string, std::string> hashes = storedHashes();
    const std::vector<PlannedFile> planned = plannedFiles(preset);
    std::set<std::string> plannedPaths;
    for (const auto& f : planned) plannedPaths.insert(f.path);
    bool ok = true;

    for (auto it = hashes.begin(); it != hashes.end();) {
        const std::string path = it->first;
        // A stale file with hand edits keeps its record, so later runs still compare it with what
        // was written. Other stale entries lose both the file, or block, and the record.
        if (plannedPaths.count(path) || edited.count(path)) {
            ++it;
            continue;
        }
        if (path == claudeMemoryPath()) stripBlock(path);
        else ::unlink(path.c_str());
        it = hashes.erase(it);
        TWDebugLog::log("routing: removed stale " + path);
    }

    const std::string agentsFolder = claudeHome() + "/agents";
    const bool agentsPlanned = std::any_of(planned.begin(), planned.end(), [&](const PlannedFile& f) {
        // The trailing slash keeps the prefix test from matching a sibling such as "agents-old".
        return f.path.rfind(agentsFolder + "/", 0) == 0;
    });
    if (agentsPlanned) makeFolders(agentsFolder, 0700);

    for (const PlannedFile& file : planned) {
        if (edited.count(file.path)) {
            TWDebugLog::log("routing: skip hand-edited " + file.path);
            continue;
        }
        bool skipped = false;
        const UpdateResult result = updateFile(file.path, [&](const EditRead& read) -> std::optional<std::string> {
            // Reset on entry so that the flag reflects the latest call, should the callback run
            // more than once.
            skipped = false;
            if (!file.isBlockMerge) {
                if (read.isUnreadable()) skipped = true;
                return skipped ? std::nullopt : std::optional<std::string>(file.content);
            }
            // The user's CLAUDE.md is never replaced by the block alone.
            if (read.isUnreadable()) {
                skipped = true;
                return std::nullopt;
            }
            const std::string& text = read.text;
            const MarkedBlock b = findMarkedBlock(text, startMarker, endMarker);
            if (b.kind == MarkedBlock::Kind::malformed) {
                skipped = true;
                return std::nullopt;
            }
            if (b.kind == MarkedBlock::Kind::found)
                return text.substr(0, b.begin) + file.content + text.substr(b.end);
            if (text.empty()) return file.content + "\n";
            std::string next = text;
            // Ends the user's last line and leaves one blank line before the block: "abc" becomes
            // "abc\n\n", then the block and a newline. withoutBlock() later turns that back into
            // "abc\n".
            if (next.back() != '\n') next.push_back('\n');
            return next + "\n" + file.content + "\n";
        });
        if (skipped) {
            TWDebugLog::log("routing: skip unreadable or malformed " + file.path);
            // A skip leaves the result true and the old record in place; a failed write also keeps
            // the old record but makes apply() return false. The remaining files are still
            // processed in both cases.
            continue;
        }
        if (!result.ok()) {
            ok = false;
            continue;
        }
        // Hashes the generated content, not the whole file, so for CLAUDE.md the record covers the
        // block alone and the user can change the text around it freely.
        hashes[file.path] = sha(file.content);
    }

    // Saved even when some writes failed, so the files that did get written are recognised as
    // generated next time.
    settings_.setStringMap(hashesKey, hashes);
    settings_.setString(routing::presetKey, std::string(routing::rawValue(preset)));
    TWDebugLog::log("routing: applied " + std::string(routing::rawValue(preset)) +
                    " files=" + std::to_string(hashes.size()) + " ok=" + (ok ? "true" : "false"));
    return ok;
}

// Works from the stored records, not from a plan, so it also covers files of a preset or tool
// folder that would no longer be planned.
bool ModelRouting::revert() {
    const std::vector<std::string> editedList = handEditedFiles();
    const std::set<std::string> edited(editedList.begin(), editedList.end());
    for (const auto& [path, hash] : storedHashes()) {
        if (edited.count(path)) continue;
        if (path == claudeMemoryPath()) stripBlock(path);
        else ::unlink(path.c_str());
    }
    settings_.setStringMap(hashesKey, {});
    settings_.setString(routing::presetKey, "off");
    TWDebugLog::log("routing: reverted (kept " + std::to_string(edited.size()) + " hand-edited)");
    return true;
}

}  // namespace tarnwick
