// A plain text area behind the markdown page contract, for a build whose
// editor packages are missing: the markdown is the text itself.
(function () {
  "use strict";
  window.TWMarkdownFallback = {
    start: function (root) {
      root.innerHTML = "";
      var area = document.createElement("textarea");
      area.style.cssText = "width:100%;height:100vh;box-sizing:border-box;border:0;outline:0;resize:none;" +
        "font:14px monospace;background:transparent;color:inherit;padding:8px 12px";
      root.appendChild(area);
      area.addEventListener("input", function () { TWMarkdownPage.changed(area.value); });
      TWMarkdownPage.start({
        root: area,
        get: function () { return area.value; },
        set: function (markdown) { area.value = markdown; },
        insert: function (markdown) {
          var s = area.selectionStart, e = area.selectionEnd;
          area.setRangeText(markdown, s, e, "end");
          TWMarkdownPage.changed(area.value);
        },
        normalize: function (snippet) { return snippet; },
        setDark: function (dark) { area.style.color = dark ? "#ddd" : "#222"; },
        selection: function () { return area.value.substring(area.selectionStart, area.selectionEnd); }
      });
    }
  };
})();
