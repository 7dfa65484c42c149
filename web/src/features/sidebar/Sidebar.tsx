// The sidebar: the window-drag strip where the system draws the window's buttons, the brand,
// New video and Templates, the projects (most recently updated first) with a dot on every busy
// one and a delete button each, and Setup and Settings at the foot. After a confirmed delete the
// focus, which was on the removed project's delete button, moves to the next project in the list
// (or the one before it, when it was the last), or to New video when none is left.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { ProjectMeta } from '../../bridge/records';
import { ProductLogo } from '../../design/brand';
import { PlusIcon, SettingsIcon, TemplatesIcon, TrashIcon, WrenchIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { drawnRows, useRowsInView } from '../settings/windowRows';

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

// From this many projects on, only the rows near the view are drawn: a list of thousands would
// otherwise be drawn and laid out whole at the start and at every change of the list.
export const WINDOWED_FROM = 200;
// A row and the gap under it (`.project-rows > .project-item` in the stylesheet).
const ROW_PITCH = 37;

interface ProjectListProps {
  projects: readonly ProjectMeta[];
  openId: string | null;
  busy: ReadonlySet<string>;
  onSelect: (id: string) => void;
  onDelete: (project: ProjectMeta) => void;
}

function ProjectRow(props: { project: ProjectMeta; list: ProjectListProps; index?: number }) {
  const { project, list } = props;
  const title = translateBackendText(project.title);
  return (
    <li
      class={project.id === list.openId ? 'project-item active' : 'project-item'}
      data-project={project.id}
      data-index={props.index}
      style={props.index === undefined ? undefined : { top: `${props.index * ROW_PITCH}px` }}
    >
      <button type="button" class="project-name" title={title} onClick={() => list.onSelect(project.id)}>
        {list.busy.has(project.id) && <span class="busy-dot" role="img" aria-label={translate('working')} />}
        <span>{title}</span>
      </button>
      <button
        type="button"
        class="icon-button"
        aria-label={translate('deleteItem', { name: title })}
        title={translate('deleteItem', { name: title })}
        onClick={() => list.onDelete(project)}
      >
        <TrashIcon size={15} aria-hidden="true" />
      </button>
    </li>
  );
}

// A long list: the rows in view and the one holding the focus, in a box of the whole list's
// height that scrolls.
function WindowedProjectList(props: ProjectListProps) {
  const count = props.projects.length;
  const { list, range } = useRowsInView(count, ROW_PITCH);
  const [focused, setFocused] = useState<number | null>(null);
  const rowOf = (target: EventTarget | null) => {
    const row = (target as HTMLElement | null)?.closest?.('li[data-index]');
    return row ? Number(row.getAttribute('data-index')) : null;
  };
  return (
    <div class="project-list">
      <ul
        ref={(e) => {
          list.current = e;
        }}
        class="project-rows"
        style={{ height: `${count * ROW_PITCH}px` }}
        onFocusIn={(e) => setFocused(rowOf(e.target))}
        onFocusOut={(e) => {
          if (!list.current?.contains(e.relatedTarget as Node | null)) setFocused(null);
        }}
      >
        {drawnRows(range, focused !== null && focused < count ? focused : null, count).map((i) => (
          <ProjectRow key={props.projects[i].id} project={props.projects[i]} list={props} index={i} />
        ))}
      </ul>
    </div>
  );
}

function ProjectList(props: ProjectListProps) {
  if (props.projects.length >= WINDOWED_FROM) return <WindowedProjectList {...props} />;
  return (
    <ul class="project-list">
      {props.projects.map((project) => (
        <ProjectRow key={project.id} project={project} list={props} />
      ))}
    </ul>
  );
}

export function Sidebar(props: SidebarProps) {
  const aside = useRef<HTMLElement>(null);
  // The project whose delete was asked for, and the list as it was then.
  const deleting = useRef<{ id: string; ids: string[] } | null>(null);
  useLayoutEffect(() => {
    const asked = deleting.current;
    if (!asked || props.projects.some((p) => p.id === asked.id)) return;
    deleting.current = null;
    // Only a focus that was lost with the removed row moves; one the user put elsewhere stays.
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    const listed = new Set(props.projects.map((p) => p.id));
    const at = asked.ids.indexOf(asked.id);
    const id =
      asked.ids.slice(at + 1).find((i) => listed.has(i)) ??
      asked.ids
        .slice(0, at)
        .reverse()
        .find((i) => listed.has(i));
    const row =
      id === undefined ? null : aside.current?.querySelector<HTMLElement>(`.project-item[data-project="${CSS.escape(id)}"] .project-name`);
    (row ?? aside.current?.querySelector<HTMLElement>('.new-video'))?.focus();
  }, [props.projects]);
  const remove = (project: ProjectMeta) => {
    deleting.current = { id: project.id, ids: props.projects.map((p) => p.id) };
    props.onDelete(project);
  };
  return (
    <aside class="sidebar" ref={aside}>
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
      <ProjectList projects={props.projects} openId={props.openId} busy={props.busy} onSelect={props.onSelect} onDelete={remove} />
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
