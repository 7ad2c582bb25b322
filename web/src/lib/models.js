// The records the native side sends the page, as the page reads them: the answers of `api` and the payloads of the
// events. Types only (checked by the unit suite), so that a field the native side does not send is a type error.
// The page reads and writes them as plain JSON objects with the native side's key names.

/** @typedef {'building' | 'planning' | 'studying'} Mode */
/** @typedef {Mode | 'offline'} BlockKind */
/** @typedef {'gentle' | 'straight' | 'blunt'} Tone */

/**
 * One application, as `list_apps` answers it and as the configuration stores it. Two are the same when their keys
 * match.
 * @typedef {object} AppRef
 * @property {string} name
 * @property {string} key
 * @property {string} path The bundle's path; empty when there is none.
 */

/**
 * One block of the day plan.
 * @typedef {object} Block
 * @property {string} id
 * @property {string} name
 * @property {BlockKind} kind
 * @property {string} start "09:00"; one-digit hours are accepted.
 * @property {number} minutes
 * @property {number[]} [days] Weekdays, Monday 0; empty for a one-off block.
 * @property {string | null} [date] The one-off block's day key.
 * @property {string[]} [skip] Day keys on which a repeating block does not apply.
 * @property {boolean} [nudge]
 * @property {string} [folder]
 * @property {string} [url]
 * @property {string[]} [keywords]
 */

/**
 * @typedef {object} Roles
 * @property {AppRef[]} editor
 * @property {AppRef[]} browser
 * @property {AppRef[]} notes
 * @property {AppRef[]} reader
 * @property {AppRef[]} ai
 */

/**
 * @typedef {object} Desk
 * @property {Roles} roles
 * @property {'typed' | 'ipad' | 'paper' | 'voice'} notes_method
 * @property {AppRef[]} always_allowed
 */

/**
 * @typedef {object} WatchSettings
 * @property {boolean} enabled
 * @property {string[]} categories
 * @property {number} every_minutes
 * @property {Tone} tone
 * @property {Record<string, string>} sites Host to category, written by the native side too.
 */

/**
 * @typedef {object} ScreenSettings
 * @property {boolean} floating_timer
 * @property {'leave' | 'blank' | 'timer'} others
 * @property {boolean} hide_dock
 */

/**
 * @typedef {object} Project
 * @property {string} name
 * @property {string | null} [resume_note]
 */

/**
 * The whole configuration. Keys the page does not know go back unchanged with every save.
 * @typedef {object} Config
 * @property {Block[]} blocks
 * @property {Record<string, string[]>} done Day key to the ids of the blocks ticked off that day.
 * @property {boolean} onboarded
 * @property {boolean} [blocks_seeded]
 * @property {boolean} start_prompts
 * @property {Desk} desk
 * @property {WatchSettings} watch
 * @property {ScreenSettings} screens
 * @property {Project[]} projects
 */

/**
 * The running session (`session_status`, the `session` event).
 * @typedef {object} SessionStatus
 * @property {string} project
 * @property {Mode} mode
 * @property {number} started UNIX seconds.
 * @property {number} today_secs Focused today on the project, earlier sessions included.
 * @property {number} session_secs Focused in this session on the current day.
 * @property {number} total_secs
 * @property {number | null} target_minutes
 * @property {boolean} paused
 * @property {boolean} away
 * @property {number} allowed_secs 0 when no allowance runs.
 * @property {string | null} block The id of the block the session runs for.
 * @property {number | null} block_ends UNIX seconds.
 */

/**
 * @typedef {object} DaySummary
 * @property {number} focused_min
 * @property {number} target_min Offline blocks left out.
 * @property {Record<Mode, number>} by_kind
 * @property {Record<string, number>} by_name Project name to minutes.
 */

/**
 * One day of `kind_week`, Monday first.
 * @typedef {object} WeekDay
 * @property {string} label
 * @property {number} minutes
 * @property {number} target
 * @property {boolean} met
 * @property {boolean} future
 */

/**
 * @typedef {object} HistoryDay
 * @property {string} date
 * @property {string} label
 * @property {Record<string, number>} focused Project name to minutes.
 * @property {Record<string, number>} distracted Distraction label to minutes.
 * @property {Record<string, number>} by_kind
 * @property {number} target
 * @property {boolean} target_met
 */

/**
 * @typedef {object} History
 * @property {HistoryDay[]} days Seven, oldest first.
 * @property {number} streak
 * @property {Record<string, string>} notes Project name to its resume note.
 */

/**
 * The card window's prompt, tagged by `kind`; which other fields it carries depends on the kind.
 * @typedef {object} Card
 * @property {'distraction' | 'start' | 'target' | 'allow' | 'block' | 'blockend' | 'nudge' | 'request' | 'end'} kind
 * @property {string} [label] distraction
 * @property {string | null} [host] distraction
 * @property {number} [minutes] distraction, target, block (its length), blockend, end
 * @property {number} [total_minutes] distraction
 * @property {Tone} [tone] distraction
 * @property {string} [project] start, target, allow, end
 * @property {Mode | null} [mode] start, nudge
 * @property {number | null} [done_minutes] start
 * @property {number | null} [target_minutes] start, end
 * @property {string} [id] block, request
 * @property {string} [name] block, blockend, nudge, request
 * @property {BlockKind} [block_kind] block
 * @property {number} [left] block
 * @property {boolean} [started] nudge
 * @property {string} [username] request
 * @property {string | null} [note] end
 */

/**
 * The partner's session while one runs.
 * @typedef {object} PartnerActive
 * @property {Mode | null} [mode]
 * @property {string} [project]
 * @property {string} [started_at] Date-time text.
 */

/**
 * The partner as the back-end describes them, passed through by the native side unchecked.
 * @typedef {object} PartnerStatus
 * @property {string} [id]
 * @property {string} name
 * @property {PartnerActive | null} [active]
 * @property {number | null} today_min Null: the partner shares nothing today.
 * @property {number | null} [target_min]
 * @property {number} [together] Days in a row on which both reached their targets.
 * @property {{ me: (boolean | null)[], them: (boolean | null)[] }} [week]
 */

/**
 * @typedef {object} PartnerRequest
 * @property {string} id
 * @property {string} name May be empty.
 * @property {string} username
 */

/**
 * The answer of `partner_find`.
 * @typedef {object} FoundUser
 * @property {string} name May be empty.
 * @property {string} username
 */

/**
 * @typedef {object} AccountView
 * @property {boolean} configured
 * @property {boolean} signed_in
 * @property {string | null} email
 * @property {string | null} name
 * @property {string | null} username
 * @property {string} share
 * @property {string | null} pending_email
 * @property {boolean} online
 * @property {string | null} asked
 * @property {PartnerStatus | null} partner
 * @property {PartnerRequest[]} requests
 */

/**
 * A monitor as `available_monitors` answers it, in physical pixels.
 * @typedef {object} Monitor
 * @property {string | null} name
 * @property {number} scale_factor
 * @property {{ x: number, y: number }} position
 * @property {{ width: number, height: number }} size
 */

export {};
