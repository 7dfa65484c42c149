// The page side of the bridge, injected by the shell into the top frame of the window "main"
// before the page's own scripts run, and only while it shows the application's page. Every
// message to the native side carries the per-launch key; frames below the top one and any
// other document never receive this script and so cannot reach any command.
(() => {
  'use strict';
  if (window.top !== window || window.__GD__ || location.protocol !== 'gdapp:') return;
  const KEY = '@GD_KEY@';
  const MEDIA = @GD_MEDIA@;
  const CHANNEL_PREFIX = '__GD_CHANNEL__:';
  const handler = window.webkit.messageHandlers.gdipc;
  const post = (message) => handler.postMessage(JSON.stringify(Object.assign({ key: KEY }, message)));

  let nextId = 1;
  const channels = new Map(); // channel id -> handler
  const listeners = new Map(); // event name -> Map(listener id -> handler)

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    get ref() {
      return CHANNEL_PREFIX + this.id;
    }
    toJSON() {
      return this.ref;
    }
  }

  // A call's answer is the reply to its message, carried as the message's rejection: "1" and the
  // result's JSON text, or "0" and the error text as a JSON string. A message that settles any other way (no
  // answer, or refused by WebKit) gets NO_ANSWER. The channel events a command sent reach the
  // page before its answer.
  const NO_ANSWER = 'The application did not answer the call.';
  function invoke(cmd, args) {
    const used = [];
    if (args && typeof args === 'object') for (const value of Object.values(args)) if (value instanceof Channel) used.push(value.id);
    const release = () => {
      for (const c of used) channels.delete(c);
    };
    let sent;
    try {
      sent = post({ kind: 'call', id: nextId++, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      release();
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return sent.then(
      () => {
        release();
        throw NO_ANSWER;
      },
      (e) => {
        release();
        const answer = e && typeof e.message === 'string' ? e.message : '';
        if (answer[0] === '1') return JSON.parse(answer.slice(1));
        if (answer[0] === '0') throw JSON.parse(answer.slice(1));
        throw NO_ANSWER;
      },
    );
  }

  // Called by the native side through script evaluation, with one JSON text holding the
  // deliveries queued together, in the order it sent them: [channel id, payload] for a channel's
  // event, [event name, payload] for an application event. A handler that throws does not keep
  // the deliveries after it from their handlers.
  const deliver = (target, payload) => {
    if (typeof target === 'number') {
      const channel = channels.get(target);
      if (channel) channel.onmessage(payload);
      return;
    }
    const set = listeners.get(target);
    if (!set) return;
    for (const [id, fn] of [...set]) {
      try {
        fn({ event: target, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };
  const receive = Object.freeze({
    m(text) {
      for (const [target, payload] of JSON.parse(text)) {
        try {
          deliver(target, payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.defineProperty(window, '__GD_RECEIVE__', { value: receive });

  function listen(event, fn) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, fn);
    return Promise.resolve(id);
  }
  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
    return Promise.resolve();
  }

  // window.alert shows the native dialog and returns at once; window.confirm returns a promise.
  window.alert = (message) => {
    post({ kind: 'alert', message: String(message === undefined ? '' : message) });
  };
  window.confirm = (message) => invoke('__confirm', { message: String(message === undefined ? '' : message) });

  // Link clicks: a plain primary click that the page left alone, on a link that targets a new
  // window or is made with Control or Shift, goes to the default browser for web, mail and
  // phone addresses.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!anchor) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(anchor.href, location.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    post({ kind: 'link', url: url.href });
  });

  // Drag regions: a primary press on an element marked data-gd-drag-region="true" itself moves
  // the window; a second press toggles its maximized size.
  const CLICKABLE =
    'a,button,input,select,textarea,label,summary,[contenteditable=""],[contenteditable="true"],[tabindex],[role=button],[role=link],[role=checkbox],[role=radio],[role=tab],[role=menuitem],[role=option],[role=switch],[role=textbox]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const el = event.target;
    if (!(el instanceof Element) || el.getAttribute('data-gd-drag-region') !== 'true') return;
    if (el.matches(CLICKABLE)) return;
    event.preventDefault();
    if (event.detail === 2) invoke('plugin:window|internal_toggle_maximize', {});
    else if (event.detail === 1) invoke('plugin:window|start_dragging', {});
  });

  const encodePath = (path) => encodeURIComponent(path);
  window.__GD__ = Object.freeze({
    invoke,
    Channel,
    channel: (onmessage) => new Channel(onmessage),
    listen,
    unlisten,
    // Addresses the page may use; it never writes them itself.
    convertFileSrc: (path) => 'asset://localhost/' + encodePath(path),
    mediaFileSrc: (path) => MEDIA.asset + '/' + encodePath(path),
    appMediaSrc: (key) => MEDIA.app + (key.startsWith('/') ? key : '/' + key),
    previewUrl: (name) => 'gdpreview://localhost/' + name,
    previewMediaSrc: (path) => MEDIA.preview + (path.startsWith('/') ? path : '/' + path),
  });
})();
