#pragma once
// Drives an McpServer the way a client would and keeps what it answers.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TarnwickCLI/McpServer.h"

namespace tarnwick::test {

class McpClient {
public:
    explicit McpClient(std::string socketPath,
                       cli::Environment env = {.paneToken = "tok", .codexThreadId = std::nullopt})
        : server_({.env = std::move(env),
                   .socketPath = [path = std::move(socketPath)] { return path; },
                   .write =
                       [this](const std::string& line) {
                           std::lock_guard lock(mutex_);
                           lines_.push_back(line);
                           changed_.notify_all();
                       }}) {}

    void send(const nlohmann::json& message) { server_.handleLine(message.dump()); }
    void sendRaw(std::string_view line) { server_.handleLine(line); }
    cli::McpServer& server() { return server_; }

    // Every answer so far, each checked to be one JSON line.
    std::vector<nlohmann::json> answers() {
        std::lock_guard lock(mutex_);
        std::vector<nlohmann::json> out;
        for (const auto& line : lines_) {
            EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
            out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

    // The answer to request `id`, waiting for it; null when none came.
    nlohmann::json answerTo(const nlohmann::json& id, std::chrono::seconds deadline = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        nlohmann::json found;
        changed_.wait_for(lock, deadline, [&] {
            for (const auto& line : lines_) {
                auto message = nlohmann::json::parse(line);
                if (message.value("id", nlohmann::json()) == id) {
                    found = std::move(message);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    nlohmann::json call(int id, const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) {
        send({{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", arguments}}}});
        return answerTo(id);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    cli::McpServer server_;  // last: its calls in flight end before the lines go
};

}  // namespace tarnwick::test
