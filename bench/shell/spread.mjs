// The spread the shell benchmarks print: a sample's quartiles, and a row that shows two sides'
// quartiles beside the quartiles of their paired ratios.

// The 25th, 50th and 75th percentiles, each between the two nearest samples.
export function quartiles(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => {
    const i = q * (s.length - 1);
    const lo = Math.floor(i);
    return lo + 1 < s.length ? s[lo] + (s[lo + 1] - s[lo]) * (i - lo) : s[lo];
  };
  return [at(0.25), at(0.5), at(0.75)];
}

export const median = (xs) => quartiles(xs)[1];

const show = (xs, digits) => {
  const [q1, q2, q3] = quartiles(xs);
  return `${q2.toFixed(digits).padStart(9)} (${q1.toFixed(digits)}-${q3.toFixed(digits)})`;
};

// One line: each side's median with its quartiles, and the median of the ratios a[i] / b[i] of
// samples taken side by side, with their quartiles.
export function pairRow(name, a, b, [aName, bName] = ['app', 'baseline'], digits = 2) {
  const ratios = a.map((x, i) => x / b[i]);
  return `${name.padEnd(40)} ${aName} ${show(a, digits)}  ${bName} ${show(b, digits)}  ratio ${show(ratios, 2).trim()}`;
}
