// The questions of a close, as one trace per case: documents offered one at
// a time or all at once, a failed save stopping the close, Don't Save taking
// effect only when nothing cancels, and busy panes named last.
#include <algorithm>
#include <string>
#include <vector>

#include "Tarnwick/Core/Panes/CloseDecisions.h"

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

using A = CloseAnswer;

// Each case scripts the answers and compares the whole trace, so a missing, extra or misplaced
// step fails it. Saves run as soon as they are answered, while discards wait until the close is
// certain. With save, dontSave, save for a.md, b.cpp and c.py, the discard of b.cpp comes last,
// after c.py has been asked about and saved.
TEST(CloseDecisions, EveryCloseAsksInOrderAndStopsAtTheFirstRefusal) {
    struct Case {
        const char* name;
        std::vector<std::string> documents;
        std::vector<std::string> failing;  // documents whose save fails
        std::vector<std::string> busy;
        // When false, busy panes raise no question and do not hold up the close, whatever
        // closeBusy says.
        bool confirmBusy;
        // Used up in order, one per question. saveAll and dontSaveAll settle the current document
        // and those after it, so a single saveAll covers three documents.
        std::vector<A> answers;
        // The reply to the busy question; it has no effect in cases where that question is not
        // asked.
        bool closeBusy;
        bool proceeds;
        std::vector<std::string> trace;
    };
    // The rows are filled by position, so a new member of Case has to be added to every row in the
    // same place. The number in an "ask" entry counts the documents still open, the one asked
    // about included: three documents give 3, 2, 1.
    const std::vector<Case> cases = {
        {"nothing unsaved, nothing busy", {}, {}, {}, true, {}, false, true, {}},
        {"one document saved", {"a.md"}, {}, {}, true, {A::save}, false, true, {"ask a.md 1", "save a.md"}},
        {"one document left unsaved",
         {"a.md"},
         {},
         {},
         true,
         {A::dontSave},
         false,
         true,
         {"ask a.md 1", "discard a.md"}},
        {"cancel keeps everything", {"a.md", "b.cpp"}, {}, {}, true, {A::cancel}, false, false, {"ask a.md 2"}},
        {"each document answered on its own",
         {"a.md", "b.cpp", "c.py"},
         {},
         {},
         true,
         {A::save, A::dontSave, A::save},
         false,
         true,
         {"ask a.md 3", "save a.md", "ask b.cpp 2", "ask c.py 1", "save c.py", "discard b.cpp"}},
        {"save all asks once",
         {"a.md", "b.cpp", "c.py"},
         {},
         {},
         true,
         {A::saveAll},
         false,
         true,
         {"ask a.md 3", "save a.md", "save b.cpp", "save c.py"}},
        {"don't save all after one save",
         {"a.md", "b.cpp", "c.py"},
         {},
         {},
         true,
         {A::save, A::dontSaveAll},
         false,
         true,
         {"ask a.md 3", "save a.md", "ask b.cpp 2", "discard b.cpp", "discard c.py"}},
        {"a cancel after Don't Save discards nothing",
         {"a.md", "b.cpp"},
         {},
         {},
         true,
         {A::dontSave, A::cancel},
         false,
         false,
         {"ask a.md 2", "ask b.cpp 1"}},
        {"a failed save says why and keeps the rest",
         {"a.md", "b.cpp", "c.py"},
         {"b.cpp"},
         {},
         true,
         {A::saveAll},
         false,
         false,
         {"ask a.md 3", "save a.md", "save b.cpp", "failed b.cpp: disk full"}},
        {"busy panes are named after the documents",
         {"a.md"},
         {},
         {"vim", "npm"},
         true,
         {A::dontSave},
         true,
         true,
         {"ask a.md 1", "busy vim, npm", "discard a.md"}},
        {"refusing to end busy panes discards nothing",
         {"a.md"},
         {},
         {"vim"},
         true,
         {A::dontSave},
         false,
         false,
         {"ask a.md 1", "busy vim"}},
        {"with the setting off documents still ask, programs do not",
         {"a.md"},
         {},
         {"vim"},
         false,
         {A::save},
         false,
         true,
         {"ask a.md 1", "save a.md"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> trace;
        std::vector<ClosingDocument> documents;
        for (const auto& name : c.documents) {
            // Worked out here and captured by value together with the name, since the callbacks
            // run later, when this loop iteration is over.
            const bool fails = std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end();
            documents.push_back({.name = name,
                                 .save = [&trace, name, fails]() -> std::optional<std::string> {
                                     // Recorded before the outcome is known, so a failing save
                                     // leaves "save b.cpp" followed by "failed b.cpp: disk full".
                                     trace.push_back("save " + name);
                                     // A returned text is the reason for the failure and reaches
                                     // saveFailed; nullopt means the document was saved.
                                     if (fails) return "disk full";
                                     return std::nullopt;
                                 },
                                 .discard = [&trace, name] { trace.push_back("discard " + name); }});
        }
        std::size_t asked = 0;
        const CloseDialogs dialogs{
            .askSave =
                [&](const SaveQuestion& q) {
                    trace.push_back("ask " + q.document + " " + std::to_string(q.remaining));
                    // The index counts from the start of the full list, not among the documents
                    // that remain. An index out of range makes at() throw instead of reading past
                    // the end.
                    EXPECT_EQ(c.documents.at(q.index), q.document);
                    // A question beyond the script is answered with cancel, which ends the close,
                    // and the extra "ask" entry then shows up in the trace comparison.
                    return asked < c.answers.size() ? c.answers[asked++] : A::cancel;
                },
            .saveFailed = [&](const std::string& doc,
                              const std::string& why) { trace.push_back("failed " + doc + ": " + why); },
            .askBusy =
                [&](const std::string& names) {
                    // The names arrive already joined into one text, such as "vim, npm".
                    trace.push_back("busy " + names);
                    return c.closeBusy;
                },
        };
        EXPECT_EQ(decideClose(documents, c.busy, c.confirmBusy, dialogs), c.proceeds);
        EXPECT_EQ(trace, c.trace);
        // Catches a close that stops too early and leaves answers unused.
        EXPECT_EQ(asked, c.answers.size()) << "every scripted answer was asked for";
    }
}

// Only a program at work makes a close ask: the shell at its prompt does
// not, nor does a coding agent idle at its own prompt.
TEST(CloseDecisions, AnAgentIdleAtItsPromptIsNotBusy) {
    struct Case {
        PaneForeground foreground;
        bool busy;
    };
    // Without a foreign program the pane is not busy, even if an agent is reported as running.
    // With one it is busy unless a detected agent is at "logo", "done" or "inactive"; "stalled"
    // and "approval" still count as work.
    const std::vector<Case> cases = {
        {{.foreignProgram = false}, false},
        {{.foreignProgram = false, .agentDetected = true, .agentActivity = "running"}, false},
        {{.foreignProgram = true}, true},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "logo"}, false},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "done"}, false},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "inactive"}, false},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "running"}, true},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "thinking"}, true},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "stalled"}, true},
        {{.foreignProgram = true, .agentDetected = true, .agentActivity = "approval"}, true},
    };
    // These cases have no name, so a failure prints the three inputs instead.
    for (const Case& c : cases)
        EXPECT_EQ(isBusyForClose(c.foreground), c.busy)
            << c.foreground.foreignProgram << " " << c.foreground.agentDetected << " " << c.foreground.agentActivity;
}

}  // namespace
}  // namespace tarnwick::panes
