// The two observable primitives every store of the page is built from.

export type Listener = () => void;

export class ChangeEmitter {
  version = 0;
  private listeners = new Set<Listener>();
  subscribe(fn: Listener): () => void {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  }
  emit(): void {
    this.version++;
    for (const fn of [...this.listeners]) fn();
  }
}

export class ValueStore<T> extends ChangeEmitter {
  constructor(private value: T) {
    super();
  }
  get(): T {
    return this.value;
  }
  set(next: T | ((current: T) => T)): void {
    const v = typeof next === "function" ? (next as (c: T) => T)(this.value) : next;
    if (Object.is(v, this.value)) return;
    this.value = v;
    this.emit();
  }
}
