// Constant tables shared by the views; the order of each is the order in which views show them.

const table = (rows) => Object.freeze(rows.map((row) => Object.freeze(row)));

/** The three session modes. */
export const modeOptions = table([
  { id: 'building', label: 'Building', blurb: "Editor + browser on the project's pages" },
  { id: 'planning', label: 'Planning', blurb: 'Notes, AI chat, and the open web minus the never-list' },
  { id: 'studying', label: 'Studying', blurb: 'Reader, plus notes if you type them' },
]);

/** The four block kinds; views that show only the working kinds take the first three. */
export const kindOptions = table([
  { id: 'studying', label: 'Studying', blurb: 'Exams, courses, reading' },
  { id: 'building', label: 'Building', blurb: 'Code, design, making things' },
  { id: 'planning', label: 'Planning', blurb: 'Notes, ideas, thinking it through' },
  { id: 'offline', label: 'Offline', blurb: 'Away from the screen' },
]);

/** The watch categories the user can pick (`fine` is no distraction and has no row). */
export const categoryOptions = table([
  { id: 'streaming', label: 'Streaming & video', examples: 'YouTube, Netflix, anime and movie sites' },
  { id: 'social', label: 'Social media', examples: 'Instagram, TikTok, X, Reddit' },
  { id: 'games', label: 'Games', examples: 'Steam, browser games, chess' },
  { id: 'gambling', label: 'Betting', examples: 'Bet9ja, SportyBet, casinos' },
  { id: 'shopping', label: 'Shopping', examples: 'Jumia, Amazon, Temu' },
  { id: 'news', label: 'Gossip & sports news', examples: 'celebrity news, live scores' },
  { id: 'music', label: 'Music', examples: 'Spotify, music videos' },
  { id: 'adult', label: 'Adult', examples: '' },
]);

/** The tones of the distraction watch, each with a sample of what it says. */
export const toneOptions = table([
  {
    id: 'gentle',
    label: 'Nudge',
    blurb: 'A quiet line at the top of the screen',
    sample: '25 minutes on YouTube today. Back to it?',
  },
  {
    id: 'straight',
    label: 'Pop-up',
    blurb: 'Annoying on purpose: a card in your face until you answer',
    sample: '25 minutes on YouTube today. Is this the plan?',
  },
  {
    id: 'blunt',
    label: 'Block',
    blurb: "Locked for the rest of the day. You're done.",
    sample: 'YouTube is locked for today.',
  },
]);

/** The label of a mode id, or the id itself when no row has it. */
export function modeLabel(id) {
  const row = modeOptions.find((m) => m.id === id);
  return row ? row.label : id;
}
