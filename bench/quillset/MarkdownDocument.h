#pragma once
// A markdown document of every construct the engine knows, repeated up to a
// size: the corpus of the markdown benchmarks.

#include <QString>

namespace quillset::bench {

inline QString makeDocument(qsizetype size) {
    QString doc;
    for (int i = 0; doc.size() < size; ++i) {
        switch (i % 7) {
            case 0: doc += u"## Section %1\n\n"_qs.arg(i); break;
            case 1:
                doc +=
                    u"Some *emphasis*, **strong** and `code` in paragraph %1, with a [link](https://x.y/%1) and $x^2$.\nA second line of the same paragraph.\n\n"_qs
                        .arg(i);
                break;
            case 2: doc += u"- item one\n- [x] item two with ~~strike~~\n  - nested ==mark==\n\n"_qs; break;
            case 3: doc += u"> quoted *text* %1\n> more\n\n"_qs.arg(i); break;
            case 4: doc += u"| a | b |\n|---|:-:|\n| 1 | %1 |\n\n"_qs.arg(i); break;
            case 5: doc += u"```js\nlet x = %1;\n```\n\n"_qs.arg(i); break;
            case 6:
                doc +=
                    u"Plain text paragraph number %1 without any markup at all, long enough to matter.\n\n"_qs.arg(i);
                break;
        }
    }
    return doc;
}

}  // namespace quillset::bench
