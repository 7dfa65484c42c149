// The native side's C++ sources, read by the page's tests that check the page against them.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

export const repoRoot = join(__dirname, '..', '..', '..');

// Every file under `dir` (relative to the repository) whose name matches `pattern`.
export function sourceFiles(dir: string, pattern: RegExp = /\.(cpp|h)$/): string[] {
  const walk = (path: string): string[] => {
    if (!existsSync(path)) return [];
    return readdirSync(path).flatMap((name) => {
      const child = join(path, name);
      return statSync(child).isDirectory() ? walk(child) : pattern.test(name) ? [child] : [];
    });
  };
  return walk(join(repoRoot, dir));
}

// The texts of those files.
export function sourceTexts(dir: string, pattern?: RegExp): string[] {
  return sourceFiles(dir, pattern).map((f) => readFileSync(f, 'utf8'));
}
