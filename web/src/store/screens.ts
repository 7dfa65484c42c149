// What the frame shows over or instead of the studio: the templates and setup screens (with the
// tool status the setup screen reads), the settings dialog with its saving and the account
// events that open it, and the toast.
import type { Holder } from './holder';
import { afterStudioLeaves } from './leaving';
import type { Api, Store } from './types';

export type ScreenProcedures = Pick<
  Store,
  | 'refreshToolStatus'
  | 'saveSettings'
  | 'openTemplates'
  | 'closeTemplates'
  | 'openSetup'
  | 'closeSetup'
  | 'openSettings'
  | 'closeSettings'
  | 'accountChanged'
  | 'clearToast'
>;

export function createScreenProcedures({ set, showToast }: Holder, api: Api): ScreenProcedures {
  async function refreshToolStatus() {
    set({ toolStatus: await api.depsStatus() });
  }

  return {
    refreshToolStatus,
    async saveSettings(edited) {
      try {
        const settings = await api.settingsSet(edited);
        set({ settings, settingsOpen: false, settingsSection: null });
        return true;
      } catch (e) {
        showToast(e);
        return false;
      }
    },
    // The studio's preview lets go of its composition first (see leaving.ts).
    openTemplates: () => afterStudioLeaves(() => set({ setupOpen: false, templatesOpen: true })),
    closeTemplates: () => set({ templatesOpen: false }),
    openSetup() {
      afterStudioLeaves(() => set({ templatesOpen: false, setupOpen: true }));
      void refreshToolStatus();
    },
    closeSetup: () => set({ setupOpen: false }),
    openSettings: (section = null) => set({ settingsOpen: true, settingsSection: section }),
    closeSettings: () => set({ settingsOpen: false, settingsSection: null }),
    accountChanged(payload) {
      set((s) => ({
        accountChange: { version: s.accountChange.version + 1, notice: payload?.error ?? null },
        settingsSection: 'account',
        settingsOpen: true,
      }));
    },
    clearToast: () => set({ toast: null }),
  };
}
