#pragma once
// The value records the git tree publishes: changed files, commit rows with
// their lanes, parent links, commit details and turn checkpoints.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::gittree {

using Time = std::chrono::system_clock::time_point;

// One changed file: of the working tree (with its status letter) or of a
// commit (status empty).
struct FileChange {
    std::string status;
    std::string name;
    std::optional<std::int64_t> add;
    std::optional<std::int64_t> del;
    std::string id() const { return status + name; }
    bool operator==(const FileChange&) const = default;
};

struct Commit {
    std::string id;
    std::string shortSha;
    std::vector<std::string> parents;
    std::string author;
    Time date{};
    std::string subject;
    bool agent = false;
    bool isMerge = false;
    std::int64_t add = 0;
    std::int64_t del = 0;
    std::int64_t lane = 0;
    bool unpushed = false;
    std::vector<std::string> branchTips;
    std::vector<std::string> remoteTips;
    std::vector<std::string> tags;
    bool operator==(const Commit&) const = default;
};

struct Edge {
    std::string childSha;
    std::string parentSha;
    bool operator==(const Edge&) const = default;
};

struct Graph {
    std::vector<Commit> commits;
    std::vector<Edge> edges;
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
    std::optional<std::string> upstreamSha;
    bool operator==(const Graph&) const = default;
};

struct CommitDetail {
    std::string author;
    std::string date;
    std::string body;
    std::vector<FileChange> files;
    bool operator==(const CommitDetail&) const = default;
};

// The working tree as status and numstat describe it.
struct Wip {
    std::vector<FileChange> files;
    std::int64_t add = 0;
    std::int64_t del = 0;
    bool operator==(const Wip&) const = default;
};

struct Checkpoint {
    std::string id;  // the stash commit; "stash apply" with it brings the state back
    std::string repoRoot;
    Time date{};
    std::string label;
    bool operator==(const Checkpoint&) const = default;
};

}  // namespace tarnwick::gittree
