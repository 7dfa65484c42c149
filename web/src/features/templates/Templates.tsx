// The template gallery: the built-in templates in the order received, each with its clip playing
// while the pointer is over it, and Use template, which turns a copy into a new project. Every
// button waits while a copy runs. The list is asked for each time the gallery opens.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { TemplateSummary } from '../../bridge/records';
import { appMediaUrl } from '../../bridge/shim';
import { translate, translateBackendText } from '../../i18n/translate';
import { formatDuration } from './duration';

// The clips' video elements, one per template for as long as the page lives, lent to the card
// of that template each time the gallery opens. The web view gives every video element that
// has had a source a media session of its own, with its own connection to the session bus, and
// keeps it for as long as the element exists, with or without a source: a fresh element per
// visit would leave nine connections behind at every visit. Lent out again, the same elements
// hold at most one each.
const clips = new Map<string, HTMLVideoElement>();

function makeClip(id: string): HTMLVideoElement {
  const video = document.createElement('video');
  video.className = 'template-media';
  video.setAttribute('poster', `/templates/${id}.jpg`);
  video.muted = true;
  for (const flag of ['muted', 'loop', 'playsinline']) video.setAttribute(flag, '');
  video.setAttribute('preload', 'none');
  video.addEventListener('pointerenter', () => void video.play().catch(() => {}));
  video.addEventListener('pointerleave', () => video.pause());
  return video;
}

// The template's clip element with its source; a second card of the same template at the same
// time gets an element of its own.
function lendClip(id: string): HTMLVideoElement {
  let video = clips.get(id);
  if (!video) clips.set(id, (video = makeClip(id)));
  else if (video.isConnected) video = makeClip(id);
  video.setAttribute('src', appMediaUrl(`/templates/${id}.mp4`));
  return video;
}

// The card goes: its clip stops and lets go of its source, and with it the web view's player of
// the clip (its decoder, threads and sockets), then leaves the page's tree until the next visit.
function returnClip(video: HTMLVideoElement): void {
  try {
    video.pause();
    video.removeAttribute('src');
    video.load();
  } finally {
    video.remove();
  }
}

function Card(props: { template: TemplateSummary; copying: string | null; onUse: (id: string) => void }) {
  const { template, copying } = props;
  // The clip's place in the card: a box without a box of its own, so that the clip is laid out
  // as the card's own child.
  const slot = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const video = lendClip(template.id);
    slot.current!.appendChild(video);
    return () => returnClip(video);
  }, [template.id]);
  return (
    <article class="template-card" data-template={template.id}>
      <div ref={slot} class="template-media-slot" style={{ display: 'contents' }} />
      <div class="template-body">
        <div class="template-title">
          <strong>{translateBackendText(template.title)}</strong>
          <span class="muted">{formatDuration(template.duration)}</span>
        </div>
        <p class="muted">{translateBackendText(template.description)}</p>
        <button type="button" class="pill pill-wide" disabled={copying !== null} onClick={() => props.onUse(template.id)}>
          {copying === template.id ? translate('templateCopying') : translate('templateUse')}
        </button>
      </div>
    </article>
  );
}

export function Templates(props: {
  list: () => Promise<TemplateSummary[]>;
  onUse: (templateId: string) => Promise<void>;
  onClose: () => void;
}) {
  const [templates, setTemplates] = useState<TemplateSummary[] | null>(null);
  const [copying, setCopying] = useState<string | null>(null);
  const mounted = useRef(true);
  const { list } = props;
  useEffect(() => {
    mounted.current = true;
    list().then(
      (answer) => mounted.current && setTemplates(answer),
      () => mounted.current && setTemplates([]),
    );
    return () => {
      mounted.current = false;
    };
  }, [list]);

  const use = async (id: string) => {
    if (copying !== null) return;
    setCopying(id);
    try {
      await props.onUse(id);
    } catch {
      // The copy procedure shows its own failure.
    }
    if (mounted.current) setCopying(null);
  };

  return (
    <section class="templates">
      <div class="templates-head">
        <div>
          <h1>{translate('templates')}</h1>
          <p class="muted">{translate('templatesSubtitle')}</p>
        </div>
        <button type="button" class="pill pill-quiet" onClick={props.onClose}>
          {translate('close')}
        </button>
      </div>
      {templates === null ? (
        <p class="muted">{translate('templatesLoading')}</p>
      ) : (
        <div class="template-grid">
          {templates.map((t) => (
            <Card key={t.id} template={t} copying={copying} onUse={(id) => void use(id)} />
          ))}
        </div>
      )}
    </section>
  );
}
