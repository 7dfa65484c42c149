// Whether the page is built into a test build of the application (GD_TEST_HOOKS=ON), as the
// build says (vite.config.ts): false for a release, whose bundle then leaves out what it guards.
declare const __GD_TEST_HOOKS__: boolean;
