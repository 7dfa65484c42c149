// The sentences read from C++ code: literals, fmt and + built texts with their details, the
// vendor's values put in, comments and character literals left out.
import { describe, expect, it } from 'vitest';
import { DETAIL, isSentence, sentencesOf } from './nativeSentences';

const sentences = (code: string) => sentencesOf(code, 'host.test', 'hk_').filter((t) => isSentence(t, 'host.test'));
const D = DETAIL;

describe('sentencesOf', () => {
  it.each([
    ['return fail("Something new went wrong.");', ['Something new went wrong.']],
    ['return fail("Something new "\n      "went wrong.");', ['Something new went wrong.']],
    ['return fail(fmt("Could not open {}. Try again.", path_text(file)));', [`Could not open ${D}. Try again.`]],
    ['return fmt("{} answered with {} bytes.", kVendorHost, std::to_string(n));', [`host.test answered with ${D} bytes.`]],
    ['return fmt("Keys start with {}, like {}.", kVendorKeyPrefix, f(a, b));', [`Keys start with hk_, like ${D}.`]],
    ['return std::string("Could not reach ") + kVendorHost + ". Check it.";', ['Could not reach host.test. Check it.']],
    ['return std::string(kVendorHost) + " sent nothing.";', ['host.test sent nothing.']],
    ['return "The report was not accepted (" + status_text(code) + ").";', [`The report was not accepted (${D}).`]],
    ['x = "A " + name + " and " + other + " went away.";', [`A ${D} and ${D} went away.`]],
    ['return s + " failed (" + std::to_string(code) + "). Try later.";', [`${D} failed (${D}). Try later.`]],
    ['inline constexpr const char* kFull = "The disk that holds {} is full.";', [`The disk that holds ${D} is full.`]],
    ['// fail("Not a sentence the code sends.");\n/* "Nor this one." */ f();', []],
    ['char q = \'"\'; auto s = "Said after a quote."; int n = 64\'000;', ['Said after a quote.']],
    ['log("found %s here.", x); f("no end mark"); g("One.Two"); h("lower case start.");', []],
    ['auto t = R"(A raw text that is long.)";', ['A raw text that is long.']],
  ])('%s', (code, found) => expect(sentences(code)).toEqual(found));
});
