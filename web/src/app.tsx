// The application's root component. Until the screens arrive it shows what the native side
// reports: the version, the settings and the projects, each asked of the bridge.
import { useEffect, useState } from 'preact/hooks';
import { appVersion, call, errorMessage } from './bridge';

interface Settings {
  agent: string;
  claudeModel: string;
  codexModel: string;
  renderQuality: string;
}

interface ProjectMeta {
  id: string;
  title: string;
}

type Loaded<T> = { state: 'loading' } | { state: 'ok'; value: T } | { state: 'failed'; message: string };

function useBridge<T>(load: () => Promise<T>): Loaded<T> {
  const [value, setValue] = useState<Loaded<T>>({ state: 'loading' });
  useEffect(() => {
    load().then(
      (v) => setValue({ state: 'ok', value: v }),
      (e) => setValue({ state: 'failed', message: errorMessage(e) }),
    );
  }, []);
  return value;
}

function Section<T>(props: { title: string; data: Loaded<T>; children: (value: T) => preact.ComponentChildren }) {
  const { data } = props;
  return (
    <section class="panel" data-section={props.title}>
      <h2>{props.title}</h2>
      {data.state === 'loading' && <p class="muted">Loading…</p>}
      {data.state === 'failed' && <p class="error" role="alert">{data.message}</p>}
      {data.state === 'ok' && props.children(data.value)}
    </section>
  );
}

export function App() {
  const version = useBridge(appVersion);
  const settings = useBridge(() => call<Settings>('settings_get'));
  const projects = useBridge(() => call<ProjectMeta[]>('projects_list'));
  return (
    <div class="app">
      <header class="titlebar" data-gd-drag-region="true">
        Glimmerdeck {version.state === 'ok' ? version.value : ''}
      </header>
      <main class="content">
        <Section title="Settings" data={settings}>
          {(s) => (
            <dl>
              <dt>Agent</dt><dd id="setting-agent">{s.agent}</dd>
              <dt>Claude model</dt><dd>{s.claudeModel || 'default'}</dd>
              <dt>Codex model</dt><dd>{s.codexModel || 'default'}</dd>
              <dt>Render quality</dt><dd id="setting-quality">{s.renderQuality}</dd>
            </dl>
          )}
        </Section>
        <Section title="Projects" data={projects}>
          {(list) =>
            list.length === 0 ? (
              <p class="muted">No projects yet.</p>
            ) : (
              <ul>{list.map((p) => <li key={p.id}>{p.title}</li>)}</ul>
            )
          }
        </Section>
      </main>
    </div>
  );
}
