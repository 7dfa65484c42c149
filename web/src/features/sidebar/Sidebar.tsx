// The sidebar: the window-drag strip where the system draws the window's buttons, the brand,
// New video and Templates, the projects (most recently updated first) with a dot on every busy
// one and a delete button each, and Setup and Settings at the foot.
import type { ProjectMeta } from '../../bridge/records';
import { ProductLogo } from '../../design/brand';
import { PlusIcon, SettingsIcon, TemplatesIcon, TrashIcon, WrenchIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';

export interface SidebarProps {
  projects: readonly ProjectMeta[];
  openId: string | null;
  busy: ReadonlySet<string>;
  onSelect: (id: string) => void;
  onNewVideo: () => void;
  onTemplates: () => void;
  onDelete: (project: ProjectMeta) => void;
  onSetup: () => void;
  onSettings: () => void;
}

export function Sidebar(props: SidebarProps) {
  return (
    <aside class="sidebar">
      <div class="sidebar-drag" data-gd-drag-region="true" />
      <div class="brand">
        <ProductLogo class="logo" />
        <span class="brand-name">Glimmerdeck</span>
      </div>
      <button type="button" class="pill new-video" onClick={props.onNewVideo}>
        <PlusIcon size={16} aria-hidden="true" />
        {translate('newVideo')}
      </button>
      <button type="button" class="icon-text" onClick={props.onTemplates}>
        <TemplatesIcon size={16} aria-hidden="true" />
        {translate('templates')}
      </button>
      <ul class="project-list">
        {props.projects.map((project) => {
          const title = translateBackendText(project.title);
          return (
            <li key={project.id} class={project.id === props.openId ? 'project-item active' : 'project-item'} data-project={project.id}>
              <button type="button" class="project-name" title={title} onClick={() => props.onSelect(project.id)}>
                {props.busy.has(project.id) && <span class="busy-dot" role="img" aria-label={translate('working')} />}
                <span>{title}</span>
              </button>
              <button
                type="button"
                class="icon-button"
                aria-label={translate('deleteItem', { name: title })}
                title={translate('deleteItem', { name: title })}
                onClick={() => props.onDelete(project)}
              >
                <TrashIcon size={15} aria-hidden="true" />
              </button>
            </li>
          );
        })}
      </ul>
      <div class="sidebar-footer">
        <button type="button" class="icon-text" onClick={props.onSetup}>
          <WrenchIcon size={16} aria-hidden="true" />
          {translate('setup')}
        </button>
        <button type="button" class="icon-text" onClick={props.onSettings}>
          <SettingsIcon size={16} aria-hidden="true" />
          {translate('settings')}
        </button>
      </div>
    </aside>
  );
}
