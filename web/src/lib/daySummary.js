// How the page reads a day's summary (`day_summary`): the main window for its sidebar, Today for the shown day and a
// kind's page for its minutes each read through this one reader, at the moments their views name. An answer is
// applied only while its reader's view is still there; a failed read leaves the last answer in place.
import api from './api.js';
import { now } from './clock.js';
import { dayKey } from './helpers.js';

/**
 * `apply(answer)` takes each answer while `inUse()` holds.
 * @param {(answer: import('./models.js').DaySummary) => void} apply
 * @param {() => boolean} [inUse]
 */
export function createSummaryReader(apply, inUse = () => true) {
  return {
    /** Reads the summary of `day` (a day key, today's by default); resolves once the answer is applied or dropped. */
    read(day = dayKey(now())) {
      return api.daySummary(day).then(
        (answer) => {
          if (inUse()) apply(answer);
        },
        () => {},
      );
    },
  };
}
