// Lint findings as texts: line, message, fix hint and code; ignored codes and other
// severities dropped; a failing linter reported as a warning.
import { describe, expect, it } from 'vitest';
import { formatFinding, runLint, type LintFinding } from './lint';

describe('formatFinding', () => {
  it.each<[LintFinding, string]>([
    [
      {
        code: 'bad_timeline',
        severity: 'error',
        message: 'Timeline is not paused.',
        line: 12,
        fixHint: 'Create it with { paused: true }.',
      },
      'line 12: Timeline is not paused. Fix: Create it with { paused: true }. (bad_timeline)',
    ],
    [{ code: 'x', severity: 'warning', message: 'Something.' }, 'Something. (x)'],
    [{ code: 'x', severity: 'warning', message: 'M.', line: 0, fixHint: '' }, 'M. (x)'],
  ])('%j', (finding, text) => expect(formatFinding(finding)).toBe(text));
});

describe('runLint', () => {
  it('sorts findings by severity, keeps their order and drops the ignored codes', async () => {
    const findings: LintFinding[] = [
      { code: 'missing_gsap_script', severity: 'error', message: 'No GSAP.' },
      { code: 'e1', severity: 'error', message: 'First.', line: 3 },
      { code: 'w1', severity: 'warning', message: 'Warn.' },
      { code: 'system_font_will_alias', severity: 'warning', message: 'Alias.' },
      { code: 'font_family_without_font_face', severity: 'warning', message: 'Face.' },
      { code: 'nested_structure_needs_subcomposition', severity: 'error', message: 'Nested.' },
      { code: 'i1', severity: 'info', message: 'Info.' },
      { code: 'e2', severity: 'error', message: 'Second.' },
    ];
    const seen: unknown[] = [];
    const report = await runLint(async (html, options) => {
      seen.push([html, options]);
      return { findings };
    }, '<html></html>');
    expect(seen).toEqual([['<html></html>', { host: 'cli' }]]);
    expect(report).toEqual({ errors: ['line 3: First. (e1)', 'Second. (e2)'], warnings: ['Warn. (w1)'] });
  });

  it('reports a failing linter as a warning', async () => {
    const report = await runLint(async () => {
      throw new TypeError('boom');
    }, '');
    expect(report).toEqual({ errors: [], warnings: ['The linter could not run: TypeError: boom'] });
  });
});
