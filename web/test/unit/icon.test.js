import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import Icon from '../../src/lib/Icon.svelte';
import { icons } from '../../src/lib/icons.js';
import { kindOptions, modeOptions } from '../../src/lib/tables.js';

const TRIANGLE = ['M12 3 2 20h20z', 'M12 10v4M12 17h.01'];
const svgOf = (props) => render(Icon, { props }).container.querySelector('svg');
const pathsOf = (svg) => [...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'));

describe('Icon', () => {
  it('draws a 20 px line icon hidden from assistive technology', () => {
    const svg = svgOf({ name: 'clock' });
    expect(Object.fromEntries([...svg.attributes].map((a) => [a.name, a.value]))).toMatchObject({
      viewBox: '0 0 24 24',
      width: '20',
      height: '20',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '1.7',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    });
  });

  it('takes its size', () => {
    const svg = svgOf({ name: 'play', size: 16 });
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['16', '16']);
  });

  it('draws the walking figure for offline', () => {
    const svg = svgOf({ name: 'offline' });
    expect(pathsOf(svg)).toEqual(['m8 21 3-6 3 2v4', 'M6.5 12.5 9 9.5l4 1 2 3h3', 'm11 15 1.5-5']);
    const c = svg.querySelector('circle');
    expect([c.getAttribute('cx'), c.getAttribute('cy'), c.getAttribute('r')]).toEqual(['14', '4', '1.6']);
  });

  it.each([['nonsense'], [''], [undefined], ['toString'], ['fine']])('draws the warning triangle for %j', (name) => {
    expect(pathsOf(svgOf(name === undefined ? {} : { name }))).toEqual(TRIANGLE);
  });

  it('has a drawing for every mode and kind id', () => {
    for (const { id } of [...modeOptions, ...kindOptions]) expect(Object.hasOwn(icons, id)).toBe(true);
  });

  it('draws stop as a rounded square', () => {
    const rect = svgOf({ name: 'stop' }).querySelector('rect');
    expect(['x', 'y', 'width', 'height', 'rx'].map((a) => rect.getAttribute(a))).toEqual(['6', '6', '12', '12', '2']);
  });
});
