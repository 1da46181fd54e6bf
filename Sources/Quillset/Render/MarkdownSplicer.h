#pragma once
// Puts a web editor's normalised markdown back into the file's own source:
// runs of output blocks whose text equals the normalised text of a run of
// source blocks are written as that source, the rest as the editor wrote it.
// Blocks the user never touched therefore keep their exact bytes.

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace quillset {

struct MarkdownSplicer {
    enum class Kind { frontmatter, fence, heading, quote, list, table, html, other };

    struct Block {
        QString text;            // the block's lines joined with LF, no LF at the end
        QString separatorAfter;  // the LFs up to the next block (or the end)
        Kind kind = Kind::other;
        bool operator==(const Block&) const = default;
    };

    struct Group {
        int64_t start = 0;  // first source block of the run
        int64_t span = 1;   // 1 to 3 blocks
        bool operator==(const Group&) const = default;
    };

    struct Fence {
        QChar ch;
        int64_t len = 0;
        bool operator==(const Fence&) const = default;
    };

    struct Sources {
        std::vector<Group> groups;
        QStringList texts;
    };

    std::vector<Block> originals;
    QHash<QString, std::vector<Group>> map;

    static std::vector<Block> scanBlocks(QStringView text);
    // Every run of one to three consecutive blocks and its source text.
    static Sources groupSources(QStringView original);
    // None for an empty source, one starting with LF, one without blocks, or
    // groups that do not fit it.
    static std::optional<MarkdownSplicer> make(QStringView original, const std::vector<Group>& groups,
                                               const QStringList& normalizedTexts);
    QString splice(QStringView current) const;

    static std::optional<Fence> fenceOpen(QStringView line);
    static bool isFenceClose(QStringView line, QChar ch, int64_t minLen);
    static Kind classify(QStringView firstLine);
};

}  // namespace quillset
