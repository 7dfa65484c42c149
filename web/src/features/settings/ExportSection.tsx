// The Export section: the render quality.
import type { RenderQuality, Settings } from '../../bridge/records';
import { translate } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { SettingRow } from './SettingRow';

const QUALITIES: [RenderQuality, TextKey][] = [
  ['draft', 'qualityDraft'],
  ['looks', 'qualityStandard'],
  ['delivery', 'qualityHigh'],
];

export function ExportSection(props: { edited: Settings; change: (patch: Partial<Settings>) => void }) {
  return (
    <>
      <h3>{translate('sectionExport')}</h3>
      <SettingRow label="exportQuality" description="exportQualityDescription">
        <select
          aria-label={translate('exportQuality')}
          value={props.edited.renderQuality}
          onChange={(e) => props.change({ renderQuality: (e.target as HTMLSelectElement).value as RenderQuality })}
        >
          {QUALITIES.map(([value, label]) => (
            <option key={value} value={value} selected={value === props.edited.renderQuality}>
              {translate(label)}
            </option>
          ))}
        </select>
      </SettingRow>
    </>
  );
}
