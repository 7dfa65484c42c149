// Draws the sky (stars, galaxies, a ringed planet, shooting stars) and pulls the camera back
// from the stick figure on its little planet to the whole sky.
(function () {
  const NS = "http://www.w3.org/2000/svg";
  // Seeded random numbers, so that every render draws the same sky.
  let seed = 20240611;
  function rand() {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  function el(name, attrs, parent) {
    const e = document.createElementNS(NS, name);
    Object.entries(attrs).forEach(([k, v]) => e.setAttribute(k, String(v)));
    if (parent) parent.appendChild(e);
    return e;
  }

  const far = document.getElementById("sky-far");
  const near = document.getElementById("sky-near");
  const shooting = document.getElementById("shooting");
  const defs = el("defs", {}, document.getElementById("sky"));

  // Stars.
  for (let i = 0; i < 520; i++) {
    const r = rand() < 0.08 ? 2.6 : 0.8 + rand() * 1.2;
    el(
      "circle",
      { cx: (rand() - 0.5) * 4200, cy: (rand() - 0.5) * 6200, r, fill: rand() < 0.2 ? "#ffd9a8" : "#dfe6ff", opacity: 0.4 + rand() * 0.6 },
      far,
    );
  }

  // Galaxies: dots along two logarithmic spiral arms around a bright core.
  function galaxy(parent, x, y, size, tilt, hue) {
    const g = el("g", { transform: "translate(" + x + " " + y + ") rotate(" + tilt + ") scale(1 0.55)" }, parent);
    const gradId = "core-" + Math.round(x) + "-" + Math.round(y);
    const grad = el("radialGradient", { id: gradId }, defs);
    el("stop", { offset: 0, "stop-color": "#fff", "stop-opacity": 1 }, grad);
    el("stop", { offset: 0.4, "stop-color": "hsl(" + hue + ",90%,75%)", "stop-opacity": 0.5 }, grad);
    el("stop", { offset: 1, "stop-color": "hsl(" + hue + ",90%,60%)", "stop-opacity": 0 }, grad);
    el("circle", { r: size * 0.5, fill: "url(#" + gradId + ")" }, g);
    for (let arm = 0; arm < 2; arm++) {
      for (let i = 0; i < 90; i++) {
        const k = i / 90;
        const a = arm * Math.PI + k * Math.PI * 3;
        const rr = size * 0.08 * Math.exp(k * 2.4) + (rand() - 0.5) * size * 0.08;
        el(
          "circle",
          {
            cx: Math.cos(a) * rr,
            cy: Math.sin(a) * rr,
            r: 1 + rand() * size * 0.025,
            fill: "hsl(" + (hue + rand() * 40 - 20) + ",85%," + (65 + rand() * 25) + "%)",
            opacity: 0.9 - k * 0.6,
          },
          g,
        );
      }
    }
    return g;
  }
  galaxy(far, -700, -1300, 420, 25, 280);
  galaxy(far, 900, 700, 520, -30, 200);
  galaxy(far, -1100, 1500, 360, 60, 330);
  galaxy(far, 1300, -1700, 300, 10, 30);
  galaxy(near, -420, 900, 260, -15, 190);

  // The ringed planet: the back half of the ring, the ball, then the front half.
  const ringed = el("g", { transform: "translate(520 -760)" }, near);
  const pg = el("radialGradient", { id: "ringed-fill", cx: 0.35, cy: 0.3, r: 0.8 }, defs);
  el("stop", { offset: 0, "stop-color": "#ffe2a8" }, pg);
  el("stop", { offset: 0.55, "stop-color": "#e08b4e" }, pg);
  el("stop", { offset: 1, "stop-color": "#5a2a1d" }, pg);
  const ring = (front) =>
    el(
      "path",
      {
        d: front ? "M-260 0 A260 60 0 0 0 260 0" : "M-260 0 A260 60 0 0 1 260 0",
        fill: "none",
        stroke: "#f4d6a0",
        "stroke-width": 22,
        opacity: 0.85,
        transform: "rotate(-18)",
      },
      ringed,
    );
  ring(false);
  el("circle", { r: 150, fill: "url(#ringed-fill)" }, ringed);
  ring(true);

  // Shooting stars: a bright head and a fading tail.
  const tailGrad = el("linearGradient", { id: "tail", x1: 0, y1: 0, x2: 1, y2: 0 }, defs);
  el("stop", { offset: 0, "stop-color": "#fff", "stop-opacity": 0 }, tailGrad);
  el("stop", { offset: 1, "stop-color": "#fff", "stop-opacity": 1 }, tailGrad);
  const streaks = [
    { x: -600, y: -700, angle: 28, at: 1.5 },
    { x: 100, y: -200, angle: 35, at: 2.5 },
    { x: -500, y: 300, angle: 20, at: 3.4 },
  ].map((s) => {
    const g = el("g", { transform: "translate(" + s.x + " " + s.y + ") rotate(" + s.angle + ")", opacity: 0 }, shooting);
    el("rect", { x: -320, y: -3, width: 320, height: 6, rx: 3, fill: "url(#tail)" }, g);
    el("circle", { cx: 0, cy: 0, r: 7, fill: "#fff" }, g);
    return Object.assign(s, { g });
  });

  const figure = StickMan.create(document.getElementById("stickman"));
  const worldZoom = document.getElementById("world-zoom");

  // One clock drives the camera and the figure's pose, so any frame can be drawn on its own.
  const clock = { t: 0 };
  const pullEase = gsap.parseEase("power4.inOut");
  function draw() {
    const t = clock.t;
    const k = pullEase(Math.min(Math.max((t - 0.6) / 4.0, 0), 1));
    const zoom = 3.2 * Math.pow(0.05 / 3.2, k);
    worldZoom.setAttribute("transform", "scale(" + zoom.toFixed(4) + ") translate(0 40)");
    far.setAttribute("transform", "scale(" + (1.5 * Math.pow(0.3 / 1.5, k)).toFixed(4) + ") rotate(" + (k * 12).toFixed(2) + ")");
    near.setAttribute("transform", "scale(" + (2.6 * Math.pow(0.35 / 2.6, k)).toFixed(4) + ") rotate(" + (k * 20).toFixed(2) + ")");
    const waving = StickMan.wave(t * 1.6);
    const look = { armL: 30, elbowL: 15, armR: -30, elbowR: -15, lean: -14 };
    StickMan.pose(figure, StickMan.blend(waving, look, Math.min(Math.max((t - 1.0) / 0.8, 0), 1)));
  }

  const tl = gsap.timeline({ paused: true });
  tl.to(clock, { t: 5.333, duration: 5.333, ease: "none", onUpdate: draw }, 0);
  streaks.forEach((s) => {
    tl.fromTo(s.g, { opacity: 0 }, { opacity: 1, duration: 0.1 }, s.at);
    tl.fromTo(
      s.g,
      { attr: { transform: "translate(" + s.x + " " + s.y + ") rotate(" + s.angle + ")" } },
      {
        attr: {
          transform:
            "translate(" +
            (s.x + 900 * Math.cos((s.angle * Math.PI) / 180)) +
            " " +
            (s.y + 900 * Math.sin((s.angle * Math.PI) / 180)) +
            ") rotate(" +
            s.angle +
            ")",
        },
        duration: 0.7,
        ease: "power1.in",
      },
      s.at,
    );
    tl.to(s.g, { opacity: 0, duration: 0.2 }, s.at + 0.5);
  });
  tl.fromTo("#marker", { opacity: 0, attr: { r: 160 } }, { opacity: 1, attr: { r: 46 }, duration: 0.5, ease: "power2.out" }, 4.3);
  tl.fromTo("#label", { opacity: 0, y: 40 }, { opacity: 1, y: 0, duration: 0.5, ease: "power3.out" }, 4.4);
  draw();
  window.__timelines["main"] = tl;
})();
