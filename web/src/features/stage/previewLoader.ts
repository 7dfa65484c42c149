// The preview view's rules for what reaches the frame: each new assembly result either shows
// the placeholder, shows its failure over the composition still playing, or sends the new
// document, unless it is the document already sent. A load's answer, and its news that it is
// still loading, count only while no newer result has been handled.
import type { AssemblyResult } from './assemble';

export const INITIAL_ASPECT = '9 / 16';

export interface PreviewSink {
  setError(text: string | null): void;
  setAspect(aspect: string): void;
  // Whether the stage says that the composition is still loading: a slow load, not a problem.
  setLoading(loading: boolean): void;
  load(document: string, rootId: string, onLoading: () => void): Promise<string | null>;
}

export class PreviewLoader {
  private previous: AssemblyResult | null = null;
  private generation = 0;

  constructor(private readonly sink: PreviewSink) {}

  handle(result: AssemblyResult): void {
    const previous = this.previous;
    this.previous = result;
    if (!result.ok) {
      this.generation++;
      this.sink.setLoading(false);
      // Without index.html the placeholder covers the frame; there is nothing to report.
      if (!result.missingIndex) this.sink.setError(result.error);
      return;
    }
    if (previous?.ok && previous.document === result.document && previous.id === result.id) return;
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    this.sink.setAspect(`${result.width} / ${result.height}`);
    this.sink.setError(null);
    this.sink.setLoading(false);
    const onLoading = () => {
      if (current()) this.sink.setLoading(true);
    };
    void this.sink.load(result.document, result.id, onLoading).then((error) => {
      if (!current()) return;
      this.sink.setLoading(false);
      if (error) this.sink.setError(error);
    });
  }

  // Nothing of the loads already sent reaches the sink any more (the frame they went to is gone).
  dispose(): void {
    this.generation++;
  }
}
