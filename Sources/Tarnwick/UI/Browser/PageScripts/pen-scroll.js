// Reports the top page's scroll offsets to the application, which re-probes
// the element under a resting pointer in comment mode.
(function () {
  if (window.__twPenScroll || window !== window.top) return;
  window.__twPenScroll = true;
  window.addEventListener('scroll', function (e) {
    if (e.target !== document) return;
    try { window.__twPen.post('twPenScroll', { sx: window.scrollX, sy: window.scrollY }); } catch (err) {}
  }, { passive: true });
})();
