// The face-mite explainer: each scene's drawings in SVG and canvas, the word-by-word captions,
// and one paused GSAP timeline `tl` with a scene change on every sentence.
const tl = gsap.timeline({ paused: true });
(function () {
  // scripts/media/narration.py writes the block below, on one line.
  // prettier-ignore
  // narration:begin
  const NARRATION = [{"start":0.45,"end":4.034,"words":[["¿Sabías",0.45],["que",0.728],["ahora",0.867],["mismo,",1.284],["en",1.645],["tu",1.784],["cara,",1.923],["viven",2.284],["unos",2.562],["animales",2.84],["diminutos?",3.395]]},{"start":4.498,"end":8.012,"words":[["Se",4.498],["llaman",4.656],["ácaros",4.973],["Demodex,",5.448],["y",6.018],["casi",6.176],["todos",6.492],["los",6.809],["adultos",6.967],["los",7.442],["tienen.",7.6]]},{"start":8.475,"end":10.41,"words":[["Miden",8.475],["apenas",8.76],["un",9.187],["tercio",9.329],["de",9.613],["milímetro.",9.756]]},{"start":10.874,"end":14.185,"words":[["Tienen",10.874],["ocho",11.186],["patas",11.499],["cortas",11.811],["y",12.123],["un",12.28],["cuerpo",12.436],["largo,",12.748],["como",13.154],["un",13.467],["gusano.",13.623]]},{"start":14.649,"end":18.622,"words":[["Viven",14.649],["dentro",14.957],["de",15.265],["los",15.419],["poros,",15.573],["cabeza",15.973],["abajo,",16.435],["junto",16.989],["a",17.297],["la",17.451],["raíz",17.605],["de",17.759],["cada",17.913],["pelo.",18.221]]},{"start":19.085,"end":21.306,"words":[["De",19.085],["día",19.228],["se",19.37],["quedan",19.512],["escondidos",19.797],["en",20.366],["el",20.509],["folículo.",20.651]]},{"start":21.77,"end":24.336,"words":[["De",21.77],["noche",21.908],["salen",22.184],["a",22.459],["la",22.597],["superficie",22.735],["para",23.287],["buscar",23.563],["pareja.",23.839]]},{"start":24.8,"end":27.748,"words":[["Caminan",24.8],["muy",25.286],["despacio:",25.448],["unos",26.031],["diez",26.355],["centímetros",26.517],["por",27.165],["hora.",27.327]]},{"start":28.212,"end":30.984,"words":[["Se",28.212],["alimentan",28.364],["del",28.974],["sebo,",29.126],["la",29.522],["grasa",29.674],["natural",29.979],["de",30.436],["tu",30.588],["piel.",30.741]]},{"start":31.448,"end":34.62,"words":[["No",31.448],["tienen",31.605],["ano,",31.919],["así",32.327],["que",32.641],["guardan",32.798],["sus",33.112],["desechos",33.269],["toda",33.74],["la",34.054],["vida.",34.211]]},{"start":35.083,"end":36.332,"words":[["Viven",35.083],["unas",35.374],["dos",35.664],["semanas.",35.809]]},{"start":36.796,"end":39.846,"words":[["Los",36.796],["heredamos",36.963],["de",37.634],["nuestras",37.801],["madres,",38.136],["poco",38.572],["después",38.907],["de",39.242],["nacer.",39.41]]},{"start":40.309,"end":43.149,"words":[["Su",40.309],["ADN",40.471],["guarda",40.632],["la",40.954],["historia",41.116],["de",41.6],["las",41.761],["migraciones",41.922],["humanas.",42.568]]},{"start":43.612,"end":45.829,"words":[["En",43.612],["una",43.746],["sola",44.013],["cara",44.28],["puede",44.547],["haber",44.814],["miles",45.081],["de",45.349],["ellos.",45.482]]},{"start":46.293,"end":47.872,"words":[["Casi",46.293],["nunca",46.622],["causan",46.951],["problemas.",47.28]]},{"start":48.336,"end":51.95,"words":[["Así",48.336],["que",48.623],["la",48.766],["próxima",48.91],["vez",49.34],["que",49.483],["te",49.627],["mires",49.77],["al",50.057],["espejo,",50.2],["saluda",50.717],["a",51.147],["tus",51.29],["vecinos.",51.434]]}];
  // narration:end
  const DURATION = 52.85;
  const W = 1080,
    H = 1920;

  // Seeded random numbers, so that every render draws the same skin.
  let seed = 7;
  const rand = () => {
    seed = (seed * 16807) % 2147483647;
    return (seed - 1) / 2147483646;
  };
  const $ = (id) => document.getElementById(id);
  const cam = (n) => $("cam-" + n);
  const sceneStart = (n) => (n === 1 ? 0 : NARRATION[n - 1].start - 0.15);
  const sceneEnd = (n) => (n === 16 ? DURATION : sceneStart(n + 1));

  function svg(n, inner) {
    cam(n).insertAdjacentHTML("beforeend", '<svg class="full" viewBox="0 0 1080 1920">' + inner + "</svg>");
    return cam(n).lastElementChild;
  }
  function html(n, inner) {
    cam(n).insertAdjacentHTML("beforeend", inner);
    return cam(n).lastElementChild;
  }
  // A mite standing upright at (x, y) (its middle), h pixels long, turned by deg.
  function mite(x, y, h, deg, dark, id) {
    const w = h / 3;
    return (
      "<g" +
      (id ? ' id="' + id + '"' : "") +
      ' transform="translate(' +
      x +
      " " +
      y +
      ") rotate(" +
      deg +
      ')">' +
      '<use href="#mite-' +
      (dark ? "dark" : "light") +
      '" x="' +
      -w / 2 +
      '" y="' +
      -h / 2 +
      '" width="' +
      w +
      '" height="' +
      h +
      '"/></g>'
    );
  }
  // Skin seen through a magnifier: warm gradient, fine texture, creases and pores.
  function skin(n, pores, tone) {
    const c = document.createElement("canvas");
    c.width = W;
    c.height = H;
    const g = c.getContext("2d");
    const base = g.createRadialGradient(540, 800, 100, 540, 960, 1300);
    base.addColorStop(0, tone || "#f0bfa2");
    base.addColorStop(1, "#b9765c");
    g.fillStyle = base;
    g.fillRect(0, 0, W, H);
    for (let i = 0; i < 9000; i++) {
      g.fillStyle = "rgba(" + (rand() < 0.5 ? "120,60,40" : "255,230,210") + "," + (0.05 + rand() * 0.08) + ")";
      g.fillRect(rand() * W, rand() * H, 2 + rand() * 3, 2 + rand() * 3);
    }
    g.strokeStyle = "rgba(130,70,50,0.25)";
    g.lineWidth = 3;
    for (let i = 0; i < 40; i++) {
      let x = rand() * W,
        y = rand() * H;
      g.beginPath();
      g.moveTo(x, y);
      for (let k = 0; k < 6; k++) {
        x += (rand() - 0.5) * 160;
        y += (rand() - 0.5) * 160;
        g.lineTo(x, y);
      }
      g.stroke();
    }
    const spots = [];
    for (let i = 0; i < pores; i++) {
      const x = 80 + rand() * (W - 160),
        y = 120 + rand() * (H - 240),
        r = 14 + rand() * 20;
      const p = g.createRadialGradient(x, y - r * 0.2, 0, x, y, r * 1.6);
      p.addColorStop(0, "rgba(60,25,15,0.95)");
      p.addColorStop(0.55, "rgba(120,60,45,0.6)");
      p.addColorStop(1, "rgba(150,80,60,0)");
      g.fillStyle = p;
      g.beginPath();
      g.ellipse(x, y, r * 1.6, r * 1.3, 0, 0, Math.PI * 2);
      g.fill();
      spots.push([x, y]);
    }
    cam(n).appendChild(c);
    return spots;
  }
  const pop = (target, at, extra) =>
    tl.from(target, Object.assign({ scale: 0, opacity: 0, transformOrigin: "50% 50%", duration: 0.5, ease: "back.out(2)" }, extra), at);
  const rise = (target, at) => tl.from(target, { y: 60, opacity: 0, duration: 0.5, ease: "power3.out" }, at);

  // 1. Your face, up close.
  $("scene-1").classList.add("skin");
  skin(1, 26);
  const tag1 = html(1, '<div class="tag" style="left:380px;top:300px">tu cara, de cerca</div>');
  rise(tag1, 0.6);

  // 2. Their name.
  svg(2, '<circle cx="540" cy="900" r="330" fill="rgba(255,255,255,0.06)"/>' + mite(540, 930, 620, 8, false, "m2"));
  const t2 = html(2, '<div class="title big" style="top:230px">Demo<span class="accent">dex</span></div>');
  const s2 = html(2, '<div class="title small" style="top:1330px">casi todos los adultos</div>');

  // 3. A third of a millimetre.
  let ruler = '<g transform="translate(140 1100)"><rect x="0" y="0" width="800" height="90" rx="12" fill="#f6f1e3"/>';
  for (let i = 0; i <= 20; i++) {
    const x = i * 40,
      long = i % 10 === 0;
    ruler +=
      '<line x1="' + x + '" y1="0" x2="' + x + '" y2="' + (long ? 60 : 32) + '" stroke="#1b2a55" stroke-width="' + (long ? 5 : 3) + '"/>';
  }
  ruler +=
    '<text x="0" y="140" fill="#fff" font-size="44" text-anchor="middle">0</text><text x="400" y="140" fill="#fff" font-size="44" text-anchor="middle">1 mm</text><text x="800" y="140" fill="#fff" font-size="44" text-anchor="middle">2 mm</text>';
  ruler += '<rect id="span3" x="0" y="-24" width="133" height="12" rx="6" fill="#ffcf5a"/></g>';
  svg(3, ruler + mite(206, 1010, 150, 90, false, "m3"));
  const t3 = html(3, '<div class="title big" style="top:520px"><span class="accent">0,3</span> mm</div>');

  // 4. Eight short legs and a long body.
  svg(
    4,
    mite(540, 960, 900, 0, false, "m4") +
      '<path d="M330 820 L240 640" stroke="#ffcf5a" stroke-width="6"/><path d="M560 1330 L780 1450" stroke="#ffcf5a" stroke-width="6"/>',
  );
  const a4 = html(4, '<div class="tag" style="left:90px;top:560px">8 patas cortas</div>');
  const b4 = html(4, '<div class="tag" style="left:600px;top:1440px">cuerpo de gusano</div>');

  // 5 and 6. Head down in the pore, by the root of a hair.
  function follicle(n, deep) {
    return (
      '<rect x="0" y="520" width="1080" height="1400" fill="#e7a88c"/>' +
      '<rect x="0" y="520" width="1080" height="120" fill="#f6c9ae"/>' +
      '<path d="M430 520 C430 900 470 1250 470 1420 L610 1420 C610 1250 650 900 650 520 Z" fill="#b35f48"/>' +
      '<ellipse cx="540" cy="1440" rx="110" ry="80" fill="#7a3325"/>' +
      '<path d="M540 1430 C545 1100 520 800 560 200" stroke="#3b1e14" stroke-width="26" fill="none" stroke-linecap="round"/>' +
      mite(470, deep, 300, 180, false) +
      mite(612, deep + 60, 300, 178, false)
    );
  }
  svg(5, follicle(5, 1060));
  const t5 = html(5, '<div class="tag" style="left:650px;top:1000px">cabeza abajo</div>');
  const h5 = html(5, '<div class="title mid" style="top:250px">dentro del poro</div>');
  $("scene-6").classList.add("day");
  svg(6, '<g id="sun6"><circle cx="540" cy="260" r="120" fill="#fff3c2" filter="url(#f-glow)"/></g>' + follicle(6, 1180));
  const t6 = html(6, '<div class="tag" style="left:330px;top:430px">de día: escondidos</div>');

  // 7. At night they come out.
  $("scene-7").classList.add("night");
  let stars = "";
  for (let i = 0; i < 80; i++)
    stars +=
      '<circle cx="' +
      rand() * 1080 +
      '" cy="' +
      rand() * 900 +
      '" r="' +
      (1 + rand() * 3) +
      '" fill="#fff" opacity="' +
      (0.3 + rand() * 0.7) +
      '"/>';
  svg(
    7,
    stars +
      '<circle cx="800" cy="300" r="110" fill="#f5f0d8" filter="url(#f-glow)"/><circle cx="760" cy="270" r="100" fill="#1a2250"/>' +
      '<rect x="0" y="1180" width="1080" height="740" fill="#8a5a48"/>' +
      '<g id="w7a">' +
      mite(330, 1080, 300, 100, false) +
      "</g>" +
      '<g id="w7b">' +
      mite(750, 1080, 300, -100, false) +
      "</g>" +
      '<path id="heart7" d="M540 900 C500 850 430 880 450 940 C465 985 540 1020 540 1020 C540 1020 615 985 630 940 C650 880 580 850 540 900 Z" fill="#ff6b8a"/>',
  );

  // 8. Ten centimetres an hour.
  svg(
    8,
    '<path id="path8" d="M120 1300 C300 1100 500 1500 700 1250 S1000 1100 1000 1000" stroke="#fff" stroke-opacity="0.5" stroke-width="8" stroke-dasharray="4 22" stroke-linecap="round" fill="none"/>' +
      '<g id="walker8">' +
      mite(0, 0, 220, 60, false) +
      "</g>" +
      '<g transform="translate(540 560)"><circle r="150" fill="none" stroke="#fff" stroke-width="14"/><line id="hand8" x1="0" y1="0" x2="0" y2="-110" stroke="#ffcf5a" stroke-width="14" stroke-linecap="round"/></g>',
  );
  const t8 = html(8, '<div class="title big" style="top:800px"><span class="accent">10 cm</span> / hora</div>');

  // 9. They eat sebum.
  let drops = "";
  for (let i = 0; i < 7; i++)
    drops +=
      '<circle class="drop9" cx="' +
      (380 + (i % 4) * 100) +
      '" cy="' +
      (300 + Math.floor(i / 4) * 110) +
      '" r="' +
      (34 + (i % 3) * 10) +
      '" fill="url(#g-oil)"/>';
  svg(9, drops + mite(540, 1150, 700, 0, false));
  const t9 = html(9, '<div class="tag" style="left:640px;top:300px">sebo</div>');

  // 10. No way out.
  svg(10, mite(540, 1000, 820, 0, false) + '<g id="dark10" opacity="0">' + mite(540, 1000, 820, 0, true) + "</g>");
  const t10 = html(10, '<div class="title mid" style="top:220px">sin ano</div>');

  // 11. Two weeks.
  let cal =
    '<rect x="140" y="640" width="800" height="520" rx="40" fill="#f6f1e3"/><rect x="140" y="640" width="800" height="110" rx="40" fill="#ff6b6b"/>';
  for (let d = 0; d < 14; d++) {
    const x = 180 + (d % 7) * 104,
      y = 800 + Math.floor(d / 7) * 170;
    cal +=
      '<rect class="day11" x="' +
      x +
      '" y="' +
      y +
      '" width="88" height="140" rx="16" fill="#ffcf5a"/><text x="' +
      (x + 44) +
      '" y="' +
      (y + 88) +
      '" font-size="48" font-weight="800" fill="#1b2a55" text-anchor="middle">' +
      (d + 1) +
      "</text>";
  }
  svg(11, cal);
  const t11 = html(11, '<div class="title big" style="top:330px"><span class="accent">2</span> semanas</div>');

  // 12. From our mothers.
  svg(
    12,
    '<circle cx="360" cy="900" r="230" fill="#f0bfa2"/><circle cx="800" cy="1050" r="140" fill="#f6d0b8"/>' +
      '<g fill="#1b2a55"><circle cx="300" cy="860" r="16"/><circle cx="420" cy="860" r="16"/><circle cx="760" cy="1030" r="11"/><circle cx="840" cy="1030" r="11"/></g>' +
      '<path d="M300 960 Q360 1000 420 960" stroke="#1b2a55" stroke-width="10" fill="none"/><path d="M770 1090 Q800 1110 830 1090" stroke="#1b2a55" stroke-width="8" fill="none"/>' +
      '<g id="hop12">' +
      mite(0, 0, 120, 90, false) +
      "</g>",
  );
  const a12 = html(12, '<div class="tag" style="left:260px;top:1170px">mamá</div>');
  const b12 = html(12, '<div class="tag" style="left:720px;top:1230px">bebé</div>');

  // 13. DNA that travelled with us.
  const helix = svg(13, "");
  const rungs = [];
  for (let i = 0; i < 22; i++) {
    const line = document.createElementNS("http://www.w3.org/2000/svg", "line");
    line.setAttribute("stroke-width", "12");
    line.setAttribute("stroke-linecap", "round");
    helix.appendChild(line);
    rungs.push(line);
  }
  const t13 = html(13, '<div class="title big" style="top:230px">A<span class="accent">D</span>N</div>');
  const s13 = html(13, '<div class="title small" style="top:1380px">la historia de nuestras migraciones</div>');

  // 14. Thousands on one face.
  $("scene-14").classList.add("skin");
  const spots = skin(14, 60, "#e9b495");
  let crowd = "";
  spots.forEach(([x, y], i) => {
    crowd += '<g class="many14">' + mite(x, y, 90, (i * 47) % 360, i % 5 === 0) + "</g>";
  });
  svg(14, crowd);
  const t14 = html(
    14,
    '<div class="title big" style="top:780px;text-shadow:0 6px 30px rgba(0,0,0,.7)"><span class="accent">miles</span></div>',
  );

  // 15. Harmless, mostly.
  svg(
    15,
    '<path id="shield15" d="M540 560 L820 680 C820 1000 700 1200 540 1300 C380 1200 260 1000 260 680 Z" fill="#3fc68a"/>' +
      '<path id="check15" d="M420 930 L510 1020 L680 820" stroke="#fff" stroke-width="44" stroke-linecap="round" stroke-linejoin="round" fill="none"/>',
  );
  const t15 = html(15, '<div class="title mid" style="top:300px">casi siempre<br><span class="accent">inofensivos</span></div>');

  // 16. Say hello.
  svg(
    16,
    '<ellipse cx="540" cy="880" rx="330" ry="470" fill="#c9d6ee" stroke="#d9b56b" stroke-width="36"/>' +
      '<ellipse cx="540" cy="880" rx="300" ry="440" fill="url(#g-body)" opacity="0.25"/>' +
      '<circle cx="540" cy="780" r="170" fill="#f0bfa2"/><circle cx="480" cy="750" r="14" fill="#1b2a55"/><circle cx="600" cy="750" r="14" fill="#1b2a55"/>' +
      '<path d="M470 830 Q540 880 610 830" stroke="#1b2a55" stroke-width="12" fill="none" stroke-linecap="round"/>' +
      '<g id="wave16a">' +
      mite(420, 640, 90, -30, false) +
      '</g><g id="wave16b">' +
      mite(660, 640, 90, 30, false) +
      "</g>",
  );
  const t16 = html(16, '<div class="title big" style="top:170px">¡Hola, <span class="accent">vecinos</span>!</div>');

  // The camera of every scene drifts in while it is shown.
  for (let n = 1; n <= 16; n++) {
    const a = sceneStart(n),
      b = sceneEnd(n);
    tl.fromTo(cam(n), { scale: 1 }, { scale: 1.08, duration: b - a, ease: "none" }, a);
    tl.fromTo(cam(n), { opacity: 0 }, { opacity: 1, duration: 0.3, ease: "none" }, a);
  }
  const at = (n, offset) => sceneStart(n) + (offset || 0);
  rise(t2, at(2, 0.2));
  tl.from("#m2", { y: 700, duration: 1.0, ease: "power3.out" }, at(2));
  rise(s2, at(2, 1.2));
  rise(t3, at(3, 0.2));
  pop("#m3", at(3, 0.3));
  tl.from("#span3", { attr: { width: 0 }, duration: 0.8 }, at(3, 0.6));
  pop("#m4", at(4), { scale: 0.5 });
  rise(a4, at(4, 0.8));
  rise(b4, at(4, 1.8));
  rise(h5, at(5, 0.2));
  rise(t5, at(5, 1.2));
  pop("#sun6", at(6));
  rise(t6, at(6, 0.6));
  tl.from("#w7a", { x: -400, duration: 1.8, ease: "power2.out" }, at(7));
  tl.from("#w7b", { x: 400, duration: 1.8, ease: "power2.out" }, at(7));
  pop("#heart7", at(7, 1.8));
  rise(t8, at(8, 0.3));
  tl.to("#hand8", { rotation: 360, svgOrigin: "0 0", duration: sceneEnd(8) - at(8), ease: "none" }, at(8));
  const path8 = $("path8"),
    len8 = path8.getTotalLength(),
    walk = { k: 0 };
  const place8 = () => {
    const p = path8.getPointAtLength(walk.k * len8);
    $("walker8").setAttribute("transform", "translate(" + p.x + " " + p.y + ")");
  };
  place8();
  tl.to(walk, { k: 1, duration: sceneEnd(8) - at(8), ease: "none", onUpdate: place8 }, at(8));
  tl.from(".drop9", { y: -500, opacity: 0, duration: 1.2, stagger: 0.15, ease: "bounce.out" }, at(9));
  rise(t9, at(9, 0.8));
  rise(t10, at(10, 0.2));
  tl.to("#dark10", { opacity: 1, duration: sceneEnd(10) - at(10, 0.6) }, at(10, 0.6));
  rise(t11, at(11, 0.1));
  tl.from(".day11", { fill: "#e1dccd", duration: 0.1, stagger: 0.12 }, at(11, 0.4));
  rise(a12, at(12, 0.3));
  rise(b12, at(12, 0.5));
  tl.fromTo("#hop12", { x: 420, y: 700 }, { x: 780, y: 930, duration: 1.4, ease: "power1.inOut" }, at(12, 0.9));
  tl.fromTo("#hop12", { rotation: 0 }, { rotation: 360, svgOrigin: "0 0", duration: 1.4 }, at(12, 0.9));
  rise(t13, at(13, 0.2));
  rise(s13, at(13, 1.0));
  const turn = { p: 0 };
  const drawHelix = () => {
    rungs.forEach((line, i) => {
      const y = 560 + i * 36,
        a = turn.p + i * 0.45,
        x1 = 540 + Math.sin(a) * 220,
        x2 = 540 - Math.sin(a) * 220;
      const front = Math.cos(a) > 0;
      line.setAttribute("x1", x1);
      line.setAttribute("x2", x2);
      line.setAttribute("y1", y);
      line.setAttribute("y2", y);
      line.setAttribute("stroke", front ? "#ffcf5a" : "#6ec6ff");
      line.setAttribute("opacity", 0.55 + 0.45 * Math.abs(Math.cos(a)));
    });
  };
  drawHelix();
  tl.to(turn, { p: Math.PI * 3, duration: sceneEnd(13) - at(13), ease: "none", onUpdate: drawHelix }, at(13));
  tl.from(".many14", { scale: 0, transformOrigin: "50% 50%", duration: 0.4, stagger: 0.03, ease: "back.out(2)" }, at(14));
  pop(t14, at(14, 1.6));
  pop("#shield15", at(15));
  tl.from("#check15", { opacity: 0, scale: 0.3, transformOrigin: "50% 50%", duration: 0.4, ease: "back.out(3)" }, at(15, 0.5));
  rise(t15, at(15, 0.3));
  rise(t16, at(16, 1.2));
  tl.to("#wave16a", { rotation: -20, svgOrigin: "420 680", duration: 0.3, yoyo: true, repeat: 9, ease: "sine.inOut" }, at(16, 0.8));
  tl.to("#wave16b", { rotation: 20, svgOrigin: "660 680", duration: 0.3, yoyo: true, repeat: 9, ease: "sine.inOut" }, at(16, 0.8));

  // Captions: the sentence being spoken, each word lit as it is said.
  const captions = $("captions");
  NARRATION.forEach((sentence, i) => {
    const line = document.createElement("div");
    line.className = "line";
    sentence.words.forEach(([text, time]) => {
      const word = document.createElement("span");
      word.className = "word";
      word.textContent = text;
      line.appendChild(word);
      tl.to(word, { opacity: 1, duration: 0.12, ease: "none" }, time);
    });
    captions.appendChild(line);
    const next = i + 1 < NARRATION.length ? NARRATION[i + 1].start - 0.15 : DURATION;
    tl.set(line, { opacity: 1 }, i === 0 ? 0 : sentence.start - 0.15);
    tl.set(line, { opacity: 0 }, next - 0.01);
  });
  tl.set({}, {}, DURATION);
})();
