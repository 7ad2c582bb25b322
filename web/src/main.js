import { mount } from 'svelte';
import ErrorPage from './ErrorPage.svelte';
import RootPage from './RootPage.svelte';
import { shieldReplacements } from './lib/doubleClick.js';
import { keepFocus } from './lib/keepFocus.js';
import { followInput } from './lib/keyboard.js';
import { isPagePath } from './lib/routing.js';

followInput();
keepFocus();
shieldReplacements();

const target = document.getElementById('app');
if (isPagePath(location.pathname)) {
  mount(RootPage, { target });
} else {
  mount(ErrorPage, { target, props: { status: 404, message: 'Not found' } });
}
