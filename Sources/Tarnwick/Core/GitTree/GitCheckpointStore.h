#pragma once
// The process-wide store of turn checkpoints: before an agent's turn a pane
// asks for one, and the store records the sha of a stash commit that holds
// the working tree's tracked changes ("stash create": no ref, no index, no
// file is touched). Kept in memory per repository top-level path, newest
// first; every git tree model copies its repository's list at each refresh.
//
// All state lives on the main thread; the git calls run on the serial queue
// "git.checkpoint" and hand plain values back by queued calls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Tarnwick/Core/GitTree/GitRunner.h"
#include "Tarnwick/Core/GitTree/GitTreeRecords.h"

namespace ansiloom {
class SerialQueue;
}

namespace tarnwick {

class GitCheckpointStore : public QObject {
    Q_OBJECT
public:
    using Checkpoint = gittree::Checkpoint;
    using Time = gittree::Time;
    using Clock = std::function<Time()>;

    // Checkpoints kept per repository; the oldest go first.
    static constexpr std::size_t perRepoLimit = 20;
    // Agent turns can follow each other quickly: one attempt per folder in
    // this window.
    static constexpr std::chrono::seconds captureWindow{60};

    struct Services {
        Clock now;
        gittree::GitRunner runner;
    };

    explicit GitCheckpointStore(Services services = {}, QObject* parent = nullptr);
    ~GitCheckpointStore() override;

    // Created on first use, kept until the process ends.
    static GitCheckpointStore& shared();

    // Main thread. `cwd` is the pane's folder as it reported it (none when
    // unknown); the checkpoint, if any, is recorded later.
    void captureIfNeeded(const std::optional<std::string>& cwd, const std::string& paneTitle);

    // The repository's checkpoints, newest first; empty when there are none.
    std::vector<Checkpoint> checkpoints(const std::string& repoRoot) const;
    const std::map<std::string, std::vector<Checkpoint>>& byRepo() const { return byRepo_; }
    std::int64_t turnCounter(const std::string& repoRoot) const;
    // Attempts whose git calls have not come back yet.
    int capturesInFlight() const { return inFlight_; }

Q_SIGNALS:
    // A checkpoint was recorded.
    void changed();
    // An attempt ended, with or without a checkpoint.
    void captureSettled();

private:
    void record(const std::string& repoRoot, const std::string& sha, const std::string& paneTitle);

    Services services_;
    std::map<std::string, std::vector<Checkpoint>> byRepo_;
    std::map<std::string, std::int64_t> turnCounter_;
    std::map<std::string, Time> lastCaptureByCwd_;
    int inFlight_ = 0;
    std::unique_ptr<ansiloom::SerialQueue> queue_;
};

}  // namespace tarnwick
