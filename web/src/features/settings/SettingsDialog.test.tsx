// The settings dialog as the user drives it, with the native side answered by a fake invoke.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { Settings } from '../../bridge/records';
import { SettingsDialog } from './SettingsDialog';

const SETTINGS: Settings = { agent: 'claude', claudeModel: '', codexModel: 'old-model', renderQuality: 'looks' } as Settings;

function fakeNative(answers: Record<string, unknown>) {
  const seen: string[] = [];
  window.__GD__ = {
    invoke: (cmd: string) => {
      seen.push(cmd);
      const a = answers[cmd];
      return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(a ?? null);
    },
  } as never;
  return seen;
}

afterEach(() => {
  cleanup();
  delete window.__GD__;
});

describe('the settings dialog', () => {
  it('asks the ChatGPT models on the AI section and keeps a stored model that is not offered', async () => {
    const seen = fakeNative({ agent_codex_models: [{ slug: 'gpt-5', displayName: 'GPT-5' }] });
    render(<SettingsDialog settings={SETTINGS} onSave={() => {}} onClose={() => {}} />);
    expect(seen).not.toContain('agent_codex_models');
    fireEvent.click(screen.getByRole('button', { name: /^AI$/ }));
    await waitFor(() => expect(screen.getByRole('option', { name: 'GPT-5' })).toBeTruthy());
    const list = screen.getByRole('combobox', { name: 'ChatGPT model' }) as HTMLSelectElement;
    expect([...list.options].map((o) => o.value)).toEqual(['', 'gpt-5', 'old-model']);
    expect(list.value).toBe('old-model');
  });

  it('Save hands over the edited copy; Cancel drops it', () => {
    fakeNative({});
    const onSave = vi.fn();
    const onClose = vi.fn();
    render(<SettingsDialog settings={SETTINGS} section={null} onSave={onSave} onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: /Export/ }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Video quality' }), { target: { value: 'draft' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenCalledWith({ ...SETTINGS, renderQuality: 'draft' });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on the backdrop only when press and release are both on it, and on Escape', () => {
    fakeNative({});
    const onClose = vi.fn();
    const { container } = render(<SettingsDialog settings={SETTINGS} onSave={() => {}} onClose={onClose} />);
    const backdrop = container.querySelector('.dialog-backdrop')!;
    const dialog = screen.getByRole('dialog');
    fireEvent.mouseDown(dialog);
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('a new account change switches back to Account after the user moved on', async () => {
    fakeNative({ account_status: { connected: false, email: null, keyHint: null } });
    const props = { settings: SETTINGS, onSave: () => {}, onClose: () => {} };
    const { rerender } = render(<SettingsDialog {...props} section="account" accountChange={{ version: 1, notice: null }} />);
    expect(screen.getByRole('heading', { name: 'Glimmerdeck account' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /General/ }));
    expect(screen.queryByRole('heading', { name: 'Glimmerdeck account' })).toBeNull();
    rerender(<SettingsDialog {...props} section="account" accountChange={{ version: 2, notice: null }} />);
    expect(screen.getByRole('heading', { name: 'Glimmerdeck account' })).toBeTruthy();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Use key' })).toBeTruthy());
  });
});
