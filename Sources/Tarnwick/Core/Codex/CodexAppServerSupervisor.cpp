#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/AgentDetect/DetachedProcessScanner.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"
#include "Tarnwick/Core/Codex/CodexAppServices.h"
#include "Tarnwick/Core/Codex/CodexReaperService.h"
#include "TarnwickBase/JsonFields.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickCodexProto/CodexRelayProto.h"

extern char** environ;

namespace tarnwick {

// The meta file's keys, once (found by the JSON field readers).
template <typename Visitor, typename Meta>
    requires std::same_as<std::remove_const_t<Meta>, CodexServerMeta>
void visitFields(Visitor& v, Meta& m) {
    v("pid", m.pid);
    v("startSec", m.startSec);
    v("startUsec", m.startUsec);
    v("codexPath", m.codexPath);
    v("codexVersion", m.codexVersion);
    v("spawnedAt", m.spawnedAt);
    v("lane", m.lane);
    v("homeKey", m.homeKey);
}

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::optional<CodexAppServerSupervisor::Services>& configuredServices() {
    static std::optional<CodexAppServerSupervisor::Services> services;
    return services;
}

CodexAppServerSupervisor::Services withDefaults(CodexAppServerSupervisor::Services services) {
    if (!services.path)
        services.path = std::make_shared<LoginShellLaunchPath>();
    if (!services.setting)
        services.setting = std::make_shared<AppSettingsAppServerSetting>();
    if (!services.accounts) services.accounts = std::make_shared<CodexAccountStore::Dirs>();
    if (!services.sleep)
        services.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!services.reapNow)
        services.reapNow = [](const std::string& keep) { CodexReaperService::reapAsync(keep, {}); };
    return services;
}

std::string bytesMessage(std::size_t count) {
    return "codex app-server: socket path が長すぎる (" + std::to_string(count) + "B)";
}

double secondsSinceReferenceDate() {
    return base::toReferenceSeconds(std::chrono::system_clock::now());
}

}  // namespace

std::optional<std::string> CodexServerMeta::encoded() const {
    auto text = base::encodeFields(*this);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

std::optional<CodexServerMeta> CodexServerMeta::decode(std::string_view text) {
    auto meta = base::decodeFields<CodexServerMeta>(text);
    if (!meta)
        return std::nullopt;
    return std::move(*meta);
}

CodexAppServerSupervisor::CodexAppServerSupervisor(CodexHome home, Services services)
    : home_(std::move(home)), services_(withDefaults(std::move(services))) {}

void CodexAppServerSupervisor::configure(Services services) {
    configuredServices() = std::move(services);
}

CodexAppServerSupervisor& CodexAppServerSupervisor::shared() {
    return forHome(CodexHome{});
}

CodexAppServerSupervisor& CodexAppServerSupervisor::forHome(const CodexHome& home) {
    // Homes with the same key share one supervisor; never released.
    static std::unordered_map<std::string, std::unique_ptr<CodexAppServerSupervisor>> registry;
    auto& slot = registry[home.key()];
    if (!slot)
        slot = std::make_unique<CodexAppServerSupervisor>(home, configuredServices().value_or(Services{}));
    return *slot;
}

const std::string& CodexAppServerSupervisor::instanceID() {
    static const std::string id = [] {
        std::uint8_t bytes[4] = {};
        if (!fillRandom(bytes)) {
            // Without the kernel's random source the pid still tells
            // concurrent instances apart.
            auto pid = static_cast<std::uint32_t>(::getpid());
            std::memcpy(bytes, &pid, sizeof bytes);
        }
        static constexpr char hex[] = "0123456789abcdef";
        std::string out;
        for (auto b : bytes) {
            out += hex[b >> 4];
            out += hex[b & 0xf];
        }
        return out;
    }();
    return id;
}

bool CodexAppServerSupervisor::sameDir(std::string_view a, std::string_view b) {
    auto normalise = [](std::string_view path) {
        std::filesystem::path p = std::filesystem::path(expandTilde(path)).lexically_normal();
        std::string text = p.string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        char resolved[PATH_MAX];
        if (::realpath(text.c_str(), resolved))
            return std::string(resolved);
        return text;
    };
    return normalise(a) == normalise(b);
}

bool CodexAppServerSupervisor::validRuntimeDir(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::optional<json> CodexAppServerSupervisor::initializeResult(std::string_view socket) {
    auto connection = CodexWebSocketConnection::open(socket, probeTimeout);
    if (!connection)
        return std::nullopt;
    if (!connection->sendText(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":)"
                              R"({"name":"tarnwick","title":"tarnwick","version":"1"}}})"))
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(probeTimeout);
    while (std::chrono::steady_clock::now() < deadline) {
        auto message = connection->receiveText();
        if (!message)
            return std::nullopt;
        if (message->find("\"id\"") == std::string::npos || message->find("\"result\"") == std::string::npos)
            continue;
        json reply = json::parse(*message, nullptr, false);
        if (reply.is_object())
            if (auto result = reply.find("result"); result != reply.end() && result->is_object())
                return *result;
        return json::object();
    }
    return std::nullopt;
}

std::optional<std::string> CodexAppServerSupervisor::probeCodexHome(std::string_view socket) {
    auto result = initializeResult(socket);
    if (!result)
        return std::nullopt;
    if (auto home = result->find("codexHome"); home != result->end() && home->is_string())
        return home->get<std::string>();
    return std::string();
}

bool CodexAppServerSupervisor::codexSupportsAppServer() {
    if (probed_)
        return true;
    auto now = services_.now();
    if (probeFailedAt_ && now - *probeFailedAt_ < probeRetry)
        return false;
    auto probe = helpContains(*services_.path, {"--help"}, "--remote");
    if (probe.found)
        probe = helpContains(*services_.path, {"app-server", "--help"}, "--listen");
    if (probe.found) {
        probed_ = true;
        probeFailedAt_.reset();
        TWDebugLog::log("codex app-server: probe ok");
        return true;
    }
    probeFailedAt_ = now;
    TWDebugLog::log("codex app-server: probe unsupported — " + probe.detail + "(" +
                    std::to_string(probeRetry.count()) + "s 後に再試行)");
    return false;
}

std::string CodexAppServerSupervisor::homeFolder() const {
    if (!home_.rawDir)
        return services_.accounts->defaultDir();
    return expandTilde(*home_.rawDir);
}

std::optional<std::string> CodexAppServerSupervisor::ensureRunning(double timeout) {
    if (!services_.setting->codexAppServer())
        return std::nullopt;
    if (!codexSupportsAppServer())
        return std::nullopt;

    if (socketPath_ && (adopted_ || (spawnedPid_ > 0 && processExists(spawnedPid_))))
        if (initializeResult(*socketPath_))
            return socketPath_;
    if (starting_)
        return std::nullopt;
    auto now = services_.now();
    auto wait = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << std::min(consecutiveFailures_, 6)),
                                               maxBackoff);
    if (lastStartAt_ && now - *lastStartAt_ <= wait)
        return std::nullopt;
    auto lane = services_.laneDir();
    if (!lane)
        return std::nullopt;
    auto exe = codexExecutable(*services_.path);
    if (!exe)
        return std::nullopt;

    starting_ = true;
    lastStartAt_ = now;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{starting_};

    std::string runtimeDir = CodexLanes::runtimeDir(*lane, home_);
    std::error_code error;
    std::filesystem::create_directories(runtimeDir, error);
    if (error) {
        TWDebugLog::log("codex app-server: runtime dir 作成失敗 " + error.message());
        return std::nullopt;
    }
    if (!validRuntimeDir(runtimeDir)) {
        TWDebugLog::log("codex app-server: runtime dir が不正(symlink/所有者)— 諦める");
        return std::nullopt;
    }
    ::chmod(runtimeDir.c_str(), 0700);
    std::string socket = runtimeDir + "/a.sock";
    if (socket.size() > CodexLanes::maxSocketPathBytes) {
        TWDebugLog::log(bytesMessage(socket.size()));
        return std::nullopt;
    }
    if (auto answered = probeCodexHome(socket))
        return adopt(runtimeDir, socket, *exe, *answered);
    return spawn(runtimeDir, socket, *exe, timeout);
}

std::optional<std::string> CodexAppServerSupervisor::adopt(const std::string& runtimeDir, const std::string& socket,
                                                           const std::string& exe, const std::string& answeredHome) {
    bool acceptEmpty = !home_.rawDir && answeredHome.empty();
    if (!acceptEmpty && !sameDir(answeredHome, homeFolder())) {
        TWDebugLog::log("codex app-server[" + home_.key() + "]: " + socket + " は別ホーム(" + answeredHome +
                        ")を向いている — adopt しない");
        return std::nullopt;
    }
    adopted_ = true;
    spawnedPid_ = 0;
    ++generation_;
    socketPath_ = socket;
    consecutiveFailures_ = 0;

    std::optional<CodexServerMeta> meta;
    if (const auto text = base::readWholeFile(runtimeDir + "/server.json", CodexServerMeta::maxFileBytes))
        meta = CodexServerMeta::decode(*text);
    std::string line = "codex app-server: adopt gen=" + std::to_string(generation_) + " sock=" + socket;
    if (meta)
        line += " pid=" + std::to_string(meta->pid) + " ver=" + meta->codexVersion.value_or("?");
    else
        line += " (meta なし)";
    TWDebugLog::log(line);
    if (meta) {
        if (meta->codexVersion)
            if (auto current = codexVersion(*services_.path, exe); current && *current != *meta->codexVersion)
                TWDebugLog::log("codex app-server: ⚠️ adopt した server は旧バイナリ(" + *meta->codexVersion + " → " +
                                *current + ")— 全セッション終了後の畳み直しで更新される");
        if (auto read = DetachedProcessScanner::readArgsAndToken(meta->pid); read && read->token)
            TWDebugLog::log("codex app-server: ⚠️ adopt した server(pid " + std::to_string(meta->pid) +
                            ")の env にペイン token " + read->token->substr(0, 8) +
                            "… が残留 — 旧ビルド起動の残骸。全セッション終了後の畳み直しで消える");
    }
    return socket;
}

void CodexAppServerSupervisor::removeStaleSocket(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    // The Codex program may leave a link to its real socket there; one of
    // ours that leads nowhere is as stale as a dead socket.
    struct stat target{};
    if (S_ISLNK(st.st_mode) && st.st_uid == ::getuid() && ::stat(path.c_str(), &target) != 0) {
        ::unlink(path.c_str());
        return;
    }
    TWDebugLog::log("codex app-server: " + path + " は socket でない — 触らない");
}

std::optional<std::string> CodexAppServerSupervisor::spawn(const std::string& runtimeDir, const std::string& socket,
                                                           const std::string& exe, double timeout) {
    removeStaleSocket(socket);
    services_.reapNow(instanceID());
    std::vector<std::string> args{"app-server", "--listen", "unix://" + socket};
    std::optional<std::vector<std::string>> env;
    if (home_.rawDir) {
        args.insert(args.end(), {"-c", "cli_auth_credentials_store=\"file\""});
        std::vector<std::string> base;
        for (char** entry = environ; entry && *entry; ++entry)
            if (!std::string_view(*entry).starts_with("CODEX_HOME="))
                base.emplace_back(*entry);
        env = services_.path->environment(base);
        env->push_back("CODEX_HOME=" + *home_.rawDir);
    }
    auto pid = spawnDetached(*services_.path, exe, args, env);
    if (!pid) {
        ++consecutiveFailures_;
        TWDebugLog::log("codex app-server: 起動失敗(posix_spawn)");
        return std::nullopt;
    }
    spawnedPid_ = *pid;
    adopted_ = false;
    ++generation_;
    socketPath_ = socket;

    auto deadline = services_.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(timeout));
    bool ready = false;
    while (services_.now() < deadline && processExists(*pid)) {
        if (initializeResult(socket)) {
            ready = true;
            break;
        }
        services_.sleep(readinessStep);
    }
    if (!ready) {
        ++consecutiveFailures_;
        TWDebugLog::log("codex app-server: ready にならない — 諦める(fail-open)");
        abortFailedSpawn(*pid, socket);
        return std::nullopt;
    }
    consecutiveFailures_ = 0;
    writeMeta(runtimeDir, *pid, exe);
    TWDebugLog::log("codex app-server[" + home_.key() + "]: ready gen=" + std::to_string(generation_) +
                    " pid=" + std::to_string(*pid) + " sock=" + socket);
    return socket;
}

void CodexAppServerSupervisor::writeMeta(const std::string& runtimeDir, pid_t pid, const std::string& exe) {
    CodexServerMeta meta{.pid = pid, .codexPath = exe};
    if (auto start = codexproto::CodexRelayProto::processStart(pid)) {
        meta.startSec = start->first;
        meta.startUsec = start->second;
    }
    meta.codexVersion = codexVersion(*services_.path, exe);
    meta.spawnedAt = secondsSinceReferenceDate();
    meta.lane = services_.lane;
    meta.homeKey = home_.key();
    if (auto text = meta.encoded())
        (void)writeFileAtomically(runtimeDir + "/server.json", *text);
}

void CodexAppServerSupervisor::abortFailedSpawn(pid_t pid, const std::string& socket) {
    if (processExists(pid)) {
        ::kill(pid, SIGTERM);
        for (auto waited = 0ms; waited < 2000ms && processExists(pid); waited += 50ms)
            services_.sleep(50ms);
        if (processExists(pid)) {
            ::kill(pid, SIGKILL);
            // Our own child dies at once after SIGKILL: collect it.
            ::waitpid(pid, nullptr, 0);
        }
    }
    removeStaleSocket(socket);
    spawnedPid_ = 0;
    socketPath_.reset();
}

}  // namespace tarnwick
