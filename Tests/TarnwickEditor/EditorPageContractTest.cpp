/*
 * Checks both directions of the traffic between the editor page and the program. Incoming JSON
 * bodies go through parse, which either yields a message naming its callback and arguments or
 * drops the body. Outgoing calls are built as script text, with their argument encoded so that it
 * cannot break out of the call.
 */
#include "Tarnwick/Core/Editor/EditorPageContract.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using nlohmann::json;

// The callback a body reaches ("dropped" when none), as the probe prints it.
std::string deliver(const json& body) {
    // An empty result means the body was refused. Otherwise describe names the callback, so a row
    // can compare one word for both outcomes.
    const auto m = EditorPageContract::parse(body);
    return m ? m->describe()["callback"].get<std::string>() : "dropped";
}

TEST(EditorPageContract, MessageValidation) {
    const std::string max(EditorPageContract::maxContentBytes, 'a');
    // Three-byte characters count by their UTF-8 length.
    std::string multibyte;
    // Whole characters up to the limit, rounded down, so the text is at most two bytes short of
    // it. One more three-byte character therefore always goes over, although the number of
    // characters is only about a third of the limit.
    for (std::size_t i = 0; i < EditorPageContract::maxContentBytes / 3; ++i) multibyte += "€";
    struct Case {
        const char* name;
        json body;
        const char* callback;
    };
    // Many rows come in pairs around a limit: a doc of 64 bytes passes and 65 fails, and zoom is
    // accepted from 0.25 to 5 with both ends included. Types are strict, so a number written as
    // text is dropped. A version has to be whole but may be negative. Links pass only with a
    // lower-case https scheme in these rows.
    const Case cases[] = {
        {"string body", "ready", "dropped"},
        {"numeric type", {{"type", 3}}, "dropped"},
        {"unknown type", {{"type", "nope"}}, "dropped"},
        {"ready", {{"type", "ready"}}, "onReady"},
        {"doc of 64 bytes",
         {{"type", "fileChanged"}, {"doc", std::string(64, 'd')}, {"version", 1}, {"content", ""}},
         "onFileChanged"},
        {"doc of 65 bytes",
         {{"type", "fileChanged"}, {"doc", std::string(65, 'd')}, {"version", 1}, {"content", ""}},
         "dropped"},
        {"fractional version", {{"type", "fileChanged"}, {"doc", "d"}, {"version", 3.5}, {"content", ""}}, "dropped"},
        {"string version", {{"type", "saveRequested"}, {"doc", "d"}, {"version", "3"}, {"content", ""}}, "dropped"},
        {"save requested",
         {{"type", "saveRequested"}, {"doc", "d"}, {"version", -2}, {"content", "x"}},
         "onSaveRequested"},
        {"content at the limit", {{"type", "contentChanged"}, {"content", max}}, "onContentChanged"},
        {"content one byte over", {{"type", "contentChanged"}, {"content", max + "a"}}, "dropped"},
        {"multibyte at the limit", {{"type", "contentSettled"}, {"content", multibyte}}, "onContentSettled"},
        {"multibyte over", {{"type", "contentSettled"}, {"content", multibyte + "€"}}, "dropped"},
        {"zoom 0.25", {{"type", "zoomChanged"}, {"zoom", 0.25}}, "onZoomChanged"},
        {"zoom 5", {{"type", "zoomChanged"}, {"zoom", 5}}, "onZoomChanged"},
        {"zoom 0.2499", {{"type", "zoomChanged"}, {"zoom", 0.2499}}, "dropped"},
        {"zoom 5.01", {{"type", "zoomChanged"}, {"zoom", 5.01}}, "dropped"},
        {"zoom text", {{"type", "zoomChanged"}, {"zoom", "2"}}, "dropped"},
        {"https link", {{"type", "openLink"}, {"url", "https://example.org/a"}}, "onOpenLink"},
        {"mailto link", {{"type", "openLink"}, {"url", "mailto:a@b.c"}}, "dropped"},
        {"file link", {{"type", "openLink"}, {"url", "file:///etc/passwd"}}, "dropped"},
        {"upper-case scheme", {{"type", "openLink"}, {"url", "HTTPS://example.org"}}, "dropped"},
        {"audio attachment", {{"type", "pickAttachment"}, {"kind", "audio"}}, "dropped"},
        {"video attachment", {{"type", "pickAttachment"}, {"kind", "video"}}, "onPickAttachment"},
        {"attachment",
         {{"type", "saveAttachment"}, {"id", "i"}, {"name", "a.png"}, {"data", "aGk="}},
         "onSaveAttachment"},
        {"bad base64", {{"type", "saveAttachment"}, {"id", "i"}, {"name", "a.png"}, {"data", "a Gk="}}, "dropped"},
        {"33-byte id",
         {{"type", "saveAttachment"}, {"id", std::string(33, 'i')}, {"name", "n"}, {"data", ""}},
         "dropped"},
        {"256-byte name",
         {{"type", "saveAttachment"}, {"id", "i"}, {"name", std::string(256, 'n')}, {"data", ""}},
         "dropped"},
        {"oversized md", {{"type", "selectionSnapshot"}, {"md", max + "a"}, {"plain", "p"}}, "dropped"},
        {"copy text", {{"type", "copyText"}, {"text", "t"}}, "onCopyText"},
        {"ime", {{"type", "imeDiag"}}, "debugLog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliver(c.body), c.callback);
    }
}

TEST(EditorPageContract, DeliveredArguments) {
    // Reads the result without checking it, so it may only be given bodies that parse accepts.
    auto args = [](const json& body) { return EditorPageContract::parse(body)->describe()["args"]; };
    // An md of the wrong type arrives as null and the plain text is still delivered, whereas an md
    // that is too long drops the whole message.
    EXPECT_EQ(args({{"type", "selectionSnapshot"}, {"plain", "p"}, {"md", 3}}), json::array({nullptr, "p"}));
    // A missing active flag counts as false.
    EXPECT_EQ(args({{"type", "composition"}}), json::array({false}));
    EXPECT_EQ(args({{"type", "composition"}, {"active", true}}), json::array({true}));
    // The diagnostic text is cut to 40 of its 50 characters. The space at the end stays even
    // though nothing follows it.
    EXPECT_EQ(args({{"type", "imeDiag"}, {"m", std::string(50, 'm')}}),
              json::array({"mdime: " + std::string(40, 'm') + " "}));
    // The data is decoded before delivery and described by its length: "aGk=" stands for the two
    // bytes of "hi".
    EXPECT_EQ(args({{"type", "saveAttachment"}, {"id", "i"}, {"name", "n"}, {"data", "aGk="}}),
              json::array({"i", "n", 2}));
}

TEST(EditorPageContract, CallEncoding) {
    // The call starts with a check that TWEditor exists, so it does nothing on a page that has not
    // set it up yet.
    EXPECT_EQ(EditorPageContract::callScript("saveActive", std::nullopt),
              "window.TWEditor && window.TWEditor.saveActive()");
    // The argument travels as a JSON array with one element, and [0] takes it out again. Even "-1"
    // stays a string this way.
    EXPECT_EQ(EditorPageContract::callScript("findStep", std::string("-1")),
              "window.TWEditor && window.TWEditor.findStep([\"-1\"][0])");
    // U+2028 is legal inside a JSON string, but older JavaScript reads it as the end of a line,
    // which would break the script. It is therefore written as an escape, like U+2029 below.
    EXPECT_EQ(EditorPageContract::callScript("setContent", std::string("a\"b\\c\nd\u2028e")),
              "window.TWEditor && window.TWEditor.setContent([\"a\\\"b\\\\c\\nd\\u2028e\"][0])");
    EXPECT_EQ(EditorPageContract::objectCallScript("openFile", json{{"doc", "x\u2029"}}),
              "window.TWEditor && window.TWEditor.openFile({\"doc\":\"x\\u2029\"})");
    // Only an object is accepted as the argument, so an array gives no script at all.
    EXPECT_FALSE(EditorPageContract::objectCallScript("openFile", json::array()));
    // A lone FF byte is not UTF-8, and the JSON library cannot write it out. The result is empty
    // instead of an exception.
    EXPECT_FALSE(EditorPageContract::objectCallScript("openFile", json{{"doc", "\xFF"}})) << "not serialisable";
}

}  // namespace
}  // namespace tarnwick
