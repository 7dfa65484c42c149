// What the studio does before another screen (the template gallery, setup) takes its place: the
// preview lets go of the composition it plays while its frame is still in the page. A frame
// removed with its composition in it leaves that document in the web process for good, with
// the worker thread and the descriptor its window holds, once per visit to another screen.
const tasks = new Set<() => Promise<void>>();

// Registers a task to run before the studio leaves; returns its removal.
export function beforeStudioLeaves(task: () => Promise<void>): () => void {
  tasks.add(task);
  return () => tasks.delete(task);
}

// Runs `leave` once the registered tasks have ended, failed or not; at once when there is none
// (no studio shows).
export function afterStudioLeaves(leave: () => void): void {
  if (tasks.size === 0) {
    leave();
    return;
  }
  void Promise.allSettled([...tasks].map((task) => task())).then(leave);
}
