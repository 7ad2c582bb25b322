// Records as the native side sends them, for the unit and browser tests; each test changes only what it is about.

export const sessionStatus = (over = {}) => ({
  project: 'Thesis',
  mode: 'studying',
  started: 0,
  today_secs: 0,
  session_secs: 0,
  total_secs: 0,
  target_minutes: null,
  paused: false,
  away: false,
  allowed_secs: 0,
  block: null,
  block_ends: null,
  ...over,
});

export const planBlock = (over = {}) => ({
  id: 'b1',
  name: 'German',
  kind: 'studying',
  start: '09:00',
  minutes: 60,
  days: [0, 1, 2, 3, 4, 5, 6],
  date: null,
  nudge: false,
  skip: [],
  folder: '',
  url: '',
  keywords: [],
  ...over,
});

// A signed-in account view with no partner and no requests.
export const signedInAccount = (over = {}) => ({
  configured: true,
  signed_in: true,
  email: 'me@example.org',
  name: 'Me',
  username: 'me',
  share: 'totals',
  pending_email: null,
  online: true,
  asked: null,
  partner: null,
  requests: [],
  ...over,
});
