// The odometer, the lines and the brand card over the field scene, on one paused timeline.
const canvas = document.getElementById("field");
const odometer = document.getElementById("odo-value");
const state = { grid: 0, ridge: 0, lift: 0, ball: 1, sets: 0, setsAlpha: 0, days: 0, streakAlpha: 0, year: 0, yearAlpha: 0, reps: 0 };
const draw = () => {
  FieldScene.draw(canvas, state);
  odometer.textContent = Math.round(state.reps).toLocaleString("en-US");
};

const tl = gsap.timeline({ paused: true, onUpdate: draw });
const show = (id, at, until) => {
  tl.fromTo(id, { opacity: 0, y: 60 }, { opacity: 1, y: 0, duration: 0.5, ease: "power3.out" }, at);
  tl.to(id, { opacity: 0, y: -40, duration: 0.35, ease: "power2.in" }, until);
};
tl.to(state, { grid: 1, duration: 1, ease: "none" }, 0);
tl.from("#odometer", { opacity: 0, y: -60, duration: 0.6, ease: "power3.out" }, 0.1);
// One rep: the ball goes up and comes down.
show("#line-1", 0.3, 2.7);
tl.to(state, { lift: 1, duration: 0.8, ease: "power2.out" }, 0.8);
tl.to(state, { lift: 0, duration: 0.6, ease: "bounce.out" }, 1.6);
tl.to(state, { reps: 1, duration: 0.1, ease: "none" }, 1.6);
tl.to(state, { ridge: 0.08, duration: 0.6 }, 1.6);
// A set: the marks fill, three sets of ten.
tl.to(state, { ball: 0, duration: 0.4 }, 2.7);
show("#line-2", 3.0, 5.7);
tl.to(state, { setsAlpha: 1, duration: 0.4 }, 2.9);
tl.to(state, { sets: 30, reps: 30, ridge: 0.25, duration: 2.3, ease: "power1.inOut" }, 3.1);
tl.to(state, { setsAlpha: 0, duration: 0.4 }, 5.7);
// A streak: seven days of it.
show("#line-3", 6.0, 8.7);
tl.to(state, { streakAlpha: 1, duration: 0.4 }, 5.9);
tl.to(state, { days: 7, reps: 210, ridge: 0.5, duration: 2.2, ease: "power1.inOut" }, 6.2);
tl.to(state, { streakAlpha: 0, duration: 0.4 }, 8.7);
// A year: every day fills.
show("#line-4", 9.0, 11.7);
tl.to(state, { yearAlpha: 1, duration: 0.4 }, 8.9);
tl.to(state, { year: 365, reps: 10950, ridge: 1, duration: 2.4, ease: "power2.inOut" }, 9.1);
// The brand card.
tl.to("#odometer", { opacity: 0, duration: 0.3 }, 11.8);
tl.fromTo("#brand", { opacity: 0, scale: 1.1 }, { opacity: 1, scale: 1, duration: 0.5, ease: "power3.out" }, 12.0);
tl.from("#brand-mark", { scale: 0, rotation: -90, duration: 0.7, ease: "back.out(2)" }, 12.3);
tl.from("#brand-line", { y: 80, opacity: 0, duration: 0.6, ease: "power3.out" }, 12.5);
tl.from("#brand-name", { opacity: 0, letterSpacing: "60px", duration: 0.8, ease: "power3.out" }, 13.0);
tl.set({}, {}, 15);
draw();
window.__timelines["main"] = tl;
document.fonts.ready.then(draw);
