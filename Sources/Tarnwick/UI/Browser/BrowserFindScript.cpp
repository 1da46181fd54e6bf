/*
 * Holds the JavaScript that searches a page and builds the strings that call it. A find joins the
 * page's text nodes into one string, runs a case-insensitive pattern over it, maps each hit back
 * to nodes and offsets, then paints the hits and scrolls to the current one. A step moves the
 * current index through that list, and a clear removes the paint. The query, the matches and the
 * index live in the page between requests, so this side keeps no search state.
 */
#include "Tarnwick/UI/Browser/BrowserFindScript.h"

#include "Tarnwick/UI/Browser/BrowserPaneView.h"

namespace tarnwick::browserfind {

namespace {

// Matches never cross a block boundary (a U+0000 separator, which no query
// can hold); tag names alone decide blocks, so no style is computed. Without
// CSS.highlights (this engine) every match is wrapped in marking spans: the
// text nodes are split around it, never rewritten through markup, and the
// pieces are joined back when the marks go, so the page's own nodes survive.
constexpr const char* source = R"JS((function(){
if (window.__twFind) return;
const BLOCK = new Set(['ADDRESS','ARTICLE','ASIDE','BLOCKQUOTE','BR','BUTTON','CAPTION','DD','DETAILS','DIALOG',
 'DIV','DL','DT','FIELDSET','FIGCAPTION','FIGURE','FOOTER','FORM','H1','H2','H3','H4','H5','H6','HEADER','HR',
 'LABEL','LI','MAIN','NAV','OL','OPTION','P','PRE','SECTION','SUMMARY','TABLE','TBODY','TD','TFOOT','TH','THEAD',
 'TR','UL']);
const SKIP = new Set(['SCRIPT','STYLE','NOSCRIPT','TEMPLATE','HEAD','TEXTAREA','SELECT','svg','math']);
const SEP = '\u0000', LIMIT = 5000, MARK = 'tw-find', ACTIVE = 'tw-find-active';
// Each match: its ends in the page's own text nodes and, while marked, its spans.
const st = { query: '', matches: [], current: -1 };
const hasRegistry = () => typeof CSS !== 'undefined' && CSS.highlights && typeof Highlight !== 'undefined';
function skipped(el) { return SKIP.has(el.tagName) || (el.id && el.id.startsWith('__tw_')); }
function blockOf(node) {
  for (let n = node.parentNode; n && n !== document.body; n = n.parentNode)
    if (n.nodeType === 1 && BLOCK.has(n.tagName)) return n;
  return document.body;
}
function collect() {
  const body = document.body;
  if (!body) return { text: '', nodes: [] };
  let text = '', nodes = [], lastBlock = null;
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(n) {
      if (n.nodeType === 1 && skipped(n)) return NodeFilter.FILTER_REJECT;
      return NodeFilter.FILTER_ACCEPT;
    }
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === 1) { if (BLOCK.has(n.tagName)) text += SEP; continue; }
    if (!n.data) continue;
    const block = blockOf(n);
    if (lastBlock !== null && block !== lastBlock) text += SEP;
    lastBlock = block;
    nodes.push({ node: n, start: text.length });
    text += n.data;
  }
  return { text, nodes };
}
function nodeIndexAt(nodes, offset) {
  let lo = 0, hi = nodes.length - 1, found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (nodes[mid].start <= offset) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return found;
}
function ensureStyle() {
  if (document.getElementById('__tw_find_style')) return;
  const s = document.createElement('style');
  s.id = '__tw_find_style';
  s.textContent = '::highlight(tw-find){background-color:#ffe86b;color:#000}' +
                  '::highlight(tw-find-active){background-color:#ff9a2e;color:#000}' +
                  'span.tw-find{background-color:#ffe86b!important;color:#000!important}' +
                  'span.tw-find-active{background-color:#ff9a2e!important;color:#000!important}';
  (document.head || document.documentElement).appendChild(s);
}
// The range of a match: over its spans while marked, else over its ends.
// Ranges are live (every split updates them all), so none is kept.
function rangeOf(m, r = document.createRange()) {
  if (m.spans.length) { r.setStartBefore(m.spans[0]); r.setEndAfter(m.spans[m.spans.length - 1]); return r; }
  r.setStart(m.a, m.aOff); r.setEnd(m.b, m.bOff);
  return r;
}
function intact(m) {
  if (!m) return false;
  if (m.spans.length) return m.spans.every(s => s.isConnected && s.firstChild);
  return m.a.isConnected && m.b.isConnected && m.aOff <= m.a.length && m.bOff <= m.b.length;
}
// Text pieces this script split off; only they are joined back.
let pieces = new WeakSet();
function split(node, at) { const rest = node.splitText(at); pieces.add(rest); return rest; }
function wrap(node, from, to) {
  if (from >= to) return null;
  if (from > 0) node = split(node, from);
  if (to - from < node.length) split(node, to - from);
  const span = document.createElement('span');
  span.className = MARK;
  node.parentNode.insertBefore(span, node);
  span.appendChild(node);
  return span;
}
function unwrap(span) {
  const parent = span.parentNode;
  let t = span.firstChild;
  if (!parent) return;
  if (!t || t.nodeType !== 3 || t.nextSibling) { while (span.firstChild) parent.insertBefore(span.firstChild, span); span.remove(); return; }
  span.replaceWith(t);
  const prev = t.previousSibling;
  if (pieces.has(t) && prev && prev.nodeType === 3) { prev.appendData(t.data); t.remove(); t = prev; }
  for (let next = t.nextSibling; next && next.nodeType === 3 && pieces.has(next); next = t.nextSibling) {
    t.appendData(next.data); next.remove();
  }
}
function unmark() {
  for (let i = st.matches.length - 1; i >= 0; --i) {
    const spans = st.matches[i].spans;
    for (let j = spans.length - 1; j >= 0; --j) unwrap(spans[j]);
    st.matches[i].spans = [];
  }
  pieces = new WeakSet();
}
// Last match first, and inside a match its last piece first, so every
// offset still to be used lies in the part of its node that stays put.
function mark(nodes) {
  for (let i = st.matches.length - 1; i >= 0; --i) {
    const m = st.matches[i], spans = [];
    for (let k = m.bIndex; k >= m.aIndex; --k) {
      const node = nodes[k].node;
      const from = k === m.aIndex ? m.aOff : 0, to = k === m.bIndex ? m.bOff : node.length;
      const span = wrap(node, from, to);
      if (span) spans.unshift(span);
    }
    m.spans = spans;
  }
}
function unpaint() {
  if (!hasRegistry()) { unmark(); return; }
  CSS.highlights.delete('tw-find'); CSS.highlights.delete('tw-find-active');
}
function paint() {
  if (!st.matches.length) { unpaint(); return; }
  ensureStyle();
  if (!hasRegistry()) {
    st.matches.forEach((m, i) => m.spans.forEach(s => { s.className = i === st.current ? ACTIVE : MARK; }));
    return;
  }
  unpaint();
  CSS.highlights.set('tw-find', new Highlight(...st.matches.filter((_, i) => i !== st.current).map(m => rangeOf(m))));
  CSS.highlights.set('tw-find-active', new Highlight(rangeOf(st.matches[st.current])));
}
function reveal() {
  if (st.current < 0) return;
  const range = rangeOf(st.matches[st.current]);
  let r = range.getBoundingClientRect();
  if (r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth) return;
  const el = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
  if (el) el.scrollIntoView({ block: 'center', inline: 'nearest' });
  r = range.getBoundingClientRect();
  if (r.top < 0 || r.bottom > innerHeight) window.scrollBy(0, r.top - innerHeight / 2 + r.height / 2);
  if (r.left < 0 || r.right > innerWidth) window.scrollBy(r.left - innerWidth / 2 + r.width / 2, 0);
}
function answer() { return JSON.stringify({ count: st.matches.length, active: st.current }); }
function reset() { unpaint(); st.matches = []; st.current = -1; }
function find(query) {
  reset();
  st.query = query == null ? '' : String(query);
  const words = st.query.split(/\s+/).filter(w => w.length);
  if (!words.length) return answer();
  const pattern = words.map(w => w.replace(/[.*+?^${}()|[\]\\\/-]/g, '\\$&')).join('\\s+');
  let re;
  try { re = new RegExp(pattern, 'giu'); } catch (e) { re = new RegExp(pattern, 'gi'); }
  const { text, nodes } = collect();
  if (!nodes.length) return answer();
  const bottoms = [], probe = document.createRange();
  let m;
  while (st.matches.length < LIMIT && (m = re.exec(text)) !== null) {
    if (m[0].length === 0) { re.lastIndex += 1; continue; }
    const end = m.index + m[0].length;
    const aIndex = nodeIndexAt(nodes, m.index), bIndex = nodeIndexAt(nodes, end - 1);
    const a = nodes[aIndex], b = nodes[bIndex];
    const match = { a: a.node, aOff: m.index - a.start, b: b.node, bOff: end - b.start, aIndex, bIndex, spans: [] };
    let rects;
    try { rects = rangeOf(match, probe).getClientRects(); } catch (e) { continue; }
    if (!rects.length) continue;
    st.matches.push(match);
    bottoms.push(rects[rects.length - 1].bottom);
  }
  probe.collapse(true);
  if (st.matches.length) {
    const below = bottoms.findIndex(bottom => bottom >= 0);
    st.current = below < 0 ? 0 : below;
    if (!hasRegistry()) mark(nodes);
  }
  paint(); reveal();
  return answer();
}
function step(dir) {
  if (!st.matches.length) return answer();
  if (!intact(st.matches[st.current])) return find(st.query);
  const n = st.matches.length;
  st.current = dir < 0 ? (st.current - 1 + n) % n : (st.current + 1) % n;
  paint(); reveal();
  return answer();
}
function clear(select) {
  const m = st.matches[st.current];
  const keep = select && intact(m);
  reset();
  // The page's own nodes are whole again: the match is selected in them.
  if (keep && intact(m)) {
    try { const s = getSelection(); s.removeAllRanges(); s.addRange(rangeOf(m)); } catch (e) {}
  }
  st.query = '';
}
function selection() {
  try { return String(getSelection()).trim().slice(0, 200); } catch (e) { return ''; }
}
window.__twFind = { find, step, clear, selection };
})())JS";

}  // namespace

const QString& script() {
    static const QString s = QString::fromUtf8(source);
    return s;
}

// Hits are mapped back by a binary search for the last node starting at or before an offset. For a
// paragraph holding "fo", a bold "ob" and "ar", the joined text is a separator and "foobar", with
// node starts 1, 3 and 5. The query "ooba" hits 2 to 6: it begins in the first node at offset 1
// and ends in the third at offset 1, giving three spans. The end is looked up at its last
// character, 5, because 6 could already belong to a following node.
std::optional<QString> findRequest(const QString& query) {
    // The query becomes part of program text, so it has to go in as a string literal. In the page
    // it is split at whitespace and rejoined so that a run of any whitespace matches between
    // words. Pattern characters are escaped; an escaped hyphen is an error in Unicode mode, so
    // such a query falls back to the plain mode. A blank query still clears the old matches and
    // answers count 0, active -1.
    auto literal = BrowserPaneView::jsStringLiteral(query);
    if (!literal) return std::nullopt;
    // Hits without a client rectangle, such as text that is not displayed, are dropped, and
    // collecting stops at 5000. The current match is the first whose bottom edge is not above the
    // viewport: bottoms of -40, 120 and 600 give index 1, and if all lie above it is 0. Spans go
    // in only after every hit has been found and measured, since splitting nodes earlier would
    // break the recorded starts and offsets.
    return script() + QStringLiteral("; (function(){ return window.__twFind.find(") + *literal +
           QStringLiteral("); })()");
}

// Steps wrap at both ends: with three matches, back from 0 gives (0 - 1 + 3) % 3 = 2, and forward
// from 2 gives 0. If the page has removed the current match's nodes, the stored query is searched
// again and the current match is chosen from the viewport instead of stepping. A document with no
// matches answers count 0, active -1.
QString stepRequest(int direction) {
    // A direction of 0 counts as forward. The page scrolls only when the match is not fully in
    // view; it is measured again after scrollIntoView, and the window is scrolled for what
    // remains. With top 1000, height 20 and a viewport 800 high, that is 1000 - 400 + 10 = 610,
    // which centres it.
    return script() + QStringLiteral("; (function(){ return window.__twFind.step(") +
           QString::number(direction < 0 ? -1 : 1) + QStringLiteral("); })()");
}

// Reads the page's selected text, trimmed and cut to 200 characters, without touching the matches;
// a failure gives an empty string.
QString selectionRequest() {
    return script() + QStringLiteral("; (function(){ return window.__twFind.selection(); })()");
}

// The page takes hold of the current match before the reset empties the list, and selects it
// afterwards, when its offsets fit again. Marking 2 to 5 in "foobar" leaves "fo" in the original
// node and makes "oba" and "r" new ones; joining them back restores "foobar" in the original, so 2
// and 5 are valid.
QString clearRequest(bool selectActive) {
    // The guard makes this a no-op in a document that never had the script, and the closing 0
    // gives the evaluation a plain result.
    return QStringLiteral("window.__twFind && window.__twFind.clear(") +
           (selectActive ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("); 0");
}

}  // namespace tarnwick::browserfind
