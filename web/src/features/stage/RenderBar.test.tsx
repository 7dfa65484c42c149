// The render bar's messages as drawn: a finished render whose composition's script threw shows
// the error beside the video, and a failed render's own sentence is in the current language
// while the engine's lines stay as the engine wrote them.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { RenderState } from '../../store/state';
import { loadLanguage } from '../../i18n/translate';
import { RenderBar } from './RenderBar';

afterEach(async () => {
  cleanup();
  await loadLanguage('en');
});

function bar(state: RenderState, lastRender: string | null = '/p/a/renders/v.mp4') {
  return render(
    <RenderBar
      projectId="a"
      title="Clip"
      lastRender={lastRender}
      state={state}
      canRender={true}
      onRender={() => {}}
      onStop={() => {}}
      onError={() => {}}
    />,
  );
}

describe('the render bar', () => {
  it("shows the engine's reason for a failed render and reports it whole", async () => {
    const reason =
      'Render failed\n[Render] Sequential screenshot capture stalled: no frame progress for 60000ms (stuck at frame 23/60). Chrome stopped answering.';
    const sent: { cmd: string; args: Record<string, unknown> }[] = [];
    window.__GD__ = {
      invoke: (cmd: string, args: Record<string, unknown>) => {
        sent.push({ cmd, args });
        return Promise.resolve(null);
      },
      channel: () => ({}),
    } as never;
    try {
      const { container } = bar({ status: 'failed', message: reason }, null);
      expect(container.querySelector('.render-failed p')?.textContent).toBe(`Saving the video failed. ${reason}`);
      fireEvent.click(screen.getByRole('button', { name: 'Report this problem' }));
      await waitFor(() => expect(sent.map((c) => c.cmd)).toContain('report_send'));
      expect(sent.find((c) => c.cmd === 'report_send')?.args).toMatchObject({ error: reason, context: 'Save to publish' });
    } finally {
      delete window.__GD__;
    }
  });

  it.each([
    [
      'en',
      'The video was saved, but its animation script reported an error while it was drawn, so parts of it may be missing or wrong. Ask the agent to fix it, then save again.\nhelper is not defined',
    ],
    [
      'es',
      'El video se guardó, pero su script de animación informó un error mientras se dibujaba, así que pueden faltar partes o verse mal. Pídele al agente que lo arregle y vuelve a guardarlo.\nhelper is not defined',
    ],
  ])('shows the script error of a finished render beside the video (%s)', async (language, text) => {
    await loadLanguage(language);
    const { container } = bar({ status: 'idle', scriptError: 'helper is not defined' });
    expect(screen.getByRole('status').textContent).toBe(text);
    // The finished video's own actions are there beside it.
    expect(container.querySelector('.render-actions')).not.toBeNull();
  });

  it('shows no warning after a clean render', () => {
    const { container } = bar({ status: 'idle' });
    expect(screen.queryByRole('status')).toBeNull();
    expect(container.querySelector('.render-failed')).toBeNull();
  });

  it("translates the native side's sentence of a failure, line by line", async () => {
    await loadLanguage('es');
    const { container } = bar(
      {
        status: 'failed',
        message: 'The video engine was stopped before it finished the video.\nEnded by signal 9 (SIGKILL).',
      },
      null,
    );
    expect(container.querySelector('.render-failed p')?.textContent).toBe(
      'No se pudo guardar el video. El motor de video fue detenido antes de terminar el video.\nTerminado por la señal 9 (SIGKILL).',
    );
  });
});
