// The list of sound effects: a search field and a category filter over the clips, each with
// its play button, category and length, and a remove button on the user's own.
import type { SfxClipStatus } from '../../bridge/records';
import { CrossIcon, PauseIcon, PlayIcon, SearchIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { formatClipLength, shownClips } from './sounds';

export function SoundsList(props: {
  clips: SfxClipStatus[];
  categories: string[];
  search: string;
  onSearch: (search: string) => void;
  category: string;
  onCategory: (category: string) => void;
  playing: string | null;
  onToggle: (clip: SfxClipStatus) => void;
  onRemove: (clip: SfxClipStatus) => void;
}) {
  const { search, category, playing } = props;
  const shown = shownClips(props.clips, category, search);
  return (
    <>
      <div class="sfx-filters">
        <label class="sfx-search">
          <SearchIcon size={16} />
          <input
            type="search"
            value={search}
            placeholder={translate('sfxSearch')}
            aria-label={translate('sfxSearch')}
            onInput={(e) => props.onSearch((e.target as HTMLInputElement).value)}
          />
        </label>
        <select
          aria-label={translate('sfxCategory')}
          value={category}
          onChange={(e) => props.onCategory((e.target as HTMLSelectElement).value)}
        >
          {props.categories.map((c) => (
            <option key={c} value={c} selected={c === category}>
              {c === 'All' ? translate('sfxAll') : translateBackendText(c)}
            </option>
          ))}
        </select>
      </div>
      <ul class="sfx-list">
        {shown.length === 0 && <li class="muted">{translate('sfxNoMatch')}</li>}
        {shown.map((clip) => (
          <li key={clip.id}>
            <button
              type="button"
              class={playing === clip.id ? 'sfx-play playing' : 'sfx-play'}
              aria-label={translate(playing === clip.id ? 'sfxStopItem' : 'sfxPlayItem', { name: clip.name })}
              onClick={() => props.onToggle(clip)}
            >
              {playing === clip.id ? <PauseIcon size={16} /> : <PlayIcon size={16} />}
            </button>
            <div>
              <span class="sfx-name">{clip.name}</span>
              <span class="muted sfx-meta">
                {translateBackendText(clip.category)}
                {clip.seconds > 0 && ` · ${formatClipLength(clip.seconds)}`}
              </span>
            </div>
            {clip.custom && (
              <button
                type="button"
                class="sfx-remove"
                aria-label={translate('removeItem', { name: clip.name })}
                title={translate('remove')}
                onClick={() => props.onRemove(clip)}
              >
                <CrossIcon size={16} />
              </button>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}
