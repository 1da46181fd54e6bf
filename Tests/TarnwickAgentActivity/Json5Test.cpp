/*
 * Compares json5::decode with a second decoder, text by text. The list of texts is written as JSON
 * to a temporary file, a Python script decodes each one and prints a line for it, and those lines
 * are matched to the texts by position. A separate test covers the depth, size and UTF-8 limits
 * without Python.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentActivity/Json5.h"

namespace tarnwick {
namespace {

using nlohmann::json;

// Texts that Codex's exec code passes as tool arguments, and the JSON5 corners
// around them. Each is decoded here and by Debian's python3-json5; the two
// must agree on success and on the value.
const std::vector<std::string> kTexts = {
    "{prompt: 'hi', model: 'opus',}",
    "{prompt: 'x', sessionId: 's1'}",
    R"({"prompt": "double", "cwd": "/w"})",
    "{prompt: 'it\\'s', model: \"say \\\"hi\\\"\"}",
    "{ // comment\n prompt: /* inline */ 'p', }",
    "{prompt: 'a\\\nb'}",
    "{prompt: '\\x41\\u00e9\\ud83d\\ude00\\t'}",
    "{$key: 1, _k2: 2, k3$: [1, 2, 3,]}",
    "{n: -5, p: +7, h: 0x1F, f: .5, g: 5., e: 1e3}",
    "{prompt: 'caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac'}",
    "{nested: {deep: [{a: null, b: true, c: false}]}}",
    "[1, 'two', {three: 3},]",
    "'just a string'",
    "{prompt: 'x', prompt: 'last wins'}",
    "{prompt: 'unterminated}",
    "{prompt 'no colon'}",
    "{prompt: 'x',,}",
    "{prompt: 'line\nbreak'}",
    "{1key: 'x'}",
    "{prompt: 'x'} trailing",
    "/* unclosed {prompt: 'x'}",
    "{prompt: 012}",
    "",
};

TEST(Json5, AgreesWithPythonJson5) {
    test::TempFolder dir;
    // As a JSON array the texts reach the script unchanged, including their quotes and line feeds.
    const std::string input = dir.write("texts.json", json(kTexts).dump());
    // One line per text keeps the positions aligned, and json.dumps escapes line feeds inside
    // values. A decoded string is printed in quotes, so a bare ERROR cannot be mistaken for a
    // value.
    const std::string script = dir.write("oracle.py",
                                         "import json, json5, sys\n"
                                         "for t in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                                         "    try:\n"
                                         "        v = json5.loads(t)\n"
                                         "        print(json.dumps(v, sort_keys=True, ensure_ascii=True))\n"
                                         "    except Exception:\n"
                                         "        print('ERROR')\n");
    const std::string command = "/usr/bin/python3 " + script + " " + input;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        output.append(buf, n);
    // The output is read to its end before pclose waits for the script. The import sits outside
    // the try, so a missing json5 module ends the script with a non-zero status instead of ERROR
    // lines.
    ASSERT_EQ(::pclose(pipe), 0) << "python3-json5 must be installed (scripts/install-deps.sh)";

    std::vector<std::string> expected;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t lf = output.find('\n', start);
        expected.push_back(output.substr(start, lf - start));
        start = lf + 1;
    }
    // The loop below indexes both lists with i, so unequal lengths must stop the test here.
    ASSERT_EQ(expected.size(), kTexts.size());
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        SCOPED_TRACE(kTexts[i]);
        auto ours = json5::decode(kTexts[i]);
        if (expected[i] == "ERROR") {
            EXPECT_FALSE(ours) << ours->dump();
        } else {
            ASSERT_TRUE(ours) << expected[i];
            // Comparing parsed values ignores key order and number style: 1000 and 1000.0 are
            // equal.
            EXPECT_EQ(*ours, json::parse(expected[i]));
        }
    }
}

TEST(Json5, BoundsDepthAndSize) {
    // The brackets are balanced, so depth is the one reason to fail: kMaxDepth levels decode, one
    // more does not.
    std::string deep(json5::kMaxDepth + 1, '[');
    deep += std::string(json5::kMaxDepth + 1, ']');
    EXPECT_FALSE(json5::decode(deep));
    std::string fits(json5::kMaxDepth, '[');
    fits += std::string(json5::kMaxDepth, ']');
    EXPECT_TRUE(json5::decode(fits));
    // The two quotes bring the text to kMaxBytes + 2.
    EXPECT_FALSE(json5::decode("'" + std::string(json5::kMaxBytes, 'x') + "'"));
    EXPECT_FALSE(json5::decode("{p: '\xff'}")) << "invalid UTF-8";
}

}  // namespace
}  // namespace tarnwick
