// The template gallery: the built-in templates in the order received, each with its clip playing
// while the pointer is over it, and Use template, which turns a copy into a new project. Every
// button waits while a copy runs. The list is asked for each time the gallery opens.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { TemplateSummary } from '../../bridge/records';
import { appMediaUrl } from '../../bridge/shim';
import { translate, translateBackendText } from '../../i18n/translate';
import { formatDuration } from './duration';

function Card(props: { template: TemplateSummary; copying: string | null; onUse: (id: string) => void }) {
  const { template, copying } = props;
  const video = useRef<HTMLVideoElement>(null);
  return (
    <article class="template-card" data-template={template.id}>
      <video
        ref={video}
        class="template-media"
        src={appMediaUrl(`/templates/${template.id}.mp4`)}
        poster={`/templates/${template.id}.jpg`}
        muted
        loop
        playsInline
        preload="none"
        onPointerEnter={() => void video.current?.play().catch(() => {})}
        onPointerLeave={() => video.current?.pause()}
      />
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
