// The setup screen's place in the workspace: its heading and introduction. The checks of the
// tools and the engine install join here.
import { translate } from '../../i18n/translate';

export function Setup() {
  return (
    <section class="setup" aria-label={translate('setup')}>
      <h1>{translate('setupTitle')}</h1>
      <p class="muted">{translate('setupSubtitle')}</p>
    </section>
  );
}
