// A phone built in Three.js turns once while the two store cards pop in beside it.
import * as THREE from "./three.module.min.js";

const DURATION = 5.667;
const canvas = document.getElementById("phone");
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
renderer.setSize(1080, 1920, false);
renderer.outputColorSpace = THREE.SRGBColorSpace;

const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(30, 1080 / 1920, 0.1, 100);
camera.position.set(0, 0, 23);

scene.add(new THREE.AmbientLight(0xffffff, 0.7));
const key = new THREE.DirectionalLight(0xffffff, 2.2);
key.position.set(4, 6, 8);
scene.add(key);
const rim = new THREE.DirectionalLight(0x8fa2ff, 2.5);
rim.position.set(-6, 2, -6);
scene.add(rim);

// Phone body: a rounded rectangle extruded with a soft bevel.
const W = 3.4,
  H = 7.0,
  R = 0.55,
  DEPTH = 0.32;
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
const body = new THREE.Mesh(
  new THREE.ExtrudeGeometry(roundedRect(W, H, R), {
    depth: DEPTH,
    bevelEnabled: true,
    bevelThickness: 0.08,
    bevelSize: 0.08,
    bevelSegments: 6,
    curveSegments: 24,
  }),
  new THREE.MeshStandardMaterial({ color: 0x2a2d38, metalness: 0.85, roughness: 0.3 }),
);
body.geometry.translate(0, 0, -DEPTH / 2);
const phone = new THREE.Group();
phone.add(body);

// Screen: the app drawn on a canvas.
const screenCanvas = document.createElement("canvas");
screenCanvas.width = 640;
screenCanvas.height = 1320;
function drawScreen() {
  const c = screenCanvas.getContext("2d");
  const g = c.createLinearGradient(0, 0, 0, 1320);
  g.addColorStop(0, "#6d5dfc");
  g.addColorStop(1, "#1b1f5e");
  c.fillStyle = g;
  c.fillRect(0, 0, 640, 1320);
  c.fillStyle = "#fff";
  c.font = "600 30px Helvetica, Arial, sans-serif";
  c.fillText("9:41", 56, 64);
  c.fillRect(520, 44, 60, 24);
  // App icon and name
  c.fillStyle = "rgba(255,255,255,0.95)";
  c.beginPath();
  c.roundRect(220, 250, 200, 200, 48);
  c.fill();
  c.fillStyle = "#6d5dfc";
  for (let i = 0; i < 3; i++) {
    c.globalAlpha = [0.3, 0.6, 1][i];
    c.beginPath();
    c.moveTo(262 + i * 34, 300);
    c.lineTo(262 + i * 34 + 80, 350);
    c.lineTo(262 + i * 34, 400);
    c.closePath();
    c.fill();
  }
  c.globalAlpha = 1;
  c.fillStyle = "#fff";
  c.textAlign = "center";
  c.font = "800 76px Helvetica, Arial, sans-serif";
  c.fillText("Glimmer", 320, 560);
  c.font = "400 34px Helvetica, Arial, sans-serif";
  c.fillStyle = "rgba(255,255,255,0.8)";
  c.fillText("Videos from a sentence", 320, 615);
  // Cards of the app
  const rows = ["Your first video", "Make it shorter", "Add a soundtrack"];
  rows.forEach((t, i) => {
    c.fillStyle = "rgba(255,255,255,0.14)";
    c.beginPath();
    c.roundRect(60, 700 + i * 150, 520, 120, 28);
    c.fill();
    c.fillStyle = ["#ffcf4d", "#4dffc3", "#ff6b9a"][i];
    c.beginPath();
    c.arc(120, 760 + i * 150, 26, 0, Math.PI * 2);
    c.fill();
    c.fillStyle = "#fff";
    c.textAlign = "left";
    c.font = "600 36px Helvetica, Arial, sans-serif";
    c.fillText(t, 170, 772 + i * 150);
  });
  c.fillStyle = "#fff";
  c.beginPath();
  c.roundRect(60, 1160, 520, 100, 50);
  c.fill();
  c.fillStyle = "#3b2fd0";
  c.textAlign = "center";
  c.font = "700 40px Helvetica, Arial, sans-serif";
  c.fillText("Start creating", 320, 1224);
  // Dynamic island
  c.fillStyle = "#000";
  c.beginPath();
  c.roundRect(250, 30, 140, 44, 22);
  c.fill();
}
drawScreen();
const texture = new THREE.CanvasTexture(screenCanvas);
texture.colorSpace = THREE.SRGBColorSpace;
texture.anisotropy = 4;
const SW = W - 0.22,
  SH = H - 0.22;
const screenShape = roundedRect(SW, SH, R - 0.1);
const screenGeo = new THREE.ShapeGeometry(screenShape, 24);
// Map the shape's coordinates onto the texture.
const uv = screenGeo.attributes.uv;
const pos = screenGeo.attributes.position;
for (let i = 0; i < pos.count; i++) uv.setXY(i, pos.getX(i) / SW + 0.5, pos.getY(i) / SH + 0.5);
const screen = new THREE.Mesh(screenGeo, new THREE.MeshBasicMaterial({ map: texture }));
screen.position.z = DEPTH / 2 + 0.081;
phone.add(screen);

// Back: a glass panel and a camera bump.
const back = new THREE.Mesh(
  new THREE.ShapeGeometry(screenShape, 24),
  new THREE.MeshStandardMaterial({ color: 0x8fa2ff, metalness: 0.4, roughness: 0.25 }),
);
back.rotation.y = Math.PI;
back.position.z = -DEPTH / 2 - 0.081;
phone.add(back);
const bump = new THREE.Mesh(
  new THREE.ExtrudeGeometry(roundedRect(1.3, 1.3, 0.35), {
    depth: 0.1,
    bevelEnabled: true,
    bevelThickness: 0.04,
    bevelSize: 0.04,
    bevelSegments: 3,
  }),
  new THREE.MeshStandardMaterial({ color: 0x1b1d26, metalness: 0.7, roughness: 0.35 }),
);
bump.position.set(-0.85, 2.5, -DEPTH / 2 - 0.2);
phone.add(bump);
const lensMat = new THREE.MeshStandardMaterial({ color: 0x050505, metalness: 0.9, roughness: 0.1 });
[
  [-1.12, 2.77],
  [-0.58, 2.23],
  [-1.12, 2.23],
].forEach(([x, y]) => {
  const lens = new THREE.Mesh(new THREE.CylinderGeometry(0.2, 0.2, 0.12, 32), lensMat);
  lens.rotation.x = Math.PI / 2;
  lens.position.set(x, y, -DEPTH / 2 - 0.27);
  phone.add(lens);
});
phone.position.y = -0.25;
scene.add(phone);

// Everything in the frame follows one clock so that any time can be drawn on its own.
const clock = { t: 0 };
function draw() {
  const t = clock.t;
  const turn = gsap.parseEase("power2.inOut")(Math.min(Math.max((t - 0.5) / 4.2, 0), 1));
  phone.rotation.y = turn * Math.PI * 2 - 0.25 * Math.sin(turn * Math.PI);
  phone.rotation.x = -0.08 + 0.05 * Math.sin(t * 1.2);
  // The phone rises into place without overshoot: above its resting place it would cover the
  // headline's last line.
  const rise = gsap.parseEase("power4.out")(Math.min(t / 0.8, 1));
  phone.position.y = -9 + rise * 8.7;
  renderer.render(scene, camera);
}

const tl = gsap.timeline({ paused: true });
tl.to(clock, { t: DURATION, duration: DURATION, ease: "none", onUpdate: draw }, 0);
tl.from("#kicker", { y: -40, opacity: 0, duration: 0.5, ease: "power3.out" }, 0.2);
tl.from("#title", { y: 40, opacity: 0, duration: 0.6, ease: "power3.out" }, 0.35);
tl.from("#card-apple", { scale: 0, opacity: 0, rotation: -8, duration: 0.6, ease: "back.out(2)" }, 1.6);
tl.from("#card-google", { scale: 0, opacity: 0, rotation: 8, duration: 0.6, ease: "back.out(2)" }, 2.3);
tl.to("#card-apple", { y: -14, duration: 1.2, ease: "sine.inOut", yoyo: true, repeat: 1 }, 2.4);
tl.to("#card-google", { y: 14, duration: 1.2, ease: "sine.inOut", yoyo: true, repeat: 1 }, 3.0);
draw();
window.__timelines = window.__timelines || {};
window.__timelines["main"] = tl;
