// The page pointer cursor: window.__twPenCursor.set(kind) lays one cursor
// over every element of the frame and passes it on to the child frames.
// A frame that starts asks for the current kind: the top frame the
// application, a child frame its parent.
(function () {
  if (window.__twPenCursor) return;
  // Pages can post the same message: only these kinds take effect.
  var allowed = ['crosshair', 'default', 'ns-resize', 'ew-resize', 'nwse-resize', 'nesw-resize', 'move'];
  var style = null, current = '';
  function styleElement() {
    if (style && style.isConnected) return style;
    var parent = document.head || document.documentElement;
    if (!parent) return null;
    style = document.createElement('style');
    style.id = '__tw_pen_cursor';
    parent.appendChild(style);
    return style;
  }
  function apply(kind) {
    if (kind) {
      var s = styleElement();
      if (!s) {
        // Asked before the document has an element: once it has one.
        document.addEventListener('DOMContentLoaded', function () { apply(kind); }, { once: true });
        return;
      }
      s.textContent = 'html,body,html *,html *::before,html *::after{cursor:' + kind + ' !important}';
      s.disabled = false;
    } else if (style) {
      style.disabled = true;
    }
  }
  function set(kind) {
    kind = allowed.indexOf(kind) >= 0 ? kind : '';
    current = kind;
    apply(kind);
    var frames = document.querySelectorAll('iframe,frame');
    for (var i = 0; i < frames.length; i++) {
      try { frames[i].contentWindow.postMessage({ __twPenCursor: kind }, '*'); } catch (e) {}
    }
  }
  window.addEventListener('message', function (e) {
    var data = e.data;
    if (!data || typeof data !== 'object') return;
    if ('__twPenCursor' in data) set(String(data.__twPenCursor));
    else if (data.__twPenCursorAsk && current && e.source) {
      try { e.source.postMessage({ __twPenCursor: current }, '*'); } catch (err) {}
    }
  });
  window.__twPenCursor = {
    set: set,
    setEnabled: function (on) { set(on ? 'crosshair' : ''); }
  };
  try {
    if (window !== window.top) window.parent.postMessage({ __twPenCursorAsk: true }, '*');
    else window.__twPen.post('twPenCursor', null, function (answer) {
      if (answer) set(String(answer));
    });
  } catch (e) {}
})();
