/*
 * Keeps drafts on disk under an identifier that becomes the file name. save writes the text and
 * then the sidecar, loadContent and loadSidecar read them back separately, and collectOrphans uses
 * the sidecar's time to decide what is old enough to remove. No draft is held in memory, so each
 * call works from what the folder holds at that moment. Reads are bounded and strict: a file that
 * is too large or malformed is treated as absent.
 */
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include <nlohmann/json.hpp>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Editor/TextFileAccess.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/JsonBytes.h"

namespace tarnwick {

namespace {
// A sidecar is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t maxSidecarBytes = 64 * 1024;
// Drafts hold at most a document's text plus the editors' own slack.
constexpr std::uint64_t maxDraftBytes = 64 * 1024 * 1024;

// Creates the parents first by calling itself on the shorter path. mkdir simply fails on a folder
// that already exists, so its result is not needed.
void ensureFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) ensureFolder(path.substr(0, slash));
    ::mkdir(path.c_str(), 0700);
}
}  // namespace

std::string MarkdownDrafts::folder() { return base::appDataFolder() + "/markdown-drafts"; }

bool MarkdownDrafts::isValidID(const std::string& id) {
    // Hex digits and hyphens leave no room for a slash or a dot, which is what keeps folder() +
    // "/" + id inside the folder.
    static const std::regex rule("^[0-9a-fA-F-]{8,64}$");
    return std::regex_match(id, rule);
}

double MarkdownDrafts::nowReferenceSeconds() {
    using namespace std::chrono;
    // system_clock counts from 1970, so the offset moves zero to 2001: a clock reading of
    // 978307260 gives 60.
    return duration<double>(system_clock::now().time_since_epoch()).count() - referenceDateOffset;
}

std::string MarkdownDrafts::encodeSidecar(const Sidecar& sidecar) {
    nlohmann::ordered_json o;
    o["updatedAt"] = sidecar.updatedAt;
    // A file name that is not UTF-8 is kept exactly (JsonBytes.h).
    if (sidecar.originalPath) base::putText(o, "originalPath", *sidecar.originalPath);
    o["reason"] = sidecar.reason;
    return base::dumpRepaired(o);
}

std::optional<MarkdownDrafts::Sidecar> MarkdownDrafts::decodeSidecar(const std::string& text) {
    // The false argument turns off exceptions; bad JSON comes back as a discarded value, tested
    // next.
    const auto o = nlohmann::json::parse(text, nullptr, false);
    if (o.is_discarded() || !o.is_object()) return std::nullopt;
    const auto updated = o.find("updatedAt");
    const auto reason = o.find("reason");
    if (updated == o.end() || !updated->is_number() || reason == o.end() || !reason->is_string()) return std::nullopt;
    Sidecar out{.updatedAt = updated->get<double>(), .reason = reason->get<std::string>()};
    if (const auto p = o.find("originalPath"); p != o.end() && !p->is_null()) {
        // A missing or null path is allowed, but one of another type rejects the whole sidecar.
        if (!p->is_string()) return std::nullopt;
        out.originalPath = base::exactText(o, "originalPath").value_or(p->get<std::string>());
    }
    return out;
}

void MarkdownDrafts::save(const std::string& id, const std::string& content,
                          const std::optional<std::string>& originalPath, const std::string& reason) {
    ensureFolder(folder());
    if (!isValidID(id)) return;
    const std::string base = folder() + "/" + id;
    (void)base::writeFileAtomically(base + ".md", content);
    // A save cut short between the two writes leaves the new text on disk, with the previous
    // sidecar or none.
    const Sidecar sidecar{.updatedAt = nowReferenceSeconds(), .originalPath = originalPath, .reason = reason};
    (void)base::writeFileAtomically(base + ".json", encodeSidecar(sidecar));
}

void MarkdownDrafts::remove(const std::string& id) {
    if (!isValidID(id)) return;
    const std::string base = folder() + "/" + id;
    ::unlink((base + ".md").c_str());
    ::unlink((base + ".json").c_str());
}

std::optional<std::string> MarkdownDrafts::loadContent(const std::string& id) {
    if (!isValidID(id)) return std::nullopt;
    auto read = readRegularFile(folder() + "/" + id + ".md", maxDraftBytes);
    if (!read || read->overLimit || !ansiloom::isValidUtf8(read->bytes)) return std::nullopt;
    return std::move(read->bytes);
}

std::optional<std::string> MarkdownDrafts::fileURL(const std::string& id) {
    if (!isValidID(id)) return std::nullopt;
    // Only the identifier is checked; the file need not exist.
    return folder() + "/" + id + ".md";
}

std::optional<MarkdownDrafts::Sidecar> MarkdownDrafts::loadSidecar(const std::string& id) {
    if (!isValidID(id)) return std::nullopt;
    const auto read = readRegularFile(folder() + "/" + id + ".json", maxSidecarBytes);
    if (!read || read->overLimit) return std::nullopt;
    return decodeSidecar(read->bytes);
}

void MarkdownDrafts::collectOrphans(const std::set<std::string>& referenced) {
    DIR* dir = ::opendir(folder().c_str());
    if (!dir) return;
    // The names are gathered before anything is removed, so the folder does not change while it is
    // being read.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    // At a present time of 800000000 the cutoff is 797408000, and an unreferenced draft last saved
    // before that goes.
    const double cutoff = nowReferenceSeconds() - orphanAgeSeconds;
    for (const std::string& name : names) {
        if (name.size() <= 5 || !name.ends_with(".json")) continue;
        const std::string id = name.substr(0, name.size() - 5);
        if (referenced.contains(id)) continue;
        const auto sidecar = loadSidecar(id);
        // Without a readable sidecar the age is unknown, so the draft is kept. Names that are not
        // valid identifiers end here too.
        if (!sidecar) continue;
        if (sidecar->updatedAt < cutoff) remove(id);
    }
}

}  // namespace tarnwick
