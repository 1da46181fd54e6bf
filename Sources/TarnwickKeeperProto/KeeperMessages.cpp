#include "TarnwickKeeperProto/KeeperMessages.h"

#include "TarnwickKeeperProto/JsonFields.h"

namespace tarnwick::keeperproto {

using nlohmann::ordered_json;
using ansiloom::Result;

namespace {

using Clock = std::chrono::system_clock;

// The clock counts signed 64-bit nanoseconds: dates beyond about 292 years
// from 1970 do not fit it.
constexpr double maxDateOffsetSeconds = 9.0e9;

double toReferenceSeconds(Clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // Subtract in integers first so the double keeps sub-microsecond precision.
    return static_cast<double>(ns - referenceDateUnixSeconds * 1'000'000'000) / 1e9;
}

bool fromReferenceSeconds(double seconds, Clock::time_point& out) {
    double unixSeconds = seconds + static_cast<double>(referenceDateUnixSeconds);
    if (!(unixSeconds > -maxDateOffsetSeconds && unixSeconds < maxDateOffsetSeconds)) return false;
    auto ns = static_cast<std::int64_t>(std::llround(unixSeconds * 1e9));
    out = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
    return true;
}

void readFields(FieldReader& r, Spawn& s) {
    r.optional("terminalStateVersion", s.terminalStateVersion);
    r.optional("scrollback", s.scrollback);
    r.optional("narrowFlags", s.narrowFlags);
    r.optional("cursorStyle", s.cursorStyle);
    r.required("v", s.v);
    r.required("argv", s.argv);
    r.required("exe", s.exe);
    r.required("env", s.env);
    r.required("cwd", s.cwd);
    r.required("rows", s.rows);
    r.required("cols", s.cols);
    r.required("xpixel", s.xpixel);
    r.required("ypixel", s.ypixel);
}

void readFields(FieldReader& r, Attach& a) {
    r.optional("terminalStateVersion", a.terminalStateVersion);
    r.required("v", a.v);
    r.optional("resumeFrom", a.resumeFrom);
}

void readFields(FieldReader& r, Hello& h) {
    r.optional("terminalStateVersion", h.terminalStateVersion);
    r.required("v", h.v);
    r.required("pid", h.pid);
    r.required("alive", h.alive);
    r.required("ringDropped", h.ringDropped);
    r.optional("produced", h.produced);
    r.optional("resumeApplied", h.resumeApplied);
}

void readFields(FieldReader& r, Exited& e) { r.required("code", e.code); }

void readFields(FieldReader& r, Size& s) {
    r.optional("generation", s.generation);
    r.optional("scrollback", s.scrollback);
    r.optional("narrowFlags", s.narrowFlags);
    r.optional("cursorStyle", s.cursorStyle);
    r.optional("repaint", s.repaint);
    r.required("cols", s.cols);
    r.required("rows", s.rows);
    r.required("xpixel", s.xpixel);
    r.required("ypixel", s.ypixel);
}

void readFields(FieldReader& r, Meta& m) {
    r.required("v", m.v);
    r.required("pid", m.pid);
    r.required("keeperPid", m.keeperPid);
    r.required("shell", m.shell);
    r.required("cwd0", m.cwd0);
    double seconds = 0;
    r.required("createdAt", seconds);
    if (r.ok() && !fromReferenceSeconds(seconds, m.createdAt)) r.fail("createdAt", "is out of range");
}

}  // namespace

Result<std::string> encodeRecord(const Spawn& s) {
    ordered_json j = ordered_json::object();
    putOptional(j, "terminalStateVersion", s.terminalStateVersion);
    putOptional(j, "scrollback", s.scrollback);
    putOptional(j, "narrowFlags", s.narrowFlags);
    putOptional(j, "cursorStyle", s.cursorStyle);
    j["v"] = s.v;
    j["argv"] = s.argv;
    j["exe"] = s.exe;
    j["env"] = s.env;
    j["cwd"] = s.cwd;
    j["rows"] = s.rows;
    j["cols"] = s.cols;
    j["xpixel"] = s.xpixel;
    j["ypixel"] = s.ypixel;
    return dumpCompact(j);
}

Result<std::string> encodeRecord(const Attach& a) {
    ordered_json j = ordered_json::object();
    putOptional(j, "terminalStateVersion", a.terminalStateVersion);
    j["v"] = a.v;
    putOptional(j, "resumeFrom", a.resumeFrom);
    return dumpCompact(j);
}

Result<std::string> encodeRecord(const Hello& h) {
    ordered_json j = ordered_json::object();
    putOptional(j, "terminalStateVersion", h.terminalStateVersion);
    j["v"] = h.v;
    j["pid"] = h.pid;
    j["alive"] = h.alive;
    j["ringDropped"] = h.ringDropped;
    putOptional(j, "produced", h.produced);
    putOptional(j, "resumeApplied", h.resumeApplied);
    return dumpCompact(j);
}

Result<std::string> encodeRecord(const Exited& e) {
    ordered_json j = ordered_json::object();
    j["code"] = e.code;
    return dumpCompact(j);
}

Result<std::string> encodeRecord(const Size& s) {
    ordered_json j = ordered_json::object();
    putOptional(j, "generation", s.generation);
    putOptional(j, "scrollback", s.scrollback);
    putOptional(j, "narrowFlags", s.narrowFlags);
    putOptional(j, "cursorStyle", s.cursorStyle);
    putOptional(j, "repaint", s.repaint);
    j["cols"] = s.cols;
    j["rows"] = s.rows;
    j["xpixel"] = s.xpixel;
    j["ypixel"] = s.ypixel;
    return dumpCompact(j);
}

Result<std::string> encodeRecord(const Meta& m) {
    ordered_json j = ordered_json::object();
    j["v"] = m.v;
    j["pid"] = m.pid;
    j["keeperPid"] = m.keeperPid;
    j["shell"] = m.shell;
    j["cwd0"] = m.cwd0;
    j["createdAt"] = toReferenceSeconds(m.createdAt);
    return dumpCompact(j);
}

template <typename Record>
Result<Record> decodeRecord(std::string_view json) {
    auto object = parseJsonObject(json);
    if (!object) return object.error();
    FieldReader reader(*object);
    Record record;
    readFields(reader, record);
    if (!reader.ok()) return *reader.error();
    return record;
}

template Result<Spawn> decodeRecord<Spawn>(std::string_view);
template Result<Attach> decodeRecord<Attach>(std::string_view);
template Result<Hello> decodeRecord<Hello>(std::string_view);
template Result<Exited> decodeRecord<Exited>(std::string_view);
template Result<Size> decodeRecord<Size>(std::string_view);
template Result<Meta> decodeRecord<Meta>(std::string_view);

}  // namespace tarnwick::keeperproto
