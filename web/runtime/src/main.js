// The preview runtime page's one script: the HyperFrames player element, the linter, and the
// glue, which carries GSAP, Three.js and the HyperFrames runtime as text for the compositions.
import 'glimmerdeck:player';
import { lintHyperframeHtml } from '@hyperframes/lint/browser';
import { gsap, three, runtime } from 'glimmerdeck:libraries';
import { startRuntime } from '../../src/features/stage/runtime/glue';

startRuntime({ linter: lintHyperframeHtml, libraries: { gsap, three, runtime } });
