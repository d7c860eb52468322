// Stand-in page used when the real interface is not built: proves that the
// core answers through the desktop bridge (QWebChannel) or over HTTP.
(function () {
  'use strict';
  const status = document.getElementById('bridge');
  const events = document.getElementById('events');

  function show(ok, text) {
    status.className = ok ? 'ok' : 'failed';
    status.textContent = text;
  }

  function note(text) {
    console.log(text);
    const item = document.createElement('li');
    item.textContent = text;
    events.prepend(item);
    while (events.children.length > 8) events.lastChild.remove();
  }

  function answered(config) {
    show(true, 'Core: connected, download folder ' + config.download_dir);
  }

  if (window.qt && window.qt.webChannelTransport && window.QWebChannel) {
    new window.QWebChannel(window.qt.webChannelTransport, function (channel) {
      const core = channel.objects.skelvan;
      core.event.connect(function (name, payload) {
        if (name !== 'torrent://stats') note('event ' + name + ' ' + payload);
      });
      core.dragDrop.connect(function (type, paths) {
        note('dragDrop ' + type + ' ' + paths);
      });
      core.invokeFinished.connect(function (callId, ok, result) {
        if (callId !== 'placeholder-config') return;
        if (ok) answered(JSON.parse(result));
        else show(false, 'Core: ' + JSON.parse(result));
      });
      core.invoke('placeholder-config', 'get_config', '{}');
    });
  } else {
    fetch('/api/invoke/get_config', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    })
      .then(function (r) { return r.json(); })
      .then(function (answer) {
        if ('ok' in answer) answered(answer.ok);
        else show(false, 'Core: ' + answer.error);
      })
      .catch(function (e) { show(false, 'Core: ' + e); });
  }
})();
