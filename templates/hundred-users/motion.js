// Counts up while a crowd of 100 fills in, then a slot machine spins through the networks
// and stops on Reddit.
(function () {
  const NS = "http://www.w3.org/2000/svg";
  const crowd = document.getElementById("crowd");
  const palette = ["#ffb347", "#7cf29c", "#6ec6ff", "#ff7ab6", "#c792ff"];
  const people = [];
  for (let i = 0; i < 100; i++) {
    const col = i % 10,
      row = Math.floor(i / 10);
    const g = document.createElementNS(NS, "g");
    g.setAttribute("transform", "translate(" + (col * 100 + 50) + " " + (row * 100 + 50) + ")");
    const head = document.createElementNS(NS, "circle");
    head.setAttribute("cx", "0");
    head.setAttribute("cy", "-18");
    head.setAttribute("r", "15");
    const bodyShape = document.createElementNS(NS, "path");
    bodyShape.setAttribute("d", "M-26 38 Q-26 2 0 2 Q26 2 26 38 Z");
    [head, bodyShape].forEach((s) => {
      s.setAttribute("fill", "#2c2f4d");
      g.appendChild(s);
    });
    crowd.appendChild(g);
    people.push({ g, parts: [head, bodyShape], color: palette[(i * 7) % palette.length] });
  }

  // The slot machine's strip: four turns through the eight logos, ending on Reddit.
  const order = ["x", "linkedin", "instagram", "tiktok", "youtube", "facebook", "producthunt", "reddit"];
  const strip = document.getElementById("strip");
  const cells = [];
  for (let turn = 0; turn < 4; turn++) order.forEach((name) => cells.push(name));
  cells.forEach((name) => {
    const svg = document.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 200 200");
    const use = document.createElementNS(NS, "use");
    use.setAttribute("href", "#logo-" + name);
    svg.appendChild(use);
    strip.appendChild(svg);
  });
  const CELL = 400; // each logo with its margins fills the window once
  const finalY = -(cells.length - 1) * CELL;

  const tl = gsap.timeline({ paused: true });
  const count = { v: 0 };
  const value = document.getElementById("count-value");
  tl.from("#count-title", { y: -60, opacity: 0, duration: 0.5, ease: "power3.out" }, 0.1);
  tl.from("#counter", { scale: 0.6, opacity: 0, duration: 0.6, ease: "back.out(2)" }, 0.2);
  tl.to(
    count,
    {
      v: 100,
      duration: 4.2,
      ease: "power1.inOut",
      onUpdate: () => {
        value.textContent = String(Math.round(count.v));
      },
    },
    0.6,
  );
  // Figure i lights up when the counter passes i + 1.
  const inv = (y) => {
    // inverse of power1.inOut on [0,1]
    return y < 0.5 ? Math.sqrt(y / 2) : 1 - Math.sqrt((1 - y) / 2);
  };
  people.forEach((p, i) => {
    const at = 0.6 + 4.2 * inv((i + 0.5) / 100);
    tl.to(p.parts, { fill: p.color, duration: 0.25, ease: "none" }, at);
    tl.from(p.g, { scale: 0.4, transformOrigin: "50% 50%", duration: 0.3, ease: "back.out(3)" }, at);
  });
  tl.from("#count-note", { y: 40, opacity: 0, duration: 0.5 }, 4.9);
  // The count leaves completely before the slot scene starts, so that no title and no part of
  // the machine ever lies over its text.
  tl.to("#scene-count", { opacity: 0, y: -120, duration: 0.28, ease: "power2.in" }, 6.0);

  tl.from("#slot-title", { y: -60, opacity: 0, duration: 0.5, ease: "power3.out" }, 6.3);
  tl.from("#funnel", { scaleY: 0, transformOrigin: "50% 0%", opacity: 0, duration: 0.5, ease: "power2.out" }, 6.5);
  tl.from("#machine", { y: 1300, duration: 0.7, ease: "back.out(1.2)" }, 6.5);
  tl.to("#lever", { rotation: 35, duration: 0.25, ease: "power2.in", yoyo: true, repeat: 1 }, 7.2);
  tl.fromTo("#strip", { y: 0 }, { y: finalY, duration: 3.4, ease: "power4.out" }, 7.4);
  tl.from("#answer", { scale: 0, opacity: 0, duration: 0.5, ease: "back.out(2.5)" }, 10.9);
  tl.to("#window", { boxShadow: "inset 0 0 0 14px #ffe066", duration: 0.2, yoyo: true, repeat: 5 }, 10.8);
  tl.to("#machine", { scale: 1.04, duration: 0.3, yoyo: true, repeat: 1, ease: "sine.inOut" }, 10.8);
  tl.set({}, {}, 13);
  window.__timelines["main"] = tl;
})();
