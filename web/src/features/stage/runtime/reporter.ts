// The reporter: the first script of every composition document. It gives the composition a
// timeline registry, forwards its uncaught errors to the runtime page, and once the document
// has loaded tells which timelines were registered, with a diagnosis when none was.
//
// Every message carries the stamp of the load that wrote this document, a random text that only
// the page that asked for the load, the runtime page and this document know, so that a message
// still in flight from a replaced document is not taken for the new one's.

export function reporterScript(stamp: string): string {
  return `(function () {
  'use strict';
  var STAMP = ${JSON.stringify(stamp)};
  if (!window.__timelines) window.__timelines = {};
  var post = function (message) {
    message.stamp = STAMP;
    try { parent.postMessage(message, '*'); } catch (e) {}
  };

  window.addEventListener('error', function (event) {
    var error = event.error;
    var text = error && typeof error === 'object' && 'message' in error
      ? String(error.name) + ': ' + String(error.message)
      : String(event.message);
    post({ type: 'gd-error', message: text });
  });
  window.addEventListener('unhandledrejection', function (event) {
    var reason = event.reason;
    var text = reason && typeof reason === 'object' && 'message' in reason ? String(reason.message) : String(reason);
    post({ type: 'gd-error', message: text });
  });
  // The HyperFrames runtime catches what the composition's timeline callbacks throw while it
  // seeks and plays the timeline, and hands it only to this hook: without it such an error
  // never becomes uncaught, and a composition failing on every frame would seem to play
  // cleanly. Only that label is the composition's own; the runtime's other catches are its
  // own housekeeping. A callback that fails fails on every frame: each text is posted once.
  var caught = [];
  window.__hf = window.__hf || {};
  window.__hf.onSwallowed = function (report) {
    if (!report || report.label !== 'runtime.init.transport.seek') return;
    var error = report.error;
    var text = error && typeof error === 'object' && 'message' in error
      ? String(error.name) + ': ' + String(error.message)
      : String(error);
    if (caught.indexOf(text) >= 0) return;
    caught.push(text);
    post({ type: 'gd-error', message: text });
  };

  // What failed to load, each once, in the order first seen. Not errors of their own (a
  // missing font or sound does not stop the preview), but a module the policy blocked never
  // runs and is reported nowhere else.
  var failures = [];
  var note = function (text) { if (failures.indexOf(text) < 0) failures.push(text); };
  document.addEventListener('securitypolicyviolation', function (event) {
    note('blocked (no network): ' + (event.blockedURI || event.violatedDirective));
  });
  window.addEventListener('error', function (event) {
    var el = event.target;
    if (!el || el === window || !el.tagName) return;
    var where = (typeof el.src === 'string' && el.src) || (typeof el.href === 'string' && el.href) || 'inline';
    note(String(el.tagName).toLowerCase() + ' failed to load: ' + where);
  }, true);

  var keys = function () {
    var t = window.__timelines;
    return t && typeof t === 'object' ? Object.keys(t) : [];
  };
  var diagnosis = function () {
    var lines = failures.slice();
    lines.push('three.js: ' + typeof window.THREE);
    lines.push('gsap: ' + typeof window.gsap);
    var faces = [];
    if (document.fonts && document.fonts.forEach) {
      document.fonts.forEach(function (face) { faces.push(face.family + ' ' + face.status); });
    }
    lines.push('fonts: ' + (document.fonts ? document.fonts.status : 'unknown') + ' (' + faces.join(', ') + ')');
    var scripts = document.querySelectorAll('script');
    var types = [];
    for (var i = 0; i < scripts.length; i++) types.push(scripts[i].getAttribute('type') || 'classic');
    lines.push('scripts: ' + scripts.length + ' (' + types.join(', ') + ')');
    return lines.join('\\n');
  };

  // A module that awaits something (fonts, for one) may register its timeline just after the
  // load event. The 3 s are read from the clock: a busy or throttled frame runs its timers late,
  // and counted polls would stretch the wait past the runtime's.
  window.addEventListener('load', function () {
    var since = Date.now();
    var check = function () {
      var found = keys();
      if (found.length > 0 || Date.now() - since >= 3000) {
        post({ type: 'gd-timelines', keys: found, detail: found.length > 0 ? '' : diagnosis() });
        return;
      }
      setTimeout(check, 50);
    };
    check();
  });
})();`;
}
