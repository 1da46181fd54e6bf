/*
 * Codes the protocol's records as JSON text and back. One visitFields overload per record hands a
 * visitor the keys with references to the fields, and encodeRecord and decodeRecord leave the
 * coding itself to encodeFields and decodeFields. Callers choose encodeRecord by argument type and
 * decodeRecord by template argument, so the field lists stay private to this translation unit. The
 * key strings are the wire and file format and must match at both ends.
 */
#include "TarnwickKeeperProto/KeeperMessages.h"

#include <concepts>
#include <type_traits>

#include "TarnwickBase/JsonFields.h"

namespace tarnwick::keeperproto {

using tarnwick::base::Result;
using tarnwick::base::decodeFields;
using tarnwick::base::encodeFields;

// Each record lists its fields once, in declaration order; the same list
// reads and writes it (JsonFields.h).
template <typename Visit, typename S>
    requires std::same_as<std::remove_const_t<S>, Spawn>
void visitFields(Visit& f, S& s) {
    f("terminalStateVersion", s.terminalStateVersion);
    f("scrollback", s.scrollback);
    f("narrowFlags", s.narrowFlags);
    f("cursorStyle", s.cursorStyle);
    f("v", s.v);
    f("argv", s.argv);
    f("exe", s.exe);
    f("env", s.env);
    f("cwd", s.cwd);
    f("rows", s.rows);
    f("cols", s.cols);
    f("xpixel", s.xpixel);
    f("ypixel", s.ypixel);
}

// The requires clause is what tells the overloads apart: without it these templates would share
// one signature and clash. Const is stripped before the comparison so that a const record matches
// too.
template <typename Visit, typename A>
    requires std::same_as<std::remove_const_t<A>, Attach>
void visitFields(Visit& f, A& a) {
    f("terminalStateVersion", a.terminalStateVersion);
    f("v", a.v);
    // Readers ignore unknown keys, so renaming an optional key raises no error: the value just
    // arrives as absent.
    f("resumeFrom", a.resumeFrom);
}

template <typename Visit, typename H>
    requires std::same_as<std::remove_const_t<H>, Hello>
void visitFields(Visit& f, H& h) {
    f("terminalStateVersion", h.terminalStateVersion);
    f("v", h.v);
    f("pid", h.pid);
    f("alive", h.alive);
    f("ringDropped", h.ringDropped);
    f("produced", h.produced);
    f("resumeApplied", h.resumeApplied);
}

template <typename Visit, typename E>
    requires std::same_as<std::remove_const_t<E>, Exited>
void visitFields(Visit& f, E& e) {
    f("code", e.code);
}

template <typename Visit, typename S>
    requires std::same_as<std::remove_const_t<S>, Size>
void visitFields(Visit& f, S& s) {
    f("generation", s.generation);
    f("scrollback", s.scrollback);
    f("narrowFlags", s.narrowFlags);
    f("cursorStyle", s.cursorStyle);
    f("repaint", s.repaint);
    // Spawn lists rows before cols. Coding goes by key, so the two orders need not agree.
    f("cols", s.cols);
    f("rows", s.rows);
    f("xpixel", s.xpixel);
    f("ypixel", s.ypixel);
}

template <typename Visit, typename M>
    requires std::same_as<std::remove_const_t<M>, Meta>
void visitFields(Visit& f, M& m) {
    // All of these are required on reading, so another plain field added here makes meta files
    // written without it undecodable.
    f("v", m.v);
    f("pid", m.pid);
    f("keeperPid", m.keeperPid);
    f("shell", m.shell);
    f("cwd0", m.cwd0);
    f("createdAt", m.createdAt);
}

Result<std::string> encodeRecord(const Spawn& record) { return encodeFields(record); }
Result<std::string> encodeRecord(const Attach& record) { return encodeFields(record); }
Result<std::string> encodeRecord(const Hello& record) { return encodeFields(record); }
Result<std::string> encodeRecord(const Exited& record) { return encodeFields(record); }
Result<std::string> encodeRecord(const Size& record) { return encodeFields(record); }
Result<std::string> encodeRecord(const Meta& record) { return encodeFields(record); }

template <typename Record>
Result<Record> decodeRecord(std::string_view json) {
    return decodeFields<Record>(json);
}

// The template body is visible only in this file, so a record type without a line here compiles in
// its callers but fails to link.
template Result<Spawn> decodeRecord<Spawn>(std::string_view);
template Result<Attach> decodeRecord<Attach>(std::string_view);
template Result<Hello> decodeRecord<Hello>(std::string_view);
template Result<Exited> decodeRecord<Exited>(std::string_view);
template Result<Size> decodeRecord<Size>(std::string_view);
template Result<Meta> decodeRecord<Meta>(std::string_view);

}  // namespace tarnwick::keeperproto
