// The sidebar's place in the frame: the window-drag strip where the system draws the window's
// buttons, then the brand. The project list and its actions join here.
import { ProductLogo } from '../../design/brand';

export function Sidebar() {
  return (
    <aside class="sidebar">
      <div class="sidebar-drag" data-gd-drag-region="true" />
      <div class="brand">
        <ProductLogo class="logo" />
        <span class="brand-name">Glimmerdeck</span>
      </div>
    </aside>
  );
}
