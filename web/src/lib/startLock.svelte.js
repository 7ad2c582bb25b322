// The lock of a start button. A start ends any running session before it begins its own, so a second press before
// the first session appears would end that one: after a press the button stays locked until the session status
// changes or the start fails.

/** Made while a view is set up; `statusOf` reads the status the view is given. */
export function createStartLock(statusOf) {
  let locked = $state(false);
  $effect(() => {
    statusOf();
    locked = false;
  });
  return {
    get locked() {
      return locked;
    },
    /** Runs `call` (a start command) unless a start is waiting; its failure unlocks. */
    start(call) {
      if (locked) return;
      locked = true;
      call().catch(() => {
        locked = false;
      });
    },
  };
}
