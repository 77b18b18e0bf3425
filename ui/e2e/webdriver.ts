// A small W3C WebDriver client over fetch: sessions, scripts, elements,
// input actions, the window's rectangle and screenshots.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Action =
  | { type: "pointerMove"; x: number; y: number; origin?: "viewport" | "pointer" | { [ELEMENT]: string }; duration?: number }
  | { type: "pointerDown" | "pointerUp"; button: number }
  | { type: "keyDown" | "keyUp"; value: string }
  | { type: "pause"; duration: number };

async function request(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60_000),
  });
  const text = await res.text();
  let json: { value?: unknown } = {};
  try {
    json = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError("invalid response", `${method} ${path} answered ${res.status}: ${text.slice(0, 200)}`);
  }
  const value = json.value as { error?: string; message?: string } | undefined;
  if (!res.ok || (value && typeof value === "object" && typeof value.error === "string")) {
    throw new WebDriverError(value?.error ?? `HTTP ${res.status}`, value?.message ?? text.slice(0, 200));
  }
  return json.value;
}

export class Element {
  constructor(
    private readonly session: Session,
    readonly id: string,
  ) {}
  click(): Promise<unknown> {
    return this.session.call("POST", `/element/${this.id}/click`, {});
  }
  sendKeys(text: string): Promise<unknown> {
    return this.session.call("POST", `/element/${this.id}/value`, { text });
  }
  async text(): Promise<string> {
    return (await this.session.call("GET", `/element/${this.id}/text`)) as string;
  }
  get ref(): { [ELEMENT]: string } {
    return { [ELEMENT]: this.id };
  }
}

export class Session {
  private constructor(
    readonly base: string,
    readonly id: string,
    readonly capabilities: Record<string, unknown>,
  ) {}

  static async create(base: string, capabilities: Record<string, unknown>): Promise<Session> {
    const value = (await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } })) as {
      sessionId: string;
      capabilities: Record<string, unknown>;
    };
    return new Session(base, value.sessionId, value.capabilities);
  }

  call(method: string, path: string, body?: unknown): Promise<unknown> {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  delete(): Promise<unknown> {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }

  // Runs a function body in the page; `arguments` holds args.
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  // Runs a function body whose last argument is the callback to answer with.
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  async find(css: string): Promise<Element> {
    const value = (await this.call("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
    return new Element(this, value[ELEMENT]);
  }

  // One input source per call: pointer actions or key actions.
  actions(kind: "pointer" | "key", actions: Action[]): Promise<unknown> {
    const source =
      kind === "pointer"
        ? { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }
        : { type: "key", id: "keyboard", actions };
    return this.call("POST", "/actions", { actions: [source] });
  }

  async windowRect(rect?: Partial<Rect>): Promise<Rect> {
    return (await (rect ? this.call("POST", "/window/rect", rect) : this.call("GET", "/window/rect"))) as Rect;
  }

  // Answers the handles of the windows left open.
  async closeWindow(): Promise<string[]> {
    return (await this.call("DELETE", "/window")) as string[];
  }

  async windowHandles(): Promise<string[]> {
    return (await this.call("GET", "/window/handles")) as string[];
  }

  switchToWindow(handle: string): Promise<unknown> {
    return this.call("POST", "/window", { handle });
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.call("GET", "/screenshot")) as string, "base64");
  }
}
