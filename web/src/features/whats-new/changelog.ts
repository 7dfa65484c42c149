// The built-in list of changes shown by What's new, newest version first.
import type { VersionGroup } from './versions';

export interface Change {
  type: 'feature' | 'improvement' | 'fix';
  en: string;
  es: string;
}

const c = (type: Change['type'], en: string, es: string): Change => ({ type, en, es });

export const CHANGES: VersionGroup<Change>[] = [
  {
    version: '5.0.6',
    changes: [
      c(
        'feature',
        'New Outspend template: an explainer about the LTV to CAC ratio, narrated',
        'Nueva plantilla Outspend: un explicativo narrado sobre la relación LTV a CAC',
      ),
      c('feature', 'Videos with 3D scenes now play in the preview', 'Los videos con escenas 3D ahora se reproducen en la vista previa'),
      c(
        'improvement',
        'The chat is simpler: the agent selector is gone from the message box',
        'El chat es más simple: el selector de agente ya no aparece en el cuadro de mensaje',
      ),
      c(
        'fix',
        'Several templates no longer show "No timeline is registered" in the preview',
        'Varias plantillas ya no muestran "No timeline is registered" en la vista previa',
      ),
    ],
  },
  {
    version: '5.0.5',
    changes: [
      c(
        'feature',
        'Glimmerdeck is now available in Spanish: pick your language in Settings',
        'Glimmerdeck ahora está disponible en español: elige tu idioma en Configuración',
      ),
      c(
        'feature',
        'Sound effects library: preview and download 81 clips, and your agent uses them in your videos',
        'Biblioteca de efectos de sonido: escucha y descarga 81 clips, y tu agente los usa en tus videos',
      ),
      c('feature', 'Add your own sound effects for your agent to use', 'Agrega tus propios efectos de sonido para que tu agente los use'),
      c('improvement', 'Dialogs now open with a smooth fade', 'Los diálogos ahora se abren con una transición suave'),
    ],
  },
  {
    version: '5.0.4',
    changes: [
      c(
        'fix',
        'ChatGPT no longer shows an error when it briefly reconnects while making your video',
        'ChatGPT ya no muestra un error cuando se reconecta por un momento mientras hace tu video',
      ),
    ],
  },
  {
    version: '5.0.3',
    changes: [
      c('feature', 'Seven new Glimmerdeck ad templates to start from', 'Siete nuevas plantillas de anuncios de Glimmerdeck para empezar'),
      c(
        'feature',
        "What's new: see the latest changes after each update",
        'Novedades: mira los últimos cambios después de cada actualización',
      ),
      c(
        'improvement',
        'Friendlier, shorter step names while your agent works',
        'Nombres de pasos más cortos y amigables mientras trabaja tu agente',
      ),
      c('improvement', 'Setup now says ChatGPT and Glimmerdeck Core', 'Instalación ahora dice ChatGPT y Glimmerdeck Core'),
      c('fix', 'ChatGPT turns now retry when the connection drops', 'ChatGPT ahora vuelve a intentarlo cuando se cae la conexión'),
    ],
  },
  {
    version: '5.0.2',
    changes: [
      c(
        'feature',
        "Connect your Glimmerdeck account to add narration to your videos, using your plan's voice balance",
        'Conecta tu cuenta de Glimmerdeck para agregar narración a tus videos con el saldo de voz de tu plan',
      ),
      c(
        'feature',
        'Templates: start from a finished video and edit it in the chat',
        'Plantillas: empieza con un video terminado y edítalo en el chat',
      ),
      c('feature', 'Choose the Claude Code and ChatGPT models in Settings', 'Elige los modelos de Claude Code y ChatGPT en Configuración'),
      c(
        'improvement',
        'Better captions and pacing in the videos your agent makes',
        'Mejores subtítulos y ritmo en los videos que hace tu agente',
      ),
      c('improvement', 'Settings now has General and Account sections', 'Configuración ahora tiene las secciones General y Cuenta'),
      c(
        'improvement',
        'Save to publish stays hidden until the video has something to save',
        'Guardar para publicar se mantiene oculto hasta que el video tenga algo que guardar',
      ),
    ],
  },
  {
    version: '5.0.1',
    changes: [
      c(
        'feature',
        'Attach photos, videos and audio to the chat with the + button or by dropping them on the window',
        'Adjunta fotos, videos y audio al chat con el botón + o arrastrándolos a la ventana',
      ),
      c('feature', 'Light, Dark and Auto themes', 'Temas Claro, Oscuro y Automático'),
      c('feature', 'Report a problem to us right from an error message', 'Repórtanos un problema directamente desde un mensaje de error'),
      c('feature', 'Check for updates in Settings → About', 'Busca actualizaciones en Configuración → Acerca de'),
      c('improvement', 'Larger text across the app', 'Texto más grande en toda la app'),
    ],
  },
];

// What's new opened by hand shows the five newest version groups.
export const MANUAL_GROUPS = CHANGES.slice(0, 5);
