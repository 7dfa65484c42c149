// A turning Earth, a light bulb that switches on, then a laptop and a phone that show the app.
import * as THREE from "./three.module.min.js";

const DURATION = 6.5;
const canvas = document.getElementById("devices");
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
renderer.setSize(1080, 1920, false);
renderer.outputColorSpace = THREE.SRGBColorSpace;

const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(35, 1080 / 1920, 0.1, 100);
camera.position.set(0, 0, 16);
scene.add(new THREE.AmbientLight(0xffffff, 0.35));
const sun = new THREE.DirectionalLight(0xffffff, 2.6);
sun.position.set(-5, 3, 6);
scene.add(sun);
const warm = new THREE.PointLight(0xffc870, 0, 30, 1.2);
warm.position.set(0, 7, 4);
scene.add(warm);

// Seeded random numbers, so that every render draws the same continents.
let seed = 9001;
function rand() {
  seed = (seed * 1664525 + 1013904223) >>> 0;
  return seed / 4294967296;
}
function canvasOf(w, h) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

// Earth: ocean, continents made of overlapping blobs, ice caps and a cloud layer.
const earthCanvas = canvasOf(1024, 512);
{
  const c = earthCanvas.getContext("2d");
  const ocean = c.createLinearGradient(0, 0, 0, 512);
  ocean.addColorStop(0, "#0d3b7a");
  ocean.addColorStop(0.5, "#1a64b8");
  ocean.addColorStop(1, "#0d3b7a");
  c.fillStyle = ocean;
  c.fillRect(0, 0, 1024, 512);
  const continents = [
    [180, 170, 90],
    [250, 330, 70],
    [520, 160, 110],
    [560, 320, 80],
    [780, 180, 120],
    [860, 360, 60],
  ];
  continents.forEach(([cx, cy, size]) => {
    for (let i = 0; i < 60; i++) {
      const a = rand() * Math.PI * 2,
        d = Math.pow(rand(), 0.7) * size;
      const x = cx + Math.cos(a) * d * 1.3,
        y = cy + Math.sin(a) * d * 0.8,
        r = 10 + rand() * size * 0.35;
      c.fillStyle = rand() < 0.7 ? "#3f9a4b" : "#7fae4e";
      c.beginPath();
      c.arc(x, y, r, 0, Math.PI * 2);
      c.fill();
    }
  });
  c.fillStyle = "#eef4ff";
  c.fillRect(0, 0, 1024, 26);
  c.fillRect(0, 488, 1024, 24);
}
const earthTex = new THREE.CanvasTexture(earthCanvas);
earthTex.colorSpace = THREE.SRGBColorSpace;
const earth = new THREE.Mesh(new THREE.SphereGeometry(1.7, 64, 48), new THREE.MeshStandardMaterial({ map: earthTex, roughness: 0.8 }));
const cloudCanvas = canvasOf(1024, 512);
{
  const c = cloudCanvas.getContext("2d");
  for (let i = 0; i < 70; i++) {
    c.fillStyle = "rgba(255,255,255," + (0.12 + rand() * 0.2) + ")";
    c.beginPath();
    c.ellipse(rand() * 1024, 60 + rand() * 392, 20 + rand() * 60, 6 + rand() * 14, 0, 0, Math.PI * 2);
    c.fill();
  }
}
const clouds = new THREE.Mesh(
  new THREE.SphereGeometry(1.74, 64, 48),
  new THREE.MeshStandardMaterial({ map: new THREE.CanvasTexture(cloudCanvas), transparent: true, depthWrite: false }),
);
const atmosphere = new THREE.Mesh(
  new THREE.SphereGeometry(1.95, 48, 32),
  new THREE.MeshBasicMaterial({ color: 0x5aa0ff, transparent: true, opacity: 0.18, side: THREE.BackSide }),
);
const globe = new THREE.Group();
globe.add(earth, clouds, atmosphere);
globe.rotation.z = 0.4;
scene.add(globe);

// Rounded rectangle used by both devices.
function roundedRect(w, h, r) {
  const s = new THREE.Shape();
  s.moveTo(-w / 2 + r, -h / 2);
  s.lineTo(w / 2 - r, -h / 2);
  s.quadraticCurveTo(w / 2, -h / 2, w / 2, -h / 2 + r);
  s.lineTo(w / 2, h / 2 - r);
  s.quadraticCurveTo(w / 2, h / 2, w / 2 - r, h / 2);
  s.lineTo(-w / 2 + r, h / 2);
  s.quadraticCurveTo(-w / 2, h / 2, -w / 2, h / 2 - r);
  s.lineTo(-w / 2, -h / 2 + r);
  s.quadraticCurveTo(-w / 2, -h / 2, -w / 2 + r, -h / 2);
  return s;
}
function screenMesh(w, h, r, drawing) {
  const geo = new THREE.ShapeGeometry(roundedRect(w, h, r), 16);
  const uv = geo.attributes.uv,
    pos = geo.attributes.position;
  for (let i = 0; i < pos.count; i++) uv.setXY(i, pos.getX(i) / w + 0.5, pos.getY(i) / h + 0.5);
  const tex = new THREE.CanvasTexture(drawing);
  tex.colorSpace = THREE.SRGBColorSpace;
  return new THREE.Mesh(geo, new THREE.MeshBasicMaterial({ map: tex }));
}
const metal = new THREE.MeshStandardMaterial({ color: 0x8d93a3, metalness: 0.8, roughness: 0.3 });
const dark = new THREE.MeshStandardMaterial({ color: 0x14161c, metalness: 0.5, roughness: 0.4 });

const phoneDrawing = canvasOf(600, 1300);
const laptopDrawing = canvasOf(1280, 800);
function paintScreens() {
  PhoneScreen.phone(phoneDrawing);
  PhoneScreen.laptop(laptopDrawing);
}
paintScreens();

// Laptop: a base and a lid hinged at the back edge.
const laptop = new THREE.Group();
const base = new THREE.Mesh(new THREE.ExtrudeGeometry(roundedRect(4.2, 2.8, 0.18), { depth: 0.14, bevelEnabled: false }), metal);
base.rotation.x = -Math.PI / 2;
laptop.add(base);
const lid = new THREE.Group();
lid.position.set(0, 0.14, -1.4);
const lidShell = new THREE.Mesh(new THREE.ExtrudeGeometry(roundedRect(4.2, 2.7, 0.18), { depth: 0.08, bevelEnabled: false }), dark);
lidShell.position.y = 1.35;
const laptopScreen = screenMesh(3.9, 2.44, 0.08, laptopDrawing);
laptopScreen.position.set(0, 1.35, 0.09);
lid.add(lidShell, laptopScreen);
laptop.add(lid);
laptop.position.set(-1.0, -4.2, 2.0);
laptop.rotation.set(0.32, 0.38, 0);
scene.add(laptop);

// Phone: a slim body with its screen.
const phone = new THREE.Group();
const phoneBody = new THREE.Mesh(
  new THREE.ExtrudeGeometry(roundedRect(1.5, 3.1, 0.24), {
    depth: 0.14,
    bevelEnabled: true,
    bevelSize: 0.04,
    bevelThickness: 0.04,
    bevelSegments: 3,
  }),
  dark,
);
const phoneScreen = screenMesh(1.38, 2.98, 0.2, phoneDrawing);
phoneScreen.position.z = 0.19;
phone.add(phoneBody, phoneScreen);
phone.position.set(1.55, -3.7, 3.2);
phone.rotation.set(0.05, -0.42, 0.06);
scene.add(phone);

function refreshScreens() {
  paintScreens();
  laptopScreen.material.map.needsUpdate = true;
  phoneScreen.material.map.needsUpdate = true;
}

const clock = { t: 0 };
const inOut = gsap.parseEase("power3.inOut");
const out = gsap.parseEase("power3.out");
const clamp01 = (v) => Math.min(Math.max(v, 0), 1);
function draw() {
  const t = clock.t;
  earth.rotation.y = t * 0.55;
  clouds.rotation.y = t * 0.62;
  const lift = inOut(clamp01((t - 2.6) / 1.4));
  globe.position.set(0, -0.2 + lift * 0.7, -lift * 2.5);
  const lap = out(clamp01((t - 2.9) / 1.1));
  laptop.position.x = -0.8 - (1 - lap) * 8;
  lid.rotation.x = -Math.PI / 2 + lap * (Math.PI / 2 + 0.28);
  const ph = out(clamp01((t - 3.3) / 1.0));
  phone.position.x = 1.55 + (1 - ph) * 7;
  phone.rotation.y = -0.42 - (1 - ph) * 1.2 + Math.sin(t * 1.5) * 0.04;
  warm.intensity = bulb.on * 40;
  renderer.render(scene, camera);
}
const bulb = { on: 0 };

const tl = gsap.timeline({ paused: true });
tl.to(clock, { t: DURATION, duration: DURATION, ease: "none", onUpdate: draw }, 0);
tl.from("#halo", { opacity: 0, scale: 0.6, duration: 1.2, ease: "power2.out" }, 0);
tl.from("#bulb", { y: -400, duration: 0.8, ease: "back.out(1.5)" }, 0.6);
// The switch: a flicker, then on.
[
  [1.8, 1],
  [1.9, 0.1],
  [2.0, 1],
  [2.08, 0.3],
  [2.16, 1],
].forEach(([at, level]) => {
  tl.to(bulb, { on: level, duration: 0.05, ease: "none" }, at);
  tl.to("#glow-warm, #glow-core", { opacity: level, duration: 0.05, ease: "none" }, at);
  tl.to("#bulb-filament", { stroke: level > 0.5 ? "#fff3c4" : "#8089a0", duration: 0.05 }, at);
  tl.to(
    "#bulb-glass",
    {
      fill: level > 0.5 ? "rgba(255,226,140,0.55)" : "rgba(255,255,255,0.08)",
      stroke: level > 0.5 ? "#ffe9a8" : "#dfe6ff",
      duration: 0.05,
    },
    at,
  );
});
tl.to("#glow-warm", { scale: 1.15, duration: 0.6, yoyo: true, repeat: 5, ease: "sine.inOut" }, 2.3);
tl.from("#headline", { y: 80, opacity: 0, duration: 0.6, ease: "power3.out" }, 4.3);
draw();
window.__timelines["main"] = tl;
document.fonts.load("700 30px 'Plus Jakarta Sans'").then(() => {
  refreshScreens();
  draw();
});
