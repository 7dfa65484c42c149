// The LTV to CAC explainer: bar charts, month rulers, the ratio and a cost curve drawn with
// SVG sentence by sentence, the word-by-word captions, all on one paused GSAP timeline `tl`.
const tl = gsap.timeline({ paused: true });
(function () {
  // scripts/media/narration.py writes the block below, on one line.
  // prettier-ignore
  // narration:begin
  const NARRATION = [{"start":0.45,"end":8.595,"words":[["Here",0.45],["is",0.866],["a",1.073],["secret",1.281],["of",1.697],["companies",1.905],["that",2.528],["grow",2.736],["fast:",2.943],["they",3.276],["are",3.484],["not",3.899],["afraid",4.107],["to",4.523],["spend",4.73],["more",4.938],["on",5.354],["winning",5.562],["a",5.977],["customer",6.185],["than",6.808],["their",7.016],["competitors",7.224],["are.",8.055]]},{"start":9.895,"end":15.233,"words":[["Picture",9.895],["two",10.617],["companies",10.857],["that",11.578],["sell",11.819],["the",12.059],["same",12.3],["kind",12.781],["of",13.021],["product,",13.261],["side",13.887],["by",14.367],["side.",14.608]]},{"start":16.533,"end":23.023,"words":[["Company",16.533],["A",17.249],["pays",17.487],["fifty",17.726],["dollars",18.203],["to",18.68],["win",18.919],["a",19.158],["new",19.396],["customer.",19.635],["Company",20.494],["B",21.21],["pays",21.448],["two",21.687],["hundred",21.925],["dollars.",22.403]]},{"start":24.323,"end":29.181,"words":[["Most",24.323],["people",24.563],["would",25.044],["say",25.285],["that",25.525],["Company",25.766],["A",26.487],["is",26.728],["winning,",26.968],["because",27.594],["it",28.315],["spends",28.556],["less.",28.796]]},{"start":30.481,"end":35.138,"words":[["But",30.481],["look",30.697],["at",30.912],["what",31.128],["each",31.343],["customer",31.559],["is",32.206],["worth",32.421],["over",32.637],["the",33.068],["whole",33.284],["time",33.715],["they",34.146],["stay",34.361],["with",34.577],["you.",34.793]]},{"start":36.438,"end":42.431,"words":[["Company",36.438],["A",37.099],["sells",37.319],["a",37.539],["one-off",37.76],["product",38.421],["for",38.861],["eighty",39.082],["dollars,",39.522],["and",40.095],["the",40.315],["customer",40.536],["never",41.197],["comes",41.637],["back.",42.078]]},{"start":43.731,"end":51.399,"words":[["Company",43.731],["B",44.468],["sells",44.714],["a",44.959],["subscription",45.205],["for",45.943],["forty",46.188],["dollars",46.68],["a",47.171],["month,",47.417],["and",47.81],["the",48.056],["average",48.302],["customer",49.285],["stays",50.022],["for",50.268],["two",50.514],["full",50.76],["years.",51.005]]},{"start":52.699,"end":58.003,"words":[["That",52.699],["adds",52.933],["up",53.168],["to",53.403],["nine",53.637],["hundred",54.107],["and",54.576],["sixty",54.811],["dollars",55.28],["from",55.75],["every",55.984],["single",56.688],["customer.",57.158]]},{"start":59.303,"end":66.974,"words":[["This",59.303],["number",59.56],["is",60.075],["called",60.332],["lifetime",60.847],["value,",61.877],["or",62.546],["LTV.",62.804],["The",63.216],["cost",63.473],["of",63.731],["winning",63.988],["one",64.503],["customer",65.018],["is",65.79],["called",66.048],["CAC.",66.562]]},{"start":68.274,"end":73.357,"words":[["Divide",68.274],["the",68.932],["first",69.151],["by",69.37],["the",69.589],["second,",69.808],["and",70.377],["you",70.597],["get",70.816],["the",71.035],["one",71.254],["ratio",71.692],["that",72.13],["really",72.349],["matters.",72.787]]},{"start":74.657,"end":80.91,"words":[["Company",74.657],["A",75.373],["earns",75.612],["eighty",75.85],["dollars",76.328],["for",76.805],["every",77.044],["fifty",77.76],["it",78.237],["spends:",78.476],["a",78.858],["ratio",79.096],["of",79.574],["one",79.812],["point",80.29],["six.",80.528]]},{"start":82.21,"end":89.059,"words":[["Company",82.21],["B",82.939],["earns",83.182],["nine",83.425],["hundred",83.91],["and",84.396],["sixty",84.639],["for",85.125],["every",85.368],["two",86.096],["hundred:",86.339],["a",86.971],["ratio",87.214],["of",87.699],["almost",87.942],["five.",88.428]]},{"start":90.359,"end":97.48,"words":[["So",90.359],["Company",90.568],["B",91.192],["can",91.401],["afford",91.609],["to",92.025],["outbid",92.233],["Company",92.65],["A",93.274],["on",93.483],["every",93.691],["ad,",94.316],["every",94.649],["keyword",95.273],["and",95.69],["every",95.898],["sales",96.523],["hire.",96.939]]},{"start":98.78,"end":105.981,"words":[["As",98.78],["it",99.049],["spends",99.318],["more,",99.586],["it",100.285],["wins",100.554],["more",100.822],["customers,",101.36],["and",102.327],["the",102.595],["gap",102.864],["between",103.133],["the",103.67],["two",103.939],["cost",104.207],["curves",104.476],["keeps",105.013],["growing.",105.282]]},{"start":107.281,"end":111.216,"words":[["A",107.281],["healthy",107.492],["business",107.915],["aims",108.55],["for",108.762],["a",108.973],["ratio",109.185],["of",109.608],["at",109.82],["least",110.031],["three",110.243],["to",110.454],["one.",110.666]]},{"start":112.516,"end":118.843,"words":[["Raise",112.516],["your",112.971],["lifetime",113.199],["value,",114.109],["and",114.701],["you",114.928],["can",115.156],["outspend",115.384],["your",115.839],["competitors,",116.066],["and",117.113],["still",117.341],["come",117.568],["out",118.023],["ahead.",118.251]]}];
  // narration:end
  const DURATION = 121.6;
  const $ = (id) => document.getElementById(id);
  const cam = (n) => $("cam-" + n);
  const sceneStart = (n) => (n === 1 ? 0 : NARRATION[n - 1].start - 0.2);
  const sceneEnd = (n) => (n === 16 ? DURATION : sceneStart(n + 1));
  const at = (n, offset) => sceneStart(n) + (offset || 0);
  // The time a word of a sentence is spoken (the first word containing `text`), for cues.
  const cue = (n, text) => {
    const w = NARRATION[n - 1].words.find(([word]) => word.toLowerCase().includes(text));
    return w ? w[1] : at(n, 0.5);
  };
  const svg = (n, inner) => {
    cam(n).insertAdjacentHTML("beforeend", '<svg class="full" viewBox="0 0 1080 1920">' + inner + "</svg>");
    return cam(n).lastElementChild;
  };
  const html = (n, inner) => {
    cam(n).insertAdjacentHTML("beforeend", inner);
    return cam(n).lastElementChild;
  };
  const rise = (t, time) => tl.from(t, { y: 60, opacity: 0, duration: 0.55, ease: "power3.out" }, time);
  const pop = (t, time) => tl.from(t, { scale: 0, opacity: 0, transformOrigin: "50% 50%", duration: 0.5, ease: "back.out(2)" }, time);
  const grow = (t, time, dur) => tl.from(t, { scaleY: 0, transformOrigin: "50% 100%", duration: dur || 0.9, ease: "power3.out" }, time);
  // Draws a path or line on, from start to end.
  const draw = (selector, time, dur) => {
    document.querySelectorAll(selector).forEach((p) => {
      const len = p.getTotalLength();
      p.style.strokeDasharray = len + " " + len;
      tl.fromTo(p, { strokeDashoffset: len }, { strokeDashoffset: 0, duration: dur || 1, ease: "power2.inOut" }, time);
    });
  };
  const logoA =
    '<svg class="logo" viewBox="0 0 100 100"><circle cx="50" cy="50" r="46" fill="url(#g-a)"/><text x="50" y="66" text-anchor="middle" font-size="48" font-weight="800" fill="#fff">A</text></svg>';
  const logoB =
    '<svg class="logo" viewBox="0 0 100 100"><rect x="4" y="4" width="92" height="92" rx="24" fill="url(#g-b)"/><text x="50" y="66" text-anchor="middle" font-size="48" font-weight="800" fill="#fff">B</text></svg>';
  const counter = (el, to, time, dur, format) => {
    const v = { x: 0 };
    tl.to(
      v,
      {
        x: to,
        duration: dur,
        ease: "power2.out",
        onUpdate: () => {
          el.textContent = format(v.x);
        },
      },
      time,
    );
  };
  const dollars = (x) => "$" + Math.round(x).toLocaleString("en-US");

  // 1. Title.
  const k1 = html(1, '<div class="kicker" style="top:560px">The LTV : CAC ratio</div>');
  const h1 = html(1, '<div class="head serif" style="top:660px;font-size:150px">Outspend your <i class="b">competitors</i></div>');
  svg(1, '<path id="curve1" class="arrow" stroke="#1fa971" d="M160 1420 C420 1400 620 1300 920 1040"/>');
  rise(k1, 0.2);
  rise(h1, 0.5);
  draw("#curve1", 1.4, 1.6);

  // 2. Two companies, side by side.
  const a2 = html(2, '<div class="card" style="left:80px;top:640px">' + logoA + "<h3>Company A</h3><p>same product</p></div>");
  const b2 = html(2, '<div class="card" style="left:580px;top:640px">' + logoB + "<h3>Company B</h3><p>same product</p></div>");
  const v2 = html(2, '<div class="head serif" style="top:320px">Two companies</div>');
  rise(v2, at(2, 0.1));
  pop(a2, at(2, 0.5));
  pop(b2, at(2, 0.8));

  // 3. What each pays to win a customer.
  function bars(n, title, a, b, max, labelA, labelB) {
    const base = 1300,
      hA = (a / max) * 620,
      hB = (b / max) * 620;
    svg(
      n,
      '<line class="axis" x1="140" y1="' +
        base +
        '" x2="940" y2="' +
        base +
        '"/>' +
        '<rect id="bar' +
        n +
        'a" x="240" y="' +
        (base - hA) +
        '" width="220" height="' +
        hA +
        '" rx="18" fill="url(#g-a)"/>' +
        '<rect id="bar' +
        n +
        'b" x="620" y="' +
        (base - hB) +
        '" width="220" height="' +
        hB +
        '" rx="18" fill="url(#g-b)"/>' +
        '<text class="num a" x="350" y="' +
        (base - hA - 30) +
        '" text-anchor="middle" fill="#e0533a">' +
        labelA +
        "</text>" +
        '<text class="num b" x="730" y="' +
        (base - hB - 30) +
        '" text-anchor="middle" fill="#1fa971">' +
        labelB +
        "</text>" +
        '<text class="label" x="350" y="' +
        (base + 70) +
        '" text-anchor="middle">Company A</text>' +
        '<text class="label" x="730" y="' +
        (base + 70) +
        '" text-anchor="middle">Company B</text>',
    );
    const h = html(n, '<div class="head serif" style="top:300px">' + title + "</div>");
    rise(h, at(n, 0.1));
  }
  bars(3, "Cost to win a customer", 50, 200, 220, "$50", "$200");
  grow("#bar3a", cue(3, "fifty"));
  grow("#bar3b", cue(3, "two"));

  // 4. A looks like the winner.
  bars(4, "Who is winning?", 50, 200, 220, "$50", "$200");
  const crown = svg(
    4,
    '<g id="crown4" transform="translate(350 900)"><path d="M-90 0 L-70 -90 L-30 -40 L0 -110 L30 -40 L70 -90 L90 0 Z" fill="#ffc93c" stroke="#14161f" stroke-width="6" stroke-linejoin="round"/></g>',
  );
  void crown;
  pop("#crown4", cue(4, "winning"));
  const p4 = html(4, '<div class="pill" style="left:230px;top:560px">spends less</div>');
  rise(p4, cue(4, "spends"));

  // 5. A customer's whole time with you.
  svg(
    5,
    '<path id="life5" stroke="#14161f" stroke-width="10" stroke-linecap="round" fill="none" d="M140 960 L900 960"/>' +
      '<path id="head5" d="M890 925 L950 960 L890 995 Z" fill="#14161f"/>' +
      '<circle cx="140" cy="960" r="22" fill="#14161f"/>' +
      '<text class="label" x="140" y="1050" text-anchor="middle">joins</text><text class="label" x="900" y="1050" text-anchor="middle">leaves</text>',
  );
  const h5 = html(5, '<div class="head serif" style="top:420px">What is a customer <i class="b">worth?</i></div>');
  rise(h5, at(5, 0.1));
  draw("#life5", cue(5, "whole"), 1.6);
  pop("#head5", cue(5, "whole") + 1.5);

  // 6 and 7. Month rulers: one payment against a subscription.
  function ruler(n, y, color, months, amount, one) {
    let s = '<line class="axis" x1="100" y1="' + y + '" x2="980" y2="' + y + '"/>';
    for (let m = 0; m <= 24; m++) {
      const x = 100 + m * (880 / 24);
      s +=
        '<line x1="' + x + '" y1="' + y + '" x2="' + x + '" y2="' + (y + (m % 6 === 0 ? 34 : 18)) + '" stroke="#14161f" stroke-width="4"/>';
      if (m % 6 === 0)
        s += '<text class="label muted" x="' + x + '" y="' + (y + 84) + '" text-anchor="middle" font-size="34">' + m + "</text>";
    }
    for (let m = 0; m < months; m++) {
      const x = 100 + m * (880 / 24) + 3;
      const h = one ? 260 : 130;
      s +=
        '<rect class="pay' +
        n +
        '" x="' +
        x +
        '" y="' +
        (y - h - 8) +
        '" width="' +
        (880 / 24 - 6) +
        '" height="' +
        h +
        '" rx="6" fill="' +
        color +
        '"/>';
    }
    s += '<text class="label muted" x="540" y="' + (y + 150) + '" text-anchor="middle">months</text>';
    return s;
  }
  svg(
    6,
    ruler(6, 1200, "url(#g-a)", 1, 80, true) +
      '<text class="num" x="180" y="870" fill="#e0533a">$80</text><text class="label muted" x="430" y="1080">…and never again</text>',
  );
  const h6 = html(6, '<div class="head serif" style="top:330px">A: a one-off <i class="a">$80</i></div>');
  rise(h6, at(6, 0.1));
  grow(".pay6", cue(6, "eighty"), 0.7);
  svg(7, ruler(7, 1200, "url(#g-b)", 24, 40, false));
  const h7 = html(7, '<div class="head serif" style="top:330px">B: <i class="b">$40</i> a month</div>');
  rise(h7, at(7, 0.1));
  tl.from(".pay7", { scaleY: 0, transformOrigin: "50% 100%", duration: 0.3, stagger: 0.12, ease: "back.out(2)" }, cue(7, "month"));

  // 8. It adds up.
  const n8 = html(8, '<div class="head b" style="top:700px;font-size:230px;font-weight:800;letter-spacing:-8px">$0</div>');
  const s8 = html(8, '<div class="kicker" style="top:1000px">from every customer of B</div>');
  counter(n8, 960, at(8, 0.3), 2.2, dollars);
  rise(s8, at(8, 1.2));
  svg(8, '<text class="label muted" x="540" y="560" text-anchor="middle">24 months × $40</text>');

  // 9. The two names.
  const d9a = html(
    9,
    '<div style="position:absolute;left:90px;right:90px;top:480px;padding:50px;border-radius:40px;background:#fff;box-shadow:0 30px 80px rgba(20,22,31,.12)"><div class="serif" style="font-size:120px" ><i class="b">LTV</i></div><div style="font-size:48px;font-weight:700">lifetime value</div><div style="font-size:38px;color:#6b6f80;margin-top:10px">what a customer pays you, all told</div></div>',
  );
  const d9b = html(
    9,
    '<div style="position:absolute;left:90px;right:90px;top:1010px;padding:50px;border-radius:40px;background:#fff;box-shadow:0 30px 80px rgba(20,22,31,.12)"><div class="serif" style="font-size:120px"><i class="a">CAC</i></div><div style="font-size:48px;font-weight:700">customer acquisition cost</div><div style="font-size:38px;color:#6b6f80;margin-top:10px">what winning one customer costs</div></div>',
  );
  rise(d9a, cue(9, "lifetime"));
  rise(d9b, cue(9, "cost"));

  // 10. The ratio.
  svg(
    10,
    '<text x="540" y="820" text-anchor="middle" class="serif" font-size="200" fill="#1fa971" font-style="italic">LTV</text>' +
      '<line id="bar10" x1="240" y1="900" x2="840" y2="900" stroke="#14161f" stroke-width="12" stroke-linecap="round"/>' +
      '<text x="540" y="1110" text-anchor="middle" class="serif" font-size="200" fill="#e0533a" font-style="italic">CAC</text>',
  );
  const p10 = html(10, '<div class="pill" style="left:330px;top:1260px">the ratio that matters</div>');
  draw("#bar10", cue(10, "divide"), 0.6);
  rise(p10, cue(10, "ratio"));

  // 11 and 12. Each company's ratio.
  function ratio(n, cls, top, bottom, value, color) {
    svg(
      n,
      '<text x="400" y="820" text-anchor="middle" class="num" font-size="150" fill="' +
        color +
        '">' +
        top +
        "</text>" +
        '<line x1="220" y1="880" x2="580" y2="880" stroke="#14161f" stroke-width="10"/>' +
        '<text x="400" y="1040" text-anchor="middle" class="num" font-size="150" fill="#14161f">' +
        bottom +
        "</text>" +
        '<text x="680" y="960" class="num" font-size="120" fill="#14161f">=</text>',
    );
    const v = html(
      n,
      '<div class="' + cls + '" style="position:absolute;left:760px;top:820px;font-size:170px;font-weight:800;letter-spacing:-6px">0</div>',
    );
    return v;
  }
  const v11 = ratio(11, "a", "$80", "$50", 1.6, "#e0533a");
  const h11 = html(11, '<div class="head serif" style="top:330px">Company <i class="a">A</i></div>');
  rise(h11, at(11, 0.1));
  counter(v11, 1.6, cue(11, "ratio"), 1.2, (x) => x.toFixed(1));
  const v12 = ratio(12, "b", "$960", "$200", 4.8, "#1fa971");
  const h12 = html(12, '<div class="head serif" style="top:330px">Company <i class="b">B</i></div>');
  rise(h12, at(12, 0.1));
  counter(v12, 4.8, cue(12, "ratio"), 1.4, (x) => x.toFixed(1));

  // 13. B can outbid A everywhere.
  const items = ["Ads", "Keywords", "Sales hires"];
  let bids = "";
  items.forEach((name, i) => {
    const y = 700 + i * 300;
    bids +=
      '<text class="label" x="100" y="' +
      (y - 30) +
      '">' +
      name +
      "</text>" +
      '<rect class="bid13a" x="100" y="' +
      y +
      '" width="330" height="70" rx="14" fill="url(#g-a)"/>' +
      '<rect class="bid13b" x="100" y="' +
      (y + 90) +
      '" width="820" height="70" rx="14" fill="url(#g-b)"/>';
  });
  svg(13, bids);
  const h13 = html(13, '<div class="head serif" style="top:300px">B <i class="b">outbids</i> A</div>');
  rise(h13, at(13, 0.1));
  tl.from(".bid13a", { scaleX: 0, transformOrigin: "0% 50%", duration: 0.6, stagger: 0.6, ease: "power3.out" }, cue(13, "every"));
  tl.from(".bid13b", { scaleX: 0, transformOrigin: "0% 50%", duration: 0.9, stagger: 0.6, ease: "power3.out" }, cue(13, "every") + 0.2);

  // 14. The cost curves pull apart.
  svg(
    14,
    '<path class="axis" d="M140 560 L140 1340 L960 1340"/>' +
      '<text class="label muted" x="150" y="530">customers</text><text class="label muted" x="960" y="1410" text-anchor="end">spend</text>' +
      '<path id="curve14a" d="M140 1340 C400 1180 650 1130 940 1110" stroke="#e0533a" stroke-width="14" fill="none" stroke-linecap="round"/>' +
      '<path id="curve14b" d="M140 1340 C380 1100 620 820 940 600" stroke="#1fa971" stroke-width="14" fill="none" stroke-linecap="round"/>' +
      '<text class="num" x="950" y="1100" fill="#e0533a" font-size="60">A</text><text class="num" x="950" y="600" fill="#1fa971" font-size="60">B</text>',
  );
  const h14 = html(14, '<div class="head serif" style="top:300px">The gap <i class="b">grows</i></div>');
  rise(h14, at(14, 0.1));
  draw("#curve14a", cue(14, "spends"), 2.2);
  draw("#curve14b", cue(14, "wins"), 2.6);

  // 15. Three to one.
  svg(
    15,
    '<line class="axis" x1="140" y1="1300" x2="940" y2="1300"/>' +
      '<rect id="r15a" x="240" y="' +
      (1300 - 1.6 * 130) +
      '" width="220" height="' +
      1.6 * 130 +
      '" rx="18" fill="url(#g-a)"/>' +
      '<rect id="r15b" x="620" y="' +
      (1300 - 4.8 * 130) +
      '" width="220" height="' +
      4.8 * 130 +
      '" rx="18" fill="url(#g-b)"/>' +
      '<line id="line15" x1="140" y1="' +
      (1300 - 3 * 130) +
      '" x2="940" y2="' +
      (1300 - 3 * 130) +
      '" stroke="#14161f" stroke-width="6" stroke-dasharray="24 16"/>' +
      '<text class="label" x="150" y="' +
      (1300 - 3 * 130 - 24) +
      '">3 : 1</text>' +
      '<text class="num" x="350" y="' +
      (1300 - 1.6 * 130 - 30) +
      '" text-anchor="middle" fill="#e0533a">1.6</text>' +
      '<text class="num" x="730" y="' +
      (1300 - 4.8 * 130 - 30) +
      '" text-anchor="middle" fill="#1fa971">4.8</text>',
  );
  const h15 = html(15, '<div class="head serif" style="top:300px">Aim for <i class="b">3 : 1</i></div>');
  rise(h15, at(15, 0.1));
  grow("#r15a", at(15, 0.4));
  grow("#r15b", at(15, 0.7));
  draw("#line15", cue(15, "three"), 0.8);

  // 16. The close.
  const h16 = html(
    16,
    '<div class="head serif" style="top:620px;font-size:140px">Raise your <i class="b">LTV.</i><br>Outspend.<br><i class="b">Win.</i></div>',
  );
  rise(h16, at(16, 0.2));

  // Every scene's camera drifts while it is shown.
  for (let n = 1; n <= 16; n++) {
    const a = sceneStart(n),
      b = sceneEnd(n);
    tl.fromTo(cam(n), { scale: 1, y: 0 }, { scale: 1.05, y: -20, duration: b - a, ease: "none" }, a);
    tl.fromTo(cam(n), { opacity: 0 }, { opacity: 1, duration: 0.3, ease: "none" }, a);
  }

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
    const next = i + 1 < NARRATION.length ? NARRATION[i + 1].start - 0.2 : DURATION;
    tl.set(line, { opacity: 1 }, i === 0 ? 0 : sentence.start - 0.2);
    tl.set(line, { opacity: 0 }, next - 0.01);
  });
  tl.set({}, {}, DURATION);
})();
