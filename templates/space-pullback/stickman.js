// A stick figure drawn into existing SVG parts and posed by joint angles; published as StickMan.
(function () {
  const rad = (deg) => (deg * Math.PI) / 180;
  // Joint positions relative to the figure's origin (its hips at y = -14).
  const SHOULDER = { x: 0, y: -44 };
  const HIP = { x: 0, y: -14 };
  const UPPER = 20,
    LOWER = 19,
    THIGH = 20,
    SHIN = 20;

  function limb(start, a1, l1, a2, l2) {
    // Angles in degrees, 0 pointing straight down, positive turning to the figure's left.
    const knee = { x: start.x + Math.sin(rad(a1)) * l1, y: start.y + Math.cos(rad(a1)) * l1 };
    const end = { x: knee.x + Math.sin(rad(a1 + a2)) * l2, y: knee.y + Math.cos(rad(a1 + a2)) * l2 };
    return (
      "M" +
      start.x.toFixed(2) +
      " " +
      start.y.toFixed(2) +
      " L" +
      knee.x.toFixed(2) +
      " " +
      knee.y.toFixed(2) +
      " L" +
      end.x.toFixed(2) +
      " " +
      end.y.toFixed(2)
    );
  }

  const StickMan = {
    // The rest pose: arms down a little apart, legs apart.
    rest: { armL: 25, elbowL: 10, armR: -25, elbowR: -10, legL: 14, kneeL: -4, legR: -14, kneeR: 4, lean: 0 },
    create(root) {
      const part = (suffix) => root.querySelector("[id$='" + suffix + "']");
      return {
        root,
        arms: [part("arm-l"), part("arm-r")],
        legs: [part("leg-l"), part("leg-r")],
        head: part("head"),
        body: part("body"),
      };
    },
    pose(figure, p) {
      const q = Object.assign({}, StickMan.rest, p);
      figure.arms[0].setAttribute("d", limb(SHOULDER, q.armL, UPPER, q.elbowL, LOWER));
      figure.arms[1].setAttribute("d", limb(SHOULDER, q.armR, UPPER, q.elbowR, LOWER));
      figure.legs[0].setAttribute("d", limb(HIP, q.legL, THIGH, q.kneeL, SHIN));
      figure.legs[1].setAttribute("d", limb(HIP, q.legR, THIGH, q.kneeR, SHIN));
      figure.head.setAttribute("transform", "rotate(" + q.lean + " 0 -44)");
      figure.body.setAttribute("transform", "rotate(" + q.lean * 0.3 + " 0 -14)");
    },
    // A wave of the right arm: phase in turns.
    wave(phase) {
      const swing = Math.sin(phase * Math.PI * 2) * 22;
      return { armR: -150 + swing, elbowR: -25 + swing * 0.8, armL: 20, elbowL: 8, lean: 6 };
    },
    blend(a, b, k) {
      const out = {};
      const A = Object.assign({}, StickMan.rest, a),
        B = Object.assign({}, StickMan.rest, b);
      Object.keys(A).forEach((key) => {
        out[key] = A[key] + (B[key] - A[key]) * k;
      });
      return out;
    },
  };
  window.StickMan = StickMan;
})();
