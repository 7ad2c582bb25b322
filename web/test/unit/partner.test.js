import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import PartnerView from '../../src/views/partner/PartnerView.svelte';
import { shieldReplacements } from '../../src/lib/doubleClick.js';
import { firstName } from '../../src/lib/helpers.js';
import { normaliseSearch, partnerScreen } from '../../src/views/partner/partnerModel.js';

const mock = () => globalThis.__quellmarkMock.current;
const base = () => globalThis.__quellmarkMock.defaultState().account;
// A person's second line, whose username is an element of its own, found by the whole line.
const secondLine = (text) => (_, el) => !!el?.classList.contains('second') && el.textContent === text;
// A sentence with a name set apart in it: the element that holds the whole of it and none of its children does.
const sentence = (text) => (_, el) => el?.textContent === text && ![...el.children].some((c) => c.textContent === text);
const account = (over = {}) => ({ ...base(), configured: true, signed_in: true, email: 'me@x.org', username: 'me', ...over });
const sam = (over = {}) => ({
  id: 'u2',
  name: 'Sam Lee',
  active: null,
  today_min: 40,
  target_min: 90,
  together: 2,
  week: { me: [true, false, true, null, null, null, null], them: [true, true, false, null, null, null, null] },
  ...over,
});

describe('the screen for an account', () => {
  it.each([
    ['no accounts', { configured: false }, 'none', 'This build of Quellmark has no accounts.'],
    ['signed out', { signed_in: false, username: null }, 'signin', 'Send code'],
    ['no username', { username: null }, 'username', 'Pick your username'],
    ['empty username', { username: '' }, 'username', 'Pick your username'],
    ['no partner', {}, 'find', "You're @me. Your partner can add you too."],
    ['a partner', { partner: sam() }, 'partner', 'Sam Lee'],
  ])('%s', (_, over, which, text) => {
    const a = account(over);
    expect(partnerScreen(a)).toBe(which);
    render(PartnerView, { account: a });
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('normalises the search and shortens names', () => {
    expect(normaliseSearch('  @Ali ')).toBe('ali');
    expect(normaliseSearch('@@ali')).toBe('@ali');
    expect(firstName({ name: 'Sam Lee' })).toBe('Sam');
    expect(firstName({ name: ' Sam' }, 'Your partner')).toBe('Your partner');
    expect(firstName({ name: 42 }, 'Your partner')).toBe('Your partner');
  });
});

describe('the search', () => {
  afterEach(() => vi.useRealTimers());

  async function typeSearch(text) {
    await fireEvent.input(screen.getByPlaceholderText('their username'), { target: { value: text } });
  }

  it('sends nothing for two letters and one query 350 ms after the last key', async () => {
    vi.useFakeTimers();
    render(PartnerView, { account: account() });
    await typeSearch('ab');
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock().callsOf('partner_find')).toEqual([]);
    expect(screen.getByText("You're @me. Your partner can add you too.")).toBeInTheDocument();
    await typeSearch('@Al');
    await vi.advanceTimersByTimeAsync(200);
    await typeSearch('@Ali');
    await vi.advanceTimersByTimeAsync(349);
    expect(mock().callsOf('partner_find')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(mock().callsOf('partner_find')).toEqual([{ username: 'ali' }]);
    expect(await screen.findByText('Nobody has that username.')).toBeInTheDocument();
    await typeSearch('@@ali');
    await vi.advanceTimersByTimeAsync(350);
    expect(mock().callsOf('partner_find').at(-1)).toEqual({ username: '@ali' });
  });

  it('drops an answer that comes after the field changed, and shows a found user', async () => {
    vi.useFakeTimers();
    const held = mock().hold('partner_find');
    render(PartnerView, { account: account() });
    await typeSearch('alice');
    await vi.advanceTimersByTimeAsync(350);
    await typeSearch('alicia');
    held.resolve({ name: 'Alice', username: 'alice' });
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByText('Alice')).toBeNull();
    await vi.advanceTimersByTimeAsync(350);
    held.resolve({ name: '', username: 'alicia' });
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByText(secondLine('@alicia · on Quellmark'))).toBeInTheDocument();
    expect(screen.getByText(sentence('alicia gets one tap to accept. Nothing is shared until then.'))).toBeInTheDocument();
    expect(document.querySelector('.found .avatar')).toHaveTextContent('A');
  });
});

describe('actions', () => {
  it('takes one press at a time, shows a failing nudge\u2019s exact text, clears busy and reads the account again', async () => {
    const refresh = vi.fn();
    const held = mock().hold('partner_nudge');
    render(PartnerView, { account: account({ partner: sam() }), refresh });
    const nudge = screen.getByText('Nudge');
    await fireEvent.click(nudge);
    // Still focusable while its call runs, and a second press sends nothing.
    expect(nudge).toHaveAttribute('aria-disabled', 'true');
    await fireEvent.click(nudge);
    await fireEvent.click(screen.getByText('With names'));
    expect(mock().callsOf('partner_nudge')).toHaveLength(1);
    expect(mock().callsOf('partner_set_share')).toEqual([]);
    held.reject("Can't reach Quellmark right now. Check your connection.");
    expect(await screen.findByText("Can't reach Quellmark right now. Check your connection.")).toHaveClass('error');
    expect(nudge).toHaveAttribute('aria-disabled', 'false');
    expect(refresh).toHaveBeenCalledTimes(1);
    held.release();
    await fireEvent.click(screen.getByText('With names'));
    await vi.waitFor(() => expect(refresh).toHaveBeenCalledTimes(2));
    expect(mock().callsOf('partner_set_share')).toEqual([{ share: 'projects' }]);
    expect(screen.queryByText(/Can't reach/)).toBeNull();
  });

  it('answers requests and takes back the own one', async () => {
    const requests = [
      { id: 'r1', name: '', username: 'kim' },
      { id: 'r2', name: 'Kim', username: 'kim' },
    ];
    render(PartnerView, { account: account({ requests, asked: 'zoe' }) });
    expect(screen.getByText('kim')).toBeInTheDocument();
    expect(screen.getAllByText(secondLine('@kim wants to be your partner'))).toHaveLength(2);
    await fireEvent.click(screen.getAllByText('Accept')[0]);
    await vi.waitFor(() => expect(mock().callsOf('partner_respond')).toEqual([{ id: 'r1', accept: true }]));
    await fireEvent.click(screen.getAllByText('Decline')[1]);
    await vi.waitFor(() => expect(mock().callsOf('partner_respond')[1]).toEqual({ id: 'r2', accept: false }));
    expect(screen.getByText('@zoe')).toBeInTheDocument();
    await fireEvent.click(screen.getByText('Take back'));
    await vi.waitFor(() => expect(mock().callsOf('partner_cancel')).toHaveLength(1));
  });

  it('sends the sign-in forms as typed and gates them', async () => {
    const { rerender } = render(PartnerView, { account: account({ signed_in: false }) });
    const email = screen.getByPlaceholderText('you@example.com');
    await fireEvent.input(email, { target: { value: 'me.example.org' } });
    expect(screen.getByText('Send code')).toBeDisabled();
    await fireEvent.input(email, { target: { value: 'me@example.org' } });
    await fireEvent.click(screen.getByText('Send code'));
    await vi.waitFor(() => expect(mock().callsOf('account_send_code')).toEqual([{ email: 'me@example.org' }]));
    await rerender({ account: account({ signed_in: false, pending_email: 'me@example.org' }) });
    const code = screen.getByPlaceholderText('The code, or paste the link from the email');
    await fireEvent.input(code, { target: { value: ' 12345 ' } });
    expect(screen.getByText('Sign in')).toBeDisabled();
    await fireEvent.input(code, { target: { value: ' 123456 ' } });
    await fireEvent.click(screen.getByText('Sign in'));
    await vi.waitFor(() => expect(mock().callsOf('account_verify')).toEqual([{ code: ' 123456 ' }]));
    await fireEvent.click(screen.getByText('Send again'));
    await vi.waitFor(() => expect(mock().callsOf('account_send_code').at(-1)).toEqual({ email: 'me@example.org' }));
  });
});

describe('the partner card', () => {
  it('calls Sam Lee Sam, and removes Sam after asking', async () => {
    render(PartnerView, { account: account({ partner: sam() }) });
    expect(screen.getByRole('heading')).toHaveTextContent('Sam Lee');
    expect(screen.getByText(sentence('Sam today'))).toBeInTheDocument();
    expect(screen.getByText(sentence('What Sam sees of you'))).toBeInTheDocument();
    await fireEvent.click(screen.getByText('Remove'));
    await fireEvent.click(screen.getByText(sentence('Remove Sam')));
    await vi.waitFor(() => expect(mock().callsOf('partner_leave')).toHaveLength(1));
    expect(document.querySelectorAll('.cell.met')).toHaveLength(4);
    expect(document.querySelectorAll('.cell.future')).toHaveLength(8);
  });

  it('takes a double click on Remove as the question, and answers only a click a double click\'s time later', async () => {
    vi.useFakeTimers();
    const stop = shieldReplacements();
    try {
      render(PartnerView, { account: account({ partner: sam() }) });
      await fireEvent.click(screen.getByText('Remove'), { detail: 1 });
      await vi.advanceTimersByTimeAsync(150);
      await fireEvent.click(screen.getByText(sentence('Remove Sam')), { detail: 2 });
      await vi.advanceTimersByTimeAsync(0);
      expect(mock().callsOf('partner_leave')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(500);
      await fireEvent.click(screen.getByText(sentence('Remove Sam')), { detail: 1 });
      await vi.advanceTimersByTimeAsync(0);
      expect(mock().callsOf('partner_leave')).toHaveLength(1);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });

  it.each([
    [0, '0 days in a row'],
    [1, '1 day in a row'],
    [2, '2 days in a row'],
  ])('together %i reads "%s"', (n, text) => {
    render(PartnerView, { account: account({ partner: sam({ together: n }) }) });
    expect(document.querySelector('.grid .card:nth-child(2) .num')).toHaveTextContent(text);
  });

  it.each([
    [30, 90, 'You still need 1 h today.'],
    [90, 90, "You've done yours today."],
    [120, 90, "You've done yours today."],
  ])('with %i of %i minutes the hint ends "%s"', (focused, target, end) => {
    render(PartnerView, { props: { account: account({ partner: sam() }), focused, target } });
    expect(screen.getByText(/A day counts when you both hit your target\./)).toHaveTextContent(end);
  });

  it('shows Hidden for a partner who shares nothing, and a null target as 0 min', () => {
    render(PartnerView, { account: account({ partner: sam({ today_min: null }) }) });
    expect(screen.getByText('Hidden')).toBeInTheDocument();
    expect(screen.getByText(sentence('Sam shares nothing today.'))).toBeInTheDocument();
    document.body.innerHTML = '';
    render(PartnerView, { account: account({ partner: sam({ today_min: 120, target_min: null }) }) });
    expect(screen.getByText('of 0 min')).toBeInTheDocument();
    expect(document.querySelector('.bar span').style.width).toBe('0%');
  });

  it('renders a partner status without week, together or a text name', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(PartnerView, { account: account({ partner: { id: 'u2', name: 7, today_min: 200, target_min: 90 } }) });
    expect(document.querySelector('.grid .card:nth-child(2) .num')).toHaveTextContent('0 days in a row');
    expect(screen.getByText(sentence('Your partner today'))).toBeInTheDocument();
    expect(document.querySelector('.bar span').style.width).toBe('100%');
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
