#pragma once
// The git tree's words and colours that do not depend on a widget: the
// message without its repeated subject, the diff's per-line colours (capped
// at 400 lines), relative dates in short units, and the fixed colours of
// chips, cards and popovers. Main thread for the colours (they read the
// terminal theme); the rest any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

#include "Tarnwick/Core/GitTree/GitTreeRecords.h"

namespace tarnwick::gitcanvas {

// Labels take our UTF-8 strings as they are.
inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A text of the repository as the canvas shows it. Names and messages come
// from whoever made the commits: control characters and the bidi controls
// that would reorder what follows them (a branch "x\u202Eytrid" shown as
// "xdirty") are left out; line feeds and tabs stay.
QString shown(std::string_view text);

// A popover lays out at most this many diff lines; later ones are dropped.
inline constexpr std::size_t diffLineLimit = 400;

// The message without a first line that repeats the subject (spaces and
// tabs around it ignored), trimmed.
std::string bodyWithoutSubject(std::string_view body, std::string_view subject);

enum class DiffInk { plain, addition, deletion, hunk };
struct DiffLine {
    std::string text;  // with its line feed
    DiffInk ink = DiffInk::plain;
    bool operator==(const DiffLine&) const = default;
};
// One entry per line of the first `diffLineLimit`; "+++" and "---" file
// headers stay plain.
std::vector<DiffLine> diffLines(std::string_view diff);
QColor diffColor(DiffInk ink);

// "5 min ago" in the interface language; dates ahead of `now` (clock skew)
// read as 0 seconds.
std::string relativeDate(gittree::Time date, gittree::Time now);

// "Commit / abc1234 · tag: a, b".
std::string commitTitle(const gittree::Commit& commit);
// "3 files · +12 −4".
std::string wipCounts(std::size_t files, std::int64_t add, std::int64_t del);
// "5 min ago · 1a2b3c4d".
std::string checkpointMeta(const gittree::Checkpoint& cp, gittree::Time now);

const QColor& tagYellow();
const QColor& deletionRed();
QColor cardFill();
QColor canvasBackground();

}  // namespace tarnwick::gitcanvas
