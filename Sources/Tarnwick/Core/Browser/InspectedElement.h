#pragma once
// The page element a user points at in a browser pane, the script that
// finds it under a point (descending into same-origin frames), the decoding
// of the script's answer, and the brief written for the agent that is to
// act on it.

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

struct InspectedElement {
    struct FrameHop {
        QString xpath;  // the frame element's XPath in its parent document
        QString src;
        bool operator==(const FrameHop&) const = default;
    };

    QString xpath;  // inside the innermost document
    QString tag, id;
    QString cls;                   // up to three class names, blank separated
    QString text;                  // collapsed, at most 80 characters
    QRectF rect;                   // CSS pixels of the top document's viewport
    std::vector<FrameHop> frames;  // outermost first

    // tag#id.a.b and, after two blanks, W×H truncated.
    QString label() const;
    // tag#id.a.b
    QString selector() const;
    bool operator==(const InspectedElement&) const = default;
};

// One agent pane offered as receiver of a pointing.
struct PointingTarget {
    QString id;  // the pane's drag id
    QString title;
    QString agentName;
    bool operator==(const PointingTarget&) const = default;
};

namespace pointingprobe {

inline constexpr int maxScriptBytes = 16384;

// The complete script asking for the element at (x, y), ready for the
// page; none when it would exceed `maxScriptBytes`.
std::optional<QString> script(double x, double y);
// The element in the script's JSON answer; none for anything unusable.
std::optional<InspectedElement> decode(const QString& answer);

}  // namespace pointingprobe

// The text file handed to the agent: URL, viewport, screenshot, element
// and comment, one fact a line, ending with a line feed.
QString pointingInstructions(const QString& urlString, const QString& device, QSizeF viewport, const QString& shotPath,
                             const QString& comment, const std::optional<InspectedElement>& element);

}  // namespace tarnwick
