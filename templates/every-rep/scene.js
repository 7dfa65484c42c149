// Canvas drawing of the field: grid, ground line, distant ridge, the ball of the rep, the sets'
// tally marks, the week's streak boxes and the year's cloud of days. Published as FieldScene.
(function () {
  const W = 1080,
    H = 1920;
  const GROUND = 1330;
  const LIME = "#c6ff3d",
    INK = "#f3f1e8",
    DIM = "rgba(243,241,232,0.12)";
  const clamp01 = (v) => Math.min(Math.max(v, 0), 1);
  const ease = (v) => 1 - Math.pow(1 - clamp01(v), 3);

  function grid(c, alpha) {
    c.strokeStyle = "rgba(243,241,232," + 0.06 * alpha + ")";
    c.lineWidth = 2;
    for (let x = 60; x < W; x += 80) {
      c.beginPath();
      c.moveTo(x, 0);
      c.lineTo(x, H);
      c.stroke();
    }
    for (let y = 40; y < H; y += 80) {
      c.beginPath();
      c.moveTo(0, y);
      c.lineTo(W, y);
      c.stroke();
    }
  }
  function ridge(c, progress) {
    // A distant ridge that rises as the count grows: the shape of progress.
    c.beginPath();
    c.moveTo(0, GROUND);
    for (let x = 0; x <= W; x += 20) {
      const k = x / W;
      const y = GROUND - 40 - progress * (60 + 380 * k * k) + Math.sin(x * 0.02) * 18 * progress;
      c.lineTo(x, y);
    }
    c.lineTo(W, GROUND);
    c.closePath();
    const g = c.createLinearGradient(0, GROUND - 500, 0, GROUND);
    g.addColorStop(0, "rgba(198,255,61,0.35)");
    g.addColorStop(1, "rgba(198,255,61,0.02)");
    c.fillStyle = g;
    c.fill();
  }
  function ground(c) {
    c.strokeStyle = INK;
    c.lineWidth = 4;
    c.beginPath();
    c.moveTo(60, GROUND);
    c.lineTo(W - 60, GROUND);
    c.stroke();
  }
  function ball(c, lift, alpha) {
    if (alpha <= 0) return;
    c.globalAlpha = alpha;
    const y = GROUND - 110 - lift * 420;
    // The shadow shrinks as the ball rises.
    c.fillStyle = "rgba(0,0,0,0.5)";
    c.beginPath();
    c.ellipse(540, GROUND + 16, 120 - lift * 50, 16, 0, 0, Math.PI * 2);
    c.fill();
    c.fillStyle = LIME;
    c.beginPath();
    c.arc(540, y, 110, 0, Math.PI * 2);
    c.fill();
    c.strokeStyle = "#0c0d0c";
    c.lineWidth = 14;
    c.beginPath();
    c.arc(540, y - 150, 70, Math.PI * 0.15, Math.PI * 0.85, true);
    c.stroke();
    c.globalAlpha = 1;
  }
  function sets(c, count, alpha) {
    // Three sets of ten tally marks.
    if (alpha <= 0) return;
    c.globalAlpha = alpha;
    c.lineCap = "round";
    for (let i = 0; i < 30; i++) {
      const row = Math.floor(i / 10),
        col = i % 10;
      const x = 190 + col * 78,
        y = 720 + row * 200;
      const k = clamp01(count - i);
      c.strokeStyle = k >= 1 ? LIME : DIM;
      c.lineWidth = 16;
      c.beginPath();
      c.moveTo(x, y + 120);
      c.lineTo(x, y + 120 - 120 * Math.max(k, 0.0001));
      c.stroke();
      if (k < 1) {
        c.strokeStyle = DIM;
        c.beginPath();
        c.moveTo(x, y);
        c.lineTo(x, y + 120);
        c.stroke();
      }
    }
    c.globalAlpha = 1;
  }
  function streak(c, days, alpha) {
    if (alpha <= 0) return;
    c.globalAlpha = alpha;
    const names = ["M", "T", "W", "T", "F", "S", "S"];
    for (let i = 0; i < 7; i++) {
      const x = 100 + i * 126,
        y = 820;
      const k = ease(days - i);
      c.fillStyle = DIM;
      c.beginPath();
      c.roundRect(x, y, 110, 110, 22);
      c.fill();
      if (k > 0) {
        c.fillStyle = LIME;
        c.beginPath();
        c.roundRect(x + 55 - 55 * k, y + 55 - 55 * k, 110 * k, 110 * k, 22 * k);
        c.fill();
        c.strokeStyle = "#0c0d0c";
        c.lineWidth = 12;
        c.lineCap = "round";
        c.lineJoin = "round";
        c.beginPath();
        c.moveTo(x + 30, y + 58);
        c.lineTo(x + 50, y + 78);
        c.lineTo(x + 82, y + 36);
        c.globalAlpha = alpha * clamp01(k * 2 - 1);
        c.stroke();
        c.globalAlpha = alpha;
      }
      c.fillStyle = INK;
      c.font = "600 34px Montserrat, sans-serif";
      c.textAlign = "center";
      c.fillText(names[i], x + 55, y + 170);
    }
    c.globalAlpha = 1;
  }
  function year(c, filled, alpha) {
    // The year as a cloud of 365 days, 7 rows by 53 columns folded into a block.
    if (alpha <= 0) return;
    c.globalAlpha = alpha;
    for (let d = 0; d < 365; d++) {
      const col = Math.floor(d / 7),
        row = d % 7;
      const x = 90 + (col % 18) * 51,
        y = 640 + (Math.floor(col / 18) * 8 + row) * 26;
      const on = filled > d;
      const shade = 0.45 + ((d * 37) % 11) / 20;
      c.fillStyle = on ? "rgba(198,255,61," + shade + ")" : DIM;
      c.beginPath();
      c.roundRect(x, y, 40, 20, 5);
      c.fill();
    }
    c.globalAlpha = 1;
  }

  const FieldScene = {
    // state: { grid, ridge, lift, ball, sets, setsAlpha, days, streakAlpha, year, yearAlpha }
    draw(canvas, s) {
      const c = canvas.getContext("2d");
      c.clearRect(0, 0, W, H);
      c.fillStyle = "#0c0d0c";
      c.fillRect(0, 0, W, H);
      grid(c, s.grid);
      ridge(c, s.ridge);
      ground(c);
      ball(c, s.lift, s.ball);
      sets(c, s.sets, s.setsAlpha);
      streak(c, s.days, s.streakAlpha);
      year(c, s.year, s.yearAlpha);
    },
  };
  window.FieldScene = FieldScene;
})();
