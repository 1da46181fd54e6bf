// The pointed element: its label and selector, the decoding of the probe's
// answer (anything unusable reads as no element), the probe call's point,
// and the brief's lines for elements in the top document and in frames.
#include <gtest/gtest.h>

#include <QStringList>

#include "Tarnwick/Core/Browser/InspectedElement.h"

namespace tarnwick {
namespace {

// The XPath is built from the tag alone, so expected texts can be read off the arguments. It stays
// the same for an element in a frame, because it is relative to the innermost document.
InspectedElement element(QString tag, QString id, QString cls, QRectF rect, QString text = {},
                         std::vector<InspectedElement::FrameHop> frames = {}) {
    InspectedElement e;
    e.xpath = QStringLiteral("/html/body/") + tag;
    e.tag = tag;
    e.id = id;
    e.cls = cls;
    e.text = text;
    e.rect = rect;
    e.frames = std::move(frames);
    return e;
}

// Sizes are cut toward zero, not rounded: 84.9 gives 84, and -3.7 gives -3 where rounding down
// would give -4. Each space in the class list becomes a dot, so two spaces in "a  b" leave two
// dots. An empty id or class adds no mark.
TEST(InspectedElement, LabelNamesSelectorAndTruncatedSize) {
    struct Case {
        InspectedElement e;
        const char* label;
    } cases[] = {
        {element("a", "home", "nav link", {10, 10, 84.9, 20.2}), "a#home.nav.link  84×20"},
        {element("div", "", "", {0, 0, 300, 40}), "div  300×40"},
        {element("button", "go", "primary", {0, 0, 90.5, 31.99}), "button#go.primary  90×31"},
        {element("div", "main", "a  b", {0, 0, 1, 1}), "div#main.a..b  1×1"},
        {element("span", "", "x", {0, 0, -3.7, 2}), "span.x  -3×2"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.label(), QString::fromUtf8(c.label));
}

// An answer must be a JSON object with a string as its xpath. {"tag": "a"} is well formed but
// could not be located in the page, so it counts as no element.
TEST(InspectedElement, DecodeRefusesUnusableAnswers) {
    for (const char* answer :
         {"null", "undefined", "", "not json", "[1,2]", "\"text\"", "{}", "{\"xpath\": 3}", "{\"tag\": \"a\"}"})
        EXPECT_FALSE(pointingprobe::decode(QString::fromUtf8(answer)).has_value()) << answer;
}

// Only xpath is required. A frame without src is kept with an empty one, so the chain of frames
// doesn't lose a step.
TEST(InspectedElement, DecodeFillsMissingMembersWithEmptyAndZero) {
    const auto full = pointingprobe::decode(QStringLiteral(
        R"({"xpath":"/html/body/a","tag":"a","id":"x","cls":"c d","text":"Go","x":1.5,"y":-4,"w":30,"h":12,)"
        R"("frames":[{"xpath":"/html/body/iframe","src":"inner.html"},{"xpath":"/html/body/div/iframe[2]"}]})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->rect, QRectF(1.5, -4, 30, 12));
    ASSERT_EQ(full->frames.size(), 2u);
    EXPECT_EQ(full->frames[0], (InspectedElement::FrameHop{"/html/body/iframe", "inner.html"}));
    EXPECT_EQ(full->frames[1], (InspectedElement::FrameHop{"/html/body/div/iframe[2]", ""}));

    // A member of the wrong type reads like a missing one: the number 7 gives an empty tag, the
    // text "1" gives 0 for x, and a text for frames gives an empty list.
    const auto sparse = pointingprobe::decode(QStringLiteral(R"({"xpath":"/html","tag":7,"x":"1","frames":"no"})"));
    ASSERT_TRUE(sparse.has_value());
    EXPECT_EQ(sparse->tag, QString());
    EXPECT_EQ(sparse->rect, QRectF());
    EXPECT_TRUE(sparse->frames.empty());
}

TEST(InspectedElement, ProbeCallCarriesThePointInShortestForm) {
    const auto script = pointingprobe::script(412, 97.5);
    ASSERT_TRUE(script.has_value());
    EXPECT_TRUE(script->contains(QStringLiteral("return probe(document, 412, 97.5, 0);\n})()")));
    EXPECT_TRUE(script->startsWith(QStringLiteral("(function(){ try { const r = (")));
    EXPECT_TRUE(script->contains(QStringLiteral("'\\u0000ERR:'")));
}

// The head is the same for all cases, with the viewport's 800.7 cut to 800. Lines without content
// are left out: an empty text, an empty comment, and the src note of a frame that has none. Frames
// are numbered from the outside in, and with frames present the XPath line says that it holds
// inside the innermost one.
TEST(InspectedElement, BriefLinesForTopDocumentFramesAndBareSends) {
    const QString head = QStringLiteral(
        "User annotations from the tarnwick browser pane. Review and fix what they point at.\n"
        "URL: http://127.0.0.1/p\nViewport: pc (800x600)\nScreenshot (user annotations baked in): /s/p.png\n");
    struct Case {
        std::optional<InspectedElement> e;
        const char* comment;
        const char* tail;
    } cases[] = {
        {element("button", "go", "primary", {12.9, -3.2, 90.5, 31.99}, "Buy now"), "make it red",
         "Element (clicked by user): button#go.primary\nFull XPath: /html/body/button\n"
         "Element bbox (viewport coordinates): (x:12, y:-3, w:90, h:31)\nElement text: \"Buy now\"\n"
         "User comment: make it red\n"},
        {element("a", "", "", {5, 6, 7, 8}, "", {{"/html/body/iframe", "inner.html"}, {"/html/body/iframe[2]", ""}}),
         "",
         "Element (clicked by user): a\n"
         "Frame 1 (iframe element, full XPath in its parent document): /html/body/iframe (src: inner.html)\n"
         "Frame 2 (iframe element, full XPath in its parent document): /html/body/iframe[2]\n"
         "Full XPath (inside the innermost frame): /html/body/a\n"
         "Element bbox (viewport coordinates): (x:5, y:6, w:7, h:8)\n"},
        {std::nullopt, "look", "User comment: look\n"},
        {std::nullopt, "", ""},
    };
    // The last case has neither element nor comment, so the result must be the head alone, without
    // a trailing line.
    for (const auto& c : cases)
        EXPECT_EQ(pointingInstructions(QStringLiteral("http://127.0.0.1/p"), QStringLiteral("pc"), QSizeF(800.7, 600),
                                       QStringLiteral("/s/p.png"), QString::fromUtf8(c.comment), c.e),
                  head + QString::fromUtf8(c.tail));
}

}  // namespace
}  // namespace tarnwick
