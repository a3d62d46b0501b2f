// kelo for JavaScript: the navigation engine compiled to WebAssembly.
//
// Every command returns the library's JSON text; parse it as the events:
//
//   const events: Event[] = JSON.parse(nav.update(time, lng, lat, speed, course, accuracy));
//   for (const e of events) if (e.type === 'need_route') send(e.superroute_body, e.id);
//
// JSON inputs are text or a value (written with JSON.stringify); null or
// undefined is the C function's NULL. Texts with a NUL character or a lone
// surrogate, values of the wrong kind and integers out of the C type's range
// are refused with a TypeError or RangeError.

/** A time in milliseconds or a request id: a safe integer Number or a BigInt. */
export type Integer = number | bigint;

/** The text every command answers when the module's memory is exhausted. */
export declare const OUT_OF_MEMORY: '[{"message":"out of memory","type":"error"}]';

export declare class Kelo {
  /**
   * Instantiates the module (kelo-wasm.mjs with kelo-wasm.wasm beside it);
   * `moduleOptions` are Emscripten's module settings, rarely needed.
   */
  static load(moduleOptions?: Record<string, unknown>): Promise<Kelo>;
  /** A Kelo over an instantiated module (what createKeloModule resolves to). */
  constructor(module: unknown);
  /** The Emscripten module: its exports are the raw C functions. */
  readonly module: any;
  /** kelo_version: "MAJOR.MINOR.PATCH". */
  version(): string;
  /** kelo_new: a controller, or null when the options do not decode. */
  newController(options?: Options | string | null): Controller | null;
  /** kelo_language_for: the narrative language tag for a device locale. */
  languageFor(locale: string | null): string;
  /** kelo_route_parse: a routing answer read without a controller (a RouteParse object). */
  routeParse(answer: string | object | null): string;
}

/** One controller: free() it at the end. Every command answers a JSON array of Event. */
export declare class Controller {
  private constructor();
  /** kelo_free: releases the controller; later commands answer "no controller". */
  free(): void;
  start(params: StartParams | string | null): string;
  startFreeDrive(params?: FreeDriveParams | string | null): string;
  stop(): string;
  /** A fix: time in ms, position in degrees, speed m/s, course degrees, accuracy m (null: not available). */
  update(timeMs: Integer, lng: number, lat: number, speed?: number | null, course?: number | null,
         accuracy?: number | null): string;
  tick(timeMs: Integer): string;
  motion(timeMs: Integer, yawRate: number, accX?: number | null, accY?: number | null): string;
  /** The routing service's answer to the need_route event `id` (text, or the parsed value). */
  routeAnswer(id: Integer, answer: string | object | null): string;
  routeFailed(id: Integer): string;
  matchAnswer(id: Integer, answer: string | object | null): string;
  matchFailed(id: Integer): string;
  setStops(stops: StopList | string | null): string;
  setAvoid(avoid: AvoidList | string | null): string;
  skipStop(stopId: string | null): string;
  completeStop(stopId: string | null): string;
  completeStops(stopIds: StopIds | string | null): string;
  reopenStop(stopId: string | null): string;
  acceptFaster(): string;
  chooseAlternative(index: Integer): string;
  reportsOff(): string;
  /** kelo_journal: switches the journal on or off. */
  journal(on: boolean): void;
  /** kelo_journal_take: the journal lines kept since the last take. */
  journalTake(): string | null;
  /** kelo_stop_states: a StopStates array. */
  stopStates(): string | null;
  /** kelo_stops_left: a StopsLeft array. */
  stopsLeft(): string | null;
}

export default Kelo;
