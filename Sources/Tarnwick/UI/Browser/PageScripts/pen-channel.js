// The page's end of the pen bridges: window.__twPen.post(name, body,
// answer) reaches the application's handler `name`; posts made before the
// channel is open wait for it. Only the top frame holds the channel (the
// engine does not serve it to child frames): elsewhere posts go nowhere.
(function () {
  if (window.__twPen) return;
  var waiting = [], handlers = null;
  function send(name, body, answer) {
    var handler = handlers && handlers[name];
    if (!handler) return;
    if (answer) handler.postMessage(body, answer);
    else handler.postMessage(body);
  }
  window.__twPen = {
    post: function (name, body, answer) {
      if (handlers) send(name, body, answer);
      else waiting.push([name, body, answer]);
    }
  };
  try {
    if (window !== window.top || typeof qt === 'undefined' || !qt.webChannelTransport) return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      handlers = channel.objects;
      while (waiting.length) send.apply(null, waiting.shift());
    });
  } catch (e) {}
})();
