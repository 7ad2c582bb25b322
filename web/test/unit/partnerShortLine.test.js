import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import { partnerShortLine } from '../../src/lib/helpers.js';
import Sidebar from '../../src/views/Sidebar.svelte';

// The partner's line in the sidebar, from what the back-end answers at each sharing level: minutes
// are shared (a number, 0 included) or not (null); only a missing number reads as "not focusing".
describe("the partner's short line when no session runs", () => {
  it.each([
    ['shares totals, nothing yet today', { active: null, today_min: 0, target_min: 60 }, '0m today'],
    ['shares totals', { active: null, today_min: 25, target_min: 60 }, '25m today'],
    ['shares nothing', { active: null, today_min: null, target_min: null }, 'not focusing'],
  ])('%s', (_, partner, line) => {
    expect(partnerShortLine({ name: 'Sam', ...partner })).toBe(line);
  });

  it('reads as 0 minutes in the sidebar', () => {
    const partner = { name: 'Sam Lee', active: null, today_min: 0, target_min: 60, together: 0 };
    const main = { config: null, status: null, view: 'today', account: { partner, requests: [] }, summary: null, version: '0.3.0' };
    const { getByText, queryByText } = render(Sidebar, { main, select: () => {} });
    expect(getByText('0m today')).toBeTruthy();
    expect(queryByText('not focusing')).toBeNull();
  });
});
