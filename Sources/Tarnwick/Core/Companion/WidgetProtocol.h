#pragma once
// The lines of the notch companion's bridge: one compact JSON object per
// line, both ways. The envelope (`WidgetMessage`), the application's own tab
// and pane cards, and the companion's widget vocabulary, which the
// application never fills but must still accept or refuse as a whole.
//
// Reading rules: a missing key and null are alike absent; unknown keys are
// ignored at every level; a missing required field or one value of the wrong
// JSON type anywhere fails the whole line; integers need an integral value,
// numbers take any JSON number, booleans are never numbers. Writing leaves
// absent fields out (never null), keeps a present empty list, and refuses a
// non-finite number. No Qt; any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::companion {

struct WidgetEar {
    std::optional<std::string> symbol{};
    std::string text{};
    std::optional<double> level{};
    std::optional<std::int64_t> tint{};
    std::int64_t priority = 0;
    std::optional<std::string> sprite{};
    std::optional<std::string> meta{};
    bool operator==(const WidgetEar&) const = default;
};

struct WidgetAction {
    std::string id{};
    std::string title{};
    std::optional<std::string> symbol{};
    std::optional<std::int64_t> tint{};
    std::optional<std::string> detail{};
    bool operator==(const WidgetAction&) const = default;
};

struct WidgetItem {
    std::string id{};
    std::optional<std::string> title{};
    std::optional<std::string> path{};
    std::optional<std::string> meta{};
    std::optional<std::string> sub{};
    std::optional<std::int64_t> tint{};
    bool operator==(const WidgetItem&) const = default;
};

struct WidgetDecl {
    std::string id{};
    std::string kind{};
    std::string title{};
    std::optional<std::string> symbol{};
    std::optional<std::int64_t> minW{}, minH{}, maxW{}, maxH{};
    std::optional<std::string> chart{};
    bool operator==(const WidgetDecl&) const = default;
};

struct WidgetData {
    std::optional<std::string> value{}, unit{}, meta{};
    std::optional<std::vector<double>> series{}, series2{};
    std::optional<double> gauge{};
    std::optional<std::vector<std::vector<std::string>>> breakdown{};
    std::optional<std::int64_t> seriesCap{};
    std::optional<std::vector<double>> values{};
    std::optional<std::int64_t> valuesSplit{};
    std::optional<double> pressure{};
    std::optional<std::vector<double>> pressureSeries{}, seriesLong{}, series2Long{}, loadSeries{};
    std::optional<std::vector<std::vector<double>>> valuesSeries{};
    std::optional<std::vector<std::vector<std::string>>> procs{};
    std::optional<std::int64_t> procsTotal{};
    std::optional<double> procsSumGB{};
    std::optional<std::vector<double>> partsGB{};
    std::optional<std::map<std::string, std::string>> facts{};
    bool operator==(const WidgetData&) const = default;
};

struct WidgetStatus {
    std::optional<std::string> sprite{}, text{};
    bool operator==(const WidgetStatus&) const = default;
};

struct WidgetSnapLayout {
    std::string id{};
    std::string name{};
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::vector<std::vector<std::int64_t>> zones{};
    bool operator==(const WidgetSnapLayout&) const = default;
};

// The application's tab in the companion.
struct WidgetTab {
    std::string title{};
    std::optional<std::string> symbol{};
    // A PNG in standard base64.
    std::optional<std::string> icon{};
    double width = 0;
    double height = 0;
    bool operator==(const WidgetTab&) const = default;
};

struct WidgetAgentPresentation {
    std::optional<std::string> agent{};
    std::string activity{};
    std::optional<std::string> sprite{};
    std::optional<std::string> reason{};
    std::int64_t revision = 0;
    std::string sourceEpoch{};
    // Seconds since 1970.
    double observedAt = 0;
    std::optional<std::int64_t> pid{};
    bool operator==(const WidgetAgentPresentation&) const = default;
};

struct WidgetPane {
    std::string id{};
    std::string title{};
    std::optional<std::vector<double>> frame{};
    std::optional<std::string> tty{};
    std::optional<WidgetAgentPresentation> agentPresentation{};
    std::optional<bool> unread{};
    std::optional<std::string> agentSessionId{};
    bool operator==(const WidgetPane&) const = default;
};

// One card: the application sends one per pane.
struct WidgetSession {
    std::string id{};
    std::string title{};
    std::optional<std::string> subtitle{};
    std::optional<std::string> thumb{};
    std::optional<std::string> state{};
    std::optional<std::vector<WidgetPane>> panes{};
    std::optional<std::string> windowId{};
    // 0xRRGGBB.
    std::optional<std::int64_t> bg{};
    bool operator==(const WidgetSession&) const = default;
};

// One line. No equality: lines are built fresh and sent whole.
struct WidgetMessage {
    std::int64_t v = 1;
    std::string type{};
    std::string app{};
    std::optional<std::string> name{};
    std::optional<WidgetEar> ear{};
    std::optional<std::vector<WidgetAction>> actions{};
    std::optional<std::vector<WidgetItem>> items{};
    std::optional<std::string> itemsTitle{};
    std::optional<WidgetTab> tab{};
    std::optional<std::vector<WidgetSession>> sessions{};
    std::optional<std::string> actionId{};
    std::optional<std::string> itemId{};
    std::optional<std::vector<double>> rect{};
    std::optional<std::vector<WidgetDecl>> widgets{};
    std::optional<std::string> widgetId{};
    std::optional<WidgetData> data{};
    std::optional<std::vector<std::string>> placedIds{};
    std::optional<std::string> text{};
    std::optional<std::string> lang{};
    std::optional<WidgetStatus> status{};
    std::optional<std::string> phase{};
    std::optional<std::string> dragApp{};
    std::optional<std::string> dragTitle{};
    std::optional<std::string> zone{};
    std::optional<std::vector<WidgetSnapLayout>> snapLayouts{};
};

// The compact JSON object without the line feed; nothing when a number
// anywhere is not finite. A string that is not UTF-8 goes with U+FFFD.
std::optional<std::string> encodeWidgetMessage(const WidgetMessage& message);
// One line without its line feed; the whole message or nothing.
std::optional<WidgetMessage> decodeWidgetMessage(std::string_view line);

// Cuts the bridge's byte stream into lines at line feeds; empty lines are
// skipped and bytes after the last line feed wait for the next chunk.
class WidgetLineSplitter {
public:
    // The companion's commands are a few hundred bytes; a megabyte without a
    // line feed is a peer that is not speaking this protocol.
    static constexpr std::size_t maxLineBytes = 1 << 20;

    // Appends the complete lines (without their line feed) to `lines`;
    // false when an unterminated line grows past the bound (the bytes held
    // are dropped then).
    bool append(std::string_view chunk, std::vector<std::string>& lines);
    void clear() { pending_.clear(); }
    std::size_t pendingBytes() const { return pending_.size(); }

private:
    std::string pending_;
};

}  // namespace tarnwick::companion
