#pragma once
// The shapes of known secrets, shared by the guard and both redactions so
// the three never disagree on what a key looks like.

namespace tarnwick::secretpatterns {

inline constexpr const char* openAIKey = "sk-[A-Za-z0-9_-]{16,}";
inline constexpr const char* githubClassic = "gh[pousr]_[A-Za-z0-9]{16,}";
inline constexpr const char* githubFineGrained = "github_pat_[A-Za-z0-9_]{20,}";
inline constexpr const char* awsAccessKey = "AKIA[0-9A-Z]{16}";
inline constexpr const char* slackToken = "xox[baprs]-[A-Za-z0-9-]{10,}";
inline constexpr const char* jwt = "eyJ[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{5,}";
inline constexpr const char* pemBegin = "-----BEGIN [A-Z ]*PRIVATE KEY-----";
inline constexpr const char* pemBlock = "-----BEGIN [A-Z ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z ]*PRIVATE KEY-----";
inline constexpr const char* hexRun = "\\b[0-9a-fA-F]{32,}\\b";

}  // namespace tarnwick::secretpatterns
