import { fireEvent } from '@testing-library/dom';
import { describe, expect, it, vi } from 'vitest';
import { NO_BRIDGE, invoke, listen } from '../../src/lib/bridge.js';
import { DRAG_REGION, autostart, availableMonitors, pickFolder, subscribe, windowLabel } from '../../src/lib/shell.js';

const mock = () => globalThis.__quellmarkMock.current;

describe('events', () => {
  it('delivers each event as a record carrying its payload until unsubscribed', async () => {
    const got = [];
    const unlisten = await listen('card', (e) => got.push(e));
    expect(mock().listenerCount('card')).toBe(1);
    mock().emit('card', { kind: 'allow', project: 'Thesis' });
    mock().emit('banner', 'not for this subscription');
    unlisten();
    unlisten(); // a second call is harmless
    mock().emit('card', { kind: 'end' });
    expect(got).toEqual([{ event: 'card', payload: { kind: 'allow', project: 'Thesis' } }]);
    expect(mock().listenerCount('card')).toBe(0);
  });

  it('passes a null payload through as null', async () => {
    const handler = vi.fn();
    await listen('config', handler);
    mock().emit('config', null);
    expect(handler).toHaveBeenCalledWith({ event: 'config', payload: null });
  });

  it('keeps several subscribers of one event apart', async () => {
    const a = vi.fn();
    const b = vi.fn();
    const stopA = await listen('session', a);
    await listen('session', b);
    stopA();
    mock().emit('session', { project: 'P' });
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledOnce();
  });
});

describe('subscriptions for the life of a view', () => {
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('hear events until their cleanup', async () => {
    const handler = vi.fn();
    const stop = subscribe('banner', handler);
    await settle();
    mock().emit('banner', 'Blocked: Steam');
    stop();
    mock().emit('banner', 'later');
    expect(handler.mock.calls).toEqual([[{ event: 'banner', payload: 'Blocked: Steam' }]]);
    expect(mock().listenerCount('banner')).toBe(0);
  });

  it('end a subscription that the shell confirms only after the view went away', async () => {
    const handler = vi.fn();
    const stop = subscribe('card', handler);
    stop(); // unmounted before the subscription was confirmed
    mock().emit('card', { kind: 'allow' });
    await settle();
    mock().emit('card', { kind: 'end' });
    expect(handler).not.toHaveBeenCalled();
    expect(mock().listenerCount('card')).toBe(0);
  });

  it('leave the view without the event when the shell refuses', async () => {
    globalThis.__quellmarkMock.uninstall();
    const stop = subscribe('session', () => {});
    await settle();
    expect(stop).not.toThrow();
  });
});

describe('without a shell', () => {
  it('fails commands and subscriptions with one text, and has no label', async () => {
    globalThis.__quellmarkMock.uninstall();
    expect(windowLabel()).toBe('');
    await expect(invoke('version')).rejects.toBe(NO_BRIDGE);
    await expect(listen('session', () => {})).rejects.toBe(NO_BRIDGE);
  });

  it('turns a bridge that throws into a failure text', async () => {
    globalThis.__QUELLMARK__ = {
      label: 'main',
      invoke() {
        throw new Error('bridge broke');
      },
      listen() {
        return Promise.reject(new Error('refused'));
      },
    };
    await expect(invoke('version')).rejects.toBe('bridge broke');
    await expect(listen('session', () => {})).rejects.toBe('refused');
  });
});

describe('shell facilities', () => {
  it('reads the label the shell injected', () => {
    globalThis.__quellmarkMock.install({ label: 'screen-2' });
    expect(windowLabel()).toBe('screen-2');
  });

  it('asks the folder picker for one folder and answers its path or null', async () => {
    mock().answerShell('dialog_open', '/Users/ann/code/site');
    await expect(pickFolder({ title: "The project's folder", defaultPath: '/Users/ann' })).resolves.toBe(
      '/Users/ann/code/site',
    );
    expect(mock().shellCalls).toEqual([
      {
        op: 'dialog_open',
        args: { directory: true, multiple: false, title: "The project's folder", default_path: '/Users/ann' },
      },
    ]);
    // Without a folder to start at, the shell picks where the picker opens.
    mock().answerShell('dialog_open', null);
    await expect(pickFolder({ title: 't', defaultPath: '' })).resolves.toBe(null);
    expect(mock().shellCalls[1].args).toEqual({ directory: true, multiple: false, title: 't' });
    mock().answerShell('dialog_open', ['/a', '/b']);
    await expect(pickFolder()).resolves.toBe('/a');
  });

  it('queries and switches start at login', async () => {
    await expect(autostart.isEnabled()).resolves.toBe(false);
    await autostart.enable();
    await expect(autostart.isEnabled()).resolves.toBe(true);
    await autostart.disable();
    await expect(autostart.isEnabled()).resolves.toBe(false);
    expect(mock().shellCalls.map((c) => c.op)).toEqual([
      'autostart_is_enabled',
      'autostart_enable',
      'autostart_is_enabled',
      'autostart_disable',
      'autostart_is_enabled',
    ]);
  });

  it('lists monitors in physical pixels, a scale factor that cannot divide read as 1', async () => {
    mock().answerShell('available_monitors', [
      { name: 'Studio', scale_factor: 2, position: { x: 0, y: 0 }, size: { width: 5120, height: 2880 } },
      { name: null, scale_factor: 0, position: { x: 2560, y: 0 }, size: { width: 1920, height: 1080 } },
      { scale_factor: -1 },
    ]);
    await expect(availableMonitors()).resolves.toEqual([
      { name: 'Studio', scale_factor: 2, position: { x: 0, y: 0 }, size: { width: 5120, height: 2880 } },
      { name: null, scale_factor: 1, position: { x: 2560, y: 0 }, size: { width: 1920, height: 1080 } },
      { name: null, scale_factor: 1, position: { x: 0, y: 0 }, size: { width: 0, height: 0 } },
    ]);
  });

  it('passes the shell refusal on for a window outside the capability', async () => {
    globalThis.__quellmarkMock.install({ label: 'other' });
    await expect(autostart.isEnabled()).rejects.toBe(
      'shell command shell:autostart_is_enabled not allowed in window other',
    );
    // App commands stay open to every window.
    await expect(invoke('version')).resolves.toBe('0.3.0');
  });
});

describe('drag regions', () => {
  // The shell's own script starts the drag; the page only marks the handles. The mock plays the shell's part, so
  // this pins the rule the views build on.
  it('start a window drag on a left press on the marked element itself only', () => {
    document.body.innerHTML = `<div id="pill" ${DRAG_REGION}=""><span id="text" ${DRAG_REGION}="">
      <b id="name">Thesis</b></span><button id="pause">Pause</button></div>`;
    const press = (id, button = 0) => fireEvent.mouseDown(document.getElementById(id), { button });
    press('pill');
    press('text');
    press('name'); // a line inside the text block
    press('pause'); // a button inside the pill
    press('pill', 2); // right button
    expect(mock().shellCalls.map((c) => c.op)).toEqual(['start_dragging', 'start_dragging']);
    document.body.innerHTML = '';
  });
});
