#pragma once
// Reading git's output into the git tree's records. Pure: the graph load
// asks for git's texts through a callback, so tables of fixed output test it
// without a repository. Any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/GitTree/GitTreeRecords.h"

namespace tarnwick::gittree {

// One git call in the repository: its arguments after "git -C ROOT"; none
// when it failed.
using GitCall = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;

// The working-tree list shows this many files; the totals count them all.
inline constexpr std::size_t wipFileLimit = 30;
// A commit detail lists this many files.
inline constexpr std::size_t detailFileLimit = 20;
// Characters kept of a subject or an author's name and of a commit's
// message: a commit can carry megabytes, while a card and its popover lay out
// this much without stalling the window.
inline constexpr std::size_t subjectLimit = 500;
inline constexpr std::size_t messageLimit = 20000;
// Characters kept of a file diff and of the working-tree diff: what a
// popover can still lay out.
inline constexpr std::size_t fileDiffLimit = 120000;
inline constexpr std::size_t wipDiffLimit = 200000;

// The refs command whose output `loadGraph` reads (peeled tags included).
std::vector<std::string> refsArguments();
// The commits of HEAD, every branch and every remote-tracking branch, newest
// first in topological order, with lanes, labels and the upstream distance.
Graph loadGraph(std::string_view refs, std::int64_t limit, const GitCall& git);
// Lanes of commits in topological order (parents already set).
void assignLanes(std::vector<Commit>& commits);

std::vector<std::string> statusArguments();
std::vector<std::string> numstatArguments();
// The working tree from "status --porcelain" and "diff HEAD --numstat".
Wip readWip(std::string_view status, std::string_view numstat);

std::vector<std::string> detailArguments(const std::string& sha);
CommitDetail readDetail(std::string_view show);
std::vector<std::string> fileDiffArguments(const std::string& sha, const std::string& file);
// The diff of one file: the text from its diff header on (the commit header
// and message dropped), the whole text when it has no diff.
std::string readFileDiff(std::string_view show);
std::vector<std::string> wipDiffArguments();

// The first n user-perceived characters of a text.
std::string firstCharacters(std::string_view text, std::size_t n);

}  // namespace tarnwick::gittree
