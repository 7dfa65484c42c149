// Builds the idea-to-launch diagram with its arrows and glides the camera over it.
(function () {
  const NS = "http://www.w3.org/2000/svg";
  const plane = document.getElementById("plane");
  const lines = document.getElementById("lines");

  const icons = {
    idea: '<circle cx="55" cy="45" r="32" fill="#ffd23f"/><rect x="40" y="78" width="30" height="18" rx="5" fill="#1d1b2e"/><path d="M45 45 L55 58 L65 45" stroke="#1d1b2e" stroke-width="5" fill="none"/>',
    build:
      '<rect x="14" y="60" width="82" height="36" rx="8" fill="#3ec1d3"/><path d="M26 60 L55 18 L84 60 Z" fill="#ff6b6b"/><rect x="46" y="68" width="18" height="28" fill="#1d1b2e"/>',
    launch:
      '<path d="M55 8 C78 28 80 62 70 84 H40 C30 62 32 28 55 8 Z" fill="#7b61ff"/><circle cx="55" cy="42" r="10" fill="#fff"/><path d="M40 84 L28 100 L46 94 M70 84 L82 100 L64 94" stroke="#ff9f1c" stroke-width="8" fill="none" stroke-linecap="round"/>',
    content: '<rect x="14" y="18" width="82" height="74" rx="12" fill="#ff9f1c"/><path d="M44 38 L72 55 L44 72 Z" fill="#fff"/>',
    sales:
      '<rect x="16" y="56" width="18" height="38" rx="4" fill="#2ec4b6"/><rect x="46" y="38" width="18" height="56" rx="4" fill="#2ec4b6"/><rect x="76" y="14" width="18" height="80" rx="4" fill="#2ec4b6"/>',
    community:
      '<circle cx="32" cy="40" r="16" fill="#ff6b6b"/><circle cx="78" cy="40" r="16" fill="#7b61ff"/><circle cx="55" cy="60" r="18" fill="#ffd23f"/><path d="M22 100 Q55 60 88 100 Z" fill="#1d1b2e"/>',
  };
  const nodes = {
    idea: { x: 1100, y: 420, title: "Idea", text: "A problem you can't stop thinking about", icon: "idea" },
    build: { x: 1100, y: 1220, title: "Build", text: "The smallest thing that solves it", icon: "build" },
    launch: { x: 1100, y: 2020, title: "Launch", text: "Put it in front of real people", icon: "launch" },
    content: { x: 420, y: 3000, title: "Content", text: "Teach in public until they come", icon: "content", path: true },
    sales: { x: 1100, y: 3260, title: "Sales", text: "Call fifty companies this week", icon: "sales", path: true },
    community: { x: 1780, y: 3000, title: "Community", text: "Gather the people who care", icon: "community", path: true },
  };
  Object.entries(nodes).forEach(([id, n]) => {
    const el = document.createElement("div");
    el.className = "node" + (n.path ? " path" : "");
    el.id = "node-" + id;
    el.style.left = n.x + "px";
    el.style.top = n.y + "px";
    el.innerHTML = '<svg viewBox="0 0 110 110">' + icons[n.icon] + "</svg><h2>" + n.title + "</h2><p>" + n.text + "</p>";
    plane.appendChild(el);
    n.el = el;
  });

  function arrow(id, d) {
    const p = document.createElementNS(NS, "path");
    p.setAttribute("d", d);
    p.setAttribute("class", "arrow");
    p.id = id;
    lines.appendChild(p);
    const len = p.getTotalLength();
    p.style.strokeDasharray = len + " " + len;
    p.style.strokeDashoffset = String(len);
    const end = p.getPointAtLength(len),
      before = p.getPointAtLength(len - 1);
    const angle = (Math.atan2(end.y - before.y, end.x - before.x) * 180) / Math.PI;
    const head = document.createElementNS(NS, "path");
    head.setAttribute("d", "M-34 -24 L0 0 L-34 24");
    head.setAttribute("class", "arrow");
    head.setAttribute("transform", "translate(" + end.x + " " + end.y + ") rotate(" + angle + ")");
    head.style.opacity = "0";
    lines.appendChild(head);
    return { line: p, head };
  }
  const a1 = arrow("a-idea-build", "M1100 620 L1100 1000");
  const a2 = arrow("a-build-launch", "M1100 1420 L1100 1800");
  const a3 = arrow("a-launch-content", "M1000 2220 C1000 2500 420 2500 420 2780");
  const a4 = arrow("a-launch-sales", "M1100 2220 L1100 3040");
  const a5 = arrow("a-launch-community", "M1200 2220 C1200 2500 1780 2500 1780 2780");

  const tl = gsap.timeline({ paused: true });
  // Camera: the plane moves so that the focus point sits at the frame's centre.
  const cam = (fx, fy, s) => ({ x: 540 - fx * s, y: 900 - fy * s, scale: s });
  gsap.set(plane, cam(1100, 420, 1.25));
  const draw = (a, at, dur) => {
    tl.to(a.line, { strokeDashoffset: 0, duration: dur, ease: "power2.inOut" }, at);
    tl.to(a.head, { opacity: 1, duration: 0.15 }, at + dur - 0.1);
  };
  const pop = (n, at) => tl.from(n.el, { scale: 0.3, opacity: 0, duration: 0.55, ease: "back.out(2)" }, at);
  const say = (text, at) =>
    tl.call(
      () => {
        document.getElementById("caption").textContent = text;
      },
      null,
      at,
    );

  pop(nodes.idea, 0.2);
  tl.from("#caption", { y: 200, opacity: 0, duration: 0.5, ease: "power3.out" }, 0.3);
  tl.to(plane, { ...cam(1100, 820, 1.0), duration: 1.6, ease: "power2.inOut" }, 1.0);
  draw(a1, 1.2, 0.9);
  pop(nodes.build, 1.9);
  say("Build the first version", 1.9);
  tl.to(plane, { ...cam(1100, 1620, 1.0), duration: 1.8, ease: "power2.inOut" }, 3.0);
  draw(a2, 3.2, 0.9);
  pop(nodes.launch, 4.0);
  say("Launch it", 4.0);
  tl.to(plane, { ...cam(1100, 2500, 0.48), duration: 2.0, ease: "power3.inOut" }, 5.3);
  say("Then pick your path", 5.8);
  draw(a3, 5.9, 1.1);
  draw(a4, 6.1, 1.1);
  draw(a5, 6.3, 1.1);
  pop(nodes.content, 6.9);
  pop(nodes.sales, 7.1);
  pop(nodes.community, 7.3);
  tl.to(plane, { ...cam(420, 3000, 0.95), duration: 1.3, ease: "power2.inOut" }, 8.2);
  say("Grow through content", 8.6);
  tl.to(plane, { ...cam(1100, 3260, 0.95), duration: 1.0, ease: "power2.inOut" }, 9.6);
  say("Grow through sales", 9.9);
  tl.to(plane, { ...cam(1780, 3000, 0.95), duration: 1.0, ease: "power2.inOut" }, 10.6);
  say("Grow through community", 10.9);
  tl.to(plane, { ...cam(1100, 1900, 0.42), duration: 1.0, ease: "power2.inOut" }, 11.5);
  say("Three paths. Pick one.", 11.6);
  tl.set({}, {}, 12.5);
  window.__timelines["main"] = tl;
})();
