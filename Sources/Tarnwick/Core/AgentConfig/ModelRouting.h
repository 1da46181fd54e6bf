#pragma once
// Writes a model-routing preset into the agents' configuration: two Claude
// Code sub-agent files, a delegation block in CLAUDE.md between marker lines,
// and two Codex profiles. Remembers a SHA-256 of everything written so files
// the user edited by hand are never overwritten or deleted. Gemini CLI is
// only detected. Main thread.

#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AgentConfig/ModelRoutingPresets.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class ModelRouting {
public:
    struct RoleLine {
        std::string role;
        std::string model;
        bool saves = false;
        bool operator==(const RoleLine&) const = default;
    };

    struct PlannedFile {
        std::string path;
        std::string content;
        bool isBlockMerge = false;
        bool operator==(const PlannedFile&) const = default;
    };

    static constexpr std::string_view hashesKey = "modelRoutingHashes";
    static constexpr std::string_view startMarker = "<!-- tarnwick:model-routing:start -->";
    static constexpr std::string_view endMarker = "<!-- tarnwick:model-routing:end -->";

    ModelRouting(AgentHomes homes, AgentConfigSettings& settings);

    static std::vector<RoleLine> roleLines(RoutingPreset preset);
    static std::string memoryBlock();
    static std::string codexProfile(std::string_view effort);
    static std::string sha(std::string_view text);

    std::vector<PlannedFile> plannedFiles(RoutingPreset preset) const;
    std::vector<std::string> handEditedFiles() const;
    bool apply(RoutingPreset preset);
    bool revert();

    const std::string& claudeHome() const { return homes_.claudeConfigDir; }
    const std::string& codexHome() const { return homes_.codexHome; }
    bool geminiDetected() const;
    std::string claudeMemoryPath() const { return homes_.claudeConfigDir + "/CLAUDE.md"; }

private:
    std::map<std::string, std::string> storedHashes() const;
    std::string currentHash(const std::string& path, const std::string& text) const;
    void stripBlock(const std::string& path);

    AgentHomes homes_;
    AgentConfigSettings& settings_;
};

}  // namespace tarnwick
