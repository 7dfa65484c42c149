// Draws the app's interface for a phone or a laptop onto a canvas; published as PhoneScreen.
(function () {
  function rounded(c, x, y, w, h, r) {
    c.beginPath();
    c.roundRect(x, y, w, h, r);
  }
  function statusBar(c, w, scale) {
    c.fillStyle = "#fff";
    c.font = "600 " + 26 * scale + "px 'Plus Jakarta Sans', sans-serif";
    c.textAlign = "left";
    c.fillText("9:41", 40 * scale, 52 * scale);
    rounded(c, w - 96 * scale, 34 * scale, 52 * scale, 22 * scale, 6 * scale);
    c.fill();
  }
  function card(c, x, y, w, h, title, detail, color, s) {
    c.fillStyle = "rgba(255,255,255,0.1)";
    rounded(c, x, y, w, h, 24 * s);
    c.fill();
    c.fillStyle = color;
    rounded(c, x + 24 * s, y + 24 * s, h - 48 * s, h - 48 * s, 16 * s);
    c.fill();
    c.fillStyle = "#fff";
    c.textAlign = "left";
    c.font = "700 " + 30 * s + "px 'Plus Jakarta Sans', sans-serif";
    c.fillText(title, x + h, y + h / 2 - 4 * s);
    c.fillStyle = "rgba(255,255,255,0.65)";
    c.font = "500 " + 22 * s + "px 'Plus Jakarta Sans', sans-serif";
    c.fillText(detail, x + h, y + h / 2 + 28 * s);
  }
  function chart(c, x, y, w, h, s) {
    const values = [0.2, 0.35, 0.3, 0.55, 0.5, 0.72, 0.9];
    c.strokeStyle = "#ffcf5a";
    c.lineWidth = 8 * s;
    c.lineJoin = "round";
    c.beginPath();
    values.forEach((v, i) => {
      const px = x + (i / (values.length - 1)) * w,
        py = y + h - v * h;
      if (i) c.lineTo(px, py);
      else c.moveTo(px, py);
    });
    c.stroke();
  }
  function background(c, w, h) {
    const g = c.createLinearGradient(0, 0, w, h);
    g.addColorStop(0, "#2a2fa8");
    g.addColorStop(1, "#0b1033");
    c.fillStyle = g;
    c.fillRect(0, 0, w, h);
  }

  const PhoneScreen = {
    // A phone screen, 600 by 1300 pixels.
    phone(canvas) {
      const c = canvas.getContext("2d"),
        w = canvas.width,
        h = canvas.height,
        s = w / 600;
      background(c, w, h);
      statusBar(c, w, s);
      c.fillStyle = "#fff";
      c.textAlign = "left";
      c.font = "800 " + 60 * s + "px 'Plus Jakarta Sans', sans-serif";
      c.fillText("Good morning", 40 * s, 170 * s);
      c.fillStyle = "rgba(255,255,255,0.7)";
      c.font = "500 " + 30 * s + "px 'Plus Jakarta Sans', sans-serif";
      c.fillText("Your idea is live in 42 countries", 40 * s, 220 * s);
      c.fillStyle = "rgba(255,255,255,0.08)";
      rounded(c, 40 * s, 270 * s, 520 * s, 330 * s, 32 * s);
      c.fill();
      c.fillStyle = "#fff";
      c.font = "800 " + 72 * s + "px 'Plus Jakarta Sans', sans-serif";
      c.fillText("12,480", 80 * s, 370 * s);
      c.fillStyle = "rgba(255,255,255,0.65)";
      c.font = "500 " + 26 * s + "px 'Plus Jakarta Sans', sans-serif";
      c.fillText("people this week", 80 * s, 410 * s);
      chart(c, 80 * s, 440 * s, 440 * s, 130 * s, s);
      card(c, 40 * s, 640 * s, 520 * s, 150 * s, "Lisbon", "318 new today", "#ff7a59", s);
      card(c, 40 * s, 810 * s, 520 * s, 150 * s, "Tokyo", "1,204 new today", "#4dd4ac", s);
      card(c, 40 * s, 980 * s, 520 * s, 150 * s, "São Paulo", "877 new today", "#7aa2ff", s);
      c.fillStyle = "#000";
      rounded(c, 220 * s, 24 * s, 160 * s, 44 * s, 22 * s);
      c.fill();
    },
    // A laptop screen, 1280 by 800 pixels.
    laptop(canvas) {
      const c = canvas.getContext("2d"),
        w = canvas.width,
        h = canvas.height,
        s = w / 1280;
      background(c, w, h);
      c.fillStyle = "rgba(0,0,0,0.25)";
      c.fillRect(0, 0, 260 * s, h);
      c.fillStyle = "#ffcf5a";
      rounded(c, 40 * s, 40 * s, 60 * s, 60 * s, 16 * s);
      c.fill();
      c.fillStyle = "#fff";
      c.font = "800 " + 34 * s + "px 'Plus Jakarta Sans', sans-serif";
      c.textAlign = "left";
      c.fillText("Spark", 116 * s, 82 * s);
      ["Overview", "People", "Places", "Settings"].forEach((label, i) => {
        c.fillStyle = i === 0 ? "#fff" : "rgba(255,255,255,0.55)";
        c.font = "600 " + 28 * s + "px 'Plus Jakarta Sans', sans-serif";
        c.fillText(label, 44 * s, (190 + i * 70) * s);
      });
      c.fillStyle = "#fff";
      c.font = "800 " + 56 * s + "px 'Plus Jakarta Sans', sans-serif";
      c.fillText("Overview", 310 * s, 110 * s);
      c.fillStyle = "rgba(255,255,255,0.08)";
      rounded(c, 310 * s, 150 * s, 930 * s, 360 * s, 28 * s);
      c.fill();
      chart(c, 360 * s, 200 * s, 830 * s, 260 * s, s * 1.4);
      card(c, 310 * s, 540 * s, 450 * s, 130 * s, "Lisbon", "318 new today", "#ff7a59", s);
      card(c, 790 * s, 540 * s, 450 * s, 130 * s, "Tokyo", "1,204 new today", "#4dd4ac", s);
    },
  };
  window.PhoneScreen = PhoneScreen;
})();
