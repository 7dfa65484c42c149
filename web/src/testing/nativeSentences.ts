// The whole sentences a C++ source can send, read from its code for the page's tests: each
// string literal (adjacent literals joined, comments left out), and the texts built around one,
// by fmt("… {} …", …) or by joining with +, with a value that is not a literal (and a literal's
// own {}) written as DETAIL (the vendor's host and key prefix as their values).

// Where a value that is only known when the text is made stands in a sentence.
export const DETAIL = '\u{1F4CE}';

interface Piece {
  literal: boolean;
  text: string;
}

const unescapeLiteral = (body: string) =>
  body.replace(/\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{1,2}|.)/g, (_, e: string) => {
    if (e[0] === 'u' || e[0] === 'U') return String.fromCodePoint(parseInt(e.slice(1), 16));
    if (e[0] === 'x') return String.fromCharCode(parseInt(e.slice(1), 16));
    return { n: '\n', t: '\t', r: '\r', '0': '\0' }[e] ?? e;
  });

// The source as code and string literals, comments and character literals left out, adjacent
// literals (with only blanks between them) joined into one.
export function pieces(source: string): Piece[] {
  const out: Piece[] = [];
  const code = (text: string) => {
    const last = out[out.length - 1];
    if (last && !last.literal) last.text += text;
    else out.push({ literal: false, text });
  };
  const literal = (text: string) => {
    const last = out[out.length - 1];
    const before = out[out.length - 2];
    if (last && !last.literal && /^\s*$/.test(last.text) && before?.literal) {
      out.pop();
      before.text += text;
    } else if (last?.literal) last.text += text;
    else out.push({ literal: true, text });
  };
  let i = 0;
  while (i < source.length) {
    const rest = source.slice(i);
    const raw = /^(?:u8|u|U|L)?R"([^(\s]*)\(/.exec(rest);
    if (raw) {
      const end = source.indexOf(`)${raw[1]}"`, i + raw[0].length);
      const stop = end < 0 ? source.length : end;
      literal(source.slice(i + raw[0].length, stop));
      i = end < 0 ? source.length : end + raw[1].length + 2;
    } else if (rest.startsWith('//')) {
      const end = source.indexOf('\n', i);
      i = end < 0 ? source.length : end;
      code(' ');
    } else if (rest.startsWith('/*')) {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
      code(' ');
    } else if (rest[0] === '"') {
      const found = /^"((?:[^"\\\n]|\\.)*)"/.exec(rest);
      if (!found) {
        code(rest[0]);
        i += 1;
        continue;
      }
      literal(unescapeLiteral(found[1]));
      i += found[0].length;
    } else if (rest[0] === "'" && !/[0-9a-fA-F]$/.test(source.slice(0, i))) {
      // A character literal ('"', '\''); a quote after a digit separates digits (64'000).
      const found = /^'(?:[^'\\\n]|\\.)*'/.exec(rest);
      const length = found ? found[0].length : 1;
      code(' '.repeat(length));
      i += length;
    } else {
      code(rest[0]);
      i += 1;
    }
  }
  return out;
}

// The value an argument or operand stands for in a sentence.
function valueOf(expression: string, host: string, prefix: string): string {
  const name = expression
    .trim()
    .replace(/^std::string\((.*)\)$/s, '$1')
    .trim();
  if (name === 'kVendorHost') return host;
  if (name === 'kVendorKeyPrefix') return prefix;
  return DETAIL;
}

// The code up to the first `stop` character outside brackets, and where it ends.
function untilOutside(code: string, stops: string): { text: string; end: number } {
  let depth = 0;
  for (let i = 0; i < code.length; i++) {
    const c = code[i];
    if ('([{'.includes(c)) depth++;
    else if (')]}'.includes(c)) {
      if (depth === 0) return { text: code.slice(0, i), end: i };
      depth--;
    } else if (depth === 0 && stops.includes(c)) return { text: code.slice(0, i), end: i };
  }
  return { text: code, end: code.length };
}

// The texts of `source`: every literal, and every text built around literals.
export function sentencesOf(source: string, host: string, prefix: string): string[] {
  const parts = pieces(source);
  const texts: string[] = [];
  const inChain = new Set<number>();
  for (let k = 0; k < parts.length; k++) {
    const part = parts[k];
    if (!part.literal) continue;
    const before = k > 0 ? parts[k - 1].text : '';
    // A literal's {} is filled in elsewhere (fmt(kText, value)), unless right here.
    if (!/\bfmt\(\s*$/.test(before)) texts.push(part.text.replace(/\{\}/g, DETAIL));
    // fmt("… {} …", a, b): each {} the value of its argument.
    if (/\bfmt\(\s*$/.test(before)) {
      const after = parts[k + 1] && !parts[k + 1].literal ? parts[k + 1].text : '';
      const args = untilOutside(after.replace(/^\s*,/, ''), '');
      if (/^\s*,/.test(after) && args.end < after.length) {
        const values: string[] = [];
        let rest = args.text;
        while (rest.trim() !== '') {
          const arg = untilOutside(rest, ',');
          values.push(valueOf(arg.text, host, prefix));
          rest = rest.slice(arg.end + 1);
        }
        let n = 0;
        texts.push(part.text.replace(/\{\}/g, () => values[n++] ?? DETAIL));
      } else texts.push(part.text.replace(/\{\}/g, DETAIL));
      continue;
    }
    // A chain joined with +, from its first literal on (a value before that literal,
    // std::string(kVendorHost) + "…", counts too).
    if (inChain.has(k)) continue;
    let text = '';
    const lead = /(?:^|[\s(=,{])(std::string\(\s*[A-Za-z_][\w:]*\s*\)|[A-Za-z_][\w:.>-]*(?:\([^()]*\))?)\s*\+\s*$/.exec(before);
    if (lead && !/^(return|std::string)$/.test(lead[1])) text += valueOf(lead[1], host, prefix);
    text += part.text;
    let joined = text !== part.text;
    for (let j = k + 1; j < parts.length; j++) {
      const next = parts[j];
      if (next.literal) {
        text += next.text;
        joined = true;
        inChain.add(j);
        continue;
      }
      // After a literal: `) + operand + `, `) + ` before the next literal, or the end.
      let code = next.text.replace(/^\s*\)?\s*/, '');
      if (!code.startsWith('+')) break;
      let ended = false;
      while (code.startsWith('+')) {
        code = code.slice(1);
        if (/^\s*(std::string\(\s*)?$/.test(code)) break;
        const operand = untilOutside(code, '+;,?');
        text += valueOf(operand.text, host, prefix);
        joined = true;
        code = code.slice(operand.end).trimStart();
        if (!code.startsWith('+')) ended = true;
      }
      if (ended) break;
    }
    if (joined) texts.push(text);
  }
  return texts;
}

// Whether a text reads as a whole sentence a person is shown: a capital letter (or a value) at
// the start, a blank inside, an end mark at the end, and no format directive.
export function isSentence(text: string, host: string): boolean {
  const line = text.replace(/^\n+|\n+$/g, '');
  if (line.includes('\n') || /%[sdzu]|[<>]/.test(line)) return false;
  const start = line.startsWith(host) || line.startsWith(DETAIL) || /^[A-Z]/.test(line);
  return start && line.includes(' ') && /[.!?…]$/.test(line);
}
