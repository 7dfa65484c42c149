// The setup screen's rows, worked out from the tool status: what each check shows, whether it
// is met, and the outside page that helps when it is not; the engine row's button; the FFmpeg
// install hint for the platform; the install log's cap.
import type { DepsStatus } from '../../bridge/records';
import { translate, translateBackendText } from '../../i18n/translate';

export const PAGES = {
  node: 'https://nodejs.org/en/download',
  ffmpeg: 'https://ffmpeg.org/download.html',
  claude: 'https://docs.anthropic.com/en/docs/claude-code/setup',
} as const;

export interface CheckRow {
  id: 'node' | 'ffmpeg' | 'agents';
  label: string;
  detail: string;
  ok: boolean;
  // The page that helps, offered while the check is not met.
  action: { label: string; page: string };
}

export interface EngineRow {
  ok: boolean;
  detail: string;
  // Shown while the engine is not ok.
  button: { label: string; disabled: boolean };
}

// The command that installs FFmpeg, chosen by the web view's user-agent text.
export function ffmpegHint(userAgent: string): string {
  if (userAgent.includes('Mac')) return 'brew install ffmpeg';
  if (userAgent.includes('Windows')) return 'winget install ffmpeg';
  return 'sudo apt install ffmpeg';
}

// `claude --version` prints "2.1.0 (Claude Code)": the row names the program already.
export function withoutOwnName(version: string, name: string): string {
  const suffix = ` (${name})`;
  return version.toLowerCase().endsWith(suffix.toLowerCase()) ? version.slice(0, -suffix.length).trimEnd() : version;
}

// What each program that did not answer in time is called on the screen: the command that was
// run, or the engine's browser check.
const UNANSWERED_NAMES: Readonly<Record<string, string>> = {
  node: 'node --version',
  npm: 'npm --version',
  ffmpeg: 'ffmpeg -version',
  claude: 'claude --version',
  codex: 'codex --version',
};

export function unansweredNames(status: DepsStatus): string[] {
  return (status.unanswered ?? []).map((program) =>
    program === 'browser' ? translate('setupBrowserCheck') : (UNANSWERED_NAMES[program] ?? program),
  );
}

export function checkRows(status: DepsStatus, userAgent: string): CheckRow[] {
  const agents: string[] = [];
  if (status.claude !== null) agents.push(`Claude Code ${withoutOwnName(status.claude, 'Claude Code')}`);
  if (status.codex !== null) agents.push(`ChatGPT ${status.codex}`);
  // A program that did not answer in time is missing for this check, but not "not found".
  const silent = (...programs: string[]) => programs.some((p) => status.unanswered?.includes(p));
  return [
    {
      id: 'node',
      label: translate('setupNode'),
      detail:
        status.node !== null
          ? translate('setupFound', { version: status.node })
          : silent('node')
            ? translate('setupNoAnswer')
            : translate('setupNotFound'),
      ok: status.nodeOk,
      action: { label: translate('setupGetNode'), page: PAGES.node },
    },
    {
      id: 'ffmpeg',
      label: 'FFmpeg',
      detail:
        status.ffmpeg !== null
          ? translate('setupFound', { version: status.ffmpeg })
          : silent('ffmpeg')
            ? translate('setupNoAnswer')
            : translate('setupFfmpegMissing', { hint: ffmpegHint(userAgent) }),
      ok: status.ffmpeg !== null,
      action: { label: translate('setupGetFfmpeg'), page: PAGES.ffmpeg },
    },
    {
      id: 'agents',
      label: translate('setupAgents'),
      detail: agents.length > 0 ? agents.join(' · ') : silent('claude', 'codex') ? translate('setupNoAnswer') : translate('setupNoAgents'),
      ok: status.claude !== null || status.codex !== null,
      action: { label: translate('setupGetClaude'), page: PAGES.claude },
    },
  ];
}

// `step` is the install step shown while an install runs (null when none runs).
export function engineRow(status: DepsStatus, step: string | null): EngineRow {
  // A running install is shown as running even when a status read mid-way already finds the
  // package in place: the row is met only once the install has ended.
  const installing = step !== null;
  const ok = !installing && status.engine === status.engineExpected && status.chrome;
  let detail: string;
  if (ok) detail = `Glimmerdeck Core ${status.engine}`;
  else if (installing) detail = translateBackendText(step);
  else detail = translate('setupEngineSize', { version: status.engineExpected });
  const label = installing ? translate('setupInstalling') : status.engine !== null ? translate('setupUpdate') : translate('setupInstall');
  return { ok, detail, button: { label, disabled: installing || !status.nodeOk } };
}

// The log after one more output line: the newest 31 lines at most, the newest last.
export function appendLogLine(log: readonly string[], line: string): string[] {
  return [...log.slice(-30), line];
}
