// The template gallery's place in the workspace: its heading and introduction. The cards join
// here.
import { translate } from '../../i18n/translate';

export function Templates() {
  return (
    <section class="templates">
      <div class="templates-head">
        <div>
          <h1>{translate('templates')}</h1>
          <p class="muted">{translate('templatesSubtitle')}</p>
        </div>
      </div>
    </section>
  );
}
