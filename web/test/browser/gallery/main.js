// Shows one view of the main window on its own, with the props a test put in `window.__gallery` before the page
// loaded, for screenshots of views whose frame is not part of the test.
import { mount } from 'svelte';
import '../../../src/theme.css';
import Gallery from './Gallery.svelte';

mount(Gallery, { target: document.getElementById('app') });
