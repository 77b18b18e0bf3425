import { useSyncExternalStore } from "react";
import type { ChangeEmitter, ValueStore } from "./observable";

/** Renders again on every emit of the store. */
export function useStore<T>(store: ValueStore<T>): T {
  return useSyncExternalStore(
    (fn) => store.subscribe(fn),
    () => store.get(),
  );
}

/** Renders again whenever the emitter fires. */
export function useVersion(emitter: ChangeEmitter): number {
  return useSyncExternalStore(
    (fn) => emitter.subscribe(fn),
    () => emitter.version,
  );
}

/** Renders again only when the selected part of the store changes (compared by identity). */
export function useSelector<T, S>(store: ValueStore<T>, select: (value: T) => S): S {
  return useSyncExternalStore(
    (fn) => store.subscribe(fn),
    () => select(store.get()),
  );
}
