// The stage: the preview of the open project's composition and, under it, the render bar.
import { translateBackendText } from '../../i18n/translate';
import { canRender, openLiveTurn, openRenderState, renderBarShown, type AppState } from '../../store/state';
import type { Store } from '../../store/store';
import { Preview } from './Preview';
import { RenderBar } from './RenderBar';

const NO_FILES = {};

export function Stage(props: { store: Store; state: AppState }) {
  const { store, state } = props;
  const project = state.openProject;
  return (
    <section class="stage">
      <Preview
        projectId={project?.meta.id ?? null}
        title={project ? translateBackendText(project.meta.title) : ''}
        files={project?.files ?? NO_FILES}
        working={openLiveTurn(state) !== null}
      />
      {project && renderBarShown(state) && (
        <RenderBar
          projectId={project.meta.id}
          title={project.meta.title}
          lastRender={project.meta.lastRender}
          state={openRenderState(state)}
          canRender={canRender(state)}
          onRender={() => void store.render()}
          onStop={() => void store.stopRender(project.meta.id)}
          onError={(reason) => store.showToast(reason)}
        />
      )}
    </section>
  );
}
