// Installed at document creation in the main frame. Defines window.kvx for pages of the
// start origin; other pages get nothing, not even the web channel's transport (and the
// native side refuses them as well).
(() => {
  const startOrigin = /*START_ORIGIN*/;
  const originOf = (loc) => {
    const port = loc.port || (loc.protocol === "https:" ? "443" : loc.protocol === "http:" ? "80" : "");
    return loc.protocol.slice(0, -1) + "://" + loc.hostname.toLowerCase() + ":" + port;
  };
  if (window.top !== window) return;
  if (originOf(window.location) !== startOrigin) {
    // Other pages get no transport either; the program's offline page (a data: address,
    // which no page can open at the top) keeps it for its own native object.
    if (window.location.protocol !== "data:") delete window.qt;
    return;
  }
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;

  /*QWEBCHANNEL*/

  const pending = new Map();
  const queued = [];
  let nextId = 1;
  let native = null;
  let markReady;
  const ready = new Promise((resolve) => { markReady = resolve; });

  const send = (name, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    let text;
    try {
      text = JSON.stringify(args);
    } catch (e) {
      pending.delete(id);
      reject(new Error("the arguments cannot be sent: " + e.message));
      return;
    }
    if (native) native.call(id, name, text);
    else queued.push([id, name, text]);
  });

  const api = {};
  for (const name of /*OPERATIONS*/) api[name] = (...args) => send(name, args);
  Object.freeze(api);
  // The engine's own "cut", "copy" or "paste" in this page (the right-click menu's, in text
  // fields): as the keys do, on the focused field.
  const edit = (action) => {
    ready.then(() => native.edit(String(action)));
  };
  Object.defineProperty(window, "kvx", {
    value: Object.freeze({ api, ready, edit }),
    enumerable: false, configurable: false, writable: false,
  });

  new QWebChannel(transport, (channel) => {
    native = channel.objects.kvxBridge;
    native.finished.connect((id, failed, error) => {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (failed) call.reject(new Error(error));
      else call.resolve(undefined);
    });
    for (const [id, name, text] of queued) native.call(id, name, text);
    queued.length = 0;
    markReady();
    /*DRAG_BY_PAGE*/
  });
})();
