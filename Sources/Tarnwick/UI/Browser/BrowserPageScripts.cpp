/*
 * Supplies three page scripts: a recorder of console and network activity, a text outline with
 * numbered elements, and a lookup that turns such a number into a point. The recorder is installed
 * on a page and runs as each document is created, whereas the other two are returned as text for
 * the caller to evaluate. The lookup reads the window.__twRefs array that the outline leaves
 * behind, so an outline has to run first, in the same document and script world.
 */
#include "Tarnwick/UI/Browser/BrowserPageScripts.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace tarnwick::browserscripts {

namespace {

// The key by which installCapture recognises that a page already has the script.
constexpr const char* captureName = "twCapture";

// The wrappers pass calls on with the same arguments, return the response and rethrow failures, so
// the page's code still sees its results. Each list keeps the newest 500 entries. Requests are
// added when they finish but stamped with their start, so times may run out of order. The observer
// skips fetch and XHR entries because the wrappers already record them. A line reads like
// "12:00:01.250 fetch GET /a → 200 35ms", in UTC. An invalid console pattern filters nothing.
const char* const captureSource = R"JS((function () {
  if (window.__twCap) return;
  const max = 500;
  const clip = (v) => {
    let s;
    if (typeof v === 'string') s = v;
    else { try { s = JSON.stringify(v); } catch (e) { s = String(v); } if (s === undefined) s = String(v); }
    return String(s).slice(0, 2000);
  };
  const cap = { console: [], network: [] };
  const add = (list, entry) => { list.push(entry); if (list.length > max) list.shift(); };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      add(cap.console, { t: Date.now(), level, text: clip(args.map(clip).join(' ')) });
      if (original) return original.apply(console, args);
    };
  }
  window.addEventListener('error', (e) => {
    add(cap.console, { t: Date.now(), level: 'error', text: clip(e.message) + ' @' + e.filename + ':' + e.lineno });
  });
  window.addEventListener('unhandledrejection', (e) => {
    add(cap.console, { t: Date.now(), level: 'error', text: 'unhandledrejection: ' + clip(e.reason) });
  });
  if (window.fetch) {
    const originalFetch = window.fetch;
    window.fetch = function (input, init) {
      const start = Date.now();
      const url = clip(typeof input === 'string' ? input : (input && input.url) || String(input));
      const method = String((init && init.method) || (input && input.method) || 'GET').toUpperCase();
      return originalFetch.apply(this, arguments).then((r) => {
        add(cap.network, { t: start, kind: 'fetch', method, url, status: r.status, ms: Date.now() - start });
        return r;
      }, (e) => {
        add(cap.network, { t: start, kind: 'fetch', method, url, error: clip((e && e.message) || e), ms: Date.now() - start });
        throw e;
      });
    };
  }
  const XHR = window.XMLHttpRequest;
  if (XHR) {
    const open = XHR.prototype.open, send = XHR.prototype.send;
    XHR.prototype.open = function (method, url) {
      this.__tw = { method: String(method).toUpperCase(), url: clip(String(url)) };
      return open.apply(this, arguments);
    };
    XHR.prototype.send = function () {
      const start = Date.now(), info = this.__tw || { method: '?', url: '?' };
      this.addEventListener('loadend', () => {
        add(cap.network, { t: start, kind: 'xhr', method: info.method, url: info.url, status: this.status, ms: Date.now() - start });
      });
      return send.apply(this, arguments);
    };
  }
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (e.initiatorType === 'fetch' || e.initiatorType === 'xmlhttprequest') continue;
        add(cap.network, { t: Date.now(), kind: e.initiatorType || 'res', method: 'GET', url: clip(e.name),
                           ms: Math.round(e.duration), size: e.transferSize || 0 });
      }
    }).observe({ type: 'resource', buffered: true });
  } catch (e) {}
  const time = (t) => new Date(t).toISOString().slice(11, 23);
  cap.dumpConsole = (pattern) => {
    let re = null;
    if (pattern) { try { re = new RegExp(pattern); } catch (e) { re = null; } }
    return cap.console.filter((e) => !re || re.test(e.text))
      .map((e) => time(e.t) + ' [' + e.level + '] ' + e.text).join('\n');
  };
  cap.dumpNetwork = () => cap.network.map((e) => time(e.t) + ' ' + e.kind + ' ' + e.method + ' ' + e.url +
      ('status' in e ? ' → ' + e.status : '') + ('error' in e ? ' ✗ ' + e.error : '') + ' ' + e.ms + 'ms' +
      (e.size ? ' ' + e.size + 'B' : '')).join('\n');
  window.__twCap = cap;
})();)JS";

// Walks the body depth first; an element that is hidden or smaller than one pixel ends the walk
// for its whole subtree. A first text input with no value and the placeholder Search gives [e0]
// input:text "Search", since the label is the first non-empty choice. Only 800 lines are returned,
// but the array keeps every numbered element. Each run replaces the array, so older numbers no
// longer hold.
const char* const snapshotSource = R"JS((function () {
  const refs = [], lines = [];
  const tags = ['A', 'BUTTON', 'INPUT', 'TEXTAREA', 'SELECT', 'SUMMARY'];
  const roles = ['button', 'link', 'tab', 'checkbox', 'menuitem'];
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none';
  };
  const interactive = (el) => tags.includes(el.tagName) || typeof el.onclick === 'function' ||
      roles.includes(el.getAttribute('role')) || el.isContentEditable;
  const label = (el) => {
    const choices = [el.innerText, el.value, el.placeholder, el.getAttribute('aria-label'),
                     el.getAttribute('alt'), el.getAttribute('title')];
    const first = choices.find((c) => typeof c === 'string' && c !== '') || '';
    return first.trim().replace(/\s+/g, ' ').slice(0, 80);
  };
  const walk = (el, depth) => {
    if (!visible(el)) return;
    const indent = '  '.repeat(Math.min(depth, 6));
    const tag = el.tagName.toLowerCase();
    if (interactive(el)) {
      const type = el.getAttribute('type');
      lines.push(indent + '[e' + refs.length + '] ' + tag + (type ? ':' + type : '') + ' "' + label(el) + '"');
      refs.push(el);
    } else if (/^H[1-6]$/.test(el.tagName)) {
      lines.push(indent + tag + ' "' + label(el) + '"');
    }
    for (const child of el.children) walk(child, depth + 1);
  };
  if (document.body) walk(document.body, 0);
  window.__twRefs = refs;
  return 'url: ' + location.href + '\ntitle: ' + document.title + '\n---\n' + lines.slice(0, 800).join('\n');
})())JS";

// Scrolls the element to the centre, then answers its middle in viewport coordinates without
// clicking: left 100, width 80, top 40 and height 20 give 140, 50. The topmost element there must
// be the target, inside it or around it, or the answer is an error in place of a point.
const char* const clickSource = R"JS((function (n) {
  const el = (window.__twRefs || [])[n];
  if (!el) return { err: 'no-ref' };
  if (!el.isConnected) return { err: 'stale' };
  el.scrollIntoView({ block: 'center', inline: 'center' });
  const r = el.getBoundingClientRect();
  if (r.width < 1 || r.height < 1) return { err: 'not-visible' };
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const top = document.elementFromPoint(x, y);
  if (!top || !(top === el || el.contains(top) || top.contains(el))) return { err: 'occluded' };
  return { x, y };
})(%1))JS";

}  // namespace

const QString& capture() {
    static const QString s = QString::fromUtf8(captureSource);
    return s;
}

const QString& snapshot() {
    static const QString s = QString::fromUtf8(snapshotSource);
    return s;
}

// The argument replaces the lowest-numbered marker, the %1 at the script's end, so the script must
// not contain another percent sign followed by a digit.
QString click(int index) { return QString::fromUtf8(clickSource).arg(index); }

void installCapture(QWebEnginePage* page) {
    // Repeated calls are harmless: a second copy is not added, and a null page is ignored.
    if (!page || !page->scripts().find(QString::fromLatin1(captureName)).isEmpty()) return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(captureName));
    // Runs before the page's own scripts, which could otherwise keep references to the unwrapped
    // functions.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The wrappers must replace the console and fetch the page itself uses; another world has its
    // own globals.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(capture());
    page->scripts().insert(script);
}

}  // namespace tarnwick::browserscripts
