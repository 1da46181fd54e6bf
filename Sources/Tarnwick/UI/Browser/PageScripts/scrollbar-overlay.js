// Hides the page's own scroll bars and draws one thin thumb per frame for
// whatever scrolls, fading out 0.8 s after the last scroll.
(function () {
  try {
    if (window.__twScrollbarOverlay) return;
    window.__twScrollbarOverlay = true;
    var hide = document.createElement('style');
    hide.textContent = '::-webkit-scrollbar{width:0;height:0;display:none}';
    var root = document.head || document.documentElement;
    if (root) root.appendChild(hide);
    else document.addEventListener('DOMContentLoaded', function () {
      (document.head || document.documentElement).appendChild(hide);
    }, { once: true });
    var thumb = null, timer = null;
    window.addEventListener('scroll', function (e) {
      try {
        var doc = e.target === document;
        var el = doc ? document.scrollingElement : e.target;
        if (!(el instanceof Element)) return;
        var sh = el.scrollHeight, ch = el.clientHeight;
        if (sh <= ch + 1) return;
        if (!thumb) {
          thumb = document.createElement('div');
          thumb.id = '__tw_scroll_thumb';
          thumb.style.cssText = 'position:fixed;width:5px;border-radius:2.5px;background:rgba(140,140,140,0.55);' +
            'opacity:0;transition:opacity 0.18s;pointer-events:none;z-index:2147483647';
          document.documentElement.appendChild(thumb);
        }
        var box = doc ? { top: 0, right: window.innerWidth, height: window.innerHeight } : el.getBoundingClientRect();
        var track = box.height - 4;
        var height = Math.max(24, track * ch / sh);
        var top = box.top + 2 + (track - height) * el.scrollTop / (sh - ch);
        thumb.style.height = height + 'px';
        thumb.style.top = top + 'px';
        thumb.style.left = (box.right - 7) + 'px';
        thumb.style.opacity = '1';
        clearTimeout(timer);
        timer = setTimeout(function () { thumb.style.opacity = '0'; }, 800);
      } catch (err) {}
    }, { capture: true, passive: true });
  } catch (e) {}
})();
