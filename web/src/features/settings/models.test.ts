// The model lists of the AI section.
import { describe, it, expect } from 'vitest';
import { mergeModelOptions, codexOptionsFrom } from './models';

describe('model options', () => {
  const claude = [
    { value: '', label: '' },
    { value: 'opus', label: 'Opus' },
  ];
  it.each([
    [claude, '', ['', 'opus']],
    [claude, 'opus', ['', 'opus']],
    [claude, 'gone-model', ['', 'opus', 'gone-model']],
    [[{ value: 'a', label: 'A' }], '', ['', 'a']],
    [[{ value: 'a', label: 'A' }], 'b', ['', 'a', 'b']],
  ])('merge %#', (opts, bound, values) => {
    const out = mergeModelOptions(opts, bound);
    expect(out.map((o) => o.value)).toEqual(values);
    if (bound !== '') expect(out.find((o) => o.value === bound)?.label).toBe(opts.find((o) => o.value === bound)?.label ?? bound);
  });
  it('takes the agent list in order after the default, and ignores an empty one', () => {
    expect(codexOptionsFrom([])).toBeNull();
    expect(
      codexOptionsFrom([
        { slug: 'gpt-5', displayName: 'GPT-5' },
        { slug: 'o3', displayName: 'o3' },
      ]),
    ).toEqual([
      { value: '', label: '' },
      { value: 'gpt-5', label: 'GPT-5' },
      { value: 'o3', label: 'o3' },
    ]);
  });
});
