#pragma once
// What the failure advisor corrects mistyped names with: the command names
// on the search path grouped by length (cached, refreshed in the background
// when older than ten minutes), the shell builtins, two edit distances, and
// the text operations that read a not-found name or a tool's own "did you
// mean" from output, swap one token, and compare first words.
//
// The index lives on the main thread; only its scan runs on a worker and
// hands its result back to the main thread. The rest is pure.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class CommandIndex {
public:
    CommandIndex() = delete;

    // Name length (in characters) to the names of that length.
    using ByLength = std::map<std::size_t, std::vector<std::string>>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // An index older than this is refreshed on its next use.
    static constexpr std::chrono::seconds refreshAge{600};

    // Always scanned besides the search path.
    static const std::vector<std::string>& fixedSearchFolders();
    static const std::set<std::string>& shellBuiltins();

    // The current index: scanned here when none exists yet; a stale one is
    // returned at once while one background refresh replaces it.
    static ByLength pathCommandsByLength();
    static void refreshPathIndexInBackground();
    // The search path the panes get (the login shell's folders merged with
    // ours) plus the fixed folders. Touches no shared state; any thread.
    static ByLength scanPathCommands();
    // The folders of `searchPath` (":"-separated) and the fixed ones, each
    // once; hidden names skipped, a name found twice listed once.
    static ByLength scanFolders(std::string_view searchPath);

    // Optimal string alignment over scalars (swap of neighbours costs 1);
    // above `limit` only means too far.
    static int editDistance(std::u32string_view a, std::u32string_view b, int limit);
    static int editDistance(std::string_view a, std::string_view b, int limit);
    // Levenshtein over user-perceived characters, no swaps.
    static int editDistance(std::string_view a, std::string_view b);

    static std::optional<std::string> notFoundName(std::string_view in);
    static std::optional<std::string> attestedWord(std::string_view in);
    static std::optional<std::string> singleTokenSwap(std::string_view line, std::string_view to);
    static bool isHeadOnlyEdit(std::string_view candidate, std::string_view of);

    // Tests replace the clock and the scan; either empty restores the real
    // one. Forgets the index.
    static void setForTesting(Clock clock, std::function<ByLength()> scan);
    static bool isRefreshing();
};

}  // namespace tarnwick
