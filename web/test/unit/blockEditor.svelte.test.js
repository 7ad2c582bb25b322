import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import BlockEditor from '../../src/views/BlockEditor.svelte';
import { shieldReplacements } from '../../src/lib/doubleClick.js';
import { planBlock } from '../fixtures.js';

const mock = () => globalThis.__quellmarkMock.current;
const settle = () => new Promise((r) => setTimeout(r, 0));

function open(over = {}, props = {}) {
  const block = $state(planBlock({ days: [0, 2], ...over }));
  const calls = { save: vi.fn(), remove: vi.fn(), cancel: vi.fn() };
  const view = render(BlockEditor, { block, isNew: false, ...calls, ...props });
  return { block, ...calls, ...view };
}

describe('the block form', () => {
  it.each([
    ['German', '09:00', true],
    ['   ', '09:00', false],
    ['German', '7:05', true],
    ['German', '7:5', false],
    ['German', '', false],
  ])('name %j and start %j: valid %s', async (name, start, valid) => {
    const { getByRole, container, save } = open({ name, start });
    expect(getByRole('button', { name: 'Save' }).disabled).toBe(!valid);
    await fireEvent.submit(container.querySelector('form'));
    expect(save).toHaveBeenCalledTimes(valid ? 1 : 0);
  });

  it('steps the length by 15 within 15..240', async () => {
    const { block, getByRole } = open({ minutes: 225 });
    await fireEvent.click(getByRole('button', { name: 'Longer' }));
    expect(block.minutes).toBe(240);
    expect(getByRole('button', { name: 'Longer' }).disabled).toBe(true);
    block.minutes = 15;
    await settle();
    expect(getByRole('button', { name: 'Shorter' }).disabled).toBe(true);
  });

  it('keeps the days in order, names each by its day, and says "Just once." without any', async () => {
    const { block, getByRole, queryByText } = open({ days: [2] });
    const day = (name) => getByRole('button', { name });
    expect(['Monday', 'Tuesday', 'Thursday', 'Saturday', 'Sunday'].map((d) => day(d).textContent)).toEqual(['M', 'T', 'T', 'S', 'S']);
    await fireEvent.click(day('Monday'));
    expect(block.days).toEqual([0, 2]);
    expect(day('Monday').getAttribute('aria-pressed')).toBe('true');
    await fireEvent.click(day('Monday'));
    await fireEvent.click(day('Wednesday'));
    expect(block.days).toEqual([]);
    expect(queryByText('Just once.')).not.toBeNull();
  });

  it.each([
    ['07:03', 'ArrowUp', '07:05'],
    ['07:03', 'ArrowDown', '07:00'],
    ['9:00', 'ArrowUp', '09:05'],
    ['23:55', 'ArrowUp', '00:00'],
    ['00:00', 'ArrowDown', '23:55'],
    ['7:5', 'ArrowUp', '7:5'],
  ])('the start field steps %s with %s to %s, in 24-hour time', async (start, key, after) => {
    const { block, getByLabelText } = open({ start });
    const field = getByLabelText('Starts');
    expect(field.value).toBe(start);
    await fireEvent.keyDown(field, { key });
    expect([block.start, field.value]).toEqual([after, after]);
  });

  it('project fields: folder from the picker names a nameless block, keywords split at commas', async () => {
    mock().answerShell('dialog_open', '/Users/ann/code/site');
    const { block, getByText, getByPlaceholderText } = open({ kind: 'building', name: '' });
    await fireEvent.click(getByText('+ Link a project folder'));
    await fireEvent.click(getByText('Choose its folder…'));
    await settle();
    expect([block.folder, block.name]).toEqual(['/Users/ann/code/site', 'site']);
    expect(getByText('~/code/site')).toBeTruthy();
    expect(mock().shellCalls[0].args).toEqual({ directory: true, multiple: false, title: "The project's folder" });
    const words = getByPlaceholderText(/^Also counts/);
    await fireEvent.input(words, { target: { value: 'a' } });
    await fireEvent.input(words, { target: { value: 'a,' } });
    expect([block.keywords, words.value]).toEqual([['a'], 'a,']);
    await fireEvent.input(words, { target: { value: 'a,b' } });
    expect([block.keywords, words.value]).toEqual([['a', 'b'], 'a, b']);
  });

  it.each([
    ['studying', 'Sam', true],
    ['offline', 'Sam', false],
    ['studying', null, false],
  ])('the nudge line for %s with partner %s: %s', (kind, partner, shown) => {
    const { container } = open({ kind }, { partner });
    expect(container.querySelector('.nudge span')?.textContent === 'Nudge Sam to start with me').toBe(shown);
  });

  it('deletes a block that does not repeat at once, and asks for one that does', async () => {
    const once = open({}, { repeating: false });
    await fireEvent.click(once.getByRole('button', { name: 'Delete' }));
    expect(once.remove).toHaveBeenCalledWith(true);
    once.unmount();
    const rep = open({ name: '' }, { repeating: true });
    await fireEvent.click(rep.getByRole('button', { name: 'Delete' }));
    expect(rep.container.querySelector('.ask span').textContent).toBe('Delete this block:');
    await fireEvent.click(rep.getByRole('button', { name: 'Just this day' }));
    expect(rep.remove).toHaveBeenCalledWith(false);
  });

  // The question comes with the keyboard's focus on its first answer, in Delete's place: a double press on Delete is
  // the question alone.
  it('takes a double Enter on Delete as the question, and answers only a press a double click\'s time later', async () => {
    vi.useFakeTimers();
    const stop = shieldReplacements();
    try {
      const rep = open({ name: 'Thesis' }, { repeating: true });
      const enter = () => fireEvent.click(/** @type {HTMLElement} */ (document.activeElement), { detail: 0 });
      rep.getByRole('button', { name: 'Delete' }).focus();
      await enter();
      await vi.advanceTimersByTimeAsync(120);
      expect(document.activeElement).toBe(rep.getByRole('button', { name: 'Just this day' }));
      await enter();
      expect(rep.remove).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(500);
      await enter();
      expect(rep.remove).toHaveBeenCalledWith(false);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });

  it('Escape cancels; a click inside the sheet does not', async () => {
    const { cancel, container } = open();
    await fireEvent.mouseDown(container.querySelector('h2'));
    await fireEvent.click(container.querySelector('h2'));
    expect(cancel).not.toHaveBeenCalled();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(cancel).toHaveBeenCalledTimes(1);
    const shade = container.querySelector('.shade');
    await fireEvent.mouseDown(shade);
    await fireEvent.click(shade);
    expect(cancel).toHaveBeenCalledTimes(2);
  });
});
