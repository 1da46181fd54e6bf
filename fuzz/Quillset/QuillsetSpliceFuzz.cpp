// With a page that hands every run back unchanged, splicing the source gives
// the source back except for blank lines before the first block and the spaces
// and tabs on blank lines between blocks.
#include <QRegularExpression>

#include "FuzzText.h"
#include "Quillset/Render/MarkdownSplicer.h"

using namespace quillset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString source = fuzz::textOf(data, size);
    const MarkdownSplicer::Sources runs = MarkdownSplicer::groupSources(source);
    const std::optional<MarkdownSplicer> splicer = MarkdownSplicer::make(source, runs.groups, runs.texts);
    if (!splicer) return 0;
    QString blocks;
    for (const MarkdownSplicer::Block& b : splicer->originals) blocks += b.text + b.separatorAfter;
    fuzz::check(splicer->splice(source) == blocks);
    // The blocks lose nothing but spaces and tabs (on blank lines) and the
    // blank lines before the first block.
    static const QRegularExpression spaces(u"[ \\t]"_qs), leadingLFs(u"^\\n+"_qs);
    fuzz::check(QString(blocks).remove(spaces).remove(leadingLFs) == QString(source).remove(spaces).remove(leadingLFs));
    return 0;
}
