// The lint request: the HyperFrames linter's findings as the texts the page shows.
import { LINT_FAILED } from './texts';

export interface LintFinding {
  code: string;
  severity: string;
  message: string;
  line?: number | null;
  fixHint?: string | null;
}

export interface LintReport {
  errors: string[];
  warnings: string[];
}

export type Linter = (html: string, options: { host: 'cli' }) => Promise<{ findings: LintFinding[] }>;

// Codes that do not apply to the preview: GSAP and fonts come from the runtime page, and
// nested structure is the agent's choice.
export const IGNORED_LINT_CODES = new Set([
  'missing_gsap_script',
  'nested_structure_needs_subcomposition',
  'system_font_will_alias',
  'font_family_without_font_face',
]);

export function formatFinding(f: LintFinding): string {
  let text = f.line ? `line ${f.line}: ` : '';
  text += f.message;
  if (f.fixHint) text += ` Fix: ${f.fixHint}`;
  return `${text} (${f.code})`;
}

export function lintReport(findings: LintFinding[]): LintReport {
  const report: LintReport = { errors: [], warnings: [] };
  for (const f of findings) {
    if (IGNORED_LINT_CODES.has(f.code)) continue;
    if (f.severity === 'error') report.errors.push(formatFinding(f));
    else if (f.severity === 'warning') report.warnings.push(formatFinding(f));
  }
  return report;
}

export async function runLint(linter: Linter, html: string): Promise<LintReport> {
  try {
    const result = await linter(html, { host: 'cli' });
    return lintReport(result.findings);
  } catch (error) {
    return { errors: [], warnings: [LINT_FAILED(String(error))] };
  }
}
