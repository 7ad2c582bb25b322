// A stand-in for the native shell's page bridge, for vitest and for pages loaded in a test browser.
// A plain script (no import or export): vitest imports it for its side effect, a browser test injects it before the
// page's scripts. `globalThis.__quellmarkMock.install(options)` puts a `__QUELLMARK__` object of the real shape on
// the page and returns a controller that records calls, scripts answers and failures, holds answers back and emits
// events.
(function () {
  'use strict';

  const APP_SHELL_LABELS = /^(main|banner|card|timer)$|^screen-/;
  const SHELL_PREFIX = 'shell:';

  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));

  function pad2(n) {
    return String(n).padStart(2, '0');
  }
  function dayKey(d) {
    return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
  }

  function defaultConfig() {
    return {
      desk: {
        roles: { editor: [], browser: [], notes: [], reader: [], ai: [] },
        notes_method: 'typed',
        always_allowed: [],
      },
      projects: [],
      arrange_windows: false,
      onboarded: false,
      watch: {
        enabled: false,
        categories: ['streaming', 'social', 'games', 'gambling', 'shopping', 'news', 'adult'],
        every_minutes: 15,
        tone: 'straight',
        sites: {},
      },
      screens: { floating_timer: true, others: 'timer', hide_dock: true },
      start_prompts: false,
      blocks: [],
      blocks_seeded: false,
      done: {},
    };
  }

  function defaultAccount() {
    return {
      configured: false,
      signed_in: false,
      email: null,
      name: null,
      username: null,
      share: 'totals',
      pending_email: null,
      online: false,
      asked: null,
      partner: null,
      requests: [],
    };
  }

  function defaultApps() {
    return [
      { name: 'Books', key: 'Books', path: '/System/Applications/Books.app' },
      { name: 'ChatGPT', key: 'ChatGPT', path: '/Applications/ChatGPT.app' },
      { name: 'Google Chrome', key: 'Google Chrome', path: '/Applications/Google Chrome.app' },
      { name: 'Notes', key: 'Notes', path: '/System/Applications/Notes.app' },
      { name: 'Preview', key: 'Preview', path: '/System/Applications/Preview.app' },
      { name: 'Safari', key: 'Safari', path: '/Applications/Safari.app' },
      { name: 'Visual Studio Code', key: 'Visual Studio Code', path: '/Applications/Visual Studio Code.app' },
    ];
  }

  function defaultMonitors() {
    return [{ name: 'Built-in Display', scale_factor: 2, position: { x: 0, y: 0 }, size: { width: 2880, height: 1800 } }];
  }

  function defaultState() {
    return {
      config: defaultConfig(),
      status: null,
      account: defaultAccount(),
      monitors: defaultMonitors(),
      autostart: false,
      accessibility: true,
      apps: defaultApps(),
      platform: 'macos',
      version: '0.3.0',
      card: null,
      bannerText: '',
      watchToday: {},
      watchUnsorted: [],
    };
  }

  // Monday to Sunday of the current local week.
  function weekDays(now) {
    const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
    return Array.from({ length: 7 }, (_, i) => new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));
  }

  function kindWeek(now) {
    const today = dayKey(now);
    return weekDays(now).map((d) => ({
      label: ['S', 'M', 'T', 'W', 'T', 'F', 'S'][d.getDay()],
      minutes: 0,
      target: 0,
      met: false,
      future: dayKey(d) > today,
    }));
  }

  function historyWeek(now, config) {
    const names = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
    const days = Array.from({ length: 7 }, (_, i) => {
      const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 6 + i);
      return { date: dayKey(d), label: names[d.getDay()], focused: {}, distracted: {}, by_kind: {}, target: 0, target_met: false };
    });
    const notes = {};
    for (const p of [...(config.projects || [])].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
      if (p.resume_note) notes[p.name] = p.resume_note;
    }
    return { days, streak: 0, notes };
  }

  // What the native side answers, as far as a page test needs it. Each handler gets (args, controller).
  const appCommands = {
    version: (_, c) => c.state.version,
    platform_name: (_, c) => c.state.platform,
    get_config: (_, c) => c.state.config,
    save_config: (args, c) => {
      if (!args || typeof args.config !== 'object' || args.config === null || Array.isArray(args.config)) {
        throw 'invalid args `config` for command `save_config`: command save_config missing required key config';
      }
      c.state.config = clone(args.config);
      return null;
    },
    list_apps: (_, c) => c.state.apps,
    app_icon: () => null,
    accessibility: (_, c) => c.state.accessibility,
    session_status: (_, c) => c.state.status,
    start_session: () => null,
    end_session: () => null,
    session_end: () => null,
    session_pause: () => null,
    session_allow: () => null,
    session_request_end: () => null,
    session_request_allow: () => null,
    block_keep_going: () => null,
    card_current: (_, c) => c.state.card,
    card_close: (_, c) => {
      c.state.card = null;
      return null;
    },
    banner_text: (_, c) => c.state.bannerText,
    prompt_answer: () => null,
    watch_action: () => null,
    watch_today: (_, c) => c.state.watchToday,
    watch_unsorted: (_, c) => c.state.watchUnsorted,
    watch_sort: (args, c) => {
      const cfg = c.state.config;
      cfg.watch = cfg.watch || {};
      cfg.watch.sites = { ...(cfg.watch.sites || {}), [args.host]: args.category };
      c.state.watchUnsorted = c.state.watchUnsorted.filter(([host]) => host !== args.host);
      c.emit('config', null);
      return null;
    },
    block_start: () => null,
    kind_start: () => null,
    block_later: () => null,
    block_done: (args, c) => {
      const done = (c.state.config.done = c.state.config.done || {});
      const list = (done[args.day] || []).filter((id) => id !== args.id);
      if (args.done) list.push(args.id);
      done[args.day] = list;
      c.emit('config', null);
      return null;
    },
    day_summary: () => ({ focused_min: 0, target_min: 0, by_kind: { building: 0, planning: 0, studying: 0 }, by_name: {} }),
    kind_week: () => kindWeek(new Date()),
    history_week: (_, c) => historyWeek(new Date(), c.state.config),
    account_view: (_, c) => c.state.account,
    account_send_code: () => null,
    account_verify: () => null,
    account_sign_out: () => null,
    account_set_profile: () => null,
    partner_find: () => null,
    partner_request: () => 'requested',
    partner_cancel: () => null,
    partner_respond: () => null,
    partner_leave: () => null,
    partner_nudge: () => null,
    partner_set_share: () => null,
    partner_start_too: () => null,
  };

  // The shell's own facilities, by their name after the "shell:" prefix (docs/bridge.md).
  const shellCommands = {
    dialog_open: () => null,
    autostart_is_enabled: (_, c) => c.state.autostart,
    autostart_enable: (_, c) => {
      c.state.autostart = true;
      return null;
    },
    autostart_disable: (_, c) => {
      c.state.autostart = false;
      return null;
    },
    available_monitors: (_, c) => c.state.monitors,
    start_dragging: () => null,
    // No presses reach a page here but through it: the page's own guard judges them.
    guard_presses: () => null,
    open_url: (args) => {
      if (!/^(mailto:|tel:|https?:\/\/)/i.test(String(args?.url))) throw 'Not allowed to open this address';
      return null;
    },
  };

  // Like the shell's injected script: a left press directly on a marked element starts a window drag. Installed once
  // per page; it goes through whichever bridge is current.
  function watchDragRegions() {
    if (globalThis.__quellmarkMockDrag || typeof globalThis.addEventListener !== 'function') return;
    globalThis.__quellmarkMockDrag = true;
    globalThis.addEventListener(
      'mousedown',
      (e) => {
        const current = globalThis.__quellmarkMock.current;
        if (!current || e.button !== 0) return;
        const t = e.target;
        if (t && typeof t.hasAttribute === 'function' && t.hasAttribute('data-quellmark-drag-region')) {
          globalThis.__QUELLMARK__.invoke('shell:start_dragging', {}).catch(() => {});
        }
      },
      true,
    );
  }

  function install(options = {}) {
    const opts = options || {};
    const label = typeof opts.label === 'string' ? opts.label : 'main';
    const initialState = () => Object.assign(defaultState(), clone(opts.state || {}));
    const listeners = new Map(); // event -> Set of callbacks
    const answers = new Map(); // command -> value or function
    const failures = new Map(); // command -> {text, once}
    const holds = new Map(); // command -> array of pending {resolve, reject}
    const latency = Number(opts.latency) || 0;

    const controller = {
      label,
      state: initialState(),
      calls: [], // every command, shell facilities included: {command, args}
      shellCalls: [], // the shell facilities alone, by their name without the prefix: {op, args}
      callsOf(command) {
        return this.calls.filter((c) => c.command === command).map((c) => c.args);
      },
      answer(command, value) {
        answers.set(command, value);
      },
      answerShell(op, value) {
        answers.set(SHELL_PREFIX + op, value);
      },
      fail(command, text, { once = false } = {}) {
        failures.set(command, { text: String(text), once });
      },
      // The next calls of `command` wait until the test settles them: {resolve(value?), reject(text)}.
      hold(command) {
        const pending = [];
        holds.set(command, pending);
        return {
          get count() {
            return pending.length;
          },
          resolve(value) {
            const p = pending.shift();
            if (p) p.resolve(value);
          },
          reject(text) {
            const p = pending.shift();
            if (p) p.reject(String(text));
          },
          release() {
            holds.delete(command);
          },
        };
      },
      emit(event, payload) {
        const set = listeners.get(event);
        if (!set) return 0;
        for (const cb of [...set]) cb(clone(payload));
        return set.size;
      },
      listenerCount(event) {
        return listeners.get(event)?.size ?? 0;
      },
      reset() {
        this.calls.length = 0;
        this.shellCalls.length = 0;
        answers.clear();
        failures.clear();
        holds.clear();
        listeners.clear();
        this.state = initialState();
      },
    };
    for (const [command, value] of Object.entries(opts.answers || {})) answers.set(command, value);

    function run(command, args) {
      const failure = failures.get(command);
      if (failure) {
        if (failure.once) failures.delete(command);
        throw failure.text;
      }
      if (answers.has(command)) {
        const a = answers.get(command);
        return typeof a === 'function' ? a(args, controller) : a;
      }
      if (command.startsWith(SHELL_PREFIX)) {
        const op = command.slice(SHELL_PREFIX.length);
        if (!APP_SHELL_LABELS.test(label)) throw `shell command ${command} not allowed in window ${label}`;
        if (!Object.hasOwn(shellCommands, op)) throw `Command ${command} not found`;
        return shellCommands[op](args, controller);
      }
      if (!Object.hasOwn(appCommands, command)) throw `Command ${command} not found`;
      return appCommands[command](args, controller);
    }

    const bridge = Object.freeze({
      label,
      // The desktop's double-click time; 0 as the harness's bridge, where no desktop says.
      doubleClickMs: Number(opts.doubleClickMs) || 0,
      invoke(command, args) {
        let sent;
        try {
          sent = clone(args === undefined ? {} : args);
        } catch (e) {
          // Arguments that cannot be sent fail the call, as the shell's bridge does: never a throw.
          return Promise.reject(String(e?.message ?? e));
        }
        controller.calls.push({ command, args: sent });
        if (String(command).startsWith(SHELL_PREFIX)) {
          controller.shellCalls.push({ op: command.slice(SHELL_PREFIX.length), args: sent });
        }
        const pending = holds.get(command);
        if (pending) return new Promise((resolve, reject) => pending.push({ resolve: (v) => resolve(clone(v)), reject }));
        const settle = () => {
          try {
            return Promise.resolve(run(command, sent)).then(clone);
          } catch (e) {
            return Promise.reject(typeof e === 'string' ? e : String(e?.message ?? e));
          }
        };
        if (latency > 0) return new Promise((r) => setTimeout(r, latency)).then(settle);
        return settle();
      },
      listen(event, callback) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        const set = listeners.get(event);
        const entry = (payload) => callback({ event, payload });
        set.add(entry);
        return () => set.delete(entry);
      },
    });

    watchDragRegions();
    Object.defineProperty(globalThis, '__QUELLMARK__', { value: bridge, configurable: true, writable: true });
    globalThis.__quellmarkMock.current = controller;
    return controller;
  }

  function uninstall() {
    delete globalThis.__QUELLMARK__;
    globalThis.__quellmarkMock.current = null;
  }

  globalThis.__quellmarkMock = { install, uninstall, current: null, defaultConfig, defaultState };
})();
