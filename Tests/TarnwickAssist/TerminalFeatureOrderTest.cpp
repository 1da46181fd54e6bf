// The features every terminal view attaches and the order they hear its
// events in. Each feature's folder registers its own; a registration lost
// from the link (an object nothing refers to, left in its archive) or a
// place moved shows in the first test.
#include <string>
#include <vector>

#include <QKeyEvent>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TerminalFeatureOrderTest, EveryFeatureIsRegisteredOnceInKeyOrder) {
    std::vector<std::string> names;
    std::vector<int> places;
    for (const TerminalFeatureRegistration& feature : registeredTerminalFeatures()) {
        names.emplace_back(feature.name);
        places.push_back(feature.keyOrder);
        EXPECT_NE(feature.attach, nullptr) << feature.name;
    }
    // The order the view's key handler has always given keys in; the ghost
    // and the prompt gutter after the others for their layers' stacking,
    // the selection's copy last.
    const std::vector<std::string> keyOrder{
        "quick select", "agent reply", "ai invoke",    "archive", "input method", "links",        "resize",
        "preview",      "agent turn",  "context menu", "paste",   "ghost",        "prompt marks", "selection copy",
    };
    EXPECT_EQ(names, keyOrder);
    for (std::size_t i = 1; i < places.size(); ++i) EXPECT_LT(places[i - 1], places[i]) << names[i];
}

// A feature that writes each event it hears into a shared trace.
class RecordingFeature : public TerminalFeature {
public:
    RecordingFeature(std::string name, std::uint64_t hooks, std::string& trace, bool takes)
        : TerminalFeature(hooks), name_(std::move(name)), trace_(trace), takes_(takes) {}

    bool onKeyBeforeRouting(QKeyEvent&) override {
        trace_ += name_ + ".key ";
        return takes_;
    }
    void onLineEdited() override { trace_ += name_ + ".edited "; }

private:
    std::string name_;
    std::string& trace_;
    bool takes_;
};

struct First : RecordingFeature {
    using RecordingFeature::RecordingFeature;
};
struct Second : RecordingFeature {
    using RecordingFeature::RecordingFeature;
};
struct Third : RecordingFeature {
    using RecordingFeature::RecordingFeature;
};

TEST(TerminalFeatureOrderTest, EventsReachListenersInAttachOrderUntilOneTakesThem) {
    struct Case {
        const char* name;
        bool secondTakes;
        const char* trace;
    };
    // The second does not listen to line edits: it never hears one.
    const Case cases[] = {
        {"nobody takes the key", false, "first.key second.key third.key first.edited third.edited "},
        {"the second takes it from the third", true, "first.key second.key first.edited third.edited "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string trace;
        TerminalFeatures features;
        using Hook = TerminalFeature::Hook;
        features.attach(std::make_unique<First>("first", Hook::keyBeforeRouting | Hook::lineEdited, trace, false));
        features.attach(std::make_unique<Second>("second", Hook::keyBeforeRouting, trace, c.secondTakes));
        features.attach(std::make_unique<Third>("third", Hook::keyBeforeRouting | Hook::lineEdited, trace, false));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        EXPECT_EQ(features.keyBeforeRouting(key), c.secondTakes);
        features.lineEdited();
        features.scroll();  // nobody listens
        EXPECT_EQ(trace, c.trace);
        EXPECT_NE(features.find<Second>(), nullptr);
    }
}

}  // namespace
}  // namespace tarnwick
