#include "Tarnwick/UI/Browser/BrowserFindScript.h"

#include "Tarnwick/UI/Browser/BrowserPaneView.h"

namespace tarnwick::browserfind {

namespace {

// Matches never cross a block boundary (a U+0000 separator, which no query
// can hold); tag names alone decide blocks, so no style is computed. Without
// CSS.highlights (this engine) nothing is painted: the current match becomes
// the page's selection instead, so a person still sees it, and a selection
// the script made is taken away again when the matches go.
constexpr const char* source = R"JS((function(){
if (window.__twFind) return;
const BLOCK = new Set(['ADDRESS','ARTICLE','ASIDE','BLOCKQUOTE','BR','BUTTON','CAPTION','DD','DETAILS','DIALOG',
 'DIV','DL','DT','FIELDSET','FIGCAPTION','FIGURE','FOOTER','FORM','H1','H2','H3','H4','H5','H6','HEADER','HR',
 'LABEL','LI','MAIN','NAV','OL','OPTION','P','PRE','SECTION','SUMMARY','TABLE','TBODY','TD','TFOOT','TH','THEAD',
 'TR','UL']);
const SKIP = new Set(['SCRIPT','STYLE','NOSCRIPT','TEMPLATE','HEAD','TEXTAREA','SELECT','svg','math']);
const SEP = '\u0000', LIMIT = 5000;
const st = { query: '', ranges: [], current: -1 };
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
function nodeAt(nodes, offset) {
  let lo = 0, hi = nodes.length - 1, found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (nodes[mid].start <= offset) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return nodes[found];
}
let selected = null;
function selectCurrent() {
  const range = st.ranges[st.current];
  try { const s = getSelection(); s.removeAllRanges(); s.addRange(range); selected = range; } catch (e) {}
}
// Whether the page's selection is still the one the script made.
function selectionIsOurs() {
  if (!selected) return false;
  try {
    const s = getSelection();
    if (s.rangeCount !== 1) return false;
    const r = s.getRangeAt(0);
    return r.compareBoundaryPoints(Range.START_TO_START, selected) === 0 &&
           r.compareBoundaryPoints(Range.END_TO_END, selected) === 0;
  } catch (e) { return false; }
}
function unselect() {
  if (selectionIsOurs()) { try { getSelection().removeAllRanges(); } catch (e) {} }
  selected = null;
}
function unpaint() {
  if (!hasRegistry()) { unselect(); return; }
  CSS.highlights.delete('tw-find'); CSS.highlights.delete('tw-find-active');
}
function paint() {
  if (!hasRegistry()) { if (st.current >= 0) selectCurrent(); else unselect(); return; }
  unpaint();
  if (!st.ranges.length) return;
  if (!document.getElementById('__tw_find_style')) {
    const s = document.createElement('style');
    s.id = '__tw_find_style';
    s.textContent = '::highlight(tw-find){background-color:#ffe86b;color:#000}' +
                    '::highlight(tw-find-active){background-color:#ff9a2e;color:#000}';
    (document.head || document.documentElement).appendChild(s);
  }
  CSS.highlights.set('tw-find', new Highlight(...st.ranges.filter((_, i) => i !== st.current)));
  CSS.highlights.set('tw-find-active', new Highlight(st.ranges[st.current]));
}
function reveal() {
  if (st.current < 0) return;
  const range = st.ranges[st.current];
  let r = range.getBoundingClientRect();
  if (r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth) return;
  const el = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
  if (el) el.scrollIntoView({ block: 'center', inline: 'nearest' });
  r = range.getBoundingClientRect();
  if (r.top < 0 || r.bottom > innerHeight) window.scrollBy(0, r.top - innerHeight / 2 + r.height / 2);
  if (r.left < 0 || r.right > innerWidth) window.scrollBy(r.left - innerWidth / 2 + r.width / 2, 0);
}
function answer() { return JSON.stringify({ count: st.ranges.length, active: st.current }); }
function find(query) {
  st.query = query == null ? '' : String(query);
  st.ranges = []; st.current = -1;
  const words = st.query.split(/\s+/).filter(w => w.length);
  if (!words.length) { unpaint(); return answer(); }
  const pattern = words.map(w => w.replace(/[.*+?^${}()|[\]\\\/-]/g, '\\$&')).join('\\s+');
  let re;
  try { re = new RegExp(pattern, 'giu'); } catch (e) { re = new RegExp(pattern, 'gi'); }
  const { text, nodes } = collect();
  if (!nodes.length) { unpaint(); return answer(); }
  const bottoms = [];
  let m;
  while (st.ranges.length < LIMIT && (m = re.exec(text)) !== null) {
    if (m[0].length === 0) { re.lastIndex += 1; continue; }
    const end = m.index + m[0].length;
    const a = nodeAt(nodes, m.index), b = nodeAt(nodes, end - 1);
    const range = document.createRange();
    try {
      range.setStart(a.node, m.index - a.start);
      range.setEnd(b.node, end - b.start);
    } catch (e) { continue; }
    const rects = range.getClientRects();
    if (!rects.length) continue;
    st.ranges.push(range);
    bottoms.push(rects[rects.length - 1].bottom);
  }
  if (st.ranges.length) {
    const below = bottoms.findIndex(bottom => bottom >= 0);
    st.current = below < 0 ? 0 : below;
  }
  paint(); reveal();
  return answer();
}
function step(dir) {
  if (!st.ranges.length) return answer();
  const range = st.ranges[st.current];
  if (!range || range.collapsed || !range.startContainer.isConnected) return find(st.query);
  const n = st.ranges.length;
  st.current = dir < 0 ? (st.current - 1 + n) % n : (st.current + 1) % n;
  paint(); reveal();
  return answer();
}
function clear(select) {
  const range = st.ranges[st.current];
  if (select && range && !range.collapsed && range.startContainer.isConnected) {
    try { const s = getSelection(); s.removeAllRanges(); s.addRange(range); } catch (e) {}
    selected = null;
  }
  st.query = ''; st.ranges = []; st.current = -1;
  unpaint();
}
function selection() {
  // The current match shown as the selection is no query of the person's.
  if (selectionIsOurs()) return '';
  try { return String(getSelection()).trim().slice(0, 200); } catch (e) { return ''; }
}
window.__twFind = { find, step, clear, selection };
})())JS";

}  // namespace

const QString& script() {
    static const QString s = QString::fromUtf8(source);
    return s;
}

std::optional<QString> findRequest(const QString& query) {
    auto literal = BrowserPaneView::jsStringLiteral(query);
    if (!literal) return std::nullopt;
    return script() + QStringLiteral("; (function(){ return window.__twFind.find(") + *literal +
           QStringLiteral("); })()");
}

QString stepRequest(int direction) {
    return script() + QStringLiteral("; (function(){ return window.__twFind.step(") +
           QString::number(direction < 0 ? -1 : 1) + QStringLiteral("); })()");
}

QString selectionRequest() {
    return script() + QStringLiteral("; (function(){ return window.__twFind.selection(); })()");
}

QString clearRequest(bool selectActive) {
    return QStringLiteral("window.__twFind && window.__twFind.clear(") +
           (selectActive ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("); 0");
}

}  // namespace tarnwick::browserfind
