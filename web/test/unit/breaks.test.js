import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import Breaks from '../../src/views/Breaks.svelte';

// The text as drawn: the figures kept on one line, and the pieces between the line-break chances (<wbr>).
function drawn(text) {
  const { container } = render(Breaks, { text });
  return {
    text: container.textContent,
    figures: [...container.querySelectorAll('.figure')].map((f) => f.textContent),
    pieces: container.innerHTML.replace(/<!---->/g, '').split('<wbr>').map((p) => p.replace(/<[^>]+>/g, '')),
  };
}

describe('Breaks', () => {
  it.each([
    ['Monographs · 25 min in', ['25 min'], ['Monographs · 25 min in']],
    ['YouTube 1:05 h · Reddit 10 m today', ['1:05 h', '10 m'], ['YouTube 1:05 h · Reddit 10 m today']],
    // A unit is a whole word: "minutes" and "hours" are words of their own.
    ['25 minutes, 2 hours', [], ['25 minutes, 2 hours']],
    ['max.f-w@mail.uni.org', [], ['max.', 'f-w@', 'mail.', 'uni.', 'org']],
    ['example.com/a/b', [], ['example.', 'com/', 'a/', 'b']],
    // A dot that ends a sentence, or ends the text, is no break chance inside a word.
    ['Sent. Then 1.5 h.', ['1.5 h'], ['Sent. Then 1.5 h.']],
    ['', [], ['']],
  ])('%j keeps figures %j and breaks into %j', (text, figures, pieces) => {
    const got = drawn(text);
    expect(got.text).toBe(text);
    expect(got.figures).toEqual(figures);
    expect(got.pieces).toEqual(pieces);
  });
});
