/*
 * Finds the page element under a point and describes it for an agent. script() wraps the
 * JavaScript probe around the coordinates; the page's JSON answer goes to decode(), which builds
 * an InspectedElement, and pointingInstructions() turns that into lines of text. Nothing is kept
 * between calls, so the member names written by the probe's describe() and read by decode() are
 * the contract between the two halves and have to change together.
 */
#include "Tarnwick/Core/Browser/InspectedElement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <charconv>
#include <cmath>

#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

namespace {

// Truncated toward zero, as the brief and the labels show sizes.
QString whole(double v) {
    // Casting NaN or an infinity to an integer is undefined behaviour, so both show as 0.
    if (!std::isfinite(v)) return QStringLiteral("0");
    // 120.8 gives "120" and -3.7 gives "-3", where rounding would give 121 and -4.
    return QString::number(static_cast<long long>(std::trunc(v)));
}

// The shortest text that reads back as the same double.
QString shortest(double v) {
    // to_chars would write "nan" or "inf", which are not JavaScript numbers and would make the
    // script throw.
    if (!std::isfinite(v)) return QStringLiteral("0");
    char buffer[64];
    // to_chars ignores the locale, so the decimal sign stays a point; a comma would split one
    // argument into two. The shortest form of a double takes at most 24 characters, so the buffer
    // cannot run out and the error code is not looked at.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer));
}

// Ends open on "return probe(document, " for the caller's point.
const char* const probeBody = R"JS((function(){
  function xpathOf(el) {
    const parts = [];
    for (let n = el; n && n.nodeType === 1; n = n.parentNode) {
      const tag = n.tagName.toLowerCase();
      if (tag === 'html') { parts.unshift('html'); break; }
      let part = tag;
      const p = n.parentNode;
      if (p && p.children) {
        const same = Array.prototype.filter.call(p.children, c => c.tagName === n.tagName);
        if (same.length > 1) part += '[' + (same.indexOf(n) + 1) + ']';
      }
      parts.unshift(part);
    }
    return '/' + parts.join('/');
  }
  function describe(el) {
    const cls = (typeof el.className === 'string')
      ? el.className.trim().split(/\s+/).filter(s => s.length > 0).slice(0, 3).join(' ') : '';
    const raw = el.innerText || el.textContent || '';
    const text = String(raw).trim().replace(/\s+/g, ' ').slice(0, 80);
    const r = el.getBoundingClientRect();
    return { xpath: xpathOf(el), tag: el.tagName.toLowerCase(), id: el.id || '', cls: cls, text: text,
             x: r.left, y: r.top, w: r.width, h: r.height, frames: [] };
  }
  function probe(doc, x, y, depth) {
    const el = doc.elementFromPoint(x, y);
    if (!el || (typeof el.id === 'string' && el.id.indexOf('__tw_pen') === 0)) return null;
    const tag = el.tagName.toLowerCase();
    if ((tag === 'iframe' || tag === 'frame') && depth < 8) {
      let inner = null;
      try { inner = el.contentDocument; } catch (e) { inner = null; }
      if (inner && inner.documentElement) {
        const f = el.getBoundingClientRect();
        const sx = el.offsetWidth ? f.width / el.offsetWidth : 1;
        const sy = el.offsetHeight ? f.height / el.offsetHeight : 1;
        const found = probe(inner, (x - f.left) / sx - el.clientLeft, (y - f.top) / sy - el.clientTop, depth + 1);
        if (found) {
          found.x = f.left + (found.x + el.clientLeft) * sx;
          found.y = f.top + (found.y + el.clientTop) * sy;
          found.w = found.w * sx;
          found.h = found.h * sy;
          found.frames.unshift({ xpath: xpathOf(el), src: el.getAttribute('src') || '' });
          return found;
        }
      }
    }
    return describe(el);
  }
  return probe(document, )JS";

QString stringMember(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

double numberMember(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0;
}

}  // namespace

// Tag "div", id "main" and classes "a b" give "div#main.a.b". Each blank becomes one dot, so cls
// has to be single-spaced without blanks at its ends, as the probe's join leaves it.
QString InspectedElement::selector() const {
    QString out = tag;
    if (!id.isEmpty()) out += QLatin1Char('#') + id;
    if (!cls.isEmpty()) out += QLatin1Char('.') + QString(cls).replace(QLatin1Char(' '), QLatin1Char('.'));
    return out;
}

QString InspectedElement::label() const {
    return selector() + QStringLiteral("  ") + whole(rect.width()) + QChar(0x00D7) + whole(rect.height());
}

namespace pointingprobe {

// Completes the open call at the end of probeBody: for (12.5, 40) it reads "probe(document, 12.5,
// 40, 0);". The final 0 is the frame depth, which the probe raises by one per nested frame and
// stops descending at 8.
std::optional<QString> script(double x, double y) {
    const QString call =
        QString::fromUtf8(probeBody) + shortest(x) + QStringLiteral(", ") + shortest(y) + QStringLiteral(", 0);\n})()");
    if (call.toUtf8().size() > maxScriptBytes) return std::nullopt;
    // The wrapper makes each outcome a string. No element becomes "null"; an exception becomes
    // text starting with a NUL character, which is not JSON, so decode() yields nothing for it. An
    // answer cut at 65536 characters is no longer complete JSON and is dropped the same way.
    return QStringLiteral("(function(){ try { const r = (") + call +
           QStringLiteral(
               "\n);\n  const s = (typeof r === 'string') ? r : JSON.stringify(r);\n"
               "  return String(s).slice(0, 65536);\n"
               "} catch (e) { return '\\u0000ERR:' + String(e).slice(0, 2000); } })()");
}

std::optional<InspectedElement> decode(const QString& answer) {
    if (answer == QLatin1String("null") || answer == QLatin1String("undefined")) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    // Only the XPath is required, since without it the element cannot be located. Other members
    // fall back to empty text or 0.
    if (!o.value(QLatin1String("xpath")).isString()) return std::nullopt;
    InspectedElement e;
    e.xpath = stringMember(o, "xpath");
    e.tag = stringMember(o, "tag");
    e.id = stringMember(o, "id");
    e.cls = stringMember(o, "cls");
    e.text = stringMember(o, "text");
    // Needs no correction for frames: on its way out the probe maps the box into the top viewport.
    // With a frame at left 100, drawn at twice its layout size and with a border of 1, an inner x
    // of 10 becomes 100 + (10 + 1) * 2 = 122, and a width of 30 becomes 60.
    e.rect = QRectF(numberMember(o, "x"), numberMember(o, "y"), numberMember(o, "w"), numberMember(o, "h"));
    const QJsonValue frames = o.value(QLatin1String("frames"));
    if (frames.isArray()) {
        const QJsonArray list = frames.toArray();
        // One malformed hop discards the whole frame list but keeps the element. Skipping just
        // that hop would leave a path that looks complete while its later XPaths refer to the
        // wrong parent document.
        bool allObjects = true;
        for (const QJsonValue& hop : list) allObjects = allObjects && hop.isObject();
        if (allObjects)
            for (const QJsonValue& hop : list)
                e.frames.push_back({stringMember(hop.toObject(), "xpath"), stringMember(hop.toObject(), "src")});
    }
    return e;
}

}  // namespace pointingprobe

// The lines keep a fixed order; those for the element, a frame's src, the element text and the
// comment appear only when there is something to show.
QString pointingInstructions(const QString& urlString, const QString& device, QSizeF viewport, const QString& shotPath,
                             const QString& comment, const std::optional<InspectedElement>& element) {
    QStringList lines;
    lines << L10n::shared().text("pointing.fileHeader");
    lines << QStringLiteral("URL: ") + urlString;
    lines << QStringLiteral("Viewport: ") + device + QStringLiteral(" (") + whole(viewport.width()) + QLatin1Char('x') +
                 whole(viewport.height()) + QLatin1Char(')');
    lines << QStringLiteral("Screenshot (user annotations baked in): ") + shotPath;
    if (element) {
        lines << QStringLiteral("Element (clicked by user): ") + element->selector();
        int number = 0;
        // Numbered from 1 at the outermost frame, because the probe puts each enclosing frame in
        // front of those already found. Following the hops in order leads to the document that the
        // element's own XPath starts from.
        for (const auto& hop : element->frames) {
            QString line =
                QStringLiteral("Frame %1 (iframe element, full XPath in its parent document): ").arg(++number) +
                hop.xpath;
            if (!hop.src.isEmpty()) line += QStringLiteral(" (src: ") + hop.src + QLatin1Char(')');
            lines << line;
        }
        // The label changes with frames present, so the reader does not try the XPath in the top
        // document.
        lines << (element->frames.empty() ? QStringLiteral("Full XPath: ")
                                          : QStringLiteral("Full XPath (inside the innermost frame): ")) +
                     element->xpath;
        const QRectF& r = element->rect;
        lines << QStringLiteral("Element bbox (viewport coordinates): (x:") + whole(r.x()) + QStringLiteral(", y:") +
                     whole(r.y()) + QStringLiteral(", w:") + whole(r.width()) + QStringLiteral(", h:") +
                     whole(r.height()) + QLatin1Char(')');
        if (!element->text.isEmpty()) lines << QStringLiteral("Element text: \"") + element->text + QLatin1Char('"');
    }
    if (!comment.isEmpty()) lines << QStringLiteral("User comment: ") + comment;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace tarnwick
