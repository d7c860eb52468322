// Subscriptions to the core's pushes, held for as long as the calling component is mounted.
import { useEffect, useRef, useState } from 'react';
import { listen, onDragDrop, type DragDropEvent } from '../bridge';

type Subscribe<T> = (cb: (payload: T) => void) => Promise<() => void>;

/**
 * Subscribes on mount and unsubscribes on unmount (also when the subscription is granted only
 * after the unmount). The latest `handler` is called, so a new handler does not resubscribe.
 * Returns true once the subscription holds.
 */
function useSubscription<T>(subscribe: Subscribe<T>, handler: (payload: T) => void, failure: string): boolean {
  const latest = useRef(handler);
  latest.current = handler;
  const [subscribed, setSubscribed] = useState(false);
  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let gone = false;
    subscribe((payload) => latest.current(payload)).then(
      (un) => {
        if (gone) {
          un();
          return;
        }
        unsubscribe = un;
        setSubscribed(true);
      },
      (e) => console.error(failure, e),
    );
    return () => {
      gone = true;
      unsubscribe?.();
    };
    // One subscription per mount: what to subscribe to is fixed for the caller's lifetime.
  }, []);
  return subscribed;
}

/** Calls `handler` with each payload of the core event `name` (fixed per mount); true once subscribed. */
export function useCoreEvent<T>(name: string, handler: (payload: T) => void): boolean {
  return useSubscription<T>((cb) => listen<T>(name, cb), handler, `Could not subscribe to ${name}:`);
}

/** Calls `handler` with each native drag-and-drop event of the desktop shell. */
export function useNativeDragDrop(handler: (e: DragDropEvent) => void): boolean {
  return useSubscription(onDragDrop, handler, 'Native drag-drop listener could not be registered:');
}
