// A Three.js courtroom, built in code, fills with twelve Claude jurors while the camera pulls
// back; the captions come in word by word.
import * as THREE from "./three.module.min.js";

const DURATION = 2.933;
const canvas = document.getElementById("stage");
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
renderer.setSize(1080, 1920, false);
renderer.outputColorSpace = THREE.SRGBColorSpace;
renderer.shadowMap.enabled = true;

const scene = new THREE.Scene();
scene.background = new THREE.Color(0x1a0f0a);
scene.fog = new THREE.Fog(0x1a0f0a, 18, 40);
const camera = new THREE.PerspectiveCamera(42, 1080 / 1920, 0.1, 100);

scene.add(new THREE.HemisphereLight(0xffe8d0, 0x3a2214, 1.2));
const spot = new THREE.SpotLight(0xfff0dd, 60, 40, Math.PI / 5, 0.5, 1.2);
spot.position.set(0, 12, 6);
spot.target.position.set(0, 0, -2);
spot.castShadow = true;
scene.add(spot, spot.target);

// Canvas textures for the wood and the text.
function canvasTexture(w, h, paint) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  paint(c.getContext("2d"), w, h);
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}
const planks = canvasTexture(512, 512, (c, w, h) => {
  for (let i = 0; i < 8; i++) {
    c.fillStyle = i % 2 ? "#7a4a2c" : "#6b3f25";
    c.fillRect(0, (i * h) / 8, w, h / 8);
    c.fillStyle = "rgba(0,0,0,0.25)";
    c.fillRect(0, (i * h) / 8, w, 3);
    c.fillRect((i * 173) % w, (i * h) / 8, 3, h / 8);
  }
});
planks.wrapS = planks.wrapT = THREE.RepeatWrapping;
planks.repeat.set(4, 4);
const panel = canvasTexture(512, 256, (c, w, h) => {
  c.fillStyle = "#4a2a18";
  c.fillRect(0, 0, w, h);
  c.strokeStyle = "#6e4128";
  c.lineWidth = 10;
  for (let i = 0; i < 4; i++) c.strokeRect(14 + (i * w) / 4, 20, w / 4 - 28, h - 40);
});
panel.wrapS = THREE.RepeatWrapping;
panel.repeat.set(3, 1);
function sign(text, font, color, bg, w = 1024, h = 256) {
  return canvasTexture(w, h, (c) => {
    c.fillStyle = bg;
    c.fillRect(0, 0, w, h);
    c.fillStyle = color;
    c.font = font;
    c.textAlign = "center";
    c.textBaseline = "middle";
    c.fillText(text, w / 2, h / 2 + 6);
  });
}

const wood = new THREE.MeshStandardMaterial({ map: planks, roughness: 0.7 });
const darkWood = new THREE.MeshStandardMaterial({ map: panel, roughness: 0.6 });
const trim = new THREE.MeshStandardMaterial({ color: 0x8a5634, roughness: 0.5 });

const floor = new THREE.Mesh(new THREE.PlaneGeometry(40, 40), wood);
floor.rotation.x = -Math.PI / 2;
floor.receiveShadow = true;
scene.add(floor);
const wall = new THREE.Mesh(new THREE.PlaneGeometry(30, 8), darkWood);
wall.position.set(0, 4, -8);
scene.add(wall);

// The judge's bench with the court's seal and name.
const bench = new THREE.Mesh(new THREE.BoxGeometry(7, 3.6, 1.6), darkWood);
bench.position.set(0, 1.8, -6.2);
bench.castShadow = true;
scene.add(bench);
const benchTop = new THREE.Mesh(new THREE.BoxGeometry(7.4, 0.2, 1.9), trim);
benchTop.position.set(0, 3.7, -6.2);
scene.add(benchTop);
const nameplate = new THREE.Mesh(
  new THREE.PlaneGeometry(4.4, 1.1),
  new THREE.MeshStandardMaterial({ map: sign("THE COURT OF CLAUDE", "700 88px Inter, sans-serif", "#f6e7c8", "#2b170c") }),
);
nameplate.position.set(0, 2.9, -5.39);
scene.add(nameplate);
const seal = new THREE.Mesh(
  new THREE.CircleGeometry(1.1, 48),
  new THREE.MeshStandardMaterial({ color: 0xc9a24a, metalness: 0.8, roughness: 0.3 }),
);
seal.position.set(0, 6.0, -7.95);
scene.add(seal);
const gavel = new THREE.Group();
const gHead = new THREE.Mesh(new THREE.CylinderGeometry(0.16, 0.16, 0.6, 20), trim);
gHead.rotation.z = Math.PI / 2;
const gHandle = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.04, 0.8, 12), trim);
gHandle.rotation.x = Math.PI / 2;
gHandle.position.z = 0.4;
gavel.add(gHead, gHandle);
gavel.position.set(1.8, 3.95, -6.0);
scene.add(gavel);

// The jury box: two tiers of six seats on the right, facing the centre.
const box = new THREE.Group();
box.position.set(0, 0, -1.2);
scene.add(box);
const rail = new THREE.Mesh(new THREE.BoxGeometry(6.6, 0.9, 0.2), darkWood);
rail.position.set(0, 0.45, 1.0);
box.add(rail);
const tier = new THREE.Mesh(new THREE.BoxGeometry(6.6, 0.5, 1.4), trim);
tier.position.set(0, 0.25, -0.9);
box.add(tier);

const clay = new THREE.MeshStandardMaterial({ color: 0xd97757, roughness: 0.55 });
const eyeMat = new THREE.MeshBasicMaterial({ color: 0x2b170c });
const jurors = [];
for (let i = 0; i < 12; i++) {
  const row = i < 6 ? 0 : 1,
    col = i % 6;
  const j = new THREE.Group();
  const body = new THREE.Mesh(new THREE.CapsuleGeometry(0.42, 0.7, 8, 16), clay);
  body.position.y = 0.8;
  body.castShadow = true;
  const head = new THREE.Mesh(new THREE.SphereGeometry(0.38, 24, 16), clay);
  head.position.y = 1.75;
  // A little star on the chest, Claude's mark.
  const star = new THREE.Mesh(new THREE.CircleGeometry(0.18, 5), new THREE.MeshBasicMaterial({ color: 0xfff1e6 }));
  star.position.set(0, 0.95, 0.425);
  [-0.13, 0.13].forEach((x) => {
    const eye = new THREE.Mesh(new THREE.SphereGeometry(0.055, 10, 8), eyeMat);
    eye.position.set(x, 1.8, 0.34);
    j.add(eye);
  });
  j.add(body, head, star);
  j.position.set(-2.6 + col * 1.04 + (row ? 0.2 : -0.1), row ? 0.5 : 0, row ? -0.9 : 0.2);
  j.scale.setScalar(0.001);
  box.add(j);
  jurors.push(j);
}

// Captions, one word after another.
const words = [
  ["Twelve", 0.25],
  ["Claudes.", 0.7],
  ["One", 1.5],
  ["verdict.", 1.85],
];
const captions = document.getElementById("captions");
const spans = words.map(([w], i) => {
  const s = document.createElement("span");
  s.textContent = w;
  if (i === 1 || i === 3) s.className = "hot";
  captions.appendChild(s);
  return s;
});

const clock = { t: 0 };
const back = gsap.parseEase("back.out(2.2)");
const pull = gsap.parseEase("power2.inOut");
function draw() {
  const t = clock.t;
  jurors.forEach((j, i) => {
    const k = Math.min(Math.max((t - 0.15 - i * 0.14) / 0.35, 0), 1);
    j.scale.setScalar(Math.max(back(k), 0.001));
    j.rotation.y = Math.sin(t * 3 + i) * 0.12;
  });
  const p = pull(Math.min(t / DURATION, 1));
  camera.position.set(-1.6 + p * 1.6, 2.3 + p * 4.4, 2.4 + p * 12.6);
  camera.lookAt(-2.2 + p * 2.2, 1.7 + p * 0.6, -1.2 - p * 1.8);
  renderer.render(scene, camera);
}

const tl = gsap.timeline({ paused: true });
tl.to(clock, { t: DURATION, duration: DURATION, ease: "none", onUpdate: draw }, 0);
tl.from("#pill", { y: -80, opacity: 0, duration: 0.45, ease: "back.out(2)" }, 0.05);
spans.forEach((s, i) => tl.from(s, { y: 50, opacity: 0, scale: 0.7, duration: 0.25, ease: "back.out(2.5)" }, words[i][1]));
tl.to(gavel.rotation, { x: -0.5, duration: 0.12, yoyo: true, repeat: 1, ease: "power2.in" }, 2.3);
draw();
window.__timelines["main"] = tl;
